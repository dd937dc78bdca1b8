/*
 * Plays whole scenarios against the demo game and checks what they leave behind. Each test hands
 * scenario text to play() of the EngineTest fixture, which launches the game and runs the loop on
 * a manual clock until the runner finishes. The outcome is then read from three places: the
 * returned status, the calls recorded by the test agent, and the event file. The first two tests
 * cover runs that end with a quit step, and the parameterised one covers steps that fail and end
 * the run with status 1.
 */
#include "engine/automation_runner.h"

#include <gtest/gtest.h>

#include "channel/channel_tools.h"
#include "engine/game_view_controller.h"
#include "platform/graphics/image.h"
#include "platform/ui/app_calls.h"
#include "platform/ui/window.h"
#include "tests/unit/engine/engine_fixture.h"

namespace {

using engine_testing::EngineTest;
using platform::Dict;
using platform::Value;

TEST_F(EngineTest, PlaysAScenarioThroughTheGamesButtons) {
  int s = play(R"(
{"step": "waitEvent", "event": "initialized"}
{"step": "tap", "id": "game.login", "note": "log in"}
{"step": "waitEvent", "event": "login", "timeout": 5}
{"step": "waitView", "text": "Logged in as Tester · uid 7"}
{"step": "tap", "id": "game.pay"}
{"step": "tap", "text": "Report role"}
{"step": "tap", "id": "game.userCenter"}
{"step": "openUrl", "url": "vlmsdk://reset", "options": {"UIApplicationOpenURLOptionsSourceApplicationKey": "mail"}}
{"step": "background"}
{"step": "foreground"}
{"step": "screenshot", "name": "main"}
{"step": "dump", "name": "tree"}
{"step": "tap", "id": "game.logout"}
{"step": "waitEvent", "event": "logout"}
{"step": "quit", "status": 3}
{"step": "tap", "id": "game.login"}
)");
  // The status comes from the quit step, which shows that no earlier step failed, as that would
  // have given 1.
  EXPECT_EQ(s, 3);
  // The launch hook, the URL query and the initialisation come from starting the game; the calls
  // after them follow the steps. The screenshot, dump, background and foreground steps add none.
  EXPECT_EQ(agent->calls,
            (std::vector<std::string>{
                "application:didFinishLaunchingWithOptions:", "QB_InitUrl", "QB_initialize",
                "QB_login:", "QB_pay:orderID:productID:amount:", "QB_ReportEnterZone:", "QB_openUserCenter:",
                "application:openURL:options: vlmsdk://reset", "QB_logout:"}));

  // What the game sends with its buttons.
  ASSERT_EQ(agent->payArgs.size(), 4u);
  auto pay = channel::ChannelTools::getDictionaryFromJSONString(agent->payArgs[0]);
  ASSERT_TRUE(pay);
  for (const char* key : {"ZoneID", "RoleID", "RoleName", "ProductName", "ProductDesc", "ZoneName",
                          "RoleLevel", "Ratio", "VIP", "Diamond", "roleCapability"})
    EXPECT_TRUE(pay->contains(key)) << key;
  // Just the prefix of the order number is compared; the product and the amount are compared in
  // full.
  EXPECT_EQ(agent->payArgs[1].rfind("demo-", 0), 0u);
  EXPECT_EQ(agent->payArgs[2], engine::GameViewController::kProductId);
  EXPECT_EQ(agent->payArgs[3], "0.99");
  auto role = channel::ChannelTools::getDictionaryFromJSONString(agent->roleJson);
  ASSERT_TRUE(role);
  for (const char* key : {"RoleID", "RoleName", "RoleLevel", "ZoneName", "ZoneID", "VIP", "Diamond",
                          "CreateTime", "roleCapability", "GuildName"})
    EXPECT_TRUE(role->contains(key)) << key;

  // The event stream: channel events (the token masked), steps with their lines and times.
  auto logins = eventsNamed("login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0]["account"]["uid"], Value("7"));
  EXPECT_EQ(logins[0]["account"]["token"], Value("******"));
  // Searches the raw file, so a token that slipped into any event, console lines included, would
  // be found and not just one in the login event.
  EXPECT_EQ(platform::files::readText(eventsPath)->find("secret-token"), std::string::npos);
  EXPECT_EQ(eventsNamed("initialized").size(), 1u);
  EXPECT_EQ(eventsNamed("logout").size(), 1u);
  auto steps = eventsNamed("step");
  // Sixteen steps are written and the fifteenth is the quit.
  ASSERT_EQ(steps.size(), 15u);  // the line after quit never runs
  EXPECT_EQ(steps[1]["note"], Value("log in"));
  EXPECT_EQ(steps[2]["line"], Value(4));
  EXPECT_NEAR(steps[2]["seconds"].doubleOr(), 1.0, 0.05);  // the agent answers a second later
  // Index 7 is the openUrl step; "handled" carries the true that the test agent answered.
  EXPECT_EQ(steps[7]["handled"], Value(true));
  auto states = eventsNamed("app");
  std::vector<std::string> stateNames;
  for (auto& e : states) stateNames.push_back(e["state"].textOr());
  // Launching gives "launched" and "active", the background step one state, and the foreground
  // step the last two, since coming back also makes the app active again.
  EXPECT_EQ(stateNames,
            (std::vector<std::string>{"launched", "active", "background", "foreground", "active"}));
  auto finished = eventsNamed("finished");
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0]["status"], Value(3));

  // The screenshot is the whole screen at the device's scale; the dump lists the game's views.
  auto shot = platform::graphics::Image::fromFile(platform::files::joinPath(shotsDir, "main.png"));
  ASSERT_TRUE(shot);
  auto screen = platform::ui::Screen::main().bounds();
  // Bounds are in points and the image in pixels, hence the factor; the product is cut to a whole
  // number.
  EXPECT_EQ(shot->pixelWidth(), int(screen.width() * platform::ui::Screen::main().scale()));
  EXPECT_EQ(shot->pixelHeight(), int(screen.height() * platform::ui::Screen::main().scale()));
  auto dump = Value::parseJson(*platform::files::readText(platform::files::joinPath(shotsDir, "tree.json")));
  std::string dumpText = dump.toJson();
  for (const char* id : {"game.title", "game.status", "game.login", "game.pay", "game.reportRole",
                         "game.userCenter", "game.logout"})
    EXPECT_NE(dumpText.find(std::string("\"") + id + "\""), std::string::npos) << id;
}

TEST_F(EngineTest, AnAppCallGivesItsResultOnceInTheStepsEvent) {
  platform::List seen;
  // Must be added before play(), which runs the scenario to its end. The handler writes to the
  // local `seen`, so it must not be called once this test has returned; the reset at the end takes
  // it away.
  platform::ui::AppCalls::add("showRewardedAd",
                              [&](const platform::List& args, platform::ui::AppCalls::Done done) {
                                seen = args;
                                // The answer comes two virtual seconds later, inside the step's
                                // timeout of 5, so the step really has to wait for it.
                                platform::MainLoop::shared().postAfter(2, [done] {
                                  done(Value(true));
                                  done(Value(false));  // a second answer is dropped
                                });
                              });
  EXPECT_EQ(play(R"(
{"step": "appCall", "name": "showRewardedAd", "args": ["daily-bonus"], "timeout": 5, "note": "an ad"}
{"step": "quit"}
)"),
            0);
  EXPECT_EQ(seen, (platform::List{Value("daily-bonus")}));
  std::vector<Dict> calls;
  // The quit step writes a "step" event too, so the events are filtered by kind.
  for (auto& e : eventsNamed("step"))
    if (e["step"] == Value("appCall")) calls.push_back(e);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["name"], Value("showRewardedAd"));
  EXPECT_EQ(calls[0]["result"], Value(true));
  platform::ui::AppCalls::resetForTesting();
}

// One scenario that must fail. `name` becomes part of the test's name and also selects the extra
// setup for BadScreenshotFolder; `line` counts from 1; `message` is a fragment that the reported
// reason must contain.
struct FailingCase {
  const char* name;
  const char* scenario;
  int line;
  const char* message;
};

class FailingStepTest : public EngineTest, public ::testing::WithParamInterface<FailingCase> {};

TEST_P(FailingStepTest, EndsTheRunWithTheLineAndTheReason) {
  const FailingCase& c = GetParam();
  // Takes the request and drops Done without calling it, so AppCallWithoutResult runs into its
  // timeout. The other cases do not use it.
  platform::ui::AppCalls::add("neverAnswers", [](const platform::List&, platform::ui::AppCalls::Done) {});
  std::string scenario = std::string(c.scenario) + "\n{\"step\": \"call\", \"name\": \"QB_logout:\"}\n";
  // A screenshot folder that is a file: the step fails rather than writing somewhere else.
  if (std::string(c.name) == "BadScreenshotFolder") platform::files::writeFileAtomically(shotsDir, "a file");
  EXPECT_EQ(play(scenario), 1);
  auto failed = eventsNamed("failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["line"], Value(c.line));
  EXPECT_NE(failed[0]["message"].textOr().find(c.message), std::string::npos)
      << failed[0]["message"].textOr();
  // Nothing after the failing step runs.
  for (auto& call : agent->calls) EXPECT_NE(call, "QB_logout:");
  ASSERT_EQ(eventsNamed("finished").size(), 1u);
  EXPECT_EQ(eventsNamed("finished")[0]["status"], Value(1));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailingStepTest,
    ::testing::Values(
        FailingCase{"MissingView", R"({"step": "tap", "id": "game.nothing", "timeout": 0.5})", 1,
                    "no view with identifier \"game.nothing\" on screen within 0.5 s"},
        FailingCase{"NoWaitAtAll", R"({"step": "tap", "text": "Buy now", "timeout": 0})", 1,
                    "no view showing \"Buy now\" on screen within 0 s"},
        FailingCase{"OffScreen", R"({"step": "tap", "x": -500, "y": 10})", 1, "took the tap"},
        FailingCase{"EventTimeout",
                    "{\"step\": \"wait\", \"seconds\": 0.5}\n{\"step\": \"waitEvent\", \"event\": "
                    "\"logout\", \"timeout\": 1}",
                    2, "no channel event \"logout\" within 1 s"},
        FailingCase{
            "EachEventCountsOnce",
            "{\"step\": \"tap\", \"id\": \"game.login\"}\n{\"step\": \"waitEvent\", \"event\": \"login\"}\n"
            "{\"step\": \"waitEvent\", \"event\": \"login\", \"timeout\": 3}",
            3, "no channel event \"login\" within 3 s"},
        FailingCase{"UnknownAppCall", R"({"step": "appCall", "name": "noSuchCall"})", 1,
                    "the app offers no call \"noSuchCall\" (it offers: "},
        FailingCase{"AppCallWithoutResult", R"({"step": "appCall", "name": "neverAnswers", "timeout": 1})", 1,
                    "the app call \"neverAnswers\" gave no result within 1 s"},
        FailingCase{"ConsoleText",
                    R"({"step": "waitEvent", "event": "console", "contains": "pay:", "timeout": 2})", 1,
                    "no console line containing \"pay:\" within 2 s"},
        FailingCase{"NoField", R"({"step": "type", "text": "hello"})", 1, "no text field is being edited"},
        FailingCase{"FileNeverWritten",
                    R"({"step": "type", "file": "/nonexistent/code.txt", "timeout": 0.5})", 1,
                    "no text in /nonexistent/code.txt within 0.5 s"},
        FailingCase{"StillThere", R"({"step": "waitView", "id": "game.title", "gone": true, "timeout": 0.2})",
                    1, "is still on screen after 0.2 s"},
        FailingCase{"BadScreenshotFolder", R"({"step": "screenshot", "name": "x"})", 1,
                    "could not be written"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
