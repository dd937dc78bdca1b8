// Tap and pan recognisers. A touch that moves more than `kPanThreshold` points starts a pan
// (and fails the taps); one that lifts before that is a tap. When a recogniser takes the touch,
// the view under the finger gets touchesCancelled instead of touchesEnded.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/view.h"

namespace platform::ui {

inline constexpr double kPanThreshold = 10;

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
 public:
  using Action = std::function<void(GestureRecognizer&)>;
  virtual ~GestureRecognizer() = default;

  void addAction(Action a) { actions_.push_back(std::move(a)); }
  GestureState state() const { return state_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }
  bool cancelsTouchesInView() const { return cancelsTouches_; }
  void setCancelsTouchesInView(bool c) { cancelsTouches_ = c; }
  // Asked before the recogniser begins (pan) or recognises (tap); refusing fails it.
  std::function<bool(GestureRecognizer&)> shouldBegin;
  // Asked when another recogniser takes the same touch; true lets both run.
  std::function<bool(GestureRecognizer&, GestureRecognizer& other)> shouldRecognizeSimultaneously;

  std::shared_ptr<View> view() const { return view_ ? view_->weak_from_this().lock() : nullptr; }
  View* viewPointer() const { return view_; }
  // The touch's location in `v` (the recogniser's view when null).
  Point locationIn(const View* v = nullptr) const;
  virtual bool isTap() const { return false; }

  // Driven by the application's touch delivery.
  virtual void touchBegan(const Touch& t);
  virtual void touchMoved(const Touch& t) = 0;
  virtual void touchEnded(const Touch& t) = 0;
  virtual void touchCancelled(const Touch& t);
  void reset() { state_ = GestureState::Possible; }
  void fail() { state_ = GestureState::Failed; }
  bool isActive() const { return state_ == GestureState::Began || state_ == GestureState::Changed; }

  void attachTo(View* v) { view_ = v; }

 protected:
  void setState(GestureState s);
  bool askShouldBegin() { return !shouldBegin || shouldBegin(*this); }
  Touch touch_;
  GestureState state_ = GestureState::Possible;

 private:
  View* view_ = nullptr;
  bool enabled_ = true;
  bool cancelsTouches_ = true;
  std::vector<Action> actions_;
};

class TapGestureRecognizer : public GestureRecognizer {
 public:
  explicit TapGestureRecognizer(Action a = nullptr) {
    if (a) addAction(std::move(a));
  }
  bool isTap() const override { return true; }
  void touchMoved(const Touch& t) override;
  void touchEnded(const Touch& t) override;
};

class PanGestureRecognizer : public GestureRecognizer {
 public:
  explicit PanGestureRecognizer(Action a = nullptr) {
    if (a) addAction(std::move(a));
  }
  void touchBegan(const Touch& t) override;
  void touchMoved(const Touch& t) override;
  void touchEnded(const Touch& t) override;
  void touchCancelled(const Touch& t) override;
  // Movement since the pan began, in `v`'s coordinates (its superview's axes when null).
  Point translationIn(const View* v = nullptr) const;
  void setTranslation(Point t, const View* v = nullptr);
  // Points per second over the last movement.
  Point velocityIn(const View* v = nullptr) const;

 private:
  Point startScreen_;
  Point lastScreen_, prevScreen_;
  double lastTime_ = 0, prevTime_ = 0;
};

}  // namespace platform::ui
