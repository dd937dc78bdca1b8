#include "platform/foundation/dates.h"

#include <unicode/basictz.h>
#include <unicode/dtfmtsym.h>
#include <unicode/fieldpos.h>
#include <unicode/fpositer.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/udat.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <utility>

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

// ICU counts time in milliseconds held in a double; below 2^52 (and so here) every millisecond
// has a value of its own, while further out a moment in milliseconds rounds to a neighbour, which
// can lie in the second before. Its strict calendar, which reads texts, takes the years -140742
// to 144683; the bound keeps every zone's local time inside them.
constexpr double kMaxMillis = 4e15;
constexpr double kMaxSeconds = kMaxMillis / 1000.0;

// Dates and their patterns are short; longer texts are none (and ICU counts in 32 bits).
constexpr std::size_t kMaxTextBytes = 1 << 16;

// Machine-oriented texts: English names, ASCII digits, no locale preferences.
constexpr const char* kLocale = "en_US_POSIX";

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// A moment as whole seconds and rounded milliseconds. The two are split before any
// multiplication, so a large moment never borrows from its second.
struct Moment {
  std::int64_t second = 0;
  int millisecond = 0;
  double icuDate() const { return static_cast<double>(second) * 1000.0 + millisecond; }
};

std::optional<Moment> momentOf(double wallTime) {
  if (!(std::fabs(wallTime) <= kMaxSeconds)) return std::nullopt;  // also NaN
  double whole = std::floor(wallTime);
  Moment m{static_cast<std::int64_t>(whole), static_cast<int>(std::llround((wallTime - whole) * 1000.0))};
  if (m.millisecond == 1000) {
    ++m.second;
    m.millisecond = 0;
  }
  if (std::fabs(m.icuDate()) > kMaxMillis) return std::nullopt;
  return m;
}

double clampedSeconds(double wallTime) {
  if (std::isnan(wallTime)) return 0;
  return std::clamp(wallTime, -kMaxSeconds, kMaxSeconds);
}

Moment clampedMoment(double wallTime) {
  auto m = momentOf(clampedSeconds(wallTime));
  return m ? *m : Moment{static_cast<std::int64_t>(std::floor(clampedSeconds(wallTime))), 0};
}

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Zones: ICU's, by tz name, or a fixed offset

struct TimeZone::Data {
  std::unique_ptr<const icu::BasicTimeZone> zone;
  // Names the zone in the per-thread formatter caches, where an address could be reused.
  std::uint64_t serial = 0;
};

namespace {

std::atomic<std::uint64_t> g_nextZoneSerial{1};

std::shared_ptr<const TimeZone> makeZone(const std::string& name, icu::TimeZone* adopted) {
  std::unique_ptr<icu::TimeZone> owned(adopted);
  auto* basic = dynamic_cast<icu::BasicTimeZone*>(owned.get());
  if (!basic) return nullptr;
  auto data = std::make_shared<TimeZone::Data>();
  owned.release();
  data->zone.reset(basic);
  data->serial = g_nextZoneSerial++;
  return std::make_shared<TimeZone>(name, std::move(data));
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

// tz names are ASCII ("America/Port-au-Prince", "Etc/GMT+5"); anything else is no zone.
bool plausibleZoneName(std::string_view name) {
  if (name.empty() || name.size() > 128 || name[0] == '/' || name.find("..") != std::string_view::npos)
    return false;
  return std::all_of(name.begin(), name.end(), [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '/' || ch == '_' || ch == '-' || ch == '+';
  });
}

std::shared_ptr<const TimeZone> loadZone(const std::string& name) {
  if (name == "UTC" || name == "GMT" || name == "Etc/UTC" || name == "Z")
    return makeZone(name, icu::TimeZone::getGMT()->clone());
  if (auto off = parseFixedOffset(name))
    return makeZone(name, new icu::SimpleTimeZone(*off * 1000, unicode(name)));
  if (!plausibleZoneName(name)) return nullptr;
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(unicode(name)));
  icu::UnicodeString id;
  // ICU answers an unknown name with its "unknown" zone (GMT under another name).
  if (!zone || utf8(zone->getID(id)) == UCAL_UNKNOWN_ZONE_ID) return nullptr;
  return makeZone(name, zone.release());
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
  auto zone = loadZone(key);  // ICU's look-up outside the lock
  if (!zone) return nullptr;  // names may come from outside: only real zones are kept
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

// ICU zones are safe to share for these const queries; the formatters, which change their
// calendars as they work, are per thread (below).
int TimeZone::offsetAt(double wallTime) const {
  std::int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  data_->zone->getOffset(std::floor(clampedSeconds(wallTime)) * 1000.0, false, raw, dst, status);
  return U_FAILURE(status) ? 0 : (raw + dst) / 1000;
}

bool TimeZone::isDaylightSavingAt(double wallTime) const {
  std::int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  data_->zone->getOffset(std::floor(clampedSeconds(wallTime)) * 1000.0, false, raw, dst, status);
  return U_SUCCESS(status) && dst != 0;
}

double TimeZone::fromLocal(double local) const {
  if (!std::isfinite(local)) return local;
  std::int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // The offset before a transition: a skipped local time moves forward by the gap, a repeated
  // one takes its first (earlier) moment.
  data_->zone->getOffsetFromLocal(std::floor(clampedSeconds(local)) * 1000.0, UCAL_TZ_LOCAL_FORMER,
                                  UCAL_TZ_LOCAL_FORMER, raw, dst, status);
  return U_FAILURE(status) ? local : local - (raw + dst) / 1000;
}

// ---------------------------------------------------------------------------------------------
// Formatters: ICU's SimpleDateFormat, a few per thread

namespace {

struct IcuPattern {
  icu::UnicodeString text;
  bool namesZone = false;  // the pattern has an offset or zone field
  // Its fraction-of-second fields, each with the pattern before it.
  struct Fraction {
    icu::UnicodeString before;
    std::int32_t count = 0;
    bool joined = false;  // a numeric field stands right before or after it
  };
  std::vector<Fraction> fractions;
};

bool isAsciiLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The fields ICU reads as numbers, and so joins into one run when nothing stands between them.
bool isNumericField(char16_t letter, std::int32_t count) {
  if (letter >= 128) return false;
  return std::strchr("ydkHmsSDFwWhKYugAr", static_cast<char>(letter)) != nullptr ||
         (count < 3 && std::strchr("MecLQq", static_cast<char>(letter)) != nullptr);
}

// ICU refuses a pattern holding a letter that names no field; here such letters stand for
// themselves, as every other character outside a field does, so a deployment's
// "yyyy-MM-ddTHH:mm" keeps its T.
IcuPattern icuPattern(std::string_view pattern) {
  static const std::array<bool, 128> kFieldLetters = [] {
    std::array<bool, 128> letters{};
    for (const char16_t* p = icu::DateFormatSymbols::getPatternUChars(); *p; ++p)
      if (*p < 128 && isAsciiLetter(*p)) letters[*p] = true;
    return letters;
  }();
  struct Token {
    char16_t letter = 0;  // 0: literal text
    std::int32_t count = 0;
    icu::UnicodeString literal;
  };
  std::vector<Token> tokens;
  auto literal = [&](char16_t c) {
    if (tokens.empty() || tokens.back().letter != 0) tokens.emplace_back();
    tokens.back().literal += c;
  };
  icu::UnicodeString in = unicode(pattern);
  bool quoted = false;
  for (std::int32_t i = 0; i < in.length();) {
    char16_t c = in[i];
    if (c == u'\'') {
      if (i + 1 < in.length() && in[i + 1] == u'\'') {
        literal(u'\'');
        i += 2;
      } else {
        quoted = !quoted;  // an unclosed quote runs to the end
        ++i;
      }
      continue;
    }
    if (quoted || c >= 128 || !kFieldLetters[c]) {
      literal(c);
      ++i;
      continue;
    }
    std::int32_t j = i;
    while (j < in.length() && in[j] == c) ++j;
    // Years are counted as the calendar counts days (year 0 is 1 BC, then -1, ...), not as
    // ICU's y does (the year of an era, which reads 1 BC and 1 AD alike): its u. yy keeps y,
    // the last two digits.
    if (c == u'y' && j - i != 2) c = u'u';
    tokens.push_back(Token{c, j - i, {}});
    i = j;
  }

  IcuPattern out;
  auto numericAt = [&](std::size_t k) {
    return k < tokens.size() && tokens[k].letter != 0 && isNumericField(tokens[k].letter, tokens[k].count);
  };
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const Token& t = tokens[k];
    if (t.letter != 0) {
      if (t.letter == u'S')
        out.fractions.push_back({out.text, t.count, (k > 0 && numericAt(k - 1)) || numericAt(k + 1)});
      if (std::strchr("zZOvVXx", static_cast<char>(t.letter))) out.namesZone = true;
      for (std::int32_t n = 0; n < t.count; ++n) out.text += t.letter;
      continue;
    }
    // ICU reads '' as a quote wherever it stands, even where a quoted text would open or close.
    // So a literal with letters becomes one quoted text, its quotes doubled, with the quotes it
    // starts with written before the opening one; a field letter (never a quote) follows it.
    std::int32_t i = 0;
    for (; i < t.literal.length() && t.literal[i] == u'\''; ++i) out.text += u"''";
    bool letters = false;
    for (std::int32_t n = i; n < t.literal.length(); ++n) letters = letters || isAsciiLetter(t.literal[n]);
    if (letters) out.text += u'\'';
    for (; i < t.literal.length(); ++i) {
      if (t.literal[i] == u'\'') out.text += u'\'';
      out.text += t.literal[i];
    }
    if (letters) out.text += u'\'';
  }
  return out;
}

std::unique_ptr<icu::SimpleDateFormat> makeIcuFormat(const icu::UnicodeString& pattern,
                                                     const icu::TimeZone& zone) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale(kLocale);
  auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
  if (U_FAILURE(status)) return nullptr;
  auto calendar = std::make_unique<icu::GregorianCalendar>(zone.clone(), locale, status);
  // The proleptic Gregorian calendar, as daysFromCivil counts: no Julian dates before 1582.
  calendar->setGregorianChange(-std::numeric_limits<double>::max(), status);
  if (U_FAILURE(status)) return nullptr;
  format->adoptCalendar(calendar.release());
  return format;
}

struct Formatter {
  std::string pattern;
  std::uint64_t zone = 0;
  std::string locale;
  std::unique_ptr<icu::SimpleDateFormat> icu;  // null: ICU refused the pattern

  // The last whole second formatted and where its fraction digits are: lines come in bursts,
  // and within one second only those digits change.
  std::int64_t second = std::numeric_limits<std::int64_t>::min();
  bool reusable = false;
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> fractions;  // byte offset, digit count

  std::string format(const Moment& m) {
    if (!icu) return {};
    if (reusable && m.second == second) {
      std::string out = text;
      const char digits[3] = {static_cast<char>('0' + m.millisecond / 100),
                              static_cast<char>('0' + m.millisecond / 10 % 10),
                              static_cast<char>('0' + m.millisecond % 10)};
      // S is tenths, SS hundredths, SSS milliseconds, and further digits are zeros.
      for (auto [at, count] : fractions)
        for (std::size_t k = 0; k < count; ++k) out[at + k] = k < 3 ? digits[k] : '0';
      return out;
    }
    icu::UnicodeString result;
    icu::FieldPositionIterator fields;
    UErrorCode status = U_ZERO_ERROR;
    icu->format(m.icuDate(), result, &fields, status);
    if (U_FAILURE(status)) return {};
    text = utf8(result);
    second = m.second;
    reusable = true;
    fractions.clear();
    icu::FieldPosition field;
    while (fields.next(field)) {
      if (field.getField() == UDAT_MILLISECONDS_IN_DAY_FIELD) reusable = false;
      if (field.getField() != UDAT_FRACTIONAL_SECOND_FIELD) continue;
      std::size_t at = utf8(result.tempSubString(0, field.getBeginIndex())).size();
      std::size_t count = static_cast<std::size_t>(field.getEndIndex() - field.getBeginIndex());
      bool digits = at + count <= text.size() && std::all_of(text.begin() + at, text.begin() + at + count,
                                                             [](char ch) { return ch >= '0' && ch <= '9'; });
      if (!digits) reusable = false;
      fractions.emplace_back(at, count);
    }
    return text;
  }
};

// Reads a text's fields strictly (no month 13, no February 30th, the whole text) on a UTC
// calendar, so a local time that a zone skips still reads: the zone's rule places it afterwards.
//
// ICU 72 reads a fraction of n digits as that number divided by 10^(n-3) counted in 32 bits:
// wrong from the tenth digit on, a division by zero from the 35th. A fraction joined to other
// numbers takes as many digits as it has letters, so it may have nine at most. A free-standing
// one takes every digit there, up to its letters or nine, whichever is more: when a text holds a
// long run of digits, the pattern before the fraction finds where it starts, and the digits past
// its ninth (below a nanosecond) are dropped before the whole is read.
struct Parser {
  std::string pattern;
  std::unique_ptr<icu::SimpleDateFormat> icu;  // null: nothing reads with this pattern
  bool namesZone = false;
  struct Fraction {
    std::unique_ptr<icu::SimpleDateFormat> before;  // null: the fraction opens the pattern
    int maxDigits = 9;
  };
  std::vector<Fraction> freeFractions;
};

// A run of more than nine digits anywhere in the text.
bool hasLongDigitRun(const icu::UnicodeString& text) {
  int run = 0;
  for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    run = u_isdigit(text.char32At(i)) ? run + 1 : 0;
    if (run > 9) return true;
  }
  return false;
}

// Drops the digits past the ninth of the first run of digits at or after `at`; false when the
// run is longer than `maxDigits`.
bool keepNineDigits(icu::UnicodeString& text, std::int32_t at, int maxDigits) {
  std::int32_t i = at;
  while (i < text.length() && !u_isdigit(text.char32At(i))) i = text.moveIndex32(i, 1);
  int digits = 0;
  std::int32_t cut = -1;
  for (; i < text.length() && u_isdigit(text.char32At(i)); i = text.moveIndex32(i, 1))
    if (++digits == 9) cut = text.moveIndex32(i, 1);
  if (digits > maxDigits) return false;
  if (digits > 9) text.remove(cut, i - cut);
  return true;
}

// Leaves every free-standing fraction of the text nine digits at most; false when one has more
// than it may take, or the pattern before one does not match (the whole cannot match either).
bool shortenFractions(const Parser& parser, icu::UnicodeString& text) {
  if (parser.freeFractions.empty() || !hasLongDigitRun(text)) return true;
  for (const auto& fraction : parser.freeFractions) {
    std::int32_t at = 0;
    if (fraction.before) {
      std::unique_ptr<icu::Calendar> scratch(fraction.before->getCalendar()->clone());
      scratch->clear();
      icu::ParsePosition position(0);
      fraction.before->parse(text, *scratch, position);  // fields only: no time is computed
      if (position.getErrorIndex() >= 0) return false;
      at = position.getIndex();
    }
    if (!keepNineDigits(text, at, fraction.maxDigits)) return false;
  }
  return true;
}

// A thread's few most recent entries, the latest first. Patterns may come from outside, so the
// oldest entry goes when a new one would pass the bound.
template <class Entry>
class RecentEntries {
 public:
  template <class Matches, class Make>
  Entry& find(Matches matches, Make make) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (!matches(*entries_[i])) continue;
      if (i > 0) std::rotate(entries_.begin(), entries_.begin() + i, entries_.begin() + i + 1);
      return *entries_.front();
    }
    if (entries_.size() >= kMaxEntries) entries_.pop_back();
    entries_.insert(entries_.begin(), make());
    return *entries_.front();
  }

 private:
  static constexpr std::size_t kMaxEntries = 16;
  std::vector<std::unique_ptr<Entry>> entries_;
};

struct ThreadFormatters {
  RecentEntries<Formatter> formatters;
  RecentEntries<Parser> parsers;
};

// Creating an ICU formatter costs far more than formatting with one: each thread keeps its own,
// by pattern, zone and locale.
ThreadFormatters& threadFormatters() {
  thread_local ThreadFormatters formatters;
  return formatters;
}

Formatter& formatterFor(std::string_view pattern, const TimeZone& zone) {
  const TimeZone::Data& data = zone.data();
  return threadFormatters().formatters.find(
      [&](const Formatter& f) {
        return f.zone == data.serial && f.pattern == pattern && f.locale == kLocale;
      },
      [&] {
        auto f = std::make_unique<Formatter>();
        f->pattern = std::string(pattern);
        f->zone = data.serial;
        f->locale = kLocale;
        f->icu = makeIcuFormat(icuPattern(pattern).text, *data.zone);
        return f;
      });
}

std::unique_ptr<icu::SimpleDateFormat> makeStrictParser(const icu::UnicodeString& pattern) {
  auto format = makeIcuFormat(pattern, *icu::TimeZone::getGMT());
  if (!format) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  format->setLenient(false);
  format->setBooleanAttribute(UDAT_PARSE_PARTIAL_LITERAL_MATCH, false, status);
  format->setBooleanAttribute(UDAT_PARSE_MULTIPLE_PATTERNS_FOR_MATCH, false, status);
  // Two-digit years are this century's: 2000-2099.
  format->set2DigitYearStart(946684800000.0, status);
  return U_SUCCESS(status) ? std::move(format) : nullptr;
}

Parser& parserFor(std::string_view pattern) {
  return threadFormatters().parsers.find([&](const Parser& p) { return p.pattern == pattern; },
                                         [&] {
                                           auto p = std::make_unique<Parser>();
                                           p->pattern = std::string(pattern);
                                           IcuPattern icuText = icuPattern(pattern);
                                           p->namesZone = icuText.namesZone;
                                           for (const auto& f : icuText.fractions) {
                                             if (f.joined) {
                                               if (f.count > 9) return p;
                                               continue;
                                             }
                                             Parser::Fraction free;
                                             free.maxDigits = std::max(9, f.count);
                                             if (!f.before.isEmpty()) {
                                               free.before = makeStrictParser(f.before);
                                               if (!free.before) return p;
                                             }
                                             p->freeFractions.push_back(std::move(free));
                                           }
                                           p->icu = makeStrictParser(icuText.text);
                                           return p;
                                         });
}

}  // namespace

// ---------------------------------------------------------------------------------------------

namespace dates {

CivilTime toCivil(double wallTime, const TimeZone& zone) {
  Moment m = clampedMoment(wallTime);
  CivilTime c;
  c.millisecond = m.millisecond;
  c.utcOffset = zone.offsetAt(static_cast<double>(m.second));
  std::int64_t local = m.second + c.utcOffset;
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
  auto secs = static_cast<std::int64_t>(std::floor(clampedSeconds(wallTime)));
  return floorDiv(secs + zone.offsetAt(static_cast<double>(secs)), 86400);
}

double startOfDay(double wallTime, const TimeZone& zone) {
  return zone.fromLocal(static_cast<double>(dayNumber(wallTime, zone) * 86400));
}

double addDays(double wallTime, int days, const TimeZone& zone) {
  if (!std::isfinite(wallTime)) return wallTime;
  CivilTime c = toCivil(wallTime, zone);
  std::int64_t d = daysFromCivil(c.year, c.month, c.day) + days;
  civilFromDays(d, c.year, c.month, c.day);
  double whole = std::floor(clampedSeconds(wallTime));
  return fromCivil(CivilTime{c.year, c.month, c.day, c.hour, c.minute, c.second, 0}, zone) +
         (clampedSeconds(wallTime) - whole);
}

std::int64_t daysBetween(double a, double b, const TimeZone& zone) {
  return dayNumber(b, zone) - dayNumber(a, zone);
}

std::string format(double wallTime, std::string_view pattern, const TimeZone& zone) {
  auto m = momentOf(wallTime);
  if (!m || pattern.size() > kMaxTextBytes) return {};
  return formatterFor(pattern, zone).format(*m);
}

std::string format(double wallTime, std::string_view pattern, std::string_view zoneName) {
  return format(wallTime, pattern, *TimeZone::namedOrUtc(zoneName));
}

std::optional<double> parse(std::string_view text, std::string_view pattern, const TimeZone& zone) {
  if (text.size() > kMaxTextBytes || pattern.size() > kMaxTextBytes) return std::nullopt;
  Parser& parser = parserFor(pattern);
  if (!parser.icu) return std::nullopt;
  icu::UnicodeString input = unicode(text);
  if (!shortenFractions(parser, input)) return std::nullopt;
  icu::ParsePosition position(0);
  UDate read = parser.icu->parse(input, position);
  if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
  // A local time may lie up to a day beyond the range of moments (the zones reach +-14 hours).
  if (!(std::fabs(read) <= kMaxMillis + 86400000.0)) return std::nullopt;
  auto millis = static_cast<std::int64_t>(std::llround(read));
  std::int64_t second = floorDiv(millis, 1000);
  // Without an offset in the text, the fields were read as UTC: they are the zone's local time.
  double t = parser.namesZone ? static_cast<double>(second) : zone.fromLocal(static_cast<double>(second));
  t += static_cast<double>(millis - second * 1000) / 1000.0;
  if (!(std::fabs(t) <= kMaxSeconds)) return std::nullopt;
  return t;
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
