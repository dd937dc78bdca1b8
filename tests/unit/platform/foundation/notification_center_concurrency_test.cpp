#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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
  EXPECT_EQ(delivered.load(), 1800);
  EXPECT_EQ(center.observerCount(), 1u);
}
