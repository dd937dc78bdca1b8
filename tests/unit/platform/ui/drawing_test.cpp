// Pictures the pages draw themselves: images redrawn into canvases, and colour emoji in text.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/foundation/files.h"
#include "platform/ui/controls.h"
#include "platform/ui/render.h"
#include "tests/unit/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

using DrawingTest = UiTest;

TEST_F(DrawingTest, ImageInCanvasFitsTheImageCentredAndKeepsItATemplate) {
  // 40 × 20 points into 13 × 13 at 2×: 13 × 6.5 points, from y 3.25 to 9.75.
  auto wide = Image::solidColor(Color::systemRed(), {40, 20}, 1)->withTemplate(true);
  auto fitted = imageInCanvas(*wide, {13, 13}, ContentMode::ScaleAspectFit, 2);
  ASSERT_TRUE(fitted);
  EXPECT_EQ(fitted->pixelWidth(), 26);
  EXPECT_EQ(fitted->pixelHeight(), 26);
  EXPECT_EQ(fitted->size(), Size({13, 13}));
  EXPECT_TRUE(fitted->isTemplate());
  auto alphaAt = [&](int x, int y) { return fitted->colorAt(x, y).a; };
  for (int x : {0, 13, 25}) {
    EXPECT_EQ(alphaAt(x, 4), 0) << x;      // above the picture
    EXPECT_GT(alphaAt(x, 13), 0.99) << x;  // across its middle, edge to edge
    EXPECT_EQ(alphaAt(x, 22), 0) << x;     // below it
  }
  EXPECT_NEAR(fitted->colorAt(13, 13).r, 1, 0.01);

  // A tall image is centred across; a plain one stays plain; the screen's scale by default.
  auto tall = Image::solidColor(Color::black(), {10, 30}, 1);
  auto centred = imageInCanvas(*tall, {30, 30});
  ASSERT_TRUE(centred);
  EXPECT_FALSE(centred->isTemplate());
  double s = Screen::main().scale();
  EXPECT_EQ(centred->pixelWidth(), int(30 * s));
  EXPECT_EQ(centred->colorAt(int(5 * s), int(15 * s)).a, 0);
  EXPECT_GT(centred->colorAt(int(15 * s), int(15 * s)).a, 0.99);
  EXPECT_FALSE(imageInCanvas(*tall, {0, 13}));
  EXPECT_FALSE(imageInCanvas(*tall, {1e9, 13}));
}

// A view's alpha applies whether or not it has subviews (the floating ball's picture dims to
// half at rest, a leaf image view).
TEST_F(DrawingTest, AlphaAppliesToLeavesAndToViewsWithSubviews) {
  auto window = std::make_shared<Window>();
  window->setBackgroundColor(Color::white());
  auto leaf = std::make_shared<View>(Rect{0, 0, 20, 20});
  leaf->setBackgroundColor(Color{1, 0, 0, 1});
  leaf->setAlpha(0.5);
  auto image = std::make_shared<ImageView>(Image::solidColor(Color{0, 0, 1, 1}, {20, 20}, 1));
  image->setFrame({30, 0, 20, 20});
  image->setAlpha(0.5);
  auto parent = std::make_shared<View>(Rect{60, 0, 20, 20});
  parent->setBackgroundColor(Color{1, 0, 0, 1});
  parent->addSubview(std::make_shared<View>(Rect{0, 0, 1, 1}));
  parent->setAlpha(0.5);
  for (auto& v : {ViewPtr(leaf), ViewPtr(image), parent}) window->addSubview(v);
  window->makeKeyAndVisible();
  auto shot = Renderer::renderScreen(1);
  ASSERT_TRUE(shot);
  auto expectNear = [&](Point p, Color want) {
    Color got = shot->colorAt(int(p.x), int(p.y));
    EXPECT_NEAR(got.r, want.r, 0.02) << p.x;
    EXPECT_NEAR(got.g, want.g, 0.02) << p.x;
    EXPECT_NEAR(got.b, want.b, 0.02) << p.x;
  };
  expectNear({10, 10}, {1, 0.5, 0.5, 1});
  expectNear({40, 10}, {0.5, 0.5, 1, 1});
  expectNear({70, 10}, {1, 0.5, 0.5, 1});
}

// Regional-indicator pairs are flags: the area-code picker shows one per country.
std::string flagOf(const std::string& region) {
  std::string out;
  for (char c : region) {
    char32_t cp = char32_t(c) + 127397;
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
  return out;
}

struct Hues {
  int blue = 0, red = 0, white = 0, grey = 0;
};
Hues huesOf(const Image& img) {
  Hues h;
  for (int y = 0; y < img.pixelHeight(); ++y)
    for (int x = 0; x < img.pixelWidth(); ++x) {
      Color c = img.colorAt(x, y);
      if (c.a < 0.9) continue;
      double mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
      if (mx - mn < 0.1) {
        (mn > 0.9 ? h.white : h.grey)++;
      } else if (c.b > 0.5 && c.r < 0.3) {
        h.blue++;
      } else if (c.r > 0.7 && c.b < 0.4 && c.g < 0.4) {
        h.red++;
      }
    }
  return h;
}

TEST_F(DrawingTest, FlagsAndEmojiDrawInColourWhateverTheTextColour) {
  auto label = std::make_shared<Label>(flagOf("FR") + " France");
  label->setFont(Font::system(40));
  label->setTextColor(Color::black());
  label->sizeToFit();
  auto img = label->snapshot(2);
  ASSERT_TRUE(img);
  // Blue, white and red bands: a black text colour would give none of the two colours.
  Hues flag = huesOf(*img);
  EXPECT_GT(flag.blue, 200);
  EXPECT_GT(flag.red, 200);
  EXPECT_GT(flag.white, 200);
  // The flag is one glyph about an em wide, not two boxes.
  double flagWidth = measureLineWidth(flagOf("FR"), Font::system(40));
  EXPECT_GT(flagWidth, 30);
  EXPECT_LT(flagWidth, 70);
  // Digits, "#", "*" and "\xA9" have emoji forms too, but stay text: a dial code beside a flag is
  // as wide as it is alone.
  Font f = Font::system(17);
  EXPECT_NEAR(measureLineWidth(flagOf("FR") + " +33 # *", f),
              measureLineWidth(flagOf("FR"), f) + measureLineWidth(" +33 # *", f), 0.05);
  EXPECT_NEAR(measureLineWidth("+86", f), measureLineWidth("+", f) + 2 * measureLineWidth("8", f), 0.05);
  // Sequences are one glyph each: skin tone, family, keycap, a text symbol made emoji.
  double em = measureLineWidth(flagOf("FR"), f);
  for (const char* seq :
       {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",  // thumbs up, medium skin tone
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",  // family
        "1\xEF\xB8\x8F\xE2\x83\xA3",                                                 // keycap 1
        "\xE2\x9D\xA4\xEF\xB8\x8F"})                                                 // red heart
    EXPECT_NEAR(measureLineWidth(seq, f), em, 0.5) << seq;
  // Text without emoji is drawn as before: no colour at all.
  auto plain = std::make_shared<Label>("France");
  plain->setFont(Font::system(40));
  plain->sizeToFit();
  Hues text = huesOf(*plain->snapshot(2));
  EXPECT_EQ(text.blue + text.red, 0);

  std::string dir = std::string(SDK_BINARY_DIR) + "/ui-screenshots";
  files::makeDirectories(dir);
  auto w = makeWindow();
  w->setBackgroundColor(Color::white());
  double y = 60;
  for (const char* region : {"FR", "DE", "JP", "BR", "UA", "RU", "TR", "CN", "US", "GB"}) {
    auto row = std::make_shared<Label>(flagOf(region) + " " + region + "  +" + std::to_string(int(y) % 97));
    row->setFont(Font::system(17));
    row->setFrame({20, y, 350, 30});
    w->addSubview(row);
    y += 36;
  }
  auto faces = std::make_shared<Label>(
      "\xF0\x9F\x98\x80 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD \xE2\x9D\xA4\xEF\xB8\x8F 1\xEF\xB8\x8F\xE2\x83\xA3 "
      "\xE2\x9A\xBD \xE2\x9C\x93 \xE2\x98\xBA #1 \xC2\xA9 2026");
  faces->setFont(Font::system(17));
  faces->setFrame({20, y, 350, 30});
  w->addSubview(faces);
  EXPECT_TRUE(Renderer::writeScreenshot(dir + "/flags.png"));
}

}  // namespace
}  // namespace platform::ui
