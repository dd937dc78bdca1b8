// The one place that decides when each outside service starts and which events it hears. It
// keeps no state: each call reads the service switches of the init answer, the integration keys
// and the current account, and calls the plug-in proxies (plugins.h), which do nothing for a
// service the build has no adapter for.
//
// The manager observes the two state notifications from program load on (registerObservers):
// initState 2 runs the start sequence (again on every such notification), loginState 3 logs the
// account event.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/value.h"

namespace sdk {

// What the manager reaches above itself. The core implements it and registers it when it
// installs the manager; without one the application is absent and the partner start's end
// does nothing.
class IntegrationHost {
 public:
  virtual ~IntegrationHost() = default;
  // The application object handed to the adapters' application hooks (may be absent).
  virtual platform::Value application() = 0;
  // The partner plug-in's start has completed.
  virtual void partnerInitDone() = 0;
};

class IntegrationManager {
 public:
  static void setHost(std::shared_ptr<IntegrationHost> host);
  static std::shared_ptr<IntegrationHost> host();

  // registerObservers, and the plug-ins as the device information's id source.
  static void install();

  // Subscribes to the init and login state notifications (once; again after the notification
  // centre dropped its observers, as tests do).
  static void registerObservers();

  static void onInitStateChanged(const platform::Notification& notification);
  static void onLoginStateChanged(const platform::Notification& notification);

  static void handleLaunch(const platform::Value& launchOptions, const platform::Value& connectionOptions);
  static bool handleOpenUrl(const platform::Value& url, const platform::Value& options,
                            const platform::Value& contexts);

  static void logAccountEvent();
  static void logCheckout();
  static void logPurchase(const platform::Value& orderId, const platform::Value& currency, double price);
  static void logFacebookEvent(const std::string& name, const platform::Dict& parameters);
  static void logAppsFlyerEvent(const std::string& name, const platform::Dict& parameters);
  static void logFirebaseEvent(const std::string& name, const platform::Dict& parameters);
  static void logExtraEvent(const std::string& name, const platform::Dict& parameters);

  // The start sequence itself (what initState 2 runs).
  static void startServices();

  // Tests only, by convention: drops the host, the id source and the subscriptions, and puts the
  // proxies' first-lookup logging and the adapter registry back (the permanent adapters stay).
  static void resetForTesting();
};

}  // namespace sdk
