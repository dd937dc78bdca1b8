// The request envelope of the SDK server protocol: common fields, a pretty-printed JSON body
// packed and signed, two fixed headers, and the answer codes (success, server error, redirect,
// log in again). One instance per server call; it stays alive until its callbacks have run.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/value.h"
#include "platform/net/http_session.h"

namespace sdk {

using platform::Dict;
using platform::Error;
using platform::Value;

class ApiRequest : public std::enable_shared_from_this<ApiRequest> {
 public:
  using Success = std::function<void(const Dict& answer)>;
  using Failure = std::function<void(const Error& error)>;

  static constexpr int kDefaultRetryCount = 6;
  // Redirect answers followed one after another before the send fails.
  static constexpr int kMaxRedirects = 5;
  static constexpr int kCodeTooManyRedirects = -30004;

  static std::shared_ptr<ApiRequest> make();
  virtual ~ApiRequest() = default;

  // URL (without the signature) of the last request this instance sent.
  const std::string& lastUrl() const { return lastUrl_; }
  int retryCount() const { return retryCount_; }

  // Sends `params` (absent: none) with the common fields to `url`; exactly one callback runs
  // later on the main thread (when present), or a log-in-again flow takes over.
  void send(const std::string& url, const std::optional<Dict>& params, Success success, Failure failure);

  // A copy with the request time and, when an account is current, its token and id.
  static Dict addCommonParams(const Dict& params);
  // The packed, signed request; absent when the body cannot be packed.
  static std::optional<platform::HttpRequest> buildUrlRequest(const std::string& url,
                                                              const std::string& serialised);
  void handleResponse(const std::string& url, const Dict& answer, const Dict& params, Success success,
                      Failure failure);
  // Called for the log-in-again code; does nothing here.
  virtual void handleReloginRequired(const std::string& url, const Dict& params, Success success,
                                     Failure failure);

  // A copy with every token, password hash, signing key and broker password replaced by the
  // mask text, at any depth, and the request signature masked in every text and error: what
  // request and answer log lines show.
  static Value maskedForLog(const Value& value);
  // `text` (an address, an error's description) with the value of every signature query
  // member replaced by the mask text.
  static std::string maskedTextForLog(std::string text);

 protected:
  ApiRequest() = default;
  template <class T>
  static std::shared_ptr<T> makeAs() {
    return std::shared_ptr<T>(new T());
  }

 private:
  void sendChain(const std::string& url, const Dict& params, Success success, Failure failure, int redirects);
  void handleAnswer(const std::string& url, const Dict& answer, const Dict& params, Success success,
                    Failure failure, int redirects);

  std::string lastUrl_;
  int retryCount_ = kDefaultRetryCount;
};

}  // namespace sdk
