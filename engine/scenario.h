// Automation scenarios: JSON lines, one step each (docs/automation.md). Parsing checks every
// line before anything runs, so a scenario with a typo fails at once with the line and the
// reason, not half-way through a run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"
#include "platform/ui/graphics.h"

namespace engine {

struct Step {
  enum class Kind {
    Call,        // a channel call of the game: {"step": "call", "name": "QB_login:", "args": [""]}
    WaitEvent,   // a channel event or console line: {"step": "waitEvent", "event": "login"}
    Wait,        // {"step": "wait", "seconds": 1.5}
    Tap,         // by "id", "text", or at "x", "y"
    Type,        // into the first responder: {"step": "type", "text": "abc", "submit": true}
                 // or a file's first line once it is written: {"step": "type", "file": "/tmp/code"}
    Drag,        // {"step": "drag", "path": [[x, y], ...]} or "from" / "to"
    WaitView,    // {"step": "waitView", "id": "...", "gone": false}
    Background,  // the player leaves the app
    Foreground,  // and comes back
    OpenUrl,     // another app opens a URL of this one: {"step": "openUrl", "url": "..."}
    AppCall,     // a call the app offers automation: {"step": "appCall", "name": "showRewardedAd"}
    Screenshot,  // {"step": "screenshot", "name": "login"} -> <screenshots>/login.png
    Dump,        // {"step": "dump", "name": "tree"} -> <screenshots>/tree.json
    Quit,        // {"step": "quit", "status": 0}
    WebScript,   // a script in the top-most web view: {"step": "webScript", "script": "..."}
    WaitWeb,     // until a script there answers true: {"step": "waitWeb", "condition": "..."}
    WaitIdle,    // until no animation runs, nothing is in flight and no web view is loading
  };

  Kind kind = Kind::Wait;
  int line = 0;      // 1-based line in the scenario file
  std::string note;  // the step's optional "note", repeated in its event line

  // Call
  std::string callName;
  platform::List args;  // texts, and the number of QB_pay's amount

  // WaitEvent: "initialized", "login", "logout" or "console"; `contains` must occur in the
  // event's text (login JSON, logout text, console line) when given.
  std::string event;
  std::string contains;

  // Wait
  double seconds = 0;

  // Tap / WaitView target: one of identifier, text or point.
  std::string identifier;
  std::string text;  // also Type's text
  std::optional<platform::ui::Point> point;
  bool gone = false;  // WaitView: until no such view is on screen

  // Type
  bool submit = false;  // presses return after the text
  // Type: instead of `text`, the text of this file (its first line), once it exists with a
  // non-empty line (within `timeout`); another program writes it while the scenario runs.
  std::string file;

  // Drag
  std::vector<platform::ui::Point> path;
  int stepsPerSegment = 5;

  // OpenUrl
  std::string url;
  platform::Dict options;

  // AppCall: `callName` with `args` (any values), waiting `timeout` for its result.

  // Screenshot / Dump: a plain file name without extension.
  std::string name;

  // Quit
  int status = 0;

  // WebScript: the script; WaitWeb: the condition (asked again every poll until it is truthy).
  std::string script;

  // WaitEvent, WaitView, Tap (by identifier or text: how long the view may take to appear);
  // WebScript and WaitWeb: how long for a web view to appear and the script to answer; AppCall:
  // how long for its result; WaitIdle: how long the screen may take to settle.
  double timeout = 0;
};

const char* stepKindName(Step::Kind kind);

// Default time-outs in seconds.
inline constexpr double kDefaultWaitTimeout = 10;
inline constexpr double kDefaultTapTimeout = 5;
inline constexpr double kDefaultWebTimeout = 10;

// One line: a step; nothing for blank lines and comments ("#" or "//" first); or an error.
struct ParsedLine {
  std::optional<Step> step;
  std::string error;  // empty when the line is fine
};
ParsedLine parseScenarioLine(const std::string& text, int line);

struct Scenario {
  std::vector<Step> steps;
  std::vector<std::string> errors;  // "LINE: reason", in line order
};
Scenario parseScenario(const std::string& text);
// Reads and parses a file; a file that cannot be read gives one error.
Scenario loadScenario(const std::string& path);

// The channel calls a scenario may make, by selector, with their argument kinds:
// 't' text, 'j' JSON text (a text, or an object or list written as JSON), 'n' number.
struct ChannelCallSpec {
  const char* name;
  const char* argKinds;
  const char* argNames;  // comma-separated, for messages
};
const std::vector<ChannelCallSpec>& channelCalls();

}  // namespace engine
