// HttpClient in virtual time: the manual clock jumps over the 2 s retry delays while real
// transfers to loopback servers are in flight.
#include "sdk/net/http_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "platform/device/device_profile.h"
#include "platform/device/environment.h"
#include "platform/foundation/main_loop.h"
#include "sdk/resources/data_codec.h"
#include "tests/support/https_test_server.h"
#include "tests/support/loopback.h"
#include "tests/support/scoped_sdk_state.h"
#include "tests/support/testing.h"

namespace {

using platform::Bytes;
using platform::Dict;
using platform::Error;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::MainLoop;
using sdk::HttpClient;

// The literal is cut in two because a hex escape takes in every hex digit that follows: the "c" of
// "code" would otherwise become part of the last byte.
const std::string kHttpErrorFormat =
    "HTTPError\xEF\xBC\x8C"
    "code: ";

// What came back from one send: every callback, when (virtual time) and on which thread.
struct Outcome {
  int successes = 0;
  int failures = 0;
  bool offMainThread = false;
  Dict answer;
  Error error;
  // Negative until a callback has run, since the virtual times the tests expect start at 0.
  double at = -1;

  // More than one means that a single send was answered twice.
  int calls() const { return successes + failures; }
  // The callback holds a pointer to this object, so the Outcome must stay in place until the send
  // is finished.
  HttpClient::Success success() {
    return [this](const Dict& d) {
      ++successes;
      answer = d;
      note();
    };
  }
  HttpClient::Failure failure() {
    return [this](const Error& e) {
      ++failures;
      error = e;
      note();
    };
  }
  void note() {
    at = MainLoop::shared().now();
    if (!MainLoop::shared().isMainThread()) offMainThread = true;
  }
};

// Hits recorded by a server thread, stamped with the loop's virtual time.
class HitLog {
 public:
  void record() {
    std::lock_guard lock(m_);
    times_.push_back(MainLoop::shared().now());
  }
  // Returns a copy, so the caller can compare it without the lock while server threads go on
  // recording.
  std::vector<double> times() const {
    std::lock_guard lock(m_);
    return times_;
  }
  void clear() {
    std::lock_guard lock(m_);
    times_.clear();
  }

 private:
  mutable std::mutex m_;
  std::vector<double> times_;
};

// A server that is down in the way that matters here: it takes each connection and drops it at
// once, and after `acceptLimit` connections stops listening, so later attempts are refused.
class DroppingServer {
 public:
  explicit DroppingServer(int acceptLimit) : limit_(acceptLimit), port_(listener_.port()) {
    thread_ = std::thread([this] { serve(); });
  }
  ~DroppingServer() {
    stop_ = true;
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api"; }
  const HitLog& hits() const { return hits_; }

 private:
  void serve() {
    int accepted = 0;
    while (!stop_ && listener_.listening()) {
      int c = listener_.accept(0.02);
      if (c < 0) continue;
      hits_.record();
      // Closed before the drop below, so the next attempt cannot land on the old socket.
      if (++accepted >= limit_) listener_.close();
      close(c);
    }
  }
  sdk_testing::LoopbackListener listener_;
  int limit_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  HitLog hits_;
};

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_ = &MainLoop::shared();
    server_.http().Get("/object", [this](const httplib::Request&, httplib::Response& r) {
      hits_.record();
      r.set_content(R"({"code":"ok","n":1})", "application/json");
    });
    server_.http().Get("/packed", [this](const httplib::Request&, httplib::Response& r) {
      hits_.record();
      r.set_content(R"(XX{"n":2})", "application/octet-stream");
    });
    server_.http().Get("/array", [this](const httplib::Request&, httplib::Response& r) {
      hits_.record();
      r.set_content("[1,2,3]", "application/json");
    });
    server_.http().Get("/string", [this](const httplib::Request&, httplib::Response& r) {
      hits_.record();
      r.set_content(R"("text")", "application/json");
    });
    server_.http().Get("/empty", [this](const httplib::Request&, httplib::Response& r) {
      hits_.record();
      r.status = 200;
    });
    server_.http().Get("/no-content", [this](const httplib::Request&, httplib::Response& r) {
      hits_.record();
      r.status = 204;
    });
    server_.http().Get("/broken", [this](const httplib::Request&, httplib::Response& r) {
      hits_.record();
      r.set_content("{\"a\":", "application/json");
    });
    server_.http().Get("/encoded-bomb", [this](const httplib::Request&, httplib::Response& r) {
      hits_.record();
      // 16 MiB of zeros in about 16 KB, in a content encoding the session itself decodes.
      static const Bytes bomb = sdk_testing::gzippedZeros(std::size_t{16} << 20);
      r.set_header("Content-Encoding", "gzip");
      r.set_content(std::string(bomb.begin(), bomb.end()), "application/octet-stream");
    });
    ASSERT_TRUE(server_.start());
    platform::DeviceProfile profile;
    profile.networkState = "wifi";
    server_.applyTo(profile);
    sdk_testing::freshEnvironment(profile);
  }

  // The client's pooled connections would hold the server's keep-alive threads at stop.
  void TearDown() override { HttpClient::resetForTesting(); }

  HttpRequest request(const std::string& path) {
    HttpRequest r;
    r.url = "https://sdk.sandbox.test" + path;
    return r;
  }

  void runUntilAnswered(const Outcome& o) {
    // The limit counts in virtual seconds, so long retry chains fit without a real wait.
    loop_->runUntil([&] { return o.calls() > 0; }, 600);
    loop_->runUntilIdle();  // anything that would come after the answer shows up too
  }

  sdk_testing::ScopedSdkState state_;  // first made, last gone
  // Tests that reset the loop for each case must store the new one here, because runUntilAnswered
  // works through this pointer.
  MainLoop* loop_ = nullptr;
  sdk_testing::HttpsTestServer server_;
  HitLog hits_;
};

TEST(HttpClientHandleError, DecidesWhatCountsAsAFailedTransfer) {
  Error transport{"NSURLErrorDomain", -1004, "Could not connect to the server.", {}};
  auto response = [](long status) {
    HttpResponse r;
    r.status = status;
    r.body = Bytes{};
    return r;
  };
  struct Case {
    const char* name;
    // The first three optionals are what a transfer can leave behind, each of which may be
    // missing; an empty expected value means the transfer counts as good.
    std::optional<Error> error;
    std::optional<HttpResponse> response;
    std::optional<Bytes> data;
    std::optional<Error> expected;
  };
  // The cases fix an order: a transport error comes first, then a missing body, then any status
  // other than 200. A missing response is treated as status 0. Empty bytes are not the same as no
  // bytes, so they pass here with a 200.
  const Case cases[] = {
      {"transport error wins", transport, response(200), Bytes{'{', '}'}, transport},
      {"no body buffer", std::nullopt, response(200), std::nullopt,
       Error{"NetworkCore", -30001, "The data is empty.", {}}},
      {"empty body is a body", std::nullopt, response(200), Bytes{}, std::nullopt},
      {"other 2xx", std::nullopt, response(204), Bytes{},
       Error{"NetworkCore", 204, kHttpErrorFormat + "204", {}}},
      {"server error", std::nullopt, response(500), Bytes{'x'},
       Error{"NetworkCore", 500, kHttpErrorFormat + "500", {}}},
      {"no HTTP response", std::nullopt, std::nullopt, Bytes{},
       Error{"NetworkCore", 0, kHttpErrorFormat + "0", {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HttpClient::handleError(c.error, c.response, c.data), c.expected);
  }
}

TEST_F(HttpClientTest, DownServerIsTriedMaxRetriesPlusOneTimesTwoSecondsApart) {
  struct Case {
    int maxRetries;
    std::vector<double> hitTimes;  // virtual seconds of the connections the server saw
    std::int64_t lastCode;
    double failedAt;
  };
  // With 6 retries the server stops listening after six dropped connections: the seventh is
  // refused, and that last error is the one reported.
  const Case cases[] = {
      {0, {0}, -1005, 0},
      {6, {0, 2, 4, 6, 8, 10}, -1004, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxRetries);
    // A fresh loop starts at time 0 again, so the expected times of a case do not depend on the
    // one before.
    loop_ = &MainLoop::resetForTesting(MainLoop::ClockKind::Manual, true);
    DroppingServer down(c.maxRetries == 0 ? 1 : 6);
    // The dropping server speaks plain http, which the transport rules have to allow for this
    // address.
    sdk_testing::setTransportSecurity(sdk_testing::cleartextAllowedFor("127.0.0.1"));
    Outcome o;
    HttpRequest r;
    r.url = down.url();
    HttpClient::shared().send(r, nullptr, o.success(), o.failure(), c.maxRetries);
    runUntilAnswered(o);
    // With 6 retries the log holds six times and not seven: the attempt at 12 s is refused and
    // never reaches accept.
    EXPECT_EQ(down.hits().times(), c.hitTimes);
    EXPECT_EQ(o.successes, 0);
    EXPECT_EQ(o.failures, 1);
    EXPECT_EQ(o.error.domain, "NSURLErrorDomain");
    EXPECT_EQ(o.error.code, c.lastCode);
    // The failure is reported at the last attempt with no further delay: 6 retries of 2 s each
    // give 12, and none gives 0.
    EXPECT_DOUBLE_EQ(o.at, c.failedAt);
    EXPECT_FALSE(o.offMainThread);
  }
}

TEST_F(HttpClientTest, AnswersEndInExactlyOneCallbackOnTheMainThread) {
  auto stripPrefix = [](const Bytes& b, HttpClient::Deadline) -> std::optional<Bytes> {
    // The size is tested first, so the two bytes may be read; a body without the prefix is refused
    // with an empty optional.
    if (b.size() < 2 || b[0] != 'X' || b[1] != 'X') return std::nullopt;
    return Bytes(b.begin() + 2, b.end());
  };
  auto refuse = [](const Bytes&, HttpClient::Deadline) -> std::optional<Bytes> { return std::nullopt; };
  struct Case {
    const char* path;
    HttpClient::Process process;
    int maxRetries;
    std::vector<double> hitTimes;
    std::string domain;  // empty: success expected
    std::int64_t code;
    std::string message;
  };
  // Only a failed transfer is tried again: the 204 with 2 retries is asked for at 0, 2 and 4 s. A
  // body that arrives but cannot be used ends after one hit although 6 retries are allowed, as the
  // same answer would fail again.
  const Case cases[] = {
      {"/object", nullptr, 6, {0}, "", 0, ""},
      {"/packed", stripPrefix, 6, {0}, "", 0, ""},
      {"/no-content", nullptr, 2, {0, 2, 4}, "NetworkCore", 204, kHttpErrorFormat + "204"},
      {"/empty", nullptr, 6, {0}, "JSON", 0, ""},
      {"/broken", nullptr, 6, {0}, "JSON", 0, ""},
      {"/array", nullptr, 6, {0}, "NetworkCore", -30003, ""},
      {"/string", nullptr, 6, {0}, "NetworkCore", -30003, ""},
      {"/object", refuse, 6, {0}, "NetworkCore", -30002, "Data processing failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The server and its log live through all cases, so hits of the previous one must go.
    hits_.clear();
    loop_ = &MainLoop::resetForTesting(MainLoop::ClockKind::Manual, true);
    Outcome o;
    HttpClient::shared().send(request(c.path), c.process, o.success(), o.failure(), c.maxRetries);
    runUntilAnswered(o);
    EXPECT_EQ(o.calls(), 1);
    EXPECT_FALSE(o.offMainThread);
    EXPECT_EQ(hits_.times(), c.hitTimes);
    // The callback comes at the virtual time of the last hit, without another delay.
    EXPECT_DOUBLE_EQ(o.at, c.hitTimes.back());
    if (c.domain.empty()) {
      EXPECT_EQ(o.successes, 1);
      EXPECT_TRUE(o.answer["n"].isInt());
    } else {
      ASSERT_EQ(o.failures, 1);
      EXPECT_EQ(o.error.domain, c.domain);
      // The parser's own code is left unchecked; the 0 in those rows is only a filler.
      if (c.domain != "JSON") {
        EXPECT_EQ(o.error.code, c.code);
      }
      if (!c.message.empty()) {
        EXPECT_EQ(o.error.message, c.message);
      }
      EXPECT_FALSE(o.error.message.empty());
    }
  }
}

TEST_F(HttpClientTest, ContentEncodedBombStopsAtTheInflateLimit) {
  // The limit is process-wide; it is put back before the ASSERT below, which would leave the
  // function on failure.
  const std::size_t saved = sdk::DataCodec::inflateLimit();
  sdk::DataCodec::setInflateLimit(std::size_t{1} << 20);
  Outcome o;
  HttpClient::shared().send(request("/encoded-bomb"), nullptr, o.success(), o.failure(), 0);
  runUntilAnswered(o);
  sdk::DataCodec::setInflateLimit(saved);
  ASSERT_EQ(o.failures, 1);
  EXPECT_EQ(o.error.domain, "NSURLErrorDomain");
  // The limit is hit while the session decodes the body, so the error is the transport's and not
  // the client's processing error.
  EXPECT_EQ(o.error.code, platform::url_error::kDataLengthExceedsMaximum);
  EXPECT_EQ(hits_.times().size(), 1u);
}

TEST_F(HttpClientTest, MissingCallbacksAreDroppedButRetriesStillHappen) {
  HttpClient::shared().send(request("/no-content"), nullptr, nullptr, nullptr, 3);
  Outcome onlyFailure;
  HttpClient::shared().send(request("/object"), nullptr, nullptr, onlyFailure.failure(), 0);
  // One send has no callback at all to wait for, so the loop is run until nothing is left to do.
  loop_->runUntilIdle();
  auto times = hits_.times();
  // Both sends start at time 0 and are served independently. The one with 3 retries adds hits at
  // 2, 4 and 6.
  std::sort(times.begin(), times.end());
  EXPECT_EQ(times, (std::vector<double>{0, 0, 2, 4, 6}));
  // A success with no success callback is dropped and must not turn up as a failure.
  EXPECT_EQ(onlyFailure.calls(), 0);
  EXPECT_EQ(loop_->inFlightCount(), 0);
}

TEST_F(HttpClientTest, SendFromAnotherThreadStillAnswersOnTheMainThread) {
  Outcome o;
  // The thread is gone before the loop is turned, so the answer cannot depend on the thread that
  // sent it.
  std::thread([&] {
    HttpClient::shared().send(request("/object"), nullptr, o.success(), o.failure(), 0);
  }).join();
  runUntilAnswered(o);
  EXPECT_EQ(o.successes, 1);
  EXPECT_FALSE(o.offMainThread);
}

TEST_F(HttpClientTest, UntrustedServerFailsWithTheTlsErrorAfterItsRetries) {
  // Without the CA the server's certificate is no longer accepted; this has to happen before the
  // first connection is made.
  platform::Environment::shared().mutableProfile().trustedCertificates.clear();
  Outcome o;
  HttpClient::shared().send(request("/object"), nullptr, o.success(), o.failure(), 1);
  runUntilAnswered(o);
  EXPECT_EQ(o.failures, 1);
  EXPECT_EQ(o.error.code, -1202);
  // A refused certificate is retried like other transport errors, so one retry puts the failure at
  // 2 s.
  EXPECT_DOUBLE_EQ(o.at, 2);
  // The handshake fails on both attempts, so no request ever reaches a handler.
  EXPECT_TRUE(hits_.times().empty());
}

}  // namespace
