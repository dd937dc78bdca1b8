// The rewarded-ads adapter: initialises the rewarded-ad client with the deployment's SDK key,
// keeps one ad of the configured unit loaded (reloading after a failed load with a back-off of
// 2^min(n, 6) seconds, n the failures in a row), shows it on request with custom data, and
// answers the request with whether the player earned the reward. A shared-instance adapter,
// registered under the class name "AdsAdapter".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/main_loop.h"
#include "platform/services/rewarded_ad_client.h"
#include "sdk/integrations/adapter_registry.h"

namespace sdk {

class AdsAdapter : public AdapterInstance,
                   public platform::services::RewardedAdDelegate,
                   public std::enable_shared_from_this<AdsAdapter> {
 public:
  static constexpr const char* kClassName = "AdsAdapter";
  static constexpr int kMaxBackoffExponent = 6;

  static std::shared_ptr<AdapterClass> adapterClass();
  // Created on first use and kept for the process.
  static std::shared_ptr<AdsAdapter> shared();
  // Tests only, by convention: a new instance next time (timers of the old one do nothing).
  static void resetForTesting();

  void startAds(const std::string& sdkKey, const std::string& adUnitId,
                const std::vector<std::string>& testDevices);
  void showRewardedAd(const std::string& customData, Value completion);

  int loadRetryCount() const { return loadRetryCount_; }
  // The wait before the next load after `failures` failed loads in a row.
  static double backoffSeconds(int failures);

  // The rewarded ad's events.
  void didLoad(platform::services::RewardedAd&) override;
  void didFailToLoad(platform::services::RewardedAd&, const Value& error) override;
  void didRewardUser(platform::services::RewardedAd&, const platform::services::AdReward&) override;
  void didHide(platform::services::RewardedAd&) override;
  void didFailToDisplay(platform::services::RewardedAd&, const Value& error) override;

  explicit AdsAdapter(std::shared_ptr<const AdapterClass> cls) : AdapterInstance(std::move(cls)) {}

 private:
  void loadRewardedAd();

  std::shared_ptr<platform::services::RewardedAd> rewardedAd_;
  int loadRetryCount_ = 0;
  std::string pendingCustomData_;
  Value pendingCompletion_;  // an AdapterBlock, replaced by each show request, never cleared
  platform::TimerHandle reloadTimer_;
};

}  // namespace sdk
