// The web view as every program links it: the view of the UI toolkit, forwarding its page to an
// engine of the web runtime, which is loaded when the first view is made (web_view_engine.h).
// When the runtime cannot be loaded the view behaves as without a display: every load fails at
// once with kWebViewUnavailable and the reason says what the loader found.
#include "platform/web/web_view.h"

#include <utility>

#include "platform/foundation/main_loop.h"
#include "platform/web/web_runtime_loader.h"
#include "platform/web/web_view_engine.h"

namespace platform::web {

namespace {

Error unavailableError() {
  return Error{kWebViewErrorDomain,
               kWebViewUnavailable,
               "The web view cannot run: " + WebView::unavailableReason(),
               {}};
}

// The engine of a view when there is no runtime: nothing shows, and every call that expects
// an answer gets it as a task of its own, as a real engine's would arrive.
class UnavailableEngine final : public WebViewEngine {
 public:
  void load(const UrlRequest& request) override { fail(request.url); }
  void loadHtml(const std::string&, const std::string& baseUrl) override {
    fail(baseUrl.empty() ? "about:blank" : baseUrl);
  }
  void stopLoading() override {}
  void reload() override {}
  std::string url() const override { return {}; }
  std::string title() const override { return {}; }
  bool isLoading() const override { return false; }
  double estimatedProgress() const override { return 0; }

  void addUserScript(const UserScript&) override {}
  void removeAllUserScripts() override {}
  void addScriptMessageHandler(const std::string&, ScriptMessageHandler) override {}
  void removeScriptMessageHandler(const std::string&) override {}
  void removeAllScriptMessageHandlers() override {}
  void evaluateJavaScript(const std::string&, EvaluateCompletion completion) override {
    if (!completion) return;
    Error e = closed_ ? Error{kWebViewErrorDomain, kWebViewClosed, "The web view was closed.", {}}
                      : unavailableError();
    MainLoop::shared().post([completion, e] { completion(Value(), &e); });
  }

  void setNavigationDecider(NavigationDecider) override {}
  void setLoadEventHandler(LoadEventHandler handler) override { loadHandler_ = std::move(handler); }
  void setScriptDialogHandler(ScriptDialogHandler) override {}
  void clearDelegates() override { loadHandler_ = nullptr; }

  void takeSnapshot(SnapshotCompletion completion) override {
    if (completion) MainLoop::shared().post([completion] { completion(nullptr); });
  }
  std::shared_ptr<ui::Image> bitmapContent() const override { return nullptr; }
  void updateBitmapContent() override {}

  void close() override {
    closed_ = true;
    loadHandler_ = nullptr;
  }
  bool isClosed() const override { return closed_; }
  void syncSize() override {}
  void syncVisibility() override {}

 private:
  void fail(const std::string& url) {
    if (closed_) return;
    // The handler is read when the task runs: one set (or cleared) meanwhile counts.
    std::weak_ptr<bool> alive = alive_;
    MainLoop::shared().post([this, alive, url] {
      if (alive.expired() || closed_ || !loadHandler_) return;
      auto handler = loadHandler_;
      handler(LoadEvent{LoadEventKind::Failed, url, unavailableError()});
    });
  }

  bool closed_ = false;
  LoadEventHandler loadHandler_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<WebViewEngine> makeEngine(WebView* owner, const WebViewConfiguration& configuration) {
  if (WebRuntimeEntry* runtime = WebRuntimeLoader::entry())
    if (auto engine = runtime->makeEngine(owner, configuration)) return engine;
  return std::make_unique<UnavailableEngine>();
}

}  // namespace

struct WebView::Impl {
  std::unique_ptr<WebViewEngine> engine;
};

WebView::WebView(const ui::Rect& frame, WebViewConfiguration configuration)
    : ui::View(frame), impl_(std::make_shared<Impl>()) {
  impl_->engine = makeEngine(this, configuration);
}

WebView::~WebView() {
  impl_->engine.reset();
}

bool WebView::isAvailable() {
  WebRuntimeEntry* runtime = WebRuntimeLoader::entry();
  return runtime && runtime->isAvailable();
}

std::string WebView::unavailableReason() {
  WebRuntimeEntry* runtime = WebRuntimeLoader::entry();
  return runtime ? runtime->unavailableReason() : WebRuntimeLoader::loadError();
}

long WebView::liveCount() {
  WebRuntimeEntry* runtime = WebRuntimeLoader::entry();
  return runtime ? runtime->liveCount() : 0;
}

void WebView::load(const UrlRequest& request) {
  impl_->engine->load(request);
}
void WebView::loadHtml(const std::string& html, const std::string& baseUrl) {
  impl_->engine->loadHtml(html, baseUrl);
}
void WebView::stopLoading() {
  impl_->engine->stopLoading();
}
void WebView::reload() {
  impl_->engine->reload();
}
std::string WebView::url() const {
  return impl_->engine->url();
}
std::string WebView::title() const {
  return impl_->engine->title();
}
bool WebView::isLoading() const {
  return impl_->engine->isLoading();
}
double WebView::estimatedProgress() const {
  return impl_->engine->estimatedProgress();
}

void WebView::addUserScript(const UserScript& script) {
  impl_->engine->addUserScript(script);
}
void WebView::removeAllUserScripts() {
  impl_->engine->removeAllUserScripts();
}
void WebView::addScriptMessageHandler(const std::string& name, ScriptMessageHandler handler) {
  impl_->engine->addScriptMessageHandler(name, std::move(handler));
}
void WebView::removeScriptMessageHandler(const std::string& name) {
  impl_->engine->removeScriptMessageHandler(name);
}
void WebView::removeAllScriptMessageHandlers() {
  impl_->engine->removeAllScriptMessageHandlers();
}
void WebView::evaluateJavaScript(const std::string& script, EvaluateCompletion completion) {
  impl_->engine->evaluateJavaScript(script, std::move(completion));
}

void WebView::setNavigationDecider(NavigationDecider decider) {
  impl_->engine->setNavigationDecider(std::move(decider));
}
void WebView::setLoadEventHandler(LoadEventHandler handler) {
  impl_->engine->setLoadEventHandler(std::move(handler));
}
void WebView::setScriptDialogHandler(ScriptDialogHandler handler) {
  impl_->engine->setScriptDialogHandler(std::move(handler));
}
void WebView::clearDelegates() {
  impl_->engine->clearDelegates();
}

void WebView::takeSnapshot(SnapshotCompletion completion) {
  impl_->engine->takeSnapshot(std::move(completion));
}
std::shared_ptr<ui::Image> WebView::bitmapContent() const {
  return impl_->engine->bitmapContent();
}
void WebView::updateBitmapContent() {
  impl_->engine->updateBitmapContent();
}

bool attachGtkToMainLoop(std::string* why) {
  // GTK and GLib live in the web runtime, so its one GTK and its one GLib driver serve every
  // user of the display in the process.
  WebRuntimeEntry* runtime = WebRuntimeLoader::entry();
  if (!runtime) {
    if (why) *why = WebRuntimeLoader::loadError();
    return false;
  }
  std::string reason;
  bool attached = runtime->attachGtkToMainLoop(&reason);
  if (!attached && why) *why = reason;
  return attached;
}

void WebView::close() {
  impl_->engine->close();
}
bool WebView::isClosed() const {
  return impl_->engine->isClosed();
}

void WebView::setHidden(bool hidden) {
  ui::View::setHidden(hidden);
  impl_->engine->syncVisibility();
}

void WebView::layoutSubviews() {
  ui::View::layoutSubviews();
  impl_->engine->syncSize();
}

void WebView::didMoveToWindow() {
  ui::View::didMoveToWindow();
  impl_->engine->syncVisibility();
}

}  // namespace platform::web
