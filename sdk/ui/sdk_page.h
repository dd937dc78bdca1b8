// The base of every SDK page: a fixed-size card in the middle of the screen (the navigation
// container dims the game around it), with a back button at the top left and a close button at
// the top right, and a card that moves up out of the keyboard's way.
//
// Pages report to their `pageDelegate`, held weakly. Each caller's delegate implements the
// interface its pages ask for (derived from PageDelegate); a page asks with delegateAs<T>() and
// calls only when the answer is not null.
#pragma once

#include <memory>
#include <vector>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/value.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"
#include "sdk/ui/base_page.h"

namespace sdk {

// What every page delegate is; the operations are on the interfaces derived from it.
class PageDelegate {
 public:
  virtual ~PageDelegate() = default;
};

class SdkPage : public BasePage {
 public:
  SdkPage() = default;
  ~SdkPage() override;

  // ---- what the router gives the page ----
  std::shared_ptr<PageDelegate> pageDelegate() const { return pageDelegate_.lock(); }
  void setPageDelegate(const std::shared_ptr<PageDelegate>& delegate) { pageDelegate_ = delegate; }
  // The delegate when it implements `T`, else null.
  template <class T>
  std::shared_ptr<T> delegateAs() const {
    return std::dynamic_pointer_cast<T>(pageDelegate_.lock());
  }
  const platform::Value& pageParam() const { return pageParam_; }
  void setPageParam(platform::Value param) { pageParam_ = std::move(param); }

  // Made on first access (and by viewDidLoad, which places them).
  const platform::ui::ButtonPtr& backButton();
  const platform::ui::ButtonPtr& closeButton();

  // ---- overridable actions ----
  // Back: on the first page of the container it closes (onClose, then dismiss); otherwise it
  // ends editing and pops one page.
  virtual void onBack();
  // Close: closes the top SDK window and drops a login left pending. Pages that tell their
  // delegate override it and call this.
  virtual void onClose();
  // A touch that began in the dimmed area outside the card: ends editing by default.
  virtual void onTouchOutside(const std::vector<platform::ui::Touch>& touches);

  // The card's frame in its container's bounds: the style factory's page size, centred. Asked
  // when the page is about to appear and whenever the container lays its pages out (so the card
  // stays centred after a rotation). Pages of another shape override it.
  virtual platform::ui::Rect pageFrame(const platform::ui::Rect& containerBounds) const;

  // ---- the platform's calls ----
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void touchesBegan(const std::vector<platform::ui::Touch>& touches) override;

  // The vertical offset the keyboard avoidance asks for a field whose bottom edge is at
  // `fieldBottom` with the keyboard's top at `keyboardTop` (both in screen points, with the
  // container unmoved): 0 when the field is above the keyboard.
  static double keyboardLift(double fieldBottom, double keyboardTop);

 protected:
  // Keyboard avoidance (main-loop observers, hold the page weakly).
  virtual void keyboardWillShow(const platform::Notification& note);
  virtual void keyboardWillHide(const platform::Notification& note);

 private:
  std::weak_ptr<PageDelegate> pageDelegate_;
  platform::Value pageParam_;
  platform::ui::ButtonPtr backButton_, closeButton_;
  platform::NotificationCenter::ObserverToken willShow_, willHide_;
};

using SdkPagePtr = std::shared_ptr<SdkPage>;

// The navigation container every routed page lives in: no bar, no swipe back, a black 0.3
// dimming over the game, pages shown as cards (see SdkPage::pageFrame), the back button hidden
// on the first page, and touches outside the top card handed to that page's onTouchOutside.
class SdkNavigationController : public platform::ui::NavigationController {
 public:
  SdkNavigationController() = default;
  explicit SdkNavigationController(const platform::ui::ViewControllerPtr& root)
      : NavigationController(root) {}

  void viewDidLoad() override;
  void pushViewController(const platform::ui::ViewControllerPtr& vc, bool animated = false) override;
  void touchesBegan(const std::vector<platform::ui::Touch>& touches) override;
  // The top page's answers.
  bool shouldAutorotate() const override;
  unsigned supportedInterfaceOrientations() const override;

 protected:
  platform::ui::Rect frameForChild(platform::ui::ViewController& child) const override;
};

using SdkNavigationControllerPtr = std::shared_ptr<SdkNavigationController>;

// Device queries of the pages' layouts.
struct DeviceQueries {
  // The device's idiom is pad; read once and kept for the process.
  static bool isPad();
  // A phone whose key window has a top inset over 20 or any left or right inset (the bottom
  // inset does not count); computed on every call.
  static bool hasNotch();
  // Tests only, by convention: read the idiom again on next use.
  static void resetForTesting();
};

inline bool isPad() {
  return DeviceQueries::isPad();
}
inline bool hasNotch() {
  return DeviceQueries::hasNotch();
}

}  // namespace sdk
