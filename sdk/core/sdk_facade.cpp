/*
 * Forwards the game's calls to the one SdkCore, fetched anew through SdkCore::shared() on each
 * call. Login, logout, pay and role report first ask stopped() and return without reaching the
 * core once the service is stopped; the calls from handleLaunch down go through regardless. Pay
 * and role report also pack their loose arguments into a PayRequest or RoleInfo. Outcomes of the
 * four gated calls come back through the delegate, so the game should set it before it logs in.
 */
#include "sdk/core/sdk_facade.h"

#include "sdk/config/sdk_config.h"

namespace sdk {

// Read on every call: the stop-service notice may arrive at any time.
bool SdkFacade::stopped() {
  return SdkConfig::shared().serviceStopped();
}

// The core keeps only a weak pointer, so the caller must hold its own shared_ptr for as long as it
// wants callbacks. A delegate created just for this call expires once the last owner lets go, and
// delegate() then returns null.
void SdkFacade::setDelegate(const std::shared_ptr<SdkDelegate>& delegate) {
  SdkCore::shared()->setDelegate(delegate);
}

void SdkFacade::login() {
  // A stopped service ends the call silently: nothing is returned or reported to the delegate from
  // here.
  if (stopped()) return;
  SdkCore::shared()->login();
}

void SdkFacade::logout() {
  if (stopped()) return;
  SdkCore::shared()->logout();
}

// All nine parameters share the type Text, so swapped arguments still compile. Note that extraInfo
// comes sixth, ahead of the role fields.
void SdkFacade::pay(const Text& gameOrderId, const Text& productId, const Text& amount,
                    const Text& productDesc, const Text& zoneId, const Text& extraInfo, const Text& roleId,
                    const Text& roleName, const Text& roleLevel) {
  if (stopped()) return;
  PayRequest r;
  r.gameOrderId = gameOrderId;
  r.productId = productId;
  r.amount = amount;
  r.productDesc = productDesc;
  r.zoneId = zoneId;
  r.roleId = roleId;
  r.roleName = roleName;
  r.roleLevel = roleLevel;
  r.extraInfo = extraInfo;
  // False marks the payment as started by the game, not by a web page; the core's payment
  // callbacks take the same webInitiated flag.
  SdkCore::shared()->pay(r, false);
}

void SdkFacade::reportRole(const Text& zoneId, const Text& zoneName, const Text& roleId, const Text& roleName,
                           const Text& roleLevel, const platform::Dict& roleExtra) {
  if (stopped()) return;
  RoleInfo role;
  role.zoneId = zoneId;
  role.zoneName = zoneName;
  role.roleId = roleId;
  role.roleName = roleName;
  role.roleLevel = roleLevel;
  // The extras are a dictionary, so they are wrapped in a Value, even when empty, where the other
  // fields take Text directly.
  role.roleExtra.value = Value(roleExtra);
  SdkCore::shared()->reportRole(role);
}

void SdkFacade::handleLaunch(const platform::Dict& launchOptions, const platform::Value& connectionOptions) {
  SdkCore::shared()->handleLaunch(launchOptions, connectionOptions);
}
bool SdkFacade::handleOpenUrl(const std::string& url, const platform::Dict& options,
                              const platform::Value& contexts) {
  // The core's answer goes back to the caller unchanged.
  return SdkCore::shared()->handleOpenUrl(url, options, contexts);
}
void SdkFacade::openUserCenterWithParam(const std::string& text) {
  SdkCore::shared()->openUserCenterWithParam(text);
}
void SdkFacade::resetPurchasesAndLogout() {
  SdkCore::shared()->resetPurchasesAndLogout();
}
bool SdkFacade::isFacebookBound() {
  return SdkCore::shared()->isFacebookBound();
}
bool SdkFacade::isVkBound() {
  return SdkCore::shared()->isVkBound();
}
void SdkFacade::shareLinkToFacebook(const std::string& link) {
  SdkCore::shared()->shareLinkToFacebook(link);
}
void SdkFacade::sharePhotoToFacebook(const std::string& imageUrl) {
  SdkCore::shared()->sharePhotoToFacebook(imageUrl);
}
void SdkFacade::openVkCommunity() {
  SdkCore::shared()->openVkCommunity();
}
void SdkFacade::openFacebookPage() {
  SdkCore::shared()->openFacebookPage();
}
void SdkFacade::openFacebookFriendFinder() {
  SdkCore::shared()->openFacebookFriendFinder();
}
void SdkFacade::bindFacebook(SdkCore::BindCompletion completion) {
  // The completion was taken by value, so moving it on spares a copy of whatever it captured.
  SdkCore::shared()->bindFacebook(std::move(completion));
}
void SdkFacade::bindVk(SdkCore::BindCompletion completion) {
  SdkCore::shared()->bindVk(std::move(completion));
}
void SdkFacade::logFacebookEvent(const std::string& name, const platform::Dict& params) {
  SdkCore::shared()->logFacebookEvent(name, params);
}
void SdkFacade::logAppsFlyerEvent(const std::string& name, const platform::Dict& params) {
  SdkCore::shared()->logAppsFlyerEvent(name, params);
}
void SdkFacade::logFirebaseEvent(const std::string& name, const platform::Dict& params) {
  SdkCore::shared()->logFirebaseEvent(name, params);
}
void SdkFacade::logExtraEvent(const std::string& name, const platform::Dict& params) {
  SdkCore::shared()->logExtraEvent(name, params);
}
void SdkFacade::showRewardedAd(const Text& tag, std::function<void(bool)> completion) {
  SdkCore::shared()->showRewardedAd(tag, std::move(completion));
}
void SdkFacade::sendServerEvent(const Text& type, const Text& content) {
  SdkCore::shared()->sendServerEvent(type, content);
}
void SdkFacade::requestServerText(const Text& first, const Text& second, const Text& item,
                                  SdkCore::TextCompletion completion) {
  SdkCore::shared()->requestServerText(first, second, item, std::move(completion));
}

}  // namespace sdk
