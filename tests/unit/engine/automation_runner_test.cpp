/*
 * Plays scripted scenarios against the demo game on the manual clock and checks what they leave
 * behind. The fixture's play() parses a scenario, launches the game with a runner and turns the
 * main loop until the run ends; the tests then read the status, the event file, the screenshot
 * folder and the calls kept by the test agent. App calls let a scenario put windows, alerts and
 * animations over the game, and have to be registered before play(), since the run can ask for
 * them as soon as it starts. They sit in a shared table, so what a test registers there can
 * outlive its own locals unless the table is reset.
 */
#include "engine/automation_runner.h"

#include <gtest/gtest.h>

#include "channel/channel_tools.h"
#include "engine/game_view_controller.h"
#include "platform/graphics/image.h"
#include "platform/ui/animation.h"
#include "platform/ui/app_calls.h"
#include "platform/ui/controls.h"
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
  // The 3 comes from the quit step by way of onFinish. A run still going after 600 virtual seconds
  // would give -1 instead.
  EXPECT_EQ(s, 3);
  // The whole list is compared, so an extra, missing or reordered call fails. Background and
  // foreground add nothing here because TestAgent does not record them; they are checked below
  // through the "app" events.
  EXPECT_EQ(agent->calls,
            (std::vector<std::string>{
                "application:didFinishLaunchingWithOptions:", "QB_InitUrl", "QB_initialize",
                "QB_login:", "QB_pay:orderID:productID:amount:", "QB_ReportEnterZone:", "QB_openUserCenter:",
                "application:openURL:options: vlmsdk://reset", "QB_logout:"}));

  // What the game sends with its buttons.
  ASSERT_EQ(agent->payArgs.size(), 4u);
  // payArgs keeps the selector's order: JSON, order ID, product ID, amount. For the JSON only the
  // presence of the keys matters, so the demo's role and product values can change without
  // touching this test.
  auto pay = channel::ChannelTools::getDictionaryFromJSONString(agent->payArgs[0]);
  ASSERT_TRUE(pay);
  for (const char* key : {"ZoneID", "RoleID", "RoleName", "ProductName", "ProductDesc", "ZoneName",
                          "RoleLevel", "Ratio", "VIP", "Diamond", "roleCapability"})
    EXPECT_TRUE(pay->contains(key)) << key;
  // rfind from position 0 can match only at the very start, so this tests the prefix and leaves
  // the rest of the order ID open.
  EXPECT_EQ(agent->payArgs[1].rfind("demo-", 0), 0u);
  EXPECT_EQ(agent->payArgs[2], engine::GameViewController::kProductId);
  // TestAgent stores the amount as text, from the double it was given, which is why a string is
  // compared.
  EXPECT_EQ(agent->payArgs[3], "0.99");
  auto role = channel::ChannelTools::getDictionaryFromJSONString(agent->roleJson);
  ASSERT_TRUE(role);
  for (const char* key : {"RoleID", "RoleName", "RoleLevel", "ZoneName", "ZoneID", "VIP", "Diamond",
                          "CreateTime", "roleCapability", "GuildName"})
    EXPECT_TRUE(role->contains(key)) << key;

  // The event stream: channel events (the token masked), steps with their lines and times.
  auto logins = eventsNamed("login");
  // The count is asserted before indexing, since logins[0] on an empty vector would be undefined
  // behaviour. The same guard stands before the other indexed events in these tests.
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0]["account"]["uid"], Value("7"));
  EXPECT_EQ(logins[0]["account"]["token"], Value("******"));
  // Searches the raw file, not the parsed login event, so the token is also caught if it leaks
  // through another event or through a console line, which play() writes to the same file.
  EXPECT_EQ(platform::files::readText(eventsPath)->find("secret-token"), std::string::npos);
  EXPECT_EQ(eventsNamed("initialized").size(), 1u);
  EXPECT_EQ(eventsNamed("logout").size(), 1u);
  auto steps = eventsNamed("step");
  ASSERT_EQ(steps.size(), 15u);  // the line after quit never runs
  EXPECT_EQ(steps[1]["note"], Value("log in"));
  EXPECT_EQ(steps[2]["line"], Value(4));
  // The tap sends QB_login:, TestAgent posts its answer one second later on the manual clock, and
  // the waiting step measures that second. The tolerance of 0.05 leaves room for the loop's own
  // small steps.
  EXPECT_NEAR(steps[2]["seconds"].doubleOr(), 1.0, 0.05);  // the agent answers a second later
  // Index 7 is the openUrl step, the eighth in the scenario; TestAgent answers true to every URL
  // it is handed.
  EXPECT_EQ(steps[7]["handled"], Value(true));
  auto states = eventsNamed("app");
  std::vector<std::string> stateNames;
  for (auto& e : states) stateNames.push_back(e["state"].textOr());
  // The order matters as much as the names: launching gives "launched" then "active", and the
  // single foreground step gives two entries, "foreground" then "active".
  EXPECT_EQ(stateNames,
            (std::vector<std::string>{"launched", "active", "background", "foreground", "active"}));
  auto finished = eventsNamed("finished");
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0]["status"], Value(3));

  // The screenshot is the whole screen at the device's scale; the dump lists the game's views.
  auto shot = platform::graphics::Image::fromFile(platform::files::joinPath(shotsDir, "main.png"));
  ASSERT_TRUE(shot);
  auto screen = platform::ui::Screen::main().bounds();
  // Bounds are in points, so they are multiplied by the scale to get pixels; the product is cut to
  // a whole number the same way for width and height.
  EXPECT_EQ(shot->pixelWidth(), int(screen.width() * platform::ui::Screen::main().scale()));
  EXPECT_EQ(shot->pixelHeight(), int(screen.height() * platform::ui::Screen::main().scale()));
  auto dump = Value::parseJson(*platform::files::readText(platform::files::joinPath(shotsDir, "tree.json")));
  std::string dumpText = dump.toJson();
  // The quotes around each identifier make the search match a whole JSON string, so a longer
  // identifier that merely begins with "game.pay" would not count.
  for (const char* id : {"game.title", "game.status", "game.login", "game.pay", "game.reportRole",
                         "game.userCenter", "game.logout"})
    EXPECT_NE(dumpText.find(std::string("\"") + id + "\""), std::string::npos) << id;
}

// The handler answers two virtual seconds after the call, inside the step's limit of 5, so the
// step has to stay open while the loop runs. The result must then be the first answer, true, and
// not the false that follows at once.
TEST_F(EngineTest, AnAppCallGivesItsResultOnceInTheStepsEvent) {
  platform::List seen;
  platform::ui::AppCalls::add("showRewardedAd",
                              [&](const platform::List& args, platform::ui::AppCalls::Done done) {
                                seen = args;
                                // The answer function is copied into the posted block because the
                                // handler has returned by the time it is used.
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
  // The "args" list of the step reaches the handler as it was written, one text in this case.
  EXPECT_EQ(seen, (platform::List{Value("daily-bonus")}));
  std::vector<Dict> calls;
  // Picks out the appCall step by its kind, because quit writes a step event too.
  for (auto& e : eventsNamed("step"))
    if (e["step"] == Value("appCall")) calls.push_back(e);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["name"], Value("showRewardedAd"));
  EXPECT_EQ(calls[0]["result"], Value(true));
  // The registered handler holds a reference to the local list above, so it must be gone before
  // this test returns.
  platform::ui::AppCalls::resetForTesting();
}

// One scenario that must fail: the 1-based line of the failing step and a fragment of the message
// expected for it. The name becomes part of the test's name and also selects the special handling
// of BadScreenshotFolder, so renaming that case means changing the test body as well.
struct FailingCase {
  const char* name;
  const char* scenario;
  int line;
  const char* message;
};

class FailingStepTest : public EngineTest, public ::testing::WithParamInterface<FailingCase> {};

// Each scenario gets a QB_logout: call added as its last line, after the failing step, so any
// trace of that call in the agent shows that the run went on too long. Adding it at the end keeps
// the line numbers in the table valid.
TEST_P(FailingStepTest, EndsTheRunWithTheLineAndTheReason) {
  const FailingCase& c = GetParam();
  // Takes the call and drops the answer function unused, so the AppCallWithoutResult step can end
  // only by its timeout.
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
  // The screen and the tree at the failure are written and named, unless the folder itself is
  // what failed.
  if (std::string(c.name) != "BadScreenshotFolder") {
    // The name is built from the failing line: EventTimeout leaves failed-line2.png and
    // failed-line2.json in the screenshot folder.
    std::string base = platform::files::joinPath(shotsDir, "failed-line" + std::to_string(c.line));
    EXPECT_EQ(failed[0]["screenshot"], Value(base + ".png"));
    EXPECT_EQ(failed[0]["dump"], Value(base + ".json"));
    EXPECT_TRUE(platform::files::exists(base + ".png"));
    auto dump = platform::files::readText(base + ".json");
    ASSERT_TRUE(dump);
    EXPECT_TRUE(Value::parseJson(*dump)["windows"].isList());
  } else {
    // With a plain file standing where the folder should be, no picture can be saved, so the event
    // must leave the member out and not name a file that does not exist.
    EXPECT_TRUE(failed[0]["screenshot"].isAbsent());
  }
  // Nothing after the failing step runs.
  for (auto& call : agent->calls) EXPECT_NE(call, "QB_logout:");
  // A failed run still closes its event stream with exactly one "finished" event, carrying the
  // same status 1 that play() returned.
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

// ---- taps that another view would take, waiting for a still screen, progress ----

// Windows a scenario puts over the game through app calls, as the SDK's pages and alerts would.
class OverlayTest : public EngineTest {
 protected:
  // The calls are added after the base set-up and before any play(). Each handler captures the
  // fixture, which is why TearDown clears the table while the fixture still exists.
  void SetUp() override {
    EngineTest::SetUp();
    using namespace platform::ui;
    // A page that takes touches but draws nothing yet (a web page still loading).
    platform::ui::AppCalls::add("invisiblePage",
                                [this](const platform::List&, platform::ui::AppCalls::Done done) {
                                  // Level 2000 appears in the message the InvisiblePageInFront
                                  // case expects, so the two have to change together.
                                  auto page = overlay(2000);
                                  auto v = std::make_shared<View>(Screen::main().bounds());
                                  v->setAccessibilityIdentifier("sdk.page.notice");
                                  page->addSubview(v);
                                  done(Value());
                                });
    // An alert whose button fades in over a second, as the SDK's alerts do.
    platform::ui::AppCalls::add("fadingAlert",
                                [this](const platform::List&, platform::ui::AppCalls::Done done) {
                                  auto alert = overlay(2000);
                                  auto card = std::make_shared<View>(Rect{40, 300, 310, 200});
                                  card->setAccessibilityIdentifier("alert.card");
                                  auto button = laterButton();
                                  card->addSubview(button);
                                  alert->addSubview(card);
                                  // The card starts fully transparent and reaches full opacity
                                  // after one second. The tap cases rely on that second: a limit
                                  // of 3 s outlasts the fade, one of 0.3 s does not.
                                  card->setAlpha(0);
                                  Animator::animate(1.0, [card] { card->setAlpha(1); });
                                  done(Value());
                                });
    platform::ui::AppCalls::add("disabledButton",
                                [this](const platform::List&, platform::ui::AppCalls::Done done) {
                                  auto w = overlay(2000);
                                  auto button = laterButton();
                                  button->setEnabled(false);
                                  w->addSubview(button);
                                  done(Value());
                                });
    // Something moving for two seconds.
    platform::ui::AppCalls::add("slide", [this](const platform::List&, platform::ui::AppCalls::Done done) {
      auto w = overlay(1000);
      auto v = std::make_shared<View>(Rect{0, 0, 50, 50});
      w->addSubview(v);
      // Two seconds is the figure the WaitIdle tests are built on: one expects the wait to last
      // 2.0 to 2.5 s, the other gives up at 0.5 s with this one animation still running.
      Animator::animate(2.0, [v] { v->setFrame({200, 0, 50, 50}); });
      done(Value());
    });
  }
  // Windows and handlers go first, then the base class takes down the game, the event log and the
  // device, so no overlay is held by the fixture past that point.
  void TearDown() override {
    windows_.clear();
    platform::ui::AppCalls::resetForTesting();
    EngineTest::TearDown();
  }

  // Builds a visible, clear window on the first connected scene, so a scene must exist, which is
  // the case once the game has launched. The window is also stored in windows_, which keeps it
  // alive after the app call's handler has returned.
  platform::ui::WindowPtr overlay(double level) {
    auto w =
        std::make_shared<platform::ui::Window>(platform::ui::Application::shared().connectedScenes().front());
    w->setWindowLevel(level);
    w->setBackgroundColor(platform::ui::Color::clear());
    w->makeKeyAndVisible();
    windows_.push_back(w);
    return w;
  }
  // Both the alert and the disabled button use this, so a scenario finds either by the text
  // "Later". Each completed touch raises laterTaps, which tells a tap that arrived from one that
  // was only reported, and shows a double delivery as 2.
  platform::ui::ButtonPtr laterButton() {
    auto b = std::make_shared<platform::ui::Button>();
    b->setTitle("Later");
    b->setFrame({20, 20, 120, 44});
    b->addAction(platform::ui::ControlEvent::TouchUpInside, [this](platform::ui::Control&) { ++laterTaps; });
    return b;
  }

  int laterTaps = 0;
  std::vector<std::string> progressLines;

 private:
  std::vector<platform::ui::WindowPtr> windows_;
};

struct TapCase {
  const char* name;
  const char* scenario;
  int status;
  const char* message;  // in the failed line, or empty
  int laterTaps;
  bool gameLoggedIn;  // the game's log-in button got the tap
};

class TapTargetTest : public OverlayTest, public ::testing::WithParamInterface<TapCase> {};

// Compares the runner's report with what the views really received: laterTaps for the overlay's
// button and a QB_login: call for the game's. A step that claimed success while the touch went
// elsewhere would fail here.
TEST_P(TapTargetTest, ATapReachesItsTargetOrFailsNamingWhatTookIt) {
  const TapCase& c = GetParam();
  EXPECT_EQ(play(c.scenario), c.status);
  auto failed = eventsNamed("failed");
  // An empty message stands for a run that must succeed, and then no "failed" event may exist at
  // all.
  if (*c.message) {
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_NE(failed[0]["message"].textOr().find(c.message), std::string::npos)
        << failed[0]["message"].textOr();
  } else {
    EXPECT_TRUE(failed.empty()) << (failed.empty() ? "" : failed[0]["message"].textOr());
  }
  EXPECT_EQ(laterTaps, c.laterTaps);
  bool loggedIn = std::find(agent->calls.begin(), agent->calls.end(), "QB_login:") != agent->calls.end();
  EXPECT_EQ(loggedIn, c.gameLoggedIn);
}

INSTANTIATE_TEST_SUITE_P(
    Overlays, TapTargetTest,
    ::testing::Values(
        // The page in front takes the touch: the step fails and says which view took it; the
        // game's button never hears it.
        TapCase{"InvisiblePageInFront",
                "{\"step\": \"appCall\", \"name\": \"invisiblePage\"}\n"
                "{\"step\": \"tap\", \"id\": \"game.login\", \"timeout\": 0.5}",
                1, "goes to View \"sdk.page.notice\" (window level 2000) in front of it", 0, false},
        // While the alert fades in, a touch would pass through to the game: the tap waits for
        // the fade, then reaches the button once.
        TapCase{"AlertFadingIn",
                "{\"step\": \"appCall\", \"name\": \"fadingAlert\"}\n"
                "{\"step\": \"tap\", \"text\": \"Later\", \"timeout\": 3}",
                0, "", 1, false},
        // The same alert with no time to finish its fade: the message names the game's view
        // behind it.
        TapCase{"AlertFadingInNoTime",
                "{\"step\": \"appCall\", \"name\": \"fadingAlert\"}\n"
                "{\"step\": \"tap\", \"text\": \"Later\", \"timeout\": 0.3}",
                1, "the view showing \"Later\" is on screen but a tap at its centre", 0, false},
        TapCase{"DisabledButton",
                "{\"step\": \"appCall\", \"name\": \"disabledButton\"}\n"
                "{\"step\": \"tap\", \"text\": \"Later\", \"timeout\": 0.5}",
                1, "the view showing \"Later\" is on screen but disabled", 0, false},
        TapCase{"NothingInTheWay", "{\"step\": \"tap\", \"id\": \"game.login\"}", 0, "", 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The scenario has no quit step; running out of steps ends the run with status 0 and leaves
// exactly one step event.
TEST_F(OverlayTest, ATapStepNamesTheViewThatTookIt) {
  ASSERT_EQ(play(R"({"step": "tap", "id": "game.login"})"), 0);
  auto steps = eventsNamed("step");
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_NE(steps[0]["took"].textOr().find("\"game.login\""), std::string::npos) << steps[0]["took"].textOr();
}

TEST_F(OverlayTest, WaitIdleEndsWhenTheAnimationsHaveEndedOrSaysWhatStillMoves) {
  ASSERT_EQ(play(R"(
{"step": "appCall", "name": "slide"}
{"step": "waitIdle"}
{"step": "quit"}
)"),
            0);
  // The wait is entry 1, between the app call and quit. Its lower bound proves it did not end
  // during the slide, its upper bound that the quiet span adds no more than half a second.
  auto steps = eventsNamed("step");
  ASSERT_EQ(steps.size(), 3u);
  // Two seconds of animation, then the quiet span.
  EXPECT_GE(steps[1]["seconds"].doubleOr(), 2.0);
  EXPECT_LE(steps[1]["seconds"].doubleOr(), 2.5);
  EXPECT_EQ(platform::ui::Animator::activeCount(), 0u);
}

TEST_F(OverlayTest, WaitIdleTimesOutNamingTheAnimation) {
  ASSERT_EQ(play(R"(
{"step": "appCall", "name": "slide"}
{"step": "waitIdle", "timeout": 0.5}
)"),
            1);
  auto failed = eventsNamed("failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(failed[0]["message"].textOr().find("not idle within 0.5 s (1 animation running)"),
            std::string::npos)
      << failed[0]["message"].textOr();
}

TEST_F(OverlayTest, EveryStepPrintsOneProgressLineAsItEnds) {
  auto scenario = engine::parseScenario(R"(
{"step": "waitEvent", "event": "initialized", "note": "the game starts"}
{"step": "wait", "seconds": 1.5}
{"step": "tap", "id": "game.nothing", "timeout": 0.5}
)");
  runner = std::make_shared<engine::AutomationRunner>(scenario.steps, shotsDir);
  runner->onFinish = [this](int s) { status = s; };
  runner->onProgress = [this](const std::string& line) {
    // Written while the run goes on, not at its end.
    EXPECT_FALSE(runner->isFinished());
    progressLines.push_back(line);
  };
  controller = std::make_shared<engine::GameAppController>(runner);
  platform::ui::ApplicationMain::launch(controller);
  // The limit of 60 virtual seconds only stops a run that hangs; these steps wait for about 2
  // seconds in all.
  platform::MainLoop::shared().runUntil([this] { return runner->isFinished(); }, 60);
  ASSERT_EQ(progressLines.size(), 3u);
  EXPECT_NE(progressLines[0].find("line   2  waitEvent initialized: ok"), std::string::npos)
      << progressLines[0];
  EXPECT_NE(progressLines[0].find("the game starts"), std::string::npos) << progressLines[0];
  // Virtual time makes the duration exact enough to compare as text: a wait of 1.5 s must print as
  // 1.50 s.
  EXPECT_NE(progressLines[1].find("line   3  wait 1.5 s: ok (1.50 s)"), std::string::npos)
      << progressLines[1];
  EXPECT_NE(progressLines[2].find(
                "line   4  tap id \"game.nothing\": FAILED after 0.50 s: no view with identifier"),
            std::string::npos)
      << progressLines[2];
  EXPECT_NE(progressLines[2].find("failed-line4.png"), std::string::npos) << progressLines[2];
  // Each line starts with the run's time.
  for (auto& l : progressLines) EXPECT_EQ(l.rfind("[", 0), 0u) << l;
}

}  // namespace
