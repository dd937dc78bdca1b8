// The platform's URL loading session: HTTP(S) transfers on one worker thread, completions on a
// serial delegate queue.
//
// As on the phone, cleartext http:// loads (the first URL and every redirect) fail with the
// secure-connection-required error unless the app's Info dictionary allows them through its
// transport-security entry (see docs/device.md).
//
// Behaves like the phone's default session configuration: certificate checking on (against the
// system's CAs plus the device's trusted certificates), redirects followed up to a limit, a 60 s
// idle time-out, gzip/deflate answers decoded, cookies kept for the session. The device profile
// steers it as the simulator's network settings would: the host map sends a name to another
// address while the certificate is still checked against the name, and a forced offline state
// fails every transfer at once with the not-connected error.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/main_loop.h"
#include "platform/foundation/value.h"

namespace platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string url;
  std::string method = "GET";
  HttpHeaders headers;
  Bytes body;
  // Seconds without any progress after which the transfer fails with a time-out; absent means
  // the session default.
  std::optional<double> timeout;
  // The most answer-body bytes to take, counted after content decoding; a longer body fails the
  // transfer with the data-length error. Absent: no limit.
  std::optional<std::size_t> maxBodyBytes;
};

struct HttpResponse {
  long status = 0;
  HttpHeaders headers;  // of the final answer, after redirects
  // Absent when the transfer produced no body buffer at all; present (maybe empty) otherwise.
  std::optional<Bytes> body;
  std::string url;  // the final URL, after redirects

  // The first header of that name (case-insensitive), or nullptr.
  const std::string* header(std::string_view name) const;
};

// The outcome of one transfer: a response, or a transport error (then no response).
struct HttpResult {
  std::optional<HttpResponse> response;
  std::optional<Error> error;
};

// Transport errors, in the platform's URL error domain and with its codes.
namespace url_error {
inline constexpr const char* kDomain = "NSURLErrorDomain";
inline constexpr int kUnknown = -1;
inline constexpr int kCancelled = -999;
inline constexpr int kBadURL = -1000;
inline constexpr int kTimedOut = -1001;
inline constexpr int kUnsupportedURL = -1002;
inline constexpr int kCannotFindHost = -1003;
inline constexpr int kCannotConnectToHost = -1004;
inline constexpr int kNetworkConnectionLost = -1005;
inline constexpr int kHTTPTooManyRedirects = -1007;
inline constexpr int kNotConnectedToInternet = -1009;
inline constexpr int kBadServerResponse = -1011;
inline constexpr int kAppTransportSecurityRequiresSecureConnection = -1022;
inline constexpr int kCannotDecodeContentData = -1016;
inline constexpr int kDataLengthExceedsMaximum = -1103;
inline constexpr int kSecureConnectionFailed = -1200;
inline constexpr int kServerCertificateUntrusted = -1202;
inline constexpr int kClientCertificateRequired = -1206;

// An error of this domain with the platform's message for `code`. `detail` (the library's own
// wording) and the failing URL go into the user information.
Error make(int code, const std::string& url = {}, const std::string& detail = {});
}  // namespace url_error

class HttpSession {
 public:
  static constexpr double kDefaultTimeout = 60;
  static constexpr long kMaximumRedirects = 16;
  static constexpr long kMaximumConnectionsPerHost = 4;

  using Completion = std::function<void(HttpResult)>;

  // Completions run on `delegateQueue`, one at a time; a private queue is made when none is given.
  explicit HttpSession(std::shared_ptr<SerialQueue> delegateQueue = nullptr);
  // Stops the worker: transfers still running end with the cancelled error, and every completion
  // queued so far runs before the destructor returns.
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Starts a transfer at once (any thread). `completion` runs exactly once, on the delegate queue.
  // The device profile (host map, trusted certificates, network state) is read here, on the
  // calling thread.
  void dataTask(HttpRequest request, Completion completion);

  const std::shared_ptr<SerialQueue>& delegateQueue() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The app's transport-security rules (the NSAppTransportSecurity entry of its Info dictionary):
// whether a load of `url` may go out. https:// always may; http:// only where the entry allows
// cleartext for the URL's host.
namespace transport_security {
bool allowsLoad(const Dict& info, std::string_view url);
}  // namespace transport_security

// True while the device profile forces the network off: state "none", or the first
// `offlineUntil` seconds of the main loop's time.
bool deviceForcesOffline();

}  // namespace platform
