// The device's host map in web views: WebKit's connections go through the loopback proxy,
// which sends mapped names to their loopback servers and everything else to its own address,
// while TLS (and the certificate's check against the name) stays end to end.
#include "platform/web/host_map_proxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/ui/window.h"
#include "platform/web/web_view.h"
#include "tests/support/https_test_server.h"
#include "tests/support/testing.h"
#include "tests/support/web_test_support.h"

namespace {

using platform::web::HostMapProxy;
using platform::web::LoadEvent;
using platform::web::LoadEventKind;
using platform::web::WebView;

int connectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(std::uint16_t(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

void sendAll(int fd, const std::string& s) {
  ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
}

// Reads until the peer ends (or 5 s pass).
std::string readToEnd(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, std::size_t(n));
  }
  return out;
}

// A plain TCP server on loopback that answers every connection with what it read, in capitals,
// once the client has ended its side: it shows the tunnel carries bytes both ways and passes
// half-closes on.
class ShoutServer {
 public:
  ShoutServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        timeval tv{5, 0};
        ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string got = readToEnd(c);
        for (auto& ch : got) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        sendAll(c, got);
        ::close(c);
      }
    });
  }
  ~ShoutServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(HostMapProxy, TunnelsMappedNamesAndRefusesWhatItDoesNotForward) {
  ShoutServer shout;
  HostMapProxy proxy;
  std::string error;
  ASSERT_TRUE(proxy.start(&error)) << error;
  proxy.setHostMap({{"Shout.Test:443", "127.0.0.1:" + std::to_string(shout.port())},
                    {"broken.test", "127.0.0.1:1"},  // not host:port: left out
                    {"bad-target.test:443", "nowhere"}});
  EXPECT_EQ(proxy.targetFor("shout.test:443"), "127.0.0.1:" + std::to_string(shout.port()));
  EXPECT_EQ(proxy.targetFor("SHOUT.TEST:443"), "127.0.0.1:" + std::to_string(shout.port()));
  EXPECT_EQ(proxy.targetFor("shout.test:444"), "shout.test:444");  // the port is part of the name
  EXPECT_EQ(proxy.targetFor("bad-target.test:443"), "bad-target.test:443");
  EXPECT_EQ(proxy.targetFor("no-port.test"), "");

  {
    // A tunnel: the answer, then the bytes both ways; the client's end reaches the server,
    // whose answer and end come back.
    int fd = connectLoopback(proxy.port());
    ASSERT_GE(fd, 0);
    sendAll(fd, "CONNECT shout.test:443 HTTP/1.1\r\nHost: shout.test:443\r\n\r\nhello ");
    sendAll(fd, "tunnel");
    ::shutdown(fd, SHUT_WR);
    EXPECT_EQ(readToEnd(fd), "HTTP/1.1 200 Connection Established\r\n\r\nHELLO TUNNEL");
    ::close(fd);
  }

  struct Case {
    const char* what;
    std::string request;
    const char* statusLine;  // empty: closed without an answer
  };
  const Case cases[] = {
      {"origin-form request", "GET /page HTTP/1.1\r\nHost: shout.test\r\n\r\n", "HTTP/1.1 405 "},
      {"https in absolute form", "GET https://shout.test/ HTTP/1.1\r\n\r\n", "HTTP/1.1 405 "},
      {"no version", "CONNECT shout.test:443\r\n\r\n", "HTTP/1.1 400 "},
      {"not HTTP/1", "CONNECT shout.test:443 SPDY/3\r\n\r\n", "HTTP/1.1 400 "},
      {"no port", "CONNECT shout.test HTTP/1.1\r\n\r\n", "HTTP/1.1 400 "},
      {"user in the address", "GET http://me@shout.test/ HTTP/1.1\r\n\r\n", "HTTP/1.1 400 "},
      {"closed port", "CONNECT 127.0.0.1:1 HTTP/1.1\r\n\r\n", "HTTP/1.1 502 "},
      // Plain HTTP to a closed port fails as the server would, with no answer to show.
      {"closed port, plain", "GET http://127.0.0.1:1/ HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", ""},
      {"head too long",
       "GET http://shout.test/ HTTP/1.1\r\nX-Long: " + std::string(HostMapProxy::kMaxHeadBytes, 'a'),
       "HTTP/1.1 431 "},
  };
  for (const auto& c : cases) {
    int fd = connectLoopback(proxy.port());
    ASSERT_GE(fd, 0);
    sendAll(fd, c.request);
    std::string answer = readToEnd(fd);
    if (*c.statusLine)
      EXPECT_EQ(answer.rfind(c.statusLine, 0), 0u) << c.what << ": " << answer;
    else
      EXPECT_EQ(answer, "") << c.what;
    ::close(fd);
  }

  // A plain-HTTP request goes on in origin form, one request per connection, without the
  // proxy's own headers.
  int fd = connectLoopback(proxy.port());
  ASSERT_GE(fd, 0);
  sendAll(fd,
          "GET http://shout.test:443/a/b?c=d HTTP/1.1\r\nHost: shout.test\r\nProxy-Connection: keep-alive\r\n"
          "Connection: keep-alive\r\nX-Kept: yes\r\n\r\n");
  ::shutdown(fd, SHUT_WR);
  EXPECT_EQ(readToEnd(fd),
            "GET /A/B?C=D HTTP/1.1\r\nHOST: SHOUT.TEST\r\nX-KEPT: YES\r\nCONNECTION: CLOSE\r\n\r\n");
  ::close(fd);
}

TEST(HostMapProxy, ATunnelOneSideOfWhichHasEndedClosesWhenQuiet) {
  // A target that accepts (the kernel's backlog) and then neither reads, answers nor closes.
  int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
  HostMapProxy proxy;
  ASSERT_TRUE(proxy.start());
  int fd = connectLoopback(proxy.port());
  ASSERT_GE(fd, 0);
  timeval tv{time_t(HostMapProxy::kHalfClosedSeconds) + 5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sendAll(fd, "CONNECT 127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + " HTTP/1.1\r\n\r\n");
  ::shutdown(fd, SHUT_WR);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(readToEnd(fd), "HTTP/1.1 200 Connection Established\r\n\r\n");
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(took, HostMapProxy::kHalfClosedSeconds - 0.5);
  EXPECT_LE(took, HostMapProxy::kHalfClosedSeconds + 2);  // closed by the proxy, not the read's time-out
  ::close(fd);
  ::close(silent);
}

// Web views on a device whose host map sends two names to one loopback HTTPS server (whose
// certificate names sdk.sandbox.test and localhost) and a third to a plain HTTP server.
class WebHostMapTest : public sdk_testing::FreshDevice {
 protected:
  WebHostMapTest() {
    auto serve = [this](httplib::Server& s, const char* scheme) {
      s.Get("/page", [this, scheme](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> g(m_);
        hosts_.push_back(std::string(scheme) + " " + req.get_header_value("Host"));
        res.set_content("<html><head><title>reached</title></head><body>reached</body></html>", "text/html");
      });
    };
    serve(server_.http(), "https");
    serve(plain_, "http");
    started_ = server_.start();
    plainPort_ = plain_.bind_to_any_port("127.0.0.1");
    plainThread_ = std::thread([this] { plain_.listen_after_bind(); });
  }
  ~WebHostMapTest() override {
    plain_.stop();
    plainThread_.join();
  }

  platform::DeviceProfile profile() const override {
    platform::DeviceProfile p;
    p.trustedCertificates = {server_.caPath()};
    p.hostMap.set("sdk.sandbox.test:443", server_.hostPort());
    p.hostMap.set("wrongname.test:443", server_.hostPort());
    p.hostMap.set("plain.sandbox.test:80", "127.0.0.1:" + std::to_string(plainPort_));
    return p;
  }

  void SetUp() override {
    sdk_testing::FreshDevice::SetUp();
    SKIP_WITHOUT_WEB_VIEW();
    ASSERT_TRUE(started_);
    ASSERT_GT(plainPort_, 0);
    // The plain server's page is cleartext: the app allows it in web content.
    env().mutableInfo().set("NSAppTransportSecurity",
                            platform::Dict{{"NSAllowsArbitraryLoadsInWebContent", true}});
    window_ = std::make_shared<platform::ui::Window>();
    window_->makeKeyAndVisible();
    web_ = std::make_shared<WebView>(platform::ui::Rect{0, 0, 320, 240});
    window_->addSubview(web_);
    web_->setLoadEventHandler([this](const LoadEvent& e) { events_.push_back(e); });
  }
  void TearDown() override {
    if (web_) web_->close();
    web_.reset();
    window_.reset();
    sdk_testing::FreshDevice::TearDown();
  }

  std::vector<std::string> takeHosts() {
    std::lock_guard<std::mutex> g(m_);
    return std::exchange(hosts_, {});
  }

  sdk_testing::HttpsTestServer server_;
  httplib::Server plain_;
  int plainPort_ = -1;
  std::thread plainThread_;
  bool started_ = false;
  std::mutex m_;
  std::vector<std::string> hosts_;
  std::shared_ptr<platform::ui::Window> window_;
  std::shared_ptr<WebView> web_;
  std::vector<LoadEvent> events_;
};

TEST_F(WebHostMapTest, MappedNamesReachTheirServerOthersGoToTheirOwnAddress) {
  struct Case {
    std::string url;
    bool loads;
    std::string seenHost;  // what the server saw in the Host header; empty: nothing reached it
  };
  const std::string direct = "localhost:" + std::to_string(server_.port());
  const Case cases[] = {
      // The name the init answer's addresses use, mapped to the loopback server.
      {"https://sdk.sandbox.test/page", true, "https sdk.sandbox.test"},
      // Not in the map: connects to the name's own address (the same server here).
      {"https://" + direct + "/page", true, "https " + direct},
      // Not in the map and not resolvable: not rewritten to any mapped server.
      {"https://unmapped.sandbox.test/page", false, ""},
      // Mapped, but the server's certificate does not name it: TLS is checked end to end.
      {"https://wrongname.test/page", false, ""},
      // Plain HTTP in absolute form, mapped to the plain server.
      {"http://plain.sandbox.test/page", true, "http plain.sandbox.test"},
  };
  for (const auto& c : cases) {
    events_.clear();
    web_->load({c.url, {}});
    auto ended = [&] {
      return !events_.empty() &&
             (events_.back().kind == LoadEventKind::Finished || events_.back().kind == LoadEventKind::Failed);
    };
    ASSERT_TRUE(sdk_testing::runWebUntil(ended, 20)) << c.url;
    EXPECT_EQ(events_.back().kind == LoadEventKind::Finished, c.loads)
        << c.url << ": " << events_.back().error.domain << " " << events_.back().error.message;
    std::vector<std::string> hosts = takeHosts();
    if (c.seenHost.empty()) {
      EXPECT_TRUE(hosts.empty()) << c.url << " reached a server as " << hosts.front();
    } else {
      EXPECT_EQ(hosts, std::vector<std::string>{c.seenHost}) << c.url;
      EXPECT_TRUE(sdk_testing::runWebUntil([&] { return web_->title() == "reached"; }, 3)) << c.url;
    }
  }
}

}  // namespace
