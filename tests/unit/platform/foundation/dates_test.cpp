#include "platform/foundation/dates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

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

TEST(Dates, PatternLettersAndLiterals) {
  struct Case {
    double t;
    const char* zone;
    const char* pattern;
    const char* want;
  } cases[] = {
      // A letter that names no field stands as it is, like any other character outside a field.
      {kNewYear2026, "UTC", "yyyy-MM-ddTHH:mm", "2026-01-01T00:00"},
      {kNewYear2026, "UTC", "EEEE d MMMM yyyy, 'day' D", "Thursday 1 January 2026, day 1"},
      {kMidsummer2026, "Europe/Berlin", "yyyy-MM-dd'T'HH:mm:ssXXX", "2026-07-01T14:00:00+02:00"},
      {kMidsummer2026, "UTC", "yyyy-MM-dd'T'HH:mm:ssXXX", "2026-07-01T12:00:00Z"},
      {43200, "Asia/Tokyo", "''HH'''' 'o''clock'", "'21'' o'clock"},
      // Years as days count them: year 0 is 1 BC.
      {dates::daysFromCivil(0, 3, 1) * 86400.0, "UTC", "yyyy-MM-dd EEE", "0000-03-01 Wed"},
      {dates::daysFromCivil(-5, 12, 31) * 86400.0, "UTC", "yyyy-MM-dd", "-0005-12-31"},
      // Before 1582 too the calendar is Gregorian.
      {dates::daysFromCivil(1004, 10, 27) * 86400.0, "UTC", "yyyy-MM-dd EEE", "1004-10-27 Sat"},
      // New York's local mean time until 1883, to the second.
      {-4000000000.0, "America/New_York", "yyyy-MM-dd HH:mm:ss ZZZZZ", "1843-03-31 11:57:18 -04:56:02"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dates::format(c.t, c.pattern, c.zone), c.want) << c.zone << " " << c.pattern;
    EXPECT_EQ(dates::parse(c.want, c.pattern, c.zone), c.t) << c.zone << " " << c.pattern;
  }
}

// Lines come in bursts: the text of a second is kept and only its fraction digits change, which
// must come out as a fresh formatting would write them, across a clock change and backwards too.
TEST(Dates, EachMillisecondOfASecond) {
  constexpr double kJump = 1774746000;  // 2026-03-29 01:00 UTC: 02:00 CET becomes 03:00 CEST
  std::vector<int> millis;              // from kJump
  for (int ms = -10; ms < 1000; ms += 7) millis.push_back(ms);
  for (int ms = 999; ms >= -10; ms -= 13) millis.push_back(ms);
  auto digits = [](int v, int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", n, v);
    return std::string(buf);
  };
  for (int ms : millis) {
    double t = kJump + ms / 1000.0;
    bool before = ms < 0;
    int m = (ms + 1000) % 1000;
    std::string clock = before ? "01:59:59" : "03:00:00";
    std::string want = clock + "." + digits(m / 100, 1) + " " + digits(m / 10, 2) + " " + digits(m, 3) + " " +
                       digits(m, 3) + "0 " + (before ? "+0100" : "+0200");
    EXPECT_EQ(dates::format(t, "HH:mm:ss.S SS SSS SSSS Z", "Europe/Berlin"), want) << ms;
    // A (milliseconds of the local day) changes within a second too.
    long msOfDay = (before ? 7199000L : 10800000L) + m;
    EXPECT_EQ(dates::format(t, "HH:mm:ss A", "Europe/Berlin"), clock + " " + std::to_string(msOfDay)) << ms;
  }
}

// Patterns may come from outside: a thread keeps a few formatters only, and a pattern pushed out
// by others formats as well when it comes back.
TEST(Dates, ManyPatternsOnOneThread) {
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 40; ++i) {
      std::string pattern = "'#" + std::to_string(i) + "' HH:mm";
      std::string want = "#" + std::to_string(i) + " 00:" + (i < 10 ? "0" : "") + std::to_string(i);
      double t = kNewYear2026 + i * 60;
      EXPECT_EQ(dates::format(t, pattern, i % 2 ? "UTC" : "Europe/London"), want);
      EXPECT_EQ(dates::parse(want, pattern, "UTC"), i * 60.0);  // a time alone is on 1970-01-01
    }
  }
}

// Inside the range every millisecond keeps its second, both ways. Beyond it ICU's milliseconds
// (a double) round a moment to a neighbour: 3000000-01-01 00:00:01 once came out as
// 00:00:00.992. Such moments are refused, never shown a second off.
TEST(Dates, FarMomentsAreExactOrRefused) {
  auto text = [](int year, int second, int ms) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%04d-01-01 00:%02d:%02d.%03d", year < 0 ? "-" : "", std::abs(year),
                  second / 60, second % 60, ms);
    return std::string(buf);
  };
  const char* pattern = "yyyy-MM-dd HH:mm:ss.SSS";
  for (int year : {-124000, -3000, 1, 2026, 100000, 128000}) {
    for (int second = 0; second < 3600; second += 97) {
      for (int ms : {0, 500, 750}) {  // halves and quarters: exact at any of these magnitudes
        double t = static_cast<double>(dates::daysFromCivil(year, 1, 1) * 86400 + second) + ms / 1000.0;
        EXPECT_EQ(dates::format(t, pattern, "UTC"), text(year, second, ms));
        EXPECT_EQ(dates::parse(text(year, second, ms), pattern, "UTC"), t) << text(year, second, ms);
      }
    }
  }
  for (int year : {300000, 3000000, 100000000}) {
    for (int second = 0; second < 3600; second += 97) {
      double t = static_cast<double>(dates::daysFromCivil(year, 1, 1) * 86400 + second);
      EXPECT_EQ(dates::format(t, pattern, "UTC"), "") << year << " " << second;
      EXPECT_EQ(dates::parse(text(year, second, 0), pattern, "UTC"), std::nullopt) << text(year, second, 0);
    }
  }
  for (double t : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(dates::format(t, pattern, "UTC"), "");
  // Calendar fields of moments beyond the range are those of its ends.
  EXPECT_EQ(dates::toCivil(1e300, *TimeZone::utc()).year, 128724);
  EXPECT_EQ(dates::toCivil(-std::numeric_limits<double>::infinity(), *TimeZone::utc()).year, -124785);
  EXPECT_EQ(dates::toCivil(std::numeric_limits<double>::quiet_NaN(), *TimeZone::utc()), CivilTime{});
}

// A fraction reads to the millisecond however many digits it has (ICU on its own misreads ten
// and more, and divides by zero from 35); a free-standing one takes up to nine digits or its
// letters, whichever is more, and one joined to other numbers as many as it has letters.
TEST(Dates, FractionsOfAnyLength) {
  struct Case {
    std::string text;
    std::string pattern;
    std::optional<double> want;
  } cases[] = {
      {"00:00:01.123456789", "HH:mm:ss.SSS", 1.123},
      {"00:00:01.1234567891", "HH:mm:ss.SSS", std::nullopt},  // a tenth digit for three letters
      {"00:00:01.5", "HH:mm:ss.SSS", 1.5},
      {"00:00:01." + std::string(40, '9'), "HH:mm:ss." + std::string(40, 'S'), 1.999},
      {std::string(40, '9') + " 00:00:01", std::string(40, 'S') + " HH:mm:ss", 1.999},
      {"00:00:01.12345678901234 +0100", "HH:mm:ss.SSSSSSSSSSSSSS Z", 1.123 - 3600},
      {"20260101000000123", "yyyyMMddHHmmssSSS", kNewYear2026 + 0.123},
      {"01123456789", "ssSSSSSSSSS", 1.123},
      {"011234567891", "ssSSSSSSSSSS", std::nullopt},  // ten letters joined to the seconds
  };
  for (const auto& c : cases) EXPECT_EQ(dates::parse(c.text, c.pattern, "UTC"), c.want) << c.text;
}
