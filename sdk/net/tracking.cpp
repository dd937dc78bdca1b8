#include "sdk/net/tracking.h"

#include <memory>
#include <optional>

#include "platform/foundation/app_notifications.h"
#include "platform/foundation/main_loop.h"
#include "platform/foundation/notification_center.h"
#include "sdk/config/sdk_config.h"
#include "sdk/log/log.h"
#include "sdk/log/log_format.h"
#include "sdk/net/app_info.h"

namespace sdk {

namespace {

// inProgress drops when the step ends, but started stays set, which is how a later request knows
// the step was used.
struct Step {
  bool inProgress = false;
  bool started = false;
  bool appActive = false;
  TrackingAuthorization::Completion completion;
  platform::NotificationCenter::ObserverToken activeObserver, resignObserver, backgroundObserver,
      waitObserver;
};

Step& step() {
  static Step s;
  return s;
}

void logStep(const std::string& text) {
  static const std::string kFormat = "Tracking authorisation: %@";
  platform::Value arg(text);
  Log::logLine(LogLevel::kDetail, __FILE__, "TrackingAuthorization", __LINE__, 0, &kFormat, {arg});
}

// The step is closed and the completion moved out before the call, so a completion that asks
// isInProgress already gets false.
void finish(const Text& status) {
  auto& s = step();
  s.inProgress = false;
  s.waitObserver.reset();
  auto completion = std::move(s.completion);
  s.completion = nullptr;
  logStep("finished with " + status.value_or(TrackingAuthorization::statusText(-1)));
  if (completion) completion(status);
}

// Attempts count from 0 and the status is read before each wait: with kMaxPolls 10, attempts 0 to
// 9 can each wait 1 s, and attempt 10 finishes even if the status is still 0.
void poll(int attempt) {
  int status = TrackingPermission::status();
  if (attempt > TrackingAuthorization::kMaxPolls - 1 || status != 0) {
    finish(TrackingAuthorization::statusText(status));
    return;
  }
  logStep("still not determined, poll " + std::to_string(attempt + 1));
  platform::MainLoop::shared().postAfter(TrackingAuthorization::kPollInterval,
                                         [attempt] { poll(attempt + 1); });
}

void prompt() {
  logStep("asking the player");
  TrackingPermission::request([](int answered) {
    // An answer of 3 finishes at once. For other answers a status still at 0 means the result has
    // not settled, so polling reports the later status instead.
    int current = TrackingPermission::status();
    if (answered == 3 || current == 3)
      finish(TrackingAuthorization::statusText(answered));
    else if (current == 0)
      poll(0);
    else
      finish(TrackingAuthorization::statusText(answered));
  });
}

void afterSettling() {
  auto& s = step();
  // The app may have gone inactive during the 6 s delay; the prompt then follows the next
  // activation without a second delay.
  if (s.appActive) {
    prompt();
    return;
  }
  logStep("the app is not active; waiting for it to become active again");
  s.waitObserver = platform::NotificationCenter::shared().addOneShotObserver(
      platform::kAppDidBecomeActiveNotification,
      [](const platform::Notification&) { platform::MainLoop::shared().post([] { prompt(); }); });
}

// These observers outlast finish, which drops only waitObserver.
void watchAppState() {
  auto& s = step();
  auto& center = platform::NotificationCenter::shared();
  s.activeObserver = center.addObserver(platform::kAppDidBecomeActiveNotification,
                                        [](const platform::Notification&) { step().appActive = true; });
  s.resignObserver = center.addObserver(platform::kAppWillResignActiveNotification,
                                        [](const platform::Notification&) { step().appActive = false; });
  s.backgroundObserver = center.addObserver(platform::kAppDidEnterBackgroundNotification,
                                            [](const platform::Notification&) { step().appActive = false; });
}

}  // namespace

std::string TrackingAuthorization::statusText(int status) {
  auto t = SdkConfig::shared().stringTable();
  switch (status) {
    case 0:
      return str(t->attStatusNotDetermined);
    case 1:
      return str(t->attStatusRestricted);
    case 2:
      return str(t->attStatusDenied);
    case 3:
      return str(t->attStatusAuthorized);
    case -1:
      return str(t->attStatusUnsupported);
    // An unlisted number, say 7, is put into the fallback format.
    default: {
      platform::Value n(status);
      return formatWithValues(str(t->fmtAttStatusOther), {&n, 1});
    }
  }
}

bool TrackingAuthorization::isInProgress() {
  return step().inProgress;
}

void TrackingAuthorization::request(Completion completion) {
  auto& s = step();
  if (s.inProgress) {
    logStep("already in progress; this request is ignored");
    return;
  }
  if (s.started) return;
  s.started = true;
  s.inProgress = true;

  if (AppInfo::osMajorVersion() < 14) {
    // Cleared before the completion, which here runs before request returns.
    s.inProgress = false;
    logStep(statusText(-1));
    if (completion) completion(std::nullopt);
    return;
  }
  int status = TrackingPermission::status();
  logStep("current status " + statusText(status));
  if (status != 0) {
    s.inProgress = false;
    if (completion) completion(statusText(status));
    return;
  }
  s.completion = std::move(completion);
  watchAppState();
  logStep("waiting for the app to become active");
  // Only an activation posted after this point counts, so request must come before it.
  s.waitObserver = platform::NotificationCenter::shared().addOneShotObserver(
      platform::kAppDidBecomeActiveNotification, [](const platform::Notification&) {
        step().appActive = true;  // the state observers may run after this one
        platform::MainLoop::shared().postAfter(TrackingAuthorization::kSettleDelay, [] { afterSettling(); });
      });
}

void AppInfo::requestTrackingAuthorization(std::function<void(const Text&)> completion) {
  TrackingAuthorization::request(std::move(completion));
}

void TrackingAuthorization::resetForTesting() {
  auto& s = step();
  s.activeObserver.reset();
  s.resignObserver.reset();
  s.backgroundObserver.reset();
  s.waitObserver.reset();
  // Clearing started lets request run again.
  s = Step();
  TrackingPermission::resetForTesting();
}

}  // namespace sdk
