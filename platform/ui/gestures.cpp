/*
 * Recognises taps and pans from the touches handed to it and runs the registered actions on state
 * changes. A touch starts in the possible state; a tap ends directly on release, while a pan
 * begins once the finger passes the threshold and then reports changes. Failures are silent. Pan
 * positions are kept in screen coordinates and converted to a view's axes when asked for.
 */
#include "platform/ui/gestures.h"

#include <cmath>

namespace platform::ui {

namespace {
double distance(Point a, Point b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}
}  // namespace

Point GestureRecognizer::locationIn(const View* v) const {
  return touch_.locationIn(v ? v : view_);
}

void GestureRecognizer::touchBegan(const Touch& t) {
  touch_ = t;
}
void GestureRecognizer::touchCancelled(const Touch& t) {
  touch_ = t;
  // Actions hear of a cancel if the gesture had begun; otherwise it fails without a call.
  if (isActive())
    setState(GestureState::Cancelled);
  else
    state_ = GestureState::Failed;
}

void GestureRecognizer::setState(GestureState s) {
  state_ = s;
  if (s == GestureState::Failed || s == GestureState::Possible) return;
  // An action may drop the recogniser or edit its actions, so both are held for the loop.
  // shared_from_this() requires the recogniser to be owned by a shared_ptr.
  auto keep = shared_from_this();
  auto actions = actions_;
  for (auto& a : actions)
    if (a) a(*this);
}

void TapGestureRecognizer::touchMoved(const Touch& t) {
  touch_ = t;
  // Measured from the start point, so many small moves add up and still turn the tap into a
  // failure.
  if (state_ == GestureState::Possible && distance(t.screenLocation, t.startScreenLocation) > kPanThreshold)
    state_ = GestureState::Failed;
}

void TapGestureRecognizer::touchEnded(const Touch& t) {
  touch_ = t;
  if (state_ != GestureState::Possible) return;
  if (!askShouldBegin()) {
    state_ = GestureState::Failed;
    return;
  }
  setState(GestureState::Ended);
}

void PanGestureRecognizer::touchBegan(const Touch& t) {
  GestureRecognizer::touchBegan(t);
  startScreen_ = lastScreen_ = prevScreen_ = t.screenLocation;
  lastTime_ = prevTime_ = t.timestamp;
}

void PanGestureRecognizer::touchMoved(const Touch& t) {
  touch_ = t;
  // The last two samples are kept for the velocity. They are updated before the threshold test, so
  // the first action already has a usable speed.
  prevScreen_ = lastScreen_;
  prevTime_ = lastTime_;
  lastScreen_ = t.screenLocation;
  lastTime_ = t.timestamp;
  if (state_ == GestureState::Possible) {
    if (distance(t.screenLocation, t.startScreenLocation) <= kPanThreshold) return;
    if (!askShouldBegin()) {
      state_ = GestureState::Failed;
      return;
    }
    // The translation counts from the touch down point, so the first report includes the distance
    // spent reaching the threshold.
    startScreen_ = t.startScreenLocation;
    setState(GestureState::Began);
  } else if (isActive()) {
    setState(GestureState::Changed);
  }
}

void PanGestureRecognizer::touchEnded(const Touch& t) {
  touch_ = t;
  if (isActive())
    setState(GestureState::Ended);
  else
    state_ = GestureState::Failed;
}

void PanGestureRecognizer::touchCancelled(const Touch& t) {
  GestureRecognizer::touchCancelled(t);
}

namespace {
// A screen-space vector in a view's axes (translation and scale of its ancestors).
Point vectorIn(const View* v, Point d) {
  if (!v) return d;
  // Converting both ends and subtracting cancels the view's offset and leaves its scale.
  Point a = v->convertFromScreen({0, 0}), b = v->convertFromScreen(d);
  return b - a;
}
}  // namespace

Point PanGestureRecognizer::translationIn(const View* v) const {
  // Without a view the superview's axes are used, because the recogniser's own view may be moving
  // with the pan.
  const View* ref = v ? v : (viewPointer() ? viewPointer()->superviewPointer() : nullptr);
  return vectorIn(ref, lastScreen_ - startScreen_);
}

void PanGestureRecognizer::setTranslation(Point t, const View* v) {
  const View* ref = v ? v : (viewPointer() ? viewPointer()->superviewPointer() : nullptr);
  Point screenT = t;
  if (ref) screenT = ref->convertToScreen(t) - ref->convertToScreen({0, 0});
  // Moves the start so that the current translation reads t: with the finger at x 150 and t zero,
  // the start becomes 150 and later values count from there.
  startScreen_ = lastScreen_ - screenT;
}

Point PanGestureRecognizer::velocityIn(const View* v) const {
  double dt = lastTime_ - prevTime_;
  // Samples with the same time give zero velocity and avoid a division by zero. Otherwise 8 points
  // in 0.016 seconds give 500 per second.
  if (dt <= 0) return {};
  Point d = vectorIn(v, lastScreen_ - prevScreen_);
  return {d.x / dt, d.y / dt};
}

}  // namespace platform::ui
