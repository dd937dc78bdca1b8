/*
 * Drives one web view from the page's load to its disappearance. The address and the view may come
 * in either order: whichever comes second starts the load, and the loading view stays up until a
 * finished or failed event. Web content reaches the delegate's dispatchAction by two roads, a
 * cancelled navigation or a script message, and both pass the calling web view along. The
 * callbacks given to the web view reach the page through weak pointers, so they do nothing to a
 * page that is gone, apart from answering an open script dialog.
 */
#include "sdk/pages/web/web_page.h"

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
  tearDownWebView();
}

UrlRequest WebPage::requestFor(const std::string& url) {
  UrlRequest request;
  request.url = url;
  request.timeoutSeconds = kLoadTimeout;
  request.ignoreCachedData = true;
  auto parsed = platform::Url::parse(url);
  const std::string& field = str(StyleFactory::uiTheme()->tokenHeaderField);
  Text token = StyleFactory::currentAccountToken();
  // An address that does not parse, another scheme, an unnamed header field or an empty token
  // leaves the request without the header; the load itself still goes ahead.
  if (parsed && parsed->scheme == "https" && !field.empty() && token && !token->empty())
    request.headers.emplace_back(field, *token);
  return request;
}

bool WebPage::isSdkUrl(const std::string& url) {
  const std::string& prefix = str(StyleFactory::uiTheme()->webSchemePrefix);
  // An empty prefix matches at position 0 of any scheme, so without this check each address that
  // parses would be cancelled as an SDK call.
  if (prefix.empty()) return false;
  auto parsed = platform::Url::parse(url);
  return parsed && parsed->scheme.rfind(prefix, 0) == 0;
}

void WebPage::setPageUrl(const std::string& url) {
  pageUrl_ = url;
  // Before viewDidLoad there is no web view and the address is just kept; viewDidLoad then loads
  // it. Setting the same address again loads it again.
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

  // The page owns the web view and the web view keeps these closures, so a shared pointer in them
  // would form a cycle that is never freed.
  std::weak_ptr<WebPage> weak = std::static_pointer_cast<WebPage>(shared_from_this());
  for (const Text& name : {theme->payHandlerName, theme->userCenterHandlerName}) {
    if (!name || name->empty()) continue;
    auto proxy = std::make_shared<ScriptMessageProxy>(weak.lock());
    webView_->addScriptMessageHandler(*name, [proxy](const ScriptMessage& m) { proxy->forward(m); });
  }
  webView_->setNavigationDecider([weak](const NavigationAction& action) {
    if (!isSdkUrl(action.url)) return NavigationPolicy::Allow;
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
        // Both branches answer, so a script dialog is not left waiting when the page has gone.
        if (auto p = weak.lock())
          p->handleDialog(d, std::move(reply));
        else
          reply(ScriptDialogAnswer{});
      });
  // Added to the page's view first, because placeWebView pins the web view to that view's edges.
  view()->addSubview(webView_);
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

// The error is dropped here: the loading view goes and nothing is shown. An override that wants a
// message has to add it.
void WebPage::didFailLoad(const platform::Error&) {
  if (isViewLoaded()) LoadingView::hideIn(view());
}

void WebPage::handleDialog(const ScriptDialog& dialog, std::function<void(ScriptDialogAnswer)> reply) {
  switch (dialog.kind) {
    case ScriptDialogKind::Alert:
      // The script gets its answer when the alert calls back, not when it is shown; the other two
      // kinds answer before this method returns.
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
  if (auto d = delegateAs<WebPageDelegate>())
    d->dispatchAction(webView_, ScriptActions::hostOf(url), Value(url));
}

void WebPage::didReceiveScriptMessage(const ScriptMessage& message) {
  if (auto d = delegateAs<WebPageDelegate>()) d->dispatchAction(webView_, message.name, message.body);
}

void WebPage::viewDidDisappear(bool animated) {
  SdkPage::viewDidDisappear(animated);
  tearDownWebView();
}

void WebPage::tearDownWebView() {
  if (!webView_) return;
  // The delegates go before close, so closing sends no event back to the page. webView_ stays set,
  // so webView() still returns the closed view, and the destructor repeats these calls after
  // viewDidDisappear.
  webView_->clearDelegates();
  webView_->removeAllUserScripts();
  webView_->removeAllScriptMessageHandlers();
  webView_->close();
}

}  // namespace sdk
