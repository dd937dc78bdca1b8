// A short message over whatever is on screen, in a dark box at the top, in the middle or at the
// bottom of the key window. It springs in, stays for its duration (or until dismissed when the
// duration is 0 or less) and slides or shrinks out. Toasts are not queued: each call shows its
// own at once, and toasts shown together overlap.
//
// The class-level operations may be called from any thread; the toast is built on the main
// loop's next turn. The instance is main-thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/main_loop.h"
#include "platform/ui/controls.h"

namespace sdk {

enum class ToastPosition { Top = 0, Centre = 1, Bottom = 2 };

class Toast : public platform::ui::View {
 public:
  // Shown on the next main-loop turn on the presenter's key window (nothing when none is key).
  static void show(const std::string& message, double duration, ToastPosition position);
  // For two seconds.
  static void showTop(const std::string& message);
  static void showCentre(const std::string& message);
  static void showBottom(const std::string& message);
  // The same at once, on the main thread; answers the toast (null without a key window), for a
  // caller that dismisses it itself.
  static std::shared_ptr<Toast> showNow(const std::string& message, double duration, ToastPosition position);

  // Stops the timer and animates the toast out, then removes it. A second call does nothing.
  void dismiss();

  std::string className() const override { return "Toast"; }
  ToastPosition position() const { return position_; }
  const platform::ui::ViewPtr& boxView() const { return box_; }
  const platform::ui::LabelPtr& messageLabel() const { return messageLabel_; }
  // Whether a dismissal is scheduled (duration over 0, not dismissed yet).
  bool hasDismissTimer() const { return dismissTimer_.isValid(); }
  bool isDismissing() const { return dismissing_; }

  static constexpr double kDefaultDuration = 2;
  static constexpr double kEdgeGap = 30;
  static constexpr double kSpringDuration = 0.3;
  static constexpr double kDismissDuration = 0.25;

  Toast(const std::string& message, ToastPosition position);
  ~Toast() override;
  void layoutSubviews() override;
  platform::ui::ViewPtr hitTest(platform::ui::Point) override { return nullptr; }

 private:
  // The box's transform where it comes from and goes to.
  platform::ui::Transform outsideTransform(double distance) const;

  ToastPosition position_;
  platform::ui::ViewPtr box_;
  platform::ui::LabelPtr messageLabel_;
  platform::TimerHandle dismissTimer_;
  bool dismissing_ = false;
};

using ToastPtr = std::shared_ptr<Toast>;

}  // namespace sdk
