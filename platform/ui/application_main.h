// The application main: what the phone's UIApplicationMain does for an app. It launches the
// app through its delegate, posts the launch and state notifications as the phone does, and
// runs the main loop on the real clock until the app is terminated.
//
// Launch order: the application is inactive while launching; the delegate's "will finish" and
// "did finish launching" hooks run (the delegate makes its window key and visible there); the
// did-finish-launching notification is posted (payload: the launch options, when there are
// any); a launch URL (kLaunchOptionsUrlKey) then reaches the delegate's open-URL hook, unless a
// launch hook answered false; last the application becomes active (did-become-active hook and
// notification). Later state changes call the delegate's hook just before the notification.
//
// Everything here runs on the main thread, except terminate(), which any thread (and a signal)
// may ask for. Headless: nothing needs a display; screenshots and UI dumps render off-screen.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/value.h"
#include "platform/ui/window.h"

namespace platform::ui {

// Launch-option keys, as the phone names them.
inline constexpr const char* kLaunchOptionsUrlKey = "UIApplicationLaunchOptionsURLKey";
inline constexpr const char* kLaunchOptionsSourceApplicationKey =
    "UIApplicationLaunchOptionsSourceApplicationKey";
// Open-URL option keys.
inline constexpr const char* kOpenUrlOptionsSourceApplicationKey =
    "UIApplicationOpenURLOptionsSourceApplicationKey";

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual bool applicationWillFinishLaunchingWithOptions(Application& app, const Dict& launchOptions) {
    return true;
  }
  virtual bool applicationDidFinishLaunchingWithOptions(Application& app, const Dict& launchOptions) {
    return true;
  }
  // Another app (or the system) asks this app to open a URL; answers whether it was handled.
  virtual bool applicationOpenUrlOptions(Application& app, const std::string& url, const Dict& options) {
    return false;
  }
  virtual void applicationDidBecomeActive(Application& app) {}
  virtual void applicationWillResignActive(Application& app) {}
  virtual void applicationDidEnterBackground(Application& app) {}
  virtual void applicationWillEnterForeground(Application& app) {}
  virtual void applicationWillTerminate(Application& app) {}

  // The app's main window, set by the delegate at launch.
  WindowPtr window;
};

struct ApplicationMainOptions {
  // Handed to the launch hooks; a URL under kLaunchOptionsUrlKey is also opened after launch.
  Dict launchOptions;
  // SIGINT and SIGTERM end the run as terminate(128 + signal) does, once; a second one kills.
  bool handleSignals = true;
};

class ApplicationMain {
 public:
  // Launches the app with `delegate` and runs the main loop until terminate(); answers the
  // status given to terminate() (0 when the loop was stopped another way). One application per
  // process: a second run answers 1 at once.
  static int run(std::shared_ptr<ApplicationDelegate> delegate, ApplicationMainOptions options = {});
  // The launch steps alone, for tests that drive the main loop themselves (manual clock).
  // Answers whether both launch hooks answered true.
  static bool launch(std::shared_ptr<ApplicationDelegate> delegate,
                     const ApplicationMainOptions& options = {});

  // Launched and not yet terminated.
  static bool isRunning();
  static std::shared_ptr<ApplicationDelegate> delegate();
  // The delegate's window.
  static WindowPtr mainWindow();

  // Delivers a URL to the running app as the system does when another app opens it: the
  // delegate's open-URL hook with `options`. Answers the hook's answer; false when no app runs.
  static bool openUrl(const std::string& url, const Dict& options = {});
  // The player leaves the app (home gesture) and comes back: the usual state notifications.
  static void enterBackground();
  static void enterForeground();
  // Ends the run: the delegate's will-terminate hook, the will-terminate notification, then the
  // main loop stops and run() answers `status`. Any thread; a second call changes nothing.
  static void terminate(int status = 0);

  // Tests only: forgets the delegate and the launch.
  static void resetForTesting();
};

}  // namespace platform::ui
