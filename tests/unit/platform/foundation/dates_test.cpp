#include "platform/foundation/dates.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace platform;

namespace {
constexpr double kNewYear2026 = 1767225600;    // 2026-01-01 00:00:00 UTC
constexpr double kMidsummer2026 = 1782907200;  // 2026-07-01 12:00:00 UTC
}  // namespace

TEST(Dates, FormatsInNamedZonesIncludingDaylightSaving) {
  struct Case {
    double t;
    const char* zone;
    const char* pattern;
    const char* want;
  } cases[] = {
      {kNewYear2026, "UTC", "yyyy-MM-dd HH:mm:ss", "2026-01-01 00:00:00"},
      {kNewYear2026, "Europe/Moscow", "yyyy-MM-dd HH:mm", "2026-01-01 03:00"},
      {kNewYear2026, "Europe/Berlin", "MM-dd HH:mm", "01-01 01:00"},
      {kMidsummer2026, "Europe/Berlin", "HH:mm Z", "14:00 +0200"},  // summer time
      {kMidsummer2026, "America/New_York", "yyyy-MM-dd HH:mm XXX", "2026-07-01 08:00 -04:00"},
      {kNewYear2026, "America/New_York", "d/M/yy h:mm a", "31/12/25 7:00 PM"},
      {2382523200, "Europe/Berlin", "yyyy-MM-dd HH:mm", "2045-07-01 14:00"},  // beyond the table: rule
      {kNewYear2026 + 0.123, "UTC", "HH:mm:ss.SSS", "00:00:00.123"},
      {kNewYear2026, "UTC", "yyyy-MM-dd'.log'", "2026-01-01.log"},
      {kNewYear2026, "UTC", "'at' HH 'o''clock' ''EEE MMM''", "at 00 o'clock 'Thu Jan'"},
      {-1, "UTC", "yyyy-MM-dd HH:mm:ss", "1969-12-31 23:59:59"},
      {kNewYear2026, "+05:30", "HH:mm ZZZZZ", "05:30 +05:30"},
      {kNewYear2026, "No/Such_Zone", "HH:mm", "00:00"},  // unknown zones format in UTC
  };
  for (const auto& c : cases)
    EXPECT_EQ(dates::format(c.t, c.pattern, c.zone), c.want) << c.zone << " " << c.pattern;
}

TEST(Dates, ParsesBackWithTheSamePattern) {
  for (const char* zone : {"UTC", "Europe/Moscow", "Europe/Berlin", "America/New_York"}) {
    for (double t : {kNewYear2026, kMidsummer2026, 1774747800.0 /* just after the spring jump */}) {
      for (const char* pattern : {"yyyy-MM-dd HH:mm:ss", "yyyyMMddHHmmss", "dd.MM.yyyy 'T' HH:mm:ss.SSS"}) {
        std::string text = dates::format(t, pattern, zone);
        EXPECT_EQ(dates::parse(text, pattern, zone), t) << zone << " " << text;
      }
    }
  }
  // Day-level file names come back as local midnight.
  EXPECT_EQ(dates::parse("2026-01-01.log", "yyyy-MM-dd'.log'", "Europe/Moscow"), 1767214800.0);
  EXPECT_EQ(dates::parse("2026-01-01 03:00 +0300", "yyyy-MM-dd HH:mm Z", "UTC"), kNewYear2026);
}

TEST(Dates, ParseRejectsMismatchesAndImpossibleDates) {
  for (const char* bad : {"", "2026-13-01", "2026-02-29", "2026-01-32", "2026-01-01x", "x2026-01-01",
                          "2026/01/01", "2026-01-01 24:00", "abcd-01-01"}) {
    EXPECT_EQ(dates::parse(bad, "yyyy-MM-dd", "UTC"), std::nullopt) << bad;
  }
  EXPECT_EQ(dates::parse("2024-02-29", "yyyy-MM-dd", "UTC"), 1709164800.0);
  EXPECT_EQ(dates::parse("README.md", "yyyy-MM-dd'.log'", "UTC"), std::nullopt);
}

TEST(Dates, SkippedAndRepeatedLocalTimes) {
  // 02:30 does not exist in Berlin on 2026-03-29: it moves forward by the hour skipped.
  EXPECT_EQ(dates::parse("2026-03-29 02:30", "yyyy-MM-dd HH:mm", "Europe/Berlin"), 1774747800.0);
  // 02:30 happens twice on 2026-10-25: the earlier (summer time) reading.
  EXPECT_EQ(dates::parse("2026-10-25 02:30", "yyyy-MM-dd HH:mm", "Europe/Berlin"), 1792888200.0);
  auto berlin = TimeZone::named("Europe/Berlin");
  ASSERT_TRUE(berlin);
  EXPECT_TRUE(berlin->isDaylightSavingAt(kMidsummer2026));
  EXPECT_FALSE(berlin->isDaylightSavingAt(kNewYear2026));
  EXPECT_EQ(berlin->offsetAt(kNewYear2026), 3600);
}

TEST(Dates, DaysInAZone) {
  auto moscow = TimeZone::named("Europe/Moscow");
  auto berlin = TimeZone::named("Europe/Berlin");
  ASSERT_TRUE(moscow && berlin);
  EXPECT_EQ(dates::startOfDay(kNewYear2026 + 5 * 3600, *moscow), 1767214800.0);  // 08:00 local
  EXPECT_EQ(dates::dayNumber(kNewYear2026, *TimeZone::utc()), 20454);
  EXPECT_EQ(dates::dayNumber(kNewYear2026 - 1, *moscow), 20454);  // already Jan 1st there
  EXPECT_EQ(dates::daysBetween(kNewYear2026 - 3600, kNewYear2026, *TimeZone::utc()), 1);
  // A calendar day across the spring jump is 23 hours long; addDays keeps the local time.
  double before = *dates::parse("2026-03-28 12:00", "yyyy-MM-dd HH:mm", *berlin);
  EXPECT_EQ(dates::addDays(before, 1, *berlin) - before, 23 * 3600.0);
  EXPECT_EQ(dates::format(dates::addDays(before, -59, *berlin), "yyyy-MM-dd HH:mm", *berlin),
            "2026-01-28 12:00");
  int y, m, d;
  dates::civilFromDays(dates::daysFromCivil(2000, 2, 29), y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20000229);
}

TEST(Dates, ZoneNamesAndTheDefaultZone) {
  EXPECT_EQ(TimeZone::named("../../etc/passwd"), nullptr);
  EXPECT_EQ(TimeZone::named("/etc/localtime"), nullptr);
  EXPECT_EQ(TimeZone::named("Nowhere/Land"), nullptr);
  EXPECT_EQ(TimeZone::named("Europe/Moscow"), TimeZone::named("Europe/Moscow"));  // cached
  ASSERT_TRUE(TimeZone::named("GMT-2"));
  EXPECT_EQ(TimeZone::named("GMT-2")->offsetAt(0), -7200);
  TimeZone::setDefaultZone("Europe/Moscow");
  DateFormatter f("HH:mm");
  EXPECT_EQ(f.format(kNewYear2026), "03:00");
  f.setTimeZone(TimeZone::utc());
  EXPECT_EQ(f.format(kNewYear2026), "00:00");
  EXPECT_EQ(f.parse("00:00"), 0.0);
  TimeZone::setDefaultZone("UTC");
  EXPECT_EQ(TimeZone::defaultZone()->name(), "UTC");
}
