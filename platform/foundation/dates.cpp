#include "platform/foundation/dates.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace platform {

// ---------------------------------------------------------------------------------------------
// Civil calendar (proleptic Gregorian, days since 1970-01-01)

namespace dates {

std::int64_t daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

}  // namespace dates

namespace {

bool isLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Zone data: TZif transitions plus the POSIX rule of the footer for moments beyond them

struct TimeZone::Rule {
  int stdOffset = 0;  // seconds east
  int dstOffset = 0;
  bool hasDst = false;
  struct When {
    char kind = 'M';  // 'J' (1-365, no Feb 29), 'D' (0-365), 'M' (month.week.day)
    int a = 0, b = 0, c = 0;
    int time = 7200;  // seconds after local midnight
  } start, end;

  // Local midnight-based transition moment of `w` in year y, as seconds since 1970 local.
  static std::int64_t localMoment(const When& w, int y) {
    std::int64_t day;
    if (w.kind == 'J') {
      int n = w.a;  // 1..365, February 29 never counted
      day = dates::daysFromCivil(y, 1, 1) + n - 1 + (isLeap(y) && n >= 60 ? 1 : 0);
    } else if (w.kind == 'D') {
      day = dates::daysFromCivil(y, 1, 1) + w.a;
    } else {
      int m = w.a, week = w.b, wday = w.c;
      std::int64_t first = dates::daysFromCivil(y, m, 1);
      int firstWday = static_cast<int>(((first % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
      std::int64_t d = first + (wday - firstWday + 7) % 7 + 7 * (week - 1);
      std::int64_t last = first + daysInMonth(y, m) - 1;
      while (d > last) d -= 7;
      day = d;
    }
    return day * 86400 + w.time;
  }

  bool dstAt(std::int64_t t) const {
    if (!hasDst) return false;
    int y, mo, d;
    dates::civilFromDays(floorDiv(t + stdOffset, 86400), y, mo, d);
    std::int64_t s = localMoment(start, y) - stdOffset;
    std::int64_t e = localMoment(end, y) - dstOffset;
    return s < e ? (t >= s && t < e) : (t < e || t >= s);
  }

  int offsetAt(std::int64_t t) const { return dstAt(t) ? dstOffset : stdOffset; }
};

struct TimeZone::Data {
  struct Type {
    int offset;
    bool dst;
  };
  std::vector<std::int64_t> transitions;
  std::vector<std::uint8_t> typeIndex;
  std::vector<Type> types;
  std::optional<Rule> rule;

  Type typeAt(std::int64_t t) const {
    if (transitions.empty() || t >= transitions.back()) {
      if (rule) {
        bool dst = rule->dstAt(t);
        return {dst ? rule->dstOffset : rule->stdOffset, dst};
      }
      if (transitions.empty()) return types.empty() ? Type{0, false} : types[0];
      return types[typeIndex.back()];
    }
    if (t < transitions.front()) return types.empty() ? Type{0, false} : types[0];
    auto it = std::upper_bound(transitions.begin(), transitions.end(), t);
    return types[typeIndex[static_cast<std::size_t>(it - transitions.begin()) - 1]];
  }
};

namespace {

// ---- POSIX TZ strings ("MSK-3", "CET-1CEST,M3.5.0,M10.5.0/3", "<+0330>-3:30") ----

struct Cursor {
  std::string_view s;
  std::size_t i = 0;
  bool done() const { return i >= s.size(); }
  char peek() const { return done() ? '\0' : s[i]; }
};

bool parseTzName(Cursor& c) {
  if (c.peek() == '<') {
    auto close = c.s.find('>', c.i);
    if (close == std::string_view::npos) return false;
    c.i = close + 1;
    return true;
  }
  std::size_t start = c.i;
  while (!c.done() && std::isalpha(static_cast<unsigned char>(c.peek()))) ++c.i;
  return c.i - start >= 3;
}

bool parseNumber(Cursor& c, int& out) {
  if (c.done() || !std::isdigit(static_cast<unsigned char>(c.peek()))) return false;
  out = 0;
  while (!c.done() && std::isdigit(static_cast<unsigned char>(c.peek()))) {
    out = out * 10 + (c.peek() - '0');
    if (out > 100000) return false;
    ++c.i;
  }
  return true;
}

// [+-]hh[:mm[:ss]] as seconds (sign as written).
bool parseHms(Cursor& c, int& seconds) {
  int sign = 1;
  if (c.peek() == '+' || c.peek() == '-') {
    sign = c.peek() == '-' ? -1 : 1;
    ++c.i;
  }
  int h = 0, m = 0, s = 0;
  if (!parseNumber(c, h)) return false;
  if (c.peek() == ':') {
    ++c.i;
    if (!parseNumber(c, m)) return false;
    if (c.peek() == ':') {
      ++c.i;
      if (!parseNumber(c, s)) return false;
    }
  }
  seconds = sign * (h * 3600 + m * 60 + s);
  return true;
}

bool parseWhen(Cursor& c, TimeZone::Rule::When& w) {
  if (c.peek() == 'M') {
    ++c.i;
    w.kind = 'M';
    if (!parseNumber(c, w.a) || c.peek() != '.') return false;
    ++c.i;
    if (!parseNumber(c, w.b) || c.peek() != '.') return false;
    ++c.i;
    if (!parseNumber(c, w.c)) return false;
    if (w.a < 1 || w.a > 12 || w.b < 1 || w.b > 5 || w.c > 6) return false;
  } else if (c.peek() == 'J') {
    ++c.i;
    w.kind = 'J';
    if (!parseNumber(c, w.a) || w.a < 1 || w.a > 365) return false;
  } else {
    w.kind = 'D';
    if (!parseNumber(c, w.a) || w.a > 365) return false;
  }
  w.time = 7200;
  if (c.peek() == '/') {
    ++c.i;
    if (!parseHms(c, w.time)) return false;
  }
  return true;
}

std::optional<TimeZone::Rule> parsePosixTz(std::string_view text) {
  Cursor c{text};
  TimeZone::Rule r;
  int off = 0;
  if (!parseTzName(c) || !parseHms(c, off)) return std::nullopt;
  r.stdOffset = -off;  // POSIX counts west as positive
  if (c.done()) return r;
  if (!parseTzName(c)) return std::nullopt;
  r.hasDst = true;
  r.dstOffset = r.stdOffset + 3600;
  if (c.peek() != ',' && !c.done()) {
    if (!parseHms(c, off)) return std::nullopt;
    r.dstOffset = -off;
  }
  if (c.done()) {  // no rule given: the customary US one
    r.start = {'M', 3, 2, 0, 7200};
    r.end = {'M', 11, 1, 0, 7200};
    return r;
  }
  if (c.peek() != ',') return std::nullopt;
  ++c.i;
  if (!parseWhen(c, r.start) || c.peek() != ',') return std::nullopt;
  ++c.i;
  if (!parseWhen(c, r.end) || !c.done()) return std::nullopt;
  return r;
}

// ---- TZif ----

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::int64_t be64(const unsigned char* p) {
  return static_cast<std::int64_t>((std::uint64_t(be32(p)) << 32) | be32(p + 4));
}

std::shared_ptr<TimeZone::Data> parseTzif(const std::string& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  auto header = [&](std::size_t at, std::uint32_t(&cnt)[6]) {
    if (at + 44 > n || std::memcmp(p + at, "TZif", 4) != 0) return false;
    for (int k = 0; k < 6; ++k) cnt[k] = be32(p + at + 20 + 4 * k);
    return true;
  };
  std::uint32_t c[6];  // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
  if (!header(0, c)) return nullptr;
  char version = static_cast<char>(p[4]);
  auto blockSize = [&](int timeSize) {
    return std::size_t(c[3]) * timeSize + c[3] + std::size_t(c[4]) * 6 + c[5] +
           std::size_t(c[2]) * (timeSize + 4) + c[1] + c[0];
  };
  std::size_t at = 44;
  int timeSize = 4;
  if (version >= '2') {
    at += blockSize(4);
    if (!header(at, c)) return nullptr;
    at += 44;
    timeSize = 8;
  }
  if (c[4] == 0 || at + blockSize(timeSize) > n) return nullptr;
  auto data = std::make_shared<TimeZone::Data>();
  const unsigned char* q = p + at;
  for (std::uint32_t k = 0; k < c[3]; ++k, q += timeSize) {
    data->transitions.push_back(timeSize == 8 ? be64(q) : static_cast<std::int32_t>(be32(q)));
  }
  for (std::uint32_t k = 0; k < c[3]; ++k, ++q) {
    if (*q >= c[4]) return nullptr;
    data->typeIndex.push_back(*q);
  }
  for (std::uint32_t k = 0; k < c[4]; ++k, q += 6) {
    data->types.push_back({static_cast<std::int32_t>(be32(q)), q[4] != 0});
  }
  at += blockSize(timeSize);
  if (version >= '2' && at < n && p[at] == '\n') {
    auto end = bytes.find('\n', at + 1);
    if (end != std::string::npos && end > at + 1)
      data->rule = parsePosixTz(std::string_view(bytes).substr(at + 1, end - at - 1));
  }
  return data;
}

// "+03:00", "+0300", "+3", "GMT+3", "UTC-05:30" as seconds east.
std::optional<int> parseFixedOffset(std::string_view name) {
  if (name.starts_with("GMT") || name.starts_with("UTC")) name.remove_prefix(3);
  if (name.empty() || (name[0] != '+' && name[0] != '-')) return std::nullopt;
  int sign = name[0] == '-' ? -1 : 1;
  name.remove_prefix(1);
  std::string digits;
  for (char ch : name) {
    if (std::isdigit(static_cast<unsigned char>(ch)))
      digits += ch;
    else if (ch != ':')
      return std::nullopt;
  }
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  int h = 0, m = 0;
  if (digits.size() <= 2) {
    h = std::stoi(digits);
  } else {
    h = std::stoi(digits.substr(0, digits.size() - 2));
    m = std::stoi(digits.substr(digits.size() - 2));
  }
  if (h > 18 || m > 59) return std::nullopt;
  return sign * (h * 3600 + m * 60);
}

bool safeZoneName(std::string_view name) {
  if (name.empty() || name.size() > 128 || name[0] == '/' || name.find("..") != std::string_view::npos)
    return false;
  return std::all_of(name.begin(), name.end(), [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '/' || ch == '_' || ch == '-' || ch == '+';
  });
}

std::shared_ptr<const TimeZone> loadZone(const std::string& name) {
  if (name == "UTC" || name == "GMT" || name == "Etc/UTC" || name == "Z") {
    return std::make_shared<TimeZone>(name, std::make_shared<TimeZone::Data>());
  }
  if (auto off = parseFixedOffset(name)) {
    auto d = std::make_shared<TimeZone::Data>();
    d->types.push_back({*off, false});
    return std::make_shared<TimeZone>(name, d);
  }
  if (!safeZoneName(name)) return nullptr;
  std::ifstream in("/usr/share/zoneinfo/" + name, std::ios::binary);
  if (!in) return nullptr;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto data = parseTzif(bytes);
  if (!data) return nullptr;
  return std::make_shared<TimeZone>(name, std::move(data));
}

std::mutex g_zonesMutex;
std::unordered_map<std::string, std::shared_ptr<const TimeZone>>& zoneCache() {
  static auto* cache = new std::unordered_map<std::string, std::shared_ptr<const TimeZone>>();
  return *cache;
}
std::shared_ptr<const TimeZone>& defaultZoneSlot() {
  static auto* slot = new std::shared_ptr<const TimeZone>();
  return *slot;
}

}  // namespace

TimeZone::TimeZone(std::string name, std::shared_ptr<const Data> data)
    : name_(std::move(name)), data_(std::move(data)) {}
TimeZone::~TimeZone() = default;

std::shared_ptr<const TimeZone> TimeZone::named(std::string_view name) {
  std::string key(name);
  {
    std::lock_guard<std::mutex> g(g_zonesMutex);
    auto it = zoneCache().find(key);
    if (it != zoneCache().end()) return it->second;
  }
  auto zone = loadZone(key);  // file reading outside the lock
  std::lock_guard<std::mutex> g(g_zonesMutex);
  auto [it, inserted] = zoneCache().emplace(key, zone);
  return it->second;
}

std::shared_ptr<const TimeZone> TimeZone::utc() {
  static const std::shared_ptr<const TimeZone> zone = named("UTC");
  return zone;
}

std::shared_ptr<const TimeZone> TimeZone::namedOrUtc(std::string_view name) {
  auto z = named(name);
  return z ? z : utc();
}

std::shared_ptr<const TimeZone> TimeZone::defaultZone() {
  std::shared_ptr<const TimeZone> z;
  {
    std::lock_guard<std::mutex> g(g_zonesMutex);
    z = defaultZoneSlot();
  }
  return z ? z : utc();
}

void TimeZone::setDefaultZone(std::string_view name) {
  auto z = namedOrUtc(name);
  std::lock_guard<std::mutex> g(g_zonesMutex);
  defaultZoneSlot() = z;
}

int TimeZone::offsetAt(double wallTime) const {
  return data_->typeAt(static_cast<std::int64_t>(std::floor(wallTime))).offset;
}

bool TimeZone::isDaylightSavingAt(double wallTime) const {
  return data_->typeAt(static_cast<std::int64_t>(std::floor(wallTime))).dst;
}

double TimeZone::fromLocal(double local) const {
  // Transitions are far more than a day apart, so the offsets a day either side cover both
  // readings of an ambiguous or skipped local time.
  int before = offsetAt(local - 86400), after = offsetAt(local + 86400);
  double a = local - before, b = local - after;
  bool aOk = offsetAt(a) == before, bOk = offsetAt(b) == after;
  if (aOk && bOk) return std::min(a, b);
  if (aOk) return a;
  if (bOk) return b;
  return a;  // in the gap: the offset before the jump moves it forward
}

// ---------------------------------------------------------------------------------------------

namespace dates {

CivilTime toCivil(double wallTime, const TimeZone& zone) {
  CivilTime c;
  // Whole milliseconds, rounded: x.123 is not exactly representable at today's magnitudes.
  auto totalMs = static_cast<std::int64_t>(std::llround(wallTime * 1000.0));
  std::int64_t secs = floorDiv(totalMs, 1000);
  c.millisecond = static_cast<int>(totalMs - secs * 1000);
  double whole = static_cast<double>(secs);
  c.utcOffset = zone.offsetAt(whole);
  std::int64_t local = secs + c.utcOffset;
  std::int64_t days = floorDiv(local, 86400);
  std::int64_t rem = local - days * 86400;
  civilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(rem / 3600);
  c.minute = static_cast<int>(rem / 60 % 60);
  c.second = static_cast<int>(rem % 60);
  c.weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);
  return c;
}

double fromCivil(const CivilTime& c, const TimeZone& zone) {
  double local = static_cast<double>(daysFromCivil(c.year, c.month, c.day) * 86400 + c.hour * 3600 +
                                     c.minute * 60 + c.second);
  return zone.fromLocal(local) + c.millisecond / 1000.0;
}

std::int64_t dayNumber(double wallTime, const TimeZone& zone) {
  auto secs = static_cast<std::int64_t>(std::floor(wallTime));
  return floorDiv(secs + zone.offsetAt(static_cast<double>(secs)), 86400);
}

double startOfDay(double wallTime, const TimeZone& zone) {
  return zone.fromLocal(static_cast<double>(dayNumber(wallTime, zone) * 86400));
}

double addDays(double wallTime, int days, const TimeZone& zone) {
  CivilTime c = toCivil(wallTime, zone);
  std::int64_t d = daysFromCivil(c.year, c.month, c.day) + days;
  civilFromDays(d, c.year, c.month, c.day);
  double whole = std::floor(wallTime);
  return fromCivil(CivilTime{c.year, c.month, c.day, c.hour, c.minute, c.second, 0}, zone) +
         (wallTime - whole);
}

std::int64_t daysBetween(double a, double b, const TimeZone& zone) {
  return dayNumber(b, zone) - dayNumber(a, zone);
}

namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthsLong[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kDaysLong[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

struct Token {
  char letter = 0;  // 0: literal
  int count = 0;
  std::string literal;
};

bool isPatternLetter(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

bool knownLetter(char ch) {
  return std::strchr("yMdHhmsSaEZX", ch) != nullptr;
}

std::vector<Token> tokenize(std::string_view p) {
  std::vector<Token> out;
  auto literal = [&](std::string_view s) {
    if (out.empty() || out.back().letter != 0) out.push_back(Token{});
    out.back().literal += s;
  };
  for (std::size_t i = 0; i < p.size();) {
    char ch = p[i];
    if (ch == '\'') {
      if (i + 1 < p.size() && p[i + 1] == '\'') {
        literal("'");
        i += 2;
        continue;
      }
      std::size_t j = i + 1;
      std::string text;
      while (j < p.size()) {
        if (p[j] == '\'') {
          if (j + 1 < p.size() && p[j + 1] == '\'') {
            text += '\'';
            j += 2;
            continue;
          }
          break;
        }
        text += p[j++];
      }
      literal(text);
      i = j + 1;  // past the closing quote (or the end)
      continue;
    }
    if (isPatternLetter(ch) && knownLetter(ch)) {
      std::size_t j = i;
      while (j < p.size() && p[j] == ch) ++j;
      out.push_back(Token{ch, static_cast<int>(j - i), {}});
      i = j;
      continue;
    }
    literal(std::string_view(&p[i], 1));
    ++i;
  }
  return out;
}

void appendNumber(std::string& out, long long v, int width) {
  std::string digits = std::to_string(v < 0 ? -v : v);
  if (v < 0) out += '-';
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

void appendOffset(std::string& out, int offset, bool colon, bool zForZero) {
  if (offset == 0 && zForZero) {
    out += 'Z';
    return;
  }
  out += offset < 0 ? '-' : '+';
  int a = std::abs(offset) / 60;
  appendNumber(out, a / 60, 2);
  if (colon) out += ':';
  appendNumber(out, a % 60, 2);
}

}  // namespace

std::string format(double wallTime, std::string_view pattern, const TimeZone& zone) {
  if (!std::isfinite(wallTime)) return {};
  CivilTime c = toCivil(wallTime, zone);
  std::string out;
  for (const Token& t : tokenize(pattern)) {
    switch (t.letter) {
      case 0:
        out += t.literal;
        break;
      case 'y':
        if (t.count == 2)
          appendNumber(out, ((c.year % 100) + 100) % 100, 2);
        else
          appendNumber(out, c.year, t.count);
        break;
      case 'M':
        if (t.count >= 4)
          out += kMonthsLong[c.month - 1];
        else if (t.count == 3)
          out += kMonths[c.month - 1];
        else
          appendNumber(out, c.month, t.count);
        break;
      case 'd':
        appendNumber(out, c.day, t.count);
        break;
      case 'H':
        appendNumber(out, c.hour, t.count);
        break;
      case 'h':
        appendNumber(out, c.hour % 12 == 0 ? 12 : c.hour % 12, t.count);
        break;
      case 'a':
        out += c.hour < 12 ? "AM" : "PM";
        break;
      case 'm':
        appendNumber(out, c.minute, t.count);
        break;
      case 's':
        appendNumber(out, c.second, t.count);
        break;
      case 'S': {
        std::string ms;
        appendNumber(ms, c.millisecond, 3);
        if (t.count <= 3)
          out += ms.substr(0, t.count);
        else
          out += ms + std::string(t.count - 3, '0');
        break;
      }
      case 'E':
        out += t.count >= 4 ? kDaysLong[c.weekday] : kDays[c.weekday];
        break;
      case 'Z':
        appendOffset(out, c.utcOffset, t.count >= 5, t.count >= 5);
        break;
      case 'X':
        appendOffset(out, c.utcOffset, t.count >= 3, true);
        break;
    }
  }
  return out;
}

std::string format(double wallTime, std::string_view pattern, std::string_view zoneName) {
  return format(wallTime, pattern, *TimeZone::namedOrUtc(zoneName));
}

namespace {

bool isNumericLetter(char l) {
  return l && std::strchr("yMdHhmsS", l) != nullptr;
}

bool matchWord(std::string_view text, std::size_t& i, const char* const* words, int n, int& index) {
  for (int k = 0; k < n; ++k) {
    std::size_t len = std::strlen(words[k]);
    if (text.size() - i >= len && strncasecmp(text.data() + i, words[k], len) == 0) {
      index = k;
      i += len;
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<double> parse(std::string_view text, std::string_view pattern, const TimeZone& zone) {
  std::vector<Token> tokens = tokenize(pattern);
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millis = 0;
  int hour12 = -1, pm = -1;
  std::optional<int> offset;
  std::size_t i = 0;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const Token& t = tokens[k];
    if (t.letter == 0) {
      if (text.substr(i, t.literal.size()) != t.literal) return std::nullopt;
      i += t.literal.size();
      continue;
    }
    if (isNumericLetter(t.letter) && !(t.letter == 'M' && t.count >= 3)) {
      bool adjacent = k + 1 < tokens.size() && isNumericLetter(tokens[k + 1].letter);
      int maxDigits = adjacent ? t.count : std::max(t.count, t.letter == 'y' ? 9 : (t.letter == 'S' ? 9 : 2));
      int minDigits = adjacent ? t.count : 1;
      if (t.letter == 'y' && t.count == 2) minDigits = maxDigits = 2;
      std::size_t start = i;
      long long v = 0;
      int kept = 0;  // digits held in v
      while (i < text.size() && static_cast<int>(i - start) < maxDigits &&
             std::isdigit(static_cast<unsigned char>(text[i]))) {
        // A pattern may ask for more digits than a long long holds ("SSSS..."); the digits past
        // the 18th are below a millisecond in a fraction and make any other field impossible.
        if (kept < 18) v = v * 10 + (text[i] - '0'), ++kept;
        ++i;
      }
      int got = static_cast<int>(i - start);
      if (got < minDigits) return std::nullopt;
      if (t.letter != 'S' && (got > kept || v > std::numeric_limits<int>::max())) return std::nullopt;
      switch (t.letter) {
        case 'y':
          year = static_cast<int>(t.count == 2 ? 2000 + v : v);
          break;
        case 'M':
          month = static_cast<int>(v);
          break;
        case 'd':
          day = static_cast<int>(v);
          break;
        case 'H':
          hour = static_cast<int>(v);
          break;
        case 'h':
          hour12 = static_cast<int>(v);
          break;
        case 'm':
          minute = static_cast<int>(v);
          break;
        case 's':
          second = static_cast<int>(v);
          break;
        case 'S': {
          double frac = static_cast<double>(v) / std::pow(10.0, kept);
          millis = static_cast<int>(std::lround(frac * 1000));
          if (millis > 999) millis = 999;
          break;
        }
      }
      continue;
    }
    int index = 0;
    switch (t.letter) {
      case 'M':
        if (!matchWord(text, i, kMonthsLong, 12, index) && !matchWord(text, i, kMonths, 12, index))
          return std::nullopt;
        month = index + 1;
        break;
      case 'E':
        if (!matchWord(text, i, kDaysLong, 7, index) && !matchWord(text, i, kDays, 7, index))
          return std::nullopt;
        break;
      case 'a': {
        static const char* const kAmPm[] = {"AM", "PM"};
        if (!matchWord(text, i, kAmPm, 2, index)) return std::nullopt;
        pm = index;
        break;
      }
      case 'Z':
      case 'X': {
        if (i < text.size() && text[i] == 'Z') {
          offset = 0;
          ++i;
          break;
        }
        if (i >= text.size() || (text[i] != '+' && text[i] != '-')) return std::nullopt;
        int sign = text[i] == '-' ? -1 : 1;
        ++i;
        auto two = [&](int& out) {
          if (i + 2 > text.size() || !std::isdigit(static_cast<unsigned char>(text[i])) ||
              !std::isdigit(static_cast<unsigned char>(text[i + 1])))
            return false;
          out = (text[i] - '0') * 10 + (text[i + 1] - '0');
          i += 2;
          return true;
        };
        int h = 0, m = 0;
        if (!two(h)) return std::nullopt;
        if (i < text.size() && text[i] == ':') ++i;
        if (!two(m)) return std::nullopt;
        offset = sign * (h * 3600 + m * 60);
        break;
      }
    }
  }
  if (i != text.size()) return std::nullopt;
  if (hour12 >= 0) {
    if (hour12 < 1 || hour12 > 12) return std::nullopt;
    hour = hour12 % 12 + (pm == 1 ? 12 : 0);
  }
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
      second > 59) {
    return std::nullopt;
  }
  double local =
      static_cast<double>(daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second);
  double t = offset ? local - *offset : zone.fromLocal(local);
  return t + millis / 1000.0;
}

std::optional<double> parse(std::string_view text, std::string_view pattern, std::string_view zoneName) {
  return parse(text, pattern, *TimeZone::namedOrUtc(zoneName));
}

}  // namespace dates

// ---------------------------------------------------------------------------------------------

DateFormatter::DateFormatter(std::string pattern, std::shared_ptr<const TimeZone> zone)
    : pattern_(std::move(pattern)), zone_(std::move(zone)) {}

std::shared_ptr<const TimeZone> DateFormatter::timeZone() const {
  if (zone_) return zone_;
  auto z = TimeZone::defaultZone();
  return z ? z : TimeZone::utc();
}

std::string DateFormatter::format(double wallTime) const {
  return dates::format(wallTime, pattern_, *timeZone());
}

std::optional<double> DateFormatter::parse(std::string_view text) const {
  return dates::parse(text, pattern_, *timeZone());
}

}  // namespace platform
