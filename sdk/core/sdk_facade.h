// The SDK's entry for the host: one class-level operation per thing the game can ask for, each
// forwarded to the core. Log in, log out, pay and the role report do nothing once a stop-service
// notice has stopped the service.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/value.h"
#include "sdk/core/sdk_core.h"

namespace sdk {

// Gives the host a set of static calls, so nothing has to be created or kept to use the SDK. The
// class has no data members, and results come back through the delegate, a completion or a bool
// return. The stopped state it asks about lives outside it: the notice runner sets that flag in
// SdkConfig and clears the core's delegate when a stop-service notice runs.
class SdkFacade {
 public:
  static void setDelegate(const std::shared_ptr<SdkDelegate>& delegate);
  static void login();
  static void logout();
  // All nine parameters have the same type, so the compiler accepts two swapped ones; check the
  // order at each call. The zone comes after the product here, while reportRole starts with it.
  static void pay(const Text& gameOrderId, const Text& productId, const Text& amount, const Text& productDesc,
                  const Text& zoneId, const Text& extraInfo, const Text& roleId, const Text& roleName,
                  const Text& roleLevel);
  static void reportRole(const Text& zoneId, const Text& zoneName, const Text& roleId, const Text& roleName,
                         const Text& roleLevel, const platform::Dict& roleExtra);
  static void handleLaunch(const platform::Dict& launchOptions, const platform::Value& connectionOptions);
  static bool handleOpenUrl(const std::string& url, const platform::Dict& options,
                            const platform::Value& contexts);
  static void openUserCenterWithParam(const std::string& text);
  static void resetPurchasesAndLogout();
  static bool isFacebookBound();
  static bool isVkBound();
  static void shareLinkToFacebook(const std::string& link);
  static void sharePhotoToFacebook(const std::string& imageUrl);
  static void openVkCommunity();
  static void openFacebookPage();
  static void openFacebookFriendFinder();
  static void bindFacebook(SdkCore::BindCompletion completion);
  static void bindVk(SdkCore::BindCompletion completion);
  static void logFacebookEvent(const std::string& name, const platform::Dict& params);
  static void logAppsFlyerEvent(const std::string& name, const platform::Dict& params);
  static void logFirebaseEvent(const std::string& name, const platform::Dict& params);
  static void logExtraEvent(const std::string& name, const platform::Dict& params);
  // With the ads adapter, `rewarded` is false at once when no ad is ready, and true when the
  // client reports the reward.
  static void showRewardedAd(const Text& tag, std::function<void(bool rewarded)> completion);
  static void sendServerEvent(const Text& type, const Text& content);
  static void requestServerText(const Text& first, const Text& second, const Text& item,
                                SdkCore::TextCompletion completion);

 private:
  // Private, so the host cannot ask for this state through the facade.
  static bool stopped();
};

}  // namespace sdk
