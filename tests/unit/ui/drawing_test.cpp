// Pictures the pages draw themselves: images redrawn into canvases, and colour emoji in text.
#include <gtest/gtest.h>

#include "platform/ui/render.h"
#include "tests/unit/ui/ui_fixture.h"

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

}  // namespace
}  // namespace platform::ui
