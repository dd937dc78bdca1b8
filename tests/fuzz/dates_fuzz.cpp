// Dates from outside (server timestamps, log file names read back, deployment date formats):
// the first byte picks one of the patterns the system uses or, when odd, takes the pattern
// from the input too (patterns are deployment data). Parsing and formatting must not crash,
// and a parsed date formats to a text that parses to the same moment.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/dates.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// Patterns that name every field from the year to the second, so a date survives the round.
const char* const kFullPatterns[] = {
    "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd'T'HH:mm:ss.SSSZZZZZ", "EEE, dd MMM yyyy HH:mm:ss Z",
    "yyyyMMddHHmmss",      "yyyy-MM-dd hh:mm:ss a XXX",
};
const char* const kZones[] = {"UTC", "Europe/Moscow", "America/New_York", "+05:30"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::uint8_t selector = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* zoneName = kZones[(selector >> 1) % std::size(kZones)];
  auto zone = platform::TimeZone::namedOrUtc(zoneName);

  if (selector & 1) {
    // "<pattern>\n<text>": both from outside.
    auto nl = rest.find('\n');
    std::string_view pattern = rest.substr(0, nl);
    std::string_view text = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (auto t = platform::dates::parse(text, pattern, *zone)) FUZZ_CHECK(std::isfinite(*t));
    (void)platform::dates::format(0, pattern, *zone);
    (void)platform::dates::format(1.7e9 + 0.123, pattern, *zone);
    return 0;
  }

  const char* pattern = kFullPatterns[(selector >> 3) % std::size(kFullPatterns)];
  auto t = platform::dates::parse(rest, pattern, *zone);
  if (!t) return 0;
  FUZZ_CHECK(std::isfinite(*t));
  std::string written = platform::dates::format(*t, pattern, *zone);
  auto again = platform::dates::parse(written, pattern, *zone);
  FUZZ_CHECK(again);
  // Fractions beyond milliseconds are cut when written, and so are the seconds of an offset
  // (the local mean time a zone had before standard time, -04:56:02 in New York).
  double slack = zone->offsetAt(*t) % 60 != 0 ? 60 : 0;
  FUZZ_CHECK(std::fabs(*again - *t) < 1e-3 * (1 + std::fabs(*t) * 1e-12) + 1e-3 + slack);
  (void)platform::dates::toCivil(*t, *zone);
  (void)platform::dates::startOfDay(*t, *zone);
  return 0;
}
