#include "sdk/net/http_client.h"

#include <cstdio>
#include <mutex>

#include "platform/foundation/main_loop.h"
#include "sdk/resources/data_codec.h"

namespace sdk {

using platform::Bytes;
using platform::Dict;
using platform::Error;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::HttpResult;
using platform::MainLoop;
using platform::Value;

struct HttpClient::Send {
  HttpRequest request;
  Process process;
  Success success;
  Failure failure;
  int maxRetries = 0;
};

namespace {

Error networkError(std::int64_t code, std::string message) {
  return Error{HttpClient::kErrorDomain, code, std::move(message), {}};
}

void postFailure(const HttpClient::Failure& failure, Error e) {
  if (!failure) return;
  MainLoop::shared().post([failure, e = std::move(e)] { failure(e); });
}

void postSuccess(const HttpClient::Success& success, Dict answer) {
  if (!success) return;
  MainLoop::shared().post([success, answer = std::move(answer)] { success(answer); });
}

// The client lives for the process; the holder is made together with it so that it is torn down
// (worker joined) before the TLS library's own exit handlers run.
struct Holder {
  std::mutex m;
  std::shared_ptr<HttpClient> client;
};

}  // namespace

HttpClient::HttpClient()
    : session_(
          std::make_shared<platform::HttpSession>(std::make_shared<platform::SerialQueue>("sdk.net.http"))) {}

HttpClient::~HttpClient() = default;

namespace {
Holder& holder(const std::function<std::shared_ptr<HttpClient>()>& make) {
  static Holder h{{}, make()};
  return h;
}
}  // namespace

HttpClient& HttpClient::shared() {
  auto make = [] {
    std::shared_ptr<HttpClient> c(new HttpClient());
    c->self_ = c;
    return c;
  };
  Holder& h = holder(make);
  std::lock_guard lock(h.m);
  if (!h.client) h.client = make();
  return *h.client;
}

void HttpClient::resetForTesting() {
  auto make = [] {
    std::shared_ptr<HttpClient> c(new HttpClient());
    c->self_ = c;
    return c;
  };
  Holder& h = holder(make);
  std::shared_ptr<HttpClient> old;
  {
    std::lock_guard lock(h.m);
    old.swap(h.client);
  }
  // `old` goes here, outside the lock: its session drains its completions first.
}

void HttpClient::send(HttpRequest request, Process process, Success success, Failure failure,
                      int maxRetries) {
  auto s = std::make_shared<Send>();
  // No answer of the SDK's server comes near the inflate limit, and the session would otherwise
  // inflate a content-encoded body without any bound.
  if (!request.maxBodyBytes) request.maxBodyBytes = DataCodec::inflateLimit();
  s->request = std::move(request);
  s->process = std::move(process);
  s->success = std::move(success);
  s->failure = std::move(failure);
  s->maxRetries = maxRetries;
  transmit(std::move(s), 0);
}

void HttpClient::transmit(std::shared_ptr<const Send> s, int attempt) {
  std::weak_ptr<HttpClient> weakSelf = self_;
  HttpRequest request = s->request;
  session_->dataTask(std::move(request), [weakSelf, s, attempt](HttpResult result) {
    finish(weakSelf, s, attempt, std::move(result));
  });
}

std::optional<Error> HttpClient::handleError(const std::optional<Error>& error,
                                             const std::optional<HttpResponse>& response,
                                             const std::optional<Bytes>& data) {
  if (error) return error;
  if (!data) return networkError(kCodeDataEmpty, "The data is empty.");
  long status = response ? response->status : 0;
  if (status != 200) {
    char message[64];
    // U+FF0C FULLWIDTH COMMA; the literal is split so the escape does not swallow the "c".
    std::snprintf(message, sizeof message,
                  "HTTPError\xEF\xBC\x8C"
                  "code: %ld",
                  status);
    return networkError(status, message);
  }
  return std::nullopt;
}

// Runs on the session's delegate queue, one completion at a time.
void HttpClient::finish(const std::weak_ptr<HttpClient>& client, const std::shared_ptr<const Send>& s,
                        int attempt, HttpResult result) {
  std::optional<Bytes> data;
  if (result.response) data = result.response->body;
  if (auto e = handleError(result.error, result.response, data)) {
    if (attempt < s->maxRetries) {
      // The retry starts from the main loop; the client is looked up there, never held here, so
      // its last reference is never dropped on its own delegate queue.
      MainLoop::shared().postAfter(kRetryDelay, [client, s, attempt] {
        if (auto c = client.lock()) c->transmit(s, attempt + 1);
      });
    } else {
      postFailure(s->failure, std::move(*e));
    }
    return;
  }

  // The time-out bounds the decoding too: an answer must not keep the client busy past it.
  double timeout = s->request.timeout && *s->request.timeout > 0 ? *s->request.timeout
                                                                 : platform::HttpSession::kDefaultTimeout;
  auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(timeout));
  std::optional<Bytes> body = s->process ? s->process(*data, deadline) : std::move(data);
  if (!body) {
    postFailure(s->failure, networkError(kCodeProcessingFailed, "Data processing failed"));
    return;
  }
  Value parsed = Value::parseJson(*body);
  if (const Error* parseError = parsed.error()) {
    postFailure(s->failure, *parseError);
  } else if (Dict* object = parsed.dict()) {
    postSuccess(s->success, std::move(*object));
  } else {
    postFailure(s->failure, networkError(kCodeNotAnObject, "The answer is not a JSON object."));
  }
}

}  // namespace sdk
