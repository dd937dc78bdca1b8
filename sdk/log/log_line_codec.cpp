#include "sdk/log/log_line_codec.h"

#include "platform/foundation/base64.h"
#include "sdk/resources/data_codec.h"

namespace sdk::logcodec {

std::optional<std::string> encodeLine(std::string_view line) {
  auto scrambled = DataCodec::scramble(bytesOf(line));
  if (!scrambled) return std::nullopt;
  return platform::base64::encode(*scrambled);
}

std::optional<std::string> decodeLine(std::string_view stored) {
  auto raw = platform::base64::decode(stored);
  // A stored line always carries its 16-byte key; anything shorter is not ours.
  if (!raw || raw->size() < 16) return std::nullopt;
  std::string text = textOf(DataCodec::unscramble(*raw));
  if (!isValidUtf8(text)) return std::nullopt;
  return text;
}

bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

}  // namespace sdk::logcodec
