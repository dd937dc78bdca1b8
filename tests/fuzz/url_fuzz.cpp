// URLs from outside (server-sent links, web page navigation, the SDK's own scheme): parsing,
// query dictionaries and percent-decoding must hold up against any text.
#include <cstdint>
#include <string_view>

#include "platform/foundation/url.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto url = platform::Url::parse(text)) {
    FUZZ_CHECK(url->port >= -1 && url->port <= 65535);
    (void)url->effectivePort();
    std::string written = url->toString();
    // What was parsed writes out as a URL that parses to the same parts.
    auto again = platform::Url::parse(written);
    FUZZ_CHECK(again);
    FUZZ_CHECK(again->scheme == url->scheme && again->host == url->host && again->port == url->port);
    FUZZ_CHECK(again->path == url->path && again->query == url->query && again->fragment == url->fragment);
    FUZZ_CHECK(again->toString() == written);
  }
  (void)platform::queryParams(text);
  (void)platform::queryParamsOfQuery(text);
  std::string decoded = platform::urlDecode(text);
  FUZZ_CHECK(decoded.size() <= text.size());
  // Encoding a component and decoding it gives it back; bytes that are not UTF-8 stay encoded.
  std::string encoded = platform::urlEncodeComponent(text);
  std::string back = platform::urlDecode(encoded);
  FUZZ_CHECK(back == text || back == encoded);
  return 0;
}
