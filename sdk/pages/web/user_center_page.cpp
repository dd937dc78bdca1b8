/*
 * Builds the web user center as a panel that slides out at the screen's edge, on top of the base
 * page's web view and loading. pageFrame gathers the live device state and panelFrame turns it
 * into a rectangle. viewDidLoad must settle the address before the base runs, then adds the bar
 * and places the web view again beneath it. The appear and disappear callbacks hide and restore
 * the floating ball, and a touch outside moves the panel off screen before its window closes.
 */
#include "sdk/pages/web/user_center_page.h"

#include "platform/foundation/weak_target.h"
#include "platform/ui/animation.h"
#include "platform/ui/layout.h"
#include "platform/ui/window.h"
#include "sdk/config/sdk_config.h"
#include "sdk/ui/floating_ball.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_extensions.h"
#include "sdk/ui/style_factory.h"

namespace sdk {

using namespace platform::ui;

bool UserCenterPage::isLandscape(int orientation) {
  return orientation == OrientationLandscapeLeft || orientation == OrientationLandscapeRight;
}

// The origin's offset is included, so the screen need not start at 0,0. In portrait at 390 by 844
// with size 360, a notch and a bottom inset of 34, the height is 394 and y is 450, so the panel
// ends at the screen's bottom.
Rect UserCenterPage::panelFrame(const Geometry& g) {
  const Rect& s = g.screen;
  double size = g.panelSize;
  if (g.pad) return {s.midX() - size / 2, s.midY() - size / 2, size, size};
  if (isLandscape(g.orientation)) {
    double width = size;
    // Landscape-right widens the panel by the left inset, landscape-left by the small constant
    // only.
    if (g.notch) width += g.orientation == OrientationLandscapeRight ? g.safeArea.left : kLandscapeLeftExtra;
    return {s.x(), s.y(), width, s.height()};
  }
  double height = size + (g.notch ? g.safeArea.bottom : 0);
  return {s.x(), s.y() + s.height() - height, s.width(), height};
}

Rect UserCenterPage::pageFrame(const Rect& containerBounds) const {
  Geometry g;
  g.screen = containerBounds;
  g.panelSize = StyleFactory::userCenterPanelSize();
  g.pad = isPad();
  g.notch = hasNotch();
  g.orientation = Application::shared().statusBarOrientation();
  // Without a key window the insets stay zero and the panel has just its plain size.
  if (auto key = Presenter::shared().keyWindow()) g.safeArea = key->safeAreaInsets();
  return panelFrame(g);
}

void UserCenterPage::viewDidLoad() {
  // An address set earlier wins over the page parameter. The web view does not exist yet, so this
  // only stores the address and the base's viewDidLoad does the one load.
  if (auto url = pageParam().text(); url && pageUrl().empty()) setPageUrl(*url);
  WebPage::viewDidLoad();
  auto v = view();
  v->setCornerRadius(0);
  auto color = colorFromHex(StyleFactory::userCenterPanelColor());
  v->setBackgroundColor(color ? *color : Color::white());

  bar_ = std::make_shared<View>();
  bar_->setBackgroundColor(Color::white());
  v->addSubview(bar_);
  closeImage_ = std::make_shared<Button>();
  closeImage_->setImage(bundleImage(StyleFactory::uiTheme()->iconPanelClose));
  closeImage_->setAccessibilityIdentifier("userCenterClose");
  closeImage_->addAction(ControlEvent::TouchUpInside,
                         platform::weakTarget(this, [](UserCenterPage& p, Control&) { p.onClose(); }));
  bar_->addSubview(closeImage_);
  pin(bar_).left(anchors(v).left).right(anchors(v).right).top(anchors(v).top).height(kBarHeight);
  pin(closeImage_).right(anchors(bar_).right, -8).centerY(anchors(bar_).centerY).size({32, 32});
  placeWebView();
}

void UserCenterPage::placeWebView() {
  // Called by the base before the bar exists; the bar's own call places it under the bar. The web
  // view comes before the bar among the page's subviews, so in the first layout pass the bar has
  // no frame yet: the web view is placed by the bar's fixed height, not by the bar's bottom edge,
  // or the first layout would put the page's heading under the bar.
  if (!bar_ || !webView()) return;
  auto v = view();
  pin(webView())
      .left(anchors(v).left)
      .right(anchors(v).right)
      .top(anchors(v).top, kBarHeight)
      .bottom(anchors(v).bottom);
}

void UserCenterPage::viewWillAppear(bool animated) {
  WebPage::viewWillAppear(animated);
  FloatingBall::hide();
}

void UserCenterPage::viewDidDisappear(bool animated) {
  WebPage::viewDidDisappear(animated);
  auto features = SdkConfig::shared().featureConfig();
  // The ball needs both configuration levels present and enabled; a missing one counts as
  // disabled.
  bool ballEnabled = features && features->floatingBall && features->floatingBall->enabled;
  Text name = StyleFactory::currentAccountName();
  if (ballEnabled && name && !platform::isBlank(std::string_view(*name))) FloatingBall::show();
}

void UserCenterPage::onTouchOutside(const std::vector<Touch>&) {
  // The flag is never cleared here, so further touches during the slide cannot move the frame
  // again or close the window twice.
  if (slidingOut_ || !isViewLoaded()) return;
  slidingOut_ = true;
  auto v = view();
  Rect frame = v->frame();
  if (isLandscape(Application::shared().statusBarOrientation()))
    frame.origin.x -= frame.width();
  else
    frame.origin.y += frame.height();
  // Taken before the animation and held weakly, so the closing step does not depend on the page
  // and does nothing once the container is gone.
  std::weak_ptr<ViewController> container = navigationController();
  Animator::animate(
      kSlideDuration, [v, frame] { v->setFrame(frame); },
      [container](bool) {
        if (auto c = container.lock()) Presenter::shared().closeWindowOf(c);
      });
}

}  // namespace sdk
