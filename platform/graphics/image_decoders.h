// PNG and JPEG decoding for Image::fromBytes (libpng and libjpeg-turbo; neither header leaks
// out of this library). Internal to platform_graphics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::graphics::decoders {

struct Bitmap {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // premultiplied ARGB32, native byte order, no row padding
};

// Straight 8-bit RGBA to a premultiplied ARGB32 pixel.
inline std::uint32_t premultiply(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  auto mul = [a](std::uint8_t c) -> std::uint32_t { return (c * a + 127) / 255; };
  return (std::uint32_t(a) << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

// Both answer false for a broken or truncated file and for one whose header declares more than
// Image::kMaxDecodedSide pixels on a side or Image::kMaxDecodedPixels in all; that check comes
// before any pixel memory is allocated.
bool decodePng(const std::uint8_t* data, std::size_t size, Bitmap& out);
bool decodeJpeg(const std::uint8_t* data, std::size_t size, Bitmap& out);

}  // namespace platform::graphics::decoders
