// The script bridge's dispatcher: an action name (the host of an own-scheme URL, or the name a
// page script posted a message under) and its argument become one SDK operation. Names are
// compared with the string table's action names; the first matching row runs, an unknown or
// blank name does nothing. What the actions need of the core (pages, log out, payment, the
// social plug-ins, the account deletion) comes through the host, which the core installs.
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"
#include "platform/web/web_view.h"
#include "sdk/resources/record.h"

namespace sdk {

// A pay request as a page sends it: the payment flow's request fields, read from the page's
// JSON object with the string table's pay-request key map.
struct WebPayRequest : RecordOf<WebPayRequest> {
  static constexpr const char* kTypeName = "WebPayRequest";
  static constexpr const char* kKeyMapEntry = "payRequestKeyMap";
  Text gameOrderId;
  Text productId;
  Text amount;
  Text productDesc;
  Text zoneId;
  Text extraInfo;
  Text roleId;
  Text roleName;
  Text roleLevel;
  Text serverOrderId;
  Text currency;
  static void describe(Fields<WebPayRequest>& f);
};

class ScriptActionsHost {
 public:
  virtual ~ScriptActionsHost() = default;
  // Page kind 5 with the calling web view (a WebViewRef, or absent).
  virtual void openPasswordPage(const platform::Value& webView) = 0;
  // Page kind 2 with [first, second].
  virtual void openBindPhonePage(const platform::Value& first, const platform::Value& second) = 0;
  virtual void logout() = 0;
  virtual void openLink(const std::string& text) = 0;
  // The user-center page (kind 3) with this address.
  virtual void openUserCenter(const std::string& url) = 0;
  virtual void openUserCenterWithParam(const std::string& text) = 0;
  virtual void openNoticePage(const platform::Value& data) = 0;
  virtual void resetPurchasesAndLogout() = 0;
  // The server's account deletion; `error` is null on success.
  virtual void deleteAccount(std::function<void(const platform::Error* error)> done) = 0;
  // The core's pay, as started from a web page.
  virtual void payFromWeb(const WebPayRequest& request) = 0;
  virtual void shareLinkToFacebook(const std::string& link) = 0;
  virtual void sharePhotoToFacebook(const std::string& imageUrl) = 0;
  virtual void openFacebookPage() = 0;
  // `error` empty: linked.
  virtual void bindFacebook(std::function<void(const std::string& error)> done) = 0;
  virtual void openFacebookFriendFinder() = 0;
};

// Where an own-scheme URL leads: actOpenLink runs its link, and a link that is an own-scheme URL
// itself runs that URL's action, so a URL may carry an action inside any number of links.
struct ReachedAction {
  // The action that finally runs and the own-scheme URL it runs with; the name is empty when
  // the last link is not of the SDK's scheme (it opens outside the app) or there is none.
  std::string name;
  std::string url;
  // How many actOpenLink links were followed to get there.
  int nesting = 0;
};

class ScriptActions {
 public:
  // Runs the action; `webView` may be null (own-scheme URLs opened from outside the app).
  static void dispatchAction(const platform::web::WebViewPtr& webView, const std::string& name,
                             const platform::Value& argument);

  static void setHost(std::shared_ptr<ScriptActionsHost> host);
  static std::shared_ptr<ScriptActionsHost> host();
  // Tests only, by convention (ScopedSdkState): no host.
  static void resetForTesting();

  // ---- the pieces, for the pages and tests ----
  // The address actOpenUserCenter opens for `url`: the query from its fifth character on,
  // percent-decoded, when the query is longer than 4 characters and not blank; else absent
  // (the configured user-center address is used).
  static std::optional<std::string> userCenterAddressIn(const std::string& url);
  // The user information sent to pages: the device record with the current account's seven
  // values under keyUserInfo, as compact JSON.
  static std::string userInformationJson();
  // `format`'s %@ filled with `value` escaped for a quoted script string, so a value cannot end
  // the string and run as script.
  static std::string scriptWithText(const std::string& format, const std::string& value);
  // The pay request in a payment message body (JSON text of an object); absent otherwise.
  static std::optional<WebPayRequest> payRequestFromBody(const platform::Value& body);
  // The host of an own-scheme URL as written (action names keep their case).
  static std::string hostOf(const std::string& url);
  // Whether `url`'s scheme starts with the string table's SDK scheme prefix.
  static bool isOwnScheme(const std::string& url);
  // The action `url` (an own-scheme URL) finally runs, following actOpenLink links decoded as
  // the core's openLink decodes them; absent when more than `maxNesting` links lead there.
  static std::optional<ReachedAction> actionReachedBy(const std::string& url, int maxNesting);
};

}  // namespace sdk
