// The SDK's runtime configuration and state: init and login states, the stop flag, the text
// tables, the sections of the init answer, and the values the host may override.
//
// Fields are written on the main thread. The lazily made members (tables, empty records) are
// made under a lock, since the log's queues read the string table too. The two states post a
// notification on every write, also when the value does not change.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "sdk/core/config_records.h"
#include "sdk/resources/record.h"
#include "sdk/resources/tables.h"

namespace sdk {

// Records of other areas that the configuration holds; their getters are templates so this
// header needs only the names (the caller includes the record's own header).
struct CommonParams;
struct DeviceInfo;
struct IntegrationKeys;
struct ServerInfo;

class SdkConfig {
 public:
  static SdkConfig& shared();
  // Tests: a fresh instance (states 0 without notifying, tables read again on first use).
  static void resetShared();

  bool serviceStopped() const { return serviceStopped_; }
  void setServiceStopped(bool on) { serviceStopped_ = on; }
  bool hideCloseButton() const { return hideCloseButton_; }
  void setHideCloseButton(bool on) { hideCloseButton_ = on; }

  std::shared_ptr<ApiPathTable> apiPaths() const;
  void setApiPaths(std::shared_ptr<ApiPathTable> paths);
  // Never null: an empty record with logEnabled true until the init answer replaces it.
  std::shared_ptr<FeatureConfig> featureConfig() const;
  void setFeatureConfig(std::shared_ptr<FeatureConfig> config);

  // Created empty on first read.
  template <class T = CommonParams>
  std::shared_ptr<T> commonParams() {
    return lazyRecord<T>(commonParams_);
  }
  void setCommonParams(std::shared_ptr<Record> record) { store(commonParams_, std::move(record)); }
  template <class T = DeviceInfo>
  std::shared_ptr<T> deviceInfo() {
    return lazyRecord<T>(deviceInfo_);
  }
  void setDeviceInfo(std::shared_ptr<Record> record) { store(deviceInfo_, std::move(record)); }
  template <class T = IntegrationKeys>
  std::shared_ptr<T> integrationKeys() {
    return lazyRecord<T>(integrationKeys_);
  }
  void setIntegrationKeys(std::shared_ptr<Record> record) { store(integrationKeys_, std::move(record)); }
  // From the init answer; null until then.
  template <class T = ServerInfo>
  std::shared_ptr<T> serverInfo() const {
    std::lock_guard lock(mutex_);
    return std::dynamic_pointer_cast<T>(serverInfo_);
  }
  void setServerInfo(std::shared_ptr<Record> record) { store(serverInfo_, std::move(record)); }
  // The untyped records, for readers that only need their fields by name or their dictionary
  // form (the diagnostics page); null when not made yet.
  std::shared_ptr<Record> integrationKeysRecord() const;
  std::shared_ptr<Record> serverInfoRecord() const;

  // Loaded from the resource bundle on first read and kept.
  std::shared_ptr<LocalizedTexts> localizedTexts();
  void setLocalizedTexts(std::shared_ptr<LocalizedTexts> texts);
  std::shared_ptr<StringTable> stringTable();
  void setStringTable(std::shared_ptr<StringTable> table);

  // The override when not blank, else the value set, else the string table's appKeyDefault.
  Text appKey();
  void setAppKey(Text key);
  // The server's key once init succeeded; before that the MD5 (lower-case hex) of appKey.
  Text signKey();
  void setSignKey(Text key);

  Text launchUrl() const;
  void setLaunchUrl(Text url);
  // The resource bundle's base name, recorded by the bundle marker when the program loads.
  std::string resourceBundleName() const;
  void setResourceBundleName(std::string name);

  unsigned initState() const { return initState_; }
  void setInitState(unsigned state);
  unsigned loginState() const { return loginState_; }
  void setLoginState(unsigned state);

  Text appKeyOverride() const;
  void setAppKeyOverride(Text key);
  Text bundleIdOverride() const;
  void setBundleIdOverride(Text id);
  Text appVersionOverride() const;
  void setAppVersionOverride(Text version);

  // True when the partner-channel entry of integrationKeys is not blank.
  bool partnerChannelEnabled();

 private:
  SdkConfig();
  template <class T>
  std::shared_ptr<T> lazyRecord(std::shared_ptr<Record>& slot) {
    std::lock_guard lock(mutex_);
    if (auto typed = std::dynamic_pointer_cast<T>(slot)) return typed;
    auto made = std::make_shared<T>();
    slot = made;
    return made;
  }
  void store(std::shared_ptr<Record>& slot, std::shared_ptr<Record> record) {
    std::lock_guard lock(mutex_);
    slot = std::move(record);
  }

  mutable std::mutex mutex_;
  std::atomic<bool> serviceStopped_{false};
  std::atomic<bool> hideCloseButton_{true};
  std::atomic<unsigned> initState_{0};
  std::atomic<unsigned> loginState_{0};
  std::shared_ptr<ApiPathTable> apiPaths_;
  std::shared_ptr<FeatureConfig> featureConfig_;
  std::shared_ptr<Record> commonParams_, deviceInfo_, integrationKeys_, serverInfo_;
  std::shared_ptr<LocalizedTexts> localizedTexts_;
  std::shared_ptr<StringTable> stringTable_;
  Text appKey_, signKey_, launchUrl_;
  Text appKeyOverride_, bundleIdOverride_, appVersionOverride_;
};

}  // namespace sdk
