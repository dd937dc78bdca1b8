// The SDK's HTTP transport: sends a prepared request, retries transport-level failures, turns the
// answer body into a JSON object and reports on the main thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/value.h"
#include "platform/net/http_session.h"

namespace sdk {

class HttpClient {
 public:
  static constexpr const char* kErrorDomain = "NetworkCore";
  static constexpr int kCodeDataEmpty = -30001;
  static constexpr int kCodeProcessingFailed = -30002;
  static constexpr int kCodeNotAnObject = -30003;
  static constexpr double kRetryDelay = 2;

  // Undoes the body packing; answering nothing fails the send. The request's time-out goes on
  // while the body is decoded: `deadline` is when the decoding must give up.
  using Deadline = std::chrono::steady_clock::time_point;
  using Process = std::function<std::optional<platform::Bytes>(const platform::Bytes&, Deadline deadline)>;
  using Success = std::function<void(const platform::Dict&)>;
  using Failure = std::function<void(const platform::Error&)>;

  // Made on first use and kept for the process.
  static HttpClient& shared();
  // Tests only, by convention: drops the shared client (its session finishes or cancels what it
  // still carries).
  static void resetForTesting();

  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Returns at once (any thread). The request goes out at most maxRetries + 1 times, 2 s apart;
  // then exactly one of success or failure runs on the main thread (when present). An answer
  // body longer than the data codec's inflate limit fails the transfer, unless the request
  // names a limit of its own.
  void send(platform::HttpRequest request, Process process, Success success, Failure failure, int maxRetries);

  // The error that makes a transfer count as failed (and so retried), or nothing.
  static std::optional<platform::Error> handleError(const std::optional<platform::Error>& error,
                                                    const std::optional<platform::HttpResponse>& response,
                                                    const std::optional<platform::Bytes>& data);

 private:
  struct Send;
  HttpClient();
  void transmit(std::shared_ptr<const Send> send, int attempt);
  static void finish(const std::weak_ptr<HttpClient>& client, const std::shared_ptr<const Send>& send,
                     int attempt, platform::HttpResult result);

  std::shared_ptr<platform::HttpSession> session_;
  std::weak_ptr<HttpClient> self_;
};

}  // namespace sdk
