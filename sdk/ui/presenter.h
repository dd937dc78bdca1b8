// The SDK's own windows over the game. Every SDK screen gets a fresh top-level window above the
// status bar; the presenter keeps them in a stack (the newest on top), tears them down on close
// and hands key status back to the game's window. It also answers which window is the game's
// main window and which is the key window.
//
// Every operation that changes windows may be called from any thread: it posts its work to the
// main loop and returns at once. The two window queries read the toolkit and are main-thread
// only. While the application is not active, a presentation waits for the next activation.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace sdk {

// SDK windows sit above the status bar (and the game's windows).
inline constexpr double kSdkWindowLevel = platform::ui::WindowLevel::StatusBar + 100;

class Presenter {
 public:
  static Presenter& shared();
  // Tests only, by convention (ScopedSdkState): forgets every window, kept ones too, and every
  // waiting presentation. Main thread.
  static void resetForTesting();

  // ---- window queries (main thread) ----
  // The game's main window: the first window of the first foreground-active scene, else the
  // application's first window; null when there is none.
  platform::ui::WindowPtr mainWindow() const;
  // The key window: the first foreground-active scene's key window, else the application's
  // first key window; null when none is key.
  platform::ui::WindowPtr keyWindow() const;
  // The window key status goes back to when an SDK window closes: the first foreground-active
  // scene's key window (its first window before version 15 or when none is key), else the
  // application's first window. Windows of the SDK (the presenter's and any SdkWindow) are
  // never the game's.
  platform::ui::WindowPtr gameWindow() const;

  // ---- presenting (any thread) ----
  // Shows the page in a new window on top of the stack.
  void presentPage(const platform::ui::ViewControllerPtr& page);
  // The same for a bare view: it becomes the root view of a new BasePage (filling the window).
  void presentView(const platform::ui::ViewPtr& view);
  // Like presentPage, but the window is kept for the rest of the process: no close operation
  // takes it down.
  void presentPageKept(const platform::ui::ViewControllerPtr& page);

  // ---- closing (any thread) ----
  // Each close tears its windows down (key status on to the top remaining SDK window, else the
  // game's, hidden, emptied, root page cleared, out of the stack), then commits the drawing and runs the main
  // loop for 0.05 s before it ends.
  void closeTopWindow();
  // Every stacked window whose root page is `page`.
  void closeWindowOf(const platform::ui::ViewControllerPtr& page);
  void closeAllWindows();
  // Closes every stacked window, runs the loop for 0.1 s and calls `completion` 1 s later; with
  // no window open, `completion` runs on the next main-loop turn.
  void closeAllWindowsThen(std::function<void()> completion);
  // Makes the game's window key again (main thread).
  void restoreGameKeyWindow();
  // The topmost visible window of the presenter's (stacked or kept) other than `leaving`, or
  // null: the SDK page that stays on screen when `leaving` goes or is put over it (main thread).
  platform::ui::WindowPtr topPageWindow(const platform::ui::Window* leaving = nullptr) const;
  // Hands key status on from `leaving` (a window closing, or the ball's window, which never keeps
  // it): to the top remaining SDK page window, so that page keeps its keyboard avoidance and the
  // next toast or loading indicator lands on it; with none, to the game's window (main thread).
  void handKeyStatusOn(const platform::ui::Window* leaving);

  // ---- inspection (main thread) ----
  std::vector<platform::ui::WindowPtr> windowStack() const;
  std::vector<platform::ui::WindowPtr> keptWindows() const;
  // The top of the stack, or null.
  platform::ui::WindowPtr topWindow() const;
  // Presentations waiting for the application to become active.
  std::size_t pendingPresentationCount() const;
  // Whether `window` is one of the presenter's (stacked or kept) or an SdkWindow.
  bool isSdkWindow(const platform::ui::Window* window) const;

  struct State;

 private:
  Presenter();
  std::shared_ptr<State> state() const;
};

}  // namespace sdk
