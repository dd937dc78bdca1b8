// The plug-in proxies: the SDK's only way to the outside services. Each proxy looks up its
// adapter on every call, by the class name its string-table entry holds, and forwards the
// operation of the same name with the same arguments in the same order (performWithArguments).
// When the build has no such adapter every operation does nothing: text results are empty,
// openUrl answers false, and the sign-ins and the rewarded ad answer at once (cancelled, not
// rewarded) so that no caller waits for ever. The first lookup of each proxy in the process is
// logged, with the adapter's version or the missing-adapter text.
//
// Arguments that may be absent are Values (absent keeps its position); live objects (the
// application, a page, an image) travel as they are given, usually ObjectBox values.
#pragma once

#include <functional>
#include <string>

#include "sdk/integrations/adapter_registry.h"

namespace sdk {

// One proxy's lookup: its class-name entry, its log entry, the adapter's form.
struct PluginLookup {
  enum class Form { ClassLevel, SharedInstance };
  std::string_view classEntry;  // e.g. "adapterFacebookClass"
  std::string_view logEntry;    // e.g. "logFacebookAdapter"
  Form form;
  // The adapter to call (the class, or the shared instance), or absent when there is none.
  Value resolve() const;
  // Tests only, by convention: the next lookup of every proxy is logged again.
  static void resetForTesting();
};

// What a Facebook sign-in yields, in the adapter's order: user id, profile name, access token,
// authentication token, nonce, error, cancelled.
struct FacebookLoginResult {
  std::string userId, name, accessToken, authenticationToken, nonce;
  Value error;  // absent, or an error value
  bool cancelled = false;
};

// What a VK sign-in yields, in the adapter's order: cancelled, user id, access token, error text.
struct VkLoginResult {
  bool cancelled = false;
  std::string userId, accessToken, error;
};

class FacebookPlugin {
 public:
  static const PluginLookup kLookup;
  static void didFinishLaunching(const Value& application, const Value& options);
  static bool openUrl(const Value& application, const Value& url, const Value& options);
  static void facebookLogin(const Value& page, std::function<void(const FacebookLoginResult&)> completion);
  static void openFacebookProfile(const Value& pageId);
  static void openFriendFinder(std::function<void(bool success, const Value& error)> completion);
  static void logLogin();
  static void logRegistration();
  static void logCheckoutEvent(const Value& eventName, const Value& userId);
  static void logPurchaseEvent(const Value& orderId, const Value& currency, double price);
  static void logCustomEvent(const Value& name, const Value& userId, const Value& parameters);
  static void shareLink(const Value& url, const Value& page);
  static void sharePhoto(const Value& image, const Value& page);
  static void sharePhotoFromUrl(const Value& imageUrl, const Value& page);
  static std::string sdkVersion();
};

class AppsFlyerPlugin {
 public:
  static const PluginLookup kLookup;
  static void startAppsFlyer(const Value& devKey, const Value& appId, const Value& startEvent);
  static std::string appsFlyerUid();
  static void logLogin(const Value& userId);
  static void logRegistration(const Value& userId);
  static void logCheckoutEvent(const Value& eventName, const Value& userId);
  static void logPurchaseEvent(const Value& eventName, const Value& orderId, const Value& currency,
                               double price);
  static void logCustomEvent(const Value& name, const Value& parameters, const Value& userId);
  static std::string sdkVersion();
};

class FirebasePlugin {
 public:
  static const PluginLookup kLookup;
  static void didFinishLaunching(const Value& application, const Value& options);
  static void logStartEvent(const Value& eventName);
  static void setConversionPhone(const Value& phone);
  static std::string appInstanceId();
  static void logLogin(const Value& userId);
  static void logRegistration(const Value& userId);
  static void logCheckoutEvent(const Value& eventName, const Value& userId);
  static void logPurchaseEvent(const Value& eventName, const Value& orderId, const Value& currency,
                               double price);
  static void logCustomEvent(const Value& name, const Value& parameters, const Value& userId);
  static std::string sdkVersion();
};

class VkPlugin {
 public:
  static const PluginLookup kLookup;
  static void setupVk(const Value& clientId, const Value& clientSecret);
  static bool openUrl(const Value& application, const Value& url, const Value& options);
  static void vkLogin(const Value& page, std::function<void(const VkLoginResult&)> completion);
  static void openVkClub(const Value& communityId);
  static std::string sdkVersion();
};

class AdsPlugin {
 public:
  static const PluginLookup kLookup;
  static void startAds(const Value& sdkKey, const Value& adUnitId, const Value& testDeviceIds);
  static void showRewardedAd(const Value& customData, std::function<void(bool rewarded)> completion);
  static std::string sdkVersion();
};

class ExtraAnalyticsPlugin {
 public:
  static const PluginLookup kLookup;
  static void startExtraAnalytics(const Value& appToken, const Value& startValue,
                                  std::function<void(const Value& value)> completion);
  static void logLogin(const Value& token, const Value& userId);
  static void logRegistration(const Value& token, const Value& userId);
  static void logCheckoutEvent(const Value& token, const Value& userId);
  static void logPurchaseEvent(const Value& token, const Value& orderId, const Value& currency,
                               const Value& userId, double price);
  static void logCustomEvent(const Value& name, const Value& parameters, const Value& userId);
  static std::string sdkVersion();
};

class PartnerPlugin {
 public:
  static const PluginLookup kLookup;
  static void initPartner(std::function<void()> completion);
  static void setPartnerCode(const Value& code);
  // The partner's sign-in answers two values (its user id and token).
  static void partnerLogin(std::function<void(const Value& first, const Value& second)> completion);
  static void partnerLogout();
  static void partnerPay(const Value& productId, const Value& serverOrderId, const Value& productDescription,
                         const Value& amount, const Value& currency, const Value& extraInfo);
  static void partnerReportRole(const Value& zoneId, const Value& zoneName, const Value& roleId,
                                const Value& roleName, const Value& roleLevel);
  static bool openUrl(const Value& application, const Value& url, const Value& options);
  static std::string sdkVersion();
};

class LaunchPlugin {
 public:
  static const PluginLookup kLookup;
  static void startLaunchPlugin();
  static std::string sdkVersion();
};

}  // namespace sdk
