/*
 * Runs a web view inside an SDK page and decides which documents may receive the player's token or
 * call into the SDK. viewDidLoad builds the view, installs weakly bound callbacks and starts the
 * load; setPageUrl only stores an address until then. Own-scheme navigations and script messages
 * pass the bridgeServes check and end at the delegate's dispatchAction. Load events drive the
 * finish scripts and the loading indicator. Leaving the screen or destroying the page tears the
 * view down.
 */
#include "sdk/pages/web/web_page.h"

#include <cctype>
#include <utility>

#include "platform/foundation/main_loop.h"
#include "platform/foundation/url.h"
#include "platform/ui/layout.h"
#include "sdk/pages/web/script_actions.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/loading_view.h"
#include "sdk/ui/style_factory.h"

namespace sdk {

using namespace platform::web;
using platform::Value;

void ScriptMessageProxy::forward(const ScriptMessage& message) const {
  if (auto p = page_.lock()) p->didReceiveScriptMessage(message);
}

WebPage::~WebPage() {
  // Covers a page that is destroyed without having disappeared; after a disappearance it simply
  // repeats the teardown.
  tearDownWebView();
}

UrlRequest WebPage::requestFor(const std::string& url) {
  UrlRequest request;
  request.url = url;
  request.timeoutSeconds = kLoadTimeout;
  request.ignoreCachedData = true;
  const std::string& field = str(StyleFactory::uiTheme()->tokenHeaderField);
  Text token = StyleFactory::currentAccountToken();
  // With the address given as both arguments the host comparison holds by itself, so this asks for
  // https and a non-empty host.
  if (sendsTokenTo(url, url) && !field.empty() && token && !token->empty())
    request.headers.emplace_back(field, *token);
  // Decided again by the web view on every redirect of the load.
  request.sendHeadersTo = [url](const std::string& next) { return sendsTokenTo(url, next); };
  return request;
}

namespace {

// Fills in the scheme's default port, so an https address without a port and one with port 443
// count as the same origin. Other schemes without a port give -1.
int portOr(const platform::Url& u) {
  if (u.port >= 0) return u.port;
  return u.scheme == "https" ? 443 : u.scheme == "http" ? 80 : -1;
}

bool isTrustedHost(const std::string& host) {
  for (const auto& h : WebPage::trustedHosts())
    if (h == host) return true;
  return false;
}

}  // namespace

std::vector<std::string> WebPage::trustedHosts() {
  std::vector<std::string> out;
  std::string current;
  // The added space ends the last name, which would otherwise never be pushed. "Pay, Web" becomes
  // "pay" and "web"; the space after the comma finds an empty name and adds nothing.
  for (char c : str(StyleFactory::uiTheme()->webTrustedHosts) + " ") {
    if (c == ',' || c == ' ' || c == '\t' || c == '\n') {
      if (!current.empty()) out.push_back(current);
      current.clear();
    } else {
      current += char(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

bool WebPage::sendsTokenTo(const std::string& openedUrl, const std::string& url) {
  auto opened = platform::Url::parse(openedUrl);
  auto target = platform::Url::parse(url);
  // Checked before any host is compared, so a trusted host reached over plain http gets no token
  // either.
  if (!target || target->scheme != "https" || target->host.empty()) return false;
  return (opened && opened->host == target->host) || isTrustedHost(target->host);
}

bool WebPage::bridgeServes(const std::string& openedUrl, const std::string& documentUrl) {
  auto opened = platform::Url::parse(openedUrl);
  auto doc = platform::Url::parse(documentUrl);
  if (!doc || doc->host.empty()) return false;
  // Scheme, host and port must all agree. A page opened over http therefore keeps its bridge on
  // its own origin, while the trusted hosts in the next test need https.
  bool sameOrigin =
      opened && opened->scheme == doc->scheme && opened->host == doc->host && portOr(*opened) == portOr(*doc);
  return sameOrigin || (doc->scheme == "https" && isTrustedHost(doc->host));
}

bool WebPage::isSdkUrl(const std::string& url) {
  const std::string& prefix = str(StyleFactory::uiTheme()->webSchemePrefix);
  // Each scheme starts with an empty prefix, so without this every parseable navigation would
  // count as an SDK call and be cancelled.
  if (prefix.empty()) return false;
  auto parsed = platform::Url::parse(url);
  return parsed && parsed->scheme.rfind(prefix, 0) == 0;
}

void WebPage::setPageUrl(const std::string& url) {
  pageUrl_ = url;
  if (webView_) loadNow();
}

WebViewConfiguration WebPage::webViewConfiguration() const {
  WebViewConfiguration c;
  c.javaScriptEnabled = true;
  c.javaScriptCanOpenWindowsAutomatically = true;
  c.minimumFontSize = kMinimumFontSize;
  c.drawsTransparentBackground = true;
  return c;
}

void WebPage::viewDidLoad() {
  SdkPage::viewDidLoad();
  backButton()->setHidden(true);
  closeButton()->setHidden(true);
  auto theme = StyleFactory::uiTheme();

  webView_ = std::make_shared<WebView>(platform::ui::Rect{}, webViewConfiguration());
  webView_->setBackgroundColor(platform::ui::Color::clear());
  UserScript script;
  script.source = str(theme->webUserScript);
  script.injectionTime = UserScriptInjectionTime::AtDocumentEnd;
  script.mainFrameOnly = true;
  if (!script.source.empty()) webView_->addUserScript(script);

  // The callbacks below are stored in the web view, which the page owns; a strong pointer in them
  // would form a cycle. shared_from_this also requires that a shared_ptr already owns the page.
  std::weak_ptr<WebPage> weak = std::static_pointer_cast<WebPage>(shared_from_this());
  for (const Text& name : {theme->payHandlerName, theme->userCenterHandlerName}) {
    // A handler without a name is not registered, so that kind of message is unavailable.
    if (!name || name->empty()) continue;
    auto proxy = std::make_shared<ScriptMessageProxy>(weak.lock());
    webView_->addScriptMessageHandler(*name, [proxy](const ScriptMessage& m) { proxy->forward(m); });
  }
  webView_->setNavigationDecider([weak](const NavigationAction& action) {
    if (!isSdkUrl(action.url)) return NavigationPolicy::Allow;
    // Only a document the bridge serves may run actions; another site's never reach the SDK.
    auto page = weak.lock();
    // The check uses the document that asked for the navigation, at the time it asked. A refused
    // call is still cancelled, so an own-scheme URL is not loaded in either case.
    if (!page || !bridgeServes(page->pageUrl_, action.documentUrl)) return NavigationPolicy::Cancel;
    // Dispatched on a turn of its own: the action may close this page.
    std::string url = action.url;
    platform::MainLoop::shared().post([weak, url] {
      if (auto p = weak.lock()) p->handleSdkUrl(url);
    });
    return NavigationPolicy::Cancel;
  });
  webView_->setLoadEventHandler([weak](const LoadEvent& e) {
    if (auto p = weak.lock()) p->handleLoadEvent(e);
  });
  webView_->setScriptDialogHandler(
      [weak](const ScriptDialog& d, std::function<void(ScriptDialogAnswer)> reply) {
        if (auto p = weak.lock())
          p->handleDialog(d, std::move(reply));
        else
          reply(ScriptDialogAnswer{});
      });
  view()->addSubview(webView_);
  // Virtual, so a subclass can choose the layout; it runs here before the subclass's own
  // viewDidLoad has continued, and an override must cope with its views not existing yet.
  placeWebView();
  if (!pageUrl_.empty()) loadNow();
}

void WebPage::placeWebView() {
  platform::ui::pin(webView_).edges(view());
}

void WebPage::loadNow() {
  if (!webView_) return;
  LoadingView::showIn(view());
  webView_->load(requestFor(pageUrl_));
}

void WebPage::handleLoadEvent(const LoadEvent& event) {
  switch (event.kind) {
    case LoadEventKind::Finished:
      didFinishLoad();
      break;
    case LoadEventKind::Failed:
      didFailLoad(event.error);
      break;
    default:
      break;
  }
}

void WebPage::didFinishLoad() {
  auto theme = StyleFactory::uiTheme();
  // In this order; their results do not matter.
  for (const Text& script : {theme->finishScript1, theme->finishScript2, theme->finishScript3})
    if (script && !script->empty()) webView_->evaluateJavaScript(*script);
  if (isViewLoaded()) LoadingView::hideIn(view());
}

void WebPage::didFailLoad(const platform::Error&) {
  if (isViewLoaded()) LoadingView::hideIn(view());
}

void WebPage::handleDialog(const ScriptDialog& dialog, std::function<void(ScriptDialogAnswer)> reply) {
  switch (dialog.kind) {
    case ScriptDialogKind::Alert:
      // The reply waits until the alert's handler runs, so the page's script goes on only after
      // the player has answered.
      AlertView::showAlert(std::string(), dialog.message, [reply](int) { reply(ScriptDialogAnswer{}); });
      break;
    case ScriptDialogKind::Confirm:
      reply(ScriptDialogAnswer{true, {}});
      break;
    case ScriptDialogKind::Prompt:
      reply(ScriptDialogAnswer{true, str(StyleFactory::uiTheme()->promptAnswer)});
      break;
  }
}

void WebPage::handleSdkUrl(const std::string& url) {
  // The host becomes the action name and the whole URL its argument, so the action can still read
  // the query. Without a delegate the call is dropped.
  if (auto d = delegateAs<WebPageDelegate>())
    d->dispatchAction(webView_, ScriptActions::hostOf(url), Value(url));
}

void WebPage::didReceiveScriptMessage(const ScriptMessage& message) {
  // The message's origin is the main frame's document's, as the web view read it.
  if (!bridgeServes(pageUrl_, message.origin)) return;
  if (auto d = delegateAs<WebPageDelegate>()) d->dispatchAction(webView_, message.name, message.body);
}

void WebPage::viewDidDisappear(bool animated) {
  SdkPage::viewDidDisappear(animated);
  tearDownWebView();
}

void WebPage::tearDownWebView() {
  if (!webView_) return;
  // Callbacks are detached before closing, so the closing view has no way back into the page.
  webView_->clearDelegates();
  webView_->removeAllUserScripts();
  webView_->removeAllScriptMessageHandlers();
  webView_->close();
}

}  // namespace sdk
