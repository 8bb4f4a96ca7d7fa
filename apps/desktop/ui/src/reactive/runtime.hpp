#pragma once
// The reactive graph of one page (and of each native test).
//
// Page authors rarely touch Runtime directly: make values with
// `rt.signal(v)`, `rt.memo(fn)`, `rt.effect(fn)` (see signal.hpp, memo.hpp,
// effect.hpp), group them under a `Scope` (scope.hpp) and build the DOM through
// `dom::Ui` (dom/ui.hpp). Rules that keep a page correct:
// - an effect needs an owner: create it inside a scope (`scope.run(...)`), a
//   page entry point already runs inside its page scope;
// - handles are plain {index, generation} values: capture them by value in
//   closures, never a pointer to a node; a disposed handle reads as nullopt
//   (`try_get`) and its writes return false;
// - `rt.batch(fn)` defers effects to the end of the outermost batch; event
//   handlers and host replies already run inside one;
// - failures (an effect without owner, a memo reading itself, effects that keep
//   re-triggering each other) are values: see `take_error()`; nothing throws.
//
// Lifetime: a runtime disposes its remaining root scopes when destroyed, so
// whatever their cleanups touch (the document) must outlive it.
// Thread: the page's script thread only (one thread per test natively).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zuvo::desktop_ui::reactive {

struct NodeId {
  std::uint32_t index = UINT32_MAX;
  std::uint32_t generation = 0;
  bool operator==(const NodeId&) const = default;
};

enum class ReactiveError {
  NoOwner,  // an effect or cleanup made outside every scope was refused
  Cycle,    // a memo read itself while computing
  Runaway,  // effects kept re-queueing each other for 100 rounds
};

class Scope;
class AliveToken;
template <class T>
class Signal;
template <class T>
class Memo;
class Effect;

namespace detail {
struct ValueBox {
  virtual ~ValueBox() = default;
};
template <class T>
struct TypedBox final : ValueBox {
  explicit TypedBox(T v) : value(std::move(v)) {}
  T value;
};
}  // namespace detail

class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // A new scope with no owner: whoever makes it disposes it.
  Scope root_scope();
  // The current owner (a scope, or the effect or memo whose body is running).
  std::optional<Scope> current_owner();

  template <class T>
  Signal<T> signal(T initial);
  template <class F>
  auto memo(F compute) -> Memo<std::decay_t<decltype(compute())>>;
  // Runs `body` at once (also inside a batch), then again after any value it
  // read changed. Refused (invalid handle, NoOwner) outside every scope.
  Effect effect(std::function<void()> body);
  // Runs when the current owner is disposed or re-runs, untracked.
  void on_cleanup(std::function<void()> cleanup);

  // Effects wait for the end of the outermost batch; reads inside see new values.
  void batch(const std::function<void()>& fn);
  // Runs fn without recording what it reads.
  void untrack(const std::function<void()>& fn);

  std::optional<ReactiveError> take_error();
  // Called for every error as it happens (the page logs it to the console).
  void set_error_handler(std::function<void(ReactiveError)> handler);

  // --- used by the handle types ---
  bool alive(NodeId id) const;
  void track(NodeId source);
  detail::ValueBox* box(NodeId id);
  // `edit` returns whether the value changed; a change notifies observers.
  bool write(NodeId id, const std::function<bool(detail::ValueBox&)>& edit);
  // Inside a batch, the first compared write of a signal keeps a way to tell
  // whether the value at the batch's end equals the one before it, so that
  // writing a value and then the old one back runs nothing.
  bool wants_snapshot(NodeId id) const;
  void keep_snapshot(NodeId id, std::function<bool()> unchanged);
  // Brings a memo up to date; false on a cycle (this read's or one met while
  // computing) or a dead handle.
  bool refresh_memo(NodeId id);
  NodeId create_scope_under(std::optional<NodeId> owner);
  void dispose(NodeId id);
  void run_in(NodeId owner, const std::function<void()>& fn);
  void on_cleanup_of(NodeId owner, std::function<void()> cleanup);
  std::weak_ptr<char> sentinel_of(NodeId id);
  std::size_t live_nodes() const;

 private:
  enum class Kind : std::uint8_t { Scope, Signal, Memo, Effect };
  enum class State : std::uint8_t { Clean = 0, Check = 1, Dirty = 2 };
  static constexpr std::uint32_t kNone = UINT32_MAX;

  struct SourceEdge {
    std::uint32_t source;
    std::uint32_t slot;  // position in the source's observer list
    std::uint64_t seen;  // the source's version when it was read
  };
  struct ObserverEdge {
    std::uint32_t observer;
    std::uint32_t slot;  // position in the observer's source list
  };
  struct Node {
    std::uint32_t generation = 0;
    bool alive = false;
    Kind kind = Kind::Scope;
    State state = State::Clean;
    bool queued = false;
    bool running = false;
    bool cycle = false;  // a memo read itself during its last computation
    std::uint64_t version = 0;
    std::uint64_t run_id = 0;
    std::uint64_t last_reader_run = 0;
    std::uint32_t depth = 0;
    std::uint32_t owner = kNone;
    std::vector<std::uint32_t> children;
    std::vector<std::function<void()>> cleanups;
    std::vector<SourceEdge> sources;
    std::vector<ObserverEdge> observers;
    std::unique_ptr<detail::ValueBox> value;
    // Effects: the body (result unused). Memos: recompute, true when changed.
    std::function<bool()> compute;
    std::shared_ptr<char> sentinel;
  };

  NodeId allocate(Kind kind, std::optional<NodeId> owner);
  NodeId create_memo(std::function<bool()> compute, std::unique_ptr<detail::ValueBox> box);
  void report(ReactiveError error);
  void unlink_sources(std::uint32_t index);
  void unlink_observers(std::uint32_t index);
  void mark(std::uint32_t index, State state);
  void refresh(std::uint32_t index);
  void run(std::uint32_t index);
  void run_body(std::uint32_t index);
  void dispose_index(std::uint32_t index);
  void dispose_children(std::uint32_t index);
  void run_cleanups(std::uint32_t index);
  void flush();
  void end_batch();
  bool valid(NodeId id) const;

  struct Snapshot {
    NodeId id;
    std::uint64_t version;
    std::function<bool()> unchanged;
  };

  std::vector<Node> nodes_;
  std::vector<std::uint32_t> free_;
  std::vector<NodeId> queue_;
  std::uint32_t observer_ = kNone;
  std::uint32_t owner_ = kNone;
  int batch_depth_ = 0;
  bool flushing_ = false;
  std::uint64_t run_counter_ = 0;
  // Versions come from one counter, so a version once seen is never handed out again.
  std::uint64_t version_counter_ = 0;
  std::vector<Snapshot> snapshots_;
  std::optional<ReactiveError> error_;
  std::function<void(ReactiveError)> error_handler_;

  template <class T>
  friend class Memo;
};

}  // namespace zuvo::desktop_ui::reactive

#include "reactive/effect.hpp"
#include "reactive/memo.hpp"
#include "reactive/scope.hpp"
#include "reactive/signal.hpp"

namespace zuvo::desktop_ui::reactive {

template <class T>
Signal<T> Runtime::signal(T initial) {
  const NodeId id =
      allocate(Kind::Signal,
               owner_ == kNone ? std::nullopt
                               : std::optional<NodeId>(NodeId{owner_, nodes_[owner_].generation}));
  nodes_[id.index].value = std::make_unique<detail::TypedBox<T>>(std::move(initial));
  return Signal<T>(this, id);
}

template <class F>
auto Runtime::memo(F compute) -> Memo<std::decay_t<decltype(compute())>> {
  using T = std::decay_t<decltype(compute())>;
  auto storage = std::make_unique<detail::TypedBox<std::optional<T>>>(std::nullopt);
  // The body finds its own node through the slot filled in below; it never
  // holds a pointer into the node table, which moves as nodes are added.
  auto self = std::make_shared<NodeId>();
  const NodeId id = create_memo(
      [this, self, compute = std::move(compute)]() mutable -> bool {
        T next = compute();
        auto* stored = static_cast<detail::TypedBox<std::optional<T>>*>(this->box(*self));
        if (stored == nullptr) return false;
        if (stored->value.has_value() && *stored->value == next) return false;
        stored->value = std::move(next);
        return true;
      },
      std::move(storage));
  *self = id;
  return Memo<T>(this, id);
}

}  // namespace zuvo::desktop_ui::reactive
