/*
 * Checks launching, state changes, URL opening and termination through one journal, into which a
 * recording delegate and a notification observer both write, so the order of its lines shows which
 * was told first. ApplicationMainTest calls the entry points directly. ApplicationRunTest uses a
 * real clock, because run() blocks until terminate() or a signal ends it. The application is one
 * per process, so a second launch needs a reset first.
 */
#include "platform/ui/application_main.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/app_notifications.h"
#include "platform/foundation/main_loop.h"
#include "platform/foundation/notification_center.h"
#include "tests/unit/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

// Writes every hook and every application notification into one journal, in order.
class JournalDelegate : public ApplicationDelegate {
 public:
  // Only a reference is kept, so the vector must outlive the last hook call.
  explicit JournalDelegate(std::vector<std::string>& journal) : journal_(journal) {}
  // Tests set one of these to false to make the matching hook decline.
  bool willAnswer = true, didAnswer = true, openAnswer = true;
  bool applicationWillFinishLaunchingWithOptions(Application& app, const Dict& options) override {
    journal_.push_back("hook willFinishLaunching " + Value(options).toJson());
    EXPECT_EQ(app.state(), ApplicationState::Inactive);
    return willAnswer;
  }
  bool applicationDidFinishLaunchingWithOptions(Application& app, const Dict& options) override {
    journal_.push_back("hook didFinishLaunching");
    // Needs a connected scene by the time this hook runs, since front() on an empty list is
    // undefined.
    window = std::make_shared<Window>(app.connectedScenes().front());
    window->makeKeyAndVisible();
    return didAnswer;
  }
  bool applicationOpenUrlOptions(Application&, const std::string& url, const Dict& options) override {
    journal_.push_back("hook openURL " + url + " " + Value(options).toJson());
    return openAnswer;
  }
  void applicationDidBecomeActive(Application&) override { journal_.push_back("hook didBecomeActive"); }
  void applicationWillResignActive(Application&) override { journal_.push_back("hook willResignActive"); }
  void applicationDidEnterBackground(Application&) override { journal_.push_back("hook didEnterBackground"); }
  void applicationWillEnterForeground(Application&) override {
    journal_.push_back("hook willEnterForeground");
  }
  void applicationWillTerminate(Application&) override { journal_.push_back("hook willTerminate"); }

 private:
  std::vector<std::string>& journal_;
};

class ApplicationMainTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // rfind with position 0 works as a prefix test, so names that do not start with UIApplication
    // stay out of the journal. A payload is appended as JSON only when there is one.
    token_ = NotificationCenter::shared().addObserver("", [this](const Notification& n) {
      if (n.name.rfind("UIApplication", 0) == 0)
        journal.push_back("note " + n.name + (n.payload.isAbsent() ? "" : " " + n.payload.toJson()));
    });
    delegate = std::make_shared<JournalDelegate>(journal);
  }
  std::vector<std::string> journal;
  std::shared_ptr<JournalDelegate> delegate;
  // Declared after journal, so it is destroyed before the vector its callback writes to.
  NotificationCenter::ObserverToken token_;
};

TEST_F(ApplicationMainTest, LaunchesInThePhonesOrder) {
  ApplicationMainOptions options;
  options.launchOptions =
      Dict{{kLaunchOptionsUrlKey, "game://promo?id=3"}, {kLaunchOptionsSourceApplicationKey, "mail"}};
  EXPECT_TRUE(ApplicationMain::launch(delegate, options));
  // The launch options reach the first hook and the notification unchanged. The openURL hook gets
  // the URL as an argument and the source application under a different key, after launching has
  // finished but before the app becomes active.
  EXPECT_EQ(
      journal,
      (std::vector<std::string>{
          R"(hook willFinishLaunching {"UIApplicationLaunchOptionsURLKey":"game://promo?id=3","UIApplicationLaunchOptionsSourceApplicationKey":"mail"})",
          "hook didFinishLaunching",
          std::string("note ") + kAppDidFinishLaunchingNotification +
              R"( {"UIApplicationLaunchOptionsURLKey":"game://promo?id=3","UIApplicationLaunchOptionsSourceApplicationKey":"mail"})",
          R"(hook openURL game://promo?id=3 {"UIApplicationOpenURLOptionsSourceApplicationKey":"mail"})",
          "hook didBecomeActive", std::string("note ") + kAppDidBecomeActiveNotification}));
  EXPECT_TRUE(ApplicationMain::isRunning());
  EXPECT_EQ(Application::shared().state(), ApplicationState::Active);
  EXPECT_EQ(ApplicationMain::mainWindow(), delegate->window);
  EXPECT_TRUE(delegate->window->isKeyWindow());
  // One application per process.
  EXPECT_FALSE(ApplicationMain::launch(std::make_shared<JournalDelegate>(journal)));
  // The refused launch did not replace the first delegate.
  EXPECT_EQ(ApplicationMain::delegate(), delegate);
}

TEST_F(ApplicationMainTest, ALaunchHookThatDeclinesKeepsTheLaunchUrl) {
  // The first pass declines in the "will finish" hook, the second in the "did finish" hook. Either
  // one alone must hold back the URL.
  for (int which = 0; which < 2; ++which) {
    // Without both resets the second pass would be refused as a second application, and its false
    // answer would prove nothing about the hook.
    ApplicationMain::resetForTesting();
    Application::resetForTesting();
    journal.clear();
    delegate = std::make_shared<JournalDelegate>(journal);
    (which == 0 ? delegate->willAnswer : delegate->didAnswer) = false;
    ApplicationMainOptions options;
    options.launchOptions = Dict{{kLaunchOptionsUrlKey, "game://x"}};
    // False reports the hook's answer, not a failed start: the journal still ends with the app
    // becoming active.
    EXPECT_FALSE(ApplicationMain::launch(delegate, options));
    for (auto& line : journal) EXPECT_EQ(line.find("openURL"), std::string::npos) << line;
    // The app still launches and becomes active.
    EXPECT_EQ(journal.back(), std::string("note ") + kAppDidBecomeActiveNotification);
  }
}

TEST_F(ApplicationMainTest, StateChangesCallTheHookBeforeTheObservers) {
  ApplicationMain::launch(delegate);
  // Drops the launch lines so that the comparison below covers only the two transitions.
  journal.clear();
  ApplicationMain::enterBackground();
  ApplicationMain::enterForeground();
  // Each call makes two steps: going to the background resigns active first, and coming back
  // enters the foreground before becoming active. In each step the hook comes before its
  // notification.
  EXPECT_EQ(journal,
            (std::vector<std::string>{
                "hook willResignActive", std::string("note ") + kAppWillResignActiveNotification,
                "hook didEnterBackground", std::string("note ") + kAppDidEnterBackgroundNotification,
                "hook willEnterForeground", std::string("note ") + kAppWillEnterForegroundNotification,
                "hook didBecomeActive", std::string("note ") + kAppDidBecomeActiveNotification}));
}

TEST_F(ApplicationMainTest, OpenUrlReachesTheRunningAppOnly) {
  EXPECT_FALSE(ApplicationMain::openUrl("game://early"));
  ApplicationMain::launch(delegate);
  journal.clear();
  // The result is the delegate's own answer, so changing openAnswer changes what the caller gets.
  EXPECT_TRUE(ApplicationMain::openUrl("game://later", Dict{{"k", 1}}));
  delegate->openAnswer = false;
  EXPECT_FALSE(ApplicationMain::openUrl("game://declined"));
  // An empty URL is refused without asking the delegate, which is why the journal holds just two
  // lines.
  EXPECT_FALSE(ApplicationMain::openUrl(""));
  EXPECT_EQ(journal, (std::vector<std::string>{R"(hook openURL game://later {"k":1})",
                                               "hook openURL game://declined {}"}));
  ApplicationMain::terminate(0);
  EXPECT_FALSE(ApplicationMain::openUrl("game://after"));
}

TEST_F(ApplicationMainTest, TerminateTellsTheAppOnceAndStopsIt) {
  ApplicationMain::launch(delegate);
  journal.clear();
  ApplicationMain::terminate(4);
  // The second call adds no lines, so hook and notification run once.
  ApplicationMain::terminate(5);
  EXPECT_EQ(journal, (std::vector<std::string>{"hook willTerminate",
                                               std::string("note ") + kAppWillTerminateNotification}));
  EXPECT_FALSE(ApplicationMain::isRunning());
  // No more state hooks once it has ended.
  ApplicationMain::enterBackground();
  EXPECT_EQ(journal.size(), 2u);
}

// run(): the real clock, as the host has it.
class ApplicationRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The optional lets the scoped state be built here with a real clock and dropped in TearDown,
    // rather than living as long as the fixture object.
    state_.emplace(MainLoop::ClockKind::Real);
    Environment::setUpFresh();
    sdk_testing::removeAtExit(files::parentPath(Environment::shared().appDir()));
    Application::resetForTesting();
  }
  void TearDown() override { state_.reset(); }
  std::optional<sdk_testing::ScopedSdkState> state_;
  std::vector<std::string> journal;
};

TEST_F(ApplicationRunTest, RunsUntilTerminatedAndAnswersTheStatus) {
  auto delegate = std::make_shared<JournalDelegate>(journal);
  // From another thread, as a signal's watcher or a finished scenario would.
  MainLoop::shared().postAfter(0.05, [] { std::thread([] { ApplicationMain::terminate(7); }).join(); });
  // run() blocks this thread, so the termination has to be queued beforehand. Its callback joins
  // the helper thread on the main loop, so terminate() must return without waiting for that loop,
  // or both would hang.
  EXPECT_EQ(ApplicationMain::run(delegate), 7);
  // This fixture adds no notification observer, so the hook itself is the last line.
  EXPECT_EQ(journal.back(), "hook willTerminate");
  EXPECT_EQ(ApplicationMain::run(delegate), 1);  // one application per process
}

TEST_F(ApplicationRunTest, ATerminationSignalEndsTheRunLikeTerminate) {
  auto delegate = std::make_shared<JournalDelegate>(journal);
  // Raised from inside the loop, when run() is already handling the signal. Raised earlier,
  // SIGTERM would end the test program itself.
  MainLoop::shared().postAfter(0.05, [] { std::raise(SIGTERM); });
  // Follows the shell convention for a process ended by a signal: SIGTERM is 15, so the status is
  // 143.
  EXPECT_EQ(ApplicationMain::run(delegate), 128 + SIGTERM);
  EXPECT_EQ(journal.back(), "hook willTerminate");
  // The handler is gone with the run: the test program's own disposition is back.
  struct sigaction now {};
  ::sigaction(SIGTERM, nullptr, &now);
  // The call above passes no new action, so it only reads the current one.
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace platform::ui
