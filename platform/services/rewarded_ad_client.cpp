/*
 * Simulates an ad service: each call writes its journal line at once and posts its events to the
 * main loop, where they reach the delegate. A load draws its outcome from loadOutcomes() and sets
 * ready_; a show uses up that readiness and, if the ad was ready, draws from showOutcomes().
 * Posted ad events hold only weak pointers, so an ad that its owner has dropped reports nothing
 * more. The SDK's flags sit behind a mutex, but an ad's flags have no lock, so calls on an ad must
 * not overlap with the main loop's callbacks.
 */
#include "platform/services/rewarded_ad_client.h"

#include <mutex>

#include "platform/device/environment.h"
#include "platform/foundation/main_loop.h"
#include "platform/services/scripted_answers.h"
#include "platform/services/service_journal.h"

namespace platform::services {

namespace {
Value section() {
  return Environment::shared().profile().ads;
}
ScriptedAnswers& loadOutcomes() {
  static ScriptedAnswers* a = new ScriptedAnswers(section, "loads", "load", {"loaded", "failed"}, "loaded");
  return *a;
}
ScriptedAnswers& showOutcomes() {
  static ScriptedAnswers* a =
      new ScriptedAnswers(section, "shows", "show", {"reward", "hidden", "displayFailed"}, "reward");
  return *a;
}
void record(std::string_view call, Dict params = {}) {
  ServiceJournal::record(journal::kAds, call, std::move(params));
}
Value adError(std::int64_t code, std::string message) {
  return Value(Error{"AppLovinMAX", code, std::move(message), {}});
}
std::mutex gSharedMutex;
// Guarded by gSharedMutex. shared() creates it and resetForTesting() deletes it, so a reference
// obtained before a reset must not be used after it.
AppLovinSdk* gShared = nullptr;
}  // namespace

// Held through a shared_ptr so that the delayed callback of initialize() can tell, with a
// weak_ptr, whether the SDK object still exists.
struct AppLovinSdk::Impl {
  mutable std::mutex mutex;
  bool consent = false;
  bool initialized = false;
};

AppLovinSdk::AppLovinSdk() : impl_(std::make_shared<Impl>()) {}

AppLovinSdk& AppLovinSdk::shared() {
  std::lock_guard lock(gSharedMutex);
  if (!gShared) gShared = new AppLovinSdk();  // lives for the process
  return *gShared;
}

void AppLovinSdk::resetForTesting() {
  loadOutcomes().reset();
  showOutcomes().reset();
  std::lock_guard lock(gSharedMutex);
  delete gShared;
  gShared = nullptr;
}

std::string AppLovinSdk::sdkVersion() {
  return "12.6.1-standin";
}

void AppLovinSdk::setHasUserConsent(bool consent) {
  record("setHasUserConsent", Dict{{"consent", consent}});
  std::lock_guard lock(impl_->mutex);
  impl_->consent = consent;
}

bool AppLovinSdk::hasUserConsent() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->consent;
}

void AppLovinSdk::initialize(const AdInitializationConfiguration& configuration,
                             std::function<void()> completion) {
  // The journal takes a List, so the identifiers are copied into one; an empty vector is recorded
  // as an empty list.
  List testDevices;
  for (const auto& id : configuration.testDeviceAdvertisingIdentifiers) testDevices.emplace_back(id);
  record("initialize", Dict{{"sdkKey", configuration.sdkKey},
                            {"sdkKeyBlank", isBlank(std::string_view(configuration.sdkKey))},
                            {"mediationProvider", configuration.mediationProvider},
                            {"testDevices", std::move(testDevices)}});
  std::weak_ptr<Impl> weak = impl_;
  MainLoop::shared().postAfter(sectionDelay(section(), "initDelay", 0.1), [weak, completion] {
    // If a reset has deleted the SDK meanwhile, no flag is set, but the journal line and the
    // completion still follow.
    if (auto impl = weak.lock()) {
      // The lock ends with this block, before the completion runs. The mutex is not recursive, so
      // a completion that calls isInitialized() would otherwise lock it twice.
      std::lock_guard lock(impl->mutex);
      impl->initialized = true;
    }
    record("initialized");
    if (completion) completion();
  });
}

bool AppLovinSdk::isInitialized() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->initialized;
}

void AppLovinSdk::queueLoadOutcome(const std::string& outcome) {
  loadOutcomes().queue(outcome);
}

void AppLovinSdk::queueShowOutcome(const std::string& outcome) {
  showOutcomes().queue(outcome);
}

std::shared_ptr<RewardedAd> RewardedAd::create(const std::string& adUnitId) {
  record("createRewardedAd", Dict{{"adUnitId", adUnitId}});
  return std::shared_ptr<RewardedAd>(new RewardedAd(adUnitId));
}

// The outcome is drawn when the load starts, not when it answers, so one queued during the delay
// serves a later load. An ad that was ready stays ready until the answer arrives; a failed answer
// then clears it.
void RewardedAd::load() {
  if (loading_) {
    record("load", Dict{{"adUnitId", unitId_}, {"ignored", true}});
    return;
  }
  loading_ = true;
  std::string outcome = loadOutcomes().next();
  record("load", Dict{{"adUnitId", unitId_}, {"outcome", outcome}});
  std::weak_ptr<RewardedAd> weak = weak_from_this();
  MainLoop::shared().postAfter(sectionDelay(section(), "loadDelay", 0.5), [weak, outcome] {
    auto ad = weak.lock();
    if (!ad) return;
    // Cleared before the delegate is called, so that a delegate may start the next load from
    // inside didLoad or didFailToLoad.
    ad->loading_ = false;
    ad->ready_ = outcome == "loaded";
    record(ad->ready_ ? "didLoad" : "didFailToLoad", Dict{{"adUnitId", ad->unitId_}});
    auto delegate = ad->delegate_.lock();
    if (!delegate) return;
    if (ad->ready_)
      delegate->didLoad(*ad);
    else
      delegate->didFailToLoad(*ad, adError(204, "No Fill"));
  });
}

void RewardedAd::show(const std::string& placement, const std::string& customData) {
  // Without a ready ad no scripted outcome is used up: with "hidden" queued, a show before any
  // load fails to display, and "hidden" still waits for the first show of a loaded ad.
  std::string outcome = ready_ ? showOutcomes().next() : "displayFailed";
  record("show", Dict{{"adUnitId", unitId_},
                      {"placement", placement},
                      {"customData", customData},
                      {"ready", ready_},
                      {"outcome", outcome}});
  // Kept because ready_ is cleared on the next line, while the failure callback needs the old
  // value to choose between codes -23 and -24.
  bool wasReady = ready_;
  ready_ = false;  // an ad is shown once
  std::weak_ptr<RewardedAd> weak = weak_from_this();
  auto& loop = MainLoop::shared();
  if (outcome == "displayFailed") {
    loop.post([weak, wasReady] {
      auto ad = weak.lock();
      if (!ad) return;
      record("didFailToDisplay", Dict{{"adUnitId", ad->unitId_}});
      if (auto d = ad->delegate_.lock())
        d->didFailToDisplay(*ad, wasReady ? adError(-23, "The ad could not be displayed")
                                          : adError(-24, "No ad is ready to be displayed"));
    });
    return;
  }
  loop.post([weak] {
    auto ad = weak.lock();
    if (!ad) return;
    record("didDisplay", Dict{{"adUnitId", ad->unitId_}});
    if (auto d = ad->delegate_.lock()) d->didDisplay(*ad);
  });
  // The duration counts from the call to show(). With the default of 15, didHide comes 15 seconds
  // later, preceded by didRewardUser only for "reward".
  loop.postAfter(sectionDelay(section(), "showDuration", 15), [weak, outcome] {
    auto ad = weak.lock();
    if (!ad) return;
    if (outcome == "reward") {
      AdReward reward;
      record("didRewardUser",
             Dict{{"adUnitId", ad->unitId_}, {"label", reward.label}, {"amount", reward.amount}});
      if (auto d = ad->delegate_.lock()) d->didRewardUser(*ad, reward);
    }
    record("didHide", Dict{{"adUnitId", ad->unitId_}});
    // The delegate is looked up again because didRewardUser may have replaced or released it.
    if (auto d = ad->delegate_.lock()) d->didHide(*ad);
  });
}

bool AudienceNetworkSettings::isPresent() {
  return section()["audienceNetwork"].boolOr(true);
}

void AudienceNetworkSettings::setDataProcessingOptions(const std::vector<std::string>& options) {
  List l;
  for (const auto& o : options) l.emplace_back(o);
  record("setDataProcessingOptions", Dict{{"options", std::move(l)}});
}

void AudienceNetworkSettings::setAdvertiserTrackingEnabled(bool on) {
  record("setAdvertiserTrackingEnabled", Dict{{"enabled", on}});
}

}  // namespace platform::services
