/*
 * Records attribution calls in the journal and answers start according to the stored key and app
 * id. Both setters have to run before start for it to succeed. The object's mutex guards its
 * fields, while a separate one guards its creation and deletion.
 */
#include "platform/services/attribution_client.h"

#include "platform/foundation/main_loop.h"
#include "platform/services/analytics_client.h"
#include "platform/services/service_journal.h"

namespace platform::services {

namespace {
AppsFlyerLib* gShared = nullptr;
std::mutex gSharedMutex;
}  // namespace

AppsFlyerLib& AppsFlyerLib::shared() {
  std::lock_guard lock(gSharedMutex);
  if (!gShared) gShared = new AppsFlyerLib();  // lives for the process, like the library's
  return *gShared;
}

// References obtained from shared() earlier must not be used after this; the next shared() builds
// an object with no key, app id or start.
void AppsFlyerLib::resetForTesting() {
  std::lock_guard lock(gSharedMutex);
  delete gShared;
  gShared = nullptr;
}

std::string AppsFlyerLib::sdkVersion() {
  return "6.15.3-standin";
}

void AppsFlyerLib::setAppsFlyerDevKey(std::string key) {
  ServiceJournal::record(journal::kAttribution, "setAppsFlyerDevKey", Dict{{"devKey", key}});
  std::lock_guard lock(mutex_);
  devKey_ = std::move(key);
}

void AppsFlyerLib::setAppleAppID(std::string appId) {
  ServiceJournal::record(journal::kAttribution, "setAppleAppID", Dict{{"appId", appId}});
  std::lock_guard lock(mutex_);
  appId_ = std::move(appId);
}

void AppsFlyerLib::start(StartCompletion completion) {
  bool configured, firstLaunch;
  {
    std::lock_guard lock(mutex_);
    configured = !isBlank(std::string_view(devKey_)) && !isBlank(std::string_view(appId_));
    // A start without key or app id leaves started_ false and so does not use up the first launch:
    // one failed start and two good ones report an error, then true, then false.
    firstLaunch = !started_;
    if (configured) started_ = true;
  }
  ServiceJournal::record(journal::kAttribution, "start", Dict{{"configured", configured}});
  if (!completion) return;
  // Captures copies rather than this, so the posted answer does not need the object to exist
  // still.
  MainLoop::shared().post([completion, configured, firstLaunch] {
    if (configured)
      completion(Dict{{"af_status", "Organic"}, {"is_first_launch", firstLaunch}}, Value());
    else
      completion(Dict{}, Value(Error{"AppsFlyerLib", 1, "The developer key or the app id is missing", {}}));
  });
}

void AppsFlyerLib::logEvent(const std::string& name, const Dict& values) {
  ServiceJournal::record(journal::kAttribution, "logEvent", Dict{{"name", name}, {"values", values}});
}

std::string AppsFlyerLib::getAppsFlyerUID() {
  return serviceDeviceId("appsflyer");
}

}  // namespace platform::services
