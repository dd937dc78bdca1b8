#include "platform/web/web_view.h"

namespace platform::web {

struct WebView::Impl {
  WebViewConfiguration configuration;
  LoadEventHandler loadHandler;
  bool closed = false;
};

WebView::WebView(const ui::Rect& frame, WebViewConfiguration configuration)
    : ui::View(frame), impl_(std::make_shared<Impl>()) {
  impl_->configuration = configuration;
}

WebView::~WebView() {
  close();
}

bool WebView::isAvailable() {
  return false;
}
std::string WebView::unavailableReason() {
  return "the web view is not built yet";
}
long WebView::liveCount() {
  return 0;
}

void WebView::load(const UrlRequest& request) {}
void WebView::loadHtml(const std::string& html, const std::string& baseUrl) {}
void WebView::stopLoading() {}
void WebView::reload() {}
std::string WebView::url() const {
  return {};
}
std::string WebView::title() const {
  return {};
}
bool WebView::isLoading() const {
  return false;
}
double WebView::estimatedProgress() const {
  return 0;
}
void WebView::addUserScript(const UserScript& script) {}
void WebView::removeAllUserScripts() {}
void WebView::addScriptMessageHandler(const std::string& name, ScriptMessageHandler handler) {}
void WebView::removeScriptMessageHandler(const std::string& name) {}
void WebView::removeAllScriptMessageHandlers() {}
void WebView::evaluateJavaScript(const std::string& script, EvaluateCompletion completion) {}
void WebView::setNavigationDecider(NavigationDecider decider) {}
void WebView::setLoadEventHandler(LoadEventHandler handler) {
  impl_->loadHandler = std::move(handler);
}
void WebView::setScriptDialogHandler(ScriptDialogHandler handler) {}
void WebView::clearDelegates() {}
void WebView::takeSnapshot(SnapshotCompletion completion) {}
std::shared_ptr<ui::Image> WebView::bitmapContent() const {
  return nullptr;
}
void WebView::updateBitmapContent() {}
void WebView::close() {
  impl_->closed = true;
}
bool WebView::isClosed() const {
  return impl_->closed;
}
void WebView::setHidden(bool hidden) {
  ui::View::setHidden(hidden);
}
void WebView::layoutSubviews() {
  ui::View::layoutSubviews();
}
void WebView::didMoveToWindow() {}

}  // namespace platform::web
