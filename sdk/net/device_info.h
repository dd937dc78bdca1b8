// The description of the device sent with the initialisation request. Fields are computed
// afresh each time the dictionary is made.
#pragma once

#include <memory>
#include <string>

#include "sdk/resources/record.h"

namespace sdk {

// Where the attribution and analytics ids come from. Only the integration layer, above this one,
// can ask the plug-ins for them, so it implements this and registers it when it is installed.
class DeviceIdSource {
 public:
  virtual ~DeviceIdSource() = default;
  virtual std::string attributionId() = 0;
  virtual std::string analyticsInstanceId() = 0;
};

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

  // Main thread. Without a source (null, the default) both ids are empty texts.
  static void setIdSource(std::shared_ptr<DeviceIdSource> source);
  static std::shared_ptr<DeviceIdSource> idSource();
};

}  // namespace sdk
