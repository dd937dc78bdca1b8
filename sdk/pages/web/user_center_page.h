// The web user center (page kind 3, parameter: its address): a panel at the screen's edge — the
// side in landscape, the bottom in portrait, a centred square on tablets — with a white bar
// holding a close image over the web content. While it shows, the floating ball is hidden; when
// it goes and a player is logged in with the ball enabled, the ball comes back. A touch outside
// the panel slides it out (0.3 s) and closes its window.
#pragma once

#include "platform/device/edge_insets.h"
#include "platform/ui/controls.h"
#include "sdk/pages/web/web_page.h"

namespace sdk {

class UserCenterPage : public WebPage {
 public:
  static constexpr double kBarHeight = 44;
  static constexpr double kSlideDuration = 0.3;
  // Extra width of the panel on notched phones held in landscape-left.
  static constexpr double kLandscapeLeftExtra = 5;

  struct Geometry {
    platform::ui::Rect screen;
    double panelSize = 0;  // the style factory's S
    bool pad = false;
    bool notch = false;
    int orientation = 1;            // the status bar's
    platform::EdgeInsets safeArea;  // the key window's
  };
  // The panel's frame for a screen.
  static platform::ui::Rect panelFrame(const Geometry& g);
  static bool isLandscape(int orientation);

  platform::ui::Rect pageFrame(const platform::ui::Rect& containerBounds) const override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void onTouchOutside(const std::vector<platform::ui::Touch>& touches) override;

  const platform::ui::ViewPtr& barView() const { return bar_; }
  const platform::ui::ButtonPtr& panelCloseButton() const { return closeImage_; }

 protected:
  void placeWebView() override;

 private:
  platform::ui::ViewPtr bar_;
  platform::ui::ButtonPtr closeImage_;
  bool slidingOut_ = false;
};

}  // namespace sdk
