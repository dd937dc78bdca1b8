/*
 * Decodes one sequence at a time and checks the resulting code point; a whole text is valid when
 * such sequences cover it without a gap.
 */
#include "platform/foundation/utf8.h"

#include <cstdint>

namespace platform::utf8 {

// The lead byte gives the length and the first bits, and each continuation byte adds six. For C3
// A9, cp starts at 3 and becomes 3 * 64 + 0x29 = 0xE9, with length 2.
std::size_t sequenceLength(std::string_view s, std::size_t at) {
  if (at >= s.size()) return 0;
  auto c = static_cast<unsigned char>(s[at]);
  if (c < 0x80) return 1;
  std::size_t n;
  std::uint32_t cp;
  if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1Fu;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0Fu;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07u;
  } else {
    return 0;
  }
  if (s.size() - at < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    auto cc = static_cast<unsigned char>(s[at + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3Fu);
  }
  // Each length has a smallest code point that needs it; C0 80 decodes to 0, which fits in one
  // byte, and is refused.
  bool overlong = (n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool isValid(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = sequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace platform::utf8
