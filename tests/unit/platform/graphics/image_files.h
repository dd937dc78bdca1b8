// Image files made for the decoding tests: PNG written here byte by byte (zlib for the data,
// Adam7 interlacing by hand), so every colour type, depth and interlace the format allows can be
// asked for; JPEG from libjpeg's encoder, which writes grey, colour, CMYK and YCCK, baseline or
// progressive with any scan script.
#pragma once

// clang-format off
#include <cstdio>  // before jpeglib.h, which uses FILE without declaring it
#include <jpeglib.h>
// clang-format on
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/value.h"

namespace image_files {

using platform::Bytes;

inline void put32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

inline void pngChunk(Bytes& out, const char* type, const Bytes& data) {
  put32(out, std::uint32_t(data.size()));
  std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, std::uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

inline int pngChannels(int colorType) {
  switch (colorType) {
    case 0:
    case 3:
      return 1;
    case 2:
      return 3;
    case 4:
      return 2;
    default:
      return 4;
  }
}

struct Png {
  int width = 1, height = 1, depth = 8, colorType = 6;
  bool interlaced = false;
  std::vector<std::uint16_t> samples;  // width × height × channels raw sample values, row by row
  Bytes palette;                       // RGB triples (colour type 3)
  Bytes trns;                          // tRNS chunk data as stored
  std::vector<std::pair<std::string, Bytes>> extraChunks;  // written before IDAT

  // One scanline of the pixels at x = x0, x0 + dx, … of row y, with filter type 0.
  void appendRow(Bytes& raw, int y, int x0, int dx) const {
    raw.push_back(0);
    int n = pngChannels(colorType);
    unsigned acc = 0, bits = 0;
    for (int x = x0; x < width; x += dx)
      for (int c = 0; c < n; ++c) {
        unsigned v = samples[(std::size_t(y) * width + x) * n + c];
        if (depth == 16) {
          raw.push_back(std::uint8_t(v >> 8));
          raw.push_back(std::uint8_t(v));
        } else {
          acc = (acc << depth) | v;
          bits += depth;
          if (bits == 8) raw.push_back(std::uint8_t(acc)), acc = 0, bits = 0;
        }
      }
    if (bits) raw.push_back(std::uint8_t(acc << (8 - bits)));
  }

  Bytes raw() const {
    Bytes raw;
    if (!interlaced) {
      for (int y = 0; y < height; ++y) appendRow(raw, y, 0, 1);
      return raw;
    }
    static const int x0[] = {0, 4, 0, 2, 0, 1, 0}, y0[] = {0, 0, 4, 0, 2, 0, 1};
    static const int dx[] = {8, 8, 4, 4, 2, 2, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    for (int p = 0; p < 7; ++p) {
      if (x0[p] >= width) continue;  // an empty pass has no scanlines at all
      for (int y = y0[p]; y < height; y += dy[p]) appendRow(raw, y, x0[p], dx[p]);
    }
    return raw;
  }

  Bytes file() const { return fileWithData(raw()); }

  // The file with `raw` as its (compressed) image data, whatever the header says.
  Bytes fileWithData(const Bytes& raw) const {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    put32(ihdr, std::uint32_t(width));
    put32(ihdr, std::uint32_t(height));
    ihdr.insert(ihdr.end(), {std::uint8_t(depth), std::uint8_t(colorType), 0, 0, std::uint8_t(interlaced)});
    pngChunk(out, "IHDR", ihdr);
    for (const auto& [type, data] : extraChunks) pngChunk(out, type.c_str(), data);
    if (!palette.empty()) pngChunk(out, "PLTE", palette);
    if (!trns.empty()) pngChunk(out, "tRNS", trns);
    uLongf size = compressBound(uLong(raw.size()));
    Bytes z(size);
    compress2(z.data(), &size, raw.data(), uLong(raw.size()), 9);
    z.resize(size);
    pngChunk(out, "IDAT", z);
    pngChunk(out, "IEND", {});
    return out;
  }
};

struct Jpeg {
  int width = 16, height = 16, components = 3;
  J_COLOR_SPACE in = JCS_RGB, stored = JCS_YCbCr;
  Bytes samples;  // width × height × components
  bool progressive = false, arithmetic = false;
  std::vector<jpeg_scan_info> scans;  // a scan script of its own, when not empty
  int quality = 95;

  Bytes file() const {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = components;
    c.in_color_space = in;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, stored);
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    c.arith_code = arithmetic;
    if (!scans.empty()) {
      c.scan_info = scans.data();
      c.num_scans = int(scans.size());
    }
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(samples);
    while (c.next_scanline < c.image_height) {
      JSAMPROW r = row.data() + std::size_t(c.next_scanline) * width * components;
      jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
  }
};

// Sets the picture size a JPEG's frame header declares (the data stays as it was).
inline void setJpegSize(Bytes& jpeg, int width, int height) {
  for (std::size_t i = 2; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = std::uint8_t(height >> 8), jpeg[i + 6] = std::uint8_t(height);
      jpeg[i + 7] = std::uint8_t(width >> 8), jpeg[i + 8] = std::uint8_t(width);
      return;
    }
}

}  // namespace image_files
