// The kind of network the device first became usable over. Monitoring ends with the first
// satisfied path, so later changes of interface are not followed. Main thread.
#pragma once

#include <functional>
#include <string>

#include "sdk/resources/record.h"

namespace sdk {

class NetworkMonitor {
 public:
  using Handler = std::function<void(bool isReachable)>;

  // (Re)starts monitoring; `handler` gets isReachable after each path update.
  static void start(Handler handler = {});
  // "wifi", "cellular", "other", or "none" before a usable path was seen.
  static std::string networkType();
  static bool isReachable();
  static Text currentType();
  static bool isMonitoring();

  // Tests only, by convention: stops monitoring and forgets the type.
  static void resetForTesting();
};

}  // namespace sdk
