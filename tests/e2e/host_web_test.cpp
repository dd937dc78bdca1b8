// The host starts without the web runtime and loads it when the first page opens: no WebKit or
// GTK library is mapped while the game logs in, and the user center on the sandbox's page then
// runs in the host's own process.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "platform/foundation/files.h"
#include "platform/foundation/value.h"
#include "tests/e2e/host_run.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox_runner.h"
#include "tests/support/testing.h"
#include "tests/support/web_test_support.h"

namespace {

using platform::Value;
namespace files = platform::files;

// Whether `pid` has a library whose path contains `name` mapped.
bool maps(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(in, line))
    if (line.find(name) != std::string::npos) return true;
  return false;
}

TEST(HostWebRuntime, IsLoadedWhenTheFirstPageOpensNotAtStart) {
  SKIP_WITHOUT_WEB_VIEW();
  std::string root = sdk_testing::makeTempDir("host-web");
  std::string bundle = sdk_testing::sourcePath("bundle");
  ASSERT_NO_FATAL_FAILURE(e2e_testing::makeApp(root, bundle, VELMORA_ENGINE));
  auto sandbox = e2e_testing::startSandbox(root, bundle, /*guestAutoLogin=*/true);
  ASSERT_TRUE(sandbox);
  std::string device = e2e_testing::makeDevice(root, *sandbox);
  std::string scenario = files::joinPath(root, "scenario.jsonl");
  files::writeFileAtomically(scenario, R"({"step": "tap", "id": "game.login"}
{"step": "waitEvent", "event": "login", "timeout": 40}
{"step": "wait", "seconds": 1, "note": "the test looks at the libraries now"}
{"step": "call", "name": "QB_openUserCenter:", "args": [""]}
{"step": "waitWeb", "condition": "document.readyState === 'complete' && location.href", "timeout": 20}
{"step": "wait", "seconds": 1, "note": "and again"}
{"step": "quit"}
)");
  sdk_testing::ChildProcess child;
  std::string error;
  ASSERT_TRUE(child.start({VELMORA_HOST, "--app", files::joinPath(root, "app"), "--device", device,
                           "--scenario", scenario, "--screenshots", files::joinPath(root, "shots")},
                          &error))
      << error;
  bool loggedIn = false, webkitAtLogin = true, pageShown = false, webkitWithPage = false;
  std::string pageUrl, lines;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (child.running() && std::chrono::steady_clock::now() < until) {
    auto line = child.readLine(0.1);
    if (!line) continue;
    lines += *line + "\n";
    Value e = Value::parseJson(*line);
    if (e["event"] == Value("login") && !loggedIn) {
      loggedIn = true;
      webkitAtLogin = maps(child.pid(), "libwebkitgtk") || maps(child.pid(), "libgtk-4") ||
                      maps(child.pid(), "PlatformSimulator");
    }
    if (e["event"] == Value("step") && e["step"] == Value("waitWeb")) {
      pageShown = true;
      pageUrl = e["url"].textOr();
      webkitWithPage = maps(child.pid(), "libwebkitgtk");
    }
    if (e["event"] == Value("finished") || e["event"] == Value("failed")) break;
  }
  child.stop(SIGTERM, 5);
  ASSERT_TRUE(loggedIn) << lines;
  EXPECT_FALSE(webkitAtLogin) << "WebKit or GTK was loaded before any page opened";
  ASSERT_TRUE(pageShown) << lines;
  EXPECT_TRUE(webkitWithPage);
  EXPECT_NE(pageUrl.find("/web/"), std::string::npos) << pageUrl;
}

// The device window is opened beside the host too, and stands on the web runtime's GTK and
// GLib driver: with the window open from the start, a page still loads and answers its script
// in the window's process, and the run ends as the scenario says.
TEST(HostWebRuntime, CarriesTheDeviceWindowOfAnInteractiveRunAndItsPages) {
  SKIP_WITHOUT_WEB_VIEW();
  std::string root = sdk_testing::makeTempDir("host-web-interactive");
  std::string bundle = sdk_testing::sourcePath("bundle");
  ASSERT_NO_FATAL_FAILURE(e2e_testing::makeApp(root, bundle, VELMORA_ENGINE));
  auto sandbox = e2e_testing::startSandbox(root, bundle, /*guestAutoLogin=*/true);
  ASSERT_TRUE(sandbox);
  std::string device = e2e_testing::makeDevice(root, *sandbox);
  std::string scenario = files::joinPath(root, "scenario.jsonl");
  files::writeFileAtomically(scenario, R"({"step": "tap", "id": "game.login"}
{"step": "waitEvent", "event": "login", "timeout": 40}
{"step": "call", "name": "QB_openUserCenter:", "args": [""]}
{"step": "waitWeb", "condition": "document.readyState === 'complete' && location.href", "timeout": 20}
{"step": "quit"}
)");
  sdk_testing::ChildProcess child;
  std::string error;
  ASSERT_TRUE(
      child.start({VELMORA_HOST, "--app", files::joinPath(root, "app"), "--device", device, "--scenario",
                   scenario, "--screenshots", files::joinPath(root, "shots"), "--interactive"},
                  &error))
      << error;
  bool windowAtLogin = false, pageShown = false, finished = false;
  std::string lines;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (child.running() && std::chrono::steady_clock::now() < until) {
    auto line = child.readLine(0.1);
    if (!line) continue;
    lines += *line + "\n";
    Value e = Value::parseJson(*line);
    if (e["event"] == Value("login")) windowAtLogin = maps(child.pid(), "PlatformSimulator");
    if (e["event"] == Value("step") && e["step"] == Value("waitWeb")) pageShown = true;
    if (e["event"] == Value("finished")) finished = true;
    if (finished || e["event"] == Value("failed")) break;
  }
  child.stop(SIGTERM, 5);
  EXPECT_TRUE(windowAtLogin) << lines;
  EXPECT_TRUE(pageShown) << lines;
  EXPECT_TRUE(finished) << lines;
}

}  // namespace
