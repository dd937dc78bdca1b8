/*
 * Drives one NotificationCenter from several threads at once. In the first test the workers
 * register, post and remove for themselves, and an atomic counts the deliveries. In the second
 * they only post, and a main-loop observer counts in a plain int, so the test thread has to keep
 * pumping the loop for the posts to arrive.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/foundation/main_loop.h"
#include "platform/foundation/notification_center.h"

using namespace platform;

TEST(NotificationThreads, RegistrationAndPostingFromManyThreads) {
  NotificationCenter center;
  std::atomic<int> delivered{0};
  auto keep = center.addObserver("tick", [&](const Notification&) { delivered++; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        auto tmp = center.addObserver("other", [](const Notification&) {});
        center.post("tick");
        tmp.reset();
      }
    });
  }
  for (auto& th : threads) th.join();
  // Six threads of 300 posts make 1800; no loop is pumped here, so each delivery must have run by
  // the time its thread ends.
  EXPECT_EQ(delivered.load(), 1800);
  EXPECT_EQ(center.observerCount(), 1u);
}

TEST(NotificationThreads, MainLoopObserversGetEveryPostFromOtherThreadsOnTheMainThread) {
  auto& loop = MainLoop::resetForTesting(MainLoop::ClockKind::Real, false);
  NotificationCenter center;
  int delivered = 0;  // main thread only: no atomic needed, which TSan checks
  bool offMain = false;
  auto keep = center.addObserver(
      "tick",
      [&](const Notification&) {
        ++delivered;
        if (!loop.isMainThread()) offMain = true;
      },
      NotificationCenter::Delivery::MainLoop);
  // Observers come and go on the main thread while the workers post.
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) center.post("tick");
    });
  // Joining happens on its own thread because the main thread must stay in runUntil() to deliver.
  // The wake() makes the loop check its condition again once done is set.
  std::thread joiner([&] {
    for (auto& th : threads) th.join();
    done = true;
    loop.wake();
  });
  int churn = 0;
  EXPECT_TRUE(loop.runUntil(
      [&] {
        // The token dies when the condition returns, so each check adds and removes an observer
        // amid the posts.
        auto tmp = center.addObserver(
            "tick", [&](const Notification&) { ++churn; }, NotificationCenter::Delivery::MainLoop);
        return done && delivered == 1000;
      },
      30));
  joiner.join();
  // Gives a surplus delivery time to show up before the count is checked against 4 × 250 = 1000.
  loop.runFor(0.01);
  EXPECT_EQ(delivered, 1000);
  EXPECT_FALSE(offMain);
  EXPECT_EQ(center.observerCount(), 1u);
  MainLoop::resetForTesting(MainLoop::ClockKind::Manual, false);
}
