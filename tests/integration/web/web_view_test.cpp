// The web view on WebKitGTK against an HTTPS server on loopback, on the manual clock.
#include "platform/web/web_view.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/device/environment.h"
#include "platform/foundation/main_loop.h"
#include "platform/ui/controls.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"
#include "tests/support/child_process.h"
#include "tests/support/https_test_server.h"
#include "tests/support/testing.h"
#include "tests/support/web_test_support.h"

namespace {

using platform::Dict;
using platform::Error;
using platform::MainLoop;
using platform::Value;
using platform::ui::Rect;
using platform::web::LoadEvent;
using platform::web::LoadEventKind;
using platform::web::NavigationAction;
using platform::web::NavigationPolicy;
using platform::web::ScriptDialog;
using platform::web::ScriptDialogAnswer;
using platform::web::ScriptDialogKind;
using platform::web::ScriptMessage;
using platform::web::UrlRequest;
using platform::web::WebView;

// Real elapsed time, for the limits on how long a load takes. MainLoop's clock cannot serve there,
// since the tests assert that it stands still while a load runs.
double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Resident memory of this process in KiB.
long residentKiB() {
  // statm counts in pages, and its second number is the resident part. With 4096-byte pages the
  // factor is 4, so 2500 resident pages give 10000 KiB. If the read fails, the result is 0.
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Resident memory of this process's descendants in KiB (WebKit's network and web processes).
long descendantsResidentKiB() {
  // Two passes are needed: /proc may list a child before its parent, so parents and sizes are
  // collected first and ancestry is worked out afterwards.
  std::map<int, int> parent;
  std::map<int, long> rss;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    // Processes are the entries whose names are numbers; the others, such as "self" or "meminfo",
    // would make std::stoi throw.
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream status(entry.path() / "status");
    std::string line;
    // Both values stay 0 if the process ends between the listing and the read, or if it has no
    // VmRSS line, as with kernel threads. Such an entry adds nothing to the total.
    int pid = std::stoi(name), ppid = 0;
    long kib = 0;
    while (std::getline(status, line)) {
      if (line.rfind("PPid:", 0) == 0) ppid = std::atoi(line.c_str() + 5);
      if (line.rfind("VmRSS:", 0) == 0) kib = std::atol(line.c_str() + 6);
    }
    parent[pid] = ppid;
    rss[pid] = kib;
  }
  long total = 0;
  int self = int(getpid());
  for (const auto& [pid, kib] : rss) {
    // Climbs from a process towards init until it meets this one. With self 100, child 200 and
    // grandchild 300, the walk from 300 goes 200, 100 and counts it. It starts at the parent, so
    // this process's own memory is left out. An unknown parent reads as 0 and ends the walk; the
    // guard bounds it if pids were reused during the scan and form a loop.
    for (int p = parent[pid], guard = 0; p > 1 && guard < 64; p = parent[p], ++guard)
      if (p == self) {
        total += kib;
        break;
      }
  }
  return total;
}

// A TCP port that accepts connections (the kernel's backlog) and never answers.
class SilentServer {
 public:
  // Port 0 lets the kernel pick a free port, which getsockname then reads back. Nothing calls
  // accept: the kernel completes the handshake from the backlog of 16, so a client connects, sends
  // its request and waits for an answer that does not come.
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  // Closing the socket gives the port up, and later connections to it are refused.
  // LoadsThatCannotFinishFail relies on this to get a closed port.
  ~SilentServer() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// One request as a server received it. The fixture's HTTPS server and PlainServer both record
// these, so a test can compare what arrived at either.
struct SeenRequest {
  std::string path;
  std::string token;  // the X-Probe-Token header
};

// Fixture with one HTTPS server, one window and one web view per test. Requests are recorded in
// seen_ on the server's threads and load events in events_ by the view's handler, so a test can
// check both what the view reported and what really went over the network.
class WebViewTest : public sdk_testing::FreshDevice {
 protected:
  // Makes the device trust the test server's own certificate authority; without it the https pages
  // would fail on their certificate.
  platform::DeviceProfile profile() const override {
    platform::DeviceProfile p;
    p.trustedCertificates = {server_.caPath()};
    return p;
  }

  void SetUp() override {
    sdk_testing::FreshDevice::SetUp();
    SKIP_WITHOUT_WEB_VIEW();
    // Some cases load plain-HTTP listeners (silent, refused): the app allows cleartext pages.
    env().mutableInfo().set("NSAppTransportSecurity", Dict{{"NSAllowsArbitraryLoadsInWebContent", true}});
    // Registers a fixed page whose handler first records the request. The html is captured by
    // value because the handler runs long after SetUp has returned.
    auto page = [this](const std::string& path, std::string html) {
      server_.http().Get(path, [this, path, html](const httplib::Request& req, httplib::Response& res) {
        {
          // The handlers run on the server's threads while the test reads the list, hence the
          // lock.
          std::lock_guard<std::mutex> g(m_);
          seen_.push_back({req.path, req.get_header_value("X-Probe-Token")});
        }
        // Cacheable on purpose: a load that used a cached copy would not reach the server.
        res.set_header("Cache-Control", "max-age=3600");
        res.set_content(html, "text/html");
      });
    };
    page("/start", R"(<html><head><title>start</title></head><body><p id="p">hello</p></body></html>)");
    page("/target", R"(<html><head><title>target</title></head><body>target</body></html>)");
    page("/forbidden", R"(<html><head><title>forbidden</title></head><body></body></html>)");
    // The window is opened from a timer, not during parsing, so the request may come before or
    // after the end of the opener's own load.
    page("/opener", R"(<html><head><title>opener</title></head><body><script>
          setTimeout(function () { window.open('/target'); }, 20);</script></body></html>)");
    // Each dialog call blocks the script until it is answered. The message at the end is therefore
    // posted only after all three answers, and it carries what the page got from them.
    page("/dialogs", R"(<html><head><title>dialogs</title></head><body><script>
          alert('hello there');
          var c = confirm('sure?');
          var p = prompt('name?', 'default name');
          window.webkit.messageHandlers.probe.postMessage({confirmed: c, prompt: p});
        </script></body></html>)");
    page("/colour", R"(<html><head><style>html, body { margin: 0; height: 100%; background: rgb(0, 200, 0); }
          </style></head><body><h1 style="margin: 0; font: 20px sans-serif; color: white">web content</h1>
          </body></html>)");
    // A redirect to ?to=<address>, seen like a page.
    server_.http().Get("/redirect", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // The redirect itself is recorded too, so a test can tell the headers of the first request
        // from those of the one that follows.
        std::lock_guard<std::mutex> g(m_);
        seen_.push_back({req.path, req.get_header_value("X-Probe-Token")});
      }
      res.set_redirect(req.get_param_value("to"), 302);
    });
    // The main frame posts; an iframe of another origin (localhost, the same server) tries to,
    // through its own handlers and through its parent's.
    server_.http().Get("/framed", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // The token is left empty here, as no test looks at it for this page.
        std::lock_guard<std::mutex> g(m_);
        seen_.push_back({req.path, ""});
      }
      res.set_content(R"(<html><head><title>framed</title></head><body><script>
          window.webkit.messageHandlers.probe.postMessage('from the main frame');</script>
          <iframe src="https://localhost:)" +
                          std::to_string(server_.port()) + R"(/child"></iframe></body></html>)",
                      "text/html");
    });
    // Three attempts to reach the app from the iframe: through its own handlers, through the
    // parent's, and by sending the top document a made-up bridge event. Each has its own try,
    // because touching a document of another origin throws and would otherwise stop the later
    // attempts.
    page("/child", R"(<html><body><script>
          try { window.webkit.messageHandlers.probe.postMessage('from the iframe'); } catch (e) {}
          try { parent.webkit.messageHandlers.probe.postMessage('through the parent'); } catch (e) {}
          try { top.document.dispatchEvent(new CustomEvent('platform-web-bridge-message',
                {detail: 'probe\n"forged"'})); } catch (e) {}
          document.title = 'child ran';</script></body></html>)");
    // The routes are registered before the server starts. If it does not start, SetUp returns here
    // with web_ and window_ still null.
    ASSERT_TRUE(server_.start());
    window_ = std::make_shared<platform::ui::Window>();
    window_->makeKeyAndVisible();
    web_ = std::make_shared<WebView>(Rect{0, 0, 320, 240});
    window_->addSubview(web_);
    // loadAndWait depends on this handler: a test that clears the delegates has to set it again
    // before its next load.
    web_->setLoadEventHandler([this](const LoadEvent& e) { events_.push_back(e); });
  }

  // The view is closed and released before its window, and both before the base class takes the
  // device down. web_ is checked because SetUp can return before creating it.
  void TearDown() override {
    if (web_) web_->close();
    web_.reset();
    window_.reset();
    sdk_testing::FreshDevice::TearDown();
  }

  // Returns a copy, so callers can walk the list without holding the lock while the server goes on
  // adding to it.
  std::vector<SeenRequest> seen() {
    std::lock_guard<std::mutex> g(m_);
    return seen_;
  }
  // Counts requests that reached the server, which is how the tests show that a refused load sent
  // nothing or that a page was fetched once.
  int hits(const std::string& path) {
    int n = 0;
    for (auto& r : seen())
      if (r.path == path) ++n;
    return n;
  }

  bool lastIs(LoadEventKind kind) { return !events_.empty() && events_.back().kind == kind; }
  // Loads and waits for the load to end; answers whether it finished.
  bool loadAndWait(const UrlRequest& request) {
    // Events of an earlier load must go first; an old Finished at the end of the list would
    // satisfy the wait before the new load began.
    events_.clear();
    web_->load(request);
    // The result of the wait is not checked here. If time runs out, the last event is neither kind
    // and the function answers false.
    sdk_testing::runWebUntil(
        [&] { return lastIs(LoadEventKind::Finished) || lastIs(LoadEventKind::Failed); });
    if (lastIs(LoadEventKind::Failed))
      std::printf("load of %s failed: %s %lld %s\n", request.url.c_str(), events_.back().error.domain.c_str(),
                  (long long)events_.back().error.code, events_.back().error.message.c_str());
    return lastIs(LoadEventKind::Finished);
  }
  // A path on the HTTPS server, with no extra headers.
  bool loadAndWait(const std::string& path) { return loadAndWait(UrlRequest{server_.url(path), {}}); }

  // Evaluates and waits for the answer.
  Value evaluate(const std::string& script, std::optional<Error>* error = nullptr) {
    bool done = false;
    Value out;
    web_->evaluateJavaScript(script, [&](const Value& v, const Error* e) {
      out = v;
      // Written only on failure, so an optional that was empty before the call stays empty when
      // the script succeeds.
      if (error && e) *error = *e;
      done = true;
    });
    EXPECT_TRUE(sdk_testing::runWebUntil([&] { return done; })) << script;
    return out;
  }

  sdk_testing::HttpsTestServer server_;
  // Guards seen_, which the server's threads and the test both use.
  std::mutex m_;
  std::vector<SeenRequest> seen_;
  std::shared_ptr<platform::ui::Window> window_;
  std::shared_ptr<WebView> web_;
  // Events of web_ since the last clear(), in the order reported. Views that a test creates itself
  // have their own lists.
  std::vector<LoadEvent> events_;
};

// Checks the exact sequence of events, not just the last one. The custom header proves itself on
// the server's side, through the recorded token.
TEST_F(WebViewTest, LoadReportsItsEventsAndSendsTheHeaderEveryTime) {
  UrlRequest request{server_.url("/start"), {{"X-Probe-Token", "tok-123"}}};
  // Twice: the second load must reach the server again although the page may be cached.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(loadAndWait(request)) << "round " << round;
    // loadAndWait empties events_ at each round, so this compares the events of a single load.
    std::vector<LoadEventKind> kinds;
    for (auto& e : events_) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<LoadEventKind>{LoadEventKind::Started, LoadEventKind::Committed,
                                                 LoadEventKind::Finished}));
  }
  auto requests = seen();
  // The page allows caching for an hour, so a second load served from the cache would leave one
  // request here.
  ASSERT_EQ(requests.size(), 2u);
  for (auto& r : requests) EXPECT_EQ(r.token, "tok-123");
  EXPECT_EQ(web_->url(), server_.url("/start"));
  // The title comes with the page's content, possibly just after the load's end.
  EXPECT_TRUE(sdk_testing::runWebUntil([&] { return web_->title() == "start"; }));
  EXPECT_FALSE(web_->isLoading());
}

TEST_F(WebViewTest, UserScriptRunsAtDocumentEndAndMessagesCarryTheirBody) {
  std::vector<ScriptMessage> messages;
  // Both handlers append to the same list, which lets the test check the order of messages across
  // two names.
  web_->addScriptMessageHandler("probe", [&](const ScriptMessage& m) { messages.push_back(m); });
  web_->addScriptMessageHandler("other", [&](const ScriptMessage& m) { messages.push_back(m); });
  // At document end the body's elements exist.
  web_->addUserScript({R"(window.webkit.messageHandlers.probe.postMessage(
      {found: document.getElementById('p') !== null, n: 3, half: 0.5, list: [1, 'a'], text: 'ü'});
      window.webkit.messageHandlers.other.postMessage('plain text');)"});
  ASSERT_TRUE(loadAndWait("/start"));
  ASSERT_TRUE(sdk_testing::runWebUntil([&] { return messages.size() >= 2; }));
  ASSERT_EQ(messages[0].name, "probe");
  const Dict* body = messages[0].body.dict();
  ASSERT_NE(body, nullptr) << messages[0].body.toJson();
  // The body crosses from JavaScript as a typed value: a boolean, a whole number that equals the
  // integer 3, a fraction, a mixed list and text outside ASCII each have to survive.
  EXPECT_EQ((*body)["found"], Value(true));
  EXPECT_EQ((*body)["n"], Value(3));
  EXPECT_EQ((*body)["half"], Value(0.5));
  EXPECT_EQ((*body)["list"], Value(platform::List{Value(1), Value("a")}));
  EXPECT_EQ((*body)["text"], Value("ü"));
  EXPECT_EQ(messages[1].name, "other");
  EXPECT_EQ(messages[1].body, Value("plain text"));

  // Cleared delegates drop the page's messages quietly.
  web_->clearDelegates();
  messages.clear();
  // The page's post must not only be dropped but also cause no complaint, so stderr is searched
  // for a report that a script threw.
  testing::internal::CaptureStderr();
  evaluate("window.webkit.messageHandlers.probe.postMessage('dropped'); 1");
  // The condition is never true, so this simply runs the loop for 0.3 seconds. A message that was
  // wrongly let through has that long to appear.
  sdk_testing::runWebUntil([] { return false; }, 0.3);
  std::string complaints = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(complaints.find("threw"), std::string::npos) << complaints;
  // The handlers are put back after clearDelegates(): loadAndWait needs the load events, and the
  // probe handler has to be there to show that the removed script no longer posts.
  web_->addScriptMessageHandler("probe", [&](const ScriptMessage& m) { messages.push_back(m); });
  web_->setLoadEventHandler([this](const LoadEvent& e) { events_.push_back(e); });

  // Removed handlers and scripts are gone for the next page.
  web_->removeScriptMessageHandler("other");
  // Left in place, the script would post to "probe" during the next load and the list would not be
  // empty.
  web_->removeAllUserScripts();
  messages.clear();
  ASSERT_TRUE(loadAndWait("/start"));
  // typeof yields "undefined" for a missing property, so the absence of the handler shows up as a
  // value and not as a script error.
  auto posted = evaluate("typeof window.webkit.messageHandlers.other");
  EXPECT_EQ(posted, Value("undefined"));
  EXPECT_TRUE(messages.empty());
}

// A refused navigation must leave no trace: no load events, no request at the server, the same
// address and a page whose scripts go on running.
TEST_F(WebViewTest, CancelledNavigationsNeverReachTheNetworkAndThePageStays) {
  std::vector<NavigationAction> asked;
  web_->setNavigationDecider([&](const NavigationAction& a) {
    asked.push_back(a);
    // Refuses any address that contains "forbidden" and any that begins with the app's own scheme.
    // The first load of /start passes through the same decider and is allowed.
    bool refused = a.url.find("forbidden") != std::string::npos || a.url.rfind("velmora-sdk:", 0) == 0;
    return refused ? NavigationPolicy::Cancel : NavigationPolicy::Allow;
  });
  std::vector<ScriptMessage> messages;
  web_->addScriptMessageHandler("probe", [&](const ScriptMessage& m) { messages.push_back(m); });
  ASSERT_TRUE(loadAndWait("/start"));

  // newWindow is the value the decider should be told: false for navigations of the page itself,
  // true for window.open.
  struct Case {
    const char* name;
    const char* script;
    bool newWindow;
  };
  const Case cases[] = {
      {"location", "location.href = '/forbidden';", false},
      {"own scheme link",
       "var a = document.createElement('a'); a.href = 'velmora-sdk://closePage?x=1';"
       "document.body.appendChild(a); a.click();",
       false},
      {"new window", "window.open('/forbidden');", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All three lists are emptied, so each case sees only the questions, messages and events that
    // it caused itself.
    asked.clear();
    messages.clear();
    events_.clear();
    // The timer posts the title 200 ms after the navigation was asked for. Had the navigation gone
    // through, the page would have been replaced and "start" would not arrive.
    evaluate(std::string(c.script) +
             " setTimeout(function () {"
             " window.webkit.messageHandlers.probe.postMessage(document.title); }, 200);");
    ASSERT_TRUE(sdk_testing::runWebUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages[0].body, Value("start"));  // the page's script still runs, on the same page
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().newWindow, c.newWindow);
    EXPECT_EQ(web_->url(), server_.url("/start"));
    EXPECT_TRUE(events_.empty()) << "a refused navigation starts no load";
  }
  EXPECT_EQ(hits("/forbidden"), 0);
  // One request for the whole test: refusing a navigation does not reload the page that stays.
  EXPECT_EQ(hits("/start"), 1);
}

TEST_F(WebViewTest, NewWindowRequestsLoadInTheSameView) {
  long views = WebView::liveCount();
  // loadAndWait would not do here, since it returns at the first Finished and the opener leads to
  // a second load.
  web_->load(UrlRequest{server_.url("/opener"), {}});
  // The opener's timer may fire before or after its own load is reported finished.
  auto finished = [&](const std::string& path) {
    // Searches the whole list by address, because the events of both loads are in it and their
    // order is not fixed.
    for (auto& e : events_)
      if (e.kind == LoadEventKind::Finished && e.url == server_.url(path)) return true;
    return false;
  };
  ASSERT_TRUE(sdk_testing::runWebUntil([&] { return finished("/opener") && finished("/target"); }));
  EXPECT_EQ(web_->url(), server_.url("/target"));
  EXPECT_EQ(evaluate("document.title"), Value("target"));
  // No second view was made for the new window, not even one that is kept hidden.
  EXPECT_EQ(WebView::liveCount(), views);
  EXPECT_EQ(hits("/target"), 1);
}

// The handler gets a reply function and may call it at once or later. Both ways are used: confirm
// and prompt are answered inside the handler, the alert from a task posted to the loop.
TEST_F(WebViewTest, ScriptDialogsWaitForTheirAnswers) {
  struct Case {
    // The first two are what the app answers, the last two what the page's script should see as a
    // result.
    ScriptDialogAnswer confirm, prompt;
    Value confirmed, prompted;
  };
  // In the second case the prompt is refused although text is given: the page must get null, as
  // from a cancelled prompt(), and not "ignored".
  const Case cases[] = {
      {{true, ""}, {true, "velmora"}, Value(true), Value("velmora")},
      {{false, ""}, {false, "ignored"}, Value(false), Value::null()},
  };
  for (const auto& c : cases) {
    std::vector<ScriptDialog> dialogs;
    // Set anew in each round, since it refers to that round's answers and its own list of dialogs.
    web_->setScriptDialogHandler([&](const ScriptDialog& d, std::function<void(ScriptDialogAnswer)> reply) {
      dialogs.push_back(d);
      if (d.kind == ScriptDialogKind::Confirm) reply(c.confirm);
      if (d.kind == ScriptDialogKind::Prompt) reply(c.prompt);
      if (d.kind == ScriptDialogKind::Alert) {
        // Answered later (another task): the page waits.
        MainLoop::shared().post([reply] { reply({}); });
      }
    });
    std::vector<ScriptMessage> messages;
    web_->addScriptMessageHandler("probe", [&](const ScriptMessage& m) { messages.push_back(m); });
    ASSERT_TRUE(loadAndWait("/dialogs"));
    ASSERT_TRUE(sdk_testing::runWebUntil([&] { return !messages.empty(); }));
    // Three dialogs in the order the script calls them. The confirm can come only after the
    // alert's late answer, because the page waits for it.
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(dialogs[0].kind, ScriptDialogKind::Alert);
    EXPECT_EQ(dialogs[0].message, "hello there");
    EXPECT_EQ(dialogs[1].kind, ScriptDialogKind::Confirm);
    EXPECT_EQ(dialogs[1].message, "sure?");
    EXPECT_EQ(dialogs[2].kind, ScriptDialogKind::Prompt);
    EXPECT_EQ(dialogs[2].defaultText, "default name");
    const Dict* body = messages[0].body.dict();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ((*body)["confirmed"], c.confirmed);
    EXPECT_EQ((*body)["prompt"], c.prompted);
  }
}

TEST_F(WebViewTest, EvaluateAnswersTheScriptsValueInOrder) {
  ASSERT_TRUE(loadAndWait("/start"));
  struct Case {
    const char* script;
    Value expected;
    bool fails;
  };
  // null and undefined are kept apart: a null inside an object arrives as Value::null(), while a
  // script whose result is undefined answers an empty Value. A script that throws reports an error
  // in place of a value.
  const Case cases[] = {
      {"1 + 2", Value(3), false},
      {"'a' + 'b'", Value("ab"), false},
      {"({x: [1, 2], y: null})",
       Value(Dict{{"x", Value(platform::List{Value(1), Value(2)})}, {"y", Value::null()}}), false},
      {"document.title", Value("start"), false},
      {"undefined", Value(), false},
      {"throw new Error('boom')", Value(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    std::optional<Error> error;
    Value v = evaluate(c.script, &error);
    EXPECT_EQ(error.has_value(), c.fails);
    if (c.fails && error) {
      EXPECT_EQ(error->code, platform::web::kWebViewScriptFailed);
    }
    if (!c.fails) {
      EXPECT_EQ(v, c.expected) << v.toJson();
    }
  }
  // Fired back to back, scripts run in the order given.
  std::vector<Value> answers;
  for (int i = 0; i < 5; ++i)
    web_->evaluateJavaScript(
        "window.order = (window.order || '') + '" + std::to_string(i) + "'; window.order",
        [&](const Value& v, const Error*) { answers.push_back(v); });
  ASSERT_TRUE(sdk_testing::runWebUntil([&] { return answers.size() == 5; }));
  // Each script adds its digit to the text left by the one before, so the answers grow from "0" to
  // "01" and so on. The last is "01234" only if all five ran in the order given.
  EXPECT_EQ(answers.back(), Value("01234"));
}

// Each case must end with exactly one Failed event, whether the failure comes from the view's own
// time-out, from the network or from an address that cannot be used.
TEST_F(WebViewTest, LoadsThatCannotFinishFail) {
  SilentServer silent;
  // A closed port: find one by binding and letting go.
  int closedPort;
  {
    // The inner scope destroys this server at once and so closes its port, while silent keeps a
    // different port open for the whole test.
    SilentServer gone;
    closedPort = gone.port();
  }
  struct Case {
    const char* name;
    UrlRequest request;
    // Empty where the error is WebKit's own; the test then checks only that the domain is not the
    // SDK's and that there is a message.
    std::string domain;
    int code;  // 0: any
    // Limits in real seconds. The lower one shows that the time-out did not fire early, the upper
    // one that a failure is not held back until some longer limit.
    double minSeconds, maxSeconds;
  };
  // The number after the headers is the request's time-out in seconds. The first case sets 1.0 and
  // must fail after 0.9 to 6 seconds; the refused one sets 5.0 but must fail within 4, that is, by
  // the refusal and not by the time-out.
  const Case cases[] = {
      {"never answers",
       {"http://127.0.0.1:" + std::to_string(silent.port()) + "/", {}, 1.0},
       platform::web::kWebViewErrorDomain,
       platform::web::kWebViewTimedOut,
       0.9,
       6},
      // WebKit's own error (its domain and code) passes through.
      {"refused", {"http://127.0.0.1:" + std::to_string(closedPort) + "/", {}, 5.0}, "", 0, 0, 4},
      {"empty address", {"", {}}, platform::web::kWebViewErrorDomain, platform::web::kWebViewBadUrl, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double t0 = steadySeconds();
    // Taken beside the real time: the load may last seconds, yet the loop's manual clock must show
    // the very same value afterwards, so an exact comparison is right.
    double v0 = MainLoop::shared().now();
    EXPECT_FALSE(loadAndWait(c.request));
    double took = steadySeconds() - t0;
    ASSERT_TRUE(lastIs(LoadEventKind::Failed));
    int failed = 0;
    // Adds 1 for each Failed event, as true counts as 1. A second report of the same failure would
    // be caught here.
    for (auto& e : events_) failed += e.kind == LoadEventKind::Failed;
    EXPECT_EQ(failed, 1);
    if (c.domain.empty()) {
      EXPECT_NE(events_.back().error.domain, platform::web::kWebViewErrorDomain);
      EXPECT_FALSE(events_.back().error.message.empty());
    } else {
      EXPECT_EQ(events_.back().error.domain, c.domain) << events_.back().error.message;
    }
    if (c.code) {
      EXPECT_EQ(events_.back().error.code, c.code);
    }
    EXPECT_GE(took, c.minSeconds);
    EXPECT_LE(took, c.maxSeconds);
    EXPECT_FALSE(web_->isLoading());
    EXPECT_EQ(MainLoop::shared().now(), v0) << "virtual time stands still while a load runs";
  }
  // The view still works after failures.
  EXPECT_TRUE(loadAndWait("/start"));
}

TEST_F(WebViewTest, SnapshotsAndScreenshotsShowThePage) {
  auto label = std::make_shared<platform::ui::Label>("above the page");
  // The label covers y from 250 to 290, just below the view, which ends at 240.
  label->setFrame({0, 250, 320, 40});
  window_->addSubview(label);
  window_->setBackgroundColor(platform::ui::Color::white());
  ASSERT_TRUE(loadAndWait("/colour"));

  std::shared_ptr<platform::ui::Image> picture;
  bool done = false;
  web_->takeSnapshot([&](std::shared_ptr<platform::ui::Image> img) {
    picture = img;
    done = true;
  });
  ASSERT_TRUE(sdk_testing::runWebUntil([&] { return done; }));
  ASSERT_TRUE(picture);
  // Frames are in points and pictures in pixels: at a scale of 2, the view of 320 by 240 gives a
  // picture of 640 by 480.
  double scale = platform::ui::Screen::main().scale();
  EXPECT_EQ(picture->pixelWidth(), int(320 * scale));
  EXPECT_EQ(picture->pixelHeight(), int(240 * scale));
  // The middle lies well below the heading at the top, so it shows plain background. Green 200 of
  // 255 is about 0.78; the tolerance of 0.02 allows about 5 steps of 255.
  auto c = picture->colorAt(picture->pixelWidth() / 2, picture->pixelHeight() / 2);
  EXPECT_NEAR(c.g, 200 / 255.0, 0.02);
  EXPECT_NEAR(c.r, 0, 0.02);

  // The toolkit's screenshot draws the page where the view is.
  std::string png = std::string(SDK_BINARY_DIR) + "/web_view_screenshot.png";
  ASSERT_TRUE(platform::ui::Renderer::writeScreenshot(png));
  auto screen = platform::ui::Renderer::renderScreen();
  ASSERT_TRUE(screen);
  // The view sits at the window's origin, so its middle is at (160, 120) points on the screen as
  // well.
  auto inPage = screen->colorAt(int(160 * scale), int(120 * scale));
  EXPECT_NEAR(inPage.g, 200 / 255.0, 0.02);
  // y = 300 is below both the view (240) and the label (290), so the window's own background shows
  // there.
  auto outside = screen->colorAt(int(160 * scale), int(300 * scale));
  EXPECT_NEAR(outside.g, 1.0, 0.02) << "the window's white below the page";
  // A hidden web view is not drawn.
  web_->setHidden(true);
  auto hidden = platform::ui::Renderer::renderScreen();
  // Red tells the two apart best: it is 0 on the page's green and 1 on the window's white.
  EXPECT_NEAR(hidden->colorAt(int(160 * scale), int(120 * scale)).r, 1.0, 0.02);
}

// close() is called while a script and a snapshot are still under way. Both must complete, with an
// error and with no picture, and nothing from the page may arrive afterwards. The memory figures
// are printed and recorded but not asserted, as they vary between runs.
TEST_F(WebViewTest, ClosingFreesThePageAndEndsItsWork) {
  long before = residentKiB(), webBefore = descendantsResidentKiB();
  ASSERT_TRUE(loadAndWait("/start"));
  long open = residentKiB(), webOpen = descendantsResidentKiB();
  // Taken while the view is open, so it includes that view; once it is closed the count must be
  // one less.
  long views = WebView::liveCount();
  bool evaluated = false;
  std::optional<Error> error;
  int messages = 0;
  web_->addScriptMessageHandler("probe", [&](const ScriptMessage&) { ++messages; });
  // The script would post a message from a timer. It is sent just before close(), so the message
  // shows whether the page went on working after it.
  web_->evaluateJavaScript(
      "setTimeout(function () { window.webkit.messageHandlers.probe.postMessage(1); }, 0); 1",
      [&](const Value&, const Error* e) {
        evaluated = true;
        if (e) error = *e;
      });
  bool pictured = false;
  // Starts out as a real picture, so that a null at the end must have been written by the
  // snapshot's callback.
  std::shared_ptr<platform::ui::Image> picture =
      platform::ui::Image::solidColor(platform::ui::Color::black());
  web_->takeSnapshot([&](std::shared_ptr<platform::ui::Image> img) {
    pictured = true;
    picture = img;
  });
  web_->close();
  EXPECT_TRUE(web_->isClosed());
  // web_ still holds the object here, so the count follows WebKit's view inside it and not the
  // lifetime of the WebView object.
  EXPECT_TRUE(sdk_testing::runWebUntil([&] { return WebView::liveCount() == views - 1; }))
      << "WebKit's view is freed";
  // The callbacks may come after close() has returned. They write to this test's locals, so the
  // test waits for both before it goes on.
  ASSERT_TRUE(sdk_testing::runWebUntil([&] { return evaluated && pictured; }));
  EXPECT_FALSE(picture) << "a snapshot cut short by close() completes with no picture";
  // Half a second in which a message from the closed page would turn up.
  sdk_testing::runWebUntil([] { return false; }, 0.5);
  EXPECT_EQ(messages, 0);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, platform::web::kWebViewClosed);
  // A closed view refuses further work quietly.
  events_.clear();
  // No events at all are expected: a load on a closed view is not even reported as failed.
  web_->load(UrlRequest{server_.url("/start"), {}});
  sdk_testing::runWebUntil([] { return false; }, 0.3);
  EXPECT_TRUE(events_.empty());
  web_.reset();
  sdk_testing::runWebUntil([] { return false; }, 1);  // WebKit lets the page go
  long closed = residentKiB(), webClosed = descendantsResidentKiB();
  std::printf("host resident memory: %ld KiB before, %ld KiB with a page open, %ld KiB after close\n", before,
              open, closed);
  std::printf(
      "WebKit processes' resident memory: %ld KiB before, %ld KiB with a page open, %ld KiB after close\n",
      webBefore, webOpen, webClosed);
  // Pages opened and closed one after another do not pile up.
  for (int i = 0; i < 3; ++i) {
    // These views are dropped without a call to close(), so the count below also shows that
    // destroying a view frees its page.
    auto again = std::make_shared<WebView>(Rect{0, 0, 320, 240});
    window_->addSubview(again);
    bool finished = false;
    // Remembers a Finished once seen, so that later events cannot set it back to false.
    again->setLoadEventHandler(
        [&](const LoadEvent& e) { finished = finished || e.kind == LoadEventKind::Finished; });
    again->load(UrlRequest{server_.url("/start"), {}});
    ASSERT_TRUE(sdk_testing::runWebUntil([&] { return finished; }));
    // The view is taken out of the window before the test lets go of it, so that the window does
    // not keep it.
    again->removeFromSuperview();
    again.reset();
  }
  // The same count as after the first close: none of the three extra views is left.
  EXPECT_TRUE(sdk_testing::runWebUntil([&] { return WebView::liveCount() == views - 1; }));
  sdk_testing::runWebUntil([] { return false; }, 1);
  std::printf("after three more pages opened and closed: host %ld KiB, WebKit processes %ld KiB\n",
              residentKiB(), descendantsResidentKiB());
  RecordProperty("rss_before_kib", int(before));
  RecordProperty("rss_open_kib", int(open));
  RecordProperty("rss_closed_kib", int(closed));
}

}  // namespace

namespace {

// The host runs the web view on the real clock: the loop's own waits drive WebKit, and timers of
// the loop fire while a page loads.
TEST_F(WebViewTest, RunsOnTheRealClockToo) {
  // The fixture's view was made on the loop that is about to be replaced, so it is closed and
  // released first.
  web_->close();
  web_.reset();
  auto& loop = MainLoop::resetForTesting(MainLoop::ClockKind::Real);
  auto web = std::make_shared<WebView>(Rect{0, 0, 200, 200});
  window_->addSubview(web);
  std::vector<LoadEventKind> kinds;
  web->setLoadEventHandler([&](const LoadEvent& e) { kinds.push_back(e.kind); });
  std::vector<ScriptMessage> messages;
  web->addScriptMessageHandler("probe", [&](const ScriptMessage& m) { messages.push_back(m); });
  // The message comes 300 ms after the script runs, which keeps the loop waiting past the load
  // itself and gives the repeating timer time to fire.
  web->addUserScript(
      {"setTimeout(function () { window.webkit.messageHandlers.probe.postMessage('late'); }, 300);"});
  int ticks = 0;
  // At 0.05 seconds a tick, the 300 ms before the message alone allow about six. The test asks for
  // more than three, which leaves room on a slow machine.
  auto timer = loop.repeating(0.05, [&] { ++ticks; });
  web->load(UrlRequest{server_.url("/start"), {}});
  EXPECT_TRUE(loop.runUntil([&] { return !messages.empty(); }, 10));
  // Cancelled before the first ASSERT, which may leave the test early, because the timer's
  // callback refers to the local ticks.
  timer.cancel();
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.back(), LoadEventKind::Finished);
  EXPECT_GT(ticks, 3) << "the loop's timers run while WebKit works";
  web->close();
}

}  // namespace

namespace {

// Every load ends with exactly one report, whoever ends it.
TEST_F(WebViewTest, ALoadEndsOnceWhenReplacedOrStopped) {
  SilentServer silent;
  // A load of this address stays open until it is replaced, stopped or timed out.
  std::string never = "http://127.0.0.1:" + std::to_string(silent.port()) + "/";
  auto count = [&](LoadEventKind kind) {
    return std::count_if(events_.begin(), events_.end(), [&](const LoadEvent& e) { return e.kind == kind; });
  };

  // Replaced: the hanging load is not reported; the newer one finishes, once.
  events_.clear();
  // The time-out of 5 seconds is long compared with the steps that follow, so it is the
  // replacement that ends this load.
  web_->load(UrlRequest{never, {}, 5.0});
  // Waits for a first event, for at most 2 seconds, so that the load is under way when the next
  // one replaces it.
  sdk_testing::runWebUntil([&] { return !events_.empty(); }, 2);
  web_->load(UrlRequest{server_.url("/start"), {}});
  ASSERT_TRUE(sdk_testing::runWebUntil([&] { return lastIs(LoadEventKind::Finished); }));
  // Time for a late report of the replaced load, which would show up as a Failed after the
  // Finished.
  sdk_testing::runWebUntil([] { return false; }, 0.5);
  EXPECT_EQ(count(LoadEventKind::Finished), 1);
  EXPECT_EQ(count(LoadEventKind::Failed), 0);
  EXPECT_EQ(web_->url(), server_.url("/start"));

  // Stopped: one Failed (cancelled), and the time-out that was running never fires.
  events_.clear();
  web_->load(UrlRequest{never, {}, 1.0});
  // Stopping makes sense only once the load has begun; its first event shows that.
  ASSERT_TRUE(sdk_testing::runWebUntil([&] { return !events_.empty(); }, 2));
  web_->stopLoading();
  ASSERT_TRUE(sdk_testing::runWebUntil([&] { return lastIs(LoadEventKind::Failed); }));
  EXPECT_EQ(events_.back().error.code, platform::web::kWebViewCancelled);
  // Runs for 1.5 seconds, beyond the load's time-out of 1.0. A timer that stopLoading() had left
  // running would add a second Failed.
  sdk_testing::runWebUntil([] { return false; }, 1.5);
  EXPECT_EQ(count(LoadEventKind::Failed), 1);
  EXPECT_FALSE(web_->isLoading());
}

// Pages are built before they are shown: a view outside any window loads and runs scripts.
TEST_F(WebViewTest, AViewOutsideAWindowStillLoads) {
  web_->removeFromSuperview();
  // The whole load takes place while the view has no window, and the script below then reads the
  // finished page.
  ASSERT_TRUE(loadAndWait("/colour"));
  EXPECT_EQ(evaluate("document.querySelector('h1').textContent"), Value("web content"));
  // Shown later, it draws the page in the first screenshot.
  window_->addSubview(web_);
  // Rendered right after the view is added, with no wait in between, so the page's picture has to
  // be ready for the very first drawing.
  auto screen = platform::ui::Renderer::renderScreen();
  ASSERT_TRUE(web_->bitmapContent());
  double scale = platform::ui::Screen::main().scale();
  EXPECT_NEAR(screen->colorAt(int(160 * scale), int(120 * scale)).g, 200 / 255.0, 0.02);
}

}  // namespace

namespace {

// Without a display nothing crashes: loads fail at once, scripts and pictures answer failure.
// With a display the test runs itself again in a child whose DISPLAY is unset.
TEST(WebViewWithoutDisplay, LoadsScriptsAndPicturesFailAtOnce) {
  // An empty DISPLAY counts as none. In the child this condition is false, so it goes on to the
  // checks below and does not start a child of its own.
  if (const char* display = std::getenv("DISPLAY"); display && *display) {
    std::string saved = display;
    // The child takes its environment from this process, so the variable is removed before the
    // start and put back straight after, whether or not the start succeeded.
    unsetenv("DISPLAY");
    sdk_testing::ChildProcess child;
    std::string error;
    // Runs this same test binary, limited to this suite, so the tests that need a display are left
    // out.
    bool started = child.start(
        {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=WebViewWithoutDisplay.*"},
        &error);
    setenv("DISPLAY", saved.c_str(), 1);
    ASSERT_TRUE(started) << error;
    // Success needs a normal exit with code 0. WIFEXITED comes first because the exit code has a
    // meaning only then; a child killed by a signal fails the check.
    int status = child.wait(60);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return;
  }
  sdk_testing::ScopedSdkState state;
  EXPECT_FALSE(WebView::isAvailable());
  EXPECT_NE(WebView::unavailableReason().find("DISPLAY"), std::string::npos) << WebView::unavailableReason();
  auto web = std::make_shared<WebView>(Rect{0, 0, 100, 100});
  std::vector<LoadEvent> events;
  web->setLoadEventHandler([&](const LoadEvent& e) { events.push_back(e); });
  // The address is not contacted: the load has to fail because no view is available, before any
  // network is involved.
  web->load(UrlRequest{"https://example.test/", {{"X-Probe-Token", "t"}}});
  std::optional<Error> scriptError;
  web->evaluateJavaScript("1", [&](const Value&, const Error* e) {
    if (e) scriptError = *e;
  });
  bool pictured = false;
  // Becomes true only if the callback runs and brings no picture, so one flag checks both.
  web->takeSnapshot([&](std::shared_ptr<platform::ui::Image> img) { pictured = !img; });
  // One pass until the loop is idle must deliver all three failures; nothing here waits for time
  // to go by.
  MainLoop::shared().runUntilIdle();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, LoadEventKind::Failed);
  EXPECT_EQ(events[0].error.code, platform::web::kWebViewUnavailable);
  ASSERT_TRUE(scriptError.has_value());
  EXPECT_EQ(scriptError->code, platform::web::kWebViewUnavailable);
  EXPECT_TRUE(pictured);
  EXPECT_FALSE(web->bitmapContent());
}

// A plain-HTTP server on loopback that records what reached it.
class PlainServer {
 public:
  PlainServer() {
    server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> g(m_);
      seen_.push_back({req.path, req.get_header_value("X-Probe-Token")});
      res.set_content("<html><head><title>plain</title></head><body>plain</body></html>", "text/html");
    });
    // Binding comes before the thread starts, so the port is known at once. The constructor then
    // waits until the server runs, and a test can use it as soon as it exists.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~PlainServer() {
    // stop() makes the listening call return; without it join() would wait forever.
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<SeenRequest> seen() {
    std::lock_guard<std::mutex> g(m_);
    return seen_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::vector<SeenRequest> seen_;
};

std::string percentEncoded(const std::string& s) {
  std::string out;
  // Read as unsigned: a negative char is not a valid argument for isalnum, and in the hex format
  // it would come out longer than two digits.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += char(c);
    } else {
      // Room for the percent sign, two hex digits and the closing zero.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// The first request goes to /redirect with the token, and each case then looks at the request that
// follows it: where it arrived and whether the token was still on it.
TEST_F(WebViewTest, TheHeadersAreDecidedAgainOnEveryRedirect) {
  PlainServer plain;
  // The same server under another name. Its requests land in the same seen_ list, yet to the web
  // view it is a different host.
  std::string otherHost = "https://localhost:" + std::to_string(server_.port());
  struct Case {
    const char* what;
    std::string to;                                  // where /redirect sends the load
    // When this is null the default rule applies, and the token stays with the origin it was meant
    // for. A rule can let it go to another host, but the last case shows a rule that declines
    // plain http.
    std::function<bool(const std::string&)> sendTo;  // the request's own rule, if any
    std::string landsAt;                             // the path the load ends at
    bool tokenThere;                                 // and whether the token reached it
  };
  const Case cases[] = {
      {"same origin keeps them", server_.url("/start"), nullptr, "/start", true},
      {"to plain http loses them", plain.url("/plain"), nullptr, "/plain", false},
      {"to another host loses them", otherHost + "/target", nullptr, "/target", false},
      {"a rule naming that host keeps them", otherHost + "/target",
       [](const std::string& url) { return url.rfind("https://", 0) == 0; }, "/target", true},
      {"a rule never sends them to http", plain.url("/plain"),
       [](const std::string& url) { return url.rfind("https://", 0) == 0; }, "/plain", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard<std::mutex> g(m_);
      // Emptied so that the first entry of each case is its own /redirect.
      seen_.clear();
    }
    // The plain server's list is not emptied between cases, so the entries after this count are
    // the ones that belong to this case.
    std::size_t plainBefore = plain.seen().size();
    UrlRequest request{server_.url("/redirect?to=" + percentEncoded(c.to)), {{"X-Probe-Token", "tok-9"}}};
    request.sendHeadersTo = c.sendTo;
    ASSERT_TRUE(loadAndWait(request));
    auto redirected = seen();
    ASSERT_FALSE(redirected.empty());
    EXPECT_EQ(redirected.front().path, "/redirect");
    EXPECT_EQ(redirected.front().token, "tok-9");  // the first request is the SDK's own
    std::vector<SeenRequest> landed;
    // The target's scheme tells which server to look at. On the HTTPS server the first entry is
    // the redirect itself and is skipped.
    if (c.to.rfind("http://", 0) == 0) {
      auto all = plain.seen();
      landed.assign(all.begin() + long(plainBefore), all.end());
    } else {
      landed.assign(redirected.begin() + 1, redirected.end());
    }
    // Exactly one request at the target: the headers are not settled by fetching the page twice,
    // once with them and once without.
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_EQ(landed[0].path, c.landsAt);
    EXPECT_EQ(landed[0].token, c.tokenThere ? "tok-9" : "");
    EXPECT_EQ(web_->url(), c.to);
  }
}

// Each case replaces the app's transport security entry and tries a plain http page, either
// directly or by a redirect from https. The rule has to hold on both ways.
TEST_F(WebViewTest, CleartextPagesLoadOnlyWhereTheAppsTransportSecurityAllows) {
  PlainServer plain;
  auto exception = [](bool insecure) { return Dict{{"NSExceptionAllowsInsecureHTTPLoads", insecure}}; };
  struct Case {
    const char* what;
    // An empty Value means that the key is removed, which also takes away the permission set in
    // SetUp.
    Value entry;  // NSAppTransportSecurity (absent: none)
    bool viaRedirect;
    bool loads;
  };
  // In the last case the general key allows everything and the one for web content does not; the
  // more specific key wins and the load is refused.
  const Case cases[] = {
      {"no entry", Value(), false, false},
      {"no entry, redirected from https", Value(), true, false},
      {"arbitrary loads in web content", Dict{{"NSAllowsArbitraryLoadsInWebContent", true}}, true, true},
      {"an exception for the host", Dict{{"NSExceptionDomains", Dict{{"127.0.0.1", exception(true)}}}}, false,
       true},
      {"an exception that keeps it secure",
       Dict{{"NSExceptionDomains", Dict{{"127.0.0.1", exception(false)}}}}, true, false},
      {"arbitrary loads, but the web content key says no",
       Dict{{"NSAllowsArbitraryLoads", true}, {"NSAllowsArbitraryLoadsInWebContent", false}}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.entry.isDict())
      env().mutableInfo().set("NSAppTransportSecurity", c.entry);
    else
      env().mutableInfo().erase("NSAppTransportSecurity");
    // The list grows across the cases, so each one is judged by the difference.
    std::size_t before = plain.seen().size();
    std::string target = plain.url("/page");
    std::string url = c.viaRedirect ? server_.url("/redirect?to=" + percentEncoded(target)) : target;
    events_.clear();
    web_->load({url, {}});
    ASSERT_TRUE(sdk_testing::runWebUntil(
        [&] { return lastIs(LoadEventKind::Finished) || lastIs(LoadEventKind::Failed); }));
    EXPECT_EQ(lastIs(LoadEventKind::Finished), c.loads);
    // A refused page must not be requested at all. In the redirected cases the HTTPS server is
    // still asked, but the plain one must see nothing.
    EXPECT_EQ(plain.seen().size() - before, c.loads ? 1u : 0u) << "the plain server was reached";
    if (!c.loads) {
      EXPECT_EQ(events_.back().error.domain, platform::web::kWebViewErrorDomain);
      EXPECT_EQ(events_.back().error.code, platform::web::kWebViewInsecureLoad);
    }
  }
}

TEST_F(WebViewTest, ScriptMessagesComeFromTheMainFrameOnlyWithItsOrigin) {
  std::vector<ScriptMessage> messages;
  // The iframe's host first as a page of its own: its certificate is then accepted for it.
  ASSERT_TRUE(loadAndWait(UrlRequest{"https://localhost:" + std::to_string(server_.port()) + "/start", {}}));
  // Added after the first load, so that the list holds only what the framed page and its iframe
  // send.
  web_->addScriptMessageHandler("probe", [&](const ScriptMessage& m) { messages.push_back(m); });
  ASSERT_TRUE(loadAndWait("/framed"));
  // The request for /child is recorded before its script can run, so this alone does not show that
  // the attempts were made; the wait of one second after it covers them.
  ASSERT_TRUE(sdk_testing::runWebUntil([&] { return hits("/child") == 1; }));
  // The iframe's attempts would have arrived by the time it has run and a little more.
  sdk_testing::runWebUntil([] { return false; }, 1.0);
  ASSERT_EQ(messages.size(), 1u) << messages.back().body.toJson();
  EXPECT_EQ(messages[0].body, Value("from the main frame"));
  // The origin is scheme, host and port without the path, and it is that of the main frame, not of
  // the iframe.
  EXPECT_EQ(messages[0].origin, "https://127.0.0.1:" + std::to_string(server_.port()));
}

}  // namespace
