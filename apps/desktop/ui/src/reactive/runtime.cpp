#include "reactive/runtime.hpp"

#include <algorithm>

namespace zuvo::desktop_ui::reactive {
namespace {
// Effects that keep re-queueing each other this many times are a loop, not work.
constexpr int kMaxFlushRounds = 100;
}  // namespace

Runtime::Runtime() = default;

Runtime::~Runtime() {
  // Roots are disposed so that every cleanup (listener removal, node
  // removal) runs while the runtime still exists.
  for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].alive && nodes_[i].owner == kNone) dispose_index(i);
  }
}

Scope Runtime::root_scope() { return Scope(this, create_scope_under(std::nullopt)); }

std::optional<Scope> Runtime::current_owner() {
  if (owner_ == kNone) return std::nullopt;
  return Scope(this, NodeId{owner_, nodes_[owner_].generation});
}

bool Runtime::valid(NodeId id) const {
  return id.index < nodes_.size() && nodes_[id.index].alive &&
         nodes_[id.index].generation == id.generation;
}

bool Runtime::alive(NodeId id) const { return valid(id); }

std::size_t Runtime::live_nodes() const {
  return static_cast<std::size_t>(
      std::count_if(nodes_.begin(), nodes_.end(), [](const Node& n) { return n.alive; }));
}

void Runtime::report(ReactiveError error) {
  error_ = error;
  if (error_handler_) error_handler_(error);
}

std::optional<ReactiveError> Runtime::take_error() { return std::exchange(error_, std::nullopt); }

void Runtime::set_error_handler(std::function<void(ReactiveError)> handler) {
  error_handler_ = std::move(handler);
}

NodeId Runtime::allocate(Kind kind, std::optional<NodeId> owner) {
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(nodes_.size());
    nodes_.emplace_back();
  }
  Node& n = nodes_[index];
  n.alive = true;
  n.kind = kind;
  n.state = kind == Kind::Memo || kind == Kind::Effect ? State::Dirty : State::Clean;
  n.queued = false;
  n.running = false;
  n.version = 0;
  n.last_reader_run = 0;
  n.owner = kNone;
  n.depth = 0;
  if (owner.has_value() && valid(*owner)) {
    n.owner = owner->index;
    n.depth = nodes_[owner->index].depth + 1;
    nodes_[owner->index].children.push_back(index);
  }
  return NodeId{index, nodes_[index].generation};
}

NodeId Runtime::create_scope_under(std::optional<NodeId> owner) {
  return allocate(Kind::Scope, owner);
}

NodeId Runtime::create_memo(std::function<bool()> compute, std::unique_ptr<detail::ValueBox> box) {
  std::optional<NodeId> owner;
  if (owner_ != kNone) owner = NodeId{owner_, nodes_[owner_].generation};
  const NodeId id = allocate(Kind::Memo, owner);
  nodes_[id.index].compute = std::move(compute);
  nodes_[id.index].value = std::move(box);
  return id;
}

Effect Runtime::effect(std::function<void()> body) {
  if (owner_ == kNone) {
    report(ReactiveError::NoOwner);
    return Effect();
  }
  const NodeId id = allocate(Kind::Effect, NodeId{owner_, nodes_[owner_].generation});
  nodes_[id.index].compute = [body = std::move(body)]() {
    body();
    return false;
  };
  // The first run happens now, even inside a batch: the caller expects the
  // DOM it builds to exist when effect() returns.
  run(id.index);
  return Effect(this, id);
}

void Runtime::on_cleanup(std::function<void()> cleanup) {
  if (owner_ == kNone) {
    report(ReactiveError::NoOwner);
    return;
  }
  nodes_[owner_].cleanups.push_back(std::move(cleanup));
}

void Runtime::on_cleanup_of(NodeId owner, std::function<void()> cleanup) {
  if (!valid(owner)) {
    // The owner is gone: what would have been cleaned up later is cleaned up now.
    if (cleanup) cleanup();
    return;
  }
  nodes_[owner.index].cleanups.push_back(std::move(cleanup));
}

std::weak_ptr<char> Runtime::sentinel_of(NodeId id) {
  if (!valid(id)) return {};
  Node& n = nodes_[id.index];
  if (!n.sentinel) n.sentinel = std::make_shared<char>(0);
  return n.sentinel;
}

void Runtime::batch(const std::function<void()>& fn) {
  ++batch_depth_;
  fn();
  end_batch();
}

void Runtime::end_batch() {
  if (--batch_depth_ > 0) return;
  // A signal back at the value it had before the batch gets its old version
  // back: observers that saw only that value stay clean.
  std::vector<Snapshot> snapshots = std::move(snapshots_);
  snapshots_.clear();
  for (const Snapshot& s : snapshots) {
    if (valid(s.id) && s.unchanged()) nodes_[s.id.index].version = s.version;
  }
  flush();
}

bool Runtime::wants_snapshot(NodeId id) const {
  if (batch_depth_ == 0 || !valid(id)) return false;
  for (const Snapshot& s : snapshots_) {
    if (s.id == id) return false;
  }
  return true;
}

void Runtime::keep_snapshot(NodeId id, std::function<bool()> unchanged) {
  snapshots_.push_back(Snapshot{id, nodes_[id.index].version, std::move(unchanged)});
}

void Runtime::untrack(const std::function<void()>& fn) {
  const std::uint32_t saved = observer_;
  observer_ = kNone;
  fn();
  observer_ = saved;
}

void Runtime::run_in(NodeId owner, const std::function<void()>& fn) {
  if (!valid(owner)) return;
  const std::uint32_t saved_observer = observer_;
  const std::uint32_t saved_owner = owner_;
  observer_ = kNone;
  owner_ = owner.index;
  fn();
  observer_ = saved_observer;
  owner_ = saved_owner;
}

detail::ValueBox* Runtime::box(NodeId id) {
  if (!valid(id)) return nullptr;
  return nodes_[id.index].value.get();
}

void Runtime::track(NodeId source) {
  if (observer_ == kNone || !valid(source)) return;
  Node& observer = nodes_[observer_];
  Node& src = nodes_[source.index];
  // One edge per source per run, however often the body reads it.
  if (src.last_reader_run == observer.run_id) return;
  src.last_reader_run = observer.run_id;
  observer.sources.push_back(
      SourceEdge{source.index, static_cast<std::uint32_t>(src.observers.size()), src.version});
  src.observers.push_back(
      ObserverEdge{observer_, static_cast<std::uint32_t>(observer.sources.size() - 1)});
}

bool Runtime::write(NodeId id, const std::function<bool(detail::ValueBox&)>& edit) {
  if (!valid(id) || !nodes_[id.index].value) return false;
  if (!edit(*nodes_[id.index].value)) return false;
  Node& n = nodes_[id.index];
  n.version = ++version_counter_;
  // Observers are only told to check: whether the value really differs
  // is settled by versions when they are about to run. Marking runs no user
  // code, so the observer list cannot change under it.
  for (const ObserverEdge& e : n.observers) mark(e.observer, State::Check);
  if (batch_depth_ == 0) flush();
  return true;
}

void Runtime::mark(std::uint32_t index, State state) {
  Node& n = nodes_[index];
  if (n.state >= state) return;
  const State was = n.state;
  n.state = state;
  if (n.kind == Kind::Effect) {
    if (!n.queued) {
      n.queued = true;
      queue_.push_back(NodeId{index, n.generation});
    }
  } else if (n.kind == Kind::Memo && was == State::Clean) {
    for (const ObserverEdge& e : n.observers) mark(e.observer, State::Check);
  }
}

bool Runtime::refresh_memo(NodeId id) {
  if (!valid(id)) return false;
  if (nodes_[id.index].running) {
    nodes_[id.index].cycle = true;
    report(ReactiveError::Cycle);
    return false;
  }
  refresh(id.index);
  return valid(id) && !nodes_[id.index].cycle;
}

void Runtime::refresh(std::uint32_t index) {
  if (nodes_[index].state == State::Check) {
    for (std::size_t k = 0; k < nodes_[index].sources.size(); ++k) {
      const SourceEdge edge = nodes_[index].sources[k];
      if (nodes_[edge.source].kind == Kind::Memo && !nodes_[edge.source].running) {
        refresh(edge.source);
      }
      if (k >= nodes_[index].sources.size()) break;
      if (nodes_[edge.source].version != edge.seen) {
        nodes_[index].state = State::Dirty;
        break;
      }
    }
    if (nodes_[index].state == State::Check) nodes_[index].state = State::Clean;
  }
  if (nodes_[index].state == State::Dirty) run(index);
}

void Runtime::run(std::uint32_t index) {
  if (nodes_[index].running) {
    report(ReactiveError::Cycle);
    return;
  }
  // Writes made by the cleanups or the body below take effect after this run,
  // never in the middle of it.
  ++batch_depth_;
  run_body(index);
  end_batch();
}

void Runtime::run_body(std::uint32_t index) {
  // Edges go first, so that writes made by the cleanups below do not mark
  // this node again.
  unlink_sources(index);
  dispose_children(index);
  run_cleanups(index);
  if (!nodes_[index].alive) return;

  Node& n = nodes_[index];
  n.state = State::Clean;
  n.cycle = false;
  n.running = true;
  n.run_id = ++run_counter_;
  const std::uint32_t generation = n.generation;
  // Held locally: the body may dispose its own node, which frees the slot.
  std::function<bool()> body = std::move(n.compute);
  const std::uint32_t saved_observer = observer_;
  const std::uint32_t saved_owner = owner_;
  observer_ = index;
  owner_ = index;
  const bool changed = body();
  observer_ = saved_observer;
  owner_ = saved_owner;
  Node& after = nodes_[index];
  if (after.alive && after.generation == generation) {
    after.running = false;
    after.compute = std::move(body);
    if (changed) after.version = ++version_counter_;
  }
}

void Runtime::unlink_sources(std::uint32_t index) {
  std::vector<SourceEdge> sources = std::move(nodes_[index].sources);
  nodes_[index].sources.clear();
  for (const SourceEdge& e : sources) {
    auto& list = nodes_[e.source].observers;
    if (e.slot >= list.size()) continue;
    const std::uint32_t last = static_cast<std::uint32_t>(list.size() - 1);
    if (e.slot != last) {
      list[e.slot] = list[last];
      // The moved edge's observer must learn its new slot.
      const ObserverEdge moved = list[e.slot];
      if (moved.observer != index) nodes_[moved.observer].sources[moved.slot].slot = e.slot;
    }
    list.pop_back();
  }
}

void Runtime::unlink_observers(std::uint32_t index) {
  std::vector<ObserverEdge> observers = std::move(nodes_[index].observers);
  nodes_[index].observers.clear();
  for (const ObserverEdge& e : observers) {
    auto& list = nodes_[e.observer].sources;
    if (e.slot >= list.size()) continue;
    const std::uint32_t last = static_cast<std::uint32_t>(list.size() - 1);
    if (e.slot != last) {
      list[e.slot] = list[last];
      const SourceEdge moved = list[e.slot];
      if (moved.source != index) nodes_[moved.source].observers[moved.slot].slot = e.slot;
    }
    list.pop_back();
  }
}

void Runtime::dispose_children(std::uint32_t index) {
  std::vector<std::uint32_t> children = std::move(nodes_[index].children);
  nodes_[index].children.clear();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (nodes_[*it].alive && nodes_[*it].owner == index) dispose_index(*it);
  }
}

void Runtime::run_cleanups(std::uint32_t index) {
  std::vector<std::function<void()>> cleanups = std::move(nodes_[index].cleanups);
  nodes_[index].cleanups.clear();
  const std::uint32_t saved_observer = observer_;
  const std::uint32_t saved_owner = owner_;
  observer_ = kNone;
  owner_ = kNone;
  ++batch_depth_;
  for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it) {
    if (*it) (*it)();
  }
  observer_ = saved_observer;
  owner_ = saved_owner;
  end_batch();
}

void Runtime::dispose(NodeId id) {
  if (!valid(id)) return;
  dispose_index(id.index);
}

void Runtime::dispose_index(std::uint32_t index) {
  if (!nodes_[index].alive) return;
  nodes_[index].alive = false;
  // The alive token sees the scope as gone before any cleanup runs.
  nodes_[index].sentinel.reset();
  unlink_sources(index);
  unlink_observers(index);
  dispose_children(index);
  run_cleanups(index);
  Node& n = nodes_[index];
  if (n.owner != kNone && nodes_[n.owner].alive) {
    auto& siblings = nodes_[n.owner].children;
    const auto found = std::find(siblings.begin(), siblings.end(), index);
    if (found != siblings.end()) siblings.erase(found);
  }
  // Freeing the value and body releases everything they captured.
  Node& gone = nodes_[index];
  ++gone.generation;
  gone.value.reset();
  gone.compute = nullptr;
  gone.children.clear();
  gone.cleanups.clear();
  gone.owner = kNone;
  free_.push_back(index);
}

void Runtime::flush() {
  if (flushing_) return;
  flushing_ = true;
  int rounds = 0;
  while (!queue_.empty()) {
    if (++rounds > kMaxFlushRounds) {
      for (const NodeId& id : queue_) {
        if (!valid(id)) continue;
        nodes_[id.index].queued = false;
        nodes_[id.index].state = State::Clean;
      }
      queue_.clear();
      report(ReactiveError::Runaway);
      break;
    }
    std::vector<NodeId> round = std::move(queue_);
    queue_.clear();
    // Parents first: a parent's re-run may dispose a queued child.
    std::stable_sort(round.begin(), round.end(), [this](const NodeId& a, const NodeId& b) {
      return nodes_[a.index].depth < nodes_[b.index].depth;
    });
    for (const NodeId& id : round) {
      if (!valid(id)) continue;
      nodes_[id.index].queued = false;
      refresh(id.index);
    }
  }
  flushing_ = false;
}

}  // namespace zuvo::desktop_ui::reactive
