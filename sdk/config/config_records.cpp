/*
 * Ties the fields of the configuration records to the names the record mapping knows them by, and
 * builds the list of enabled login methods. Each describe registers name and member pairs; the
 * name is what a key map is looked up by, so changing one changes which key the field is read
 * from. Most of the code is such pairs. The exception is FeatureConfig::loginMethods, which turns
 * the raw login method table into LoginMethod records on first use and answers from a cache
 * afterwards.
 */
#include "sdk/config/config_records.h"

#include "sdk/config/sdk_config.h"
#include "sdk/resources/record_mapping.h"
#include "sdk/resources/tables.h"

namespace sdk {

void LoginMethod::describe(Fields<LoginMethod>& f) {
  using T = LoginMethod;
  f.add("enabled", &T::enabled).add("methodId", &T::methodId).add("icon", &T::icon);
  f.add("titleColor", &T::titleColor).add("title", &T::title);
}

void FloatingBallConfig::describe(Fields<FloatingBallConfig>& f) {
  f.add("enabled", &FloatingBallConfig::enabled).add("icon", &FloatingBallConfig::icon);
}

void ThemeColors::describe(Fields<ThemeColors>& f) {
  using T = ThemeColors;
  f.add("pageBackgroundColor", &T::pageBackgroundColor).add("primaryColor", &T::primaryColor);
  f.add("navButtonColor", &T::navButtonColor);
}

void SocialIds::describe(Fields<SocialIds>& f) {
  using T = SocialIds;
  f.add("facebookPageId", &T::facebookPageId).add("vkCommunityId", &T::vkCommunityId);
  f.add("contactA", &T::contactA).add("contactB", &T::contactB).add("supportUrl", &T::supportUrl);
  f.add("documentLinkA", &T::documentLinkA).add("documentLinkB", &T::documentLinkB);
}

void ServiceLinks::describe(Fields<ServiceLinks>& f) {
  using T = ServiceLinks;
  f.add("userCenterUrl", &T::userCenterUrl).add("panelSize", &T::panelSize).add("panelColor", &T::panelColor);
}

void FeatureConfig::describe(Fields<FeatureConfig>& f) {
  using T = FeatureConfig;
  f.add("guestAutoLogin", &T::guestAutoLogin).add("logEnabled", &T::logEnabled);
  f.add("facebookEnabled", &T::facebookEnabled).add("appsFlyerEnabled", &T::appsFlyerEnabled);
  f.add("firebaseEnabled", &T::firebaseEnabled).add("extraAnalyticsEnabled", &T::extraAnalyticsEnabled);
  f.add("accountCreationHidden", &T::accountCreationHidden).add("logoUrl", &T::logoUrl);
  // The login method table is registered as raw data, since its entries lack their type until
  // loginMethods adds it.
  f.add("loginMethodTable", &T::loginMethodTable).add("themeColors", &T::themeColors);
  f.add("floatingBall", &T::floatingBall)
      .add("socialIds", &T::socialIds)
      .add("serviceLinks", &T::serviceLinks);
}

// Filters the table to its enabled entries and maps those to records, in the order entries() gives
// them. For example, a table with "3" enabled and "8" disabled yields one method, whose type
// member is "3". Callers get their own vector, but its pointers lead to the same cached records,
// so a change made through one is seen by the others.
std::vector<std::shared_ptr<LoginMethod>> FeatureConfig::loginMethods() const {
  // Held while the list is built, so simultaneous first calls build it once. Nothing called below
  // may ask this object for its login methods again, as the cache is not filled yet.
  std::lock_guard lock(cache_.mutex);
  if (cache_.methods) return *cache_.methods;
  auto table = SdkConfig::shared().stringTable();
  // These are references into the string table; the local table pointer has to outlive them.
  const std::string& typeKey = str(table->keyLoginMethodType);
  const std::string& enabledKey = str(table->keyLoginMethodEnabled);
  platform::List list;
  for (const auto& [type, object] : loginMethodTable.entries()) {
    const platform::Dict* d = object.dict();
    // An entry that is not a dictionary is skipped and does not spoil the rest.
    if (!d) continue;
    platform::Dict copy = *d;
    // The type exists only as the entry's key in the table, so it is copied into the entry,
    // replacing whatever was under that key. Working on a copy leaves loginMethodTable as it was
    // received.
    copy.set(typeKey, Value(type));
    // "Answers true as a boolean": the mapping's reading of texts and numbers; anything else
    // (absent, a dictionary, a list) is false.
    Value enabled = mapping::convertScalar(copy[enabledKey], std::string("BOOL"));
    if (enabled.boolOr()) list.push_back(Value(std::move(copy)));
  }
  // From here on the cached list is the answer, even when it is empty; later changes to
  // loginMethodTable or to the key names do not reach it.
  cache_.methods = mapping::fromArray<LoginMethod>(Value(std::move(list)));
  return *cache_.methods;
}

void ApiPathTable::describe(Fields<ApiPathTable>& f) {
  using T = ApiPathTable;
  f.add("pathGuestLogin", &T::pathGuestLogin).add("pathRegister", &T::pathRegister);
  f.add("pathLogin", &T::pathLogin).add("pathPhoneLogin", &T::pathPhoneLogin);
  f.add("pathRefreshToken", &T::pathRefreshToken).add("pathBindFacebook", &T::pathBindFacebook);
  f.add("pathBindVk", &T::pathBindVk).add("pathBindPhone", &T::pathBindPhone);
  f.add("pathSendCode", &T::pathSendCode).add("pathResetPassword", &T::pathResetPassword);
  f.add("pathChangePassword", &T::pathChangePassword).add("pathCreateOrder", &T::pathCreateOrder);
  f.add("pathCreateOrderWeb", &T::pathCreateOrderWeb).add("pathVerifyReceipt", &T::pathVerifyReceipt);
  f.add("pathOrderState", &T::pathOrderState).add("pathOrderStateWeb", &T::pathOrderStateWeb);
  f.add("pathReportRole", &T::pathReportRole).add("pathAttribution", &T::pathAttribution);
  f.add("pathServerEvent", &T::pathServerEvent).add("pathServerText", &T::pathServerText);
  f.add("pathPushConfig", &T::pathPushConfig).add("pathDeleteAccount", &T::pathDeleteAccount);
}

void ServerInfo::describe(Fields<ServerInfo>& f) {
  using T = ServerInfo;
  f.add("serverInfoA", &T::serverInfoA).add("serverInfoB", &T::serverInfoB);
  f.add("serverTime", &T::serverTime).add("serverVersion", &T::serverVersion);
}

void IntegrationKeys::describe(Fields<IntegrationKeys>& f) {
  using T = IntegrationKeys;
  f.add("extraRegisterToken", &T::extraRegisterToken).add("extraLoginToken", &T::extraLoginToken);
  f.add("extraCheckoutToken", &T::extraCheckoutToken).add("extraPurchaseToken", &T::extraPurchaseToken);
  f.add("extraAppToken", &T::extraAppToken).add("extraStartValue", &T::extraStartValue);
  f.add("appsFlyerDevKey", &T::appsFlyerDevKey).add("appsFlyerAppId", &T::appsFlyerAppId);
  f.add("appsFlyerCheckoutEvent", &T::appsFlyerCheckoutEvent);
  f.add("appsFlyerStartEvent", &T::appsFlyerStartEvent);
  f.add("appsFlyerPurchaseEvent", &T::appsFlyerPurchaseEvent);
  f.add("firebaseCheckoutEvent", &T::firebaseCheckoutEvent).add("firebaseStartEvent", &T::firebaseStartEvent);
  f.add("firebasePurchaseEvent", &T::firebasePurchaseEvent);
  f.add("facebookCheckoutEvent", &T::facebookCheckoutEvent);
  f.add("facebookPurchaseSwitch", &T::facebookPurchaseSwitch);
  f.add("vkClientId", &T::vkClientId).add("vkClientSecret", &T::vkClientSecret);
  f.add("adSdkKey", &T::adSdkKey).add("adUnitId", &T::adUnitId).add("partnerCode", &T::partnerCode);
}

}  // namespace sdk
