/*
 * Exercises Image through its public calls: images are built in memory, encoded, tinted, cropped
 * or scaled, and checked by pixel size and colorAt. The tests share no fixture, so each builds its
 * own input. The first one also writes to a temporary directory, to cover the path from file name
 * to scale.
 */
#include "platform/graphics/image.h"

#include <gtest/gtest.h>

#include "platform/foundation/files.h"
#include "tests/support/testing.h"

namespace platform::graphics {
namespace {

TEST(Image, SolidColorRoundTripsThroughPng) {
  // The size is in points: 2 x 3 at scale 2 gives 4 x 6 pixels.
  auto img = Image::solidColor(Color::rgb(255, 0, 0, 0.5), {2, 3}, 2);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pixelWidth(), 4);
  EXPECT_EQ(img->pixelHeight(), 6);
  EXPECT_EQ(img->size(), (Size{2, 3}));
  auto png = img->pngData();
  ASSERT_TRUE(png);
  auto back = Image::fromBytes(*png, 2);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixelWidth(), 4);
  Color c = back->colorAt(1, 1);
  EXPECT_NEAR(c.r, 1, 0.01);
  EXPECT_NEAR(c.g, 0, 0.01);
  EXPECT_NEAR(c.a, 0.5, 0.01);

  std::string dir = sdk_testing::makeTempDir("ui-image");
  // The name decides the scale on loading: the 4 pixels written from a scale 2 image come back as
  // 4 / 3 points wide.
  std::string path = dir + "/icon@3x.png";
  ASSERT_TRUE(img->writePng(path));
  auto fromFile = Image::fromFile(path);
  ASSERT_TRUE(fromFile);
  EXPECT_EQ(fromFile->scale(), 3);
  EXPECT_NEAR(fromFile->size().width, 4.0 / 3, 1e-9);
}

TEST(Image, RejectsAnythingButPngAndJpeg) {
  auto png = Image::solidColor(Color::white(), {8, 8})->pngData();
  ASSERT_TRUE(png);
  // Half of a valid PNG still has its signature, so it must be refused for its incomplete data.
  Bytes truncated(png->begin(), png->begin() + png->size() / 2);
  const std::vector<Bytes> bad = {
      {},
      {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0},
      {'B', 'M', 0, 0, 0, 0},
      {0xFF, 0xD8, 0xFF, 0xE0, 0, 0},  // JPEG header without a body
      truncated,
  };
  for (const auto& b : bad) EXPECT_FALSE(Image::fromBytes(b)) << b.size();
  EXPECT_FALSE(Image::fromFile("/nonexistent/x.png"));
}

TEST(Image, TintKeepsAlphaAndTemplateFlag) {
  // Alpha is the top byte and rows run left to right, so 0x80000000 lies at (1, 0) with alpha 128
  // / 255, about 0.502.
  std::vector<std::uint32_t> px = {0xFF000000u, 0x80000000u, 0x00000000u, 0xFFFFFFFFu};
  auto img = Image::fromPixels(2, 2, px)->withTemplate(true);
  EXPECT_TRUE(img->isTemplate());
  auto t = img->tinted(Color::rgb(0, 0, 255));
  EXPECT_NEAR(t->colorAt(0, 0).b, 1, 0.01);
  EXPECT_NEAR(t->colorAt(1, 0).a, 0.5, 0.01);
  EXPECT_NEAR(t->colorAt(1, 0).b, 1, 0.02);
  EXPECT_EQ(t->colorAt(0, 1).a, 0);
  EXPECT_NEAR(t->colorAt(1, 1).b, 1, 0.01);
  EXPECT_EQ(t->colorAt(1, 1).r, 0);
}

TEST(Image, CropAndScale) {
  auto img = Image::solidColor(Color::black(), {10, 10});
  // Only the overlap survives: columns 8 to 13 against a width of 10 leave 2 pixels.
  auto c = img->cropped(Rect(8, 8, 5, 5));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->pixelWidth(), 2);
  EXPECT_FALSE(img->cropped(Rect(20, 20, 5, 5)));
  auto s = img->scaledToPixels(3, 4);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->pixelHeight(), 4);
  EXPECT_NEAR(s->colorAt(2, 3).a, 1, 0.01);
  EXPECT_FALSE(img->scaledToPixels(0, 4));
}

}  // namespace
}  // namespace platform::graphics
