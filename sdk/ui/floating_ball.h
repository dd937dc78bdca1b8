// The floating ball: a small draggable picture over the game that opens the user center. It
// lives in a window of its own (an SdkWindow above the alerts) that lets every touch outside the
// ball fall through to the game; it sticks to the nearest edge of the movement area, dims and
// tucks itself in after a few seconds of rest, shows a red badge dot when a pushed message asks
// for it, and can be dragged onto a hide zone (a quarter disc in the bottom-right corner, a half
// disc at the bottom middle in landscape) to remove it until it is next shown.
//
// The core shows it after login and hides it at logout; the web user-center page hides it while
// open; the push channel sets its badge messages.
//
// Threads: `show` and `hide` may be called from any thread; they post their work to the main
// loop. Everything else is main-thread only (gestures, timers and the orientation observer
// arrive there).
//
// Stored position: after the player drops the ball (a drag that ends outside the hide zone, or a
// hide confirmation cancelled) and it has snapped to its edge, its awake centre is written under
// the theme's `ballPositionKey` in the phone's point text form ("{x, y}"). The next first show
// (in this run or after a relaunch) starts there and snaps to the edge that is nearest in the
// area of that moment. Snaps the ball makes on its own (showing, rotating) store nothing, so the
// default place (the right edge, halfway down) follows the screen until the player picks one.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/main_loop.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/value.h"
#include "platform/ui/controls.h"
#include "platform/ui/gestures.h"
#include "sdk/resources/record.h"
#include "sdk/ui/sdk_page.h"
#include "sdk/ui/sdk_window.h"

namespace sdk {

// The edge the ball sticks to (numbered as the badge and rest rules use them).
enum class BallEdge : int { None = 0, Top = 1, Left = 2, Right = 3, Bottom = 4 };

class FloatingBall : public platform::ui::Control {
 public:
  // What a tap does; `link` is the badge message's link (absent without one).
  using TapHandler = std::function<void(const Text& link)>;

  static constexpr double kBallSize = 60;
  static constexpr double kBadgeSize = 8;
  static constexpr double kAnimationDuration = 0.3;
  // A snap whose target is nearer than this on the same edge does not move the ball.
  static constexpr double kSnapTolerance = 5;

  // The singleton, made and set up on first use. Main thread.
  static std::shared_ptr<FloatingBall> shared();
  // Tests only, by convention (ScopedSdkState): takes the ball's window down at once and forgets
  // the ball, so the next use makes a new one.
  static void resetForTesting();

  // ---- any thread ----
  // Shows the ball with the theme's `iconBall` and the server's ball picture (when it sent one),
  // making its window on the first show after a hide; then it snaps to the nearest edge and its
  // rest timer starts.
  static void show();
  // Takes the ball's window away. The rest timer is left running; when it fires it only moves
  // the detached ball.
  static void hide();

  // ---- main thread ----
  // Stores the message (a dictionary; anything else clears it). While the ball is shown, the
  // message's type value shows the dot (`badgeTypeShow`, `badgeTypeShowUntilTap`), hides it
  // (`badgeTypeHide`) or leaves it; while hidden the dot is not changed.
  void setBadgeMessage(const platform::Value& message);
  void setTapHandler(TapHandler handler) { tapHandler_ = std::move(handler); }
  // The tap handler that opens the web user center through the page router (page kind 3): with
  // the badge's link when it is not blank, else with the server's `userCenterUrl`; with neither,
  // or while no user-center page class is registered, a tap opens nothing. `delegate` is held
  // weakly and becomes the page's delegate.
  static TapHandler userCenterTapHandler(std::weak_ptr<PageDelegate> delegate);

  // Settings (main thread).
  double edgeMargin() const { return edgeMargin_; }
  void setEdgeMargin(double m) { edgeMargin_ = m; }
  // 0 or less: the ball never rests.
  double restDelay() const { return restDelay_; }
  void setRestDelay(double seconds) { restDelay_ = seconds; }
  bool snapEnabled() const { return snapEnabled_; }
  void setSnapEnabled(bool on) { snapEnabled_ = on; }

  // ---- inspection (main thread; tests and the UI dump) ----
  const SdkWindowPtr& ballWindow() const { return ballWindow_; }
  platform::ui::WindowPtr rememberedWindow() const { return rememberedWindow_.lock(); }
  const platform::ui::ImageViewPtr& imageView() const { return imageView_; }
  const platform::ui::ViewPtr& badgeDot() const { return badgeDot_; }
  const platform::ui::ViewPtr& hideZone() const { return hideZone_; }
  const platform::ui::LabelPtr& hideZoneLabel() const { return hideZoneLabel_; }
  BallEdge edge() const { return edge_; }
  const platform::EdgeInsets& insets() const { return insets_; }
  const platform::ui::Rect& referenceRect() const { return referenceRect_; }
  // The reference rectangle less the insets; the ball's centre stays half its size inside it.
  platform::ui::Rect movementArea() const;
  bool isSnapping() const { return isSnapping_; }
  bool isRestTimerRunning() const { return restTimer_.isValid(); }
  bool nearZone() const { return nearZone_; }
  bool inZone() const { return inZone_; }
  bool dropHides() const { return dropHides_; }
  const platform::Value& badgeMessage() const { return badgeMessage_; }
  bool hasTapHandler() const { return bool(tapHandler_); }

  std::string className() const override { return "FloatingBall"; }
  ~FloatingBall() override;

 private:
  FloatingBall();
  void setUp();

  void showOnMain(platform::ui::ImagePtr image, Text imageUrl);
  void hideOnMain();
  // The ball's window never keeps key status: an SDK page under it keeps it (its keyboard
  // avoidance and the next toast need it), else the game window that had it.
  void giveUpKeyStatus();
  void makeWindow();
  void measureArea();
  void restorePosition();
  void placeHideZone();
  void storePosition();

  // Snaps to the nearest edge of the movement area. An animated snap asked for while another
  // runs is made once that one has finished (so a rotation during a snap is not lost).
  void snapToEdge(bool animated);
  void snapFinished(unsigned generation);
  void startRestTimer();
  void stopRestTimer();
  void rest();

  void handlePan(platform::ui::GestureRecognizer& g);
  void dragBegan();
  void dragChanged(platform::ui::PanGestureRecognizer& pan);
  void dragEnded();
  void confirmHide();
  void handleTap(platform::ui::GestureRecognizer& g);
  void orientationChanged();

  platform::ui::Point clampedIntoArea(platform::ui::Point c) const;
  Text badgeText(const Text& key) const;

  SdkWindowPtr ballWindow_;
  std::weak_ptr<platform::ui::Window> rememberedWindow_;
  platform::ui::ImageViewPtr imageView_;
  platform::ui::ViewPtr badgeDot_;
  platform::ui::ViewPtr hideZone_;
  platform::ui::LabelPtr hideZoneLabel_;
  platform::TimerHandle restTimer_;
  platform::ui::ImagePtr ballImage_;
  Text ballImageUrl_;

  double edgeMargin_ = 10;
  double restDelay_ = 3.0;
  bool snapEnabled_ = true;
  BallEdge edge_ = BallEdge::None;
  platform::EdgeInsets insets_;
  platform::ui::Rect referenceRect_;
  platform::ui::Point dragStartCenter_;
  bool isSnapping_ = false;
  unsigned snapGeneration_ = 0;
  bool snapAgain_ = false;
  // The current pan began while a snap ran: it is ignored to its end.
  bool panIgnored_ = false;
  bool nearZone_ = false;
  bool inZone_ = false;
  bool dropHides_ = false;
  TapHandler tapHandler_;
  platform::Value badgeMessage_;

  std::shared_ptr<platform::ui::PanGestureRecognizer> pan_;
  std::shared_ptr<platform::ui::TapGestureRecognizer> tap_;
  platform::NotificationCenter::ObserverToken orientationObserver_;
};

using FloatingBallPtr = std::shared_ptr<FloatingBall>;

}  // namespace sdk
