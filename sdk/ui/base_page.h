// The page class under every SDK screen: it fixes what the SDK's pages tell the system (status
// bar hidden, home indicator not auto-hidden, the game's system gestures deferred on all four
// edges). Its own view is clear, so a BasePage over the game shows only what is added to it.
#pragma once

#include <memory>

#include "platform/ui/view_controller.h"

namespace sdk {

class BasePage : public platform::ui::ViewController {
 public:
  BasePage() = default;
  // A page whose root view is `rootView` (Presenter::presentView).
  explicit BasePage(platform::ui::ViewPtr rootView);

  void loadView() override;
  bool prefersStatusBarHidden() const override { return true; }
  bool prefersHomeIndicatorAutoHidden() const override { return false; }
  unsigned preferredScreenEdgesDeferringSystemGestures() const override { return kAllEdges; }

  static constexpr unsigned kAllEdges = 15;  // top, left, bottom, right

 private:
  platform::ui::ViewPtr givenView_;
};

using BasePagePtr = std::shared_ptr<BasePage>;

}  // namespace sdk
