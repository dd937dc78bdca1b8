// Decoding cost of the pictures the SDK loads: bundle images and downloaded pictures, as PNG
// (what Cairo writes) and as JPEG (4:2:0, quality 90, what a server sends for a photo), at the
// size the notes measure (640×400) and at a full 3x phone screen (1170×2532). The inputs are
// photo-like (smooth gradients with fine detail), so neither format compresses them trivially.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/graphics/image.h"

namespace {

using platform::Bytes;
using platform::graphics::Image;

// The seed is fixed, so a given size yields the same pixels on every run and for both formats.
std::vector<std::uint8_t> photoRgb(int w, int h) {
  std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
  std::uint32_t noise = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Unsigned arithmetic wraps by definition. The noise is taken from bits 16 to 19 because the
      // lowest bits of such a generator repeat after very short periods.
      noise = noise * 1103515245u + 12345u;
      // Maps 0..15 to -8..7. All three channels of a pixel share this n, so the noise changes
      // brightness more than hue.
      int n = int((noise >> 16) & 15) - 8;
      double fx = double(x) / w, fy = double(y) / h;
      // For v = 0.5 the result lies between 119 and 134. Without the clamp, v = 0 with n = -8
      // would wrap to 248 in the byte and leave bright specks.
      auto c = [&](double v) { return std::uint8_t(std::clamp(int(v * 255) + n, 0, 255)); };
      std::uint8_t* p = &rgb[(std::size_t(y) * w + x) * 3];
      p[0] = c(0.5 + 0.5 * std::sin(fx * 9 + fy * 3));
      p[1] = c(fy);
      p[2] = c(0.5 + 0.5 * std::cos(fx * fy * 20));
    }
  return rgb;
}

Bytes pngOf(int w, int h) {
  auto rgb = photoRgb(w, h);
  std::vector<std::uint32_t> px(std::size_t(w) * h);
  // Packs each pixel as 0xAARRGGBB with full alpha: red 255, green 128, blue 0 becomes 0xFFFF8000.
  for (std::size_t i = 0; i < px.size(); ++i)
    px[i] = 0xFF000000u | (std::uint32_t(rgb[i * 3]) << 16) | (std::uint32_t(rgb[i * 3 + 1]) << 8) |
            rgb[i * 3 + 2];
  return *Image::fromPixels(w, h, std::move(px))->pngData();
}

Bytes jpegOf(int w, int h) {
  auto rgb = photoRgb(w, h);
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The compressor keeps this pointer, so err must live as long as c. The standard handler exits
  // the process on a fatal error, hence no return codes are checked below.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates and grows one itself; it belongs to the caller, who
  // releases it with free.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // Needs in_color_space set first, and picks YCbCr with halved chroma in both directions, the
  // 4:2:0 of the header. It also resets the quality, so jpeg_set_quality has to follow it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  // jpeg_write_scanlines advances next_scanline itself; all rows must be written before
  // jpeg_finish_compress.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = &rgb[std::size_t(c.next_scanline) * w * 3];
    jpeg_write_scanlines(&c, &row, 1);
  }
  // Flushes the last bytes and sets out and size to their final values, so the copy below cannot
  // be made earlier.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

void decode(benchmark::State& state, const Bytes& file) {
  for (auto _ : state) {
    auto image = Image::fromBytes(file);
    if (!image) state.SkipWithError("not decoded");
    benchmark::DoNotOptimize(image);
  }
  // Whole KiB, rounded down: 150000 bytes are shown as 146 KiB.
  state.SetLabel(std::to_string(file.size() / 1024) + " KiB");
}

void BM_DecodePng_640x400(benchmark::State& state) {
  // Static because the library may call this function several times while it looks for an
  // iteration count; the picture is encoded once, before the timed loop.
  static const Bytes file = pngOf(640, 400);
  decode(state, file);
}
BENCHMARK(BM_DecodePng_640x400)->Unit(benchmark::kMillisecond);

void BM_DecodeJpeg_640x400(benchmark::State& state) {
  static const Bytes file = jpegOf(640, 400);
  decode(state, file);
}
BENCHMARK(BM_DecodeJpeg_640x400)->Unit(benchmark::kMillisecond);

void BM_DecodePng_1170x2532(benchmark::State& state) {
  // About 2.96 million pixels against 256000 in the small picture, some 11.6 times as many.
  static const Bytes file = pngOf(1170, 2532);
  decode(state, file);
}
BENCHMARK(BM_DecodePng_1170x2532)->Unit(benchmark::kMillisecond);

void BM_DecodeJpeg_1170x2532(benchmark::State& state) {
  static const Bytes file = jpegOf(1170, 2532);
  decode(state, file);
}
BENCHMARK(BM_DecodeJpeg_1170x2532)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
