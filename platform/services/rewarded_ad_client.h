// Stand-in of the rewarded-ad client (AppLovin MAX) and of the audience-network settings
// facility: the calls the ads adapter makes. Each call and each ad event is a line of the "ads"
// journal. Load and show outcomes come from the device profile's ads section or from the
// control API (queueLoadOutcome, queueShowOutcome; see docs/services.md). Every event reaches
// the delegate on the main loop, after the profile's delays (virtual time in tests).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace platform::services {

struct AdReward {
  std::string label = "coins";
  int amount = 1;
};

class RewardedAd;

// What the ad tells its delegate. Every operation has an empty default.
class RewardedAdDelegate {
 public:
  virtual ~RewardedAdDelegate() = default;
  virtual void didLoad(RewardedAd&) {}
  virtual void didFailToLoad(RewardedAd&, const Value& error) {}
  virtual void didDisplay(RewardedAd&) {}
  virtual void didClick(RewardedAd&) {}
  virtual void didRewardUser(RewardedAd&, const AdReward&) {}
  virtual void didHide(RewardedAd&) {}
  virtual void didFailToDisplay(RewardedAd&, const Value& error) {}
};

struct AdInitializationConfiguration {
  std::string sdkKey;
  std::string mediationProvider;  // "max"
  std::vector<std::string> testDeviceAdvertisingIdentifiers;
};

class AppLovinSdk {
 public:
  static AppLovinSdk& shared();
  static void resetForTesting();
  static std::string sdkVersion();  // "12.6.1-standin"

  void setHasUserConsent(bool consent);
  bool hasUserConsent() const;
  // The completion runs on the main loop after the profile's initDelay; a blank SDK key still
  // initialises (the real client only logs it), and the journal says so.
  void initialize(const AdInitializationConfiguration& configuration, std::function<void()> completion);
  bool isInitialized() const;

  // Control API: outcomes for the next loads ("loaded", "failed") and shows ("reward", "hidden",
  // "displayFailed"), before the profile's.
  static void queueLoadOutcome(const std::string& outcome);
  static void queueShowOutcome(const std::string& outcome);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
  AppLovinSdk();
};

class RewardedAd : public std::enable_shared_from_this<RewardedAd> {
 public:
  static std::shared_ptr<RewardedAd> create(const std::string& adUnitId);

  const std::string& adUnitId() const { return unitId_; }
  void setDelegate(const std::weak_ptr<RewardedAdDelegate>& delegate) { delegate_ = delegate; }
  // Starts a load; didLoad or didFailToLoad follows after the profile's loadDelay. A load while
  // one is under way is recorded and ignored, as the real client ignores it.
  void load();
  bool isReady() const { return ready_; }
  // Shows the ready ad: didDisplay, then after showDuration either didRewardUser and didHide
  // ("reward") or didHide alone ("hidden"); or didFailToDisplay ("displayFailed", and always when
  // no ad is ready). The ad is not ready again until the next load.
  void show(const std::string& placement, const std::string& customData);

 private:
  explicit RewardedAd(std::string unitId) : unitId_(std::move(unitId)) {}
  std::string unitId_;
  std::weak_ptr<RewardedAdDelegate> delegate_;
  bool ready_ = false, loading_ = false;
};

// The audience-network settings facility the ads adapter sets up when present. The device
// profile's ads.audienceNetwork (true by default) says whether this process has it.
class AudienceNetworkSettings {
 public:
  static bool isPresent();
  static void setDataProcessingOptions(const std::vector<std::string>& options);
  static void setAdvertiserTrackingEnabled(bool on);
};

}  // namespace platform::services
