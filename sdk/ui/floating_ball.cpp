/*
 * Runs a draggable ball in a window of its own over the game, from showing and dragging to
 * resting, tapping and hiding. A show builds the window if there is none, measures the area the
 * ball may move in, places ball and hide zone, then snaps to an edge and starts the rest timer.
 * Snapping, clamping and zone placement work from the rectangle and insets stored by measureArea,
 * so measuring has to come first. Pan events move the ball and record whether a drop would hide
 * it; the end of the drag then either asks for confirmation or snaps, stores the position and
 * rests. An empty ballWindow_ means hidden, and callbacks that may arrive late check it.
 */
#include "sdk/ui/floating_ball.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/foundation/user_defaults.h"
#include "platform/foundation/weak_target.h"
#include "platform/ui/animation.h"
#include "platform/ui/remote_image.h"
#include "platform/ui/services.h"
#include "platform/ui/text.h"
#include "platform/ui/window.h"
#include "sdk/config/sdk_config.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/base_page.h"
#include "sdk/ui/page_router.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_factory.h"

namespace sdk {

using platform::MainLoop;
using platform::Value;
using platform::weakTarget;
using platform::ui::AnimationOptions;
using platform::ui::Animator;
using platform::ui::Application;
using platform::ui::Color;
using platform::ui::GestureRecognizer;
using platform::ui::GestureState;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Transform;
using platform::ui::WindowPtr;

namespace {

// Above the alerts, so the ball stays over every SDK page.
constexpr double kBallWindowLevel = platform::ui::WindowLevel::Alert + 1000;
constexpr double kZoneAlpha = 0.7;
// Holds only until the first show, when placeHideZone sets a radius of half the zone's side: 120,
// or 90 in landscape.
constexpr double kZoneInitialCornerRadius = 20;
// Both scales are relative to the resting size. Each new transform replaces the last, so moving
// from near to inside goes from 1.2 to 1.3, not to 1.2 times 1.3.
constexpr double kZoneNearScale = 1.2;
constexpr double kZoneInsideScale = 1.3;
// How far around the hide zone the ball counts as near it.
constexpr double kNearSideGrowth = 280;
// Smaller in landscape because the screen is low: at a height of 400 the zone starts at y 310 and
// the near area at 210, where a growth of 280 would start it at 30.
constexpr double kNearVerticalGrowthLandscape = 100;
constexpr double kNearVerticalGrowth = 280;
constexpr double kRestingAlpha = 0.5;
constexpr double kZoneLabelWidth = 80, kZoneLabelHeight = 40, kZoneLabelFontSize = 14;

// Absent text counts as blank, so a false result also promises a value and callers may dereference
// the text without another check.
bool blank(const Text& t) {
  return !t || platform::isBlank(std::string_view(*t));
}

// Any other orientation value, an unknown one included, is laid out as portrait.
bool isLandscape(int orientation) {
  return orientation == platform::ui::OrientationLandscapeRight ||
         orientation == platform::ui::OrientationLandscapeLeft;
}

// Never destroyed: the ball, its window and its snap animation stay to the very end of the
// process, so exit handlers never tear them down under a running animation.
std::shared_ptr<FloatingBall>& slot() {
  static auto* ball = new std::shared_ptr<FloatingBall>();
  return *ball;
}

// The window key status goes back to: the first game window of the first foreground-active
// scene, else the key window.
WindowPtr findGameWindow() {
  auto& presenter = Presenter::shared();
  for (auto& scene : Application::shared().connectedScenes()) {
    if (!scene || scene->activationState() != platform::ui::SceneActivationState::ForegroundActive) continue;
    for (auto& w : scene->windows())
      if (!presenter.isSdkWindow(w.get())) return w;
    // The search ends with the first active scene even if it held no game window; later scenes are
    // not tried.
    break;
  }
  return Application::shared().keyWindow();
}

}  // namespace

// ---- the singleton ----

FloatingBall::FloatingBall() = default;

FloatingBall::~FloatingBall() {
  restTimer_.cancel();
  orientationObserver_.reset();
}

std::shared_ptr<FloatingBall> FloatingBall::shared() {
  auto& ball = slot();
  if (!ball) {
    // The private constructor rules out std::make_shared. setUp runs only after the shared pointer
    // owns the ball, because weak and shared references to it cannot be formed inside the
    // constructor.
    ball = std::shared_ptr<FloatingBall>(new FloatingBall());
    ball->setUp();
  }
  return ball;
}

void FloatingBall::resetForTesting() {
  // The slot is emptied before the teardown starts, while the local pointer keeps the old ball
  // alive until the function returns.
  auto ball = std::exchange(slot(), nullptr);
  if (!ball) return;
  ball->restTimer_.cancel();
  ball->orientationObserver_.reset();
  if (auto w = std::exchange(ball->ballWindow_, nullptr)) {
    w->resignKeyWindow();
    w->setHidden(true);
  }
  ball->removeFromSuperview();
  ball->hideZone_->removeFromSuperview();
}

void FloatingBall::setUp() {
  setFrame({});
  setAccessibilityIdentifier("floatingBall");  // scripted runs tap it by this name
  imageView_ = std::make_shared<platform::ui::ImageView>();
  imageView_->contentMode = platform::ui::ContentMode::ScaleAspectFit;
  addSubview(imageView_);

  // Made here but added to the ball in makeWindow, after the image view, so that it is drawn over
  // the picture. Its centre lies on a corner of the ball, and snapToEdge moves it to another
  // corner as the edge changes.
  badgeDot_ = std::make_shared<platform::ui::View>(Rect{0, 0, kBadgeSize, kBadgeSize});
  badgeDot_->setBackgroundColor(Color{1, 0, 0, 1});
  badgeDot_->setCornerRadius(kBadgeSize / 2);
  badgeDot_->setHidden(true);
  badgeDot_->setCenter({kBallSize, 0});
  badgeDot_->setUserInteractionEnabled(false);

  hideZone_ = std::make_shared<platform::ui::View>();
  hideZone_->setBackgroundColor(Color::gray(0, kZoneAlpha));
  hideZone_->setCornerRadius(kZoneInitialCornerRadius);
  hideZone_->setClipsToBounds(true);
  hideZone_->setAlpha(0);
  // The zone only shows where to drop the ball; touches on it reach the game.
  hideZone_->setUserInteractionEnabled(false);
  hideZoneLabel_ = std::make_shared<platform::ui::Label>(str(StyleFactory::uiTexts()->txtBallZone));
  hideZoneLabel_->setFrame({0, 0, kZoneLabelWidth, kZoneLabelHeight});
  hideZoneLabel_->setTextColor(Color::white());
  hideZoneLabel_->setFont(platform::ui::Font::system(kZoneLabelFontSize));
  hideZoneLabel_->setTextAlignment(platform::ui::TextAlignment::Center);
  hideZoneLabel_->setNumberOfLines(0);
  hideZone_->addSubview(hideZoneLabel_);

  pan_ = std::make_shared<platform::ui::PanGestureRecognizer>(
      weakTarget(this, [](FloatingBall& b, GestureRecognizer& g) { b.handlePan(g); }));
  addGestureRecognizer(pan_);
  tap_ = std::make_shared<platform::ui::TapGestureRecognizer>(
      weakTarget(this, [](FloatingBall& b, GestureRecognizer& g) { b.handleTap(g); }));
  addGestureRecognizer(tap_);

  orientationObserver_ = platform::NotificationCenter::shared().addObserver(
      platform::ui::kStatusBarOrientationDidChangeNotification,
      weakTarget(this, &FloatingBall::orientationChanged), platform::NotificationCenter::Delivery::MainLoop);
}

// ---- show and hide ----

void FloatingBall::show() {
  // The theme and the server's picture address are read inside the posted task, so they are the
  // values current when the ball appears, not when show was called.
  MainLoop::shared().post([] {
    auto ball = shared();
    ball->showOnMain(bundleImage(StyleFactory::uiTheme()->iconBall), StyleFactory::floatingBallIconUrl());
  });
}

void FloatingBall::hide() {
  MainLoop::shared().post([] {
    // Looks in the slot rather than calling shared(), so hiding before the first show does not
    // create a ball.
    if (auto& ball = slot()) ball->hideOnMain();
  });
}

void FloatingBall::showOnMain(platform::ui::ImagePtr image, Text imageUrl) {
  ballImage_ = std::move(image);
  ballImageUrl_ = std::move(imageUrl);
  // The order counts: makeWindow gives the ball its size and a window to fall back on for
  // measuring, and measureArea fills the rectangle that the two placing steps read. If the window
  // is already up, the ball keeps its place and only the steps below run.
  if (!ballWindow_) {
    makeWindow();
    measureArea();
    restorePosition();
    placeHideZone();
  }
  // This call shows the window but also takes key status, so giving it up has to follow directly
  // or the game's or page's keyboard input would lose its window.
  ballWindow_->makeKeyAndVisible();
  giveUpKeyStatus();
  snapToEdge(true);
  startRestTimer();
}

void FloatingBall::makeWindow() {
  // Looked up before the ball's window exists, because the key window fallback could otherwise
  // return the ball's own window.
  rememberedWindow_ = findGameWindow();
  std::shared_ptr<platform::ui::Scene> scene;
  for (auto& s : Application::shared().connectedScenes())
    if (s && s->activationState() == platform::ui::SceneActivationState::ForegroundActive) {
      scene = s;
      break;
    }
  auto window = scene ? std::make_shared<SdkWindow>(scene)
                      : std::make_shared<SdkWindow>(platform::ui::Screen::main().bounds());
  window->setBackgroundColor(Color::clear());
  window->setClipsToBounds(true);
  window->setWindowLevel(kBallWindowLevel);
  window->setRootViewController(std::make_shared<BasePage>());
  window->setHidden(false);
  // Stored before key status is handed on, since giveUpKeyStatus passes this member to the
  // presenter's search for a page window.
  ballWindow_ = window;
  window->resignKeyWindow();
  giveUpKeyStatus();

  addSubview(badgeDot_);
  // The size has to be set before the image view copies the bounds and before restorePosition uses
  // half the width. The origin is provisional.
  setFrame({0, 0, kBallSize, kBallSize});
  imageView_->setImage(ballImage_);
  if (!blank(ballImageUrl_))
    // The local picture stays while the remote one loads, and comes back if it fails.
    platform::ui::setImageWithUrl(imageView_, *ballImageUrl_, ballImage_);
  imageView_->setFrame(bounds());
  window->addSubview(shared_from_this());
  window->addSubview(hideZone_);
}

// The game window is held weakly: if it has been destroyed since makeWindow, the choice falls
// through to the presenter.
void FloatingBall::giveUpKeyStatus() {
  auto& presenter = Presenter::shared();
  if (auto page = presenter.topPageWindow(ballWindow_.get()))
    page->makeKeyWindow();
  else if (auto remembered = rememberedWindow_.lock())
    remembered->makeKeyWindow();
  else
    presenter.restoreGameKeyWindow();
}

void FloatingBall::hideOnMain() {
  // Emptying the member first makes a second hide return at once and marks the ball as hidden for
  // a drag or alert still in progress. The next show then builds a new window and measures and
  // places the ball afresh.
  auto window = std::exchange(ballWindow_, nullptr);
  if (!window) return;
  window->resignKeyWindow();
  window->setHidden(true);
}

// ---- measuring and placing ----

Rect FloatingBall::movementArea() const {
  const Rect& r = referenceRect_;
  return {r.x() + insets_.left, r.y() + insets_.top, r.width() - insets_.left - insets_.right,
          r.height() - insets_.top - insets_.bottom};
}

void FloatingBall::measureArea() {
  // Measures the window that has key status, which is normally the game's or a page's because the
  // ball gives its own away. The ball's window and then the screen are fallbacks.
  auto key = Presenter::shared().keyWindow();
  platform::ui::View* reference = key ? static_cast<platform::ui::View*>(key.get()) : ballWindow_.get();
  referenceRect_ = reference ? reference->bounds() : platform::ui::Screen::main().bounds();
  insets_ = {};
  if (!hasNotch() || !reference) return;
  auto s = reference->safeAreaInsets();
  switch (Application::shared().statusBarOrientation()) {
    case platform::ui::OrientationPortrait:
      // The insets run top, left, bottom, right. With a top safe area of 50 they become 40, 5, 15,
      // 5, so a 400 by 800 window leaves an area at {5, 40} that is 390 wide and 745 high.
      insets_ = {s.top - 10, 5, 15, 5};
      break;
    case platform::ui::OrientationPortraitUpsideDown:
      insets_ = {15, 5, s.bottom - 10, 5};
      break;
    case platform::ui::OrientationLandscapeRight:
      insets_ = {5, s.right - 10, 15, 5};
      break;
    case platform::ui::OrientationLandscapeLeft:
      insets_ = {5, 5, 15, s.left - 10};
      break;
    default:
      insets_ = s;
      break;
  }
}

// A blank key, a missing entry and text that does not parse all lead to the default place. A
// stored point is used as it stands, even if the screen has changed since; the snap that follows
// in showOnMain fits it to the present area.
void FloatingBall::restorePosition() {
  const Text& key = StyleFactory::uiTheme()->ballPositionKey;
  if (!blank(key))
    if (auto text = platform::UserDefaults::standard().text(*key))
      if (auto point = platform::ui::pointFromString(*text)) {
        setCenter(*point);
        return;
      }
  // The default is already a snap position: in a 400 by 800 area without insets it is {360, 400},
  // which leaves the 10 point margin beside a ball of half width 30.
  Rect a = movementArea();
  setCenter({a.maxX() - bounds().width() / 2 - edgeMargin_, a.midY()});
}

void FloatingBall::storePosition() {
  const Text& key = StyleFactory::uiTheme()->ballPositionKey;
  if (blank(key)) return;
  platform::UserDefaults::standard().setText(*key, platform::ui::pointToString(center()));
}

void FloatingBall::placeHideZone() {
  double w = referenceRect_.width(), h = referenceRect_.height();
  // Placed unscaled: the frame rules are for the zone at rest.
  Transform shown = hideZone_->transform();
  hideZone_->setTransform(Transform::identity());
  if (isLandscape(Application::shared().statusBarOrientation())) {
    // The frame hangs half below the screen: at 800 by 400 it is {310, 310, 180, 180}, centred on
    // the bottom edge, so a half disc shows. The label sits in the middle of the visible 180 by 90
    // part.
    hideZone_->setFrame({(w - 180) / 2, h - 90, 180, 180});
    hideZone_->setCornerRadius(90);
    hideZoneLabel_->setCenter({90, 45});
  } else {
    // Centred on the bottom-right corner: at 400 by 800 the frame is {280, 680, 240, 240} and only
    // its top-left quarter is on screen. The label's centre has to stay within that 120 by 120
    // part.
    hideZone_->setFrame({w - 120, h - 120, 240, 240});
    hideZone_->setCornerRadius(120);
    hideZoneLabel_->setCenter({80, 60});
  }
  hideZone_->setTransform(shown);
}

// Keeps the whole ball inside, not just its centre: in an area from x 5 to 395 the centre may run
// from 35 to 365. The lambda handles crossed limits itself because std::clamp is undefined when
// the low one exceeds the high one.
Point FloatingBall::clampedIntoArea(Point c) const {
  Rect a = movementArea();
  double hw = bounds().width() / 2, hh = bounds().height() / 2;
  // An area narrower than the ball keeps it centred in the area.
  auto clamp = [](double v, double lo, double hi) { return lo > hi ? (lo + hi) / 2 : std::clamp(v, lo, hi); };
  return {clamp(c.x, a.minX() + hw, a.maxX() - hw), clamp(c.y, a.minY() + hh, a.maxY() - hh)};
}

// ---- snapping and resting ----

void FloatingBall::snapToEdge(bool animated) {
  if (!snapEnabled_) return;
  if (isSnapping_ && animated) {
    // One flag is enough for any number of requests, since the repeated snap measures from the
    // centre and area of that later moment.
    snapAgain_ = true;
    return;
  }
  Rect a = movementArea();
  Point c = center();
  double w = bounds().width(), h = bounds().height();
  // In this order, so a tie goes to the earlier one: left before right, sides before top and
  // bottom.
  struct Candidate {
    // Measured from the ball's centre, and negative when the centre lies beyond that edge, as it
    // can after a rotation; such an edge then beats those the centre is inside of.
    double distance;
    BallEdge edge;
  } candidates[] = {{c.x - a.minX(), BallEdge::Left},
                    {a.maxX() - c.x, BallEdge::Right},
                    {c.y - a.minY(), BallEdge::Top},
                    {a.maxY() - c.y, BallEdge::Bottom}};
  // In a 400 by 800 area a centre of {150, 100} gives left 150, right 250, top 100 and bottom 700.
  // Top wins, and with a margin of 10 the target is {150, 40}.
  Candidate best = candidates[0];
  for (auto& k : candidates)
    if (k.distance < best.distance) best = k;

  Point target = c;
  Point badge;
  // The badge goes to a corner on the side facing away from the edge, so it stays in view when the
  // ball tucks in.
  switch (best.edge) {
    case BallEdge::Top:
      target = {c.x, a.minY() + h / 2 + edgeMargin_};
      badge = {w, h};
      break;
    case BallEdge::Left:
      target = {a.minX() + w / 2 + edgeMargin_, c.y};
      badge = {w, 0};
      break;
    case BallEdge::Right:
      target = {a.maxX() - w / 2 - edgeMargin_, c.y};
      badge = {0, 0};
      break;
    default:
      target = {c.x, a.maxY() - h / 2 - edgeMargin_};
      badge = {w, 0};
      break;
  }
  // The switch fixes only the coordinate across the edge. This also brings the one along it into
  // range, such as a y of 10 on the left edge, which becomes 30 if the area starts at 0.
  target = clampedIntoArea(target);
  // The edge has to match too, so the first snap, with the edge still None, goes on to record the
  // edge and place the badge. A ball at rest is off its target by the margin, 10 by default, and
  // so is moved back out.
  if (best.edge == edge_ && std::hypot(target.x - c.x, target.y - c.y) < kSnapTolerance) return;

  edge_ = best.edge;
  isSnapping_ = true;
  // Each snap gets its own number, so the completion of a replaced animation cannot end the newer
  // snap's busy state.
  unsigned generation = ++snapGeneration_;
  // The changes capture locals by reference and so must run before animate returns. The completion
  // runs later and therefore takes the number by value.
  Animator::animate(
      animated ? kAnimationDuration : 0,
      [&] {
        setCenter(target);
        badgeDot_->setCenter(badge);
      },
      weakTarget(this, [generation](FloatingBall& b, bool) { b.snapFinished(generation); }));
}

void FloatingBall::snapFinished(unsigned generation) {
  if (generation != snapGeneration_) return;
  // Has to be cleared before the repeat below, or snapToEdge would see a snap still running and
  // merely queue itself again.
  isSnapping_ = false;
  if (std::exchange(snapAgain_, false)) snapToEdge(true);
}

void FloatingBall::startRestTimer() {
  if (restDelay_ <= 0) return;
  // A pending rest is dropped first, so the delay counts from the latest call and two timers never
  // run together.
  stopRestTimer();
  restTimer_ = MainLoop::shared().postAfter(restDelay_, weakTarget(this, &FloatingBall::rest));
}

void FloatingBall::stopRestTimer() {
  restTimer_.cancel();
  restTimer_ = {};
}

// Gives back the margin that the snap left: at the right edge of a 400 wide area the centre goes
// from 360 to 370 and the ball touches the edge. Only the picture is dimmed, so the badge dot
// keeps its full strength.
void FloatingBall::rest() {
  restTimer_ = {};
  Point c = center();
  switch (edge_) {
    case BallEdge::Top:
      c.y -= edgeMargin_;
      break;
    case BallEdge::Left:
      c.x -= edgeMargin_;
      break;
    case BallEdge::Right:
      c.x += edgeMargin_;
      break;
    case BallEdge::Bottom:
      c.y += edgeMargin_;
      break;
    default:
      break;
  }
  Animator::animate(kAnimationDuration, [&] {
    imageView_->setAlpha(kRestingAlpha);
    setCenter(c);
  });
}

// ---- dragging ----

void FloatingBall::handlePan(GestureRecognizer& g) {
  auto* pan = dynamic_cast<platform::ui::PanGestureRecognizer*>(&g);
  if (!pan) return;
  switch (g.state()) {
    case GestureState::Began:
      // Decided once per gesture. dragBegan records the start centre, so a pan skipped here cannot
      // be taken up halfway through.
      panIgnored_ = isSnapping_;
      if (!panIgnored_) dragBegan();
      break;
    case GestureState::Changed:
      if (!panIgnored_) dragChanged(*pan);
      break;
    case GestureState::Ended:
    case GestureState::Cancelled:
      // A cancelled pan is finished like a lifted finger, which also fades the hide zone out. The
      // flag is reset either way for the next pan.
      if (!std::exchange(panIgnored_, false)) dragEnded();
      break;
    default:
      break;
  }
}

void FloatingBall::dragBegan() {
  dragStartCenter_ = center();
  imageView_->setAlpha(1);
  // Otherwise the rest could fire during the drag and shift and dim the ball under the finger.
  stopRestTimer();
  inZone_ = nearZone_ = dropHides_ = false;
  // A rest animation or the fade of the previous drag's zone may still be running and would
  // compete with the values set by this drag.
  Animator::removeAllAnimations(*this);
  Animator::removeAllAnimations(*hideZone_);
  hideZone_->setAlpha(0);
  hideZone_->setTransform(Transform::identity());
}

void FloatingBall::dragChanged(platform::ui::PanGestureRecognizer& pan) {
  Point t = pan.translationIn(superviewPointer());
  // The translation is the total since the pan began, so it is added to the start centre, not the
  // current one. From x 360 a move of 50 gives 410, held at 370 in a 400 wide area, and the ball
  // follows correctly again when the finger returns.
  Point c = clampedIntoArea({dragStartCenter_.x + t.x, dragStartCenter_.y + t.y});
  setCenter(c);

  // Read once, before either animation below sets a transform, so both tests in this call use the
  // same rectangle.
  Rect zone = hideZone_->frame();
  double vertical = isLandscape(Application::shared().statusBarOrientation()) ? kNearVerticalGrowthLandscape
                                                                              : kNearVerticalGrowth;
  // With the zone at its resting size on a 400 by 800 screen this is {0, 400, 800, 800}, so the
  // zone appears once the ball's centre reaches the lower half.
  Rect nearRect{zone.minX() - kNearSideGrowth, zone.minY() - vertical, zone.width() + 2 * kNearSideGrowth,
                zone.height() + 2 * vertical};
  AnimationOptions fromShown;
  fromShown.duration = kAnimationDuration;
  fromShown.beginFromCurrentState = true;

  bool near = nearRect.contains(c);
  // Pan updates arrive in quick succession; animating only on a change keeps each one from
  // restarting the fade.
  if (near != nearZone_) {
    nearZone_ = near;
    Animator::animate(fromShown, [&] {
      hideZone_->setAlpha(near ? 1 : 0);
      hideZone_->setTransform(near ? Transform::scale(kZoneNearScale, kZoneNearScale)
                                   : Transform::identity());
    });
  }

  bool inside = zone.contains(c);
  if (!inside) {
    if (inZone_)
      // Back to the near size at once (a zero-length animation replaces the one running).
      Animator::animate(0,
                        [&] { hideZone_->setTransform(Transform::scale(kZoneNearScale, kZoneNearScale)); });
    inZone_ = false;
  } else if (!inZone_) {
    platform::ui::ImpactFeedbackGenerator haptic(platform::ui::ImpactFeedbackGenerator::Style::Medium);
    // Runs only on the step from outside to inside, so the player feels one tap per entry however
    // long the ball is held there.
    haptic.prepare();
    haptic.impactOccurred();
    inZone_ = true;
    Animator::animate(fromShown,
                      [&] { hideZone_->setTransform(Transform::scale(kZoneInsideScale, kZoneInsideScale)); });
  }
  // Follows the latest move, so dragging out again before letting go cancels the hide. dragEnded
  // reads and clears it.
  dropHides_ = inside;
}

void FloatingBall::dragEnded() {
  Animator::animate(kAnimationDuration, [&] {
    hideZone_->setAlpha(0);
    hideZone_->setTransform(Transform::identity());
  });
  // The flags are cleared before the window check, so a drag cut short by a hide leaves nothing
  // behind for the next one.
  bool hides = std::exchange(dropHides_, false);
  inZone_ = nearZone_ = false;
  // Hidden while the finger was down: nothing to put back or ask about.
  if (!ballWindow_) return;
  if (hides) {
    // No rest timer is started on this path, so the ball does not tuck itself in while the
    // question is open.
    confirmHide();
    return;
  }
  // The snap sets the centre to its target before storePosition reads it, and resting comes last
  // because it shifts the centre by the margin. Another order would store a place the ball does
  // not return to.
  snapToEdge(true);
  storePosition();
  startRestTimer();
}

void FloatingBall::confirmHide() {
  // The ball stays where it was dropped while the player decides.
  auto texts = StyleFactory::uiTexts();
  AlertView::showAlert("", str(texts->txtHideBallConfirm), {str(texts->txtCancelled), str(texts->txtConfirm)},
                       weakTarget(this, [](FloatingBall& ball, int index) {
                         // The index follows the button list above: 1 is confirm. Any other value
                         // is treated as a cancel and puts the ball back at an edge.
                         if (index == 1) {
                           ball.hideOnMain();
                           return;
                         }
                         if (!ball.ballWindow_) return;  // hidden meanwhile (a logout)
                         ball.snapToEdge(true);
                         ball.storePosition();
                         ball.startRestTimer();
                       }));
}

// ---- tap and badge ----

Text FloatingBall::badgeText(const Text& key) const {
  // A missing key, a missing entry and a value that is not text give the same answer, so a number
  // sent as the type counts as no type.
  if (!key || !badgeMessage_.isDict()) return std::nullopt;
  const Value* v = badgeMessage_.dict()->find(*key);
  if (!v || !v->isText()) return std::nullopt;
  return *v->text();
}

void FloatingBall::handleTap(GestureRecognizer& g) {
  if (g.state() != GestureState::Ended) return;
  if (badgeMessage_.isNone()) {
    if (tapHandler_) tapHandler_(std::nullopt);
    return;
  }
  auto theme = StyleFactory::uiTheme();
  // Link and type are both read before the handler runs, because it may replace the message.
  Text link = badgeText(theme->badgeLinkKey);
  Text type = badgeText(theme->badgeTypeKey);
  // A copy: the handler may replace itself or the message.
  if (auto handler = tapHandler_) handler(link);
  // This type is used up by one tap: the dot goes and the next tap passes no link. With other
  // types the message stays, and later taps pass its link again.
  if (type && theme->badgeTypeShowUntilTap && *type == *theme->badgeTypeShowUntilTap) {
    badgeDot_->setHidden(true);
    badgeMessage_ = Value();
  }
}

void FloatingBall::setBadgeMessage(const Value& message) {
  // Stored before the window check, so a message that arrives while the ball is hidden still
  // supplies the link for a later tap.
  badgeMessage_ = message.isDict() ? message : Value();
  if (badgeMessage_.isNone() || !ballWindow_) return;
  auto theme = StyleFactory::uiTheme();
  Text type = badgeText(theme->badgeTypeKey);
  if (!type) return;
  // An absent marker matches nothing, so a theme that leaves one out simply has no such type.
  auto is = [&](const Text& marker) { return marker && *type == *marker; };
  if (is(theme->badgeTypeShow) || is(theme->badgeTypeShowUntilTap))
    badgeDot_->setHidden(false);
  else if (is(theme->badgeTypeHide))
    badgeDot_->setHidden(true);
}

FloatingBall::TapHandler FloatingBall::userCenterTapHandler(std::weak_ptr<PageDelegate> delegate) {
  return [delegate](const Text& link) {
    Text address = link;
    if (blank(address)) {
      // Read at each tap, so a configuration that arrives after the handler was made is still
      // used. If the configuration or its links are missing, the address stays absent and the tap
      // ends below.
      auto features = SdkConfig::shared().featureConfig();
      address = features && features->serviceLinks ? features->serviceLinks->userCenterUrl : std::nullopt;
    }
    if (blank(address)) return;
    PageRouter::openPage(PageKind::UserCenter, Value(*address), delegate.lock());
  };
}

// ---- rotation ----

void FloatingBall::orientationChanged() {
  // A hidden ball is measured again when it is next shown.
  if (!ballWindow_) return;
  // The new rectangle has to be in place first, since both the zone and the snap target are
  // computed from it.
  measureArea();
  placeHideZone();
  snapToEdge(true);
}

}  // namespace sdk
