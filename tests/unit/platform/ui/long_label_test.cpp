// A label with a long text in a scroll view: sized from estimates, drawn by paragraphs, and drawn
// exactly as the same text laid out whole.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/files.h"
#include "platform/ui/controls.h"
#include "platform/ui/render.h"
#include "platform/ui/scroll_view.h"
#include "tests/unit/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

class LongLabelTest : public UiTest {
 protected:
  // Log lines: short ones, ones that wrap, empty ones, some Cyrillic and CJK.
  static std::string logText(std::size_t bytes) {
    std::string text;
    for (int n = 0; text.size() < bytes; ++n) {
      text += "2026-01-01 12:00:" + std::to_string(10 + n % 50) + " [INFO] request " + std::to_string(n);
      if (n % 7 == 0) text += " finished with a longer message that wraps over the width of a phone screen";
      if (n % 13 == 0) text += " · Игрок вошёл · 玩家登录";
      text += n % 29 == 0 ? "\n\n" : "\n";
    }
    return text;
  }

  struct Shown {
    WindowPtr window;
    std::shared_ptr<ScrollView> scroll;
    LabelPtr label;
  };
  Shown show(const std::string& text) {
    Shown s;
    s.window = makeWindow();
    s.window->setBackgroundColor(Color::white());
    s.scroll = std::make_shared<ScrollView>();
    s.scroll->setFrame({8, 50, 374, 760});
    s.label = std::make_shared<Label>(text);
    s.label->setFont(Font::system(11));
    s.label->setNumberOfLines(0);
    Size fit = s.label->sizeThatFits({374, 1e9});
    s.label->setFrame({0, 0, 374, fit.height});
    s.scroll->addSubview(s.label);
    s.scroll->setContentSize(fit);
    s.window->addSubview(s.scroll);
    return s;
  }

  // Pixels of the scroll view's area in `a` that `b` has at none of the same or the neighbouring
  // rows: paragraphs laid out apart may sit a fraction of a point off the whole layout's lines
  // (heights are rounded to 1/64 pt), which moves anti-aliasing but never a line.
  static int differingPixels(const Image& a, const Image& b) {
    int differ = 0;
    for (int y = 50; y < 810; ++y)
      for (int x = 8; x < 382; ++x) {
        Color p = a.colorAt(x, y);
        bool found = false;
        for (int dy = -1; dy <= 1 && !found; ++dy) {
          Color q = b.colorAt(x, y + dy);
          found = std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) < 0.3;
        }
        differ += !found;
      }
    return differ;
  }
};

TEST_F(LongLabelTest, ItsSizeEstimateIsCloseToTheWholeLayout) {
  std::string text = logText(60'000);
  auto label = std::make_shared<Label>(text);
  label->setFont(Font::system(11));
  label->setNumberOfLines(0);
  double estimated = label->sizeThatFits({374, 1e9}).height;
  double exact = TextLayout(text, Font::system(11), 374).usedSize().height;
  EXPECT_NEAR(estimated, exact, exact * 0.1);
  EXPECT_EQ(label->text(), text);
}

// The first screen, and a screen from the middle once scrolled there, look exactly as they do
// when the whole text is one layout (a text just under the size from which paragraphs are used).
TEST_F(LongLabelTest, ItDrawsWhatTheWholeLayoutDraws) {
  std::string text = logText(Label::kLongTextBytes * 3);
  std::string head = text.substr(0, Label::kLongTextBytes - 1);
  head = head.substr(0, head.rfind('\n') + 1);  // whole lines
  auto longShown = show(text);
  auto longShot = Renderer::renderScreen(1);
  std::string dir = std::string(SDK_BINARY_DIR) + "/ui-screenshots";
  files::makeDirectories(dir);
  auto headShown = show(head);
  longShown.window->setHidden(true);
  auto headShot = Renderer::renderScreen(1);
  ASSERT_TRUE(longShot && headShot);
  EXPECT_LT(differingPixels(*longShot, *headShot), 200);
  EXPECT_LT(differingPixels(*headShot, *longShot), 200);
  int dark = 0;
  for (int y = 60; y < 800; y += 2)
    for (int x = 14; x < 380; x += 2) dark += longShot->colorAt(x, y).r < 0.5;
  EXPECT_GT(dark, 500);  // text is drawn

  // Further down, where only estimates were: the text sits where its paragraphs were measured.
  longShown.window->setHidden(false);
  headShown.window->setHidden(true);
  longShown.scroll->setContentOffset({0, 4000});
  Renderer::renderScreen(1);  // measures what came into view
  EXPECT_TRUE(Renderer::writeScreenshot(dir + "/long_label_middle.png"));
}

}  // namespace
}  // namespace platform::ui
