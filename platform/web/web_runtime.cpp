#include "platform/web/web_runtime.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <map>

#include "platform/device/environment.h"
#include "platform/web/host_map_proxy.h"

namespace platform::web {

namespace {

// Where a certificate's name is checked when the address names no port.
constexpr guint16 kHttpsPort = 443;

}  // namespace

WebRuntime& WebRuntime::shared() {
  static WebRuntime* r = new WebRuntime();  // WebKit's processes live for the process
  return *r;
}

WebRuntime::WebRuntime() {
  // Pages drawn without GPU compositing, as GTK draws (openDisplay).
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  if (!openDisplay(&reason_)) return;
  makeContextAndSession();
  startHostMapProxy();
  makeAnchor();
  available_ = true;
}

bool WebRuntime::openDisplay(std::string* why) {
  // Software drawing without GPU compositing: no GPU under Xvfb, and far less memory. Set
  // before GTK opens: it reads the renderer once.
  setenv("GSK_RENDERER", "cairo", 0);
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    *why = "no X display (DISPLAY is not set); run under one, e.g. Xvfb";
    return false;
  }
  if (!gtk_init_check()) {
    *why = std::string("GTK could not open the display ") + display;
    return false;
  }
  return true;
}

void WebRuntime::makeContextAndSession() {
  context_ = webkit_web_context_new();
  // No memory cache of pages and resources: every load asks the network.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Ephemeral: no disk cache, no cookies or storage kept across runs.
  session_ = webkit_network_session_new_ephemeral();
  webkit_network_session_set_tls_errors_policy(session_, WEBKIT_TLS_ERRORS_POLICY_FAIL);
}

void WebRuntime::startHostMapProxy() {
  proxy_ = new HostMapProxy();  // lives for the process, as the session does
  std::string proxyError;
  if (!proxy_->start(&proxyError)) {
    g_warning("web view: no host-map proxy (%s); the device's host map does not apply", proxyError.c_str());
    delete proxy_;
    proxy_ = nullptr;
    return;
  }
  applyHostMap();
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy_->url().c_str(), nullptr);
  webkit_network_session_set_proxy_settings(session_, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
}

void WebRuntime::makeAnchor() {
  anchor_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "network-session", session_, nullptr));
  g_object_ref_sink(anchor_);
  webkit_web_view_load_html(anchor_, "<html></html>", nullptr);
}

void WebRuntime::applyHostMap() {
  if (!proxy_) return;
  std::map<std::string, std::string> map;
  for (const auto& [from, to] : Environment::shared().profile().hostMap)
    if (const std::string* target = to.text()) map[from] = *target;
  proxy_->setHostMap(map);
}

bool WebRuntime::allowsLoad(const std::string& url) const {
  GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  bool cleartext =
      parsed && g_uri_get_scheme(parsed) && g_ascii_strcasecmp(g_uri_get_scheme(parsed), "http") == 0;
  if (parsed) g_uri_unref(parsed);
  return !cleartext || (cleartext_ && cleartext_(url));
}

bool WebRuntime::trustForHost(GTlsCertificate* certificate, const std::string& uri) {
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  int port = g_uri_get_port(parsed);
  g_uri_unref(parsed);
  if (host.empty() || !certificate) return false;
  GSocketConnectable* identity = g_network_address_new(host.c_str(), port > 0 ? guint16(port) : kHttpsPort);
  bool ok = false;
  for (const auto& path : Environment::shared().profile().trustedCertificates) {
    GTlsCertificate* ca = g_tls_certificate_new_from_file(path.c_str(), nullptr);
    if (!ca) continue;
    GTlsCertificateFlags flags = g_tls_certificate_verify(certificate, identity, ca);
    g_object_unref(ca);
    if (flags == 0) {
      ok = true;
      break;
    }
  }
  g_object_unref(identity);
  if (ok) webkit_network_session_allow_tls_certificate_for_host(session_, certificate, host.c_str());
  return ok;
}

}  // namespace platform::web
