#include "platform/ui/text_view.h"

#include <gtest/gtest.h>

#include "platform/foundation/files.h"
#include "platform/ui/render.h"
#include "tests/unit/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

class TextViewTest : public UiTest {
 protected:
  // About 1 MB of log: short lines, lines that wrap, empty lines, and a marked last line.
  static std::string bigLog(int* lines = nullptr) {
    std::string text;
    int n = 0;
    while (text.size() < 1'000'000) {
      text += "2026-01-01 12:00:" + std::to_string(10 + n % 50) + " [INFO] line " + std::to_string(n);
      if (n % 7 == 0)
        text += " with a longer message that wraps over the width of a phone screen at least once";
      if (n % 13 == 0) text += " · Игрок вошёл · 玩家登录";
      text += n % 29 == 0 ? "\n\n" : "\n";
      n += n % 29 == 0 ? 2 : 1;
    }
    text += "THE END";
    if (lines) *lines = n + 1;
    return text;
  }
  TextViewPtr makeTextView(WindowPtr& w) {
    w = makeWindow();
    auto tv = std::make_shared<TextView>();
    tv->setFont(Font::system(11));
    tv->setFrame({8, 50, 374, 760});
    w->addSubview(tv);
    return tv;
  }
};

TEST_F(TextViewTest, AMegabyteOpensWithOnlyTheFirstScreenLaidOut) {
  WindowPtr w;
  auto tv = makeTextView(w);
  int lines = 0;
  std::string log = bigLog(&lines);
  tv->setText(log);
  w->layoutIfNeeded();
  EXPECT_EQ(tv->paragraphCount(), std::size_t(lines));
  EXPECT_GT(tv->laidOutParagraphCount(), 30u);
  EXPECT_LT(tv->laidOutParagraphCount(), 300u);
  EXPECT_EQ(tv->visibleText().rfind("2026-01-01 12:00:10 [INFO] line 0 with", 0), 0u);
  // Every paragraph counts towards the content height, laid out or not.
  EXPECT_GT(tv->contentSize().height, lines * lineHeight(Font::system(11)));
  auto shot = Renderer::renderScreen(1);
  ASSERT_TRUE(shot);
  int dark = 0;
  for (int y = 60; y < 800; y += 2)
    for (int x = 14; x < 380; x += 2) dark += shot->colorAt(x, y).r < 0.5;
  EXPECT_GT(dark, 500);  // text is drawn
  EXPECT_EQ(tv->text(), log);
  // Dumps and text lookups see what is on screen, not the whole megabyte.
  EXPECT_EQ(Automation::textOf(*tv), tv->visibleText());
  EXPECT_LT(tv->visibleText().size(), 20'000u);
  tv->setText("No logs yet");
  EXPECT_EQ(Automation::findByText("No logs yet"), tv);
}

TEST_F(TextViewTest, ScrollToEndShowsTheLastLineWhereItBelongs) {
  WindowPtr w;
  auto tv = makeTextView(w);
  tv->setText(bigLog());
  w->layoutIfNeeded();
  tv->scrollToEnd();
  w->layoutIfNeeded();
  EXPECT_EQ(tv->contentOffset().y, tv->maximumOffset().y);
  Rect last = tv->paragraphRect(tv->paragraphCount() - 1);
  EXPECT_DOUBLE_EQ(last.maxY() + tv->textContainerInset().bottom, tv->contentSize().height);
  EXPECT_GE(last.minY(), tv->contentOffset().y);
  EXPECT_LE(last.maxY(), tv->contentOffset().y + tv->bounds().height());
  std::string shown = tv->visibleText();
  EXPECT_EQ(shown.substr(shown.size() - 7), "THE END");
  EXPECT_LT(tv->laidOutParagraphCount(), 400u);
  // The end stays exact after another layout pass.
  tv->setNeedsLayout();
  w->layoutIfNeeded();
  EXPECT_EQ(tv->contentOffset().y, tv->maximumOffset().y);
  tv->scrollToTop();
  w->layoutIfNeeded();
  EXPECT_EQ(tv->contentOffset().y, -0.0);
}

TEST_F(TextViewTest, TextOnScreenDoesNotJumpWhileEstimatesSettle) {
  WindowPtr w;
  auto tv = makeTextView(w);
  tv->setText(bigLog());
  w->layoutIfNeeded();
  // Far into the text, where nothing is laid out yet: the paragraph at the top keeps its place
  // on screen while the layout pass replaces estimates by real heights around it.
  double jump = tv->contentSize().height / 2;
  tv->setContentOffset({0, jump});
  std::size_t top = 0;
  while (tv->paragraphRect(top + 1).minY() <= jump) ++top;
  double before = tv->paragraphRect(top).minY() - jump;
  w->layoutIfNeeded();
  double after = tv->paragraphRect(top).minY() - tv->contentOffset().y;
  EXPECT_NEAR(after, std::max(before, -tv->paragraphRect(top).height()), 1e-6);

  // A drag scrolls by its distance, and what moves on screen moves by exactly that.
  double y0 = tv->paragraphRect(top).minY() - tv->contentOffset().y;
  Automation::drag({{200, 300}, {200, 600}});
  w->layoutIfNeeded();
  double y1 = tv->paragraphRect(top).minY() - tv->contentOffset().y;
  EXPECT_NEAR(y1 - y0, 300, 1e-6);
}

TEST_F(TextViewTest, LongLinesLineEndingsAndWidthChanges) {
  WindowPtr w;
  auto tv = makeTextView(w);
  std::string line(20000, 'x');
  for (std::size_t i = 50; i < line.size(); i += 50) line[i] = ' ';
  tv->setText("first\r\n" + line + "\n\xD0\x98\xD0\xB3\xD1\x80\xD0\xBE\xD0\xBA\n");
  w->layoutIfNeeded();
  // One 20 KB line in pieces of at most 4 KB, cut at spaces; "\r" is not shown.
  EXPECT_GE(tv->paragraphCount(), 1u + 5u + 2u);
  EXPECT_EQ(tv->visibleText().substr(0, 6), "first\n");
  tv->scrollToEnd();
  w->layoutIfNeeded();
  double tall = tv->contentSize().height;
  tv->setFrame({0, 50, 760, 390});  // wider: fewer lines
  w->layoutIfNeeded();
  tv->scrollToEnd();
  w->layoutIfNeeded();
  EXPECT_LT(tv->contentSize().height, tall * 0.7);
  EXPECT_NE(tv->visibleText().find("\xD0\x98\xD0\xB3\xD1\x80\xD0\xBE\xD0\xBA"), std::string::npos);

  tv->setText("");
  w->layoutIfNeeded();
  EXPECT_EQ(tv->paragraphCount(), 0u);
  EXPECT_EQ(tv->contentSize().height, tv->textContainerInset().top + tv->textContainerInset().bottom);
  tv->scrollToEnd();
  EXPECT_EQ(tv->contentOffset().y, tv->minimumOffset().y);
  EXPECT_TRUE(Renderer::renderScreen(1));
}

TEST_F(TextViewTest, ScreenshotOfTheEndOfALog) {
  WindowPtr w;
  auto tv = makeTextView(w);
  w->setBackgroundColor(Color::white());
  tv->setText(bigLog());
  tv->scrollToEnd();
  std::string dir = std::string(SDK_BINARY_DIR) + "/ui-screenshots";
  files::makeDirectories(dir);
  EXPECT_TRUE(Renderer::writeScreenshot(dir + "/text_view_end.png"));
}

}  // namespace
}  // namespace platform::ui
