// The agreement label under the login pages: an optional checkbox at the start of the sentence
// and the agreement's name inside it as a link. A tap on the checkbox toggles `agreed`; a tap on
// the link calls onLinkTap. Where a tap falls is found in a text layout built like the label's
// own, so it follows wrapping and centring. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"

namespace sdk {

class LinkLabel : public platform::ui::Label {
 public:
  using LinkTap = std::function<void(LinkLabel&)>;

  // Centred, light grey, as many lines as needed; the checkbox (an inline picture, 20 by 20)
  // before the sentence when `withCheckbox`.
  static std::shared_ptr<LinkLabel> makeAgreementLabel(bool withCheckbox = true);

  bool agreed() const { return agreed_; }
  // Ends in the requested state with the matching picture (shown on the next main-loop turn).
  void setAgreed(bool value);
  bool hasCheckbox() const { return withCheckbox_; }
  LinkTap onLinkTap;

  // What a tap at `point` (in the label's coordinates) does: toggles the checkbox, calls
  // onLinkTap, or nothing. The label's tap recogniser calls it.
  void handleTap(platform::ui::Point point);
  // Where the checkbox and each character of the link are drawn, in the label's coordinates
  // (empty when absent), as the tap test finds them.
  platform::ui::Rect checkboxRect() const;
  std::vector<platform::ui::Rect> linkCharacterRects() const;

  std::string className() const override { return "LinkLabel"; }

  static constexpr double kTransitionDuration = 0.3;

  explicit LinkLabel(bool withCheckbox);

 private:
  struct Hit;
  // The label's text as a fresh layout, and where it sits in the label.
  Hit layoutForHitTesting() const;
  void toggle();
  platform::ui::AttributedString buildText() const;
  // The link's code-point range in the label's text; first > second when absent.
  std::pair<int, int> linkCharacters() const;

  bool agreed_ = false;
  bool withCheckbox_;
  std::string sentence_, linkName_;
};

using LinkLabelPtr = std::shared_ptr<LinkLabel>;

}  // namespace sdk
