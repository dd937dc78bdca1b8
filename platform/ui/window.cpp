/*
 * Simulates the screen, windows, scenes and application object that pages run in. The application
 * and its scenes hold windows by weak pointer, so a window lives only as long as someone else owns
 * it, and it joins those lists when it is first shown, made key or given a scene. Showing, hiding
 * or swapping the root page ends in updateAppearance, which turns window visibility into page
 * lifecycle callbacks. Screen size and insets are recomputed from the device profile and the
 * current orientation on each call, so a rotation has to resize existing windows itself. Touches
 * are resolved front to back over the visible windows.
 */
#include "platform/ui/window.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/device/device_profile.h"
#include "platform/device/environment.h"
#include "platform/device/interface_orientation.h"
#include "platform/foundation/app_notifications.h"
#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/main_thread_check.h"
#include "platform/ui/view_controller.h"

namespace platform::ui {

// ---- screen ----

Screen& Screen::main() {
  static Screen s;
  return s;
}

namespace {
bool isLandscape(int o) {
  return o == OrientationLandscapeLeft || o == OrientationLandscapeRight;
}
}  // namespace

// The profile may be stored in either orientation, so the sides are swapped when its shape
// disagrees with the current one. A 390 by 844 profile in landscape gives 844 by 390, while an 844
// by 390 profile in landscape is left alone.
Rect Screen::bounds() const {
  const auto& p = Environment::shared().profile();
  double w = p.screenWidth > 0 ? p.screenWidth : 390, h = p.screenHeight > 0 ? p.screenHeight : 844;
  bool wantLandscape = isLandscape(Application::shared().statusBarOrientation());
  if (wantLandscape != (w > h)) std::swap(w, h);
  return {0, 0, w, h};
}

// A scale outside the range above 0 up to 4 counts as unset: 3 stays 3, while 0 or 5 gives 1.
double Screen::scale() const {
  double s = Environment::shared().profile().scale;
  return s > 0 && s <= 4 ? s : 1;
}

EdgeInsets Screen::safeAreaInsets() const {
  const auto& p = Environment::shared().profile();
  EdgeInsets e = p.safeArea;
  bool profileLandscape = isLandscape(p.orientation) || p.screenWidth > p.screenHeight;
  int o = Application::shared().statusBarOrientation();
  if (isLandscape(o) == profileLandscape) return e;
  // The profile describes the other orientation: the notch moves to a side.
  if (isLandscape(o)) {
    // Both sides get the inset, whichever way the device is turned. A portrait profile with top 47
    // and bottom 34 becomes 0 at the top, 47 on each side and 21 at the bottom.
    double notch = std::max(e.top, e.bottom > 0 && e.top <= 20 ? 0.0 : e.top);
    return {0, notch, e.bottom > 0 ? 21.0 : 0.0, notch};
  }
  // The reverse case: a landscape profile with 47 on the left and a non-zero bottom becomes 47 at
  // the top and 34 at the bottom. Without side insets the top falls back to 20.
  double notch = std::max(e.left, e.right);
  return {notch > 0 ? notch : 20, 0, e.bottom > 0 ? 34.0 : 0.0, 0};
}

// ---- windows ----

namespace {
std::atomic<long> gLiveWindows{0};
}

long Window::liveCount() {
  return gLiveWindows.load();
}

// Only remembers the scene. Joining its window list needs shared_from_this, which does not work
// inside a constructor, so that waits for registerWithApplication.
Window::Window(std::shared_ptr<Scene> scene) : View(Screen::main().bounds()), scene_(scene) {
  ++gLiveWindows;
}
Window::Window(const Rect& frame) : View(frame) {
  ++gLiveWindows;
}

Window::~Window() {
  --gLiveWindows;
}

// Runs its body once per window; later calls return at the flag. The window must already be owned
// by a shared_ptr, otherwise shared_from_this throws and the flag stays false.
void Window::registerWithApplication() {
  if (registered_) return;
  auto self = std::static_pointer_cast<Window>(shared_from_this());
  registered_ = true;
  Application::shared().registerWindow(self);
  if (auto sc = scene_.lock()) sc->windows_.push_back(self);
}

void Window::setWindowScene(const std::shared_ptr<Scene>& scene) {
  detail::requireMainThread("Window::setWindowScene");
  if (auto old = scene_.lock()) {
    auto& ws = old->windows_;
    ws.erase(std::remove_if(ws.begin(), ws.end(), [&](auto& w) { return w.lock().get() == this; }), ws.end());
  }
  scene_ = scene;
  // Exactly one of these two lines adds the window to the scene. A registered window is appended
  // here and the call below returns early; an unregistered one is skipped here and appended by
  // registerWithApplication, which reads the scene_ set just above.
  if (scene && registered_) scene->windows_.push_back(std::static_pointer_cast<Window>(shared_from_this()));
  if (scene) registerWithApplication();
}

void Window::makeKeyAndVisible() {
  detail::requireMainThread("Window::makeKeyAndVisible");
  registerWithApplication();
  // A fresh stamp is taken even if the window is already visible, which brings it in front of
  // others on its level. The window becomes key before updateAppearance, so the page's appearance
  // callbacks already see it as key.
  orderStamp_ = Application::shared().nextOrderStamp();
  View::setHidden(false);
  makeKeyWindow();
  updateAppearance();
}

void Window::makeKeyWindow() {
  detail::requireMainThread("Window::makeKeyWindow");
  registerWithApplication();
  Application::shared().setKeyWindow(std::static_pointer_cast<Window>(shared_from_this()));
}

void Window::resignKeyWindow() {
  detail::requireMainThread("Window::resignKeyWindow");
  if (!isKeyWindow()) return;
  // No other window is promoted, so the application has no key window until one is set.
  Application::shared().setKeyWindow(nullptr);
}

bool Window::isKeyWindow() const {
  return Application::shared().keyWindow().get() == this;
}

void Window::setHidden(bool hidden) {
  detail::requireMainThread("Window::setHidden");
  bool was = isHidden();
  if (!hidden) {
    registerWithApplication();
    // Only a change from hidden to visible renews the stamp, so showing a visible window again
    // does not reorder it.
    if (was) orderStamp_ = Application::shared().nextOrderStamp();
  }
  View::setHidden(hidden);
  if (hidden && isKeyWindow()) Application::shared().setKeyWindow(nullptr);
  if (hidden) {
    if (auto fr = firstResponder()) fr->resignFirstResponder();
  }
  updateAppearance();
}

void Window::setRootViewController(const std::shared_ptr<ViewController>& vc) {
  detail::requireMainThread("Window::setRootViewController");
  if (root_ == vc) return;
  if (root_) {
    if (rootAppeared_) {
      root_->beginAppearanceTransition(false, false);
      if (root_->isViewLoaded()) root_->view()->removeFromSuperview();
      root_->endAppearanceTransition();
    } else if (root_->isViewLoaded()) {
      root_->view()->removeFromSuperview();
    }
    // The new page has not appeared yet. If this stayed true on a visible window, updateAppearance
    // would see no change and the new page would miss its appearance callbacks.
    rootAppeared_ = false;
  }
  root_ = vc;
  if (vc) {
    // Asking for the view loads it, so viewDidLoad runs before viewWillAppear, which comes from
    // updateAppearance below.
    auto v = vc->view();
    v->setFrame(bounds());
    insertSubview(v, 0);
  }
  updateAppearance();
}

void Window::updateAppearance() {
  bool onScreen = !isHidden() && registered_;
  if (!root_ || onScreen == rootAppeared_) return;
  // Set before the callbacks, so a page that triggers updateAppearance from inside them does not
  // start the same transition twice.
  rootAppeared_ = onScreen;
  root_->beginAppearanceTransition(onScreen, false);
  root_->endAppearanceTransition();
}

// ---- scenes ----

std::vector<WindowPtr> Scene::windows() const {
  std::vector<WindowPtr> out;
  for (auto& w : windows_)
    if (auto s = w.lock()) out.push_back(s);
  return out;
}

WindowPtr Scene::keyWindow() const {
  auto k = Application::shared().keyWindow();
  return k && k->windowScene().get() == this ? k : nullptr;
}

// ---- application ----

namespace {
// Never destroyed, like the animation state: windows and views released by the exit handlers
// still unregister here.
std::unique_ptr<Application>& appSlot() {
  static auto* a = new std::unique_ptr<Application>();
  return *a;
}
}  // namespace

Application::Application() {
  scenes_.push_back(std::shared_ptr<Scene>(new Scene()));
  InterfaceOrientationState::reset();  // a new application starts in the profile's orientation
}

Application& Application::shared() {
  auto& a = appSlot();
  if (!a) a.reset(new Application());
  return *a;
}

void Application::resetForTesting() {
  auto& a = appSlot();
  // The new application is in place before the old one is destroyed, so anything that calls
  // shared() during that destruction reaches the new one.
  auto old = std::move(a);
  a.reset(new Application());
  // Windows still alive elsewhere keep working, but are no longer the application's.
  old.reset();
}

InterfaceIdiom Application::idiom() const {
  return Environment::shared().profile().idiom == "pad" ? InterfaceIdiom::Pad : InterfaceIdiom::Phone;
}

// Moves one step at a time, always through Inactive, until the target is reached. "Will"
// notifications go out before the state changes and "did" notifications after. Active to
// Background therefore posts will-resign-active while still Active, passes Inactive, enters
// Background, then posts did-enter-background. Each step also overwrites the state of every scene,
// including one set through setSceneState.
void Application::setState(ApplicationState s) {
  auto& nc = NotificationCenter::shared();
  auto post = [&](const char* name) {
    if (stateHook_) stateHook_(name);
    nc.post(name);
  };
  auto sceneState = [&](SceneActivationState st) {
    for (auto& sc : scenes_) sc->state_ = st;
  };
  while (state_ != s) {
    if (state_ == ApplicationState::Active) {
      post(kAppWillResignActiveNotification);
      state_ = ApplicationState::Inactive;
      sceneState(SceneActivationState::ForegroundInactive);
    } else if (state_ == ApplicationState::Inactive && s == ApplicationState::Background) {
      state_ = ApplicationState::Background;
      sceneState(SceneActivationState::Background);
      post(kAppDidEnterBackgroundNotification);
    } else if (state_ == ApplicationState::Inactive && s == ApplicationState::Active) {
      state_ = ApplicationState::Active;
      sceneState(SceneActivationState::ForegroundActive);
      post(kAppDidBecomeActiveNotification);
    } else if (state_ == ApplicationState::Background) {
      post(kAppWillEnterForegroundNotification);
      state_ = ApplicationState::Inactive;
      sceneState(SceneActivationState::ForegroundInactive);
    }
  }
}

int Application::statusBarOrientation() const {
  return InterfaceOrientationState::current();
}

void Application::setStatusBarOrientation(int o) {
  if (o < 0 || o > 4 || o == statusBarOrientation()) return;
  // Must be read before the orientation is set, since bounds() follows it. Only frames equal to
  // the old full screen are resized, so windows with a custom size keep it.
  Rect before = Screen::main().bounds();
  InterfaceOrientationState::set(o);
  Rect after = Screen::main().bounds();
  for (auto& w : windows())
    if (w->frame() == before) w->setFrame(after);
  // A second pass, for root views that did not already follow their window's resize; those that
  // did no longer match the old bounds. The notification comes last, so observers see the new
  // sizes.
  for (auto& w : windows())
    if (auto root = w->rootViewController(); root && root->isViewLoaded() && root->view()->frame() == before)
      root->view()->setFrame(after);
  NotificationCenter::shared().post(kStatusBarOrientationDidChangeNotification,
                                    Value(Dict{{"orientation", o}}));
}

std::shared_ptr<Scene> Application::addScene(SceneActivationState st) {
  auto sc = std::shared_ptr<Scene>(new Scene());
  sc->state_ = st;
  scenes_.push_back(sc);
  return sc;
}

void Application::setSceneState(const std::shared_ptr<Scene>& scene, SceneActivationState st) {
  if (scene) scene->state_ = st;
}

// Drops entries of destroyed windows first, then ignores a window that is already listed. The list
// keeps registration order.
void Application::registerWindow(const WindowPtr& w) {
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [](auto& x) { return x.expired(); }),
                 windows_.end());
  for (auto& x : windows_)
    if (x.lock() == w) return;
  windows_.push_back(w);
}

void Application::setKeyWindow(const WindowPtr& w) {
  auto old = key_.lock();
  if (old == w) return;
  // Changed before either callback, so isKeyWindow already gives the new answer inside both.
  key_ = w;
  if (old) old->resignedKeyWindow();
  if (w) w->becomeKeyWindow();
}

std::vector<WindowPtr> Application::windows() const {
  std::vector<WindowPtr> out;
  for (auto& w : windows_)
    if (auto s = w.lock()) out.push_back(s);
  return out;
}

std::vector<WindowPtr> Application::visibleWindowsByLevel() const {
  std::vector<WindowPtr> out;
  for (auto& w : windows())
    if (!w->isHidden()) out.push_back(w);
  // Back to front: level decides first, then the stamp. Level 0 windows stamped 5 and 7 come
  // before a level 1 window stamped 2.
  std::stable_sort(out.begin(), out.end(), [](const WindowPtr& a, const WindowPtr& b) {
    if (a->windowLevel() != b->windowLevel()) return a->windowLevel() < b->windowLevel();
    return a->orderStamp() < b->orderStamp();
  });
  return out;
}

ViewPtr Application::hitTest(Point screenPoint, WindowPtr* windowOut) const {
  auto ws = visibleWindowsByLevel();
  // Walks from the frontmost window back. A window whose hitTest finds nothing lets the touch fall
  // through to the one behind, and windowOut is left untouched when nothing is hit.
  for (auto it = ws.rbegin(); it != ws.rend(); ++it) {
    Point local = (*it)->convertFromScreen(screenPoint);
    if (auto v = (*it)->hitTest(local)) {
      if (windowOut) *windowOut = *it;
      return v;
    }
  }
  return nullptr;
}

bool Application::openURL(const std::string& url, std::function<void(bool)> completion) {
  bool ok = (!url.empty() && url.find("://") != std::string::npos) || url.rfind("mailto:", 0) == 0 ||
            url.rfind("tel:", 0) == 0 || url.rfind("sms:", 0) == 0;
  auto& loop = MainLoop::shared();
  if (ok) {
    std::string path = Environment::shared().openedUrlsPath();
    Value line(Dict{{"url", url}, {"time", loop.wallTime()}});
    // Success means the line was written to the opened-URLs file, so an empty path or a failed
    // write returns false. The in-memory record is added either way.
    ok = !path.empty() && files::appendLine(path, line.toJson());
    record("openURL", Value(Dict{{"url", url}}));
  }
  // Posted to the loop rather than called here, and also for a rejected URL, so the caller gets an
  // answer in each case.
  if (completion) loop.post([completion, ok] { completion(ok); });
  return ok;
}

void Application::record(std::string kind, Value detail) {
  records_.push_back({std::move(kind), std::move(detail), MainLoop::shared().now()});
}

std::vector<SystemRecord> Application::records(const std::string& kind) const {
  std::vector<SystemRecord> out;
  for (auto& r : records_)
    if (r.kind == kind) out.push_back(r);
  return out;
}

// ---- value forms of geometry ----

Value rectToValue(const Rect& r) {
  return Value(Dict{{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}});
}

Rect rectFromValue(const Value& v) {
  return {v["x"].doubleOr(), v["y"].doubleOr(), v["width"].doubleOr(), v["height"].doubleOr()};
}

namespace {
std::string num(double d) {
  char buf[64];
  // Keeps six significant digits and drops trailing zeros: 100 gives "100", 1234567 gives
  // "1.23457e+06".
  std::snprintf(buf, sizeof buf, "%g", d);
  return buf;
}
}  // namespace

std::string pointToString(Point p) {
  return "{" + num(p.x) + ", " + num(p.y) + "}";
}

std::optional<Point> pointFromString(const std::string& s) {
  double x = 0, y = 0;
  char close = 0;
  int consumed = 0;
  // The count of 3 covers x, y and the closing character; %n is not counted. For "{10, 20}"
  // consumed becomes 8, the whole string. The loop below then accepts only whitespace, so "{1,
  // 2}x" is rejected.
  if (std::sscanf(s.c_str(), " { %lf , %lf %c%n", &x, &y, &close, &consumed) != 3 || close != '}')
    return std::nullopt;
  for (std::size_t i = std::size_t(consumed); i < s.size(); ++i)
    if (!std::isspace(static_cast<unsigned char>(s[i]))) return std::nullopt;
  // %lf also reads "inf" and "nan", which would otherwise pass as coordinates.
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return Point{x, y};
}

// Nests origin and size, as in "{{0, 0}, {390, 844}}".
std::string rectToString(const Rect& r) {
  return "{" + pointToString(r.origin) + ", {" + num(r.width()) + ", " + num(r.height()) + "}}";
}

}  // namespace platform::ui
