#pragma once
// Signal<T>: a value that effects and memos depend on when they read it.
//
//   auto count = rt.signal(0);
//   count.get();           // tracked read (copies); count.with(fn) reads by reference
//   count.peek();          // untracked read
//   count.set(1);          // notifies only when the value differs (==)
//   count.set_always(1);   // notifies even when equal
//   count.update([](int& v) { v += 1; });  // edits in place, always notifies
//
// A handle is {runtime, index, generation}: copy it freely. Once its scope is
// disposed, try_get() gives nullopt, get()/peek() give T{} and every write
// returns false, so a late reply can never reach freed state.

#include <optional>
#include <utility>

#include "reactive/runtime.hpp"

namespace zuvo::desktop_ui::reactive {

template <class T>
class Signal {
 public:
  Signal() = default;

  bool alive() const { return rt_ != nullptr && rt_->alive(id_); }

  std::optional<T> try_get() const {
    const T* v = slot();
    if (v == nullptr) return std::nullopt;
    rt_->track(id_);
    return *v;
  }
  T get() const { return try_get().value_or(T{}); }
  T peek() const {
    const T* v = slot();
    return v == nullptr ? T{} : *v;
  }
  // Tracked read by reference; false when the handle is dead.
  template <class F>
  bool with(F&& fn) const {
    const T* v = slot();
    if (v == nullptr) return false;
    rt_->track(id_);
    fn(*v);
    return true;
  }

  bool set(T next) const { return write(std::move(next), false); }
  bool set_always(T next) const { return write(std::move(next), true); }
  template <class F>
  bool update(F&& edit) const {
    if (!alive()) return false;
    return rt_->write(id_, [&](detail::ValueBox& b) {
      edit(static_cast<detail::TypedBox<T>&>(b).value);
      return true;
    });
  }

  NodeId id() const { return id_; }

 private:
  friend class Runtime;
  Signal(Runtime* rt, NodeId id) : rt_(rt), id_(id) {}

  const T* slot() const {
    if (rt_ == nullptr) return nullptr;
    auto* b = rt_->box(id_);
    return b == nullptr ? nullptr : &static_cast<detail::TypedBox<T>*>(b)->value;
  }

  bool write(T next, bool always) const {
    if (!alive()) return false;
    if (!always && rt_->wants_snapshot(id_)) {
      Runtime* rt = rt_;
      const NodeId id = id_;
      rt_->keep_snapshot(id_, [rt, id, before = *slot()] {
        auto* b = rt->box(id);
        return b != nullptr && static_cast<detail::TypedBox<T>*>(b)->value == before;
      });
    }
    bool changed = false;
    rt_->write(id_, [&](detail::ValueBox& b) {
      T& current = static_cast<detail::TypedBox<T>&>(b).value;
      if (!always && current == next) return false;
      current = std::move(next);
      changed = true;
      return true;
    });
    return changed || always;
  }

  Runtime* rt_ = nullptr;
  NodeId id_;
};

}  // namespace zuvo::desktop_ui::reactive
