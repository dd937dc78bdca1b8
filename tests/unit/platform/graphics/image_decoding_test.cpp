// Decoding PNG and JPEG files as they come from bundles and servers: every PNG colour type,
// depth and interlace; grey, colour and CMYK JPEG, baseline and progressive; the size limits,
// checked from the header; broken and hostile files refused quietly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/files.h"
#include "platform/graphics/image.h"
#include "tests/support/testing.h"
#include "tests/unit/platform/graphics/image_files.h"

namespace platform::graphics {
namespace {

using image_files::Jpeg;
using image_files::Png;

std::uint32_t argb(unsigned r, unsigned g, unsigned b, unsigned a) {
  auto pm = [a](unsigned c) { return (c * a + 127) / 255; };
  return (a << 24) | (pm(r) << 16) | (pm(g) << 8) | pm(b);
}

// What a PNG pixel must decode to, from the format's rules: samples scaled to 8 bits (the high
// byte of a 16-bit one), the palette looked up, tRNS making its colour (or its palette entries)
// transparent.
std::uint32_t expectedPixel(const Png& p, int x, int y) {
  int n = image_files::pngChannels(p.colorType);
  const std::uint16_t* s = &p.samples[(std::size_t(y) * p.width + x) * n];
  auto to8 = [&](unsigned v) -> unsigned {
    return p.depth == 16 ? v >> 8 : p.depth == 8 ? v : v * 255 / ((1u << p.depth) - 1);
  };
  auto trns16 = [&](int i) { return unsigned(p.trns[2 * i] << 8 | p.trns[2 * i + 1]); };
  switch (p.colorType) {
    case 0: {
      bool clear = p.trns.size() == 2 && s[0] == trns16(0);
      return argb(to8(s[0]), to8(s[0]), to8(s[0]), clear ? 0 : 255);
    }
    case 2: {
      bool clear = p.trns.size() == 6 && s[0] == trns16(0) && s[1] == trns16(1) && s[2] == trns16(2);
      return argb(to8(s[0]), to8(s[1]), to8(s[2]), clear ? 0 : 255);
    }
    case 3: {
      const std::uint8_t* c = &p.palette[s[0] * 3];
      return argb(c[0], c[1], c[2], s[0] < p.trns.size() ? p.trns[s[0]] : 255);
    }
    case 4:
      return argb(to8(s[0]), to8(s[0]), to8(s[0]), to8(s[1]));
    default:
      return argb(to8(s[0]), to8(s[1]), to8(s[2]), to8(s[3]));
  }
}

// Samples that reach every value of the depth, with the first pixel equal to the tRNS colour
// (or index) so that transparency is always seen.
Png pngCase(int colorType, int depth, bool withTrns, int width, int height, bool interlaced) {
  Png p;
  p.width = width, p.height = height, p.depth = depth, p.colorType = colorType, p.interlaced = interlaced;
  int n = image_files::pngChannels(colorType);
  unsigned top = colorType == 3 ? std::min(255u, (1u << depth) - 1) : (1u << depth) - 1;
  std::uint32_t seed = 7;
  for (int i = 0; i < width * height * n; ++i) {
    seed = seed * 1103515245u + 12345u;
    p.samples.push_back(std::uint16_t((seed >> 8) % (top + 1)));
  }
  if (colorType == 3) {
    for (unsigned i = 0; i <= top; ++i)
      p.palette.insert(p.palette.end(), {std::uint8_t(i * 37), std::uint8_t(255 - i), std::uint8_t(i * 11)});
    if (withTrns)
      for (unsigned i = 0; i < std::min(top + 1, 3u); ++i) p.trns.push_back(std::uint8_t(i * 100));
  } else if (withTrns) {
    for (int c = 0; c < n; ++c) {
      std::uint16_t v = p.samples[c];
      p.trns.insert(p.trns.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    }
  }
  return p;
}

TEST(ImageDecoding, EveryPngColourTypeDepthAndInterlace) {
  struct Case {
    int colorType, depth;
    bool trns;
  };
  const Case cases[] = {
      {0, 1, false}, {0, 2, false},  {0, 4, false}, {0, 8, false}, {0, 16, false},  // grey
      {0, 2, true},  {0, 8, true},   {0, 16, true},                                 // grey, one clear
      {2, 8, false}, {2, 16, false}, {2, 8, true},  {2, 16, true},                  // colour
      {3, 1, true},  {3, 2, true},   {3, 4, true},  {3, 8, true},  {3, 8, false},   // palette
      {4, 8, false}, {4, 16, false},                                                // grey + alpha
      {6, 8, false}, {6, 16, false},                                                // colour + alpha
  };
  for (const auto& c : cases)
    for (bool interlaced : {false, true})
      for (auto [w, h] : {std::pair{9, 7}, std::pair{1, 1}, std::pair{3, 10}}) {
        Png p = pngCase(c.colorType, c.depth, c.trns, w, h, interlaced);
        SCOPED_TRACE("colour type " + std::to_string(c.colorType) + ", depth " + std::to_string(c.depth) +
                     (c.trns ? ", tRNS" : "") + (interlaced ? ", interlaced " : ", ") + std::to_string(w) +
                     "x" + std::to_string(h));
        auto img = Image::fromBytes(p.file(), 2);
        ASSERT_TRUE(img);
        ASSERT_EQ(img->pixelWidth(), w);
        ASSERT_EQ(img->pixelHeight(), h);
        EXPECT_EQ(img->scale(), 2);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            ASSERT_EQ(img->pixels()[std::size_t(y) * w + x], expectedPixel(p, x, y)) << x << "," << y;
      }
}

TEST(ImageDecoding, PngAncillaryChunksAreSkipped) {
  // Gamma, text, a colour profile whose compressed data is garbage, a chunk nobody knows: none of
  // them changes a pixel (gamma is not applied, as before) or stops the picture loading.
  Png p = pngCase(6, 8, false, 5, 4, false);
  Bytes garbage(4000, 0xA5);
  Bytes iccp = {'p', 'r', 'o', 'f', 0, 0};
  iccp.insert(iccp.end(), garbage.begin(), garbage.end());
  p.extraChunks = {{"gAMA", {0, 0, 0x4E, 0x20}},  // 0.2
                   {"tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'}},
                   {"iCCP", iccp},
                   {"zTXt", {'k', 0, 0, 0x78, 0x9C, 0xFF, 0xFF}},
                   {"vpAg", {1, 2, 3}}};
  Bytes file = p.file();
  // The text chunk's CRC is wrong too: a damaged extra is dropped, not the picture.
  const std::string text = "tEXt";
  auto at = std::search(file.begin(), file.end(), text.begin(), text.end()) - file.begin();
  file[std::size_t(at) + 4 + 10] ^= 0xFF;
  auto img = Image::fromBytes(file);
  ASSERT_TRUE(img);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(img->pixels()[std::size_t(y) * 5 + x], expectedPixel(p, x, y));
}

TEST(ImageDecoding, BrokenPngsAreAbsent) {
  Png good = pngCase(2, 8, false, 6, 6, false);
  Bytes file = good.file();
  Png noPalette = pngCase(3, 8, false, 4, 4, false);
  noPalette.palette.clear();
  Png badDepth = pngCase(2, 8, false, 4, 4, false);
  badDepth.depth = 4;  // colour samples are 8 or 16 bits
  Bytes badCrc = file;
  badCrc[29] ^= 1;  // the header's CRC
  Bytes raw = good.raw();
  Bytes shortData = good.fileWithData(Bytes(raw.begin(), raw.begin() + 20));
  Png wide = good;
  wide.width = Image::kMaxDecodedSide + 1;
  Png empty = good;
  empty.width = 0;

  const std::vector<std::pair<const char*, Bytes>> broken = {
      {"cut in the image data", Bytes(file.begin(), file.end() - 20)},
      {"cut after the header", Bytes(file.begin(), file.begin() + 33)},
      {"header CRC wrong", badCrc},
      {"less image data than rows", shortData},
      {"palette picture without palette", noPalette.file()},
      {"no such depth for its colour type", badDepth.fileWithData(badDepth.raw())},
      {"a side over the limit", wide.fileWithData({0, 0})},
      {"zero width", empty.fileWithData({0})},
  };
  testing::internal::CaptureStderr();
  for (const auto& [what, bytes] : broken) EXPECT_FALSE(Image::fromBytes(bytes)) << what;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the decoder prints nothing
  EXPECT_TRUE(Image::fromBytes(file));
}

// A 1-bit grey picture of `width` × `height`, all black: a few kilobytes however large it is.
Bytes tinyHugePng(int width, int height) {
  Png p;
  p.width = width, p.height = height, p.depth = 1, p.colorType = 0;
  Bytes raw(std::size_t(height) * (1 + (width + 7) / 8), 0);
  return p.fileWithData(raw);
}

TEST(ImageDecoding, PngPixelCountIsBoundedAsWellAsItsSides) {
  // 16384 × 16384 is within the side limit, yet would take 1 GiB decoded, from a 33 KB file.
  Bytes bomb = tinyHugePng(16384, 16384);
  EXPECT_LT(bomb.size(), 64u * 1024);
  EXPECT_FALSE(Image::fromBytes(bomb));
  EXPECT_FALSE(Image::fromBytes(tinyHugePng(16384, 1025)));
  EXPECT_FALSE(Image::fromBytes(tinyHugePng(4097, 4097)));
  // Exactly at the limit still loads.
  auto atLimit = Image::fromBytes(tinyHugePng(16384, 1024));
  ASSERT_TRUE(atLimit);
  EXPECT_EQ(std::int64_t(atLimit->pixelWidth()) * atLimit->pixelHeight(), Image::kMaxDecodedPixels);
  EXPECT_EQ(atLimit->pixels().back(), 0xFF000000u);
}

// Four flat quarters, so that chroma subsampling leaves the middle of each quarter exact.
Jpeg quarters(J_COLOR_SPACE in, int components, const std::vector<std::vector<std::uint8_t>>& colours) {
  Jpeg j;
  j.width = j.height = 32;
  j.components = components;
  j.in = in;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const auto& c = colours[(y / 16) * 2 + x / 16];
      j.samples.insert(j.samples.end(), c.begin(), c.end());
    }
  return j;
}

TEST(ImageDecoding, GreyColourAndCmykJpegs) {
  const std::vector<std::vector<std::uint8_t>> rgb = {
      {255, 0, 0}, {0, 200, 0}, {20, 40, 230}, {250, 250, 250}};
  const std::vector<std::vector<std::uint8_t>> grey = {{0}, {90}, {180}, {255}};
  // CMYK as Adobe stores it, inverted: 255 is no ink.
  const std::vector<std::vector<std::uint8_t>> cmyk = {
      {255, 0, 255, 255}, {0, 255, 255, 128}, {255, 255, 255, 255}, {128, 128, 128, 255}};
  auto cmykRgb = [](const std::vector<std::uint8_t>& c) {
    auto m = [&](int i) { return std::uint8_t((c[i] * c[3] + 127) / 255); };
    return std::vector<std::uint8_t>{m(0), m(1), m(2)};
  };
  struct Case {
    const char* what;
    Jpeg jpeg;
    std::vector<std::vector<std::uint8_t>> expected;
  };
  std::vector<Case> cases;
  cases.push_back({"colour, 4:2:0", quarters(JCS_RGB, 3, rgb), rgb});
  cases.push_back({"colour, progressive", quarters(JCS_RGB, 3, rgb), rgb});
  cases.back().jpeg.progressive = true;
  cases.push_back({"colour, arithmetic-coded", quarters(JCS_RGB, 3, rgb), rgb});
  cases.back().jpeg.arithmetic = true;
  cases.push_back({"colour stored as RGB", quarters(JCS_RGB, 3, rgb), rgb});
  cases.back().jpeg.stored = JCS_RGB;
  std::vector<std::vector<std::uint8_t>> greyRgb;
  for (const auto& g : grey) greyRgb.push_back({g[0], g[0], g[0]});
  cases.push_back({"grey", quarters(JCS_GRAYSCALE, 1, grey), greyRgb});
  cases.back().jpeg.stored = JCS_GRAYSCALE;
  cases.push_back({"grey, progressive", cases.back().jpeg, greyRgb});
  cases.back().jpeg.progressive = true;
  std::vector<std::vector<std::uint8_t>> cmykExpected;
  for (const auto& c : cmyk) cmykExpected.push_back(cmykRgb(c));
  cases.push_back({"CMYK", quarters(JCS_CMYK, 4, cmyk), cmykExpected});
  cases.back().jpeg.stored = JCS_CMYK;
  cases.push_back({"YCCK", quarters(JCS_CMYK, 4, cmyk), cmykExpected});
  cases.back().jpeg.stored = JCS_YCCK;
  cases.push_back({"CMYK, progressive", quarters(JCS_CMYK, 4, cmyk), cmykExpected});
  cases.back().jpeg.stored = JCS_CMYK;
  cases.back().jpeg.progressive = true;

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto img = Image::fromBytes(c.jpeg.file(), 3);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixelWidth(), 32);
    EXPECT_EQ(img->pixelHeight(), 32);
    EXPECT_EQ(img->scale(), 3);
    for (int q = 0; q < 4; ++q) {
      int x = (q % 2) * 16 + 8, y = (q / 2) * 16 + 8;
      std::uint32_t p = img->pixels()[std::size_t(y) * 32 + x];
      EXPECT_EQ(p >> 24, 255u);
      EXPECT_NEAR(int((p >> 16) & 0xFF), c.expected[q][0], 4) << "quarter " << q;
      EXPECT_NEAR(int((p >> 8) & 0xFF), c.expected[q][1], 4) << "quarter " << q;
      EXPECT_NEAR(int(p & 0xFF), c.expected[q][2], 4) << "quarter " << q;
    }
  }
}

Jpeg photo(int width, int height) {
  Jpeg j;
  j.width = width, j.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      j.samples.insert(j.samples.end(),
                       {std::uint8_t(x * 4), std::uint8_t(y * 4), std::uint8_t((x ^ y) * 8)});
  return j;
}

TEST(ImageDecoding, BrokenJpegsAreAbsentQuietly) {
  Bytes full = photo(64, 64).file();
  ASSERT_TRUE(Image::fromBytes(full));
  Jpeg progressive = photo(64, 64);
  progressive.progressive = true;
  Bytes prog = progressive.file();
  ASSERT_TRUE(Image::fromBytes(prog));
  Bytes badTable = full;
  for (std::size_t i = 2; i + 4 < badTable.size(); ++i)
    if (badTable[i] == 0xFF && badTable[i + 1] == 0xC4) {
      badTable[i + 5] = 200;  // the first code-length count: more codes than the table holds
      break;
    }
  auto cut = [](const Bytes& b, std::size_t keep) {
    return Bytes(b.begin(), b.begin() + std::ptrdiff_t(keep));
  };
  const std::vector<std::pair<const char*, Bytes>> broken = {
      {"cut in the scan", cut(full, full.size() * 6 / 10)},
      {"cut just before the end marker", cut(full, full.size() - 2)},
      {"progressive, cut in a later scan", cut(prog, prog.size() * 8 / 10)},
      {"Huffman table with too many codes", badTable},
      {"header without a frame", cut(full, 200)},
  };
  testing::internal::CaptureStderr();
  for (const auto& [what, bytes] : broken) EXPECT_FALSE(Image::fromBytes(bytes)) << what;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the decoder prints nothing
}

TEST(ImageDecoding, JpegSizeIsBoundedFromItsHeader) {
  Bytes small = photo(16, 16).file();
  auto declaring = [&](int w, int h) {
    Bytes b = small;
    image_files::setJpegSize(b, w, h);
    return b;
  };
  EXPECT_FALSE(Image::fromBytes(declaring(16384, 1025)));
  EXPECT_FALSE(Image::fromBytes(declaring(4097, 4097)));
  EXPECT_FALSE(Image::fromBytes(declaring(16385, 8)));
  EXPECT_FALSE(Image::fromBytes(declaring(0, 8)));
  // Exactly at the limit still loads.
  Jpeg flat;
  flat.width = 16384, flat.height = 1024, flat.components = 1, flat.in = flat.stored = JCS_GRAYSCALE;
  flat.samples.assign(std::size_t(flat.width) * flat.height, 128);
  auto atLimit = Image::fromBytes(flat.file());
  ASSERT_TRUE(atLimit);
  EXPECT_EQ(std::int64_t(atLimit->pixelWidth()) * atLimit->pixelHeight(), Image::kMaxDecodedPixels);
}

// A grey progressive file with one scan per coefficient, each coefficient first approximated
// then refined when `refined`: 64 scans plain, 128 refined.
Jpeg manyScans(bool refined) {
  Jpeg j = quarters(JCS_GRAYSCALE, 1, {{0}, {90}, {180}, {255}});
  j.stored = JCS_GRAYSCALE;
  auto scan = [](int ss, int se, int ah, int al) {
    jpeg_scan_info s{};
    s.comps_in_scan = 1;
    s.Ss = ss, s.Se = se, s.Ah = ah, s.Al = al;
    return s;
  };
  j.scans.push_back(scan(0, 0, 0, refined ? 1 : 0));
  for (int k = 1; k < 64; ++k) j.scans.push_back(scan(k, k, 0, refined ? 1 : 0));
  if (refined) {
    j.scans.push_back(scan(0, 0, 1, 0));
    for (int k = 1; k < 64; ++k) j.scans.push_back(scan(k, k, 1, 0));
  }
  return j;
}

TEST(ImageDecoding, ProgressiveJpegScanCountIsBounded) {
  // Every scan is a pass over the whole picture: the count bounds the decoding time.
  EXPECT_TRUE(Image::fromBytes(manyScans(false).file()));
  EXPECT_FALSE(Image::fromBytes(manyScans(true).file()));
}

TEST(ImageDecoding, FromFileTakesScaleFromTheNameForJpegToo) {
  std::string path = sdk_testing::makeTempDir("image-decoding") + "/photo@2x.jpg";
  ASSERT_TRUE(files::writeFileAtomically(path, photo(20, 10).file()));
  auto img = Image::fromFile(path);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->scale(), 2);
  EXPECT_EQ(img->size(), (Size{10, 5}));
}

}  // namespace
}  // namespace platform::graphics
