// A build without adapters: the integration manager and the core's plug-in calls run every step and
// every event quietly, the id queries answer empty texts, and the sign-ins and the rewarded ad
// answer at once so nothing waits.
#include <gtest/gtest.h>

#include <optional>

#include "platform/services/service_journal.h"
#include "sdk/account/account_store.h"
#include "sdk/config/sdk_config.h"
#include "sdk/core/parts.h"
#include "sdk/core/sdk_core.h"
#include "sdk/core/social_sign_in.h"
#include "sdk/integrations/integration_manager.h"
#include "sdk/integrations/plugins.h"
#include "sdk/net/device_info.h"
#include "tests/support/testing.h"

namespace {

using platform::Dict;
using platform::Value;

// Switches four features on, fills twelve keys and signs an account in before the parts are
// installed. A call that does nothing in the test then does so for want of an adapter, not because
// a setting or a user was missing.
class WithoutAdaptersTest : public sdk_testing::FreshSampleDevice {
 protected:
  void SetUp() override {
    FreshSampleDevice::SetUp();
    auto features = std::make_shared<sdk::FeatureConfig>();
    features->facebookEnabled = features->appsFlyerEnabled = features->firebaseEnabled = true;
    features->extraAnalyticsEnabled = true;
    sdk::SdkConfig::shared().setFeatureConfig(features);
    auto keys = std::make_shared<sdk::IntegrationKeys>();
    // Pointers to the members let one loop fill them. What the text says does not matter, as long
    // as it is not empty.
    for (sdk::Text* t : {&keys->appsFlyerDevKey, &keys->appsFlyerAppId, &keys->appsFlyerStartEvent,
                         &keys->firebaseStartEvent, &keys->firebasePurchaseEvent, &keys->vkClientId,
                         &keys->adSdkKey, &keys->adUnitId, &keys->extraAppToken, &keys->extraLoginToken,
                         &keys->partnerCode, &keys->facebookPurchaseSwitch})
      *t = "set";
    sdk::SdkConfig::shared().setIntegrationKeys(keys);
    auto account = std::make_shared<sdk::AccountInfo>();
    account->userId = "10001";
    sdk::AccountStore::setCurrent(account);
    sdk::installParts();
  }
};

TEST_F(WithoutAdaptersTest, EveryCallIsQuietIdsAreEmptyAndSignInsAnswerAtOnce) {
  // The premise of the checks below: with an adapter registered under this name the quiet calls
  // would prove nothing, so the test stops here.
  ASSERT_EQ(sdk::AdapterRegistry::classNamed("FacebookAdapter"), nullptr);
  // Both states are set by hand, with no init or login run, so neither can be the reason a call
  // below stays quiet.
  sdk::SdkConfig::shared().setInitState(sdk::InitState::Done);
  sdk::SdkConfig::shared().setLoginState(sdk::LoginState::LoggedIn);
  // Every call of the game's that reaches a plug-in, through the core.
  auto core = sdk::SdkCore::shared();
  sdk::IntegrationManager::logCheckout();
  sdk::IntegrationManager::logPurchase(Value("ORD-1"), Value("USD"), 1.5);
  core->logFacebookEvent("custom", Dict{{"a", 1}});
  core->logAppsFlyerEvent("custom", Dict{{"a", 1}});
  core->logFirebaseEvent("custom", Dict{{"a", 1}});
  core->logExtraEvent("custom", Dict{{"a", 1}});
  core->handleLaunch(Dict{}, Value());
  EXPECT_TRUE(core->handleOpenUrl("fb123://x", Dict{}, Value()));  // answered true whoever claims it
  core->shareLinkToFacebook("https://example.com");
  core->sharePhotoToFacebook("https://example.com/p.png");
  core->openFacebookPage();
  core->openVkCommunity();

  EXPECT_EQ(sdk::AppsFlyerPlugin::appsFlyerUid(), "");
  EXPECT_EQ(sdk::FirebasePlugin::appInstanceId(), "");
  sdk::DeviceInfo info;
  // Refreshed before the ids are read, so the empty texts are what the refresh found and not just
  // how the members start.
  info.refresh();
  EXPECT_EQ(sdk::str(info.attributionId), "");
  EXPECT_EQ(sdk::str(info.analyticsInstanceId), "");

  // Answered before the call returns, without any turn of the main loop.
  std::optional<sdk::SocialSignIn> facebook, vk;
  // An optional stays empty until its callback runs, which tells a missing answer from one that
  // says cancelled or false.
  sdk::signInWith(sdk::SocialPlatform::Facebook, [&](const sdk::SocialSignIn& r) { facebook = r; });
  sdk::signInWith(sdk::SocialPlatform::Vk, [&](const sdk::SocialSignIn& r) { vk = r; });
  std::optional<bool> rewarded;
  core->showRewardedAd("coins", [&](bool r) { rewarded = r; });
  // rewarded counts as true here once it holds an answer, even false; the answer itself is checked
  // through *rewarded below.
  ASSERT_TRUE(facebook && vk && rewarded);
  EXPECT_TRUE(facebook->cancelled);
  EXPECT_TRUE(facebook->error.empty());
  EXPECT_TRUE(vk->cancelled);
  EXPECT_FALSE(*rewarded);

  // Gives delayed work its turn before the journals are read; a late call to a service would
  // otherwise go unseen.
  platform::MainLoop::shared().runFor(5);
  for (auto service : {"appsflyer", "firebase", "facebook", "vk", "ads"})
    EXPECT_TRUE(platform::services::ServiceJournal::read(service).empty()) << service;
}

}  // namespace
