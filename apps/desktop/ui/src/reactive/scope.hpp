#pragma once
// Scope: owns what is made while it is the owner (child scopes, signals,
// memos, effects, DOM nodes and listeners made through dom::Ui, cleanups).
// Disposing it disposes all of that: children newest first, then its own
// cleanups newest first. A page's content lives in one scope that the shell
// disposes when the user leaves the page.
//
//   Scope page = parent.child();
//   page.run([&] { /* build: everything made here belongs to `page` */ });
//   page.dispose();   // twice is harmless
//
// AliveToken: a copyable, weak "is this scope still alive?" that keeps nothing
// alive. Every asynchronous reply carries one; `token.run(fn)` runs fn with the
// scope as owner inside a batch, or does nothing (returns false) once the
// scope is gone:
//
//   auto token = scope.alive_token();
//   invoke_command<HostSnapshot>(host, token, ..., [=](auto reply) { state.set(...); });

#include <functional>
#include <memory>

#include "reactive/runtime.hpp"

namespace zuvo::desktop_ui::reactive {

class AliveToken {
 public:
  AliveToken() = default;
  bool alive() const { return rt_ != nullptr && !sentinel_.expired(); }
  template <class F>
  bool run(F&& fn) const {
    if (!alive()) return false;
    Runtime* rt = rt_;
    const NodeId owner = owner_;
    rt->batch([&] { rt->run_in(owner, [&] { fn(); }); });
    return true;
  }

 private:
  friend class Scope;
  friend class Runtime;
  AliveToken(Runtime* rt, NodeId owner, std::weak_ptr<char> sentinel)
      : rt_(rt), owner_(owner), sentinel_(std::move(sentinel)) {}
  Runtime* rt_ = nullptr;
  NodeId owner_;
  std::weak_ptr<char> sentinel_;
};

class Scope {
 public:
  Scope() = default;

  bool alive() const { return rt_ != nullptr && rt_->alive(id_); }
  Scope child() const { return Scope(rt_, rt_->create_scope_under(id_)); }
  void dispose() const {
    if (rt_ != nullptr) rt_->dispose(id_);
  }
  // Runs fn with this scope as owner and nothing tracked.
  template <class F>
  void run(F&& fn) const {
    if (alive()) rt_->run_in(id_, [&] { fn(); });
  }
  void on_cleanup(std::function<void()> cleanup) const {
    if (rt_ != nullptr) rt_->on_cleanup_of(id_, std::move(cleanup));
  }
  AliveToken alive_token() const { return AliveToken(rt_, id_, rt_->sentinel_of(id_)); }
  Runtime& runtime() const { return *rt_; }
  NodeId id() const { return id_; }

 private:
  friend class Runtime;
  Scope(Runtime* rt, NodeId id) : rt_(rt), id_(id) {}
  Runtime* rt_ = nullptr;
  NodeId id_;
};

}  // namespace zuvo::desktop_ui::reactive
