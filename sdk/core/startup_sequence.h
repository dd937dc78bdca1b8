// The start-up sequence the core runs from program load: the tables, the log, a wait for the
// first connected network path and the tracking question, then the init request, retried until
// it succeeds; and, once init is done, the login asked for before it. The core owns it and
// outlives every call into it. Main thread.
#pragma once

#include <memory>

#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"
#include "sdk/config/sdk_config.h"

namespace sdk {

class SdkCore;

class StartupSequence : public std::enable_shared_from_this<StartupSequence> {
 public:
  explicit StartupSequence(SdkCore& core);

  // Observes the init-state notification: init done resumes a waiting login and, when the
  // answer turns logging off, removes every log destination.
  void registerInitObserver();
  void startUp();
  static void preloadTables();
  // Sends the init request unless one is out or init is done.
  void initialize();
  void handleInitFailure(const platform::Error& error);
  double nextInitRetryDelay() const { return initRetryDelay_; }
  // Starts the push channel now when an account is logged in, else at the next login: its
  // settings are the account's, and asking for them with none only earns a log-in-again answer.
  void startPushWhenLoggedIn();

 private:
  void onInitStateChanged(InitState state);
  void initSucceeded(const platform::Dict& answer);

  SdkCore& core_;
  platform::NotificationCenter::ObserverToken initObserver_;
  platform::NotificationCenter::ObserverToken pushWait_;
  double initRetryDelay_;
};

}  // namespace sdk
