/*
 * Drives the start from the first table load to a finished init. startUp counts down two
 * conditions and then posts initialize to the main loop; the server's answer leads to
 * initSucceeded or to handleInitFailure, which arranges the next attempt. SdkConfig's init state
 * ties the steps together: it turns away a second request, and its change to Done comes back
 * through the observer to resume a waiting login. registerInitObserver therefore has to run before
 * init finishes, or that login stays waiting.
 */
#include "sdk/core/startup_sequence.h"

#include <algorithm>

#include "platform/foundation/main_loop.h"
#include "platform/foundation/weak_target.h"
#include "sdk/config/sdk_notifications.h"
#include "sdk/core/core_support.h"
#include "sdk/core/sdk_core.h"
#include "sdk/core/startup_notice.h"
#include "sdk/log/log.h"
#include "sdk/net/network_monitor.h"
#include "sdk/net/tracking.h"
#include "sdk/push/push_manager.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/style_factory.h"

namespace sdk {

using namespace core_support;
using platform::Dict;
using platform::Error;
using platform::weakTarget;

namespace {

// The start waits for this many things: a connected network path and the tracking answer.
constexpr int kStartConditions = 2;

}  // namespace

StartupSequence::StartupSequence(SdkCore& core)
    : core_(core), initRetryDelay_(SdkCore::kFirstInitRetryDelay) {}

// Needs an object already owned by a shared_ptr: weak_from_this() is still empty inside the
// constructor.
void StartupSequence::registerInitObserver() {
  initObserver_ = platform::NotificationCenter::shared().addObserver(
      SdkNotifications::initStateChangedName(),
      weakTarget(weak_from_this(), [](StartupSequence& self, const platform::Notification& n) {
        self.onInitStateChanged(static_cast<InitState>(n.payload.intOr(0)));
      }));
}

void StartupSequence::onInitStateChanged(InitState state) {
  if (state != InitState::Done) return;
  auto& config = SdkConfig::shared();
  if (config.loginState() == LoginState::WaitingForInit) {
    if (config.serviceStopped()) {
      // The answer's stop-service notice closed the game's calls after this login was asked
      // for: it must not go on behind the stop page, and nothing is pending any more.
      SDK_LOG(LogLevel::kDetail, "logCoreLoginStopped");
      config.setLoginState(LoginState::LoggedOut);
    } else {
      SDK_LOG(LogLevel::kDetail, "logCoreResumeLogin");
      core_.login();
    }
  }
  // Comes last, so the lines logged above still reach their destinations.
  if (!config.featureConfig()->logEnabled) Log::removeAllDestinations();
}

void StartupSequence::startPushWhenLoggedIn() {
  if (SdkConfig::shared().loginState() == LoginState::LoggedIn) {
    PushManager::shared()->start();
    return;
  }
  // One wait serves every notice that asks before the login.
  if (pushWait_) return;
  pushWait_ = platform::NotificationCenter::shared().addObserver(
      SdkNotifications::loginStateChangedName(),
      platform::weakTarget(this, [](StartupSequence& self, const platform::Notification& n) {
        // Other login states leave the wait in place.
        if (n.payload.intOr(0) != static_cast<int>(LoginState::LoggedIn)) return;
        // Makes the wait one-shot: with the token gone, a later call made while logged out can set
        // up a new one.
        self.pushWait_.reset();
        PushManager::shared()->start();
      }));
}

void StartupSequence::preloadTables() {
  auto& config = SdkConfig::shared();
  config.stringTable();
  config.localizedTexts();
  StyleFactory::uiTexts();
  StyleFactory::uiTheme();
}

void StartupSequence::startUp() {
  preloadTables();
  Log::configureLogging();
  // Shared, because both callbacks outlive this call. It goes 2, 1, 0, whichever condition comes
  // first.
  auto pending = std::make_shared<int>(kStartConditions);
  auto leave = [pending] {
    if (*pending <= 0) return;
    if (--*pending == 0) platform::MainLoop::shared().post([] { SdkCore::shared()->initialize(); });
  };
  // Only the first connected path counts; the monitor keeps reporting changes.
  auto left = std::make_shared<bool>(false);
  NetworkMonitor::start([leave, left](bool connected) {
    SDK_LOG(LogLevel::kDetail, "logCoreNetworkType", Value(NetworkMonitor::networkType()));
    // Without the flag, a path that drops and reconnects would count twice (2 to 1 to 0) and start
    // init with the tracking question still open.
    if (connected && !*left) {
      *left = true;
      leave();
    }
  });
  // The answer's text is ignored: a refusal releases the start just as consent does.
  TrackingAuthorization::request([leave](const Text&) { leave(); });
}

void StartupSequence::initialize() {
  auto& config = SdkConfig::shared();
  if (config.initState() != InitState::NotStarted) {
    SDK_LOG(LogLevel::kDetail, "logCoreInitSkipped", Value(static_cast<unsigned>(config.initState())));
    return;
  }
  SDK_LOG(LogLevel::kConsole, "logCoreInitStart");
  // Set before the request goes out, so a call made while it is pending stops at the check above.
  config.setInitState(InitState::Requesting);
  core_.server()->initialize(weakTarget(weak_from_this(), &StartupSequence::initSucceeded),
                             weakTarget(weak_from_this(), &StartupSequence::handleInitFailure));
}

void StartupSequence::initSucceeded(const Dict& answer) {
  initRetryDelay_ = SdkCore::kFirstInitRetryDelay;
  // Done is set in the completion, after the notices' actions have started, so onInitStateChanged
  // already sees the effect of a stop-service notice.
  StartupNoticeRunner::runNotices(StartupNotice::listFrom(answer[k(strings()->keyNoticeList)]), 0, [] {
    SDK_LOG(LogLevel::kConsole, "logCoreInitDone");
    SdkConfig::shared().setInitState(InitState::Done);
  });
}

void StartupSequence::handleInitFailure(const Error& error) {
  // Must precede any retry: initialize would skip its work if the state were still Requesting.
  SdkConfig::shared().setInitState(InitState::NotStarted);
  std::string message = errorMessage(error);
  SDK_LOG(LogLevel::kConsole, "logCoreInitFailed", Value(message));
  auto retry = weakTarget(weak_from_this(), &StartupSequence::initialize);
  auto alertCode = strings()->initAlertErrorCode;
  // A configured code of 0 turns the alert off, even for an error whose own code is 0. With the
  // alert, the retry waits for the player's tap and the delay does not grow.
  if (alertCode != 0 && alertCode == error.code) {
    AlertView::showAlert(str(texts()->txtInitFailedTitle), message, [retry](int) { retry(); });
    return;
  }
  // Without end, but not in a tight loop against a server that fails at once.
  double delay = initRetryDelay_;
  // Doubled after this wait was read: a first delay of d gives d, 2d, 4d and so on, up to the
  // maximum, until a success resets it.
  initRetryDelay_ = std::min(initRetryDelay_ * 2, SdkCore::kMaxInitRetryDelay);
  platform::MainLoop::shared().postAfter(delay, retry);
}

}  // namespace sdk
