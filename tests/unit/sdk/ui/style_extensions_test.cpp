// Colour and image helpers of the style factory: the hexadecimal colour forms, the lighter
// variant and the address test.
#include "sdk/ui/style_extensions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace sdk;

bool near(const std::optional<Color>& a, const Color& b) {
  return a && std::abs(a->r - b.r) < 1e-9 && std::abs(a->g - b.g) < 1e-9 && std::abs(a->b - b.b) < 1e-9 &&
         std::abs(a->a - b.a) < 1e-9;
}

TEST(ColorFromHex, ReadsItsFormsWithAlphaFirst) {
  const Color white{1, 1, 1, 1};
  struct Case {
    const char* text;
    Color color;
  };
  for (const auto& c : {
           Case{"#FFF", white},
           {"FFFFFF", white},
           {"fff", white},
           {"##F#FF", white},  // every "#" goes
           {"#abc", {0xAA / 255.0, 0xBB / 255.0, 0xCC / 255.0, 1}},
           {"AABBCC", {0xAA / 255.0, 0xBB / 255.0, 0xCC / 255.0, 1}},
           {"80FF0000", {1, 0, 0, 128 / 255.0}},  // alpha first
           {"#ff0000ff", {0, 0, 1, 1}},           // blue, where RRGGBBAA would read red
           {"8F00", {1, 0, 0, 0x88 / 255.0}},     // A R G B, each digit doubled
           {"#2F6FED", {0x2F / 255.0, 0x6F / 255.0, 0xED / 255.0, 1}},
           {"00000000", {0, 0, 0, 0}},
       })
    EXPECT_TRUE(near(colorFromHex(std::string_view(c.text)), c.color)) << c.text;

  for (const char* none : {"", "#", "#12345", "1234567", "123456789", "GGG", "#12 34 56", "0x123", "12345g"})
    EXPECT_FALSE(colorFromHex(std::string_view(none))) << none;
  EXPECT_FALSE(colorFromHex(Text()));
  // The same text means another colour to the toolkit's own reader, which takes RRGGBBAA.
  EXPECT_EQ(Color::fromHex("#ff0000ff"), (Color{1, 0, 0, 1}));
}

TEST(LighterColor, RaisesEachChannelAndKeepsAlpha) {
  EXPECT_TRUE(near(lighterColor(Color{0.2, 0.5, 0.95, 0.4}, 8), {0.28, 0.58, 1, 0.4}));
  EXPECT_TRUE(near(lighterColor(Color{0.5, 0.5, 0.5, 1}, 0), {0.5, 0.5, 0.5, 1}));
  EXPECT_TRUE(near(lighterColor(Color{0.05, 0.5, 1, 1}, -10), {0, 0.4, 0.9, 1}));  // stays a colour
  EXPECT_FALSE(lighterColor(std::nullopt, 8));
}

TEST(ImageWithColor, IsOnePointOfTheColour) {
  auto image = imageWithColor(Color{1, 0, 0, 0.5});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), (platform::ui::Size{1, 1}));
  Color c = image->colorAt(0, 0);
  EXPECT_NEAR(c.r, 1, 0.01);
  EXPECT_NEAR(c.a, 0.5, 0.01);
}

TEST(LooksLikeUrl, MatchesTheWholeTextWithTheWideLetterRange) {
  struct Case {
    std::string text;
    bool url;
  };
  for (const auto& c : {
           Case{"ftp://x", true},
           {"https://cdn.example.test/icons/guest@3x.png?v=2", true},
           {"HTTP://X", true},
           {"a_b://x", true},  // "A-z" takes in the underscore
           {"a[b]^`\\://x", true},
           {"http://", true},
           {"http://caf\xC3\xA9/\xE2\x9C\x93", true},
           {"login_guest@3x.png", false},
           {"no scheme here", false},
           {"://x", false},
           {"http:/x", false},
           {"1http://x", false},
           {"web+app://x", false},
           {" http://x", false},
           {"http://a b", false},
           {"http://a\tb", false},
           {"http://a\nb", false},
           {"http://a\xC2\xA0"
            "b",
            false},                          // no-break space
           {"http://a\xE3\x80\x80", false},  // ideographic space
           {"http://\xFF", false},           // not text
           {"", false},
       })
    EXPECT_EQ(looksLikeUrl(std::string_view(c.text)), c.url) << c.text;
  EXPECT_FALSE(looksLikeUrl(Text()));
}

}  // namespace
