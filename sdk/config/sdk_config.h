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
#include <type_traits>

#include "sdk/config/config_records.h"
#include "sdk/resources/record.h"
#include "sdk/resources/tables.h"

namespace sdk {

// Where start-up is. The values are the payload of the init-state notification.
enum class InitState : unsigned {
  NotStarted = 0,  // or failed: the next initialize sends the request
  Requesting = 1,  // the init request is out
  Done = 2,        // answered, and the answer's notices have run
};

// Where the player's login is. The values are the payload of the login-state notification.
enum class LoginState : unsigned {
  LoggedOut = 0,
  WaitingForInit = 1,  // the game asked to log in before init was done
  LoggingIn = 2,       // a login flow is running
  LoggedIn = 3,
};

// The request code above this library owns these two records: they compute their fields from
// the app, the device and the keychain.
struct CommonParams;
struct DeviceInfo;

class SdkConfig {
 public:
  static SdkConfig& shared();
  // Tests only, by convention: back to how a new process has it (states 0 without notifying,
  // every record and override gone, tables read again on first use). The instance stays the
  // same one, so no reference to it is left dangling.
  static void resetForTesting();

  bool serviceStopped() const { return serviceStopped_; }
  void setServiceStopped(bool on) { serviceStopped_ = on; }
  bool hideCloseButton() const { return hideCloseButton_; }
  void setHideCloseButton(bool on) { hideCloseButton_ = on; }

  std::shared_ptr<ApiPathTable> apiPaths() const;
  void setApiPaths(std::shared_ptr<ApiPathTable> paths);
  // Never null: an empty record with logEnabled true until the init answer replaces it.
  std::shared_ptr<FeatureConfig> featureConfig() const;
  void setFeatureConfig(std::shared_ptr<FeatureConfig> config);

  // Created empty on first read. Only these two getters are templates: their records are
  // declared above this library, so a getter is compiled where its caller has included the
  // record's header (sdk/net/common_params.h, sdk/net/device_info.h). The slot is typed; no
  // other type compiles.
  template <class T = CommonParams>
  std::shared_ptr<T> commonParams() {
    static_assert(std::is_same_v<T, CommonParams>, "the slot holds CommonParams");
    return lazyRecord<T>(commonParams_);
  }
  void setCommonParams(std::shared_ptr<CommonParams> record);
  template <class T = DeviceInfo>
  std::shared_ptr<T> deviceInfo() {
    static_assert(std::is_same_v<T, DeviceInfo>, "the slot holds DeviceInfo");
    return lazyRecord<T>(deviceInfo_);
  }
  void setDeviceInfo(std::shared_ptr<DeviceInfo> record);
  // Created empty on first read; replaced by the init answer's section.
  std::shared_ptr<IntegrationKeys> integrationKeys();
  void setIntegrationKeys(std::shared_ptr<IntegrationKeys> keys);
  // From the init answer; null until then.
  std::shared_ptr<ServerInfo> serverInfo() const;
  void setServerInfo(std::shared_ptr<ServerInfo> info);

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

  InitState initState() const { return initState_; }
  void setInitState(InitState state);
  LoginState loginState() const { return loginState_; }
  void setLoginState(LoginState state);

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
  void clear();
  template <class T>
  std::shared_ptr<T> lazyRecord(std::shared_ptr<T>& slot) {
    std::lock_guard lock(mutex_);
    if (!slot) slot = std::make_shared<T>();
    return slot;
  }

  mutable std::mutex mutex_;
  std::atomic<bool> serviceStopped_{false};
  std::atomic<bool> hideCloseButton_{true};
  std::atomic<InitState> initState_{InitState::NotStarted};
  std::atomic<LoginState> loginState_{LoginState::LoggedOut};
  std::shared_ptr<ApiPathTable> apiPaths_;
  std::shared_ptr<FeatureConfig> featureConfig_;
  std::shared_ptr<CommonParams> commonParams_;
  std::shared_ptr<DeviceInfo> deviceInfo_;
  std::shared_ptr<IntegrationKeys> integrationKeys_;
  std::shared_ptr<ServerInfo> serverInfo_;
  std::shared_ptr<LocalizedTexts> localizedTexts_;
  std::shared_ptr<StringTable> stringTable_;
  Text appKey_, signKey_, launchUrl_;
  Text appKeyOverride_, bundleIdOverride_, appVersionOverride_;
};

}  // namespace sdk
