// Base64 from outside (stored log lines, receipts, bytes inside JSON): decoding must refuse
// garbage cleanly, and decode/encode must agree in both directions.
#include <cstdint>
#include <string_view>

#include "platform/foundation/base64.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto decoded = platform::base64::decode(text)) {
    FUZZ_CHECK(decoded->size() <= size / 4 * 3 + 3);
    std::string encoded = platform::base64::encode(*decoded);
    auto again = platform::base64::decode(encoded);
    FUZZ_CHECK(again && *again == *decoded);
  }
  // Any bytes survive encoding.
  std::string encoded = platform::base64::encode(data, size);
  FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4);
  auto back = platform::base64::decode(encoded);
  FUZZ_CHECK(back && back->size() == size && std::equal(back->begin(), back->end(), data));
  return 0;
}
