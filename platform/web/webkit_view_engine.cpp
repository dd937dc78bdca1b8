// The web view on WebKitGTK 6.0.
//
// Each WebView owns a GTK toplevel window on the X display holding one WebKitWebView: WebKit
// draws only into mapped widgets, and GTK 4 has no off-screen window. The window is sized to the
// view's bounds in pixels (points × the screen's scale) and the page is zoomed by the scale, so
// the page lays out in points, as on the phone, and its pictures are sharp.
//
// WebKit's signals never call the owner's callbacks directly: each handler copies what it needs
// and posts a task to the main loop. Decisions WebKit waits for (navigation policy, script
// dialogs) are held (referenced) until that task answers them. Tasks find their view through a
// weak pointer, so a closed or destroyed view drops them.
#include "platform/web/webkit_view_engine.h"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>

#include "platform/foundation/main_loop.h"
#include "platform/ui/window.h"
#include "platform/web/glib_driver.h"
#include "platform/web/web_runtime.h"

namespace platform::web {

namespace {

// Requests WebKit cancelled on its own are asked for again this many times, this much later
// each time (100 ms, 200 ms, 300 ms).
constexpr int kCancelRetries = 3;
constexpr int kCancelRetryDelayMs = 100;
// How long updateBitmapContent waits for WebKit's picture.
constexpr double kBitmapWaitSeconds = 2.0;

// Script messages reach us only from a script world of our own, which page scripts cannot
// enter, through a relay that runs in the main frame alone and adds the document's origin. The
// page posts through a stand-in for window.webkit.messageHandlers (main frame only too) that
// hands the message to the relay as a DOM event; sub-frames have neither. The stand-in names
// the handlers registered when the page loads (HANDLER_NAMES, a JSON list).
constexpr const char* kBridgeWorld = "platform-web-bridge";
constexpr const char* kPageShim = R"JS((function () {
  var dispatch = EventTarget.prototype.dispatchEvent, Event = CustomEvent, doc = document;
  var stringify = JSON.stringify, message = "platform-web-bridge-message";
  function poster(name) {
    return {postMessage: function (body) {
      var text;
      try { text = stringify(body); } catch (e) { text = undefined; }
      dispatch.call(doc, new Event(message, {detail: name + "\n" + (text === undefined ? "null" : text)}));
    }};
  }
  var handlers = {};
  HANDLER_NAMES.forEach(function (name) { handlers[name] = Object.freeze(poster(name)); });
  Object.freeze(handlers);
  Object.defineProperty(window, "webkit", {value: Object.freeze({messageHandlers: handlers}),
                                           configurable: false, writable: false});
})();)JS";
constexpr const char* kRelay = R"JS((function () {
  document.addEventListener("platform-web-bridge-message", function (event) {
    var m = event.detail;
    if (typeof m !== "string") return;
    var cut = m.indexOf("\n");
    var handlers = window.webkit && window.webkit.messageHandlers;
    var handler = cut > 0 && handlers ? handlers[m.slice(0, cut)] : undefined;
    if (handler) handler.postMessage({origin: location.origin, body: m.slice(cut + 1)});
  }, true);
})();)JS";

double steadyNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Error makeError(int code, std::string message) {
  return Error{kWebViewErrorDomain, code, std::move(message), {}};
}

Error fromGError(const GError* e) {
  if (!e) return makeError(kWebViewScriptFailed, "unknown failure");
  return Error{g_quark_to_string(e->domain), e->code, e->message ? e->message : "", {}};
}

// JSCValue → Value through JSON (the posted body of a script message, a script's result).
Value valueFromJsc(JSCValue* v) {
  if (!v || jsc_value_is_undefined(v)) return Value();
  if (jsc_value_is_null(v)) return Value::null();
  char* json = jsc_value_to_json(v, 0);
  if (!json) return Value::null();  // functions, symbols: nothing JSON can carry
  Value out = Value::parseJson(std::string_view(json));
  g_free(json);
  if (out.kind() == Value::Kind::Error) return Value::null();
  return out;
}

// WebKitWebView objects alive: counted down when GLib finalizes one, so it shows that closing a
// view really lets WebKit's view (and the page it holds in the web process) go.
long gLiveWebViews = 0;
void webViewFinalized(gpointer, GObject*) {
  --gLiveWebViews;
}

NavigationType navigationType(WebKitNavigationType t) {
  switch (t) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      return NavigationType::LinkActivated;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
      return NavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return NavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return NavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return NavigationType::FormResubmitted;
    default:
      return NavigationType::Other;
  }
}

std::string lowercase(const char* text) {
  std::string s = text ? text : "";
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "scheme://host:port" of an address, the port made explicit; empty when it has no host.
std::string originOf(const std::string& url) {
  GUri* u = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!u) return {};
  std::string scheme = lowercase(g_uri_get_scheme(u));
  std::string host = lowercase(g_uri_get_host(u));
  int port = g_uri_get_port(u);
  g_uri_unref(u);
  if (port < 0) port = scheme == "https" ? 443 : scheme == "http" ? 80 : 0;
  if (host.empty()) return {};
  return scheme + "://" + host + ":" + std::to_string(port);
}

bool isHttp(const std::string& url) {
  auto lower = [](std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::string head = lower(url.substr(0, 8));
  return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

std::shared_ptr<ui::Image> imageFromTexture(GdkTexture* texture, double scale) {
  if (!texture) return nullptr;
  int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
  if (w <= 0 || h <= 0 || w > ui::Image::kMaxDecodedSide || h > ui::Image::kMaxDecodedSide) return nullptr;
  std::vector<std::uint32_t> pixels(std::size_t(w) * std::size_t(h));
  // GDK's default memory format is premultiplied BGRA in memory: Cairo's ARGB32 on little-endian
  // machines, which is what Image holds.
  gdk_texture_download(texture, reinterpret_cast<guchar*>(pixels.data()), gsize(w) * 4);
  return ui::Image::fromPixels(w, h, std::move(pixels), scale);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

struct WebKitViewEngine::Impl : std::enable_shared_from_this<WebKitViewEngine::Impl> {
  WebView* owner = nullptr;
  WebViewConfiguration configuration;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* contentManager = nullptr;
  GCancellable* cancellable = nullptr;
  bool closed = false;
  double scale = 1;
  int pixelWidth = 0, pixelHeight = 0;

  NavigationDecider decider;
  LoadEventHandler loadHandler;
  ScriptDialogHandler dialogHandler;
  std::map<std::string, ScriptMessageHandler> messageHandlers;
  std::map<std::string, gulong> messageSignals;

  // The load in progress: its request (for a retry after a certificate is accepted), its real-
  // time time-out, and its in-flight mark on the main loop.
  UrlRequest currentRequest;
  bool loadActive = false;
  bool loadFailed = false;  // this load already reported Failed: no Finished after it
  guint timeoutSource = 0;
  InFlightToken loadToken;
  std::vector<WebKitScriptDialog*> openDialogs;

  std::shared_ptr<ui::Image> bitmap;
  bool bitmapPending = false;

  std::weak_ptr<Impl> weak() { return weak_from_this(); }

  void post(std::function<void(Impl&)> f) {
    std::weak_ptr<Impl> w = weak();
    MainLoop::shared().post([w, f = std::move(f)] {
      if (auto self = w.lock(); self && !self->closed) f(*self);
    });
  }

  void emit(LoadEvent event) {
    post([event = std::move(event)](Impl& self) {
      if (auto h = self.loadHandler) h(event);
    });
  }

  void cancelTimeout() {
    if (timeoutSource) g_source_remove(timeoutSource);
    timeoutSource = 0;
  }

  // The load ends (finished, failed, timed out, stopped): after its event is posted, so the main
  // loop never sees a moment with neither the event nor the in-flight mark.
  void endLoad() {
    cancelTimeout();
    loadActive = false;
    awaitingRestart = false;
    loadToken.reset();
  }

  void beginLoad(const UrlRequest& request) {
    replacing = loadActive;
    cancelRetries = 0;
    if (loadActive) {
      // The newer load replaces the running one; WebKit reports the old one cancelled, which
      // is not passed on.
      cancelTimeout();
    }
    currentRequest = request;
    loadActive = true;
    loadFailed = false;
    startedSeen = false;
    committedSeen = false;
    redirects = 0;
    if (!loadToken) loadToken = MainLoop::shared().beginInFlight();
    if (request.timeoutSeconds > 0) {
      guint ms = guint(std::min(request.timeoutSeconds, 3600.0) * 1000);
      timeoutSource = g_timeout_add(ms, &Impl::onTimeout, this);
    }
  }

  static gboolean onTimeout(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->timeoutSource = 0;
    if (self->loadActive) self->stop(makeError(kWebViewTimedOut, "The request timed out."));
    return G_SOURCE_REMOVE;
  }

  // Ends the running load as failed with `error` and stops WebKit's. WebKit's own report of
  // the stopped load (a cancellation, then its end) may come later, even after a newer load
  // has begun: it is recognised and dropped.
  void stop(Error error) {
    emit({LoadEventKind::Failed, currentRequest.url, std::move(error)});
    endLoad();
    staleCancel = true;
    staleFinish = false;
    if (view) webkit_web_view_stop_loading(view);
  }

  static bool isCancellation(const GError* error) {
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
           g_error_matches(error, WEBKIT_POLICY_ERROR,
                           WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
  }

  void startRequest(const UrlRequest& request) {
    WebKitURIRequest* req = webkit_uri_request_new(request.url.c_str());
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(req)) {
      for (const auto& [name, value] : request.headers)
        if (!name.empty()) soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
    webkit_web_view_load_request(view, req);
    g_object_unref(req);
  }

  // ---- WebKit signals ----

  static void onLoadChanged(WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* uri = webkit_web_view_get_uri(v);
    std::string url = uri ? uri : "";
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        if (!self->loadActive) self->beginLoad(UrlRequest{url, {}, 15, true});
        // A load retried after its certificate was accepted starts again: reported once.
        if (!self->startedSeen) self->emit({LoadEventKind::Started, url, {}});
        self->startedSeen = true;
        self->awaitingRestart = false;
        self->replacing = false;
        break;
      case WEBKIT_LOAD_REDIRECTED:
        break;
      case WEBKIT_LOAD_COMMITTED:
        self->committedSeen = true;
        self->documentUrl = url;
        self->emit({LoadEventKind::Committed, url, {}});
        break;
      case WEBKIT_LOAD_FINISHED:
        if (self->staleFinish) {
          self->staleFinish = false;  // the stopped load's end
          break;
        }
        if (!self->loadActive) {
          self->staleCancel = false;  // a stopped load that ended without a cancellation
          break;
        }
        if (self->awaitingRestart) break;  // the end of a load replaced or retried: ours goes on
        if (!self->loadFailed) {
          self->emit({LoadEventKind::Finished, url, {}});
          self->requestBitmap();
        }
        self->loadFailed = false;
        self->endLoad();
        break;
    }
  }

  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingUri, GError* error,
                               gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->staleCancel && isCancellation(error)) {
      // The end of a load we stopped (timed out, stopLoading): already reported, and a newer
      // load may be running meanwhile.
      self->staleCancel = false;
      self->staleFinish = true;
      return TRUE;
    }
    if (self->loadFailed) return TRUE;  // already reported
    // A load replaced by a newer one, or a navigation the decider cancelled: the page stays and
    // nothing is reported for it.
    bool interrupted = isCancellation(error);
    if (interrupted && (self->replacing || !self->loadActive)) {
      self->awaitingRestart = self->loadActive;
      return TRUE;
    }
    if (interrupted && self->cancelRetries < kCancelRetries) {
      // WebKit now and then cancels a request on its own (a fresh view's first one, or the one
      // right after a stopped load, while the page moves between web processes) and never picks
      // it up again: ask again a little later, a few times, within the load's time-out.
      ++self->cancelRetries;
      self->awaitingRestart = true;
      auto* w = new std::weak_ptr<Impl>(self->weak());
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, guint(kCancelRetryDelayMs * self->cancelRetries),
          [](gpointer data) -> gboolean {
            // Not when the load got going meanwhile (WebKit started it again itself).
            auto s = static_cast<std::weak_ptr<Impl>*>(data)->lock();
            if (s && !s->closed && s->loadActive && s->awaitingRestart) s->startRequest(s->currentRequest);
            return G_SOURCE_REMOVE;
          },
          w, [](gpointer data) { delete static_cast<std::weak_ptr<Impl>*>(data); });
      return TRUE;
    }
    self->loadFailed = true;
    self->emit({LoadEventKind::Failed, failingUri ? failingUri : "", fromGError(error)});
    return TRUE;  // no built-in error page
  }

  static gboolean onTlsErrors(WebKitWebView*, gchar* failingUri, GTlsCertificate* certificate,
                              GTlsCertificateFlags, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::string uri = failingUri ? failingUri : "";
    if (!WebRuntime::shared().trustForHost(certificate, uri)) return FALSE;  // reported as failed
    // Accepted for the host from now on: load again (same request when it is the page's own).
    UrlRequest again = self->currentRequest.url == uri ? self->currentRequest : UrlRequest{uri, {}};
    self->awaitingRestart = true;
    self->post([again](Impl& s) { s.startRequest(again); });
    return TRUE;
  }

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's default: show it
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    NavigationAction a;
    if (WebKitURIRequest* req = webkit_navigation_action_get_request(action))
      a.url = webkit_uri_request_get_uri(req) ? webkit_uri_request_get_uri(req) : "";
    a.type = navigationType(webkit_navigation_action_get_navigation_type(action));
    a.userGesture = webkit_navigation_action_is_user_gesture(action);
    a.newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    a.mainFrame = !a.newWindow;
    a.documentUrl = self->documentUrl;
    bool redirect = webkit_navigation_action_is_redirect(action);
    if (!WebRuntime::shared().allowsLoad(a.url)) return self->refuseInsecure(decision, a.url, redirect);
    if (redirect && self->ownsRedirect()) return self->followRedirect(decision, a.url);
    // Another navigation going ahead supersedes a running load: its cancellation is not retried.
    auto supersedes = [](Impl& s, const NavigationAction& n) {
      if (s.loadActive && !n.newWindow && n.url != s.currentRequest.url) s.replacing = true;
    };
    if (!self->decider) {
      supersedes(*self, a);
      return FALSE;  // allowed
    }
    if (!self->preApproved.empty() && a.url == self->preApproved && !a.newWindow) {
      // The page's new-window request, already allowed, now loading here.
      self->preApproved.clear();
      return FALSE;
    }
    g_object_ref(decision);
    std::weak_ptr<Impl> w = self->weak();
    MainLoop::shared().post([w, decision, a, supersedes] {
      auto s = w.lock();
      bool allow = true;
      if (s && !s->closed && s->decider) allow = s->decider(a) == NavigationPolicy::Allow;
      if (!s || s->closed) allow = false;
      if (allow) {
        if (s) supersedes(*s, a);
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
        // Our own load refused before it started: it ends here, and the page stays.
        if (s && !s->closed && s->loadActive && !s->startedSeen && a.mainFrame) {
          s->loadFailed = true;
          s->emit(
              {LoadEventKind::Failed, a.url, makeError(kWebViewCancelled, "The navigation was cancelled.")});
          s->endLoad();
        }
      }
      g_object_unref(decision);
    });
    return TRUE;
  }

  // A redirect of our own load's main document (before it commits, every redirect is the main
  // document's; sub-frames load only after) while the load carries headers: followed by us, so
  // the headers are decided again for the new address.
  bool ownsRedirect() const { return loadActive && !committedSeen && !currentRequest.headers.empty(); }

  gboolean followRedirect(WebKitPolicyDecision* decision, const std::string& url) {
    webkit_policy_decision_ignore(decision);
    if (++redirects > kMaxRedirects) {
      stop(makeError(kWebViewTooManyRedirects, "There were too many redirects."));
      return TRUE;
    }
    UrlRequest next = currentRequest;
    next.url = url;
    if (!sendsHeadersTo(url)) next.headers.clear();
    currentRequest = next;
    // The ignored redirect ends WebKit's load as interrupted: ours goes on with the next request.
    replacing = true;
    awaitingRestart = true;
    post([](Impl& s) {
      if (s.loadActive) s.startRequest(s.currentRequest);
    });
    return TRUE;
  }

  bool sendsHeadersTo(const std::string& url) const {
    if (!isHttp(url)) return false;
    if (currentRequest.sendHeadersTo) return currentRequest.sendHeadersTo(url);
    return !firstOrigin.empty() && originOf(url) == firstOrigin;
  }

  // A cleartext address the app's transport security does not allow: never loaded. Our own
  // load (its first request or a redirect) fails with kWebViewInsecureLoad; a page's own
  // navigation (a link, a sub-frame) is dropped and the page stays.
  gboolean refuseInsecure(WebKitPolicyDecision* decision, const std::string& url, bool redirect) {
    webkit_policy_decision_ignore(decision);
    Error error = makeError(kWebViewInsecureLoad,
                            "The app's transport security requires a secure connection for " + url + ".");
    if (loadActive && redirect && !committedSeen) {
      stop(std::move(error));
    } else if (loadActive && !startedSeen) {
      loadFailed = true;
      emit({LoadEventKind::Failed, url, std::move(error)});
      endLoad();
    }
    return TRUE;
  }

  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    std::string url = req && webkit_uri_request_get_uri(req) ? webkit_uri_request_get_uri(req) : "";
    if (url.empty()) return nullptr;
    NavigationAction a;
    a.url = url;
    a.type = navigationType(webkit_navigation_action_get_navigation_type(action));
    a.userGesture = webkit_navigation_action_is_user_gesture(action);
    a.newWindow = true;
    a.mainFrame = false;
    a.documentUrl = self->documentUrl;
    // Scripts' window.open arrives here without a policy decision of its own: the decider is
    // asked now, and an allowed request loads in this view.
    self->post([a](Impl& s) {
      if (s.decider) {
        if (s.decider(a) != NavigationPolicy::Allow || s.closed) return;
        s.preApproved = a.url;
      }
      s.loadRequest(UrlRequest{a.url, {}});
    });
    return nullptr;  // no second view
  }

  static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    WebKitScriptDialogType t = webkit_script_dialog_get_dialog_type(dialog);
    if (t == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);  // leaving a page never asks
      return TRUE;
    }
    ScriptDialog d;
    d.kind = t == WEBKIT_SCRIPT_DIALOG_ALERT     ? ScriptDialogKind::Alert
             : t == WEBKIT_SCRIPT_DIALOG_CONFIRM ? ScriptDialogKind::Confirm
                                                 : ScriptDialogKind::Prompt;
    const char* msg = webkit_script_dialog_get_message(dialog);
    d.message = msg ? msg : "";
    if (d.kind == ScriptDialogKind::Prompt) {
      const char* def = webkit_script_dialog_prompt_get_default_text(dialog);
      d.defaultText = def ? def : "";
    }
    if (const char* uri = webkit_web_view_get_uri(self->view)) d.pageUrl = uri;
    webkit_script_dialog_ref(dialog);
    self->openDialogs.push_back(dialog);
    std::weak_ptr<Impl> w = self->weak();
    self->post([w, dialog, d](Impl& s) {
      // Answers the dialog once; a reply never called answers as cancelled when dropped.
      struct Pending {
        std::weak_ptr<Impl> impl;
        WebKitScriptDialog* dialog = nullptr;
        ScriptDialogKind kind = ScriptDialogKind::Alert;
        bool answered = false;
        void answer(const ScriptDialogAnswer& a) {
          if (answered) return;
          answered = true;
          auto s = impl.lock();
          if (!s) return;  // closed: close() answered it
          auto& open = s->openDialogs;
          auto it = std::find(open.begin(), open.end(), dialog);
          if (it == open.end()) return;
          open.erase(it);
          if (kind == ScriptDialogKind::Confirm)
            webkit_script_dialog_confirm_set_confirmed(dialog, a.confirmed);
          if (kind == ScriptDialogKind::Prompt) {
            if (a.confirmed)
              webkit_script_dialog_prompt_set_text(dialog, a.text.c_str());
            else
              webkit_script_dialog_prompt_set_text(dialog, nullptr);
          }
          webkit_script_dialog_close(dialog);
          webkit_script_dialog_unref(dialog);
        }
        ~Pending() { answer({}); }
      };
      auto pending = std::make_shared<Pending>();
      pending->impl = w;
      pending->dialog = dialog;
      pending->kind = d.kind;
      auto handler = s.dialogHandler;
      if (!handler) {
        pending->answer({});
        return;
      }
      handler(d, [pending](ScriptDialogAnswer a) { pending->answer(a); });
    });
    return TRUE;
  }

  static void onScriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    // The signal's detail names the handler; it arrives as the user data's key.
    auto* entry = static_cast<std::pair<Impl*, std::string>*>(data);
    // The relay's {origin, body}: the body as the page's JSON text of what it posted.
    Value posted = valueFromJsc(value);
    const std::string* text = posted["body"].text();
    Value body = text ? Value::parseJson(*text) : Value::null();
    if (body.kind() == Value::Kind::Error) body = Value::null();
    ScriptMessage m{entry->second, std::move(body), posted["origin"].textOr()};
    entry->first->post([m](Impl& s) {
      auto it = s.messageHandlers.find(m.name);
      if (it == s.messageHandlers.end()) return;
      auto h = it->second;  // a copy: the handler may remove itself
      if (h) h(m);          // cleared by clearDelegates: the message is dropped
    });
  }

  std::map<std::string, std::unique_ptr<std::pair<Impl*, std::string>>> messageEntries;
  bool staleCancel = false;  // a load we stopped has yet to report its cancellation
  bool staleFinish = false;  // ... and then its end
  std::string preApproved;   // a new-window request the decider allowed, loading in this view
  // A load of ours failed on the way and starts again (a retry after its certificate was
  // accepted, or a newer load replacing it): WebKit's end of the old one is not ours.
  bool awaitingRestart = false;
  bool replacing = false;  // a newer load of ours replaced a running one, not yet started
  int cancelRetries = 0;
  bool startedSeen = false;                      // the running load reached WebKit's STARTED
  bool committedSeen = false;                    // ... and COMMITTED: later redirects are sub-frames'
  int redirects = 0;                             // redirects of the running load we followed
  std::string documentUrl;                       // the main frame's last committed address
  std::string firstOrigin;                       // the running load's first address's origin
  std::vector<WebKitUserScript*> bridgeScripts;  // installed while a message handler is

  // ---- operations ----

  void loadRequest(const UrlRequest& request) {
    if (closed) return;
    if (!view) {
      emit({LoadEventKind::Failed, request.url,
            makeError(kWebViewUnavailable, "The web view cannot run: " + WebRuntime::shared().reason())});
      return;
    }
    GUri* parsed =
        request.url.empty() ? nullptr : g_uri_parse(request.url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed) {
      emit({LoadEventKind::Failed, request.url, makeError(kWebViewBadUrl, "The address is not valid.")});
      return;
    }
    g_uri_unref(parsed);
    GlibDriver::shared().attach();
    WebRuntime::shared().applyHostMap();
    if (!WebRuntime::shared().allowsLoad(request.url)) {
      emit({LoadEventKind::Failed, request.url,
            makeError(kWebViewInsecureLoad,
                      "The app's transport security requires a secure connection for " + request.url + ".")});
      return;
    }
    UrlRequest r = request;
    firstOrigin = originOf(r.url);
    if (!sendsHeadersToFirst(r)) r.headers.clear();
    beginLoad(r);
    startRequest(r);
  }

  // The page's stand-in and the relay, while any message handler is registered; made again
  // when the handlers change (for the pages loaded after).
  void installBridge() {
    removeBridge();
    if (!contentManager || messageSignals.empty()) return;
    List names;
    for (const auto& [name, id] : messageSignals) names.push_back(Value(name));
    std::string shim = kPageShim;
    shim.replace(shim.find("HANDLER_NAMES"), std::string("HANDLER_NAMES").size(), Value(names).toJson());
    bridgeScripts.push_back(webkit_user_script_new(shim.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                   nullptr));
    bridgeScripts.push_back(webkit_user_script_new_for_world(kRelay, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                             kBridgeWorld, nullptr, nullptr));
    for (auto* script : bridgeScripts) webkit_user_content_manager_add_script(contentManager, script);
  }

  void removeBridge() {
    for (auto* script : bridgeScripts) {
      if (contentManager) webkit_user_content_manager_remove_script(contentManager, script);
      webkit_user_script_unref(script);
    }
    bridgeScripts.clear();
  }

  bool sendsHeadersToFirst(const UrlRequest& r) const {
    return isHttp(r.url) && (!r.sendHeadersTo || r.sendHeadersTo(r.url));
  }

  void requestBitmap() {
    if (!view || bitmapPending || !gtk_widget_get_mapped(GTK_WIDGET(view))) return;
    bitmapPending = true;
    std::weak_ptr<Impl> w = weak();
    snapshot([w](std::shared_ptr<ui::Image> img) {
      auto self = w.lock();
      if (!self) return;
      self->bitmapPending = false;
      if (img) self->bitmap = std::move(img);
    });
  }

  // Takes a picture; `done` runs on GLib's dispatch (not posted), always once, also when the
  // view was closed or destroyed meanwhile (with no picture then).
  void snapshot(std::function<void(std::shared_ptr<ui::Image>)> done) {
    struct Call {
      std::weak_ptr<Impl> impl;
      std::function<void(std::shared_ptr<ui::Image>)> done;
      double scale;
      InFlightToken token;
    };
    auto* call = new Call{weak(), std::move(done), scale, MainLoop::shared().beginInFlight()};
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Call> c(static_cast<Call*>(data));
          GError* error = nullptr;
          GdkTexture* texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
          std::shared_ptr<ui::Image> img = imageFromTexture(texture, c->scale);
          if (texture) g_object_unref(texture);
          if (error) g_error_free(error);
          if (!c->impl.lock()) img.reset();
          if (c->done) c->done(std::move(img));
        },
        call);
  }

  void syncSize() {
    if (!view || !owner) return;
    ui::Size s = owner->bounds().size;
    int w = std::max(1, int(std::lround(s.width * scale))),
        h = std::max(1, int(std::lround(s.height * scale)));
    if (w == pixelWidth && h == pixelHeight) return;
    pixelWidth = w;
    pixelHeight = h;
    gtk_widget_set_size_request(GTK_WIDGET(view), w, h);
    gtk_window_set_default_size(GTK_WINDOW(window), w, h);
  }

  void syncVisibility() {
    if (!window || !owner) return;
    bool shown = owner->windowPointer() != nullptr && !owner->isHidden();
    if (shown && !gtk_widget_get_visible(window))
      gtk_window_present(GTK_WINDOW(window));
    else if (!shown && gtk_widget_get_visible(window))
      gtk_widget_set_visible(window, FALSE);
  }

  void create() {
    auto& rt = WebRuntime::shared();
    if (!rt.available()) return;
    GlibDriver::shared().attach();
    scale = ui::Screen::main().scale();
    if (!(scale > 0)) scale = 1;
    contentManager = webkit_user_content_manager_new();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, configuration.javaScriptEnabled);
    webkit_settings_set_javascript_can_open_windows_automatically(
        settings, configuration.javaScriptCanOpenWindowsAutomatically);
    if (configuration.minimumFontSize > 0)
      webkit_settings_set_minimum_font_size(settings, guint32(configuration.minimumFontSize));
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", rt.anchor(),
                                     "user-content-manager", contentManager, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_ref_sink(view);
    webkit_web_view_set_zoom_level(view, scale);
    if (configuration.drawsTransparentBackground) {
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view, &clear);
    }
    cancellable = g_cancellable_new();
    window = gtk_window_new();
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
    syncSize();
    g_signal_connect(view, "load-changed", G_CALLBACK(&Impl::onLoadChanged), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(&Impl::onLoadFailed), this);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(&Impl::onTlsErrors), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::onDecidePolicy), this);
    g_signal_connect(view, "create", G_CALLBACK(&Impl::onCreate), this);
    g_signal_connect(view, "script-dialog", G_CALLBACK(&Impl::onScriptDialog), this);
    ++gLiveWebViews;
    g_object_weak_ref(G_OBJECT(view), &webViewFinalized, nullptr);
  }

  void destroy() {
    if (closed) return;
    closed = true;
    cancelTimeout();
    loadActive = false;
    if (!view) return;
    if (cancellable) g_cancellable_cancel(cancellable);
    for (auto* d : openDialogs) {
      webkit_script_dialog_close(d);
      webkit_script_dialog_unref(d);
    }
    openDialogs.clear();
    g_signal_handlers_disconnect_by_data(view, this);
    for (auto& [name, id] : messageSignals) {
      g_signal_handler_disconnect(contentManager, id);
      webkit_user_content_manager_unregister_script_message_handler(contentManager, name.c_str(),
                                                                    kBridgeWorld);
    }
    messageSignals.clear();
    removeBridge();
    webkit_user_content_manager_remove_all_scripts(contentManager);
    webkit_web_view_stop_loading(view);
    // The window holds the widget; our own reference goes last.
    gtk_window_destroy(GTK_WINDOW(window));
    g_object_unref(view);
    g_object_unref(contentManager);
    g_object_unref(cancellable);
    window = nullptr;
    view = nullptr;
    contentManager = nullptr;
    cancellable = nullptr;
    bitmap.reset();
    decider = nullptr;
    loadHandler = nullptr;
    dialogHandler = nullptr;
    messageHandlers.clear();
    messageEntries.clear();
    loadToken.reset();
  }
};

// ---------------------------------------------------------------------------------------------

WebKitViewEngine::WebKitViewEngine(WebView* owner, const WebViewConfiguration& configuration)
    : impl_(std::make_shared<Impl>()) {
  impl_->owner = owner;
  impl_->configuration = configuration;
  impl_->create();
}

WebKitViewEngine::~WebKitViewEngine() {
  impl_->destroy();
  impl_->owner = nullptr;
}

long WebKitViewEngine::liveCount() {
  return gLiveWebViews;
}

void WebKitViewEngine::load(const UrlRequest& request) {
  impl_->loadRequest(request);
}

void WebKitViewEngine::loadHtml(const std::string& html, const std::string& baseUrl) {
  if (impl_->closed) return;
  if (!impl_->view) {
    impl_->loadRequest(UrlRequest{baseUrl.empty() ? "about:blank" : baseUrl, {}});
    return;
  }
  GlibDriver::shared().attach();
  impl_->beginLoad(UrlRequest{baseUrl.empty() ? "about:blank" : baseUrl, {}});
  webkit_web_view_load_html(impl_->view, html.c_str(), baseUrl.empty() ? nullptr : baseUrl.c_str());
}

void WebKitViewEngine::stopLoading() {
  if (!impl_->view || !impl_->loadActive) return;
  impl_->stop(makeError(kWebViewCancelled, "The load was cancelled."));
}

void WebKitViewEngine::reload() {
  if (!impl_->view || impl_->closed) return;
  if (!impl_->currentRequest.url.empty()) impl_->loadRequest(impl_->currentRequest);
}

std::string WebKitViewEngine::url() const {
  const char* u = impl_->view ? webkit_web_view_get_uri(impl_->view) : nullptr;
  return u ? u : "";
}

std::string WebKitViewEngine::title() const {
  const char* t = impl_->view ? webkit_web_view_get_title(impl_->view) : nullptr;
  return t ? t : "";
}

bool WebKitViewEngine::isLoading() const {
  return impl_->loadActive;
}

double WebKitViewEngine::estimatedProgress() const {
  return impl_->view ? webkit_web_view_get_estimated_load_progress(impl_->view) : 0;
}

void WebKitViewEngine::addUserScript(const UserScript& script) {
  if (!impl_->contentManager) return;
  WebKitUserScript* s = webkit_user_script_new(
      script.source.c_str(),
      script.mainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      script.injectionTime == UserScriptInjectionTime::AtDocumentStart
          ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
          : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(impl_->contentManager, s);
  webkit_user_script_unref(s);
}

void WebKitViewEngine::removeAllUserScripts() {
  if (!impl_->contentManager) return;
  webkit_user_content_manager_remove_all_scripts(impl_->contentManager);
  // The bridge is not one of the owner's scripts: it stays while handlers do.
  impl_->installBridge();
}

void WebKitViewEngine::addScriptMessageHandler(const std::string& name, ScriptMessageHandler handler) {
  if (name.empty() || impl_->closed) return;
  impl_->messageHandlers[name] = std::move(handler);
  if (!impl_->contentManager || impl_->messageSignals.count(name)) return;
  if (!webkit_user_content_manager_register_script_message_handler(impl_->contentManager, name.c_str(),
                                                                   kBridgeWorld))
    return;
  auto entry = std::make_unique<std::pair<Impl*, std::string>>(impl_.get(), name);
  std::string signal = "script-message-received::" + name;
  gulong id = g_signal_connect(impl_->contentManager, signal.c_str(), G_CALLBACK(&Impl::onScriptMessage),
                               entry.get());
  impl_->messageSignals[name] = id;
  impl_->messageEntries[name] = std::move(entry);
  impl_->installBridge();
}

void WebKitViewEngine::removeScriptMessageHandler(const std::string& name) {
  impl_->messageHandlers.erase(name);
  auto it = impl_->messageSignals.find(name);
  if (it == impl_->messageSignals.end()) return;
  g_signal_handler_disconnect(impl_->contentManager, it->second);
  webkit_user_content_manager_unregister_script_message_handler(impl_->contentManager, name.c_str(),
                                                                kBridgeWorld);
  impl_->messageSignals.erase(it);
  impl_->messageEntries.erase(name);
  impl_->installBridge();
}

void WebKitViewEngine::removeAllScriptMessageHandlers() {
  std::vector<std::string> names;
  for (auto& [name, h] : impl_->messageHandlers) names.push_back(name);
  for (auto& n : names) removeScriptMessageHandler(n);
}

void WebKitViewEngine::evaluateJavaScript(const std::string& script, EvaluateCompletion completion) {
  auto fail = [&](int code, const std::string& msg) {
    if (!completion) return;
    Error e = makeError(code, msg);
    MainLoop::shared().post([completion, e] { completion(Value(), &e); });
  };
  if (impl_->closed) return fail(kWebViewClosed, "The web view was closed.");
  if (!impl_->view)
    return fail(kWebViewUnavailable, "The web view cannot run: " + WebRuntime::shared().reason());
  GlibDriver::shared().attach();
  struct Call {
    std::weak_ptr<Impl> impl;
    EvaluateCompletion completion;
    InFlightToken token;
  };
  auto* call = new Call{impl_->weak(), std::move(completion), MainLoop::shared().beginInFlight()};
  webkit_web_view_evaluate_javascript(
      impl_->view, script.c_str(), gssize(script.size()), nullptr, nullptr, impl_->cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> c(static_cast<Call*>(data));
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        Value value = valueFromJsc(v);
        if (v) g_object_unref(v);
        std::optional<Error> err;
        if (error) {
          bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
          err = cancelled ? makeError(kWebViewClosed, "The web view was closed.")
                          : makeError(kWebViewScriptFailed, error->message ? error->message : "");
          g_error_free(error);
        }
        if (c->completion) {
          // A closed view still completes its evaluations (with kWebViewClosed).
          auto done = std::move(c->completion);
          MainLoop::shared().post([done, value, err] { done(value, err ? &*err : nullptr); });
        }
      },
      call);
}

void WebKitViewEngine::setNavigationDecider(NavigationDecider decider) {
  impl_->decider = std::move(decider);
}
void WebKitViewEngine::setLoadEventHandler(LoadEventHandler handler) {
  impl_->loadHandler = std::move(handler);
}
void WebKitViewEngine::setScriptDialogHandler(ScriptDialogHandler handler) {
  impl_->dialogHandler = std::move(handler);
}

void WebKitViewEngine::clearDelegates() {
  impl_->decider = nullptr;
  impl_->loadHandler = nullptr;
  impl_->dialogHandler = nullptr;
  for (auto& [name, h] : impl_->messageHandlers) h = nullptr;
}

void WebKitViewEngine::takeSnapshot(SnapshotCompletion completion) {
  if (!completion) return;
  if (impl_->closed || !impl_->view) {
    MainLoop::shared().post([completion] { completion(nullptr); });
    return;
  }
  GlibDriver::shared().attach();
  impl_->syncSize();
  std::weak_ptr<Impl> w = impl_->weak();
  impl_->snapshot([w, completion](std::shared_ptr<ui::Image> img) {
    if (auto s = w.lock(); s && img) s->bitmap = img;
    MainLoop::shared().post([completion, img] { completion(img); });
  });
}

std::shared_ptr<ui::Image> WebKitViewEngine::bitmapContent() const {
  return impl_->bitmap;
}

void WebKitViewEngine::updateBitmapContent() {
  if (impl_->closed || !impl_->view) return;
  GlibDriver::shared().attach();
  impl_->syncVisibility();
  // A window just presented is mapped once the X server has answered.
  GtkWidget* widget = GTK_WIDGET(impl_->view);
  if (gtk_widget_get_visible(impl_->window) && !gtk_widget_get_mapped(widget))
    GlibDriver::shared().iterateFor(1.0, [widget] { return gtk_widget_get_mapped(widget) != FALSE; });
  if (!gtk_widget_get_mapped(widget)) return;
  impl_->syncSize();
  struct Result {
    bool done = false;
    std::shared_ptr<ui::Image> image;
  };
  // A page just shown has not been drawn yet and WebKit refuses the picture: ask again shortly,
  // within the same bounded wait.
  double until = steadyNow() + kBitmapWaitSeconds;
  while (!impl_->closed && steadyNow() < until) {
    auto result = std::make_shared<Result>();  // a late answer lands here, not in a dead frame
    impl_->snapshot([result](std::shared_ptr<ui::Image> img) {
      result->image = std::move(img);
      result->done = true;
    });
    GlibDriver::shared().iterateFor(until - steadyNow(), [&] { return result->done; });
    if (result->image) {
      impl_->bitmap = result->image;
      return;
    }
    if (!result->done) return;
    GlibDriver::shared().iterateFor(0.05, [] { return false; });
  }
}

void WebKitViewEngine::close() {
  impl_->destroy();
}

bool WebKitViewEngine::isClosed() const {
  return impl_->closed;
}

void WebKitViewEngine::syncSize() {
  impl_->syncSize();
}

void WebKitViewEngine::syncVisibility() {
  impl_->syncVisibility();
}

}  // namespace platform::web
