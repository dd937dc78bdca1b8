// Stand-in of the analytics client (Firebase Analytics): the calls the analytics adapter makes,
// each recorded in the "firebase" journal.
#pragma once

#include <string>

#include "platform/foundation/value.h"

namespace platform::services {

class FirebaseApp {
 public:
  // Configures the default app. A second configuration is an error of the real library (it
  // stops the app); the stand-in records it as "configureTwice" so a test can see it.
  static void configure();
  static bool isConfigured();
  static void resetForTesting();
};

class FirebaseConfiguration {
 public:
  // 3 = errors only, as the adapter sets it.
  static void setLoggerLevel(int level);
};

class FirebaseAnalytics {
 public:
  static std::string sdkVersion();  // "10.29.0-standin"
  static void logEvent(const std::string& name, const Dict& parameters);
  static void initiateOnDeviceConversionMeasurement(const std::string& phoneNumber);
  // The app instance id, made once per device and kept in services/ids.json.
  static std::string appInstanceID();
};

// The device's ids of the services (services/ids.json), made on first use and kept.
std::string serviceDeviceId(const std::string& service);

}  // namespace platform::services
