// Scenario steps that act inside web content, against a real web view over the game.
#include <gtest/gtest.h>

#include "platform/ui/window.h"
#include "platform/web/web_view.h"
#include "tests/support/web_test_support.h"
#include "tests/unit/engine/engine_fixture.h"

namespace {

using platform::Value;
using platform::web::ScriptMessage;
using platform::web::WebView;

// Plays scenario lines against an engine game with a web view laid over it and checks the step and
// failed events that come out. The window and view are built in a task posted to the main loop, so
// they appear once the loop runs and the first web step may have to wait for them. The page counts
// its clicks, posts the count to the probe handler, and sets window.ready 300 ms after its script
// runs, which gives waitWeb a condition that starts out untrue. The parser test needs neither game
// nor web view and checks single lines.
const char* kPage = R"S(<html><head><title>probe</title></head><body>
  <button id="send" onclick="window.webkit.messageHandlers.probe.postMessage({clicked: ++window.clicks})">send</button>
  <script>window.clicks = 0; setTimeout(function () { window.ready = true; }, 300);</script>
</body></html>)S";

class WebAutomationTest : public engine_testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SKIP_WITHOUT_WEB_VIEW();
  }
  void TearDown() override {
    // web is null when a test showed no page, as in the "no web view" case. A page that was shown
    // is closed before its window goes.
    if (web) web->close();
    web.reset();
    window.reset();
    EngineTest::TearDown();
  }

  // Once the game is up, a window over it with a web view showing kPage (or a hidden one).
  void showPageOverTheGame(bool hidden = false) {
    platform::MainLoop::shared().post([this, hidden] {
      window = std::make_shared<platform::ui::Window>();
      window->makeKeyAndVisible();
      web = std::make_shared<WebView>(window->bounds());
      web->setHidden(hidden);
      window->addSubview(web);
      // The handler is in place before loadHtml, so the page finds it however early it posts.
      web->addScriptMessageHandler("probe", [this](const ScriptMessage& m) { messages.push_back(m.body); });
      web->loadHtml(kPage, "https://page.test/");
    });
  }

  std::shared_ptr<platform::ui::Window> window;
  std::shared_ptr<WebView> web;
  std::vector<Value> messages;
};

TEST_F(WebAutomationTest, ScriptsRunInTheTopWebViewAndConditionsAreAskedUntilTrue) {
  showPageOverTheGame();
  int s = play(R"S(
{"step": "waitWeb", "condition": "window.ready === true", "note": "the page's timer"}
{"step": "webScript", "script": "document.getElementById('send').click(); document.title", "note": "tap send"}
{"step": "webScript", "script": "document.getElementById('send').click(); ({clicks: window.clicks})"}
{"step": "webScript", "script": "void 0"}
)S");
  ASSERT_EQ(s, 0);
  // A posted message can arrive after the script that sent it has answered, so the loop runs on
  // for up to 5 s; the next line reports a shortfall.
  sdk_testing::runWebUntil([&] { return messages.size() == 2; }, 5);
  ASSERT_EQ(messages.size(), 2u);
  // Both clicks hit the same page: the first step's click makes the counter 1 and the second makes
  // it 2.
  EXPECT_EQ(messages[1]["clicked"], Value(2));
  auto steps = eventsNamed("step");
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0]["step"], Value("waitWeb"));
  EXPECT_EQ(steps[0]["url"], Value("https://page.test/"));
  EXPECT_EQ(steps[1]["result"], Value("probe"));
  EXPECT_EQ(steps[2]["result"]["clicks"], Value(2));
  EXPECT_EQ(steps[3]["result"], Value::null());  // undefined
}

TEST_F(WebAutomationTest, AWebStepFailsWithItsReason) {
  struct Case {
    const char* what;
    bool page, hidden;
    std::string scenario;
    std::string message;  // what the failed line says (a prefix)
  };
  // Nothing clicks in the "never true" case, so window.clicks stays 0 and the condition keeps
  // answering false until its 1 s is over.
  const Case cases[] = {
      {"no web view", false, false, R"S({"step": "webScript", "script": "1", "timeout": 0.5})S",
       "no web view on screen within 0.5 s"},
      {"only a hidden one", true, true, R"S({"step": "webScript", "script": "1", "timeout": 0.5})S",
       "no web view on screen within 0.5 s"},
      {"the script throws", true, false, R"S({"step": "webScript", "script": "throw new Error('boom')"})S",
       "the script failed in https://page.test/: "},
      {"never true", true, false, R"S({"step": "waitWeb", "condition": "window.clicks > 5", "timeout": 1})S",
       "the condition was not true within 1 s (it answered false)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh engine and no leftover web view. The calls stay balanced: the
    // framework's SetUp is undone here first, and its TearDown undoes the last SetUp made here.
    TearDown();
    SetUp();
    if (c.page) showPageOverTheGame(c.hidden);
    EXPECT_EQ(play(c.scenario), 1);
    auto failed = eventsNamed("failed");
    ASSERT_EQ(failed.size(), 1u);
    // rfind with position 0 matches at the start alone, so the text after the prefix, such as the
    // script's own error, may vary.
    EXPECT_EQ(failed[0]["message"].textOr().rfind(c.message, 0), 0u) << failed[0]["message"].textOr();
  }
}

TEST(WebScenarioLines, WebStepsNeedTheirScript) {
  struct Case {
    const char* line;
    const char* error;  // empty: parses
  };
  const Case cases[] = {
      {R"S({"step": "webScript", "script": "1 + 1"})S", ""},
      {R"S({"step": "waitWeb", "condition": "true", "timeout": 3})S", ""},
      {R"S({"step": "webScript"})S", "webScript: needs \"script\" (a text)"},
      {R"S({"step": "webScript", "script": ""})S", "webScript: \"script\" must not be empty"},
      {R"S({"step": "waitWeb", "script": "true"})S", "waitWeb: "},
      {R"S({"step": "waitWeb", "condition": "true", "timeout": -1})S",
       "waitWeb: \"timeout\" must be between"},
  };
  for (const auto& c : cases) {
    auto parsed = engine::parseScenarioLine(c.line, 1);
    // An expected error of "" means the line must parse: no error text, and a step is present.
    if (!*c.error) {
      EXPECT_TRUE(parsed.error.empty()) << c.line << ": " << parsed.error;
      EXPECT_TRUE(parsed.step.has_value()) << c.line;
    } else {
      EXPECT_EQ(parsed.error.rfind(c.error, 0), 0u) << c.line << ": " << parsed.error;
    }
  }
}

}  // namespace
