// The loading indicator: a dark box with a spinner and a text, centred on a view that covers
// (and so blocks touches to) what is under it. One shared indicator serves the key window;
// others cover a given view.
//
// The class-level operations may be called from any thread: they do their work on the main
// loop's next turn and return at once. The instance is main-thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/controls.h"

namespace sdk {

class LoadingView : public platform::ui::View {
 public:
  // Shows the shared indicator on the key window with `text` (the UI texts' loading text when
  // not given). The shared indicator is made once and reused until hideGlobal, even if it was
  // put on another window before.
  static void showGlobal(std::optional<std::string> text = std::nullopt);
  // Stops, removes and forgets the shared indicator; nothing when there is none.
  static void hideGlobal();
  // Covers `host` with a new indicator.
  static void showIn(const platform::ui::ViewPtr& host, std::optional<std::string> text = std::nullopt);
  // Stops and removes every indicator that is a direct subview of `host`.
  static void hideIn(const platform::ui::ViewPtr& host);
  // The shared indicator, or null (main thread).
  static std::shared_ptr<LoadingView> globalLoading();
  // Tests: forgets the shared indicator (main thread).
  static void resetForTesting();

  explicit LoadingView(const platform::ui::Rect& frame);
  std::string className() const override { return "LoadingView"; }

  // The text, with the box as wide as the text on one line plus 16, at least 120 and at most
  // the key window's width (the screen's without one); the box's height stays the same.
  void setText(const std::string& text);
  // Shows the view and starts the spinner; stopAnimating stops it and hides the view.
  void startAnimating();
  void stopAnimating();

  const platform::ui::ViewPtr& boxView() const { return box_; }
  const std::shared_ptr<platform::ui::ActivityIndicatorView>& spinner() const { return spinner_; }
  const platform::ui::LabelPtr& textLabel() const { return textLabel_; }

  static constexpr double kMinimumBoxWidth = 120;
  static constexpr double kTextPadding = 16;

  void layoutSubviews() override;

 private:
  platform::ui::ViewPtr box_;
  std::shared_ptr<platform::ui::ActivityIndicatorView> spinner_;
  platform::ui::LabelPtr textLabel_;
  double boxWidth_ = 0;
};

using LoadingViewPtr = std::shared_ptr<LoadingView>;

}  // namespace sdk
