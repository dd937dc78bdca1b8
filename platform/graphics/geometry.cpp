/*
 * Converts colours between fractional channels and hexadecimal text, answering a fallback for
 * malformed input and writing all four channels in a form the parser reads back.
 */
#include "platform/graphics/geometry.h"

#include <cmath>
#include <cstdio>

namespace platform::graphics {

Color Color::fromHex(const std::string& hex, Color fallback) {
  std::string h = !hex.empty() && hex[0] == '#' ? hex.substr(1) : hex;
  if (h.size() != 6 && h.size() != 8) return fallback;
  // Alpha starts at 255, so six digits give an opaque colour.
  unsigned v[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i < h.size() / 2; ++i) {
    unsigned byte = 0;
    for (int k = 0; k < 2; ++k) {
      char ch = h[i * 2 + k];
      unsigned d;
      if (ch >= '0' && ch <= '9')
        d = ch - '0';
      else if (ch >= 'a' && ch <= 'f')
        d = ch - 'a' + 10;
      else if (ch >= 'A' && ch <= 'F')
        d = ch - 'A' + 10;
      else
        return fallback;
      byte = byte * 16 + d;
    }
    v[i] = byte;
  }
  return {v[0] / 255.0, v[1] / 255.0, v[2] / 255.0, v[3] / 255.0};
}

Color Color::fromHex(const std::string& hex) {
  return fromHex(hex, Color{});
}

std::string Color::hex() const {
  // Clamping keeps each channel within two digits; 0.5 gives 127.5, rounded to 128 and written as
  // 80.
  auto c = [](double x) { return unsigned(std::lround(std::clamp(x, 0.0, 1.0) * 255)); };
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", c(r), c(g), c(b), c(a));
  return buf;
}

}  // namespace platform::graphics
