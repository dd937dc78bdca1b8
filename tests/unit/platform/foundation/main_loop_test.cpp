/*
 * Checks the main loop's scheduling on a single thread, mostly with a manual clock whose time
 * moves only through the loop's own calls. Posted tasks and timers share one order: time steps to
 * each due timer in turn, and work posted there runs before time moves on. Without automatic
 * advancing a test moves time itself with advance() or runFor(); with it, runUntil(),
 * runUntilIdle() and run() jump from timer to timer. The last tests use the real clock, with short
 * delays and loose upper limits.
 */
#include "platform/foundation/main_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

namespace {

// The fixture is built anew for each test, so each one starts with an empty loop at time 0.
struct ManualLoop : ::testing::Test {
  MainLoop& loop = MainLoop::resetForTesting(MainLoop::ClockKind::Manual, /*autoAdvance=*/false);
};

}  // namespace

TEST_F(ManualLoop, StartsAtTheGivenWallTimeAndMovesOnlyWhenAdvanced) {
  EXPECT_TRUE(loop.isManual());
  EXPECT_TRUE(loop.isMainThread());
  EXPECT_DOUBLE_EQ(loop.now(), 0);
  EXPECT_DOUBLE_EQ(loop.wallTime(), 1767225600.0);
  loop.advance(2.5);
  EXPECT_DOUBLE_EQ(loop.now(), 2.5);
  EXPECT_DOUBLE_EQ(loop.wallTime(), 1767225602.5);
  // A reset replaces the shared loop, so only the new reference is used from here on.
  MainLoop& other = MainLoop::resetForTesting(MainLoop::ClockKind::Manual, false, 1000);
  EXPECT_DOUBLE_EQ(other.wallTime(), 1000);
}

TEST_F(ManualLoop, AdvanceFiresEachTimerAtItsOwnTimeInDueThenSchedulingOrder) {
  std::vector<std::pair<std::string, double>> fired;
  // The name is copied into the returned lambda because the parameter is gone by the time the
  // timer fires.
  auto note = [&](std::string name) { return [&, name] { fired.emplace_back(name, loop.now()); }; };
  loop.postAfter(3, note("c"));
  loop.postAfter(1, note("a"));
  loop.postAfter(3, note("d"));  // same due time: scheduling order
  loop.postAfter(2, [&] {
    fired.emplace_back("b", loop.now());
    loop.post(note("b-task"));           // runs at 2, before the timer at 3
    loop.postAfter(0.5, note("b+0.5"));  // scheduled from a timer, fires inside the same advance
  });
  loop.postAfter(7, note("late"));
  loop.advance(5);
  std::vector<std::pair<std::string, double>> want{{"a", 1},       {"b", 2}, {"b-task", 2},
                                                   {"b+0.5", 2.5}, {"c", 3}, {"d", 3}};
  EXPECT_EQ(fired, want);
  EXPECT_DOUBLE_EQ(loop.now(), 5);
  // Time goes from 5 to exactly 7, which shows that a timer due at the very end of the span still
  // fires.
  loop.advance(2);
  EXPECT_EQ(fired.back(), (std::pair<std::string, double>{"late", 7}));
}

TEST_F(ManualLoop, TasksRunInPostingOrderAndThrowingTasksDoNotStopTheLoop) {
  std::vector<int> order;
  loop.post([&] {
    order.push_back(1);
    loop.post([&] { order.push_back(4); });
  });
  loop.post([] { throw std::runtime_error("task failure on purpose"); });
  loop.post([&] { order.push_back(2); });
  // A delay of zero takes its place among the posted tasks. This is scheduled before the first
  // task runs and posts 4, so 3 comes before 4.
  loop.postAfter(0, [&] { order.push_back(3); });
  loop.runUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_DOUBLE_EQ(loop.now(), 0);
}

TEST_F(ManualLoop, CancelledTimersNeverFireAndHandlesReportValidity) {
  int fired = 0;
  TimerHandle none;
  EXPECT_FALSE(none.isValid());
  none.cancel();  // harmless
  TimerHandle t = loop.postAfter(1, [&] { ++fired; });
  // Copies of a handle stand for the same timer: cancelling one invalidates the other, and
  // cancelling twice does nothing more.
  TimerHandle copy = t;
  TimerHandle kept = loop.postAfter(2, [&] { fired += 10; });
  EXPECT_TRUE(copy.isValid());
  copy.cancel();
  copy.cancel();
  EXPECT_FALSE(t.isValid());
  loop.advance(3);
  EXPECT_EQ(fired, 10);
  EXPECT_FALSE(kept.isValid());  // fired one-shot
}

TEST_F(ManualLoop, RepeatingTimersFireEveryIntervalUntilCancelled) {
  std::vector<double> ticks;
  // The handle is declared before the timer is made so that the callback can refer to it and
  // cancel its own timer.
  TimerHandle h;
  h = loop.repeating(0.45, [&] {
    ticks.push_back(loop.now());
    if (ticks.size() == 4) h.cancel();
  });
  // Ticks fall due at 0.45 and 0.90 within this second, the third only at 1.35. The fourth, at
  // 1.80, cancels the timer, so the later advance by 10 adds just two.
  loop.advance(1);
  ASSERT_EQ(ticks.size(), 2u);
  EXPECT_NEAR(ticks[0], 0.45, 1e-9);
  EXPECT_NEAR(ticks[1], 0.90, 1e-9);
  EXPECT_TRUE(h.isValid());
  loop.advance(10);
  EXPECT_EQ(ticks.size(), 4u);
  EXPECT_FALSE(h.isValid());
}

TEST_F(ManualLoop, RunForMovesVirtualTimeThroughTheSpan) {
  int fired = 0;
  loop.postAfter(0.03, [&] { ++fired; });
  loop.postAfter(0.08, [&] { ++fired; });
  loop.runFor(0.05);
  EXPECT_EQ(fired, 1);
  EXPECT_DOUBLE_EQ(loop.now(), 0.05);
}

TEST_F(ManualLoop, NestedSpinsInsideATaskKeepTimeMonotonic) {
  std::vector<double> seen;
  loop.postAfter(1, [&] {
    // The inner spin goes from 1 to 1.5 and fires the timer due at 1.2 on its way, so 1.2 is
    // recorded before 1.5. The outer advance then carries on from 1.5 and must not set the clock
    // back.
    loop.runFor(0.5);  // the presenter spins from inside a task
    seen.push_back(loop.now());
  });
  loop.postAfter(1.2, [&] { seen.push_back(loop.now()); });
  loop.advance(2);
  EXPECT_EQ(seen, (std::vector<double>{1.2, 1.5}));
  EXPECT_DOUBLE_EQ(loop.now(), 2);
}

TEST(ManualLoopAuto, RunUntilJumpsToTimersAndStopsAtTheCondition) {
  MainLoop& loop = MainLoop::resetForTesting(MainLoop::ClockKind::Manual, true);
  int retries = 0;
  std::function<void()> attempt = [&] {
    // Attempt n runs at time 2 * (n - 1): the fifth at 8, the eleventh and last at 20.
    if (++retries < 11) loop.postAfter(2, attempt);
  };
  loop.post(attempt);
  EXPECT_TRUE(loop.runUntil([&] { return retries == 5; }));
  EXPECT_DOUBLE_EQ(loop.now(), 8);
  // The limit counts from the current time, 8 + 5 = 13, so the attempts at 10 and 12 run and the
  // one at 14 stays pending.
  EXPECT_FALSE(loop.runUntil([] { return false; }, 5));  // timers up to 13 fire, not beyond
  EXPECT_EQ(retries, 7);
  loop.runUntilIdle();
  EXPECT_EQ(retries, 11);
  EXPECT_DOUBLE_EQ(loop.now(), 20);
}

TEST(ManualLoopAuto, RunUntilIdleIgnoresLoneRepeatingTimersButFiresThemOnTheWay) {
  MainLoop& loop = MainLoop::resetForTesting(MainLoop::ClockKind::Manual, true);
  int ticks = 0;
  bool done = false;
  loop.repeating(1, [&] { ++ticks; });
  loop.postAfter(3.5, [&] { done = true; });
  // The one-shot timer at 3.5 keeps the loop going, and the repeating one fires at 1, 2 and 3 on
  // the way. Counting repeating timers as pending work would make this call run forever.
  loop.runUntilIdle();
  EXPECT_TRUE(done);
  EXPECT_EQ(ticks, 3);
  EXPECT_DOUBLE_EQ(loop.now(), 3.5);
  loop.runUntilIdle();  // only the repeating timer is left
  EXPECT_DOUBLE_EQ(loop.now(), 3.5);
}

TEST(ManualLoopAuto, RunStopsFromATimer) {
  MainLoop& loop = MainLoop::resetForTesting(MainLoop::ClockKind::Manual, true);
  loop.postAfter(60, [&] { loop.stop(); });
  loop.run();
  EXPECT_DOUBLE_EQ(loop.now(), 60);
}

TEST(ManualLoopAuto, ResetDropsPendingWork) {
  MainLoop& old = MainLoop::resetForTesting(MainLoop::ClockKind::Manual, true);
  bool ran = false;
  TimerHandle t = old.postAfter(1, [&] { ran = true; });
  old.post([&] { ran = true; });
  MainLoop& fresh = MainLoop::resetForTesting(MainLoop::ClockKind::Manual, true);
  // Both references are compared by address only; new work goes to the fresh loop.
  EXPECT_NE(&old, &fresh);
  EXPECT_EQ(&MainLoop::shared(), &fresh);
  // Handles from before the reset must report that their timer is gone.
  EXPECT_FALSE(t.isValid());
  fresh.runUntilIdle();
  EXPECT_FALSE(ran);
}

TEST(RealLoop, RunsTimersInRealTimeAndWallTimeIsTheSystemClock) {
  MainLoop& loop = MainLoop::resetForTesting(MainLoop::ClockKind::Real);
  EXPECT_FALSE(loop.isManual());
  double wall = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_NEAR(loop.wallTime(), wall, 1);
  std::vector<int> order;
  // The later timer is scheduled first, so the expected order proves sorting by due time.
  loop.postAfter(0.02, [&] { order.push_back(2); });
  loop.postAfter(0.01, [&] { order.push_back(1); });
  loop.postAfter(5, [&] { order.push_back(99); });
  double start = loop.now();
  loop.runFor(0.05);
  EXPECT_GE(loop.now() - start, 0.05);
  EXPECT_LT(loop.now() - start, 1.0);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(loop.runUntil([&] { return order.size() == 3; }, 0.01) == false);
}

TEST(RealLoop, WaitHookIsUsedForBlockingAndWakeInterruptsIt) {
  MainLoop& loop = MainLoop::resetForTesting(MainLoop::ClockKind::Real);
  std::vector<double> waits;
  loop.setWaitHook([&](double maxWait) {
    waits.push_back(maxWait);
    // The hook returns after a millisecond, long before the timer is due. The loop has to treat
    // that as an early wake-up and call it again until the time has come.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  int wakes = 0;
  loop.setWakeFunction([&] { ++wakes; });
  bool fired = false;
  loop.postAfter(0.02, [&] { fired = true; });
  EXPECT_GE(wakes, 1);  // scheduling wakes the hook
  loop.runUntil([&] { return fired; }, 1);
  EXPECT_TRUE(fired);
  ASSERT_FALSE(waits.empty());
  // The hook is told how long it may block, at most the time left until the next timer. Some of
  // the 0.02 has already passed by then, and the small margin allows for rounding.
  EXPECT_LE(waits.front(), 0.02 + 1e-6);
  // The hooks refer to local variables, so the shared loop must let go of them before the test
  // ends.
  loop.setWaitHook(nullptr);
  loop.setWakeFunction(nullptr);
}
