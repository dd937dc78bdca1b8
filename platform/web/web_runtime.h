// The process's one WebKit: the display, the web context, the network session and the host-map
// proxy the session goes through.
//
// Started by the first web view (or the first WebView::isAvailable): GTK opens the display,
// one web context and one ephemeral network session are made, and one hidden view that lives
// for the process anchors every later view's web process, so that process starts once.
// Without a display the runtime stays unavailable and says why.
//
// Threads: main thread only. Lifetime: for the process (WebKit's processes are not restarted).
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>

namespace platform::web {

class HostMapProxy;

class WebRuntime {
 public:
  static WebRuntime& shared();

  // Opens GTK on the X display (once for the process; later calls answer at once) without
  // starting WebKit: the runtime's own start does it first, and so does the simulator's device
  // window, which must not open a second GTK. Answers false with the reason in `why`.
  static bool openDisplay(std::string* why);

  bool available() const { return available_; }
  const std::string& reason() const { return reason_; }
  WebKitWebContext* context() const { return context_; }
  // A view that is never shown and lives for the process: every view is made related to it, so
  // all of them share its web process, which therefore starts once.
  WebKitWebView* anchor() const { return anchor_; }
  WebKitNetworkSession* session() const { return session_; }

  // Hands the device profile's host map to the proxy the network session goes through (before
  // every load: a test or the profile may have changed it since).
  void applyHostMap();

  // Answers whether `certificate` chains to one of the device's trusted authorities and names
  // `uri`'s host; such a certificate is then accepted for that host.
  bool trustForHost(GTlsCertificate* certificate, const std::string& uri);

  // Whether web content may load `url`: anything but http:// may; http:// only where the
  // program's cleartext policy (the app's transport security) allows it, never without one.
  bool allowsLoad(const std::string& url) const;
  void setCleartextPolicy(std::function<bool(const std::string& url)> allows) {
    cleartext_ = std::move(allows);
  }

 private:
  WebRuntime();
  void makeContextAndSession();
  // WebKit resolves names itself; the device's host map reaches its connections through a
  // loopback proxy (TLS stays end to end, so certificates are still checked by name).
  void startHostMapProxy();
  void makeAnchor();

  bool available_ = false;
  std::string reason_;
  WebKitWebContext* context_ = nullptr;
  WebKitNetworkSession* session_ = nullptr;
  WebKitWebView* anchor_ = nullptr;
  HostMapProxy* proxy_ = nullptr;
  std::function<bool(const std::string& url)> cleartext_;
};

}  // namespace platform::web
