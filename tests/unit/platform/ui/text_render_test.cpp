/*
 * Checks text from measurement to pixels: line widths and wrapped heights, then the mapping
 * between points, characters and attachments in a TextLayout, then a whole login card. The card is
 * built from views, rendered, cropped and compared with a reference PNG from the source tree, and
 * evidence of a mismatch goes to the build folder. In update mode the reference is written before
 * it is read, so that run takes the current render as correct.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/foundation/files.h"
#include "platform/ui/controls.h"
#include "platform/ui/render.h"
#include "platform/ui/symbols.h"
#include "platform/ui/text_field.h"
#include "tests/support/testing.h"
#include "tests/unit/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

using TextTest = UiTest;

TEST_F(TextTest, MeasurementWrapsAndCoversLatinCyrillicAndChinese) {
  Font f = Font::system(17);
  double one = measureLineWidth("Hello", f);
  EXPECT_GT(one, 30);
  EXPECT_NEAR(measureLineWidth("HelloHello", f), 2 * one, 1.0);
  double line = lineHeight(f);
  std::string para = "The quick brown fox jumps over the lazy dog again and again";
  EXPECT_NEAR(measureWrappedHeight(para, f, 1e6), line, 0.5);
  EXPECT_GE(measureWrappedHeight(para, f, 120), 3 * line - 0.5);
  // Glyphs exist for every script (no zero-width boxes).
  for (const char* s : {"Привет мир", "你好世界", "Hello"}) EXPECT_GT(measureLineWidth(s, f), 30) << s;
  EXPECT_EQ(measureLineWidth("", f), 0);
  EXPECT_NO_THROW(measureLineWidth(std::string("\xff\xfe bad utf8"), f));
}

TEST_F(TextTest, CharacterIndexUnderAPointAndAttachmentRects) {
  AttributedString s;
  // The attachment's rectangle is relative to the baseline with y upwards: -5 puts its bottom edge
  // 5 points below. Layout rectangles grow downwards, hence maxY minus baseline is +5 further on.
  s.appendAttachment({Image::solidColor(Color::black(), {20, 20}), Rect(0, -5, 20, 20), std::nullopt});
  s.append("I agree to the ");
  TextAttributes link;
  link.color = Color::systemBlue();
  link.underline = true;
  s.append("Terms", link);
  TextLayout l(s, Font::system(12), Color::gray(0.6), 300);
  auto rects = l.attachmentRects();
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_NEAR(rects[0].x(), 0, 0.01);
  EXPECT_NEAR(rects[0].width(), 20, 0.01);
  EXPECT_NEAR(rects[0].maxY() - l.firstBaseline(), 5, 0.5);  // 5 points below the baseline

  // rangeOf() gives byte positions with an exclusive end, while the layout counts characters; the
  // -1 makes the last index inclusive. Counting the attachment as character 0 and 15 characters
  // before the link, "Terms" spans 16 to 20.
  auto [b0, b1] = s.rangeOf("Terms");
  int first = byteToCharacterIndex(s.text(), b0), last = byteToCharacterIndex(s.text(), b1) - 1;
  Rect t = l.characterRect(first + 2);
  int under = l.characterIndexAt({t.midX(), t.midY()});
  EXPECT_GE(under, first);
  EXPECT_LE(under, last);
  EXPECT_EQ(l.characterIndexAt({rects[0].midX(), rects[0].midY()}), 0);
  EXPECT_EQ(TextLayout(std::string(), Font::system(12)).characterIndexAt({1, 1}), -1);
}

// Compares a render with the checked-in picture; writes the render and a difference picture
// into the build folder when they differ. SDK_UPDATE_REFERENCES=1 rewrites the reference.
void expectMatchesReference(const std::shared_ptr<Image>& actual, const std::string& name) {
  ASSERT_TRUE(actual);
  std::string ref = sdk_testing::sourcePath("tests/fixtures/ui/" + name + ".png");
  std::string outDir = std::string(SDK_BINARY_DIR) + "/ui-screenshots";
  // Being set is what counts: an empty value or "0" also rewrites the reference.
  if (std::getenv("SDK_UPDATE_REFERENCES")) {
    ASSERT_TRUE(actual->writePng(ref));
  }
  auto expected = Image::fromFile(ref);
  // The loop below indexes both pixel arrays with one counter, so the sizes must agree first.
  if (!expected || expected->pixelWidth() != actual->pixelWidth() ||
      expected->pixelHeight() != actual->pixelHeight()) {
    files::makeDirectories(outDir);
    actual->writePng(outDir + "/" + name + ".actual.png");
    FAIL() << "no reference of this size at " << ref << "; render at " << outDir;
  }
  std::vector<std::uint32_t> diff(actual->pixels().size(), 0xFF000000u);
  // The login card's 780 by 900 crop has 702,000 pixels, so up to 1,404 bad ones pass.
  std::size_t bad = 0;
  for (std::size_t i = 0; i < diff.size(); ++i) {
    std::uint32_t a = actual->pixels()[i], e = expected->pixels()[i];
    int worst = 0;
    for (int sh = 0; sh < 32; sh += 8) {
      // Takes the largest gap over all four bytes, alpha included: 0x80 against 0x9A is 26 and
      // makes the pixel bad, while a gap of 24 passes.
      worst = std::max(worst, std::abs(int((a >> sh) & 0xFF) - int((e >> sh) & 0xFF)));
    }
    if (worst > 24) {
      ++bad;
      diff[i] = 0xFFFF0000u;
    }
  }
  // A small tolerance: antialiasing may differ on a few edge pixels between library builds.
  if (bad > diff.size() / 500) {
    files::makeDirectories(outDir);
    actual->writePng(outDir + "/" + name + ".actual.png");
    Image::fromPixels(actual->pixelWidth(), actual->pixelHeight(), diff)
        ->writePng(outDir + "/" + name + ".diff.png");
    ADD_FAILURE() << bad << " pixels differ from " << ref << "; see " << outDir;
  }
}

TEST_F(TextTest, LoginCardMatchesReferenceScreenshot) {
  auto w = makeWindow();
  w->setBackgroundColor(Color::rgb(40, 60, 90));
  auto dim = std::make_shared<View>(w->bounds());
  dim->setBackgroundColor(Color::gray(0, 0.3));
  // Added before the card, so it darkens the window's background and not the card.
  w->addSubview(dim);
  auto card = std::make_shared<View>(Rect(35, 262, 320, 320));
  card->setBackgroundColor(Color::white());
  card->setCornerRadius(12);
  w->addSubview(card);
  auto title = std::make_shared<Label>("Sign in · Вход · 登录");
  title->setFont(Font::system(20, FontWeight::Bold));
  title->setTextAlignment(TextAlignment::Center);
  title->setFrame({16, 20, 288, 30});
  card->addSubview(title);
  auto field = std::make_shared<TextField>();
  field->setPlaceholder("Account");
  field->setFrame({20, 70, 280, 44});
  field->setBorderWidth(0.6);
  field->setBorderColor(Color::systemBlue());
  field->setCornerRadius(4);
  auto pad = std::make_shared<View>(Rect(0, 0, 10, 44));
  field->setLeftView(pad);
  card->addSubview(field);
  auto button = std::make_shared<Button>();
  button->setTitle("Log in");
  button->setBackgroundImage(Image::solidColor(Color::systemBlue()));
  button->setCornerRadius(8);
  button->setClipsToBounds(true);
  button->setFrame({20, 140, 280, 48});
  card->addSubview(button);
  auto check = std::make_shared<ImageView>(systemSymbol("checkmark", 20, FontWeight::Semibold, 2));
  check->setTintColor(Color::systemGreen());
  check->setFrame({150, 220, 20, 20});
  card->addSubview(check);
  auto img = Renderer::renderScreen(2);
  // At scale 2 the crop covers points 200 to 650 from the top, which holds the whole card (262 to
  // 582).
  expectMatchesReference(img->cropped({0, 400, 780, 900}), "login_card");
}

}  // namespace
}  // namespace platform::ui
