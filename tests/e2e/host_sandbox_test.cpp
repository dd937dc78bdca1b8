// The host with the sample app and its bridge against the sandbox server (HTTPS, the device
// trusting the sandbox's CA and mapping its name): start-up and init, a guest login, a role
// report and a logout, checked in the channel events, the sandbox's request log and the device's
// decoded log files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/device/device_profile.h"
#include "platform/foundation/files.h"
#include "platform/foundation/value.h"
#include "sdk/log/log_line_codec.h"
#include "tests/e2e/host_run.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox_runner.h"
#include "tests/support/testing.h"

namespace {

using platform::Dict;
using platform::List;
using platform::Value;
namespace files = platform::files;

// Runs on the sample bundle and on one where every key, code, path and text differs.
class HostSandboxTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    root = sdk_testing::makeTempDir("host-sandbox");
    std::string bundle = sdk_testing::sourcePath(GetParam());
    ASSERT_NO_FATAL_FAILURE(e2e_testing::makeApp(root, bundle, VELMORA_ENGINE));
    sandbox = e2e_testing::startSandbox(root, bundle, /*guestAutoLogin=*/true);
    ASSERT_TRUE(sandbox);
    device = e2e_testing::makeDevice(root, *sandbox);
  }

  std::vector<Dict> run(const std::string& scenario, int* exitStatus, std::string* err) {
    auto r = e2e_testing::runHost(VELMORA_HOST, root, device, scenario);
    *exitStatus = r.status;
    *err = r.err;
    return r.events;
  }

  std::string root, device;
  std::unique_ptr<sdk_testing::SandboxRunner> sandbox;
};

TEST_P(HostSandboxTest, InitGuestLoginRoleReportLogout) {
  int status = -1;
  std::string err;
  auto events = run(R"(# the game logs in at once; the SDK resumes the login once init is done
{"step": "tap", "id": "game.login", "note": "log in"}
{"step": "waitEvent", "event": "login", "timeout": 40}
{"step": "call", "name": "QB_ReportEnterZone:", "args": [{"ZoneID": 1, "ZoneName": "North", "RoleID": "10001", "RoleName": "Aria", "RoleLevel": 12, "VIP": 2}]}
{"step": "waitEvent", "event": "console", "contains": "支付回调 1d", "timeout": 30}
{"step": "call", "name": "QB_logout:"}
{"step": "waitEvent", "event": "logout"}
{"step": "quit"}
)",
                    &status, &err);
  auto allEvents = [&] {
    std::string all;
    for (auto& e : events) all += Value(e).toJson() + "\n";
    return all;
  };
  ASSERT_EQ(status, 0) << err << allEvents();

  std::vector<Dict> logins;
  std::vector<std::string> console;
  for (auto& e : events) {
    if (e["event"] == Value("login")) logins.push_back(e);
    if (e["event"] == Value("console")) console.push_back(e["text"].textOr());
  }
  ASSERT_EQ(logins.size(), 1u);
  const Value& account = logins[0]["account"];
  EXPECT_FALSE(account["uid"].textOr().empty());
  EXPECT_FALSE(account["name"].textOr().empty());
  EXPECT_FALSE(account["token"].textOr().empty());
  // The bridge's console lines carry the account with its token masked.
  int loginLines = 0;
  for (auto& line : console)
    if (line.find("\"token\":\"****\"") != std::string::npos) ++loginLines;
  EXPECT_EQ(loginLines, 3);

  EXPECT_EQ(sandbox->requests("init").size(), 1u);
  EXPECT_EQ(sandbox->requests("pathGuestLogin").size(), 1u);
  auto roles = sandbox->requests("pathReportRole");
  ASSERT_EQ(roles.size(), 1u);
  // The login's push notice fetched the broker settings (again at each retry of the broker,
  // which this test does not run).
  auto pushSettings = sandbox->requests("pathPushConfig").size();
  EXPECT_GE(pushSettings, 1u);
  // The bridge's logout is the game's own: the SDK sent nothing for it.
  EXPECT_EQ(sandbox->requests().size() - pushSettings, 3u) << Value(sandbox->requests()).toJson(true);

  // The device keeps scrambled log files in the app's caches; every line decodes, the requests
  // to the sandbox are there, and the signature is not.
  std::string bundleId =
      Value::parseJson(*files::readText(files::joinPath(root, "app/Info.json")))["CFBundleIdentifier"]
          .textOr();
  std::string logDir = files::joinPath(device, "apps/" + bundleId + "/Library/Caches/FileLogDestination");
  std::string decoded;
  int lines = 0, undecodable = 0;
  for (const auto& name : files::listDirectory(logDir)) {
    auto text = files::readText(files::joinPath(logDir, name));
    ASSERT_TRUE(text) << name;
    std::size_t start = 0;
    while (start < text->size()) {
      std::size_t end = text->find('\n', start);
      if (end == std::string::npos) end = text->size();
      if (end > start) {
        ++lines;
        if (auto line = sdk::logcodec::decodeLine(std::string_view(*text).substr(start, end - start)))
          decoded += *line + "\n";
        else
          ++undecodable;
      }
      start = end + 1;
    }
  }
  EXPECT_GT(lines, 0) << logDir;
  EXPECT_EQ(undecodable, 0);
  EXPECT_NE(decoded.find("sdk.sandbox.test"), std::string::npos) << decoded.substr(0, 2000);
  EXPECT_EQ(decoded.find("sign="), std::string::npos) << "a signature reached the log";
}

// The host links the adapters: on the sample deployment, whose string table names them, the
// outside services start after init and hear of the guest login; the alternative deployment
// names adapters this build does not have, so no service hears anything.
TEST_P(HostSandboxTest, OutsideServicesHearOfTheLoginThroughTheAdaptersTheStringTableNames) {
  int status = -1;
  std::string err;
  run(R"({"step": "tap", "id": "game.login", "note": "log in"}
{"step": "waitEvent", "event": "login", "timeout": 40}
{"step": "wait", "seconds": 1}
{"step": "quit"}
)",
      &status, &err);
  ASSERT_EQ(status, 0) << err;
  auto calls = [&](const char* service) {
    std::vector<std::string> out;
    auto text = files::readText(files::joinPath(device, std::string("services/") + service + ".jsonl"));
    std::size_t start = 0;
    while (text && start < text->size()) {
      std::size_t end = text->find('\n', start);
      if (end == std::string::npos) end = text->size();
      Value line = Value::parseJson(text->substr(start, end - start));
      std::string call = line["call"].textOr();
      if (call == "logEvent") call += " " + line["params"]["name"].textOr();
      out.push_back(call);
      start = end + 1;
    }
    return out;
  };
  bool sample = std::string(GetParam()) == "bundle";
  using Calls = std::vector<std::string>;
  EXPECT_EQ(calls("appsflyer"), sample ? (Calls{"setAppsFlyerDevKey", "setAppleAppID", "start",
                                                "logEvent af_start", "logEvent af_complete_registration"})
                                       : Calls{});
  EXPECT_EQ(
      calls("firebase"),
      sample ? (Calls{"configure", "setLoggerLevel", "logEvent app_start", "logEvent sign_up"}) : Calls{});
  auto vk = calls("vk");
  EXPECT_EQ(vk.empty(), !sample);
  auto ads = calls("ads");
  EXPECT_EQ(std::count(ads.begin(), ads.end(), "didLoad"), sample ? 1 : 0) << "one ad kept loaded";
}

// A player who quits (or whose phone ends the app with SIGTERM) just after logging in leaves
// while the login toast springs in and the ball snaps to its edge, or while the toast fades out:
// the run ends with the status the host promises, never with a crash in the exit handlers.
TEST_P(HostSandboxTest, QuittingOrSigtermWhileTheLoginToastAndTheBallMoveEndsWithTheirStatus) {
  // Seconds after the login event: the toast and the ball moving in; the toast fading out (it
  // stays two seconds).
  for (double delay : {0.1, 2.1}) {
    SCOPED_TRACE(delay);
    int status = -1;
    std::string err;
    run(R"({"step": "tap", "id": "game.login", "note": "log in"}
{"step": "waitEvent", "event": "login", "timeout": 40}
{"step": "wait", "seconds": )" +
            std::to_string(delay) + R"(}
{"step": "quit"}
)",
        &status, &err);
    EXPECT_EQ(status, 0) << err;

    std::string scenario = files::joinPath(root, "sigterm.jsonl");
    ASSERT_TRUE(files::writeFileAtomically(scenario, R"({"step": "tap", "id": "game.login", "note": "log in"}
{"step": "waitEvent", "event": "login", "timeout": 40}
{"step": "wait", "seconds": 60}
)"));
    sdk_testing::ChildProcess child;
    ASSERT_TRUE(child.start(
        {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>'" + files::joinPath(root, "sigterm.txt") + "'", VELMORA_HOST,
         "--app", files::joinPath(root, "app"), "--device", device, "--scenario", scenario}));
    bool loggedIn = false;
    for (int i = 0; i < 600 && !loggedIn; ++i)
      if (auto line = child.readLine(0.1)) loggedIn = Value::parseJson(*line)["event"] == Value("login");
    ASSERT_TRUE(loggedIn);
    usleep(useconds_t(delay * 1e6));
    int ended = child.stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(ended)) << "ended by signal " << (WIFSIGNALED(ended) ? WTERMSIG(ended) : 0) << ": "
                                  << files::readText(files::joinPath(root, "sigterm.txt")).value_or("");
    EXPECT_EQ(WEXITSTATUS(ended), 128 + SIGTERM);
  }
}

INSTANTIATE_TEST_SUITE_P(Bundles, HostSandboxTest, ::testing::Values("bundle", "tests/fixtures/bundle-alt"),
                         [](const auto& info) { return info.index == 0 ? "Sample" : "Alt"; });

}  // namespace
