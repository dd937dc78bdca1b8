/*
 * Shows a short message box over the presenter's key window and takes it away again. The show
 * calls post to the main loop, where showNow attaches a window-sized toast, lays it out and
 * springs the box in; a timer or the caller then runs dismiss, which animates it out and detaches
 * it. The position picks both the resting place in layoutSubviews and the transform in
 * outsideTransform, so the box leaves the way it came.
 */
#include "sdk/ui/toast.h"

#include <algorithm>
#include <limits>

#include "platform/foundation/weak_target.h"
#include "platform/ui/animation.h"
#include "platform/ui/window.h"
#include "sdk/ui/presenter.h"

namespace sdk {

using namespace platform::ui;
using platform::MainLoop;

namespace {

constexpr double kSideInset = 16;
constexpr double kTopInset = 10;
constexpr double kEnterDistance = 100;
constexpr double kExitGap = 50;

}  // namespace

Toast::Toast(const std::string& message, ToastPosition position) : position_(position) {
  setUserInteractionEnabled(false);
  setBackgroundColor(Color::clear());
  box_ = std::make_shared<View>();
  // The alpha belongs to the colour, not to the view, so the white text on the box stays opaque.
  box_->setBackgroundColor(Color::black().withAlpha(0.85));
  box_->setCornerRadius(6);
  box_->setClipsToBounds(true);
  addSubview(box_);
  messageLabel_ = std::make_shared<Label>(message);
  messageLabel_->setTextColor(Color::white());
  messageLabel_->setFont(Font::system(14));
  messageLabel_->setTextAlignment(TextAlignment::Center);
  messageLabel_->setNumberOfLines(0);
  messageLabel_->setLineBreakMode(LineBreakMode::WordWrap);
  box_->addSubview(messageLabel_);
}

Toast::~Toast() {
  dismissTimer_.cancel();
}

void Toast::show(const std::string& message, double duration, ToastPosition position) {
  // Captured by value: the caller's string may be gone when the loop runs this.
  MainLoop::shared().post([message, duration, position] { showNow(message, duration, position); });
}

void Toast::showTop(const std::string& message) {
  show(message, kDefaultDuration, ToastPosition::Top);
}
void Toast::showCentre(const std::string& message) {
  show(message, kDefaultDuration, ToastPosition::Centre);
}
void Toast::showBottom(const std::string& message) {
  show(message, kDefaultDuration, ToastPosition::Bottom);
}

std::shared_ptr<Toast> Toast::showNow(const std::string& message, double duration, ToastPosition position) {
  auto window = Presenter::shared().keyWindow();
  if (!window) return nullptr;
  auto toast = std::make_shared<Toast>(message, position);
  toast->setFrame(window->bounds());
  window->addSubview(toast);
  toast->layoutIfNeeded();  // the box's size decides where it comes in from

  // The start state is set unanimated, so the spring covers only the way in. It follows the
  // layout, which places frames untransformed.
  Animator::performWithoutAnimation([&] {
    toast->setAlpha(0);
    toast->box_->setTransform(toast->outsideTransform(kEnterDistance));
  });
  AnimationOptions options;
  options.duration = kSpringDuration;
  options.curve = AnimationCurve::EaseOut;
  Animator::animateSpring(
      kSpringDuration, 0, 0.7, 0.1,
      [&] {
        toast->setAlpha(1);
        toast->box_->setTransform(Transform());
      },
      nullptr, options);
  // The time runs from here, so a 2 second toast spends its first 0.3 seconds springing in. The
  // weak target keeps the timer from holding the toast alive.
  if (duration > 0)
    toast->dismissTimer_ =
        MainLoop::shared().postAfter(duration, platform::weakTarget(toast, &Toast::dismiss));
  return toast;
}

void Toast::dismiss() {
  // The timer and a caller may both get here. The flag is not reset, so a toast is dismissed once.
  if (dismissing_) return;
  dismissing_ = true;
  dismissTimer_.cancel();
  // Held by the completion, so the toast outlives its animation. shared_from_this needs a toast
  // owned by a shared_ptr, as showNow makes it.
  auto self = std::static_pointer_cast<Toast>(shared_from_this());
  double distance = box_->bounds().height() + kExitGap;
  Animator::animate(
      kDismissDuration,
      [&] {
        setAlpha(0);
        box_->setTransform(outsideTransform(distance));
      },
      [self](bool) { self->removeFromSuperview(); });
}

// Positive y is down. The centre has no side to leave by, so it ignores the distance and shrinks
// to 0.8.
Transform Toast::outsideTransform(double distance) const {
  switch (position_) {
    case ToastPosition::Top:
      return Transform::translation(0, -distance);
    case ToastPosition::Bottom:
      return Transform::translation(0, distance);
    case ToastPosition::Centre:
      break;
  }
  return Transform::scale(0.8, 0.8);
}

void Toast::layoutSubviews() {
  View::layoutSubviews();
  Rect b = bounds();
  double maxBox = std::max(0.0, Screen::main().bounds().width() - 40);
  double maxText = std::max(0.0, maxBox - 2 * kSideInset);
  Size text = messageLabel_->sizeThatFits({maxText, std::numeric_limits<double>::infinity()});
  // On a 390 wide screen the box may take 350 and the text 318; a text 100 wide gives a box of
  // 132.
  double w = std::min(maxBox, text.width + 2 * kSideInset);
  double h = text.height + 2 * kTopInset;
  platform::EdgeInsets safe = safeAreaInsets();
  double y = 0;
  switch (position_) {
    case ToastPosition::Top:
      y = b.minY() + safe.top + kEdgeGap;
      break;
    case ToastPosition::Bottom:
      // With a bottom edge at 800, a safe inset of 34 and a box 40 high, y is 800 - 34 - 30 - 40 =
      // 696.
      y = b.maxY() - safe.bottom - kEdgeGap - h;
      break;
    case ToastPosition::Centre:
      y = b.midY() - h / 2;
      break;
  }
  // Frames are placed untransformed: the transform is only the way in and out.
  box_->setFrame({b.midX() - w / 2, y, w, h});
  messageLabel_->setFrame({kSideInset, kTopInset, std::max(0.0, w - 2 * kSideInset), text.height});
}

}  // namespace sdk
