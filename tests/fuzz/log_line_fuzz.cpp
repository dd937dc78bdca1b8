// Stored log lines are read back by the log viewer and sdk-logcat from files anyone can edit:
// decoding must refuse what is not a stored line, and every line written must read back.
#include <cstdint>
#include <string_view>

#include "sdk/log/log_line_codec.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto line = sdk::logcodec::decodeLine(text)) {
    FUZZ_CHECK(sdk::logcodec::isValidUtf8(*line));
    if (!line->empty()) {
      auto stored = sdk::logcodec::encodeLine(*line);
      FUZZ_CHECK(stored);
      auto back = sdk::logcodec::decodeLine(*stored);
      FUZZ_CHECK(back && *back == *line);
    }
  }
  // The input as a line to store: an empty line stores as nothing and reads as no line.
  if (!text.empty() && sdk::logcodec::isValidUtf8(text)) {
    auto stored = sdk::logcodec::encodeLine(text);
    FUZZ_CHECK(stored);
    FUZZ_CHECK(stored->find('\n') == std::string::npos);
    auto back = sdk::logcodec::decodeLine(*stored);
    FUZZ_CHECK(back && *back == text);
  }
  return 0;
}
