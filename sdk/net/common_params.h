// The identity fields every request to the SDK server carries, and the persistent device id.
// Fields are computed afresh from the configuration each time the dictionary is made.
#pragma once

#include "sdk/resources/record.h"

namespace sdk {

struct CommonParams : RecordOf<CommonParams> {
  static constexpr const char* kTypeName = "CommonParams";
  static constexpr const char* kKeyMapEntry = "keyMapCommonParams";

  Text appKey;
  Text appName;
  Text bundleId;
  Text appVersion;
  Text deviceId;
  Text sdkName;
  Text sdkVersion;
  Text sdkConstA;
  Text sdkConstB;
  Text sdkScheme;

  static void describe(Fields<CommonParams>& f);

  // Reads every field from the configuration, the app and the keychain.
  void refresh();
  // The request form (refreshed first): each field under its key path of keyMapCommonParams.
  Dict dictionary();

  // The stored device id; else the advertising identifier; else a new UUID (fallbacks are not
  // stored). Kept in the keychain under the app's real bundle id, so it survives reinstalls.
  static std::string currentDeviceId();
  // Stores the server's id when present and different from the stored one.
  static void setDeviceId(const Text& id);
};

}  // namespace sdk
