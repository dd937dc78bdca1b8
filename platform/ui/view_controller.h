// Pages: the view controller lifecycle, the navigation container, full-screen presentation,
// alerts and action sheets, and the share sheet.
//
// Lifecycle order: viewDidLoad on first access to view(); viewWillAppear / viewDidAppear when
// the page comes on screen (its window shown, pushed, presented); viewWillDisappear /
// viewDidDisappear when it leaves. Transitions here are never animated, so each pair runs
// back to back: the leaving page's "will", the arriving page's "will", the view swap, the
// leaving page's "did", the arriving page's "did". A page is released when nothing holds it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace platform::ui {

class NavigationController;
class Button;

enum class ModalPresentationStyle { FullScreen, OverFullScreen };
enum class UserInterfaceStyle { Unspecified, Light, Dark };

class BarButtonItem {
 public:
  enum class SystemItem { None, Done, Cancel, Close, Refresh, Action, Bookmarks, Add };
  BarButtonItem(std::string title, std::function<void()> action);
  BarButtonItem(SystemItem item, std::function<void()> action);
  const std::string& title() const { return title_; }
  SystemItem systemItem() const { return system_; }
  std::function<void()> action;
  std::string accessibilityIdentifier;
  // The button that shows the item in a navigation bar (an anchor for popovers), when shown.
  std::shared_ptr<View> view() const { return view_.lock(); }

 private:
  friend class NavigationController;
  std::string title_;
  SystemItem system_ = SystemItem::None;
  std::weak_ptr<View> view_;
};
using BarButtonItemPtr = std::shared_ptr<BarButtonItem>;

struct NavigationItem {
  std::string title;
  std::vector<BarButtonItemPtr> leftItems;
  std::vector<BarButtonItemPtr> rightItems;  // first item outermost (rightmost)
  bool hidesBackButton = false;
};

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
 public:
  ViewController();
  ~ViewController() override;
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;
  // Pages (containers included) alive in the process: leak tests read it before and after.
  static long liveCount();

  ViewPtr view();
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(const ViewPtr& v);
  // Builds the root view; the default is a white view the size of the screen.
  virtual void loadView();

  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) {}
  virtual void viewDidAppear(bool animated) {}
  virtual void viewWillDisappear(bool animated) {}
  virtual void viewDidDisappear(bool animated) {}
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}

  const std::string& title() const { return navigationItem_.title; }
  void setTitle(std::string t);
  NavigationItem& navigationItem() { return navigationItem_; }
  std::shared_ptr<NavigationController> navigationController() const;
  std::shared_ptr<ViewController> parent() const { return parent_.lock(); }

  // Presentation over this page (over its window's topmost presented page).
  void present(const std::shared_ptr<ViewController>& vc, bool animated = false,
               std::function<void()> completion = nullptr);
  void dismiss(bool animated = false, std::function<void()> completion = nullptr);
  std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
  std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
  ModalPresentationStyle modalPresentationStyle = ModalPresentationStyle::FullScreen;
  UserInterfaceStyle overrideUserInterfaceStyle = UserInterfaceStyle::Unspecified;

  // Answers asked by the system.
  virtual bool prefersStatusBarHidden() const { return false; }
  virtual bool prefersHomeIndicatorAutoHidden() const { return false; }
  virtual unsigned preferredScreenEdgesDeferringSystemGestures() const { return 0; }
  virtual bool shouldAutorotate() const { return true; }
  virtual unsigned supportedInterfaceOrientations() const { return OrientationMaskAllButUpsideDown; }

  Responder* nextResponder() const override;

  enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
  Appearance appearance() const { return appearance_; }
  // Drives the appearance callbacks (containers forward them to the children on screen).
  virtual void beginAppearanceTransition(bool appearing, bool animated);
  virtual void endAppearanceTransition();
  bool isOnScreen() const {
    return appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing;
  }

 protected:
  friend class NavigationController;
  friend class Window;
  std::weak_ptr<ViewController> parent_;

 private:
  ViewPtr view_;
  NavigationItem navigationItem_;
  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> presenting_;
  Appearance appearance_ = Appearance::Disappeared;
  bool loading_ = false;
};
using ViewControllerPtr = std::shared_ptr<ViewController>;

// Pages pushed on a navigation container fill it by default; a container that shows its pages
// differently (as cards) answers `frameForChild`. The root page given at construction is pushed
// through `pushViewController` on first use, so a subclass's push rules see it like any other.
class NavigationController : public ViewController {
 public:
  NavigationController() = default;
  explicit NavigationController(const ViewControllerPtr& root);

  const std::vector<ViewControllerPtr>& viewControllers() const;
  ViewControllerPtr topViewController() const;
  virtual void pushViewController(const ViewControllerPtr& vc, bool animated = false);
  virtual ViewControllerPtr popViewController(bool animated = false);
  void popToRootViewController(bool animated = false);
  void popToViewController(const ViewControllerPtr& vc, bool animated = false);
  void setViewControllers(std::vector<ViewControllerPtr> vcs, bool animated = false);

  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated = false);
  bool interactivePopGestureEnabled = true;
  std::shared_ptr<View> navigationBar() const { return bar_; }
  // Rebuilds the bar from the top page's navigation item.
  void updateNavigationBar();

  void loadView() override;
  void beginAppearanceTransition(bool appearing, bool animated) override;
  void endAppearanceTransition() override;
  bool shouldAutorotate() const override;
  unsigned supportedInterfaceOrientations() const override;

  static constexpr double kBarHeight = 44;

 protected:
  // The frame of a page's view in the container's view; the whole bounds by default. Asked
  // whenever the container lays its pages out (after each push and pop, and in its layout pass,
  // so after a rotation too). Return `child.view()->frame()` to let pages keep their own frame.
  virtual Rect frameForChild(ViewController& child) const;

 private:
  friend class NavigationContainerView;
  void show(const ViewControllerPtr& from, const ViewControllerPtr& to);
  void layoutChildren();
  // Pushes the root page given at construction, once the container is owned by a shared_ptr
  // (a push needs weak_from_this, and a subclass's push must be the one that runs).
  void adoptRoot();
  ViewControllerPtr pendingRoot_;
  std::vector<ViewControllerPtr> stack_;
  bool barHidden_ = false;
  std::shared_ptr<View> bar_;
};

// Alerts (a card in the middle) and action sheets (buttons from the bottom; a popover beside
// its anchor on a tablet).
class AlertController : public ViewController {
 public:
  enum class Style { Alert, ActionSheet };
  enum class ActionStyle { Default, Cancel, Destructive };
  struct Action {
    std::string title;
    ActionStyle style = ActionStyle::Default;
    std::function<void()> handler;
  };

  AlertController(std::string title, std::string message, Style style);
  void addAction(std::string title, ActionStyle style, std::function<void()> handler);
  const std::vector<Action>& actions() const { return actions_; }
  const std::string& alertTitle() const { return title_; }
  const std::string& message() const { return message_; }
  Style style() const { return style_; }

  // Popover anchor on a tablet: a view (and a rectangle in it), or a bar button item.
  std::weak_ptr<View> sourceView;
  Rect sourceRect;
  BarButtonItemPtr barButtonItem;

  void loadView() override;
  // Taps the action with this index as the player would.
  void chooseAction(std::size_t index);

 private:
  std::string title_, message_;
  Style style_;
  std::vector<Action> actions_;
};

// The share sheet: records what is shared and offers "Copy" and "Close".
class ActivityViewController : public ViewController {
 public:
  explicit ActivityViewController(List items);
  const List& items() const { return items_; }
  std::weak_ptr<View> sourceView;
  BarButtonItemPtr barButtonItem;
  // Called when the sheet goes away: the chosen activity ("copy" or empty) and whether it ran.
  std::function<void(const std::string& activity, bool completed)> completion;
  void loadView() override;
  void viewDidAppear(bool animated) override;
  void choose(const std::string& activity);

 private:
  List items_;
  bool recorded_ = false;
};

}  // namespace platform::ui
