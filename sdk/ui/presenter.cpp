#include "sdk/ui/presenter.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "platform/foundation/app_notifications.h"
#include "platform/foundation/main_loop.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/animation.h"
#include "sdk/net/app_info.h"
#include "sdk/ui/base_page.h"
#include "sdk/ui/sdk_window.h"

namespace sdk {

using platform::MainLoop;
using platform::NotificationCenter;
using platform::ui::Application;
using platform::ui::SceneActivationState;
using platform::ui::ViewControllerPtr;
using platform::ui::ViewPtr;
using platform::ui::Window;
using platform::ui::WindowPtr;

namespace {

// How long a close runs the main loop after its teardown (0.1 s for the close-all-then form),
// so the windows are gone from the screen before the caller goes on, and how long the
// close-all-then form waits before its completion.
constexpr double kCloseSpin = 0.05;
constexpr double kCloseAllThenSpin = 0.1;
constexpr double kCloseAllThenDelay = 1.0;
// From this major version on a scene answers its key window itself.
constexpr int kSceneKeyWindowVersion = 15;

bool sceneKnowsKeyWindow() {
  return AppInfo::osMajorVersion() >= kSceneKeyWindowVersion;
}

std::vector<std::shared_ptr<platform::ui::Scene>> foregroundScenes() {
  std::vector<std::shared_ptr<platform::ui::Scene>> out;
  for (auto& scene : Application::shared().connectedScenes())
    if (scene && scene->activationState() == SceneActivationState::ForegroundActive) out.push_back(scene);
  return out;
}

}  // namespace

struct Presenter::State {
  std::vector<WindowPtr> windowStack;
  std::vector<WindowPtr> keptWindows;
  // Presentations waiting for the application to become active, by observer id.
  std::map<std::uint64_t, NotificationCenter::ObserverToken> waiting;

  bool owns(const Window* w) const {
    auto same = [w](const WindowPtr& p) { return p.get() == w; };
    return std::any_of(windowStack.begin(), windowStack.end(), same) ||
           std::any_of(keptWindows.begin(), keptWindows.end(), same);
  }
};

namespace {

std::mutex gStateMutex;

// What a presentation shows: a page, or a bare view that becomes a BasePage's root view.
struct Presentable {
  ViewControllerPtr page;
  ViewPtr view;
  bool kept = false;
};

WindowPtr makeWindow(const ViewControllerPtr& root) {
  auto scenes = foregroundScenes();
  auto window = scenes.empty() ? std::make_shared<Window>(platform::ui::Screen::main().bounds())
                               : std::make_shared<Window>(scenes.front());
  window->setBackgroundColor(platform::ui::Color::clear());
  window->setRootViewController(root);
  return window;
}

void raiseWindow(const WindowPtr& window) {
  window->setWindowLevel(kSdkWindowLevel);
  window->makeKeyAndVisible();
}

void showInNewWindow(Presenter::State& state, const Presentable& what) {
  ViewControllerPtr root = what.page;
  if (!root) root = std::make_shared<BasePage>(what.view);
  auto window = makeWindow(root);
  raiseWindow(window);
  (what.kept ? state.keptWindows : state.windowStack).push_back(window);
}

// The five steps every close takes for each window. Key status goes to the SDK page left on top
// (an alert closing over a page, a page over a page), and back to the game only when none is.
void tearDown(Presenter& presenter, const WindowPtr& window) {
  if (window->isKeyWindow()) presenter.handKeyStatusOn(window.get());
  window->setHidden(true);
  auto subviews = window->subviews();
  for (auto& v : subviews) v->removeFromSuperview();
  window->setRootViewController(nullptr);
}

// Step five, after the other four: while it is torn down the window still counts as the SDK's,
// so key status does not go back to it.
void removeWindow(std::vector<WindowPtr>& stack, const WindowPtr& window) {
  stack.erase(std::remove(stack.begin(), stack.end(), window), stack.end());
}

// Closes every window on the stack, newest first. Only the windows torn down leave: a window
// presented meanwhile (by a page's disappearance callback) stays on the stack.
void tearDownStack(Presenter& presenter, std::vector<WindowPtr>& stack) {
  auto windows = stack;
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) tearDown(presenter, *it);
  stack.erase(std::remove_if(stack.begin(), stack.end(),
                             [&](const WindowPtr& w) {
                               return std::find(windows.begin(), windows.end(), w) != windows.end();
                             }),
              stack.end());
}

// After the teardowns of one close: the drawing is committed and the loop runs a little, so the
// windows are off the screen before the operation ends.
void flushAndSpin(double seconds) {
  platform::ui::Animator::flush();
  MainLoop::shared().runFor(seconds);
}

}  // namespace

Presenter::Presenter() = default;

Presenter& Presenter::shared() {
  static Presenter* presenter = new Presenter();  // outlives static teardown, like the toolkit
  return *presenter;
}

namespace {
// Never destroyed, like the presenter: its windows (and the toasts and alerts on them) stay
// until the process ends instead of going down in the exit handlers.
std::shared_ptr<Presenter::State>& stateSlot() {
  static auto* s = new std::shared_ptr<Presenter::State>(std::make_shared<Presenter::State>());
  return *s;
}
}  // namespace

std::shared_ptr<Presenter::State> Presenter::state() const {
  std::lock_guard<std::mutex> g(gStateMutex);
  return stateSlot();
}

void Presenter::resetForTesting() {
  std::shared_ptr<State> old;
  {
    std::lock_guard<std::mutex> g(gStateMutex);
    old = std::exchange(stateSlot(), std::make_shared<State>());
  }
  if (!old) return;
  for (auto* list : {&old->windowStack, &old->keptWindows})
    for (auto& w : *list) {
      w->setHidden(true);
      w->setRootViewController(nullptr);
    }
  old->waiting.clear();
}

// ---- window queries ----

WindowPtr Presenter::mainWindow() const {
  auto scenes = foregroundScenes();
  if (!scenes.empty()) {
    auto windows = scenes.front()->windows();
    if (!windows.empty()) return windows.front();
  }
  auto all = Application::shared().windows();
  return all.empty() ? nullptr : all.front();
}

WindowPtr Presenter::keyWindow() const {
  auto scenes = foregroundScenes();
  if (!scenes.empty()) {
    const auto& scene = scenes.front();
    if (sceneKnowsKeyWindow()) {
      if (auto k = scene->keyWindow()) return k;
    } else {
      for (auto& w : scene->windows())
        if (w->isKeyWindow()) return w;
    }
  }
  for (auto& w : Application::shared().windows())
    if (w->isKeyWindow()) return w;
  return nullptr;
}

bool Presenter::isSdkWindow(const Window* window) const {
  if (!window) return false;
  if (dynamic_cast<const SdkWindow*>(window)) return true;
  return state()->owns(window);
}

WindowPtr Presenter::gameWindow() const {
  // The SDK's windows are skipped: the window being closed is still the scene's key window when
  // key status is handed back, and handing it to itself would leave no key window at all.
  auto game = [this](const WindowPtr& w) { return w && !isSdkWindow(w.get()); };
  for (auto& scene : foregroundScenes()) {
    if (sceneKnowsKeyWindow())
      if (auto k = scene->keyWindow(); game(k)) return k;
    for (auto& w : scene->windows())
      if (game(w)) return w;
  }
  for (auto& w : Application::shared().windows())
    if (game(w)) return w;
  return nullptr;
}

void Presenter::restoreGameKeyWindow() {
  auto window = gameWindow();
  if (!window) return;
  window->makeKeyWindow();
  if (!window->isKeyWindow()) window->becomeKeyWindow();
}

WindowPtr Presenter::topPageWindow(const Window* leaving) const {
  auto s = state();
  auto visible = Application::shared().visibleWindowsByLevel();
  for (auto it = visible.rbegin(); it != visible.rend(); ++it)
    if (it->get() != leaving && s->owns(it->get())) return *it;
  return nullptr;
}

void Presenter::handKeyStatusOn(const Window* leaving) {
  if (auto page = topPageWindow(leaving)) {
    page->makeKeyWindow();
    return;
  }
  restoreGameKeyWindow();
}

// ---- presenting ----

namespace {

void present(const std::weak_ptr<Presenter::State>& weakState, Presentable what) {
  MainLoop::shared().post([weakState, what = std::move(what)] {
    auto state = weakState.lock();
    if (!state) return;
    if (Application::shared().state() == platform::ui::ApplicationState::Active) {
      showInNewWindow(*state, what);
      return;
    }
    // Shown at the next activation, once; each waiting presentation has its own observer.
    auto id = std::make_shared<std::uint64_t>(0);
    auto token = NotificationCenter::shared().addOneShotObserver(
        platform::kAppDidBecomeActiveNotification,
        [weakState, what, id](const platform::Notification&) {
          auto s = weakState.lock();
          if (!s) return;
          auto it = s->waiting.find(*id);
          if (it == s->waiting.end()) return;
          it->second.detach();  // already removed as a one-shot observer
          s->waiting.erase(it);
          showInNewWindow(*s, what);
        },
        NotificationCenter::Delivery::MainLoop);
    *id = token.id();
    state->waiting.emplace(*id, std::move(token));
  });
}

}  // namespace

void Presenter::presentPage(const ViewControllerPtr& page) {
  if (!page) return;
  present(state(), Presentable{page, nullptr, false});
}

void Presenter::presentView(const ViewPtr& view) {
  if (!view) return;
  present(state(), Presentable{nullptr, view, false});
}

void Presenter::presentPageKept(const ViewControllerPtr& page) {
  if (!page) return;
  present(state(), Presentable{page, nullptr, true});
}

// ---- closing ----

void Presenter::closeTopWindow() {
  std::weak_ptr<State> weakState = state();
  MainLoop::shared().post([this, weakState] {
    auto state = weakState.lock();
    if (!state || state->windowStack.empty()) return;
    auto window = state->windowStack.back();
    tearDown(*this, window);
    removeWindow(state->windowStack, window);
    flushAndSpin(kCloseSpin);
  });
}

void Presenter::closeWindowOf(const ViewControllerPtr& page) {
  if (!page) return;
  std::weak_ptr<State> weakState = state();
  std::weak_ptr<platform::ui::ViewController> weakPage = page;
  MainLoop::shared().post([this, weakState, weakPage] {
    // The page lives while a window holds it as its root: once it is gone, no window has it.
    auto page = weakPage.lock();
    if (!page) return;
    for (;;) {
      auto state = weakState.lock();
      if (!state) return;
      auto& stack = state->windowStack;
      auto it = std::find_if(stack.rbegin(), stack.rend(),
                             [&](const WindowPtr& w) { return w->rootViewController() == page; });
      if (it == stack.rend()) return;
      auto window = *it;
      tearDown(*this, window);
      removeWindow(stack, window);
      // The spin may run other work that changes the stack: the walk starts again at the top.
      flushAndSpin(kCloseSpin);
    }
  });
}

void Presenter::closeAllWindows() {
  std::weak_ptr<State> weakState = state();
  MainLoop::shared().post([this, weakState] {
    auto state = weakState.lock();
    if (!state) return;
    tearDownStack(*this, state->windowStack);
    flushAndSpin(kCloseSpin);
  });
}

void Presenter::closeAllWindowsThen(std::function<void()> completion) {
  std::weak_ptr<State> weakState = state();
  MainLoop::shared().post([this, weakState, completion = std::move(completion)]() mutable {
    auto state = weakState.lock();
    if (!state || state->windowStack.empty()) {
      if (completion) MainLoop::shared().post(std::move(completion));
      return;
    }
    tearDownStack(*this, state->windowStack);
    flushAndSpin(kCloseAllThenSpin);
    if (completion) MainLoop::shared().postAfter(kCloseAllThenDelay, std::move(completion));
  });
}

// ---- inspection ----

std::vector<WindowPtr> Presenter::windowStack() const {
  return state()->windowStack;
}

std::vector<WindowPtr> Presenter::keptWindows() const {
  return state()->keptWindows;
}

WindowPtr Presenter::topWindow() const {
  auto s = state();
  return s->windowStack.empty() ? nullptr : s->windowStack.back();
}

std::size_t Presenter::pendingPresentationCount() const {
  return state()->waiting.size();
}

}  // namespace sdk
