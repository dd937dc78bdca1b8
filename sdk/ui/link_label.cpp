#include "sdk/ui/link_label.h"

#include <algorithm>
#include <vector>

#include "platform/foundation/main_loop.h"
#include "platform/foundation/weak_target.h"
#include "platform/ui/animation.h"
#include "platform/ui/gestures.h"
#include "platform/ui/text.h"
#include "sdk/ui/style_extensions.h"
#include "sdk/ui/style_factory.h"

namespace sdk {

using namespace platform::ui;
using platform::MainLoop;

namespace {

const Color kLightGray = Color::gray(2.0 / 3);
// The checkbox as the phone places an inline picture: 5 points below the baseline.
const Rect kCheckboxBounds{0, -5, 20, 20};

}  // namespace

struct LinkLabel::Hit {
  TextLayout layout;
  Point offset;  // the layout's top-left corner in the label
};

LinkLabel::LinkLabel(bool withCheckbox) : withCheckbox_(withCheckbox) {
  auto texts = StyleFactory::uiTexts();
  sentence_ = str(texts->txtAgreementSentence);
  linkName_ = str(texts->uiAgreementName);
  setNumberOfLines(0);
  setLineBreakMode(LineBreakMode::WordWrap);
  setTextAlignment(TextAlignment::Center);
  setTextColor(kLightGray);
  setFont(Font::system(12));
  setUserInteractionEnabled(true);
  // Set directly rather than through toggle, whose shared_from_this needs an owning shared_ptr
  // that does not exist during construction.
  setAttributedText(buildText());
}

std::shared_ptr<LinkLabel> LinkLabel::makeAgreementLabel(bool withCheckbox) {
  auto label = std::make_shared<LinkLabel>(withCheckbox);
  // The label owns the recogniser, so a handler holding the label strongly would keep both alive
  // for good.
  auto tap = std::make_shared<TapGestureRecognizer>(
      platform::weakTarget(label, [](LinkLabel& l, GestureRecognizer& g) { l.handleTap(g.locationIn(&l)); }));
  label->addGestureRecognizer(tap);
  return label;
}

AttributedString LinkLabel::buildText() const {
  AttributedString text;
  if (withCheckbox_) {
    auto theme = StyleFactory::uiTheme();
    TextAttachment box;
    box.bounds = kCheckboxBounds;
    if (agreed_) {
      if (auto image = bundleImage(theme->iconCheckboxOn)) box.image = image->withTemplate(true);
      box.tint = StyleFactory::primaryColor();
    } else {
      if (auto image = bundleImage(theme->iconCheckboxOff)) box.image = image->withTemplate(true);
      box.tint = kLightGray;
    }
    text.appendAttachment(box);
    // A space between the box and its sentence, so the two do not touch.
    text.append(" ");
  }
  std::size_t start = text.text().size();
  text.append(sentence_);
  if (!linkName_.empty()) {
    auto at = sentence_.find(linkName_);
    if (at != std::string::npos) {
      TextAttributes link;
      link.color = StyleFactory::primaryColor();
      link.underline = true;
      text.addAttributes(start + at, start + at + linkName_.size(), link);
    }
  }
  return text;
}

// Converts because find counts bytes and the layout counts characters: after one two-byte
// character, the name at byte 2 starts at character 1. {1, 0} makes the callers' first >= end test
// true.
std::pair<int, int> LinkLabel::linkCharacters() const {
  const std::string& plain = text();
  if (linkName_.empty()) return {1, 0};
  auto at = plain.find(linkName_);
  if (at == std::string::npos) return {1, 0};
  return {byteToCharacterIndex(plain, at), byteToCharacterIndex(plain, at + linkName_.size())};
}

LinkLabel::Hit LinkLabel::layoutForHitTesting() const {
  Size size = bounds().size;
  const auto& attributed = attributedText();
  // A label without a width yet is laid out unwrapped instead of in zero width.
  TextLayout layout(attributed ? *attributed : AttributedString(text()), font(), textColor(),
                    size.width > 0 ? size.width : TextLayout::kUnlimited, numberOfLines(), lineBreakMode(),
                    textAlignment());
  Size used = layout.usedSize();
  // Centred text: the layout is as wide as the label and centres each line itself, so only the
  // spare height is split (the label draws its text vertically centred).
  double dy = std::max(0.0, (size.height - used.height) / 2);
  // With a label 50 high and text 30 high, dy is 10, so a tap at y 15 is tested at y 5 in the
  // layout.
  return {std::move(layout), {0, dy}};
}

Rect LinkLabel::checkboxRect() const {
  if (!withCheckbox_) return {};
  Hit hit = layoutForHitTesting();
  auto rects = hit.layout.attachmentRects();
  return rects.empty() ? Rect{} : rects.front().offsetBy(hit.offset.x, hit.offset.y);
}

std::vector<Rect> LinkLabel::linkCharacterRects() const {
  std::vector<Rect> out;
  auto [first, end] = linkCharacters();
  if (first >= end) return out;
  Hit hit = layoutForHitTesting();
  for (int i = first; i < end; ++i)
    out.push_back(hit.layout.characterRect(i).offsetBy(hit.offset.x, hit.offset.y));
  return out;
}

void LinkLabel::handleTap(Point point) {
  Hit hit = layoutForHitTesting();
  Point p{point.x - hit.offset.x, point.y - hit.offset.y};
  // Without a checkbox this list is empty and the tap goes on to the link test.
  for (const Rect& r : hit.layout.attachmentRects()) {
    if (r.contains(p)) {
      toggle();
      return;
    }
  }
  auto [first, end] = linkCharacters();
  if (first >= end) return;
  int index = hit.layout.characterIndexAt(p);
  // The layout answers the nearest character on the line; only a tap on the character counts.
  if (index < first || index >= end || !hit.layout.characterRect(index).contains(p)) return;
  if (onLinkTap) onLinkTap(*this);
}

void LinkLabel::toggle() {
  agreed_ = !agreed_;
  // Set on the next turn, from the state then, so toggles in one turn end in the last state.
  auto weak = std::weak_ptr<LinkLabel>(std::static_pointer_cast<LinkLabel>(shared_from_this()));
  MainLoop::shared().post([weak] {
    auto self = weak.lock();
    if (!self) return;
    Animator::transitionCrossDissolve(self, kTransitionDuration,
                                      [&] { self->setAttributedText(self->buildText()); });
  });
}

void LinkLabel::setAgreed(bool value) {
  // Storing the opposite first lets toggle land on the requested value, and the picture is rebuilt
  // even when the state was already right.
  agreed_ = !value;
  toggle();
}

}  // namespace sdk
