/*
 * Tests a reactive runtime made of signals, memos, effects, batches and owner scopes, by recording
 * what effect bodies see and counting how often they run. Each test gets the fixture's Runtime and
 * a root Scope. Effects need an owning scope while they are created, so the fixture's `effect`
 * helper makes them inside `root.run`. Teardown disposes the root, which runs any cleanups still
 * registered after the test body's locals are gone; a test whose cleanups touch those locals
 * disposes the root itself first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reactive/runtime.hpp"

namespace zuvo::desktop_ui::reactive {
namespace {

// Every test gets its own graph and a root scope to own its effects.
class ReactiveCore : public ::testing::Test {
 protected:
  void TearDown() override { root.dispose(); }
  template <class F>
  Effect effect(F body) {
    Effect made;
    root.run([&] { made = rt.effect(body); });
    return made;
  }

  // `rt` must be declared before `root`, because members are initialised in declaration order and
  // `root` comes from `rt.root_scope()`.
  Runtime rt;
  Scope root = rt.root_scope();
};

// Trace: the first run reads `use_a` and `a` and records 1. Writing `b` changes nothing, and `a`=2
// records 2. With `use_a` false the body reads `b` and records 11, so `a` is no longer a source
// and its write is dropped. `b`=12 records 12.
TEST_F(ReactiveCore, EffectReRunsOnlyForWhatItReadLastTime) {
  auto use_a = rt.signal(true);
  auto a = rt.signal(1);
  auto b = rt.signal(10);
  std::vector<int> seen;
  effect([=, &seen] { seen.push_back(use_a.get() ? a.get() : b.get()); });
  b.set(11);  // not read yet
  a.set(2);
  use_a.set(false);
  a.set(3);  // dropped source: no run
  b.set(12);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 11, 12}));
}

// One write changes both memos, but the effect runs only once, seeing (4,102) and never the mixed
// pair (4,101).
TEST_F(ReactiveCore, DiamondRunsTheSinkOnceWithBothNewValues) {
  auto s = rt.signal(1);
  auto left = rt.memo([=] { return s.get() * 2; });
  auto right = rt.memo([=] { return s.get() + 100; });
  std::vector<std::pair<int, int>> seen;
  effect([=, &seen] { seen.emplace_back(left.get(), right.get()); });
  s.set(2);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{2, 101}, {4, 102}}));
}

// The memo computes nothing until it is first read. `s`=5 recomputes it (count 2), but the parity
// stays 1, so the effect is not rerun. `s`=6 gives 0 and reruns the effect.
TEST_F(ReactiveCore, MemoIsLazyAndAnEqualResultStopsDownstream) {
  auto s = rt.signal(3);
  int computed = 0;
  auto parity = rt.memo([=, &computed] {
    ++computed;
    return s.get() % 2;
  });
  EXPECT_EQ(computed, 0);
  int runs = 0;
  effect([=, &runs] {
    (void)parity.get();
    ++runs;
  });
  EXPECT_EQ(computed, 1);
  s.set(5);  // parity still 1
  EXPECT_EQ(computed, 2);
  EXPECT_EQ(runs, 1);
  s.set(6);
  EXPECT_EQ(runs, 2);
}

// Repeated reads of one signal register a single dependency, so one write gives one rerun, not a
// thousand.
TEST_F(ReactiveCore, OneThousandReadsMakeOneEdgeAndOneRunPerWrite) {
  auto s = rt.signal(0);
  int runs = 0;
  effect([=, &runs] {
    for (int i = 0; i < 1000; ++i) (void)s.get();
    ++runs;
  });
  s.set(1);
  EXPECT_EQ(runs, 2);
}

// Trace: {0,0} from the first run. The inner batch's end flushes nothing, and the outer end gives
// {1,1}. A write outside any batch runs at once ({3,1}), and a one-write batch flushes at its end
// ({3,3}).
TEST_F(ReactiveCore, BatchRunsEffectsOnceAtTheOutermostEnd) {
  auto a = rt.signal(0);
  auto b = rt.signal(0);
  std::vector<std::pair<int, int>> seen;
  effect([=, &seen] { seen.emplace_back(a.get(), b.get()); });
  rt.batch([&] {
    a.set(1);
    EXPECT_EQ(a.get(), 1);  // reads inside see the new value
    rt.batch([&] { b.set(1); });
    EXPECT_EQ(seen.size(), 1u);  // the inner end flushes nothing
  });
  a.set(3);
  rt.batch([&] { b.set(3); });
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {3, 1}, {3, 3}}));
}

// The batch ends with the signal back at 42, its value at the last run, so the effect stays at one
// run.
TEST_F(ReactiveCore, WritingBackTheOldValueInABatchRunsNothing) {
  auto s = rt.signal(42);
  int runs = 0;
  effect([=, &runs] {
    (void)s.get();
    ++runs;
  });
  rt.batch([&] {
    s.set(0);
    s.set(42);
  });
  EXPECT_EQ(runs, 1);
}

// An effect is not deferred to the batch's end: its first run happens while it is being created.
TEST_F(ReactiveCore, EffectMadeInsideABatchRunsAtOnce) {
  int runs = 0;
  rt.batch([&] {
    effect([&runs] { ++runs; });
    EXPECT_EQ(runs, 1);
  });
}

// `set` compares with the current value and returns whether it notified. `set_always` notifies
// even when equal, and `update` edits in place and notifies.
TEST_F(ReactiveCore, SetAlwaysNotifiesEvenWhenEqualAndSetDoesNot) {
  auto s = rt.signal(std::string("x"));
  int runs = 0;
  effect([=, &runs] {
    (void)s.get();
    ++runs;
  });
  EXPECT_FALSE(s.set("x"));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(s.set_always("x"));
  EXPECT_EQ(runs, 2);
  s.update([](std::string& v) { v += "y"; });
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(s.peek(), "xy");
}

// The child effect belongs to the parent's current run. A change to `inner` reruns only the child.
// A parent rerun disposes the old child and creates a new one, so the next write to `inner` counts
// one more run, not two.
TEST_F(ReactiveCore, ChildEffectChangeSparesTheParentAndParentReRunReplacesTheChild) {
  auto outer = rt.signal(0);
  auto inner = rt.signal(0);
  int parent_runs = 0;
  int child_runs = 0;
  effect([=, this, &parent_runs, &child_runs] {
    (void)outer.get();
    ++parent_runs;
    rt.effect([=, &child_runs] {
      (void)inner.get();
      ++child_runs;
    });
  });
  inner.set(1);
  EXPECT_EQ(parent_runs, 1);
  EXPECT_EQ(child_runs, 2);
  outer.set(1);  // the old child is disposed, a new one made
  EXPECT_EQ(child_runs, 3);
  inner.set(2);  // only the one live child runs
  EXPECT_EQ(child_runs, 4);
}

// Cleanups run deepest scope first. Within a scope they run in reverse order of registration, so
// "page second" comes before "page first".
TEST_F(ReactiveCore, DisposingAPageScopeStopsItsEffectsAndRunsCleanupsChildrenFirst) {
  auto s = rt.signal(0);
  std::vector<std::string> order;
  int runs = 0;
  Scope page = root.child();
  page.run([&] {
    rt.on_cleanup([&] { order.push_back("page first"); });
    Scope section = page.child();
    section.run([&] {
      rt.on_cleanup([&] { order.push_back("section"); });
      rt.effect([=, &runs] {
        (void)s.get();
        ++runs;
      });
    });
    rt.on_cleanup([&] { order.push_back("page second"); });
  });
  const std::size_t live_before = rt.live_nodes();
  page.dispose();
  page.dispose();  // twice is harmless
  s.set(1);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(order, (std::vector<std::string>{"section", "page second", "page first"}));
  EXPECT_EQ(rt.live_nodes(), live_before - 3);  // page, section, effect
}

// After disposal, the token refuses to run and the signal handle refuses writes and reads. A new
// signal may take the freed slot, but the old handle still fails.
TEST_F(ReactiveCore, LateWritesAfterDisposalAreIgnored) {
  Scope page = root.child();
  Signal<std::string> status;
  page.run([&] { status = rt.signal(std::string("loading")); });
  const AliveToken token = page.alive_token();
  page.dispose();
  bool ran = false;
  EXPECT_FALSE(token.run([&] { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_FALSE(status.set("ready"));
  EXPECT_FALSE(status.try_get().has_value());
  // A new node in the freed slot is not reachable through the old handle.
  Signal<std::string> other = rt.signal(std::string("other"));
  EXPECT_FALSE(status.set("late"));
  EXPECT_EQ(other.peek(), "other");
}

// The token's run batches its writes, so two writes give one rerun (2 runs in all). An effect made
// inside it is owned by the page, so no NoOwner error is left.
TEST_F(ReactiveCore, AliveTokenRunsInsideABatchWithItsScopeAsOwner) {
  Scope page = root.child();
  auto a = rt.signal(0);
  auto b = rt.signal(0);
  int runs = 0;
  effect([=, &runs] {
    (void)a.get();
    (void)b.get();
    ++runs;
  });
  int child_runs = 0;
  EXPECT_TRUE(page.alive_token().run([&] {
    a.set(1);
    b.set(1);
    rt.effect([&child_runs] { ++child_runs; });  // owned by the page
  }));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(child_runs, 1);
  EXPECT_FALSE(rt.take_error().has_value());
}

// The cleanup runs before the rerun, and its write of 100 lands first. The rerun reads 100, and
// that write does not schedule another run.
TEST_F(ReactiveCore, CleanupRunsBeforeReRunAndItsWritesDoNotRetrigger) {
  auto s = rt.signal(0);
  std::vector<std::string> log;
  effect([=, this, &log] {
    const int v = s.get();
    log.push_back("run " + std::to_string(v));
    rt.on_cleanup([=, &log] {
      log.push_back("cleanup " + std::to_string(v));
      s.set(100);  // writing a signal the effect reads, from its cleanup
    });
  });
  s.set(1);
  EXPECT_EQ(log, (std::vector<std::string>{"run 0", "cleanup 0", "run 100"}));
  root.dispose();  // the last cleanup writes to `log`, which ends with this test
}

// The refused effect never runs its body, and the reason is kept for `take_error`.
TEST_F(ReactiveCore, EffectWithoutOwnerIsRefused) {
  int runs = 0;
  const Effect e = rt.effect([&runs] { ++runs; });
  EXPECT_FALSE(e.alive());
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(rt.take_error(), ReactiveError::NoOwner);
}

TEST_F(ReactiveCore, CycleAndRunawayAreErrorsAndTheGraphStaysUsable) {
  auto loop = std::make_shared<Memo<int>>();
  // The shared_ptr lets the memo's body refer to the memo while it is still being assigned.
  // Reading itself is reported as Cycle, with no value.
  root.run([&] { *loop = rt.memo([loop] { return loop->get() + 1; }); });
  EXPECT_FALSE(loop->try_get().has_value());
  EXPECT_EQ(rt.take_error(), ReactiveError::Cycle);

  auto ping = rt.signal(0);
  // An effect that writes the signal it reads keeps retriggering itself; the runtime stops it with
  // a Runaway error. The later effect shows tracking still works afterwards.
  effect([=] { ping.set(ping.get() + 1); });
  EXPECT_EQ(rt.take_error(), ReactiveError::Runaway);

  auto s = rt.signal(0);
  int seen = -1;
  effect([=, &seen] { seen = s.get(); });
  s.set(5);
  EXPECT_EQ(seen, 5);
}

// The run for `s`=1 disposes the effect from inside its own body, so `s`=2 adds no third run.
TEST_F(ReactiveCore, DisposingAnEffectFromItsOwnBodyIsSafe) {
  auto s = rt.signal(0);
  int runs = 0;
  auto self = std::make_shared<Effect>();
  *self = effect([=, &runs] {
    ++runs;
    if (s.get() == 1) self->dispose();
  });
  s.set(1);
  s.set(2);
  EXPECT_EQ(runs, 2);
}

// The memo's closure holds a copy of `held`, so the int lives on after `held.reset()` until the
// page scope disposes the memo.
TEST_F(ReactiveCore, DisposedMemoReleasesWhatItCaptured) {
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  Scope page = root.child();
  page.run([&] {
    auto m = rt.memo([held] { return *held; });
    EXPECT_EQ(m.get(), 7);
  });
  held.reset();
  EXPECT_FALSE(watch.expired());
  page.dispose();
  EXPECT_TRUE(watch.expired());
}

// In the batch, the parent reruns first and, with `show` false, disposes its child before the
// child's pending rerun for `value`=2, so only the first value 1 is recorded.
TEST_F(ReactiveCore, ParentsRunBeforeChildrenSoNoZombieChildRuns) {
  auto show = rt.signal(true);
  auto value = rt.signal(1);
  std::vector<int> child_saw;
  effect([=, this, &child_saw] {
    if (!show.get()) return;
    rt.effect([=, &child_saw] { child_saw.push_back(value.get()); });
  });
  rt.batch([&] {
    value.set(2);
    show.set(false);
  });
  EXPECT_EQ(child_saw, (std::vector<int>{1}));
}

}  // namespace
}  // namespace zuvo::desktop_ui::reactive
