/*
 * Checks the main loop and serial queues when other threads post, cancel, stop or wake. With the
 * manual clock the central rule is that virtual time may not jump to the next timer while work is
 * in flight, whether a token or a queue task stands for that work. With the real clock the tests
 * check posting order and that a blocked loop wakes promptly. Results are mostly plain variables,
 * touched on one thread only and read elsewhere after a join, drain or sync.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/main_loop.h"

using namespace platform;
using namespace std::chrono_literals;

TEST(MainLoopThreads, AutoAdvanceWaitsForInFlightWorkBeforeJumpingToATimer) {
  MainLoop& loop = MainLoop::resetForTesting(MainLoop::ClockKind::Manual, true);
  std::vector<std::pair<std::string, double>> events;  // main thread only
  loop.postAfter(10, [&] { events.emplace_back("timer", loop.now()); });
  // While this token lives the loop has to stay at time 0, although the timer at 10 is the only
  // thing scheduled.
  InFlightToken token = loop.beginInFlight();
  EXPECT_EQ(loop.inFlightCount(), 1);
  std::thread worker([&loop, &events, t = std::move(token)]() mutable {
    std::this_thread::sleep_for(50ms);
    // The reply is posted before the token is given up. In the other order the loop could see
    // nothing in flight and nothing queued, jump to 10 and stamp the reply with 10.
    loop.post([&] { events.emplace_back("reply", loop.now()); });
    t.reset();
  });
  loop.runUntil([&] { return events.size() == 2; });
  worker.join();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (std::pair<std::string, double>{"reply", 0}));
  EXPECT_EQ(events[1], (std::pair<std::string, double>{"timer", 10}));
  EXPECT_EQ(loop.inFlightCount(), 0);
}

TEST(MainLoopThreads, PostFromAWorkerRunsBeforeTheVirtualTimer) {
  MainLoop& loop = MainLoop::resetForTesting(MainLoop::ClockKind::Manual, true);
  std::vector<std::pair<std::string, double>> events;
  loop.postAfter(10, [&] { events.emplace_back("timer", loop.now()); });
  SerialQueue queue("worker");
  // No token is taken by hand here: the unfinished queue task alone has to hold virtual time at 0.
  queue.async([&loop, &events] {
    std::this_thread::sleep_for(50ms);  // real delay: virtual time must not jump meanwhile
    loop.post([&] { events.emplace_back("reply", loop.now()); });
  });
  loop.runUntil([&] { return events.size() == 2; });
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (std::pair<std::string, double>{"reply", 0}));
  EXPECT_EQ(events[1], (std::pair<std::string, double>{"timer", 10}));
}

TEST(MainLoopThreads, AdvanceAlsoWaitsForInFlightWork) {
  MainLoop& loop = MainLoop::resetForTesting(MainLoop::ClockKind::Manual, false);
  double retryAt = -1;
  SerialQueue queue("http");
  queue.async([&loop, &retryAt] {
    std::this_thread::sleep_for(30ms);
    // The reply arrives at time 0 and sets a timer for 2, which the same advance must still reach.
    // Had the clock moved to 2 before the reply, the retry would be due at 4 and retryAt would
    // stay -1.
    loop.post([&] { loop.postAfter(2, [&] { retryAt = loop.now(); }); });
  });
  loop.advance(2);
  EXPECT_DOUBLE_EQ(retryAt, 2);
}

TEST(MainLoopThreads, ManyThreadsPostingAtOnceKeepEachThreadsOrder) {
  MainLoop& loop = MainLoop::resetForTesting(MainLoop::ClockKind::Real);
  constexpr int kThreads = 8, kPosts = 2000;
  std::map<int, int> lastSeen;  // main thread only
  std::atomic<int> done{0};
  // A plain bool is enough, since the posted tasks that write it run on the main thread.
  bool ordered = true;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        loop.post([&, t, i] {
          auto it = lastSeen.find(t);
          // Each number must follow the previous one from the same thread. How the threads
          // interleave with each other does not matter.
          if (it != lastSeen.end() && it->second != i - 1) ordered = false;
          lastSeen[t] = i;
          EXPECT_TRUE(loop.isMainThread());
        });
      }
      ++done;
    });
  }
  EXPECT_TRUE(loop.runUntil(
      [&] {
        // The counter only says that a thread has finished posting. Its last task may still be
        // queued, so the loop below also waits until number 1999 of every thread has run.
        if (done.load() < kThreads) return false;
        for (int t = 0; t < kThreads; ++t) {
          auto it = lastSeen.find(t);
          if (it == lastSeen.end() || it->second != kPosts - 1) return false;
        }
        return true;
      },
      20));
  for (auto& th : threads) th.join();
  EXPECT_TRUE(ordered);
}

TEST(MainLoopThreads, TimersCancelledFromAnotherThreadDoNotFire) {
  MainLoop& loop = MainLoop::resetForTesting(MainLoop::ClockKind::Manual, true);
  std::atomic<bool> fired{false};
  TimerHandle t = loop.postAfter(5, [&] { fired = true; });
  // The lambda cancels its own copy of the handle, and the original must turn invalid with it.
  std::thread other([t]() mutable { t.cancel(); });
  other.join();
  EXPECT_FALSE(t.isValid());
  loop.advance(10);
  EXPECT_FALSE(fired.load());
}

TEST(MainLoopThreads, StopAndWakeFromAnotherThread) {
  MainLoop& loop = MainLoop::resetForTesting(MainLoop::ClockKind::Real);
  std::thread stopper([&] {
    std::this_thread::sleep_for(20ms);
    loop.stop();
  });
  auto start = std::chrono::steady_clock::now();
  loop.run();  // nothing scheduled: blocks until stop
  stopper.join();
  // The limit is far above the 20 ms delay, so it fails only if stop() does not wake the blocked
  // loop.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(MainLoopThreads, WakeFunctionInterruptsTheWaitHook) {
  MainLoop& loop = MainLoop::resetForTesting(MainLoop::ClockKind::Real);
  std::mutex m;
  std::condition_variable cv;
  bool woken = false;
  loop.setWaitHook([&](double maxWait) {
    std::unique_lock<std::mutex> lk(m);
    // The flag keeps a wake that arrives before the wait from being lost. The cap of 10 seconds is
    // longer than the 5 allowed below, so a missed wake shows up as a failure and not as a hang.
    cv.wait_for(lk, std::chrono::duration<double>(std::min(maxWait, 10.0)), [&] { return woken; });
    woken = false;
  });
  loop.setWakeFunction([&] {
    std::lock_guard<std::mutex> g(m);
    woken = true;
    cv.notify_all();
  });
  std::atomic<bool> ran{false};
  std::thread poster([&] {
    std::this_thread::sleep_for(30ms);
    loop.post([&] { ran = true; });
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(loop.runUntil([&] { return ran.load(); }, 20));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  poster.join();
  // Both hooks refer to the local mutex, condition variable and flag, so they are removed before
  // those go out of scope, and after the poster that may call the wake function has been joined.
  loop.setWaitHook(nullptr);
  loop.setWakeFunction(nullptr);
}

TEST(SerialQueueThreads, RunsInOrderOnItsOwnThreadAndDrains) {
  MainLoop::resetForTesting(MainLoop::ClockKind::Real);
  SerialQueue queue("log-queue");
  EXPECT_EQ(queue.label(), "log-queue");
  EXPECT_FALSE(queue.isCurrent());
  EXPECT_EQ(SerialQueue::currentLabel(), "");
  std::vector<int> order;  // written on the queue only
  std::string seenLabel;
  bool seenCurrent = false;
  for (int i = 0; i < 500; ++i) queue.async([&, i] { order.push_back(i); });
  queue.async([&] {
    seenLabel = SerialQueue::currentLabel();
    seenCurrent = queue.isCurrent();
  });
  // The main thread may read what the tasks wrote only once drain() has returned.
  queue.drain();
  ASSERT_EQ(order.size(), 500u);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(order[i], i);
  EXPECT_EQ(seenLabel, "log-queue");
  EXPECT_TRUE(seenCurrent);
  int value = 0;
  queue.sync([&] { value = 42; });
  EXPECT_EQ(value, 42);
}

TEST(SerialQueueThreads, DestructorFinishesQueuedTasks) {
  MainLoop::resetForTesting(MainLoop::ClockKind::Manual, true);
  std::atomic<int> ran{0};
  {
    SerialQueue queue("short-lived");
    for (int i = 0; i < 100; ++i) queue.async([&] { ran++; });
    // The exception must stay inside the queue: the task after it still runs, which makes 100 + 1
    // = 101.
    queue.async([] { throw std::runtime_error("queue task failure on purpose"); });
    queue.async([&] { ran++; });
  }
  EXPECT_EQ(ran.load(), 101);
  // The throwing task must give back its in-flight count too; otherwise automatic advancing would
  // wait for it forever.
  EXPECT_EQ(MainLoop::shared().inFlightCount(), 0);
}

TEST(SerialQueueThreads, ManyProducersIntoOneQueue) {
  MainLoop::resetForTesting(MainLoop::ClockKind::Manual, true);
  SerialQueue queue("many");
  long total = 0;  // touched only on the queue
  std::vector<std::thread> producers;
  for (int t = 0; t < 6; ++t) {
    producers.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) queue.async([&] { ++total; });
    });
  }
  for (auto& p : producers) p.join();
  long seen = 0;
  // The producers are joined, so all 6 * 1000 tasks are already queued and this one runs behind
  // them. Reading the total on the queue also avoids a data race on it.
  queue.sync([&] { seen = total; });
  EXPECT_EQ(seen, 6000);
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(MainLoop::shared().inFlightCount(), 0);
}
