// The HTTP session against real HTTPS servers on loopback, with certificate checking on.
#include "platform/net/http_session.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "platform/device/device_profile.h"
#include "platform/device/environment.h"
#include "platform/foundation/main_loop.h"
#include "tests/support/https_test_server.h"
#include "tests/support/testing.h"

namespace {

using platform::DeviceProfile;
using platform::Dict;
using platform::Environment;
using platform::HttpRequest;
using platform::HttpResult;
using platform::HttpSession;
using platform::MainLoop;
using platform::SerialQueue;

// The fixture gives its delegate queue this label, and fetch() compares it with the label of the
// queue a completion runs on; that is how a test knows the completion was not run on some other
// thread.
constexpr const char* kQueueLabel = "test.http.delegate";

// A handler that holds its answer until the test lets it go (or the fixture ends).
class Gate {
 public:
  // The wait checks open_ under the lock, so a gate opened before the handler arrives is not
  // missed. Nothing sets open_ back to false: once open, the gate lets later waiters through at
  // once.
  void wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(m_);
      open_ = true;
    }
    // Notifying after the inner block has released the lock spares a woken handler from blocking
    // on the mutex straight away. All waiters are woken, as more than one request may be held.
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Three kinds of threads meet here: the server's threads run the route handlers, the delegate
// queue runs the completions, and the test's thread starts transfers and checks results. gtest
// builds a new fixture object for each test, so the counter, the gate and the session start fresh
// every time.
class HttpSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_ = &MainLoop::resetForTesting(MainLoop::ClockKind::Manual, true);
    auto& http = server_.http();
    http.Get("/hello", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits_;
      // Echoing the Host header lets a test see which name the client asked for, even though the
      // connection itself goes to loopback.
      res.set_content("hi " + req.get_header_value("Host"), "text/plain");
    });
    http.Post("/upload", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits_;
      // The answer describes the request as the server parsed it, so a test can check what really
      // went over the wire. Three bytes without special headers would give "3 expect=no probe=
      // injected=no".
      std::string seen = std::to_string(req.body.size()) +
                         " expect=" + (req.has_header("Expect") ? "yes" : "no") +
                         " probe=" + req.get_header_value("X-Probe") +
                         " injected=" + (req.has_header("X-Injected") ? "yes" : "no");
      res.set_content(seen, "text/plain");
    });
    http.Get("/redirect",
             [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
    // Redirects to itself without end, so only the client's own limit can finish this transfer.
    http.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    http.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      gate_.wait();
      res.set_content("late", "text/plain");
    });
    ASSERT_TRUE(server_.start());
    useProfile(trustingProfile());
  }

  void TearDown() override {
    // The gate must open first: a /slow handler still parked in wait() would keep a server thread
    // busy while the server is being stopped. Tests that time out or cancel leave the handler
    // parked and rely on this.
    gate_.open();
    session_.reset();  // closes pooled connections before the server stops
  }

  // The working baseline. Tests take a copy and change one thing, such as the trust list or the
  // network state, so a failed transfer can be put down to that change.
  DeviceProfile trustingProfile() {
    DeviceProfile p;
    p.networkState = "wifi";
    server_.applyTo(p);
    return p;
  }
  // Tests call this again in mid-test while keeping the same session_, so their expectations hold
  // only if the session goes by the current environment for each transfer and not by the one it
  // was built under.
  void useProfile(const DeviceProfile& p) { sdk_testing::freshEnvironment(p); }

  // The URL has no port, so HTTPS implies 443; the matching host map key is
  // "sdk.sandbox.test:443", the one the wrong-name case redirects.
  HttpRequest get(const std::string& path) {
    HttpRequest r;
    r.url = "https://sdk.sandbox.test" + path;
    return r;
  }

  struct Delivery {
    HttpResult result;
    bool onDelegateQueue = false;
  };
  // Starts a transfer and waits (in real time) for its completion.
  Delivery fetch(HttpRequest r) {
    // A std::promise can be moved but not copied; sharing it keeps the completion lambda copyable
    // and the promise alive until the lambda is gone. A second completion would make set_value
    // throw, so each transfer must complete once.
    auto promise = std::make_shared<std::promise<Delivery>>();
    auto future = promise->get_future();
    session_->dataTask(std::move(r), [promise](HttpResult result) {
      // The label has to be read inside the completion; after get() the code is back on the test's
      // thread.
      promise->set_value({std::move(result), SerialQueue::currentLabel() == kQueueLabel});
    });
    // Blocks the test's thread without running the main loop, so a completion that needed the loop
    // to turn would hang here. Loop time does not advance meanwhile either.
    return future.get();
  }

  static std::string text(const HttpResult& r) {
    // The marker keeps a missing response or body apart from a body that is present but empty,
    // which gives "".
    if (!r.response || !r.response->body) return "<no body>";
    return std::string(r.response->body->begin(), r.response->body->end());
  }

  MainLoop* loop_ = nullptr;
  sdk_testing::HttpsTestServer server_;
  Gate gate_;
  // Atomic because handlers raise it on server threads while the test reads it on its own.
  std::atomic<int> hits_{0};
  std::unique_ptr<HttpSession> session_ =
      std::make_unique<HttpSession>(std::make_shared<SerialQueue>(kQueueLabel));
};

TEST_F(HttpSessionTest, HostMapReachesTheServerByItsNameWithTheNameChecked) {
  Delivery d = fetch(get("/hello"));
  ASSERT_FALSE(d.result.error) << d.result.error->description();
  EXPECT_TRUE(d.onDelegateQueue);
  EXPECT_EQ(d.result.response->status, 200);
  EXPECT_EQ(text(d.result), "hi sdk.sandbox.test");
  EXPECT_EQ(d.result.response->url, "https://sdk.sandbox.test/hello");
  // The two lookups spell the name in different case on purpose: header names compare without
  // regard to case. The null check must come first, as the next line dereferences the result.
  ASSERT_NE(d.result.response->header("content-type"), nullptr);
  EXPECT_EQ(*d.result.response->header("Content-Type"), "text/plain");
}

TEST_F(HttpSessionTest, RedirectsAreFollowedUpToTheLimit) {
  Delivery d = fetch(get("/redirect"));
  ASSERT_FALSE(d.result.error);
  EXPECT_EQ(text(d.result), "hi sdk.sandbox.test");
  // The response carries the URL that finally answered, not the /redirect the request started
  // from.
  EXPECT_EQ(d.result.response->url, "https://sdk.sandbox.test/hello");

  d = fetch(get("/loop"));
  ASSERT_TRUE(d.result.error);
  EXPECT_EQ(d.result.error->code, platform::url_error::kHTTPTooManyRedirects);
  EXPECT_FALSE(d.result.response);
}

// Needs no server or fixture: allowsLoad decides from the Info dictionary and the URL alone, so
// each rule is a row in a table.
TEST(TransportSecurity, ClearTextGoesOutOnlyWhereTheAppsEntryAllowsIt) {
  auto exception = [](bool insecure, bool subdomains) {
    return Dict{{"NSExceptionAllowsInsecureHTTPLoads", insecure}, {"NSIncludesSubdomains", subdomains}};
  };
  const Dict arbitrary{{"NSAllowsArbitraryLoads", true}};
  const Dict arbitraryButLocal{{"NSAllowsArbitraryLoads", true}, {"NSAllowsLocalNetworking", false}};
  const Dict exactDomain{{"NSExceptionDomains", Dict{{"example.com", exception(true, false)}}}};
  const Dict withSubdomains{{"NSExceptionDomains", Dict{{"example.com", exception(true, true)}}}};
  const Dict arbitraryExceptOne{{"NSAllowsArbitraryLoads", true},
                                {"NSExceptionDomains", Dict{{"bank.test", exception(false, true)}}}};
  // For api.example.com its own exception is the closest match and refuses. For x.api.example.com
  // that exception does not count, since it excludes subdomains, so the search goes on to
  // example.com, which includes them and allows the load.
  const Dict narrowerWins{{"NSExceptionDomains", Dict{{"example.com", exception(true, true)},
                                                      {"api.example.com", exception(false, false)}}}};
  const Dict local{{"NSAllowsLocalNetworking", true}};
  struct Case {
    const char* name;
    Dict entry;
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https always", {}, "https://example.com/", true},
      {"http by default", {}, "http://example.com/", false},
      {"http to loopback by default", {}, "http://127.0.0.1:8080/", false},
      {"a URL without a scheme goes out as http", {}, "example.com/x", false},
      {"arbitrary loads", arbitrary, "http://example.com/", true},
      {"arbitrary loads ignored beside local networking", arbitraryButLocal, "http://example.com/", false},
      {"exception domain", exactDomain, "HTTP://Example.COM:81/a", true},
      {"exception domain: not its subdomain", exactDomain, "http://api.example.com/", false},
      {"exception domain: not a name ending like it", exactDomain, "http://badexample.com/", false},
      {"exception domain: not another", exactDomain, "http://other.test/", false},
      {"exception with subdomains", withSubdomains, "http://a.b.example.com/", true},
      {"an exception decides for its domain alone", arbitraryExceptOne, "http://www.bank.test/", false},
      {"arbitrary loads elsewhere", arbitraryExceptOne, "http://other.test/", true},
      {"the most specific exception wins", narrowerWins, "http://api.example.com/", false},
      {"its parent's rule below a non-inheriting one", narrowerWins, "http://x.api.example.com/", true},
      {"local networking: IPv4", local, "http://127.0.0.1:8080/", true},
      {"local networking: IPv6", local, "http://[::1]:8080/", true},
      {"local networking: unqualified", local, "http://localhost/", true},
      {"local networking: .local", local, "http://printer.local/", true},
      {"local networking: not a public name", local, "http://example.com/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Dict info{{"CFBundleIdentifier", "test.app"}};
    // An empty entry leaves the key out altogether, so the default rows test an app that says
    // nothing about transport security.
    if (!c.entry.empty()) info.set("NSAppTransportSecurity", c.entry);
    EXPECT_EQ(platform::transport_security::allowsLoad(info, c.url), c.allowed) << c.url;
  }
}

// A plain HTTP server on loopback, reached by a name through the host map.
class PlainHttpServer {
 public:
  // Binding happens before the thread starts, so port_ is known to the test's thread and never
  // written again. The constructor then polls up to 2000 times, 1 ms apart, for the server to be
  // running.
  PlainHttpServer() {
    server_.Get("/hello", [this](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.set_content("plain hi", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 2000 && !server_.is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~PlainHttpServer() {
    // Stopping makes listen_after_bind() return, which lets join() finish. The join is required:
    // destroying a std::thread that is still joinable ends the program.
    server_.stop();
    thread_.join();
  }
  std::string hostPort(const std::string& host) const { return host + ":" + std::to_string(port_); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  std::atomic<int> hits{0};

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(HttpSessionTest, ClearTextLoadsFailWithTheSecureConnectionErrorUnlessInfoAllowsThem) {
  PlainHttpServer plain;
  DeviceProfile p = trustingProfile();
  p.hostMap.set(plain.hostPort("insecure.test"), plain.address());
  const std::string url = "http://" + plain.hostPort("insecure.test") + "/hello";
  server_.http().Get("/to-cleartext", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(url, 307);  // a 307 would carry a request body along as it is
  });

  struct Case {
    const char* name;
    std::optional<Dict> entry;  // absent: the Info.json of a fresh app, without one
    bool allowed;
  };
  const Case cases[] = {
      {"no entry", std::nullopt, false},
      {"arbitrary loads", Dict{{"NSAllowsArbitraryLoads", true}}, true},
      {"an exception for the host", sdk_testing::cleartextAllowedFor("insecure.test"), true},
      {"an exception for another host", sdk_testing::cleartextAllowedFor("other.test"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh environment for each case drops the transport security entry set by the case before;
    // it must come before setTransportSecurity, or the new entry would be lost.
    useProfile(p);
    if (c.entry) sdk_testing::setTransportSecurity(*c.entry);
    // The second start is an HTTPS URL that redirects to the cleartext one, so the policy must be
    // applied to each hop and not just to the URL the caller gave.
    for (const std::string& start : {url, std::string("https://sdk.sandbox.test/to-cleartext")}) {
      SCOPED_TRACE(start);
      plain.hits = 0;
      HttpRequest r;
      r.url = start;
      Delivery d = fetch(r);
      if (c.allowed) {
        ASSERT_FALSE(d.result.error) << d.result.error->description();
        EXPECT_EQ(text(d.result), "plain hi");
        EXPECT_EQ(plain.hits.load(), 1);
      } else {
        ASSERT_TRUE(d.result.error);
        EXPECT_TRUE(d.onDelegateQueue);
        EXPECT_EQ(d.result.error->domain, "NSURLErrorDomain");
        EXPECT_EQ(d.result.error->code, platform::url_error::kAppTransportSecurityRequiresSecureConnection);
        // Pins the number as well as the named constant, since code outside may compare with the
        // plain value.
        EXPECT_EQ(d.result.error->code, -1022);
        EXPECT_EQ(
            d.result.error->message,
            "The resource could not be loaded because the App Transport Security policy requires the use "
            "of a secure connection.");
        // The failing URL is the cleartext target in both runs, even when the request started at
        // the HTTPS address.
        EXPECT_EQ(d.result.error->userInfo["NSErrorFailingURLStringKey"].textOr(), url);
        EXPECT_EQ(plain.hits.load(), 0) << "nothing reached the cleartext server";
      }
    }
  }
}

TEST_F(HttpSessionTest, LargeBodyGoesOutWithoutExpectAndHeadersCannotBeSmuggled) {
  HttpRequest r = get("/upload");
  r.method = "POST";
  // 2097159 bytes, large enough that some HTTP clients would by themselves add "Expect:
  // 100-continue" and wait for the server's go-ahead.
  r.body.assign(2 * 1024 * 1024 + 7, 'a');
  // Written out as it is, the line break inside X-Evil would end that header and make X-Injected a
  // header of its own. X-Probe shows that ordinary custom headers still arrive.
  r.headers = {
      {"Content-Type", "application/octet-stream"}, {"X-Probe", "seen"}, {"X-Evil", "x\r\nX-Injected: 1"}};
  Delivery d = fetch(r);
  ASSERT_FALSE(d.result.error) << d.result.error->description();
  EXPECT_EQ(d.result.response->status, 200);
  EXPECT_EQ(text(d.result), std::to_string(r.body.size()) + " expect=no probe=seen injected=no");
}

TEST_F(HttpSessionTest, ServerTheDeviceDoesNotTrustFailsWithTheCertificateError) {
  sdk_testing::TestCertificateAuthority stranger("Stranger CA");
  sdk_testing::HttpsTestServer otherName({"other.test"});
  // Counts into the same hits_ as the main server, so the final zero covers both servers.
  otherName.http().Get("/hello", [this](const httplib::Request&, httplib::Response& res) {
    ++hits_;
    res.set_content("hi", "text/plain");
  });
  ASSERT_TRUE(otherName.start());

  struct Case {
    const char* name;
    DeviceProfile profile;
  };
  DeviceProfile trustsNothing = trustingProfile();
  trustsNothing.trustedCertificates.clear();
  DeviceProfile trustsAStranger = trustingProfile();
  trustsAStranger.trustedCertificates = {stranger.pemPath()};
  DeviceProfile wrongName = trustingProfile();  // trusted issuer, certificate for another name
  // The sandbox name now leads to the server whose certificate is for other.test. Its issuer is
  // trusted on the next line, which leaves the name check as the only reason to fail.
  wrongName.hostMap.set("sdk.sandbox.test:443", otherName.hostPort());
  wrongName.trustedCertificates = {otherName.caPath()};
  const Case cases[] = {
      {"trusts nothing", trustsNothing}, {"trusts another CA", trustsAStranger}, {"wrong name", wrongName}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    useProfile(c.profile);
    Delivery d = fetch(get("/hello"));
    ASSERT_TRUE(d.result.error);
    EXPECT_EQ(d.result.error->domain, "NSURLErrorDomain");
    EXPECT_EQ(d.result.error->code, platform::url_error::kServerCertificateUntrusted);
    EXPECT_NE(d.result.error->message.find("sdk.sandbox.test"), std::string::npos);
    EXPECT_FALSE(d.result.response);
  }
  // The certificate is judged before the request is sent: no handler ran in any of the three
  // cases.
  EXPECT_EQ(hits_.load(), 0);
  // otherName is a local and goes at the end of this body, before TearDown, so the session has to
  // close its pooled connections now. The later reset in TearDown then does nothing.
  session_.reset();
}

TEST_F(HttpSessionTest, ForcedOfflineProfileFailsAtOnceUntilItsSpanEnds) {
  DeviceProfile none = trustingProfile();
  none.networkState = "none";
  useProfile(none);
  Delivery d = fetch(get("/hello"));
  ASSERT_TRUE(d.result.error);
  EXPECT_EQ(d.result.error->code, platform::url_error::kNotConnectedToInternet);
  EXPECT_TRUE(d.onDelegateQueue);

  DeviceProfile briefly = trustingProfile();
  briefly.offlineUntil = 30;
  useProfile(briefly);
  d = fetch(get("/hello"));
  ASSERT_TRUE(d.result.error);
  EXPECT_EQ(d.result.error->code, platform::url_error::kNotConnectedToInternet);
  EXPECT_EQ(hits_.load(), 0);

  // No loop time passed during the fetches above, so both fell within the offline span. Moving the
  // manual clock 30 s reaches its end, and the next request is the first to hit the server.
  loop_->advance(30);
  d = fetch(get("/hello"));
  EXPECT_FALSE(d.result.error);
  EXPECT_EQ(hits_.load(), 1);
}

TEST_F(HttpSessionTest, RequestTimeOutEndsAStalledTransfer) {
  HttpRequest r = get("/slow");
  // Measured in real time: fetch() blocks the thread that would advance the manual clock. The gate
  // stays shut, so the server cannot answer first.
  r.timeout = 0.3;  // the default of 60 s applies when none is given
  Delivery d = fetch(r);
  ASSERT_TRUE(d.result.error);
  EXPECT_EQ(d.result.error->code, platform::url_error::kTimedOut);
  EXPECT_EQ(d.result.error->message, "The request timed out.");
}

TEST_F(HttpSessionTest, ClosedPortAndUnknownHostHaveTheirOwnCodes) {
  struct Case {
    const char* url;
    int code;
  };
  // Each row fails at a different stage: nothing normally listens on port 1, the .invalid domain
  // is reserved and never resolves, and the ftp row uses a known host name so that the scheme is
  // what gets refused.
  const Case cases[] = {
      {"https://127.0.0.1:1/", platform::url_error::kCannotConnectToHost},
      {"https://no-such-host.invalid/", platform::url_error::kCannotFindHost},
      {"ftp://sdk.sandbox.test/file", platform::url_error::kUnsupportedURL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    HttpRequest r;
    r.url = c.url;
    Delivery d = fetch(r);
    ASSERT_TRUE(d.result.error);
    EXPECT_EQ(d.result.error->code, c.code);
  }
}

TEST_F(HttpSessionTest, EveryTransferHoldsTheLoopUntilItsCompletionHasRun) {
  bool completed = false;
  HttpRequest r = get("/slow");
  session_->dataTask(r, [&](HttpResult) { completed = true; });
  // The closed gate keeps the transfer from finishing before this check, which shows that dataTask
  // has already registered it with the loop when it returns.
  EXPECT_EQ(loop_->inFlightCount(), 1);
  gate_.open();
  loop_->runUntilIdle();  // returns only once the transfer has finished
  EXPECT_TRUE(completed);
  EXPECT_EQ(loop_->inFlightCount(), 0);
}

TEST_F(HttpSessionTest, ShutdownCancelsWhatIsStillRunningAndDeliversItOnce) {
  int calls = 0;
  std::optional<platform::Error> error;
  // The lambda writes to locals by reference, which is sound only because destroying the session
  // waits for the completion. The gate stays shut, so the transfer can end by cancellation alone.
  session_->dataTask(get("/slow"), [&](HttpResult r) {
    ++calls;
    error = r.error;
  });
  session_.reset();  // returns after the completion has run
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, platform::url_error::kCancelled);
  EXPECT_EQ(loop_->inFlightCount(), 0);
}

}  // namespace
