// The description of the device sent with the initialisation request. Fields are computed
// afresh each time the dictionary is made.
#pragma once

#include <functional>
#include <string>

#include "sdk/resources/record.h"

namespace sdk {

struct DeviceInfo : RecordOf<DeviceInfo> {
  static constexpr const char* kTypeName = "DeviceInfo";
  static constexpr const char* kKeyMapEntry = "keyMapDeviceInfo";

  Text deviceName;
  Text idfa;
  Text idfv;
  Text deviceModel;
  Text osName;
  Text osVersion;
  Text containerId;
  Text networkType;
  Text language;
  Text screenScale;
  Text orientation;
  Text launchUrl;
  bool hasSim = false;
  Text attributionId;
  Text analyticsInstanceId;

  static void describe(Fields<DeviceInfo>& f);

  void refresh();
  Dict dictionary();

  // The attribution and analytics plug-ins install their id readers here; without them the
  // ids are empty texts.
  using IdSource = std::function<std::string()>;
  static IdSource& attributionIdSource();
  static IdSource& analyticsInstanceIdSource();
};

}  // namespace sdk
