#include "sdk/ui/countdown_button.h"

#include "platform/foundation/weak_target.h"
#include "sdk/ui/style_extensions.h"
#include "sdk/ui/style_factory.h"

namespace sdk {

using namespace platform::ui;
using platform::MainLoop;

namespace {
const Color kCountingFill = Color::gray(0.8);
}  // namespace

CountdownButton::CountdownButton(const Rect& frame) : Button(Button::Type::Custom) {
  setFrame(frame);
  idleTitle_ = str(StyleFactory::uiTexts()->txtGetCode);
  setTitle(idleTitle_);
  if (auto c = StyleFactory::primaryColor()) setBackgroundImage(imageWithColor(*c));
  setBackgroundImage(imageWithColor(Color::gray(2.0 / 3).withAlpha(0.5)), ControlStateHighlighted);
  // While it counts the button takes no taps: it must not look like the primary action it was.
  setBackgroundImage(imageWithColor(kCountingFill), ControlStateDisabled);
  titleLabel()->setFont(Font::system(16));
  setCornerRadius(2);
  setClipsToBounds(true);
  contentEdgeInsets.left = contentEdgeInsets.right = 5;
  sizeToFit();
  // The button holds its own actions, so they never outlive it.
  addAction(ControlEvent::TouchUpInside, [this](Control&) { tapped(); });
}

CountdownButton::~CountdownButton() {
  tickTimer_.cancel();
}

void CountdownButton::tapped() {
  start();
  // Called with the countdown already running, so a handler can end it with stop.
  if (onTap) onTap(*this);
}

void CountdownButton::start() {
  if (isCounting()) return;
  setEnabled(false);
  remaining_ = duration;
  showCountdownTitle();
  tickTimer_ = MainLoop::shared().repeating(1, platform::weakTarget(this, &CountdownButton::tick));
}

void CountdownButton::tick() {
  remaining_ -= 1;
  // With a duration of 3 the title shows 3, 2, 1 and the third tick stops.
  if (remaining_ <= 0) {
    stop();
    return;
  }
  showCountdownTitle();
}

void CountdownButton::stop() {
  tickTimer_.cancel();
  tickTimer_ = {};
  setEnabled(true);
  setTitle(idleTitle_);
}

void CountdownButton::showCountdownTitle() {
  // The disabled state's title; the normal state keeps the idle title.
  setTitle(str(StyleFactory::uiTexts()->txtResendCode) + "(" + std::to_string(remaining_) + ")",
           ControlStateDisabled);
}

}  // namespace sdk
