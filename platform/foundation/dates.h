// Calendar dates in named time zones, on ICU: zone rules from ICU's time-zone data, patterns
// formatted and parsed by its SimpleDateFormat (English names, ASCII digits, the proleptic
// Gregorian calendar). Everything here is thread-safe and leaves the process's TZ alone: the log
// destinations format dates on their own threads, each with formatters of its own.
//
// Patterns use the usual date-pattern letters: yyyy (yy: two digits, read as 2000-2099), MM/M,
// dd/d, HH/H, hh/h (1-12) with a (AM/PM), mm/m, ss/s, S... (fraction digits: SSS milliseconds),
// EEE (Mon), EEEE (Monday), MMM (Jan), MMMM (January), Z (+0300), ZZZZZ / XXX (+03:00, Z for
// zero), and the rest of the SimpleDateFormat letters. Text in single quotes is literal, '' is a
// quote; other characters, and letters that name no field, stand as they are.
//
// Years count as the calendar's days do: year 0 is 1 BC, the one before it -1.
//
// Moments are seconds since 1970 within 4e12 seconds of it (from year -124785 to 128724), where
// every millisecond has a value of its own: outside that range (and for NaN or infinity) format
// gives an empty text and parse gives nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class TimeZone {
 public:
  // A zone of the tz database ("Europe/Moscow"), "UTC"/"GMT"/"Z", or a fixed offset "+03:00" /
  // "GMT+3" / "UTC-05:30". Unknown names give nullptr. Zones are loaded once and cached.
  static std::shared_ptr<const TimeZone> named(std::string_view name);
  static std::shared_ptr<const TimeZone> utc();
  // named(name), or UTC when the name is unknown.
  static std::shared_ptr<const TimeZone> namedOrUtc(std::string_view name);

  // The device's zone used when a formatter is given none (the device profile sets it; UTC
  // until then).
  static std::shared_ptr<const TimeZone> defaultZone();
  static void setDefaultZone(std::string_view name);  // unknown names select UTC

  const std::string& name() const { return name_; }
  // Seconds east of UTC in effect at `wallTime` (seconds since 1970).
  int offsetAt(double wallTime) const;
  bool isDaylightSavingAt(double wallTime) const;
  // The moment whose local time in this zone is `localSeconds` (seconds since 1970 counted in
  // local time). Skipped local times (spring forward) move forward by the gap; repeated ones
  // (fall back) take the earlier moment.
  double fromLocal(double localSeconds) const;

  struct Data;  // implementation detail
  explicit TimeZone(std::string name, std::shared_ptr<const Data> data);
  ~TimeZone();
  const Data& data() const { return *data_; }

 private:
  std::string name_;
  std::shared_ptr<const Data> data_;
};

// Broken-down local time.
struct CivilTime {
  int year = 1970, month = 1, day = 1;  // month 1-12
  int hour = 0, minute = 0, second = 0;
  int millisecond = 0;
  int weekday = 4;    // 0 Sunday ... 6 Saturday
  int utcOffset = 0;  // seconds east of UTC
  bool operator==(const CivilTime&) const = default;
};

namespace dates {

// Moments outside the range above are taken at its nearer end (NaN at 1970).
CivilTime toCivil(double wallTime, const TimeZone& zone);
// The moment of a local civil time (weekday and utcOffset ignored).
double fromCivil(const CivilTime& civil, const TimeZone& zone);

// Days since 1970-01-01 of a proleptic Gregorian date and back.
std::int64_t daysFromCivil(int year, int month, int day);
void civilFromDays(std::int64_t days, int& year, int& month, int& day);

// The local day of a moment as a day number (days since 1970-01-01 in that zone).
std::int64_t dayNumber(double wallTime, const TimeZone& zone);
// Midnight (local) of the day that contains the moment.
double startOfDay(double wallTime, const TimeZone& zone);
// The same local time `days` later (or earlier when negative).
double addDays(double wallTime, int days, const TimeZone& zone);
// Whole local days from a's day to b's day.
std::int64_t daysBetween(double a, double b, const TimeZone& zone);

std::string format(double wallTime, std::string_view pattern, const TimeZone& zone);
std::string format(double wallTime, std::string_view pattern, std::string_view zoneName = "UTC");
// The whole text must match the pattern; absent on a mismatch or an impossible date.
std::optional<double> parse(std::string_view text, std::string_view pattern, const TimeZone& zone);
std::optional<double> parse(std::string_view text, std::string_view pattern,
                            std::string_view zoneName = "UTC");

}  // namespace dates

// A pattern and a zone kept together and reused (one per log destination). Not shared between
// threads while being changed; formatting and parsing are const.
class DateFormatter {
 public:
  explicit DateFormatter(std::string pattern = "yyyy-MM-dd HH:mm:ss",
                         std::shared_ptr<const TimeZone> zone = nullptr);
  void setPattern(std::string pattern) { pattern_ = std::move(pattern); }
  const std::string& pattern() const { return pattern_; }
  // nullptr: the default zone at the time of use.
  void setTimeZone(std::shared_ptr<const TimeZone> zone) { zone_ = std::move(zone); }
  std::shared_ptr<const TimeZone> timeZone() const;
  std::string format(double wallTime) const;
  std::optional<double> parse(std::string_view text) const;

 private:
  std::string pattern_;
  std::shared_ptr<const TimeZone> zone_;
};

}  // namespace platform
