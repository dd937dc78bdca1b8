// The last-login texts of the saved-account list, at fixed moments in a zone that is not UTC, so
// a day boundary taken in the wrong zone shows.
#include "sdk/pages/account/relative_time.h"

#include <gtest/gtest.h>

#include "platform/foundation/dates.h"
#include "platform/foundation/main_loop.h"
#include "sdk/ui/style_factory.h"
#include "tests/support/testing.h"

namespace {

using namespace sdk;
using platform::CivilTime;

class RelativeTimeTest : public sdk_testing::FreshSampleDevice {};

TEST_F(RelativeTimeTest, FromJustNowToYearsAgo) {
  auto zone = platform::TimeZone::named("Europe/Moscow");
  ASSERT_TRUE(zone);
  auto at = [&](int y, int mo, int d, int h, int mi, int s = 0) {
    return platform::dates::fromCivil(CivilTime{y, mo, d, h, mi, s}, *zone);
  };
  const auto& texts = *StyleFactory::uiTexts();
  const std::string justNow = str(texts.uiJustNow), today = str(texts.uiToday),
                    yesterday = str(texts.uiYesterday), minutes = str(texts.uiMinutesAgo);
  struct Case {
    const char* what;
    double t, now;
    std::string expected;
  };
  const double now = at(2026, 2, 1, 9, 0);
  const Case cases[] = {
      {"59 seconds", now - 59, now, justNow},
      {"a minute", now - 60, now, "1" + minutes},
      {"59 minutes", now - 59 * 60 - 59, now, "59" + minutes},
      {"an hour, earlier today", now - 3600, now, today + " 08:00"},
      {"earlier today", at(2026, 2, 1, 0, 5), now, today + " 00:05"},
      {"yesterday across a month end (31st to 1st)", at(2026, 1, 31, 22, 45), now, yesterday + " 22:45"},
      {"yesterday within a month", at(2026, 3, 9, 22, 0), at(2026, 3, 10, 7, 30), yesterday + " 22:00"},
      {"yesterday, over a day ago", at(2026, 3, 9, 8, 0), at(2026, 3, 10, 20, 0), yesterday + " 08:00"},
      {"two days back within 48 hours", at(2026, 3, 8, 23, 50), at(2026, 3, 10, 0, 30), "03-08 23:50"},
      // On the 1st, the 30th of the month before is two days back, not yesterday.
      {"two days back on the 1st", at(2026, 1, 30, 22, 0), at(2026, 2, 1, 0, 30), "01-30 22:00"},
      {"three days ago", now - 3 * 86400, now, "01-29 09:00"},
      {"just under a year", now - 364 * 86400, now, "02-02 09:00"},
      {"two years ago", at(2024, 2, 1, 9, 0), now, "2024-02-01 09:00"},
      {"a clock set back: the future", now + 500, now, justNow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(relativeLoginTime(c.t, c.now, *zone, texts), c.expected);
  }
}

TEST_F(RelativeTimeTest, StoredTextsAtTheLoopsTime) {
  // The manual clock's wall time, in the device's zone (UTC unless the profile says otherwise).
  double now = platform::MainLoop::shared().wallTime();
  const auto& texts = *StyleFactory::uiTexts();
  EXPECT_EQ(relativeLoginTime(std::to_string(static_cast<long long>(now - 30))), str(texts.uiJustNow));
  EXPECT_EQ(relativeLoginTime(std::to_string(static_cast<long long>(now - 600))),
            "10" + str(texts.uiMinutesAgo));
  // Missing or unreadable: the time counts as 0, long ago.
  for (Text stored : {Text{}, Text{""}, Text{"12abc"}, Text{"nan"}})
    EXPECT_EQ(relativeLoginTime(stored), "1970-01-01 00:00") << stored.value_or("(none)");
}

}  // namespace
