#pragma once
// Effect: a body that runs at once and again whenever a value it read changes
// (after the outermost batch ends). Before each re-run, and on disposal, the
// scopes, nodes and cleanups the body made last time are disposed, children
// first and newest first. Effects run parents before children, so a child
// never runs against state its parent is about to replace.
//
//   rt.effect([=] { dom.set_text(node, label.get()); });
//
// Only inside a scope: an effect made with no owner is refused (invalid
// handle, ReactiveError::NoOwner), because nothing could ever dispose it.

#include "reactive/runtime.hpp"

namespace zuvo::desktop_ui::reactive {

class Effect {
 public:
  Effect() = default;
  bool alive() const { return rt_ != nullptr && rt_->alive(id_); }
  void dispose() const {
    if (rt_ != nullptr) rt_->dispose(id_);
  }
  NodeId id() const { return id_; }

 private:
  friend class Runtime;
  Effect(Runtime* rt, NodeId id) : rt_(rt), id_(id) {}
  Runtime* rt_ = nullptr;
  NodeId id_;
};

}  // namespace zuvo::desktop_ui::reactive
