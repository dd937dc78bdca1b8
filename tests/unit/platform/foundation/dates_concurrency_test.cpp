#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/dates.h"

using namespace platform;

// Log destinations format on their own threads, loading zones on first use.
TEST(DatesThreads, FormattingAndZoneLoadingFromManyThreads) {
  const char* zones[] = {"Europe/Moscow", "Europe/Berlin", "America/New_York",
                         "Asia/Tokyo",    "UTC",           "Australia/Sydney"};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const char* zone = zones[(t + i) % 6];
        double when = 1767225600.0 + i * 86400.0 * 7;
        std::string text = dates::format(when, "yyyy-MM-dd HH:mm:ss", zone);
        if (dates::parse(text, "yyyy-MM-dd HH:mm:ss", zone) != when) mismatches++;
        if (i % 50 == 0) TimeZone::setDefaultZone(zone);
        DateFormatter f("HH:mm");
        (void)f.format(when);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  TimeZone::setDefaultZone("UTC");
}
