/*
 * Checks how scenario text becomes steps, without launching a game. Single lines go through
 * parseScenarioLine, which gives either a step or an error; whole texts go through parseScenario,
 * which collects the steps and the errors of all lines side by side. The tests cover the members
 * and defaults of accepted steps, the wording of refusals, the line numbering and the table of
 * channel calls. Error texts are matched by fragments, so wording around a fragment may change
 * freely.
 */
#include "engine/scenario.h"

#include <gtest/gtest.h>

#include "platform/foundation/files.h"
#include "tests/support/testing.h"

namespace {

using engine::parseScenario;
using engine::parseScenarioLine;
using engine::Step;
using platform::Value;

Step parsed(const std::string& line) {
  auto p = parseScenarioLine(line, 7);
  EXPECT_TRUE(p.error.empty()) << line << ": " << p.error;
  EXPECT_TRUE(p.step) << line;
  return p.step ? *p.step : Step{};
}

// Members are checked together with the defaults that apply when they are left out, so a changed
// default shows up here first.
TEST(ScenarioTest, EveryStepKindWithItsMembers) {
  Step call = parsed(R"({"step": "call", "name": "QB_pay:orderID:productID:amount:",
                         "args": [{"ZoneID": 1, "RoleID": "r"}, "order-1", "gems.60", 30], "note": "buy"})");
  EXPECT_EQ(call.kind, Step::Kind::Call);
  EXPECT_EQ(call.line, 7);
  EXPECT_EQ(call.note, "buy");
  ASSERT_EQ(call.args.size(), 4u);
  // The text is compact and keeps the members in the order written, ZoneID before RoleID. The
  // comparison is between texts, so reordered keys or added spaces would fail.
  EXPECT_EQ(call.args[0], Value(R"({"ZoneID":1,"RoleID":"r"})"));  // an object goes as its JSON text
  EXPECT_EQ(call.args[3], Value(30.0));
  // Text-only calls may leave their arguments out.
  Step login = parsed(R"({"step": "call", "name": "QB_login:"})");
  // The one text argument is filled in as an empty string, while QB_InitUrl takes no argument and
  // so keeps an empty list.
  EXPECT_EQ(login.args, (platform::List{Value("")}));
  EXPECT_TRUE(parsed(R"({"step": "call", "name": "QB_InitUrl"})").args.empty());
  // A text is passed on untouched even where JSON is expected and it is not valid JSON. Only a
  // value of the wrong type, such as the number 5 in the bad lines below, is refused.
  EXPECT_EQ(parsed(R"({"step": "call", "name": "QB_ReportLevelUp:", "args": ["not json"]})").args[0],
            Value("not json"));

  Step wait = parsed(R"({"step": "waitEvent", "event": "console", "contains": "pay:", "timeout": 2.5})");
  EXPECT_EQ(wait.event, "console");
  EXPECT_EQ(wait.contains, "pay:");
  EXPECT_EQ(wait.timeout, 2.5);
  EXPECT_EQ(parsed(R"({"step": "waitEvent", "event": "login"})").timeout, engine::kDefaultWaitTimeout);
  // Zero is the lowest wait accepted; the bad lines below cover -1 and 1e9, on either side of the
  // range.
  EXPECT_EQ(parsed(R"({"step": "wait", "seconds": 0})").seconds, 0);

  Step idle = parsed(R"({"step": "waitIdle", "timeout": 3})");
  EXPECT_EQ(idle.kind, Step::Kind::WaitIdle);
  EXPECT_EQ(idle.timeout, 3);
  EXPECT_EQ(parsed(R"({"step": "waitIdle"})").timeout, engine::kDefaultWaitTimeout);
  // "seconds" belongs to the wait step. Members are checked per kind of step, so a misplaced one
  // is an error and is not silently ignored.
  EXPECT_FALSE(parseScenarioLine(R"({"step": "waitIdle", "seconds": 1})", 1).error.empty());

  Step tapId = parsed(R"({"step": "tap", "id": "game.login", "timeout": 1})");
  EXPECT_EQ(tapId.identifier, "game.login");
  EXPECT_EQ(tapId.timeout, 1);
  EXPECT_EQ(parsed(R"({"step": "tap", "text": "Log in"})").timeout, engine::kDefaultTapTimeout);
  Step tapAt = parsed(R"({"step": "tap", "x": 10, "y": 20.5})");
  // The point is optional, set for taps by coordinates, so it is asserted before it is read.
  ASSERT_TRUE(tapAt.point);
  EXPECT_EQ(tapAt.point->y, 20.5);

  // Empty text is valid for typing, here to submit without entering anything, whereas an empty
  // "id" or "file" is refused.
  Step type = parsed(R"({"step": "type", "text": "", "submit": true})");
  EXPECT_TRUE(type.submit);
  Step typeFile = parsed(R"({"step": "type", "file": "/tmp/code.txt", "timeout": 30})");
  EXPECT_EQ(typeFile.file, "/tmp/code.txt");
  EXPECT_DOUBLE_EQ(typeFile.timeout, 30);
  // Typing from a file has a default limit of 10 seconds; a timeout together with plain text is an
  // error.
  EXPECT_DOUBLE_EQ(parsed(R"({"step": "type", "file": "/tmp/code.txt"})").timeout, 10);
  Step drag = parsed(R"({"step": "drag", "from": [1, 2], "to": [3, 4], "steps": 8})");
  // "from" and "to" are shorthand: they end up in the same path as an explicit list, here with two
  // points.
  EXPECT_EQ(drag.path.size(), 2u);
  EXPECT_EQ(drag.stepsPerSegment, 8);
  EXPECT_EQ(parsed(R"({"step": "drag", "path": [[0, 0], [5, 5], [9, 0]]})").path.size(), 3u);
  Step gone = parsed(R"({"step": "waitView", "text": "Loading", "gone": true})");
  EXPECT_TRUE(gone.gone);
  EXPECT_EQ(parsed(R"({"step": "background"})").kind, Step::Kind::Background);
  EXPECT_EQ(parsed(R"({"step": "foreground"})").kind, Step::Kind::Foreground);
  Step open = parsed(R"({"step": "openUrl", "url": "vlmsdk://x", "options": {"source": "mail"}})");
  EXPECT_EQ(open.options["source"], Value("mail"));
  EXPECT_EQ(parsed(R"({"step": "screenshot", "name": "after-login"})").name, "after-login");
  // Without a name, the dump is called after its line, so unnamed dumps on different lines do not
  // overwrite each other.
  EXPECT_EQ(parsed(R"({"step": "dump"})").name, "dump-line7");
  EXPECT_EQ(parsed(R"({"step": "quit", "status": 3})").status, 3);
}

// Pairs a bad line with a fragment its error must contain. A new rule in the parser should get a
// row here, with a fragment specific enough that another error could not satisfy it by chance.
TEST(ScenarioTest, BadLinesSayWhatIsWrong) {
  struct Case {
    const char* line;
    const char* says;
  } cases[] = {
      {R"({"step": "tap", "id": "a")", "not JSON"},
      {R"(["tap"])", "a step is a JSON object"},
      {R"({"id": "a"})", "needs \"step\""},
      {R"({"step": "click", "id": "a"})", "unknown step \"click\""},
      {R"({"step": "tap", "idd": "a"})", "unknown member \"idd\""},
      {R"({"step": "tap"})", "needs one of \"id\", \"text\" or \"x\" and \"y\""},
      {R"({"step": "tap", "id": "a", "text": "b"})", "needs one of"},
      {R"({"step": "tap", "x": 3})", "needs both \"x\" and \"y\""},
      {R"({"step": "tap", "id": ""})", "\"id\" must not be empty"},
      {R"({"step": "tap", "x": 1, "y": 2, "timeout": 3})", "by id or text only"},
      {R"({"step": "wait"})", "needs \"seconds\""},
      {R"({"step": "wait", "seconds": "2"})", "\"seconds\" must be a number"},
      {R"({"step": "wait", "seconds": -1})", "between 0 and 86400"},
      {R"({"step": "wait", "seconds": 1e9})", "between 0 and 86400"},
      {R"({"step": "waitEvent", "event": "payed"})", "must be initialized, login, logout or console"},
      {R"({"step": "waitEvent", "event": "login", "timeout": "soon"})", "\"timeout\" must be a number"},
      {R"({"step": "call", "name": "QB_buy:"})", "unknown channel call \"QB_buy:\""},
      {R"({"step": "call", "name": "QB_pay:orderID:productID:amount:"})", "needs \"args\""},
      {R"({"step": "call", "name": "QB_pay:orderID:productID:amount:", "args": ["{}", "o", "p"]})",
       "takes 4 arguments"},
      {R"({"step": "call", "name": "QB_pay:orderID:productID:amount:", "args": ["{}", "o", "p", "6"]})",
       "argument 4 (amount) must be a number"},
      {R"({"step": "call", "name": "QB_pay:orderID:productID:amount:", "args": ["{}", 1, "p", 6]})",
       "argument 2 (orderID) must be a text"},
      {R"({"step": "call", "name": "QB_ReportEnterZone:", "args": [5]})", "must be a JSON text"},
      {R"({"step": "call", "name": "QB_initialize", "args": [""]})", "takes 0 arguments, not 1"},
      {R"({"step": "call", "name": "QB_login:", "args": "x"})", "\"args\" must be a list"},
      {R"({"step": "type"})", "needs \"text\""},
      {R"({"step": "type", "text": "a", "submit": "yes"})", "must be true or false"},
      {R"({"step": "type", "text": "a", "file": "/tmp/x"})", "not both"},
      {R"({"step": "type", "file": ""})", "\"file\" must not be empty"},
      {R"({"step": "type", "text": "a", "timeout": 3})", "applies to typing a file only"},
      {R"({"step": "drag", "from": [1, 2]})", "needs both \"from\" and \"to\""},
      {R"({"step": "drag", "path": [[1, 2]]})", "2 to 1000 points"},
      {R"({"step": "drag", "path": [[1, 2], [3]]})", "must be a point [x, y]"},
      {R"({"step": "drag", "from": [1, 2], "to": [3, 4], "steps": 1.5})", "whole number"},
      {R"({"step": "waitView", "x": 1, "y": 2})", "unknown member \"x\"; it takes id, text, gone or timeout"},
      {R"({"step": "waitView", "gone": true})", "needs one of \"id\" or \"text\""},
      {R"({"step": "background", "seconds": 2})", "it takes none"},
      {R"({"step": "openUrl"})", "needs \"url\""},
      {R"({"step": "appCall"})", "needs \"name\""},
      {R"({"step": "appCall", "name": "x", "args": "daily"})", "\"args\" must be a list"},
      {R"({"step": "openUrl", "url": "a://b", "options": []})", "\"options\" must be an object"},
      {R"({"step": "screenshot", "name": "../escape"})", "plain file name"},
      {R"({"step": "dump", "name": "a/b"})", "plain file name"},
      {R"({"step": "quit", "status": 300})", "between 0 and 255"},
      {R"({"step": "wait", "seconds": 1, "note": 5})", "\"note\" must be a text"},
  };
  for (const auto& c : cases) {
    auto p = parseScenarioLine(c.line, 3);
    // A refused line must give no step at all, so a caller cannot run a half-read one.
    EXPECT_FALSE(p.step) << c.line;
    EXPECT_NE(p.error.find(c.says), std::string::npos) << c.line << "\n  gave: " << p.error;
  }
}

TEST(ScenarioTest, FilesSkipCommentsAndBlankLinesAndListEveryBadLine) {
  auto sc = parseScenario(
      "# log in and look\n"
      "\n"
      "  // another comment\n"
      "{\"step\": \"tap\", \"id\": \"game.login\"}\r\n"
      "{\"step\": \"wiat\", \"seconds\": 1}\n"
      "{\"step\": \"screenshot\", \"name\": \"a\"}\n"
      "{\"step\": \"quit\", \"status\": -1}");
  ASSERT_EQ(sc.steps.size(), 2u);
  EXPECT_EQ(sc.steps[0].line, 4);
  EXPECT_EQ(sc.steps[1].line, 6);
  ASSERT_EQ(sc.errors.size(), 2u);
  EXPECT_EQ(sc.errors[0].rfind("5: unknown step \"wiat\"", 0), 0u) << sc.errors[0];
  EXPECT_EQ(sc.errors[1].rfind("7: quit:", 0), 0u) << sc.errors[1];

  EXPECT_TRUE(parseScenario("").steps.empty());
  EXPECT_TRUE(parseScenario("").errors.empty());
  // A file that cannot be read is reported through the same error list as a bad line, so callers
  // have one place to look.
  auto missing = engine::loadScenario("/nonexistent/scenario.jsonl");
  ASSERT_EQ(missing.errors.size(), 1u);
  EXPECT_NE(missing.errors[0].find("cannot be read"), std::string::npos);
}

// Guards the table that argument checking depends on. QB_pay:orderID:productID:amount: has four
// colons, so its argKinds must have four characters, one per argument; QB_initialize has no colon
// and needs an empty one.
TEST(ScenarioTest, ChannelCallTableMatchesTheSelectors) {
  // Each selector takes one argument per colon.
  for (auto& c : engine::channelCalls()) {
    std::string name = c.name;
    EXPECT_EQ(std::count(name.begin(), name.end(), ':'), long(std::string(c.argKinds).size())) << name;
  }
}

}  // namespace
