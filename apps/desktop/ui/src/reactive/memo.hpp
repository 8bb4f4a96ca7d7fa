#pragma once
// Memo<T>: a derived value, computed lazily on first read and again only when
// something it read has changed. Recomputing to an equal value (==) counts as
// unchanged, so nothing downstream runs.
//
//   auto label = rt.memo([=] { return "Pi " + version.get(); });
//   label.get();     // tracked; brings the value up to date first
//
// A memo that reads itself reports ReactiveError::Cycle and try_get() gives
// nullopt (get() gives T{}).

#include <optional>

#include "reactive/runtime.hpp"

namespace zuvo::desktop_ui::reactive {

template <class T>
class Memo {
 public:
  Memo() = default;

  bool alive() const { return rt_ != nullptr && rt_->alive(id_); }

  std::optional<T> try_get() const {
    if (rt_ == nullptr || !rt_->refresh_memo(id_)) return std::nullopt;
    auto* b = static_cast<detail::TypedBox<std::optional<T>>*>(rt_->box(id_));
    if (b == nullptr || !b->value.has_value()) return std::nullopt;
    rt_->track(id_);
    return *b->value;
  }
  T get() const { return try_get().value_or(T{}); }
  T peek() const {
    std::optional<T> v;
    rt_->untrack([&] { v = try_get(); });
    return v.value_or(T{});
  }

  NodeId id() const { return id_; }

 private:
  friend class Runtime;
  Memo(Runtime* rt, NodeId id) : rt_(rt), id_(id) {}

  Runtime* rt_ = nullptr;
  NodeId id_;
};

}  // namespace zuvo::desktop_ui::reactive
