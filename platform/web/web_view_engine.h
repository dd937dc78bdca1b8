// The seam between the web view every program links and the web runtime (WebKitGTK, GTK,
// GLib), which is loaded only when the first web view is made.
//
// Loading WebKit and GTK costs a program that never shows a page about 40 MiB of resident memory
// and most of its start-up time (some 130 shared libraries to map and relocate), so no program
// links them at start: WebView holds a WebViewEngine made by the runtime's WebRuntimeEntry,
// which WebRuntimeLoader finds linked into the program (the tests) or opens beside the program
// on first use (the host). Nothing here names a WebKit type.
//
// Threads, time and lifetime: as WebView (main thread only); an engine belongs to one view.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/web/web_view.h"

namespace platform::web {

// What one WebView does, in WebView's terms (see web_view.h for each operation).
class WebViewEngine {
 public:
  using NavigationDecider = WebView::NavigationDecider;
  using LoadEventHandler = WebView::LoadEventHandler;
  using ScriptDialogHandler = WebView::ScriptDialogHandler;
  using ScriptMessageHandler = WebView::ScriptMessageHandler;
  using EvaluateCompletion = WebView::EvaluateCompletion;
  using SnapshotCompletion = WebView::SnapshotCompletion;

  virtual ~WebViewEngine() = default;

  virtual void load(const UrlRequest& request) = 0;
  virtual void loadHtml(const std::string& html, const std::string& baseUrl) = 0;
  virtual void stopLoading() = 0;
  virtual void reload() = 0;
  virtual std::string url() const = 0;
  virtual std::string title() const = 0;
  virtual bool isLoading() const = 0;
  virtual double estimatedProgress() const = 0;

  virtual void addUserScript(const UserScript& script) = 0;
  virtual void removeAllUserScripts() = 0;
  virtual void addScriptMessageHandler(const std::string& name, ScriptMessageHandler handler) = 0;
  virtual void removeScriptMessageHandler(const std::string& name) = 0;
  virtual void removeAllScriptMessageHandlers() = 0;
  virtual void evaluateJavaScript(const std::string& script, EvaluateCompletion completion) = 0;

  virtual void setNavigationDecider(NavigationDecider decider) = 0;
  virtual void setLoadEventHandler(LoadEventHandler handler) = 0;
  virtual void setScriptDialogHandler(ScriptDialogHandler handler) = 0;
  virtual void clearDelegates() = 0;

  virtual void takeSnapshot(SnapshotCompletion completion) = 0;
  virtual std::shared_ptr<ui::Image> bitmapContent() const = 0;
  virtual void updateBitmapContent() = 0;

  virtual void close() = 0;
  virtual bool isClosed() const = 0;

  // The owner's size, visibility or window changed.
  virtual void syncSize() = 0;
  virtual void syncVisibility() = 0;
};

// The runtime's one entry point: a process-wide object living as long as the process.
class WebRuntimeEntry {
 public:
  virtual bool isAvailable() = 0;
  virtual std::string unavailableReason() = 0;
  virtual long liveCount() = 0;
  // Opens GTK on the display and makes the shared main loop drive GLib's default context (see
  // attachGtkToMainLoop in web_view.h); WebKit itself is not started.
  virtual bool attachGtkToMainLoop(std::string* why) = 0;
  // Whether web content may load a cleartext http:// address (the app's transport security).
  virtual void setCleartextPolicy(std::function<bool(const std::string& url)> allows) = 0;
  // An engine for `owner` (which outlives it).
  virtual std::unique_ptr<WebViewEngine> makeEngine(WebView* owner,
                                                    const WebViewConfiguration& configuration) = 0;

 protected:
  ~WebRuntimeEntry() = default;
};

}  // namespace platform::web
