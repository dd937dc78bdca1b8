/*
 * Runs date formatting, parsing and zone lookup from six threads at once and counts wrong answers
 * in an atomic, which the main thread checks after joining them. One test makes the threads meet
 * new zones and a changing default zone together. The other first computes its answers on one
 * thread, then has each thread repeat them in a different order.
 */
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
        // The thread number shifts the start, so at i = 0 the six threads ask for six different
        // zones.
        const char* zone = zones[(t + i) % 6];
        // Weekly steps from a Thursday stay clear of the Sundays on which these zones change their
        // clocks, so each local time reads back as one moment.
        double when = 1767225600.0 + i * 86400.0 * 7;
        std::string text = dates::format(when, "yyyy-MM-dd HH:mm:ss", zone);
        if (dates::parse(text, "yyyy-MM-dd HH:mm:ss", zone) != when) mismatches++;
        if (i % 50 == 0) TimeZone::setDefaultZone(zone);
        // The result is dropped because the default zone at this point depends on which thread set
        // it last.
        DateFormatter f("HH:mm");
        (void)f.format(when);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  TimeZone::setDefaultZone("UTC");
}

// The zones' ICU rules are shared by every thread, the formatters are each thread's own: every
// thread gets the answers computed beforehand on one thread, lines a millisecond apart included.
TEST(DatesThreads, SharedZoneRulesAndPerThreadFormatters) {
  const char* zones[] = {"Europe/Berlin", "America/New_York", "Australia/Sydney", "Asia/Kolkata"};
  struct Answer {
    std::shared_ptr<const TimeZone> zone;
    double when;
    std::string text;
    CivilTime civil;
    double nextDay, dayStart;
  };
  std::vector<Answer> answers;
  for (int i = 0; i < 400; ++i) {
    auto zone = TimeZone::named(zones[i % 4]);
    // Four neighbouring entries share one hour and differ by zone and milliseconds. The hours
    // reach 99 * 7 = 693 past Berlin's spring change, far enough to include Sydney's in April.
    double when = 1774746000.0 + (i / 4) * 3600.0 * 7 + (i % 7) / 1000.0;  // spans clock changes
    answers.push_back({zone, when, dates::format(when, "yyyy-MM-dd HH:mm:ss.SSS Z", *zone),
                       dates::toCivil(when, *zone), dates::addDays(when, 1, *zone),
                       dates::startOfDay(when, *zone)});
  }
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (std::size_t k = 0; k < answers.size(); ++k) {
          // Thread 1 starts at answer 37 and thread 5 at 185, so the threads work on different
          // zones at the same time while each still covers the whole list.
          const Answer& a = answers[(k + t * 37) % answers.size()];
          bool same = dates::format(a.when, "yyyy-MM-dd HH:mm:ss.SSS Z", *a.zone) == a.text &&
                      dates::toCivil(a.when, *a.zone) == a.civil &&
                      dates::addDays(a.when, 1, *a.zone) == a.nextDay &&
                      dates::startOfDay(a.when, *a.zone) == a.dayStart &&
                      dates::parse(a.text, "yyyy-MM-dd HH:mm:ss.SSS Z", *a.zone) == a.when;
          if (!same) mismatches++;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}
