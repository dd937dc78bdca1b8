/*
 * Connects the rewarded-ad client to the registry's calls by name. startAds sets up the client,
 * whose completion creates the ad and starts the first load; after that the ad's events drive the
 * work, with a failure scheduling a delayed retry and a hidden or undisplayed ad starting the next
 * load. A show request leaves its completion in the shared instance, where the later events find
 * it. Callbacks given to the client and the timer hold weak pointers, so they do nothing once the
 * instance is gone.
 */
#include "sdk/integrations/ads/ads_adapter.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/device/environment.h"
#include "platform/device/tracking_permission.h"
#include "sdk/integrations/adapter_support.h"

namespace sdk {

namespace {

using namespace adapter_support;
namespace svc = platform::services;

// Guards the slot that holds the shared instance, not the fields of the adapter itself.
std::mutex gSharedMutex;
std::shared_ptr<AdsAdapter>& sharedSlot() {
  static auto* slot = new std::shared_ptr<AdsAdapter>();
  return *slot;
}

// Consent: systems before the tracking permission give it; newer ones only when the player
// authorised tracking.
bool userConsent() {
  // atoi reads just the leading number, so "14.5" gives 14. Text that does not start with a number
  // gives 0, which counts as an older system.
  int major = std::atoi(platform::Environment::shared().profile().systemVersion.c_str());
  return major < platform::TrackingPermission::kFirstSystemVersion ||
         platform::TrackingPermission::status() == platform::TrackingPermission::kAuthorized;
}

std::vector<std::string> textsOf(const Value& v) {
  std::vector<std::string> out;
  if (const platform::List* l = v.list())
    for (const Value& e : *l)
      if (const std::string* t = e.text()) out.push_back(*t);
  return out;
}

}  // namespace

// Built once, on the first call, which kRegistration makes while the program loads. Later calls
// share that class.
std::shared_ptr<AdapterClass> AdsAdapter::adapterClass() {
  static std::shared_ptr<AdapterClass> cls = [] {
    auto c = std::make_shared<AdapterClass>(kClassName);
    c->classOperation("sdkVersion", 0,
                      [](const AdapterArgs&) { return Value(svc::AppLovinSdk::sdkVersion()); });
    c->classOperation("shared", 0, [](const AdapterArgs&) {
      return Value(std::static_pointer_cast<platform::Object>(shared()));
    });
    c->instanceOperation("sdkVersion", 0, [](AdapterInstance&, const AdapterArgs&) {
      return Value(svc::AppLovinSdk::sdkVersion());
    });
    // The cast relies on this class's instances being AdsAdapter objects, as the one made by
    // shared() is. Another instance type must not be given this class.
    c->instanceOperation("startAds", 3, [](AdapterInstance& self, const AdapterArgs& a) {
      static_cast<AdsAdapter&>(self).startAds(text(a, 0), text(a, 1), textsOf(arg(a, 2)));
      return Value();
    });
    c->instanceOperation("showRewardedAd", 2, [](AdapterInstance& self, const AdapterArgs& a) {
      static_cast<AdsAdapter&>(self).showRewardedAd(text(a, 0), arg(a, 1));
      return Value();
    });
    return c;
  }();
  return cls;
}

std::shared_ptr<AdsAdapter> AdsAdapter::shared() {
  std::lock_guard lock(gSharedMutex);
  auto& slot = sharedSlot();
  if (!slot) slot = std::make_shared<AdsAdapter>(adapterClass());
  return slot;
}

void AdsAdapter::resetForTesting() {
  std::shared_ptr<AdsAdapter> old;
  {
    std::lock_guard lock(gSharedMutex);
    old = std::move(sharedSlot());
    sharedSlot().reset();
  }
  // Cancelled after the lock is released, on the instance already taken out of the slot.
  if (old) old->reloadTimer_.cancel();
}

// The clamp bounds the shift: 1 failure gives 2 seconds, 3 give 8, and 6 or more give 64. Zero or
// a negative count gives 1.
double AdsAdapter::backoffSeconds(int failures) {
  return static_cast<double>(1 << std::clamp(failures, 0, kMaxBackoffExponent));
}

void AdsAdapter::startAds(const std::string& sdkKey, const std::string& adUnitId,
                          const std::vector<std::string>& testDevices) {
  if (svc::AudienceNetworkSettings::isPresent()) {
    svc::AudienceNetworkSettings::setDataProcessingOptions({});
    svc::AudienceNetworkSettings::setAdvertiserTrackingEnabled(true);
  }
  svc::AdInitializationConfiguration configuration;
  configuration.sdkKey = sdkKey;
  configuration.mediationProvider = "max";
  configuration.testDeviceAdvertisingIdentifiers = testDevices;
  auto& client = svc::AppLovinSdk::shared();
  // Consent is only ever switched on here; without it the client's setting is left untouched.
  if (userConsent()) client.setHasUserConsent(true);
  std::weak_ptr<AdsAdapter> weak = weak_from_this();
  client.initialize(configuration, [weak, adUnitId] {
    auto self = weak.lock();
    if (!self) return;
    self->rewardedAd_ = svc::RewardedAd::create(adUnitId);
    // Set before the load, so the outcome of the first load already reaches this adapter.
    self->rewardedAd_->setDelegate(self);
    self->loadRewardedAd();
  });
}

void AdsAdapter::loadRewardedAd() {
  if (rewardedAd_) rewardedAd_->load();
}

void AdsAdapter::showRewardedAd(const std::string& customData, Value completion) {
  // Stored before show, because the ad's events answer through the stored completion and not
  // through this call's argument.
  pendingCustomData_ = customData;
  pendingCompletion_ = completion;
  if (rewardedAd_ && rewardedAd_->isReady()) {
    rewardedAd_->show("", customData);
    return;
  }
  // No ad is ready, or startAds has not created one yet, so the request is answered at once.
  // Nothing is queued for a later load.
  AdapterBlock::call(completion, {Value(false)});
}

void AdsAdapter::didLoad(svc::RewardedAd&) {
  // Ends the run of failures, so the next failure waits 2 seconds again.
  loadRetryCount_ = 0;
}

void AdsAdapter::didFailToLoad(svc::RewardedAd&, const Value&) {
  // Counted before the wait is worked out, so the first failure waits 2 seconds, not 1.
  ++loadRetryCount_;
  std::weak_ptr<AdsAdapter> weak = weak_from_this();
  // The handle is kept so that resetForTesting can cancel a pending retry.
  reloadTimer_ = platform::MainLoop::shared().postAfter(backoffSeconds(loadRetryCount_), [weak] {
    if (auto self = weak.lock()) self->loadRewardedAd();
  });
}

void AdsAdapter::didRewardUser(svc::RewardedAd&, const svc::AdReward&) {
  AdapterBlock::call(pendingCompletion_, {Value(true)});
}

void AdsAdapter::didHide(svc::RewardedAd&) {
  loadRewardedAd();
}

void AdsAdapter::didFailToDisplay(svc::RewardedAd&, const Value&) {
  // The next load is requested before the completion runs, so it does not depend on what the
  // caller does there.
  loadRewardedAd();
  AdapterBlock::call(pendingCompletion_, {Value(false)});
}

namespace {
// Registers the class as permanent, so a test reset keeps it and drops only the shared instance.
const AdapterRegistration kRegistration(AdsAdapter::adapterClass(), AdsAdapter::resetForTesting);
}  // namespace

}  // namespace sdk
