// Stand-in of the attribution client (AppsFlyer): the calls the attribution adapter makes, each
// recorded in the "appsflyer" journal.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "platform/foundation/value.h"

namespace platform::services {

class AppsFlyerLib {
 public:
  static AppsFlyerLib& shared();
  static void resetForTesting();

  static std::string sdkVersion();  // "6.15.3-standin"

  void setAppsFlyerDevKey(std::string key);
  void setAppleAppID(std::string appId);
  // Starts the client. The completion runs on the main loop: with the conversion data
  // ({"af_status": "Organic", "is_first_launch": ...}) and no error when a developer key and an
  // app id are set, else with an empty result and an error (domain "AppsFlyerLib", code 1).
  using StartCompletion = std::function<void(const Dict& result, const Value& error)>;
  void start(StartCompletion completion = {});
  void logEvent(const std::string& name, const Dict& values);
  // The client's device id, made once per device and kept in services/ids.json.
  std::string getAppsFlyerUID();

 private:
  std::mutex mutex_;
  std::string devKey_, appId_;
  bool started_ = false;
};

}  // namespace platform::services
