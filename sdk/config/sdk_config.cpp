#include "sdk/config/sdk_config.h"

#include "platform/foundation/notification_center.h"
#include "sdk/config/sdk_notifications.h"
#include "sdk/log/log_texts.h"
#include "sdk/resources/data_codec.h"
#include "sdk/resources/resource_loader.h"

namespace sdk {

namespace {
// The constructor runs with this mutex held, so nothing it calls directly may come back through
// shared(), which would lock it twice.
std::mutex gSharedMutex;
std::unique_ptr<SdkConfig> gShared;

bool notBlank(const Text& t) {
  return t && !platform::isBlank(std::string_view(*t));
}

// The deployment's bound on inflated bodies holds from the moment its table is known; a table
// without one leaves whatever bound is set.
void applyInflateLimit(const StringTable* table) {
  // Zero or a negative number counts as no bound and never reaches the cast to the unsigned type.
  if (table && table->maxInflatedBytes > 0)
    DataCodec::setInflateLimit(static_cast<std::size_t>(table->maxInflatedBytes));
}
}  // namespace

SdkConfig& SdkConfig::shared() {
  std::lock_guard lock(gSharedMutex);
  if (!gShared) gShared.reset(new SdkConfig());
  return *gShared;
}

void SdkConfig::resetForTesting() {
  shared().clear();
}

SdkConfig::SdkConfig() {
  clear();
}

void SdkConfig::clear() {
  {
    std::lock_guard lock(mutex_);
    apiPaths_.reset();
    featureConfig_ = std::make_shared<FeatureConfig>();
    featureConfig_->logEnabled = true;
    commonParams_.reset();
    deviceInfo_.reset();
    integrationKeys_.reset();
    serverInfo_.reset();
    localizedTexts_.reset();
    stringTable_.reset();
    appKey_.reset();
    signKey_.reset();
    launchUrl_.reset();
    appKeyOverride_.reset();
    bundleIdOverride_.reset();
    appVersionOverride_.reset();
  }
  serviceStopped_ = false;
  hideCloseButton_ = true;
  initState_ = InitState::NotStarted;
  loginState_ = LoginState::LoggedOut;
  // One string table for the whole SDK: the log takes its formats from this one.
  LogTexts::setProvider(
      []() -> std::shared_ptr<const StringTable> { return SdkConfig::shared().stringTable(); });
}

std::shared_ptr<ApiPathTable> SdkConfig::apiPaths() const {
  std::lock_guard lock(mutex_);
  return apiPaths_;
}
void SdkConfig::setApiPaths(std::shared_ptr<ApiPathTable> paths) {
  std::lock_guard lock(mutex_);
  apiPaths_ = std::move(paths);
}

std::shared_ptr<FeatureConfig> SdkConfig::featureConfig() const {
  std::lock_guard lock(mutex_);
  return featureConfig_;
}
void SdkConfig::setFeatureConfig(std::shared_ptr<FeatureConfig> config) {
  std::lock_guard lock(mutex_);
  if (config) featureConfig_ = std::move(config);
}

void SdkConfig::setCommonParams(std::shared_ptr<CommonParams> record) {
  std::lock_guard lock(mutex_);
  commonParams_ = std::move(record);
}
void SdkConfig::setDeviceInfo(std::shared_ptr<DeviceInfo> record) {
  std::lock_guard lock(mutex_);
  deviceInfo_ = std::move(record);
}

std::shared_ptr<IntegrationKeys> SdkConfig::integrationKeys() {
  // lazyRecord takes mutex_ itself; locking here as well would deadlock.
  return lazyRecord(integrationKeys_);
}
void SdkConfig::setIntegrationKeys(std::shared_ptr<IntegrationKeys> keys) {
  std::lock_guard lock(mutex_);
  integrationKeys_ = std::move(keys);
}

std::shared_ptr<ServerInfo> SdkConfig::serverInfo() const {
  std::lock_guard lock(mutex_);
  return serverInfo_;
}
void SdkConfig::setServerInfo(std::shared_ptr<ServerInfo> info) {
  std::lock_guard lock(mutex_);
  serverInfo_ = std::move(info);
}

// The tables load outside the lock: loading may reach code that reads the configuration (the
// log reads the string table through it).
std::shared_ptr<LocalizedTexts> SdkConfig::localizedTexts() {
  {
    std::lock_guard lock(mutex_);
    if (localizedTexts_) return localizedTexts_;
  }
  auto loaded = ResourceLoader::loadLocalizedTableAs<LocalizedTexts>();
  std::lock_guard lock(mutex_);
  // Two threads can both get as far as loading. The first to store wins and the other copy is
  // dropped, so both return the same table.
  if (!localizedTexts_) localizedTexts_ = std::move(loaded);
  return localizedTexts_;
}
void SdkConfig::setLocalizedTexts(std::shared_ptr<LocalizedTexts> texts) {
  std::lock_guard lock(mutex_);
  localizedTexts_ = std::move(texts);
}

std::shared_ptr<StringTable> SdkConfig::stringTable() {
  {
    std::lock_guard lock(mutex_);
    if (stringTable_) return stringTable_;
  }
  auto loaded = ResourceLoader::loadStringTableAs<StringTable>();
  applyInflateLimit(loaded.get());
  std::lock_guard lock(mutex_);
  if (!stringTable_) stringTable_ = std::move(loaded);
  return stringTable_;
}
// After a null table the inflate bound stays as it was, and the next stringTable() loads the
// bundle's table again.
void SdkConfig::setStringTable(std::shared_ptr<StringTable> table) {
  applyInflateLimit(table.get());
  {
    std::lock_guard lock(mutex_);
    stringTable_ = std::move(table);
  }
  LogTexts::reset();  // the log reads its formats from this table
}

Text SdkConfig::appKey() {
  {
    std::lock_guard lock(mutex_);
    if (notBlank(appKeyOverride_)) appKey_ = appKeyOverride_;
    // Only a null key falls through to the table's default; an empty one that was set is returned
    // as it is.
    if (appKey_) return appKey_;
  }
  auto table = stringTable();
  std::lock_guard lock(mutex_);
  if (!appKey_) appKey_ = table->appKeyDefault;
  return appKey_;
}
void SdkConfig::setAppKey(Text key) {
  std::lock_guard lock(mutex_);
  appKey_ = std::move(key);
}

// The derived key is kept: if it was made from app key "a" and "b" is set afterwards, the MD5 of
// "a" is still returned. setSignKey() with null makes the next read derive it anew.
Text SdkConfig::signKey() {
  {
    std::lock_guard lock(mutex_);
    if (signKey_) return signKey_;
  }
  std::string derived = DataCodec::md5Hex(str(appKey()));
  std::lock_guard lock(mutex_);
  if (!signKey_) signKey_ = std::move(derived);
  return signKey_;
}
void SdkConfig::setSignKey(Text key) {
  std::lock_guard lock(mutex_);
  signKey_ = std::move(key);
}

Text SdkConfig::launchUrl() const {
  std::lock_guard lock(mutex_);
  return launchUrl_;
}
void SdkConfig::setLaunchUrl(Text url) {
  std::lock_guard lock(mutex_);
  launchUrl_ = std::move(url);
}

std::string SdkConfig::resourceBundleName() const {
  return ResourceBundle::name();
}
void SdkConfig::setResourceBundleName(std::string name) {
  ResourceBundle::setName(std::move(name));
}

void SdkConfig::setInitState(InitState state) {
  initState_ = state;
  platform::NotificationCenter::shared().post(SdkNotifications::initStateChangedName(),
                                              Value(static_cast<unsigned>(state)));
}

void SdkConfig::setLoginState(LoginState state) {
  loginState_ = state;
  platform::NotificationCenter::shared().post(SdkNotifications::loginStateChangedName(),
                                              Value(static_cast<unsigned>(state)));
}

Text SdkConfig::appKeyOverride() const {
  std::lock_guard lock(mutex_);
  return appKeyOverride_;
}
void SdkConfig::setAppKeyOverride(Text key) {
  std::lock_guard lock(mutex_);
  appKeyOverride_ = std::move(key);
}
Text SdkConfig::bundleIdOverride() const {
  std::lock_guard lock(mutex_);
  return bundleIdOverride_;
}
void SdkConfig::setBundleIdOverride(Text id) {
  std::lock_guard lock(mutex_);
  bundleIdOverride_ = std::move(id);
}
Text SdkConfig::appVersionOverride() const {
  std::lock_guard lock(mutex_);
  return appVersionOverride_;
}
void SdkConfig::setAppVersionOverride(Text version) {
  std::lock_guard lock(mutex_);
  appVersionOverride_ = std::move(version);
}

// Copies the slot instead of calling integrationKeys(), which would create an empty record just
// for this check. The copy keeps the record alive if it is replaced meanwhile; no record or a null
// code gives false.
bool SdkConfig::partnerChannelEnabled() {
  std::shared_ptr<IntegrationKeys> keys;
  {
    std::lock_guard lock(mutex_);
    keys = integrationKeys_;
  }
  return keys && notBlank(keys->partnerCode);
}

}  // namespace sdk
