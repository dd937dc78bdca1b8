// Screen, scenes, windows and the application object: the top of the view tree.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace platform::ui {

class Scene;

// Window levels: higher levels are composed above lower ones; equal levels stack in the order
// the windows were last made visible.
namespace WindowLevel {
inline constexpr double Normal = 0;
inline constexpr double StatusBar = 1000;
inline constexpr double Alert = 2000;
}  // namespace WindowLevel

enum class InterfaceIdiom { Phone, Pad };

// Status-bar orientations, numbered as the phone numbers them.
enum InterfaceOrientation : int {
  OrientationUnknown = 0,
  OrientationPortrait = 1,
  OrientationPortraitUpsideDown = 2,
  OrientationLandscapeRight = 3,
  OrientationLandscapeLeft = 4,
};
// Supported-orientation masks of pages.
enum OrientationMask : unsigned {
  OrientationMaskPortrait = 1u << 1,
  OrientationMaskPortraitUpsideDown = 1u << 2,
  OrientationMaskLandscapeRight = 1u << 3,
  OrientationMaskLandscapeLeft = 1u << 4,
  OrientationMaskLandscape = (1u << 3) | (1u << 4),
  OrientationMaskAll = 30,
  OrientationMaskAllButUpsideDown = 26,
};

// The device's screen, from the device profile, turned with the status-bar orientation.
class Screen {
 public:
  static Screen& main();
  Rect bounds() const;  // points, origin 0
  double scale() const;
  // The device's safe-area insets in the current orientation.
  EdgeInsets safeAreaInsets() const;
};

class Window : public View {
 public:
  // A window filling the screen, attached to `scene` when given.
  explicit Window(std::shared_ptr<Scene> scene = nullptr);
  explicit Window(const Rect& frame);
  ~Window() override;
  // Windows alive in the process (they count as views too).
  static long liveCount();

  double windowLevel() const { return level_; }
  void setWindowLevel(double level) { level_ = level; }

  // Shows the window above the others of its level and makes it the key window.
  void makeKeyAndVisible();
  void makeKeyWindow();
  void resignKeyWindow();
  bool isKeyWindow() const;
  virtual void becomeKeyWindow() {}  // hooks, called after the change
  virtual void resignedKeyWindow() {}
  void setHidden(bool hidden) override;

  std::shared_ptr<Scene> windowScene() const { return scene_.lock(); }
  void setWindowScene(const std::shared_ptr<Scene>& scene);

  std::shared_ptr<ViewController> rootViewController() const { return root_; }
  // The page's view fills the window; appearance callbacks follow the window's visibility.
  void setRootViewController(const std::shared_ptr<ViewController>& vc);

  // The first responder inside this window (a text field being edited), or null.
  std::shared_ptr<View> firstResponder() const { return firstResponder_.lock(); }

  std::uint64_t orderStamp() const { return orderStamp_; }
  // Tells the window's pages that it has moved on or off screen.
  void updateAppearance();

 private:
  friend class TextField;
  friend class Application;
  void setFirstResponder(const std::shared_ptr<View>& v) { firstResponder_ = v; }
  void registerWithApplication();

  double level_ = WindowLevel::Normal;
  std::weak_ptr<Scene> scene_;
  std::shared_ptr<ViewController> root_;
  std::weak_ptr<View> firstResponder_;
  std::uint64_t orderStamp_ = 0;
  bool registered_ = false;
  bool rootAppeared_ = false;
};

using WindowPtr = std::shared_ptr<Window>;

enum class SceneActivationState { Unattached, ForegroundActive, ForegroundInactive, Background };

class Scene : public std::enable_shared_from_this<Scene> {
 public:
  SceneActivationState activationState() const { return state_; }
  std::vector<WindowPtr> windows() const;  // alive windows attached to the scene, in order
  WindowPtr keyWindow() const;             // the key window when it belongs to this scene

 private:
  friend class Application;
  friend class Window;
  SceneActivationState state_ = SceneActivationState::ForegroundActive;
  std::vector<std::weak_ptr<Window>> windows_;
};

enum class ApplicationState { Active, Inactive, Background };

inline constexpr const char* kStatusBarOrientationDidChangeNotification =
    "UIApplicationDidChangeStatusBarOrientationNotification";
inline constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* kKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
// Keyboard notification payload keys: seconds (double) and the final frame in screen points
// (a dictionary with x, y, width, height; read it with rectFromValue).
inline constexpr const char* kKeyboardAnimationDurationKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* kKeyboardFrameEndKey = "UIKeyboardFrameEndUserInfoKey";

Value rectToValue(const Rect& r);
Rect rectFromValue(const Value& v);
// The phone's text forms "{x, y}" and "{{x, y}, {w, h}}"; absent on anything else.
std::string pointToString(Point p);
std::optional<Point> pointFromString(const std::string& s);
std::string rectToString(const Rect& r);

// What the system was asked to do that leaves no trace on screen: opened URLs, share sheets,
// haptics, review prompts, saved photos, pasteboard writes. Tests and the UI dump read it.
struct SystemRecord {
  std::string kind;  // "openURL", "share", "haptic", "review", "photo", "pasteboard"
  Value detail;
  double time = 0;
};

class ApplicationMain;

class Application {
 public:
  static Application& shared();
  // Tests only (by convention; tests/support/scoped_sdk_state.h calls it): forgets windows,
  // scenes, records and state (the device profile is read again).
  static void resetForTesting();

  ApplicationState state() const { return state_; }
  // Moves through the usual states, posting the state notifications on the way
  // (background → inactive → active passes "will enter foreground", then "did become active").
  void setState(ApplicationState s);
  InterfaceIdiom idiom() const;
  bool isPad() const { return idiom() == InterfaceIdiom::Pad; }

  // The interface orientation (kept by the device layer, which others below the UI read).
  int statusBarOrientation() const;
  // Posts the orientation notification (payload: {"orientation": n}) when it changes and resizes
  // the full-screen windows.
  void setStatusBarOrientation(int orientation);

  std::vector<std::shared_ptr<Scene>> connectedScenes() const { return scenes_; }
  // Adds a scene (tests of multi-scene set-ups); the first one exists from the start.
  std::shared_ptr<Scene> addScene(SceneActivationState state);
  void setSceneState(const std::shared_ptr<Scene>& scene, SceneActivationState state);

  // Every alive window, in the order they were first shown or attached.
  std::vector<WindowPtr> windows() const;
  WindowPtr keyWindow() const { return key_.lock(); }
  // Visible windows, bottom to top.
  std::vector<WindowPtr> visibleWindowsByLevel() const;
  // The topmost view under a screen point (each window's own hit testing decides whether
  // touches fall through to the windows below).
  ViewPtr hitTest(Point screenPoint, WindowPtr* windowOut = nullptr) const;

  // Appends {"url", "time"} as one JSON line to the device's opened-urls file. The completion
  // (posted to the main loop) answers whether the URL could be handed over.
  bool openURL(const std::string& url, std::function<void(bool)> completion = nullptr);

  void record(std::string kind, Value detail);
  const std::vector<SystemRecord>& records() const { return records_; }
  std::vector<SystemRecord> records(const std::string& kind) const;

  // Touch delivery through hit testing and gesture recognisers (see events.cpp).
  void sendTouch(int touchId, TouchPhase phase, Point screenPoint);

  // The simulated keyboard (see Keyboard in text_field.h): one for the whole application, shown
  // while a text field of any window is first responder. A fresh application starts with it
  // hidden.
  bool isKeyboardShown() const { return keyboard_.shown; }
  std::shared_ptr<View> keyboardOwner() const { return keyboard_.owner.lock(); }

 private:
  friend class Window;
  friend class TextField;
  friend class ApplicationMain;  // launch state and the delegate's state hooks
  struct KeyboardState {
    bool shown = false;
    bool handingOver = false;  // the owner is resigning for another field: no hide
    std::uint64_t generation = 0;
    std::weak_ptr<View> owner;
  };
  KeyboardState keyboard_;
  Application();
  void registerWindow(const WindowPtr& w);
  void setKeyWindow(const WindowPtr& w);
  std::uint64_t nextOrderStamp() { return ++orderCounter_; }

  ApplicationState state_ = ApplicationState::Active;
  std::vector<std::shared_ptr<Scene>> scenes_;
  std::vector<std::weak_ptr<Window>> windows_;
  std::weak_ptr<Window> key_;
  std::uint64_t orderCounter_ = 0;
  std::vector<SystemRecord> records_;
  // Called with each state notification's name just before it is posted (the application
  // delegate hears of a change before the observers do).
  std::function<void(const char*)> stateHook_;

 public:
  struct TouchState;
  std::shared_ptr<TouchState> touches_;
};

}  // namespace platform::ui
