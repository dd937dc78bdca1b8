// The platform's web view: a view of the UI toolkit that shows web content rendered by
// WebKitGTK. Its frame, hidden state and window follow the toolkit; the content is drawn into
// screenshots of the toolkit as the view's bitmap (View::bitmapContent).
//
// Threads: everything here is main-thread only. WebKit runs on the thread that owns GLib's
// default main context; the first web view makes the main loop drive that context while it
// waits (MainLoop::setWaitHook), so WebKit's events arrive between our own tasks. Every callback
// below is posted to the main loop as a task of its own: none runs inside WebKit's signal
// handlers, and a callback may freely close or destroy the view.
//
// Time: loads, script evaluations and snapshots count as in-flight work of the main loop while
// they run, so with the manual clock a test's runUntil / runUntilIdle waits (in real time) for
// WebKit to answer rather than jumping past it. The load time-out is real time (like any
// network time-out), measured by GLib.
//
// Processes: WebKit's web and network processes are started with the first view and reused by
// every later one (one web context and one network session per process). Closing a view (or
// destroying it) frees its WebKitWebView and the page it showed.
//
// Display: WebKit needs an X display (under Xvfb in tests and the demo). Without one,
// isAvailable() answers false, unavailableReason() says why, and every load of every view fails
// at once with kWebViewUnavailable; nothing crashes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"
#include "platform/ui/view.h"

namespace platform::web {

// Errors of the web view itself; failures that WebKit reports keep WebKit's domain and code.
inline constexpr const char* kWebViewErrorDomain = "WebViewError";
inline constexpr int kWebViewTimedOut = -1001;   // the load's time-out passed
inline constexpr int kWebViewCancelled = -999;   // stopLoading, a newer load, or close()
inline constexpr int kWebViewUnavailable = -1;   // no display / WebKit could not start
inline constexpr int kWebViewClosed = -2;        // the view was closed
inline constexpr int kWebViewScriptFailed = -3;  // evaluateJavaScript: the script threw
inline constexpr int kWebViewBadUrl = -4;        // an empty or unparsable address
// The app's transport-security keys allow no cleartext load of this http:// address in web
// content (the phone's NSURLErrorAppTransportSecurityRequiresSecureConnection).
inline constexpr int kWebViewInsecureLoad = -1022;
inline constexpr int kWebViewTooManyRedirects = -1007;  // more than kMaxRedirects in one load

// Settings fixed when the view is made.
struct WebViewConfiguration {
  bool javaScriptEnabled = true;
  // Scripts may open windows (window.open) without a user gesture (from timers, say).
  bool javaScriptCanOpenWindowsAutomatically = true;
  // Smallest font size in CSS pixels (0: none).
  int minimumFontSize = 0;
  // The page is drawn over the view's background colour where it is transparent.
  bool drawsTransparentBackground = false;
};

enum class UserScriptInjectionTime { AtDocumentStart, AtDocumentEnd };

struct UserScript {
  std::string source;
  UserScriptInjectionTime injectionTime = UserScriptInjectionTime::AtDocumentEnd;
  bool mainFrameOnly = true;
};

// A page load. The header fields go with the main document's requests only (and only on http
// and https addresses), and are decided again for every request of the load: the first and
// each redirect. A request gets them when `sendHeadersTo` answers true for its address, or, with
// no `sendHeadersTo`, when it goes to the first address's scheme, host and port; a redirect
// elsewhere is followed without them (and the rest of the load then goes without them too).
struct UrlRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // Seconds until the load is stopped and reported failed with kWebViewTimedOut (<= 0: none).
  double timeoutSeconds = 15;
  // True: no cached copy is used (the view's pages are never cached anyway; see the docs).
  bool ignoreCachedData = true;
  std::function<bool(const std::string& url)> sendHeadersTo = nullptr;
};

// Redirects one load follows at most before it fails with kWebViewTooManyRedirects.
inline constexpr int kMaxRedirects = 20;

enum class NavigationType { LinkActivated, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

// A navigation the page is about to make; the decider answers whether it may go ahead.
struct NavigationAction {
  std::string url;
  NavigationType type = NavigationType::Other;
  // False for new-window requests. WebKitGTK does not tell a sub-frame's navigations from the
  // main frame's, so those report true as well.
  bool mainFrame = true;
  bool newWindow = false;  // the page asked for a new window (window.open, target="_blank")
  // The main frame's document when the navigation was asked for: the address it was loaded
  // from (empty before the first). A navigation under way does not change it until the new
  // document replaces the old one, so it names the document whose scripts may have asked.
  std::string documentUrl;
  bool userGesture = false;
};

enum class NavigationPolicy { Allow, Cancel };

enum class LoadEventKind { Started, Committed, Finished, Failed };

struct LoadEvent {
  LoadEventKind kind = LoadEventKind::Started;
  std::string url;
  Error error;  // Failed only
};

enum class ScriptDialogKind { Alert, Confirm, Prompt };

struct ScriptDialog {
  ScriptDialogKind kind = ScriptDialogKind::Alert;
  std::string message;
  std::string defaultText;  // Prompt only
  std::string pageUrl;
};

struct ScriptDialogAnswer {
  bool confirmed = false;  // Confirm and Prompt (false: the prompt answers null)
  std::string text;        // Prompt
};

// Script messages come from the main frame only: sub-frames (another site's iframe in the page)
// have no message handlers. `origin` is the main frame's document origin when the message was
// posted ("https://host[:port]"; "null" for documents without one), read where the page's own
// scripts cannot change it.
struct ScriptMessage {
  std::string name;
  // The posted object as a Value (objects become dictionaries, arrays lists, numbers Int or
  // Double, strings Text); a value JSON cannot carry (a function, say) arrives as null.
  Value body;
  std::string origin = {};
};

class WebView : public ui::View {
 public:
  // Called once per dialog; the page's script waits until `reply` is called (once; later calls
  // do nothing). A reply dropped without being called answers as cancelled (alerts close).
  using ScriptDialogHandler =
      std::function<void(const ScriptDialog& dialog, std::function<void(ScriptDialogAnswer)> reply)>;
  using NavigationDecider = std::function<NavigationPolicy(const NavigationAction& action)>;
  using LoadEventHandler = std::function<void(const LoadEvent& event)>;
  using ScriptMessageHandler = std::function<void(const ScriptMessage& message)>;
  // `result` is the script's value as a Value (absent for undefined); on failure `error` is set.
  using EvaluateCompletion = std::function<void(const Value& result, const Error* error)>;
  // Absent when no picture could be taken (closed, unavailable, not in a window or hidden).
  using SnapshotCompletion = std::function<void(std::shared_ptr<ui::Image> image)>;

  explicit WebView(const ui::Rect& frame = {}, WebViewConfiguration configuration = {});
  ~WebView() override;
  std::string className() const override { return "WebView"; }

  // Whether web views can show anything in this process (a display is there and WebKit
  // started). The first call starts WebKit; later calls answer at once.
  static bool isAvailable();
  static std::string unavailableReason();
  // WebKit views alive in the process (a closed view's is gone once WebKit lets it go): leak
  // tests read it.
  static long liveCount();

  // ---- loading ----
  void load(const UrlRequest& request);
  void loadUrl(const std::string& url) { load(UrlRequest{url, {}}); }
  // HTML text with `baseUrl` as its address (about:blank when empty).
  void loadHtml(const std::string& html, const std::string& baseUrl = {});
  void stopLoading();
  void reload();
  // The address shown now (after redirects), empty before the first load.
  std::string url() const;
  std::string title() const;
  bool isLoading() const;
  // 0 to 1 while loading.
  double estimatedProgress() const;

  // ---- scripts ----
  // User scripts run in every page loaded after they were added.
  void addUserScript(const UserScript& script);
  void removeAllUserScripts();
  // Page scripts call window.webkit.messageHandlers.<name>.postMessage(body). Adding a name
  // again replaces its handler.
  void addScriptMessageHandler(const std::string& name, ScriptMessageHandler handler);
  void removeScriptMessageHandler(const std::string& name);
  void removeAllScriptMessageHandlers();
  // Runs `script` in the main frame of the current page; scripts run in the order given.
  void evaluateJavaScript(const std::string& script, EvaluateCompletion completion = nullptr);

  // ---- delegates ----
  // Asked for every navigation of the main frame and of sub-frames, and for new-window requests.
  // Unset: everything is allowed. A cancelled navigation leaves the current page as it is and
  // sends nothing to the network. An allowed new-window request loads in this view (no second
  // view is made).
  void setNavigationDecider(NavigationDecider decider);
  void setLoadEventHandler(LoadEventHandler handler);
  // Unset: alerts close at once, confirms answer false, prompts answer null.
  void setScriptDialogHandler(ScriptDialogHandler handler);
  // Drops every delegate and handler (a page that goes away calls it).
  void clearDelegates();

  // ---- pictures ----
  // A picture of the page at the view's size and the screen's scale.
  void takeSnapshot(SnapshotCompletion completion);
  // The last picture of the page (updated after each load and by updateBitmapContent).
  std::shared_ptr<ui::Image> bitmapContent() const override;
  // Takes a fresh picture, waiting for WebKit a bounded time (about 2 s).
  void updateBitmapContent() override;

  // ---- lifetime ----
  // Frees the WebKitWebView and its page now; pending callbacks are dropped, pending
  // evaluations and snapshots complete with kWebViewClosed / absent. Idempotent.
  void close();
  bool isClosed() const;

  // Toolkit hooks: the page follows the view's size, visibility and window.
  void setHidden(bool hidden) override;
  void layoutSubviews() override;
  void didMoveToWindow() override;

  struct Impl;  // implementation detail

 private:
  std::shared_ptr<Impl> impl_;
};

using WebViewPtr = std::shared_ptr<WebView>;

// Opens GTK on the X display and makes the shared main loop drive GLib's default main context
// while it waits, as the first web view does: other GTK users of the process (the simulator's
// device window) share that one loop instead of running a second. GTK and GLib are the web
// runtime's, so this loads the runtime (web_runtime_loader.h), but starts no WebKit. Answers
// false without a display or a runtime, with the reason in `why`. Main thread; later calls
// answer at once.
bool attachGtkToMainLoop(std::string* why = nullptr);

}  // namespace platform::web
