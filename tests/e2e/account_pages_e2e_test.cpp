// The login and account pages end to end: the host with the sample app against the sandbox
// server (guest auto-login off, so a login opens the pages), driven by scenarios that tap and type
// as a player does. Registration, log-out and a login from the saved list; a phone login whose
// phone has two accounts, with the SMS code read from the sandbox's admin API while the scenario
// waits for it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/device/device_profile.h"
#include "platform/foundation/files.h"
#include "platform/foundation/value.h"
#include "tests/e2e/host_run.h"
#include "tests/support/sandbox_runner.h"
#include "tests/support/testing.h"

namespace {

using platform::Dict;
using platform::List;
using platform::Value;
namespace files = platform::files;

class AccountPagesE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = sdk_testing::makeTempDir("account-pages-e2e");
    std::string bundle = sdk_testing::sourcePath("bundle");
    ASSERT_NO_FATAL_FAILURE(e2e_testing::makeApp(root, bundle, VELMORA_ENGINE));
    // The sample deployment as it stands: guest auto-login off.
    sandbox = e2e_testing::startSandbox(root, bundle, /*guestAutoLogin=*/false);
    ASSERT_TRUE(sandbox);
    // A phone in China: the phone field starts on +86, the seeded accounts' area code.
    device = e2e_testing::makeDevice(root, *sandbox,
                                     [](platform::DeviceProfile& profile) { profile.region = "CN"; });
  }

  // Plays `scenario`; `onEvent` sees each event line as the host writes it.
  std::vector<Dict> run(const std::string& scenario, const std::function<void(const Dict&)>& onEvent = {}) {
    auto r = e2e_testing::runHost(VELMORA_HOST, root, device, scenario, [&](const Dict* event) {
      if (event && onEvent) onEvent(*event);
      return false;
    });
    exitStatus = r.status;
    stderrText = r.err;
    return r.events;
  }
  static std::vector<Dict> named(const std::vector<Dict>& events, const std::string& name) {
    std::vector<Dict> out;
    for (auto& e : events)
      if (e["event"] == Value(name)) out.push_back(e);
    return out;
  }
  static std::string all(const std::vector<Dict>& events) {
    std::string text;
    for (auto& e : events) text += Value(e).toJson() + "\n";
    return text;
  }

  // The steps from the game's login button to the method's page: the agreement prompt accepted,
  // then the method again.
  static std::string openMethod(const std::string& methodId) {
    return R"({"step": "tap", "id": "game.login", "note": "log in: the login home page"}
{"step": "tap", "id": ")" +
           methodId + R"(", "timeout": 40, "note": "a method before the agreement"}
{"step": "wait", "seconds": 0.5, "note": "the prompt fades in"}
{"step": "tap", "text": "Accept", "note": "the agreement prompt"}
{"step": "waitView", "text": "Accept", "gone": true}
{"step": "wait", "seconds": 0.5}
{"step": "tap", "id": ")" +
           methodId + R"(", "note": "the method again"}
{"step": "wait", "seconds": 0.6}
)";
  }

  std::string root, device, stderrText;
  int exitStatus = -1;
  std::unique_ptr<sdk_testing::SandboxRunner> sandbox;
};

// The game's QB_logout: leaves the SDK's login as it is, and the SDK's own log-out is an action of
// the user center; the player is logged out here the other way the SDK knows: the game starts
// again and the saved token is refused, so the automatic login gives up and the saved list opens.
TEST_F(AccountPagesE2eTest, RegisterThenLoggedOutThenLogInFromTheSavedList) {
  auto first = run(openMethod("account") + R"({"step": "tap", "id": "registerLink"}
{"step": "wait", "seconds": 0.6}
{"step": "tap", "id": "accountField"}
{"step": "type", "text": "e2e_player"}
{"step": "tap", "id": "passwordField"}
{"step": "type", "text": "secret12"}
{"step": "tap", "id": "mainButton", "note": "register"}
{"step": "waitEvent", "event": "login", "timeout": 30}
{"step": "quit"}
)");
  ASSERT_EQ(exitStatus, 0) << stderrText << all(first);
  auto registered = named(first, "login");
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0]["account"]["name"].textOr(), "e2e_player");
  EXPECT_EQ(sandbox->requests("pathRegister").size(), 1u);

  ASSERT_TRUE(
      sandbox->arm(Dict{{"operation", "pathRefreshToken"}, {"kind", "refusal"}, {"message", "signed out"}}));
  auto second = run(R"({"step": "tap", "id": "game.login", "note": "the automatic login is refused"}
{"step": "waitView", "id": "savedAccountList", "timeout": 30, "note": "the saved list"}
{"step": "wait", "seconds": 0.5}
{"step": "screenshot", "name": "saved-list"}
{"step": "tap", "id": "mainButton", "note": "log in with the saved account"}
{"step": "waitEvent", "event": "login", "timeout": 30}
{"step": "quit"}
)");
  ASSERT_EQ(exitStatus, 0) << stderrText << all(second);
  auto logins = named(second, "login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0]["account"]["name"].textOr(), "e2e_player");
  EXPECT_EQ(logins[0]["account"]["uid"], registered[0]["account"]["uid"]);
  // The refused automatic login, then the saved list's switch: two refreshes of the saved token;
  // no password is sent again and no guest is made.
  EXPECT_EQ(sandbox->requests("pathRefreshToken").size(), 2u);
  EXPECT_TRUE(sandbox->requests("pathLogin").empty());
  EXPECT_TRUE(sandbox->requests("pathGuestLogin").empty());
}

TEST_F(AccountPagesE2eTest, PhoneLoginWithLinkedAccountsLogsInTheChosenOne) {
  std::string codeFile = files::joinPath(root, "sms-code.txt");
  std::string fetched;
  auto events = run(openMethod("phone") + R"({"step": "tap", "id": "phoneNumberField"}
{"step": "type", "text": "13800000000"}
{"step": "tap", "id": "codeButton", "note": "code requested"}
{"step": "wait", "seconds": 0.2}
{"step": "waitView", "id": "loadingView", "gone": true}
{"step": "tap", "id": "codeField"}
{"step": "type", "file": ")" +
                        codeFile +
                        R"(", "timeout": 30, "note": "the code from the SMS"}
{"step": "tap", "id": "mainButton", "note": "phone login"}
{"step": "waitView", "id": "linkedAccountList", "timeout": 30}
{"step": "tap", "text": "demo2", "note": "the second account"}
{"step": "tap", "id": "mainButton", "note": "confirm"}
{"step": "waitEvent", "event": "login", "timeout": 30}
{"step": "quit"}
)",
                    [&](const Dict& e) {
                      if (e["event"] != Value("step") || e["note"] != Value("code requested")) return;
                      // The code the sandbox sent, as a player reads it off the SMS.
                      for (int i = 0; i < 100 && fetched.empty(); ++i) {
                        auto res = sandbox->adminGet("/admin/sms?phone=13800000000");
                        if (res && res->status == 200) {
                          Value codes = Value::parseJson(res->body)["codes"];
                          if (codes.list() && !codes.list()->empty())
                            fetched = codes.list()->back()["code"].textOr();
                        }
                        if (fetched.empty()) usleep(100000);
                      }
                      files::writeFileAtomically(codeFile, fetched + "\n");
                    });
  ASSERT_EQ(exitStatus, 0) << stderrText << all(events);
  EXPECT_FALSE(fetched.empty());
  auto logins = named(events, "login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0]["account"]["name"].textOr(), "demo2");

  // Two phone logins: the first without a name (answered with the two accounts), the second
  // with the chosen name, both with the international number, its area code and the code.
  auto phoneLogins = sandbox->requests("pathPhoneLogin");
  ASSERT_EQ(phoneLogins.size(), 2u);
  auto strings =
      Value::parseJson(*files::readText(files::joinPath(root, "app/SdkResources.bundle/SdkStrings.json")));
  auto key = [&](const char* entry) { return strings[entry].textOr(); };
  const Value& first = phoneLogins[0]["body"];
  const Value& second = phoneLogins[1]["body"];
  EXPECT_EQ(first[key("keyPhone")].textOr(), "+8613800000000");
  EXPECT_EQ(first[key("keyAreaCode")].textOr(), "+86");
  EXPECT_EQ(first[key("keyVerifyCode")].textOr(), fetched);
  EXPECT_TRUE(first[key("keyName")].textOr().empty());
  EXPECT_EQ(second[key("keyName")].textOr(), "demo2");
  EXPECT_EQ(second[key("keyVerifyCode")].textOr(), fetched);
  EXPECT_EQ(sandbox->requests("pathSendCode").size(), 1u);
}

}  // namespace
