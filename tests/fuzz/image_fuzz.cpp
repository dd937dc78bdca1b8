// Images from outside (bundle images, server-sent pictures): PNG and JPEG decoding through libpng
// and libjpeg-turbo must refuse broken or oversized files and answer consistent bitmaps for the
// rest, within the side and pixel-count limits.
#include <cstdint>

#include "platform/graphics/image.h"
#include "tests/fuzz/fuzz_check.h"

using platform::graphics::Image;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::Bytes bytes(data, data + size);
  auto image = Image::fromBytes(bytes, 2);
  if (!image) return 0;
  int w = image->pixelWidth(), h = image->pixelHeight();
  FUZZ_CHECK(w > 0 && h > 0 && w <= Image::kMaxDecodedSide && h <= Image::kMaxDecodedSide);
  FUZZ_CHECK(static_cast<std::int64_t>(w) * h <= Image::kMaxDecodedPixels);
  FUZZ_CHECK(image->pixels().size() == static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  (void)image->colorAt(0, 0);
  (void)image->colorAt(w - 1, h - 1);
  (void)image->colorAt(w, h);  // outside: clear
  // Re-encoding is what snapshots and the bundle tool do with a decoded image; keep it to
  // images small enough not to slow the fuzzer down.
  if (static_cast<std::int64_t>(w) * h <= 64 * 64) {
    auto png = image->pngData();
    FUZZ_CHECK(png);
    auto back = Image::fromBytes(*png, 2);
    FUZZ_CHECK(back && back->pixelWidth() == w && back->pixelHeight() == h);
  }
  return 0;
}
