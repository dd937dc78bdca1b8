/*
 * Takes one application per process through launch, state changes and termination, with a single
 * heap-held record as the shared state. Launch stores the delegate and marks the app running
 * before it calls the launch hooks, so a hook may already end the run; the later steps test that
 * mark again. State changes on the Application come back through a hook function that picks the
 * delegate method by notification name. Termination requests, from other threads or from a signal
 * by way of a pipe and a watcher thread, are carried to the main thread, which clears the mark and
 * stops the loop.
 */
#include "platform/ui/application_main.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/foundation/app_notifications.h"
#include "platform/foundation/main_loop.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/main_thread_check.h"

namespace platform::ui {

namespace {

struct MainState {
  std::shared_ptr<ApplicationDelegate> delegate;
  bool launched = false;
  bool running = false;
  int status = 0;
};

// Never destroyed: the delegate it holds owns windows that exit handlers must not tear down.
MainState& mainState() {
  static auto* s = new MainState();
  return *s;
}

void callStateHook(const char* name) {
  // A local shared pointer keeps the delegate alive through the hook, even if the hook makes the
  // shared state drop it.
  auto delegate = mainState().delegate;
  if (!delegate || !mainState().running) return;
  auto& app = Application::shared();
  if (std::strcmp(name, kAppWillResignActiveNotification) == 0)
    delegate->applicationWillResignActive(app);
  else if (std::strcmp(name, kAppDidEnterBackgroundNotification) == 0)
    delegate->applicationDidEnterBackground(app);
  else if (std::strcmp(name, kAppWillEnterForegroundNotification) == 0)
    delegate->applicationWillEnterForeground(app);
  else if (std::strcmp(name, kAppDidBecomeActiveNotification) == 0)
    delegate->applicationDidBecomeActive(app);
}

void terminateNow(int status) {
  auto& st = mainState();
  // Once a run has ended, later requests stop here and keep its status: terminate(3) and, after it
  // has finished, terminate(5) leave 3.
  if (!st.running) return;
  st.status = status;
  if (auto delegate = st.delegate) delegate->applicationWillTerminate(Application::shared());
  NotificationCenter::shared().post(kAppWillTerminateNotification);
  // Cleared only after the hook and the notification, so code run by either still sees isRunning()
  // as true.
  st.running = false;
  MainLoop::shared().stop();
}

// SIGINT / SIGTERM: the handler only writes the signal's number to a pipe (all it may do); a
// thread of its own reads it and asks the main loop to terminate the app.
std::atomic<int> gSignalPipe{-1};

extern "C" void onTerminationSignal(int sig) {
  // write() may change errno, and the interrupted code may be about to read its own value.
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(sig);
  int fd = gSignalPipe.load();
  if (fd >= 0) {
    ssize_t ignored = ::write(fd, &byte, 1);
    (void)ignored;
  }
  errno = saved;
}

class SignalWatcher {
 public:
  explicit SignalWatcher(bool enabled) {
    // On this return installed_ stays false: the signal actions are untouched and the destructor
    // has nothing to undo.
    if (!enabled || ::pipe2(fds_, O_CLOEXEC) != 0) return;
    // Published before the handlers are installed, so the first signal already finds a descriptor
    // to write to.
    gSignalPipe.store(fds_[1]);
    struct sigaction sa {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    // Once: a player (or a script) that asks again gets the default, an immediate end.
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    ::sigaction(SIGINT, &sa, &oldInt_);
    ::sigaction(SIGTERM, &sa, &oldTerm_);
    installed_ = true;
    int readFd = fds_[0];
    thread_ = std::thread([readFd] {
      unsigned char byte = 0;
      for (;;) {
        ssize_t n = ::read(readFd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1 || byte == 0) return;  // closed, or asked to stop
        // SIGINT is 2 and gives status 130; SIGTERM is 15 and gives 143. This is the watcher's
        // thread, so terminate() posts to the main loop.
        ApplicationMain::terminate(128 + byte);
      }
    });
  }
  ~SignalWatcher() {
    if (!installed_) return;
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    gSignalPipe.store(-1);
    // No signal has the number 0, so it serves as the stop byte. The thread must be joined before
    // the descriptor it reads is closed.
    unsigned char stop = 0;
    ssize_t ignored = ::write(fds_[1], &stop, 1);
    (void)ignored;
    thread_.join();
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  int fds_[2] = {-1, -1};
  bool installed_ = false;
  struct sigaction oldInt_ {
  }, oldTerm_{};
  std::thread thread_;
};

}  // namespace

bool ApplicationMain::launch(std::shared_ptr<ApplicationDelegate> delegate,
                             const ApplicationMainOptions& options) {
  detail::requireMainThread("ApplicationMain::launch");
  auto& st = mainState();
  // Refused before anything is stored, so a second launch leaves the first one's delegate and
  // status as they were.
  if (st.launched || !delegate) {
    std::fprintf(stderr, "platform/ui: %s\n",
                 delegate ? "the application is launched already; one per process"
                          : "an application needs a delegate");
    return false;
  }
  st.delegate = delegate;
  st.launched = true;
  // Set before the hooks run: terminate() and the state hook both do nothing while this is false.
  st.running = true;
  st.status = 0;

  auto& app = Application::shared();
  app.stateHook_ = callStateHook;
  // Launching: the app is not active until its launch hooks are done.
  app.state_ = ApplicationState::Inactive;
  for (auto& scene : app.scenes_) app.setSceneState(scene, SceneActivationState::ForegroundInactive);

  const Dict& launchOptions = options.launchOptions;
  bool will = delegate->applicationWillFinishLaunchingWithOptions(app, launchOptions);
  // Skipped when the first hook ended the run; `did` is then false, and so is the answer.
  bool did = st.running && delegate->applicationDidFinishLaunchingWithOptions(app, launchOptions);
  if (st.running)
    NotificationCenter::shared().post(kAppDidFinishLaunchingNotification,
                                      launchOptions.empty() ? Value() : Value(launchOptions));
  // The phone hands a launch URL to the open-URL hook too, unless the launch hooks declined it.
  if (st.running && will && did) {
    if (const std::string* url = launchOptions[kLaunchOptionsUrlKey].text(); url && !url->empty()) {
      Dict openOptions;
      if (const Value* source = launchOptions.find(kLaunchOptionsSourceApplicationKey))
        openOptions.set(kOpenUrlOptionsSourceApplicationKey, *source);
      delegate->applicationOpenUrlOptions(app, *url, openOptions);
    }
  }
  if (st.running) app.setState(ApplicationState::Active);
  return will && did;
}

int ApplicationMain::run(std::shared_ptr<ApplicationDelegate> delegate, ApplicationMainOptions options) {
  // Tested before the signal watcher exists, so a refused run does not replace the signal
  // handlers.
  if (mainState().launched) {
    std::fprintf(stderr, "platform/ui: the application is launched already; one per process\n");
    return 1;
  }
  SignalWatcher signals(options.handleSignals);
  launch(std::move(delegate), options);
  // A launch hook that terminated the app leaves this false: the loop is not entered, and its
  // status is answered.
  if (mainState().running) MainLoop::shared().run();
  mainState().running = false;
  return mainState().status;
}

bool ApplicationMain::isRunning() {
  return mainState().running;
}

std::shared_ptr<ApplicationDelegate> ApplicationMain::delegate() {
  return mainState().delegate;
}

WindowPtr ApplicationMain::mainWindow() {
  auto d = mainState().delegate;
  return d ? d->window : nullptr;
}

bool ApplicationMain::openUrl(const std::string& url, const Dict& options) {
  detail::requireMainThread("ApplicationMain::openUrl");
  auto d = mainState().delegate;
  if (!d || !mainState().running || url.empty()) return false;
  return d->applicationOpenUrlOptions(Application::shared(), url, options);
}

void ApplicationMain::enterBackground() {
  detail::requireMainThread("ApplicationMain::enterBackground");
  if (mainState().running) Application::shared().setState(ApplicationState::Background);
}

void ApplicationMain::enterForeground() {
  detail::requireMainThread("ApplicationMain::enterForeground");
  if (mainState().running) Application::shared().setState(ApplicationState::Active);
}

void ApplicationMain::terminate(int status) {
  // The delegate's hook and the notification belong on the main thread, so other threads only post
  // the request.
  auto& loop = MainLoop::shared();
  if (loop.isMainThread())
    terminateNow(status);
  else
    loop.post([status] { terminateNow(status); });
}

void ApplicationMain::resetForTesting() {
  auto& st = mainState();
  if (st.launched) Application::shared().stateHook_ = nullptr;
  st = MainState{};
}

}  // namespace platform::ui
