// The agreement label through touch injection: taps on the checkbox toggle it and never open
// the link, taps on the link call onLinkTap once, taps elsewhere do nothing, and setAgreed
// ends in the state asked for with the matching picture.
#include "sdk/ui/link_label.h"

#include <gtest/gtest.h>

#include "platform/ui/render.h"
#include "sdk/ui/style_extensions.h"
#include "sdk/ui/style_factory.h"
#include "tests/unit/sdk/ui/widget_test_support.h"

namespace {

using namespace sdk;
using namespace platform::ui;

class LinkLabelTest : public widget_testing::WidgetTest {
 protected:
  // A label on the game's window, `width` wide, `height` tall (its sentence wraps on two lines
  // in 240 points).
  LinkLabelPtr place(bool withCheckbox, double width = 240, double height = 60) {
    auto label = LinkLabel::makeAgreementLabel(withCheckbox);
    label->setFrame({(390 - width) / 2, 300, width, height});
    label->onLinkTap = [this](LinkLabel&) { ++linkTaps; };
    game_->addSubview(label);
    return label;
  }
  static Point onScreen(const LinkLabelPtr& l, Point p) { return l->convertToScreen(p); }
  // Where the label draws its checkbox and the link's characters (its own layout and origin,
  // not the tap test's).
  static Rect drawnCheckbox(const LinkLabelPtr& l) {
    auto rects = l->textLayout().attachmentRects();
    Point o = l->textOrigin();
    return rects.empty() ? Rect{} : rects.front().offsetBy(o.x, o.y);
  }
  static std::vector<Rect> drawnLink(const LinkLabelPtr& l) {
    const std::string& text = l->text();
    auto at = text.find(str(StyleFactory::uiTexts()->uiAgreementName));
    std::vector<Rect> out;
    if (at == std::string::npos) return out;
    int first = byteToCharacterIndex(text, at);
    int end = byteToCharacterIndex(text, at + str(StyleFactory::uiTexts()->uiAgreementName).size());
    Point o = l->textOrigin();
    for (int i = first; i < end; ++i) out.push_back(l->textLayout().characterRect(i).offsetBy(o.x, o.y));
    return out;
  }
  // The image the label's checkbox shows.
  static const TextAttachment* checkbox(const LinkLabelPtr& l) {
    const auto& text = l->attributedText();
    if (!text || text->attachments().empty()) return nullptr;
    return &text->attachments().front().attachment;
  }

  int linkTaps = 0;
};

TEST_F(LinkLabelTest, TheSentenceWithCheckboxAndLink) {
  auto label = place(true);
  auto texts = StyleFactory::uiTexts();
  const auto& text = *label->attributedText();
  EXPECT_EQ(text.text(), "\xEF\xBF\xBC " + str(texts->txtAgreementSentence));
  EXPECT_EQ(label->numberOfLines(), 0);
  EXPECT_EQ(label->textAlignment(), TextAlignment::Center);
  EXPECT_EQ(label->font(), Font::system(12));
  EXPECT_FALSE(label->agreed());
  const TextAttachment* box = checkbox(label);
  ASSERT_TRUE(box && box->image);
  EXPECT_TRUE(box->image->isTemplate());
  EXPECT_EQ(box->bounds, (Rect{0, -5, 20, 20}));
  // The link: coloured and underlined, the first occurrence of the agreement's name.
  auto [start, end] = text.rangeOf(str(texts->uiAgreementName));
  ASSERT_NE(start, std::string::npos);
  bool styled = false;
  for (const auto& run : text.runs())
    if (run.start == start && run.end == end && run.attributes.underline &&
        run.attributes.color == StyleFactory::primaryColor())
      styled = true;
  EXPECT_TRUE(styled);

  // A space apart: the sentence's first letter starts clear of the box, on the same line.
  label->layoutIfNeeded();
  Rect drawn = drawnCheckbox(label);
  int first = byteToCharacterIndex(text.text(), text.text().find(str(texts->txtAgreementSentence)));
  Rect letter =
      label->textLayout().characterRect(first).offsetBy(label->textOrigin().x, label->textOrigin().y);
  EXPECT_GE(letter.minX() - drawn.maxX(), 3)
      << "box ends at " << drawn.maxX() << ", text starts at " << letter.minX();
  EXPECT_LT(std::abs(letter.midY() - drawn.midY()), drawn.height());

  auto plain = place(false);
  EXPECT_EQ(plain->attributedText()->text(), str(texts->txtAgreementSentence));
  EXPECT_FALSE(checkbox(plain));
  EXPECT_TRUE(plain->checkboxRect().isEmpty());
}

TEST_F(LinkLabelTest, CheckboxTapsToggleAndLinkTapsOpenTheLink) {
  for (double width : {240.0, 360.0}) {  // on two lines and on one
    SCOPED_TRACE(width);
    linkTaps = 0;
    auto label = place(true, width);
    Rect box = drawnCheckbox(label);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_EQ(label->checkboxRect(), box);
    auto links = drawnLink(label);
    ASSERT_FALSE(links.empty());
    EXPECT_EQ(label->linkCharacterRects(), links);

    ASSERT_TRUE(Automation::tap(onScreen(label, box.center())));
    EXPECT_TRUE(label->agreed());
    turn();
    EXPECT_EQ(checkbox(label)->tint, StyleFactory::primaryColor());
    EXPECT_EQ(linkTaps, 0);
    Automation::tap(onScreen(label, box.center()));
    EXPECT_FALSE(label->agreed());
    EXPECT_EQ(linkTaps, 0);

    // The first, a middle and the last character of the link.
    for (const Rect& r : {links.front(), links[links.size() / 2], links.back()}) {
      Automation::tap(onScreen(label, r.center()));
    }
    EXPECT_EQ(linkTaps, 3);
    EXPECT_FALSE(label->agreed());
    label->removeFromSuperview();
  }
}

TEST_F(LinkLabelTest, TapsOutsideTheCheckboxAndTheLinkDoNothing) {
  auto label = place(true, 240, 80);
  Rect box = drawnCheckbox(label);
  auto links = drawnLink(label);
  ASSERT_FALSE(links.empty());
  // The plain words of the sentence, the blank band above the text, the space right of the
  // link's line.
  Rect last = links.back();
  for (Point p : {Point{box.maxX() + 12, box.midY()}, Point{label->bounds().midX(), 2},
                  Point{label->bounds().width() - 2, last.midY()}}) {
    Automation::tap(onScreen(label, p));
  }
  EXPECT_EQ(linkTaps, 0);
  EXPECT_FALSE(label->agreed());
}

TEST_F(LinkLabelTest, SetAgreedEndsInTheRequestedState) {
  auto label = place(true);
  auto theme = StyleFactory::uiTheme();
  auto on = bundleImage(theme->iconCheckboxOn);
  ASSERT_TRUE(on);
  label->setAgreed(true);
  EXPECT_TRUE(label->agreed());
  turn();
  const TextAttachment* box = checkbox(label);
  ASSERT_TRUE(box && box->image);
  EXPECT_TRUE(box->image->pixels() == on->pixels());
  ASSERT_FALSE(bundleImage(theme->iconCheckboxOff)->pixels() == on->pixels());
  EXPECT_EQ(box->tint, StyleFactory::primaryColor());
  label->setAgreed(true);
  turn();
  EXPECT_TRUE(label->agreed());
  EXPECT_EQ(checkbox(label)->tint, StyleFactory::primaryColor());

  label->setAgreed(false);
  label->setAgreed(true);
  label->setAgreed(false);  // three in one turn: the last wins
  turn();
  EXPECT_FALSE(label->agreed());
  EXPECT_EQ(checkbox(label)->tint, Color::gray(2.0 / 3));
}

TEST_F(LinkLabelTest, MadeTappedAndRemovedAHundredTimesLeavesNothingBehind) {
  place(true)->removeFromSuperview();
  settle();
  long views = View::liveCount();
  for (int i = 0; i < 100; ++i) {
    auto label = place(i % 2 == 0);
    if (label->hasCheckbox()) Automation::tap(onScreen(label, label->checkboxRect().center()));
    label->setAgreed(true);
    label->removeFromSuperview();
    label.reset();  // its pending picture change finds it gone
    settle();
  }
  EXPECT_EQ(View::liveCount(), views);
}

}  // namespace
