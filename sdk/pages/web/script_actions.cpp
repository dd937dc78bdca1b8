#include "sdk/pages/web/script_actions.h"

#include <utility>
#include <vector>

#include "platform/foundation/main_loop.h"
#include "platform/foundation/url.h"
#include "platform/ui/services.h"
#include "sdk/account/account_store.h"
#include "sdk/config/sdk_config.h"
#include "sdk/log/log.h"
#include "sdk/log/log_format.h"
#include "sdk/net/device_info.h"
#include "sdk/net/string_util.h"
#include "sdk/pages/web/web_page_delegate.h"
#include "sdk/resources/record_mapping.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/page_router.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_factory.h"
#include "sdk/ui/toast.h"

namespace sdk {

using platform::Dict;
using platform::Value;
using platform::web::WebViewPtr;

// Lists the members the record mapping can fill. A new member needs an add here too, or
// payRequestFromBody leaves it unset.
void WebPayRequest::describe(Fields<WebPayRequest>& f) {
  using T = WebPayRequest;
  f.add("gameOrderId", &T::gameOrderId).add("productId", &T::productId).add("amount", &T::amount);
  f.add("productDesc", &T::productDesc).add("zoneId", &T::zoneId).add("extraInfo", &T::extraInfo);
  f.add("roleId", &T::roleId).add("roleName", &T::roleName).add("roleLevel", &T::roleLevel);
  f.add("serverOrderId", &T::serverOrderId).add("currency", &T::currency);
}

namespace {

std::shared_ptr<ScriptActionsHost>& hostSlot() {
  // Created at first use, so it does not depend on the order in which static objects are
  // initialised. The reference lets setHost and resetForTesting change the slot in place.
  static std::shared_ptr<ScriptActionsHost> host;
  return host;
}

std::shared_ptr<StringTable> strings() {
  return SdkConfig::shared().stringTable();
}

bool blankText(const Text& t) {
  return !t || platform::isBlank(std::string_view(*t));
}

// Fills in the value as it is. Unlike scriptWithText it escapes nothing, so JSON and the digits
// "1" and "0" arrive unchanged.
std::string fill(const Text& format, const std::string& value) {
  std::vector<Value> args = {Value(value)};
  return formatWithValues(str(format), args);
}

// Accepts a null web view, so callers can pass the result of a weak pointer's lock straight in.
void runScript(const WebViewPtr& webView, const std::string& script) {
  if (webView && !script.empty()) webView->evaluateJavaScript(script);
}

// The query of the argument URL as a dictionary (empty when the argument is no URL text).
Dict queryOf(const Value& argument) {
  auto url = argument.text();
  return url ? UrlUtil::queryParams(*url) : Dict();
}

std::string textIn(const Dict& d, const Text& key) {
  return d[str(key)].textOr();
}

// Gives an empty address when the feature configuration or its service links are absent.
std::string userCenterUrl() {
  auto features = SdkConfig::shared().featureConfig();
  auto links = features ? features->serviceLinks : nullptr;
  return links ? str(links->userCenterUrl) : std::string();
}

using Action = void (*)(ScriptActionsHost* host, const WebViewPtr& webView, const Value& argument);

// The name is a pointer to a string table member, not a text. The rows can therefore be static
// while dispatchAction reads the names from the current string table.
struct Row {
  Text StringTable::*name;
  Action run;
};

void confirmLogout(ScriptActionsHost*, const WebViewPtr&, const Value&) {
  auto texts = StyleFactory::uiTexts();
  AlertView::showAlert(str(texts->txtAlertTitle), str(texts->txtLogoutQuestion),
                       {str(texts->txtConfirm), str(texts->txtCancelled)}, [](int index) {
                         // Index 0 is the confirm button, the first in the list above; another
                         // answer changes nothing. The host is fetched now because dispatchAction
                         // keeps its own only until the action returns, and the alert may answer
                         // after that.
                         if (index != 0) return;
                         if (auto host = ScriptActions::host()) host->logout();
                       });
}

void openUserCenter(ScriptActionsHost* host, const WebViewPtr&, const Value& argument) {
  // Comes before the opening, since closing all pages afterwards would take the new user-center
  // page with it.
  PageRouter::closeAllPages();
  // An address in the argument's query wins; otherwise the configured one is used.
  auto address = ScriptActions::userCenterAddressIn(argument.textOr());
  if (host) host->openUserCenter(address ? *address : userCenterUrl());
}

void deleteAccount(ScriptActionsHost* host, const WebViewPtr&, const Value&) {
  if (!host) return;
  host->deleteAccount([](const platform::Error* error) {
    auto texts = StyleFactory::uiTexts();
    if (!error) {
      // Fetched again rather than captured: the raw host pointer may no longer be valid when the
      // answer arrives.
      if (auto h = ScriptActions::host()) h->logout();
      Toast::showCentre(str(texts->txtAccountDeleted));
      return;
    }
    // The error's message is preferred and its description stands in for an empty one. The format
    // receives the text first, then the code.
    std::vector<Value> args = {Value(error->message.empty() ? error->description() : error->message),
                               Value(error->code)};
    AlertView::showAlert(str(texts->txtAlertTitle), formatWithValues(str(strings()->fmtErrorWithCode), args));
  });
}

// A page's own close closes the window of the page whose script asked, not whatever is on top at
// that moment (an alert over it would go instead, and the page would stay). Without a calling web
// view (a URL from outside the app), or one in no window of the presenter's, the top page goes.
void closeOwnPage(const WebViewPtr& webView) {
  auto window = webView ? webView->window() : nullptr;
  auto root =
      window && Presenter::shared().isSdkWindow(window.get()) ? window->rootViewController() : nullptr;
  if (root)
    Presenter::shared().closeWindowOf(root);
  else
    PageRouter::closeTopPage();
}

void openNotice(ScriptActionsHost* host, const WebViewPtr& webView, const Value& argument) {
  Dict query = queryOf(argument);
  if (query.empty()) return;
  auto t = strings();
  if (query[str(t->keyQueryNoticeKind)].textOr() == str(t->noticeKindValue)) {
    if (host) host->openNoticePage(Value(std::move(query)));
  } else {
    closeOwnPage(webView);
  }
}

void saveScreenshot(ScriptActionsHost*, const WebViewPtr& webView, const Value&) {
  if (!webView) return;
  // The snapshot and the saving may outlast the web view. It is held weakly, and runScript ignores
  // the null that remains.
  std::weak_ptr<platform::web::WebView> weak = webView;
  auto report = [weak](bool saved) {
    // The library may answer on another thread; the page's script runs on the main one.
    platform::MainLoop::shared().post(
        [weak, saved] { runScript(weak.lock(), fill(strings()->jsSaveResult, saved ? "1" : "0")); });
  };
  webView->takeSnapshot([report](std::shared_ptr<platform::ui::Image> image) {
    // A missing image is reported as "0" without going to the photo library, so the page hears of
    // this failure as well.
    if (!image) {
      report(false);
      return;
    }
    platform::ui::PhotoLibrary::saveImage(image, [report](bool saved, const Value&) { report(saved); });
  });
}

void shareFacebook(ScriptActionsHost* host, const WebViewPtr&, const Value& argument) {
  Dict query = queryOf(argument);
  if (query.empty() || !host) return;
  auto t = strings();
  std::string link = textIn(query, t->keyQueryLink), image = textIn(query, t->keyQueryImage);
  // The link wins when the query has both; the image is used only if the link is blank, and with
  // both blank nothing is shared.
  if (!platform::isBlank(std::string_view(link)))
    host->shareLinkToFacebook(link);
  else if (!platform::isBlank(std::string_view(image)))
    host->sharePhotoToFacebook(image);
}

void bindFacebook(ScriptActionsHost* host, const WebViewPtr&, const Value&) {
  if (!host) return;
  host->bindFacebook([](const std::string& error) {
    auto texts = StyleFactory::uiTexts();
    if (!error.empty())
      AlertView::showAlert(str(texts->txtAlertTitle), error);
    else
      Toast::showCentre(str(texts->txtBindSuccess));
  });
}

void userCenterMessage(ScriptActionsHost* host, const WebViewPtr&, const Value& body) {
  if (!host) return;
  // Text goes on as it is, while numbers and booleans are turned into text first. A body of
  // another kind is ignored.
  if (auto text = body.text())
    host->openUserCenterWithParam(*text);
  else if (body.isInt() || body.isDouble() || body.isBool())
    host->openUserCenterWithParam(body.description());
}

void webPayment(ScriptActionsHost* host, const WebViewPtr&, const Value& body) {
  // A body that cannot be read as a pay request ends here without reaching the host.
  auto request = ScriptActions::payRequestFromBody(body);
  if (request && host) host->payFromWeb(*request);
}

const std::vector<Row>& rows() {
  using S = StringTable;
  static const std::vector<Row> table = {
      {&S::actOpenPasswordPage,
       [](ScriptActionsHost* h, const WebViewPtr& w, const Value&) {
         if (h) h->openPasswordPage(w ? Value(std::make_shared<WebViewRef>(w)) : Value());
       }},
      {&S::actOpenCodePage,
       [](ScriptActionsHost* h, const WebViewPtr& w, const Value&) {
         if (h) h->openBindPhonePage(Value(false), w ? Value(std::make_shared<WebViewRef>(w)) : Value());
       }},
      {&S::actConfirmLogout, confirmLogout},
      {&S::actLogout,
       [](ScriptActionsHost* h, const WebViewPtr&, const Value&) {
         if (h) h->logout();
       }},
      {&S::actOpenLink,
       [](ScriptActionsHost* h, const WebViewPtr&, const Value& a) {
         Dict query = queryOf(a);
         if (!query.empty() && h) h->openLink(textIn(query, strings()->keyQueryLink));
       }},
      {&S::actOpenUserCenter, openUserCenter},
      {&S::actCloseAllPages,
       [](ScriptActionsHost*, const WebViewPtr&, const Value&) { PageRouter::closeAllPages(); }},
      {&S::actResetPurchases,
       [](ScriptActionsHost* h, const WebViewPtr&, const Value&) {
         if (h) h->resetPurchasesAndLogout();
       }},
      {&S::actSendUserInfo,
       [](ScriptActionsHost*, const WebViewPtr& w, const Value&) {
         if (w) runScript(w, fill(strings()->jsUserInfo, ScriptActions::userInformationJson()));
       }},
      {&S::actDeleteAccount, deleteAccount},
      {&S::actSendUserCenterUrl,
       [](ScriptActionsHost*, const WebViewPtr& w, const Value&) {
         runScript(w, ScriptActions::scriptWithText(str(strings()->jsUserCenterUrl), userCenterUrl()));
       }},
      {&S::actSendToken,
       [](ScriptActionsHost*, const WebViewPtr& w, const Value&) {
         runScript(w, ScriptActions::scriptWithText(str(strings()->jsToken),
                                                    str(StyleFactory::currentAccountToken())));
       }},
      {&S::actOpenNotice, openNotice},
      {&S::actSaveScreenshot, saveScreenshot},
      {&S::actCloseTopPage, [](ScriptActionsHost*, const WebViewPtr& w, const Value&) { closeOwnPage(w); }},
      {&S::actCloseTopPage2, [](ScriptActionsHost*, const WebViewPtr& w, const Value&) { closeOwnPage(w); }},
      {&S::userCenterHandlerName, userCenterMessage},
      {&S::payHandlerName, webPayment},
      {&S::actShareFacebook, shareFacebook},
      {&S::actOpenFacebookPage,
       [](ScriptActionsHost* h, const WebViewPtr&, const Value&) {
         if (h) h->openFacebookPage();
       }},
      {&S::actBindFacebook, bindFacebook},
      {&S::actFriendFinder,
       [](ScriptActionsHost* h, const WebViewPtr&, const Value&) {
         if (h) h->openFacebookFriendFinder();
       }},
  };
  return table;
}

}  // namespace

// Replaces the previous host, which lives on only while someone else holds it, such as a running
// dispatchAction. A null pointer leaves no host.
void ScriptActions::setHost(std::shared_ptr<ScriptActionsHost> host) {
  hostSlot() = std::move(host);
}
std::shared_ptr<ScriptActionsHost> ScriptActions::host() {
  return hostSlot();
}
void ScriptActions::resetForTesting() {
  hostSlot().reset();
}

void ScriptActions::dispatchAction(const WebViewPtr& webView, const std::string& name,
                                   const Value& argument) {
  SDK_LOG(LogLevel::kDetail, "logScriptAction", Value(name));
  if (platform::isBlank(std::string_view(name))) return;
  auto table = strings();
  if (!table) return;
  for (const Row& row : rows()) {
    const Text& entry = (*table).*(row.name);
    if (blankText(entry) || *entry != name) continue;
    // The host may be replaced by what the action does; keep this one alive for the call.
    auto h = host();
    row.run(h.get(), webView, argument);
    return;
  }
}

std::optional<std::string> ScriptActions::userCenterAddressIn(const std::string& url) {
  auto parsed = platform::Url::parse(url);
  if (!parsed || !parsed->hasQuery) return std::nullopt;
  const std::string& query = parsed->query;
  if (platform::isBlank(std::string_view(query)) || query.size() <= 4) return std::nullopt;
  return StringUtil::urlDecode(std::string_view(query).substr(4));
}

std::string ScriptActions::userInformationJson() {
  DeviceInfo device;
  Dict info = device.dictionary();
  auto account = AccountStore::current();
  auto t = strings();
  auto theme = StyleFactory::uiTheme();
  Dict user;
  // Skips blank keys, so an unset name in the string table or theme leaves its value out instead
  // of storing it under an empty key.
  auto put = [&user](const Text& key, Value v) {
    if (!blankText(key)) user.set(*key, std::move(v));
  };
  auto text = [](const Text& v) { return Value(str(v)); };
  if (account) {
    put(t->keyId, text(account->userId));
    put(t->keyAccountName, text(account->name));
    put(t->keyToken, text(account->token));
    put(theme->keyUserPhone, text(account->phone));
    put(theme->keyUserLoginType, Value(account->loginType));
    put(theme->keyUserFacebookBound, Value(account->facebookBound));
    put(theme->keyUserVkBound, Value(account->vkBound));
  }
  // Added without an account too; pages then find an empty object under this key.
  if (!blankText(t->keyUserInfo)) info.set(*t->keyUserInfo, Value(std::move(user)));
  return Value(std::move(info)).toJson(false);
}

std::string ScriptActions::scriptWithText(const std::string& format, const std::string& value) {
  std::string escaped;
  escaped.reserve(value.size());
  // Each character of the value is looked at once, so the added backslashes are not escaped again:
  // it's becomes it\'s. Bytes of multi-byte UTF-8 characters match no case and pass through
  // unchanged.
  for (char c : value) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\'':
        escaped += "\\'";
        break;
      case '"':
        escaped += "\\\"";
        break;
      // A raw line break would end a quoted script string early, so both kinds are written as
      // escapes.
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      // Written as a hex escape, so that a value holding a closing script tag does not put one
      // into the script's text; the script still reads it as "<".
      case '<':
        escaped += "\\x3c";
        break;
      default:
        escaped += c;
    }
  }
  std::vector<Value> args = {Value(escaped)};
  return formatWithValues(format, args);
}

std::optional<WebPayRequest> ScriptActions::payRequestFromBody(const Value& body) {
  // Only text is accepted; a body that arrives as a dictionary already gives no request.
  auto text = body.text();
  if (!text) return std::nullopt;
  Value parsed = Value::parseJson(std::string_view(*text));
  // Broken JSON and JSON that is not an object, such as [1], stop here before the mapping.
  if (!parsed.dict()) return std::nullopt;
  auto request = mapping::fromDictionary<WebPayRequest>(parsed);
  if (!request) return std::nullopt;
  return *request;
}

bool ScriptActions::isOwnScheme(const std::string& url) {
  auto t = strings();
  if (!t) return false;
  const std::string& prefix = str(t->sdkSchemePrefix);
  auto parsed = platform::Url::parse(url);
  return !prefix.empty() && parsed && parsed->scheme.rfind(prefix, 0) == 0;
}

std::optional<ReachedAction> ScriptActions::actionReachedBy(const std::string& url, int maxNesting) {
  auto t = strings();
  if (!t) return std::nullopt;
  ReachedAction reached;
  std::string current = url;
  // Each step does what actOpenLink and openLink do: the link parameter of the query, then
  // percent-decoded once more, run as an action only when it is of the SDK's scheme.
  while (true) {
    if (!isOwnScheme(current)) return reached;
    std::string action = hostOf(current);
    if (blankText(t->actOpenLink) || action != *t->actOpenLink) {
      reached.name = std::move(action);
      reached.url = std::move(current);
      return reached;
    }
    std::string link = textIn(UrlUtil::queryParams(current), t->keyQueryLink);
    if (platform::isBlank(std::string_view(link))) return reached;
    if (reached.nesting == maxNesting) return std::nullopt;
    ++reached.nesting;
    current = platform::urlDecode(link);
  }
}

std::string ScriptActions::hostOf(const std::string& url) {
  auto start = url.find("://");
  if (start == std::string::npos) return {};
  start += 3;
  auto end = url.find_first_of("/?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace sdk
