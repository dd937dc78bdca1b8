// One libcurl multi handle driven by one worker thread. Other threads hand transfers over
// through a mutex-guarded list and wake the worker with curl_multi_wakeup; the worker owns every
// easy handle, so libcurl itself is never touched from two threads at once.
#include "platform/net/http_session.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/device/device_profile.h"
#include "platform/device/environment.h"
#include "platform/foundation/files.h"

namespace platform {

using SteadyClock = std::chrono::steady_clock;

namespace {

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// "scheme://host:port", or the URL itself when it does not parse (it fails later anyway).
std::string hostKeyOf(const std::string& url) {
  std::string key = url;
  if (CURLU* u = curl_url()) {
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
      char *scheme = nullptr, *host = nullptr, *port = nullptr;
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
      curl_url_get(u, CURLUPART_HOST, &host, 0);
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
      if (scheme && host) key = std::string(scheme) + "://" + host + ":" + (port ? port : "");
      curl_free(scheme);
      curl_free(host);
      curl_free(port);
    }
    curl_url_cleanup(u);
  }
  return key;
}

std::string hostOf(const std::string& url) {
  std::string host;
  if (CURLU* u = curl_url()) {
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
      char* h = nullptr;
      if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) host = h;
      curl_free(h);
    }
    curl_url_cleanup(u);
  }
  return host;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string lowercase(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The scheme and host of a URL as libcurl will load it (a URL without a scheme is guessed, as the
// transfer would); both empty when it does not parse.
std::pair<std::string, std::string> schemeAndHost(std::string_view url) {
  std::pair<std::string, std::string> out;
  if (CURLU* u = curl_url()) {
    std::string text(url);
    if (curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) ==
        CURLUE_OK) {
      char *scheme = nullptr, *host = nullptr;
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
      curl_url_get(u, CURLUPART_HOST, &host, 0);
      if (scheme) out.first = lowercase(scheme);
      if (host) out.second = lowercase(host);
      curl_free(scheme);
      curl_free(host);
    }
    curl_url_cleanup(u);
  }
  return out;
}

// The app's NSAppTransportSecurity entry, with the phone's rules for it:
// - an NSExceptionDomains entry for the host (the name itself, or a parent domain whose entry
//   has NSIncludesSubdomains) decides alone, through its NSExceptionAllowsInsecureHTTPLoads;
//   the most specific entry wins;
// - otherwise NSAllowsLocalNetworking allows IP addresses, unqualified names and .local names;
// - otherwise NSAllowsArbitraryLoads allows every host, except that the phone ignores it as soon
//   as any of NSAllowsLocalNetworking, NSAllowsArbitraryLoadsInWebContent or
//   NSAllowsArbitraryLoadsForMedia is present.
// Without the entry, nothing goes out in the clear.
class TransportPolicy {
 public:
  explicit TransportPolicy(const Dict& info) {
    const Value& ats = info["NSAppTransportSecurity"];
    const Dict* d = ats.dict();
    if (!d) return;
    bool narrowed = d->contains("NSAllowsLocalNetworking") ||
                    d->contains("NSAllowsArbitraryLoadsInWebContent") ||
                    d->contains("NSAllowsArbitraryLoadsForMedia");
    arbitraryLoads_ = !narrowed && (*d)["NSAllowsArbitraryLoads"].boolOr(false);
    localNetworking_ = (*d)["NSAllowsLocalNetworking"].boolOr(false);
    if (const Dict* domains = (*d)["NSExceptionDomains"].dict()) {
      for (const auto& [name, entry] : *domains) {
        const Dict* e = entry.dict();
        if (!e || name.empty()) continue;
        exceptions_.push_back({lowercase(name), (*e)["NSIncludesSubdomains"].boolOr(false),
                               (*e)["NSExceptionAllowsInsecureHTTPLoads"].boolOr(false)});
      }
    }
  }

  bool allows(std::string_view url) const {
    auto [scheme, host] = schemeAndHost(url);
    if (scheme != "http") return true;  // https, and schemes the session refuses anyway
    return allowsCleartextTo(host);
  }

  bool allowsCleartextTo(const std::string& host) const {
    const Exception* best = nullptr;
    for (const auto& e : exceptions_) {
      bool exact = host == e.domain;
      bool below = e.includesSubdomains && host.size() > e.domain.size() &&
                   host.compare(host.size() - e.domain.size(), e.domain.size(), e.domain) == 0 &&
                   host[host.size() - e.domain.size() - 1] == '.';
      if (!exact && !below) continue;
      if (exact) {
        best = &e;
        break;
      }
      if (!best || e.domain.size() > best->domain.size()) best = &e;
    }
    if (best) return best->allowsInsecureHttp;
    if (localNetworking_ && isLocal(host)) return true;
    return arbitraryLoads_;
  }

 private:
  struct Exception {
    std::string domain;
    bool includesSubdomains = false;
    bool allowsInsecureHttp = false;
  };

  static bool isLocal(const std::string& host) {
    if (host.empty()) return false;
    if (host.front() == '[') return true;  // an IPv6 literal
    bool ipv4 = std::all_of(host.begin(), host.end(),
                            [](char c) { return c == '.' || std::isdigit(static_cast<unsigned char>(c)); });
    std::string_view name(host);
    if (name.back() == '.') name.remove_suffix(1);
    return ipv4 || name.find('.') == std::string_view::npos || name.ends_with(".local");
  }

  bool arbitraryLoads_ = false;
  bool localNetworking_ = false;
  std::vector<Exception> exceptions_;
};

// A method must be a bare token: anything else would rewrite the request line.
bool isToken(std::string_view s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

bool hasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

int codeForCurl(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return url_error::kTimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return url_error::kCannotFindHost;
    case CURLE_COULDNT_CONNECT:
      return url_error::kCannotConnectToHost;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return url_error::kNetworkConnectionLost;
    case CURLE_TOO_MANY_REDIRECTS:
      return url_error::kHTTPTooManyRedirects;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return url_error::kUnsupportedURL;
    case CURLE_URL_MALFORMAT:
      return url_error::kBadURL;
    case CURLE_WEIRD_SERVER_REPLY:
      return url_error::kBadServerResponse;
    case CURLE_BAD_CONTENT_ENCODING:
      return url_error::kCannotDecodeContentData;
    case CURLE_FILESIZE_EXCEEDED:
      return url_error::kDataLengthExceedsMaximum;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_ISSUER_ERROR:
      return url_error::kServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
      return url_error::kSecureConnectionFailed;
    case CURLE_SSL_CERTPROBLEM:
      return url_error::kClientCertificateRequired;
    case CURLE_ABORTED_BY_CALLBACK:
      return url_error::kCancelled;
    default:
      return url_error::kUnknown;
  }
}

// What the device's trusted certificates are added to. A CA blob replaces libcurl's CA file but
// not its CA folder, so where the system store is a hashed folder (Debian: /etc/ssl/certs) the
// blob carries only the extra certificates and system roots are still found, lazily, in the
// folder. Without such a folder the system bundle is read once and the extras appended to it.
const std::string& systemCaBase() {
  static const std::string base = [] {
    std::string caPath, caFile;
    if (CURL* probe = curl_easy_init()) {
      char* p = nullptr;
      if (curl_easy_getinfo(probe, CURLINFO_CAPATH, &p) == CURLE_OK && p) caPath = p;
      p = nullptr;
      if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &p) == CURLE_OK && p) caFile = p;
      curl_easy_cleanup(probe);
    }
    if (!caPath.empty() && files::isDirectory(caPath)) return std::string();
    if (caFile.empty()) caFile = "/etc/ssl/certs/ca-certificates.crt";
    std::string text = files::readText(caFile).value_or(std::string());
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
  }();
  return base;
}

struct DeviceNetworkSettings {
  std::vector<std::string> connectTo;           // CURLOPT_CONNECT_TO entries
  std::shared_ptr<const std::string> caBundle;  // null: the system store as it is
  bool offline = false;
  std::shared_ptr<const TransportPolicy> transport;  // the app's rules for cleartext loads
};

class CaBundleCache {
 public:
  std::shared_ptr<const std::string> bundleFor(const std::vector<std::string>& paths) {
    if (paths.empty()) return nullptr;
    std::string extra;
    for (const auto& path : paths) {
      auto text = files::readText(path);
      if (!text) continue;  // a missing file simply is not trusted
      extra += *text;
      if (!extra.empty() && extra.back() != '\n') extra += '\n';
    }
    if (extra.empty()) return nullptr;
    std::lock_guard lock(m_);
    if (!bundle_ || extra != extra_) {
      extra_ = extra;
      bundle_ = std::make_shared<const std::string>(systemCaBase() + extra);
    }
    return bundle_;
  }

 private:
  std::mutex m_;
  std::string extra_;
  std::shared_ptr<const std::string> bundle_;
};

CaBundleCache& caBundleCache() {
  static CaBundleCache cache;
  return cache;
}

// "host:port" with a non-empty host and a numeric port.
bool isHostPort(const std::string& s) {
  auto colon = s.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == s.size()) return false;
  if (hasLineBreak(s)) return false;
  return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(colon) + 1, s.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

DeviceNetworkSettings readDeviceSettings() {
  DeviceNetworkSettings out;
  out.transport = std::make_shared<const TransportPolicy>(Environment::shared().info());
  out.offline = deviceForcesOffline();
  if (out.offline) return out;
  const DeviceProfile& profile = Environment::shared().profile();
  for (const auto& [from, to] : profile.hostMap) {
    const std::string* target = to.text();
    if (!target || !isHostPort(from) || !isHostPort(*target)) continue;
    out.connectTo.push_back(from + ":" + *target);
  }
  out.caBundle = caBundleCache().bundleFor(profile.trustedCertificates);
  return out;
}

}  // namespace

// ---- errors ----

Error url_error::make(int code, const std::string& url, const std::string& detail) {
  std::string host = url.empty() ? std::string() : hostOf(url);
  std::string message;
  switch (code) {
    case kCancelled:
      message = "cancelled";
      break;
    case kBadURL:
      message = "bad URL";
      break;
    case kTimedOut:
      message = "The request timed out.";
      break;
    case kUnsupportedURL:
      message = "unsupported URL";
      break;
    case kCannotFindHost:
      message = "A server with the specified hostname could not be found.";
      break;
    case kCannotConnectToHost:
      message = "Could not connect to the server.";
      break;
    case kNetworkConnectionLost:
      message = "The network connection was lost.";
      break;
    case kHTTPTooManyRedirects:
      message = "too many HTTP redirects";
      break;
    case kNotConnectedToInternet:
      message = "The Internet connection appears to be offline.";
      break;
    case kBadServerResponse:
      message = "bad server response";
      break;
    case kAppTransportSecurityRequiresSecureConnection:
      message =
          "The resource could not be loaded because the App Transport Security policy requires the use of a "
          "secure connection.";
      break;
    case kCannotDecodeContentData:
      message = "cannot decode content data";
      break;
    case kDataLengthExceedsMaximum:
      message = "resource exceeds maximum size";
      break;
    case kSecureConnectionFailed:
      message = "An SSL error has occurred and a secure connection to the server cannot be made.";
      break;
    case kServerCertificateUntrusted:
      message =
          "The certificate for this server is invalid. You might be connecting to a server that is "
          "pretending to be \xE2\x80\x9C" +
          host +
          "\xE2\x80\x9D which could put your confidential "
          "information at risk.";
      break;
    case kClientCertificateRequired:
      message = "The server \xE2\x80\x9C" + host + "\xE2\x80\x9D requires a client certificate.";
      break;
    default:
      message = "An unknown error occurred.";
      break;
  }
  Error e{kDomain, code, std::move(message), {}};
  if (!url.empty()) e.userInfo.set("NSErrorFailingURLStringKey", url);
  if (!detail.empty()) e.userInfo.set("NSDebugDescription", detail);
  return e;
}

bool transport_security::allowsLoad(const Dict& info, std::string_view url) {
  return TransportPolicy(info).allows(url);
}

const std::string* HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (equalsIgnoringCase(k, name)) return &v;
  return nullptr;
}

bool deviceForcesOffline() {
  const DeviceProfile& profile = Environment::shared().profile();
  if (profile.networkState == "none") return true;
  return profile.offlineUntil > 0 && MainLoop::shared().now() < profile.offlineUntil;
}

// ---- transfers ----

namespace {

struct Transfer {
  HttpRequest request;
  HttpSession::Completion completion;
  std::shared_ptr<InFlightToken> token;
  DeviceNetworkSettings settings;

  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  curl_slist* connectToList = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  std::string hostKey;       // scheme://host:port of the first URL, for the per-host limit
  std::string refusedUrl;    // set when a hop would have gone out in the clear against the app's rules
  bool bodyTooLong = false;  // set when the answer passed request.maxBodyBytes
  HttpResponse response;
  Bytes body;
  double timeout = HttpSession::kDefaultTimeout;
  SteadyClock::time_point lastActivity;
  curl_off_t lastUp = 0, lastDown = 0;

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(headerList);
    curl_slist_free_all(connectToList);
  }

  void touch() { lastActivity = SteadyClock::now(); }
  SteadyClock::time_point deadline() const {
    return lastActivity +
           std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(timeout));
  }
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // Counted after content decoding, so a small gzip answer cannot claim gigabytes here either.
  if (t->request.maxBodyBytes &&
      n > *t->request.maxBodyBytes - std::min(t->body.size(), *t->request.maxBodyBytes)) {
    t->bodyTooLong = true;
    return 0;  // libcurl ends the transfer with a write error
  }
  t->body.insert(t->body.end(), reinterpret_cast<const std::uint8_t*>(data),
                 reinterpret_cast<const std::uint8_t*>(data) + n);
  t->touch();
  return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  t->touch();
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim answer or a redirect came before; keep the final one only.
    t->response.headers.clear();
    return n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view name = line.substr(0, colon), value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  t->response.headers.emplace_back(std::string(name), std::string(value));
  return n;
}

// Runs before each request of the transfer goes on the wire, the first and every redirect, once
// its connection stands: a redirect must not carry the request (and its body) off in the clear.
int onBeforeRequest(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  char* url = nullptr;
  curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &url);
  std::string current = url ? url : t->request.url;
  if (t->settings.transport && !t->settings.transport->allows(current)) {
    t->refusedUrl = current;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  if (dlnow != t->lastDown || ulnow != t->lastUp) {
    t->lastDown = dlnow;
    t->lastUp = ulnow;
    t->touch();
  }
  return 0;
}

}  // namespace

struct HttpSession::Impl {
  std::shared_ptr<SerialQueue> queue;
  CURLM* multi = nullptr;
  CURLSH* share = nullptr;
  std::thread worker;

  std::mutex m;
  std::vector<std::unique_ptr<Transfer>> incoming;
  bool stopping = false;

  void deliver(std::unique_ptr<Transfer> t, HttpResult result) {
    auto completion = std::move(t->completion);
    auto token = std::move(t->token);
    t.reset();  // the easy handle goes before the completion runs
    queue->async([completion = std::move(completion), result = std::move(result), token]() mutable {
      if (completion) completion(std::move(result));
      token->reset();
    });
  }

  void fail(std::unique_ptr<Transfer> t, int code, const std::string& detail = {}) {
    std::string url = t->request.url;
    deliver(std::move(t), HttpResult{std::nullopt, url_error::make(code, url, detail)});
  }

  // Answers false (and fails the transfer) when the request cannot be put on the wire.
  bool prepare(Transfer& t) {
    const HttpRequest& r = t.request;
    t.easy = curl_easy_init();
    if (!t.easy) return false;
    CURL* h = t.easy;
    curl_easy_setopt(h, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(h, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaximumRedirects);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    if (share) curl_easy_setopt(h, CURLOPT_SHARE, share);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, onBeforeRequest);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &t);

    if (t.settings.caBundle) {
      curl_blob blob{const_cast<char*>(t.settings.caBundle->data()), t.settings.caBundle->size(),
                     CURL_BLOB_NOCOPY};
      curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    }
    for (const auto& entry : t.settings.connectTo)
      t.connectToList = curl_slist_append(t.connectToList, entry.c_str());
    if (t.connectToList) curl_easy_setopt(h, CURLOPT_CONNECT_TO, t.connectToList);

    std::string method = r.method.empty() ? "GET" : r.method;
    for (auto& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!isToken(method)) return false;
    static const char kEmpty[] = "";
    const char* bodyData = r.body.empty() ? kEmpty : reinterpret_cast<const char*>(r.body.data());
    if (method == "GET" && r.body.empty()) {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, bodyData);
      // A custom verb survives redirects in libcurl; POST must stay free to become GET on 301-303.
      if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    bool callerSetExpect = false;
    for (const auto& [name, value] : r.headers) {
      if (!isToken(name) || hasLineBreak(value)) continue;  // would smuggle extra header lines
      if (equalsIgnoringCase(name, "Expect")) callerSetExpect = true;
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      t.headerList = curl_slist_append(t.headerList, line.c_str());
    }
    // The platform never waits for "100 Continue" before sending a large body.
    if (!r.body.empty() && !callerSetExpect) t.headerList = curl_slist_append(t.headerList, "Expect:");
    if (t.headerList) curl_easy_setopt(h, CURLOPT_HTTPHEADER, t.headerList);

    t.timeout = r.timeout && *r.timeout > 0 ? *r.timeout : kDefaultTimeout;
    return true;
  }

  void complete(std::unique_ptr<Transfer> t, CURLcode rc) {
    if (!t->refusedUrl.empty()) {
      std::string url = t->refusedUrl;
      deliver(std::move(t),
              HttpResult{std::nullopt,
                         url_error::make(url_error::kAppTransportSecurityRequiresSecureConnection, url)});
      return;
    }
    if (t->bodyTooLong) {
      fail(std::move(t), url_error::kDataLengthExceedsMaximum,
           "the answer is longer than the request allows");
      return;
    }
    if (rc != CURLE_OK) {
      std::string detail = t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(rc);
      int code = codeForCurl(rc);
      fail(std::move(t), code, detail);
      return;
    }
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    char* finalUrl = nullptr;
    curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &finalUrl);
    HttpResponse response = std::move(t->response);
    response.status = status;
    response.url = finalUrl ? finalUrl : t->request.url;
    response.body = std::move(t->body);
    deliver(std::move(t), HttpResult{std::move(response), std::nullopt});
  }

  // Transfers beyond the per-host limit wait here, in order, and start as others finish. The
  // limit is kept here rather than by libcurl so a waiting transfer's time-out starts only when
  // it is really under way.
  std::deque<std::unique_ptr<Transfer>> waiting;
  std::unordered_map<std::string, long> perHost;
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;

  void startWaiting() {
    for (auto it = waiting.begin(); it != waiting.end();) {
      long& running = perHost[(*it)->hostKey];
      if (running >= kMaximumConnectionsPerHost) {
        ++it;
        continue;
      }
      auto t = std::move(*it);
      it = waiting.erase(it);
      t->touch();
      if (curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
        fail(std::move(t), url_error::kUnknown);
        continue;
      }
      ++running;
      CURL* key = t->easy;
      active.emplace(key, std::move(t));
    }
  }

  std::unique_ptr<Transfer> takeActive(std::unordered_map<CURL*, std::unique_ptr<Transfer>>::iterator it) {
    curl_multi_remove_handle(multi, it->first);
    auto t = std::move(it->second);
    active.erase(it);
    if (--perHost[t->hostKey] <= 0) perHost.erase(t->hostKey);
    return t;
  }

  void run() {
    for (;;) {
      std::vector<std::unique_ptr<Transfer>> fresh;
      {
        std::lock_guard lock(m);
        if (stopping) break;
        fresh.swap(incoming);
      }
      for (auto& t : fresh) {
        if (!prepare(*t)) {
          fail(std::move(t), url_error::kBadURL);
          continue;
        }
        t->hostKey = hostKeyOf(t->request.url);
        waiting.push_back(std::move(t));
      }
      startWaiting();

      int running = 0;
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        CURLcode rc = msg->data.result;
        auto it = active.find(easy);
        if (it == active.end()) continue;
        complete(takeActive(it), rc);
      }

      // The idle time-out: no bytes moved for `timeout` seconds.
      auto now = SteadyClock::now();
      auto wait = std::chrono::milliseconds(1000);
      for (auto it = active.begin(); it != active.end();) {
        auto deadline = it->second->deadline();
        if (deadline <= now) {
          auto t = takeActive(it++);
          fail(std::move(t), url_error::kTimedOut, "no progress within the request time-out");
          continue;
        }
        wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
        ++it;
      }
      // Finished transfers may have made room; a handle just added makes the poll return at once.
      startWaiting();
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }

    while (!active.empty()) fail(takeActive(active.begin()), url_error::kCancelled);
    while (!waiting.empty()) {
      auto t = std::move(waiting.front());
      waiting.pop_front();
      fail(std::move(t), url_error::kCancelled);
    }
    std::vector<std::unique_ptr<Transfer>> left;
    {
      std::lock_guard lock(m);
      left.swap(incoming);
    }
    for (auto& t : left) fail(std::move(t), url_error::kCancelled);
  }
};

HttpSession::HttpSession(std::shared_ptr<SerialQueue> delegateQueue) : impl_(std::make_unique<Impl>()) {
  initCurlOnce();
  impl_->queue =
      delegateQueue ? std::move(delegateQueue) : std::make_shared<SerialQueue>("platform.http.delegate");
  impl_->multi = curl_multi_init();
  // Cookies, DNS answers and TLS sessions are shared by the session's transfers, as on the phone.
  // Only the worker thread uses the handles, so the share needs no locks.
  impl_->share = curl_share_init();
  if (impl_->share) {
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  if (impl_->multi) impl_->worker = std::thread([impl = impl_.get()] { impl->run(); });
}

HttpSession::~HttpSession() {
  {
    std::lock_guard lock(impl_->m);
    impl_->stopping = true;
  }
  if (impl_->multi) curl_multi_wakeup(impl_->multi);
  if (impl_->worker.joinable()) impl_->worker.join();
  if (!impl_->queue->isCurrent()) impl_->queue->drain();
  if (impl_->multi) curl_multi_cleanup(impl_->multi);
  if (impl_->share) curl_share_cleanup(impl_->share);
}

void HttpSession::dataTask(HttpRequest request, Completion completion) {
  auto t = std::make_unique<Transfer>();
  t->token = std::make_shared<InFlightToken>(MainLoop::shared().beginInFlight());
  t->request = std::move(request);
  t->completion = std::move(completion);
  t->settings = readDeviceSettings();
  // Refused before any connection is made, as the phone does, whatever the network's state.
  if (!t->settings.transport->allows(t->request.url)) {
    impl_->fail(std::move(t), url_error::kAppTransportSecurityRequiresSecureConnection);
    return;
  }
  if (t->settings.offline) {
    impl_->fail(std::move(t), url_error::kNotConnectedToInternet);
    return;
  }
  {
    std::lock_guard lock(impl_->m);
    if (!impl_->stopping && impl_->multi) {
      impl_->incoming.push_back(std::move(t));
    }
  }
  if (t) {
    impl_->fail(std::move(t), url_error::kCancelled);
    return;
  }
  curl_multi_wakeup(impl_->multi);
}

const std::shared_ptr<SerialQueue>& HttpSession::delegateQueue() const {
  return impl_->queue;
}

}  // namespace platform
