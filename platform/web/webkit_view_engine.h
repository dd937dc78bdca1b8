// One web view's engine on WebKitGTK 6.0: a GTK toplevel window on the X display holding one
// WebKitWebView, driven for its WebView (see web_view.h for what each operation does).
//
// Threads: main thread only. Lifetime: owned by its WebView; destroying it closes the page.
// Part of the web runtime (loaded on first use, see web_view_engine.h).
#pragma once

#include <memory>
#include <string>

#include "platform/web/web_view_engine.h"

namespace platform::web {

class WebKitViewEngine final : public WebViewEngine {
 public:
  WebKitViewEngine(WebView* owner, const WebViewConfiguration& configuration);
  ~WebKitViewEngine() override;

  // WebKit views alive in the process, until GLib finalises each.
  static long liveCount();

  void load(const UrlRequest& request) override;
  void loadHtml(const std::string& html, const std::string& baseUrl) override;
  void stopLoading() override;
  void reload() override;
  std::string url() const override;
  std::string title() const override;
  bool isLoading() const override;
  double estimatedProgress() const override;

  void addUserScript(const UserScript& script) override;
  void removeAllUserScripts() override;
  void addScriptMessageHandler(const std::string& name, ScriptMessageHandler handler) override;
  void removeScriptMessageHandler(const std::string& name) override;
  void removeAllScriptMessageHandlers() override;
  void evaluateJavaScript(const std::string& script, EvaluateCompletion completion) override;

  void setNavigationDecider(NavigationDecider decider) override;
  void setLoadEventHandler(LoadEventHandler handler) override;
  void setScriptDialogHandler(ScriptDialogHandler handler) override;
  void clearDelegates() override;

  void takeSnapshot(SnapshotCompletion completion) override;
  std::shared_ptr<ui::Image> bitmapContent() const override;
  void updateBitmapContent() override;

  void close() override;
  bool isClosed() const override;

  void syncSize() override;
  void syncVisibility() override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::web
