#include "engine/scenario.h"

#include <cmath>
#include <filesystem>
#include <set>

#include "platform/foundation/files.h"

namespace engine {

using platform::Dict;
using platform::List;
using platform::Value;
using platform::ui::Point;

namespace {

// A step may not wait longer than a day: a typo of 86400000 for 86.4 should fail the parse.
constexpr double kMaxSeconds = 86400;

struct KindInfo {
  Step::Kind kind;
  const char* name;
  std::vector<const char*> keys;  // besides "step" and "note"
};

const std::vector<KindInfo>& kinds() {
  static const std::vector<KindInfo> k = {
      {Step::Kind::Call, "call", {"name", "args"}},
      {Step::Kind::WaitEvent, "waitEvent", {"event", "contains", "timeout"}},
      {Step::Kind::Wait, "wait", {"seconds"}},
      {Step::Kind::Tap, "tap", {"id", "text", "x", "y", "timeout"}},
      {Step::Kind::Type, "type", {"text", "file", "timeout", "submit"}},
      {Step::Kind::Drag, "drag", {"path", "from", "to", "steps"}},
      {Step::Kind::WaitView, "waitView", {"id", "text", "gone", "timeout"}},
      {Step::Kind::Background, "background", {}},
      {Step::Kind::Foreground, "foreground", {}},
      {Step::Kind::OpenUrl, "openUrl", {"url", "options"}},
      {Step::Kind::AppCall, "appCall", {"name", "args", "timeout"}},
      {Step::Kind::Screenshot, "screenshot", {"name"}},
      {Step::Kind::Dump, "dump", {"name"}},
      {Step::Kind::Quit, "quit", {"status"}},
      {Step::Kind::WebScript, "webScript", {"script", "timeout"}},
      {Step::Kind::WaitWeb, "waitWeb", {"condition", "timeout"}},
      {Step::Kind::WaitIdle, "waitIdle", {"timeout"}},
  };
  return k;
}

// Three names give "id, text or timeout", two give "name or args", one stands alone and none gives
// an empty text.
std::string join(const std::vector<const char*>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += i + 1 == names.size() ? " or " : ", ";
    out += names[i];
  }
  return out;
}

std::string kindNames() {
  std::vector<const char*> names;
  for (auto& k : kinds()) names.push_back(k.name);
  return join(names);
}

// Parsing stops at the first problem of a line; each helper answers false with `error` set.
struct LineParser {
  // A reference into the parsed document, so that document must outlive the parser.
  // parseScenarioLine fills these fields by position, so their order matters.
  const Dict& d;
  std::string kindName;
  std::string error;

  // Returns false so that a check can end with "return fail(...)", and prefixes the step kind, as
  // in "wait: needs "seconds" (a number)".
  bool fail(std::string message) {
    error = kindName + ": " + std::move(message);
    return false;
  }

  // A missing optional member succeeds and leaves `out` as it was, so whatever the caller put
  // there beforehand is the default. The same holds for number and flag.
  bool text(const char* key, std::string& out, bool required) {
    const Value* v = d.find(key);
    if (!v) return !required || fail(std::string("needs \"") + key + "\" (a text)");
    if (!v->isText()) return fail(std::string("\"") + key + "\" must be a text");
    out = *v->text();
    // Only required texts must be non-empty; an optional one may be given as "".
    if (required && out.empty()) return fail(std::string("\"") + key + "\" must not be empty");
    return true;
  }

  // Both bounds are inclusive. Callers set `out` to the default first, since an absent optional
  // member leaves it alone.
  bool number(const char* key, double& out, bool required, double min, double max) {
    const Value* v = d.find(key);
    if (!v) return !required || fail(std::string("needs \"") + key + "\" (a number)");
    if (!(v->isInt() || v->isDouble())) return fail(std::string("\"") + key + "\" must be a number");
    double n = v->doubleOr();
    // The finiteness test is needed for NaN, which is neither below min nor above max and would
    // otherwise pass.
    if (!std::isfinite(n) || n < min || n > max)
      return fail(std::string("\"") + key + "\" must be between " + Value(min).description() + " and " +
                  Value(max).description());
    out = n;
    return true;
  }

  bool flag(const char* key, bool& out) {
    const Value* v = d.find(key);
    if (!v) return true;
    if (!v->isBool()) return fail(std::string("\"") + key + "\" must be true or false");
    out = v->boolOr();
    return true;
  }

  // Takes the value itself rather than a key, because the points of a drag path are list elements.
  // `what` names the value in the message.
  bool point(const Value& v, const char* what, Point& out) {
    const List* l = v.list();
    if (!l || l->size() != 2 || !((*l)[0].isInt() || (*l)[0].isDouble()) ||
        !((*l)[1].isInt() || (*l)[1].isDouble()))
      return fail(std::string(what) + " must be a point [x, y]");
    out = {(*l)[0].doubleOr(), (*l)[1].doubleOr()};
    if (!std::isfinite(out.x) || !std::isfinite(out.y)) return fail(std::string(what) + " must be finite");
    return true;
  }

  // Tap and WaitView: exactly one of id, text, or x and y.
  bool target(Step& s, bool allowPoint) {
    bool hasId = d.contains("id"), hasText = d.contains("text"), hasX = d.contains("x"),
         hasY = d.contains("y");
    // x and y together count as one way of aiming, so {"x": 1} alone passes this count and is
    // caught below with a more precise message. An "id" next to a "y" counts two and fails here.
    int count = int(hasId) + int(hasText) + int(hasX || hasY);
    // Without allowPoint, x and y need no test here: the kind's row in kinds() does not list them,
    // so they were refused earlier.
    const char* choices =
        allowPoint ? "one of \"id\", \"text\" or \"x\" and \"y\"" : "one of \"id\" or \"text\"";
    if (count != 1) return fail(std::string("needs ") + choices);
    if (hasId) return text("id", s.identifier, true);
    if (hasText) return text("text", s.text, true);
    if (hasX != hasY) return fail("needs both \"x\" and \"y\"");
    Point p;
    if (!number("x", p.x, true, -1e6, 1e6) || !number("y", p.y, true, -1e6, 1e6)) return false;
    s.point = p;
    return true;
  }

  // Checks the arguments against the call's row in channelCalls() and fills s.args with one value
  // per letter of argKinds, in order.
  bool call(Step& s) {
    if (!text("name", s.callName, true)) return false;
    const ChannelCallSpec* spec = nullptr;
    // The match is exact, colons included: "QB_login" without its colon is an unknown call.
    for (auto& c : channelCalls())
      if (s.callName == c.name) spec = &c;
    if (!spec) {
      std::string names;
      for (auto& c : channelCalls()) names += (names.empty() ? "" : ", ") + std::string(c.name);
      return fail("unknown channel call \"" + s.callName + "\"; the calls are " + names);
    }
    std::string kindsText = spec->argKinds;
    std::vector<std::string> argNames;
    // Splits at commas: "payment JSON,orderID,productID,amount" gives four names, and an empty
    // text gives none. Without a comma, substr takes the whole rest and the loop ends.
    for (std::string n = spec->argNames; !n.empty();) {
      auto comma = n.find(',');
      argNames.push_back(n.substr(0, comma));
      n = comma == std::string::npos ? "" : n.substr(comma + 1);
    }
    const Value* args = d.find("args");
    if (!args) {
      // Texts only: leaving them out sends empty texts.
      if (kindsText.find('n') != std::string::npos)
        return fail(s.callName + " needs \"args\": [" + spec->argNames + "]");
      s.args.assign(kindsText.size(), Value(std::string()));
      return true;
    }
    const List* list = args->list();
    if (!list) return fail("\"args\" must be a list");
    // The count must match exactly, for example "call: QB_login: takes 1 argument (text), not 2".
    // The loop below relies on it to index kindsText and argNames by list position.
    if (list->size() != kindsText.size())
      return fail(s.callName + " takes " + std::to_string(kindsText.size()) + " argument" +
                  (kindsText.size() == 1 ? "" : "s") +
                  (kindsText.empty() ? "" : " (" + std::string(spec->argNames) + ")") + ", not " +
                  std::to_string(list->size()));
    for (std::size_t i = 0; i < list->size(); ++i) {
      const Value& a = (*list)[i];
      std::string which = "argument " + std::to_string(i + 1) + " (" + argNames[i] + ")";
      // A letter without a case here would add nothing and leave s.args short, so a new argument
      // kind needs its own branch.
      switch (kindsText[i]) {
        case 't':
          if (!a.isText()) return fail(which + " must be a text");
          s.args.push_back(a);
          break;
        case 'j':
          // A text is passed on as it stands, without checking that it holds JSON; an object or
          // list is written out as JSON text.
          if (a.isText()) {
            s.args.push_back(a);
          } else if (a.isDict() || a.isList()) {
            s.args.push_back(Value(a.toJson()));
          } else {
            return fail(which + " must be a JSON text, or an object to send as one");
          }
          break;
        case 'n':
          if (!(a.isInt() || a.isDouble()) || !std::isfinite(a.doubleOr()))
            return fail(which + " must be a number");
          // Whole numbers are converted too, so the receiver finds a double whether the scenario
          // says 1 or 1.0.
          s.args.push_back(Value(a.doubleOr()));
          break;
      }
    }
    return true;
  }

  bool fileName(Step& s) {
    if (!text("name", s.name, false)) return false;
    // A missing or empty name becomes the kind plus the line, such as "screenshot-line12", which
    // keeps unnamed steps of one file apart. This needs s.line to be set before parse runs.
    if (s.name.empty()) s.name = std::string(kindName) + "-line" + std::to_string(s.line);
    // Separators and the two dot names are refused so that the name stays a single path component;
    // a NUL would cut it short in C file calls.
    if (s.name == "." || s.name == ".." || s.name.find('/') != std::string::npos ||
        s.name.find('\\') != std::string::npos || s.name.find('\0') != std::string::npos ||
        s.name.size() > 200)
      return fail("\"name\" must be a plain file name (no folders), at most 200 characters");
    return true;
  }

  bool parse(Step& s) {
    switch (s.kind) {
      case Step::Kind::Call:
        return call(s);
      case Step::Kind::WaitEvent: {
        if (!text("event", s.event, true)) return false;
        if (s.event != "initialized" && s.event != "login" && s.event != "logout" && s.event != "console")
          return fail("\"event\" must be initialized, login, logout or console, not \"" + s.event + "\"");
        s.timeout = kDefaultWaitTimeout;
        return text("contains", s.contains, false) && number("timeout", s.timeout, false, 0, kMaxSeconds);
      }
      case Step::Kind::Wait:
        return number("seconds", s.seconds, true, 0, kMaxSeconds);
      case Step::Kind::Tap:
        s.timeout = kDefaultTapTimeout;
        if (!target(s, true) || !number("timeout", s.timeout, false, 0, kMaxSeconds)) return false;
        if (s.point && d.contains("timeout")) return fail("\"timeout\" applies to taps by id or text only");
        return true;
      case Step::Kind::Type:
        if (d.contains("text") == d.contains("file"))
          return fail("needs \"text\" (a text) or \"file\" (a path), not both");
        if (d.contains("file")) {
          s.timeout = kDefaultWaitTimeout;
          return text("file", s.file, true) && number("timeout", s.timeout, false, 0, kMaxSeconds) &&
                 flag("submit", s.submit);
        }
        if (d.contains("timeout")) return fail("\"timeout\" applies to typing a file only");
        return text("text", s.text, false) && flag("submit", s.submit);
      case Step::Kind::Drag: {
        bool hasPath = d.contains("path"), hasEnds = d.contains("from") || d.contains("to");
        if (hasPath == hasEnds) return fail("needs either \"path\" or \"from\" and \"to\"");
        if (hasPath) {
          const List* l = d["path"].list();
          if (!l || l->size() < 2 || l->size() > 1000)
            return fail("\"path\" must be a list of 2 to 1000 points");
          for (auto& p : *l) {
            Point pt;
            if (!point(p, "each point of \"path\"", pt)) return false;
            s.path.push_back(pt);
          }
        } else {
          if (!d.contains("from") || !d.contains("to")) return fail("needs both \"from\" and \"to\"");
          Point a, b;
          if (!point(d["from"], "\"from\"", a) || !point(d["to"], "\"to\"", b)) return false;
          s.path = {a, b};
        }
        double steps = s.stepsPerSegment;
        if (!number("steps", steps, false, 1, 1000)) return false;
        if (steps != std::floor(steps)) return fail("\"steps\" must be a whole number");
        s.stepsPerSegment = int(steps);
        return true;
      }
      case Step::Kind::WaitView:
        s.timeout = kDefaultWaitTimeout;
        return target(s, false) && flag("gone", s.gone) &&
               number("timeout", s.timeout, false, 0, kMaxSeconds);
      case Step::Kind::Background:
      case Step::Kind::Foreground:
        return true;
      case Step::Kind::OpenUrl: {
        if (!text("url", s.url, true)) return false;
        if (const Value* o = d.find("options")) {
          if (!o->isDict()) return fail("\"options\" must be an object");
          s.options = *o->dict();
        }
        return true;
      }
      case Step::Kind::AppCall: {
        if (!text("name", s.callName, true)) return false;
        if (const Value* a = d.find("args")) {
          if (!a->isList()) return fail("\"args\" must be a list");
          s.args = *a->list();
        }
        s.timeout = kDefaultWaitTimeout;
        return number("timeout", s.timeout, false, 0, kMaxSeconds);
      }
      case Step::Kind::Screenshot:
      case Step::Kind::Dump:
        return fileName(s);
      case Step::Kind::Quit: {
        double status = 0;
        if (!number("status", status, false, 0, 255)) return false;
        if (status != std::floor(status)) return fail("\"status\" must be a whole number");
        s.status = int(status);
        return true;
      }
      case Step::Kind::WebScript:
        s.timeout = kDefaultWebTimeout;
        return text("script", s.script, true) && number("timeout", s.timeout, false, 0, kMaxSeconds);
      case Step::Kind::WaitWeb:
        s.timeout = kDefaultWebTimeout;
        return text("condition", s.script, true) && number("timeout", s.timeout, false, 0, kMaxSeconds);
      case Step::Kind::WaitIdle:
        s.timeout = kDefaultWaitTimeout;
        return number("timeout", s.timeout, false, 0, kMaxSeconds);
    }
    return fail("unknown step");
  }
};

bool isComment(const std::string& t) {
  std::size_t i = t.find_first_not_of(" \t\r");
  // Blank lines count as comments. With \r among the skipped characters, an empty line of a file
  // with Windows line ends is blank too.
  if (i == std::string::npos) return true;
  // compare stops at the end of the text, so a lone "/" is not a comment and goes on to fail as
  // JSON.
  return t[i] == '#' || t.compare(i, 2, "//") == 0;
}

}  // namespace

// Answers a pointer into the static table, valid for the whole run.
const char* stepKindName(Step::Kind kind) {
  for (auto& k : kinds())
    if (k.kind == kind) return k.name;
  return "unknown";
}

// argKinds and argNames must describe the same number of arguments, since the parser indexes both
// by position. A name cannot contain a comma, as that is the separator.
const std::vector<ChannelCallSpec>& channelCalls() {
  static const std::vector<ChannelCallSpec> calls = {
      {"QB_InitUrl", "", ""},
      {"QB_initialize", "", ""},
      {"QB_login:", "t", "text"},
      {"QB_logout:", "t", "text"},
      {"QB_pay:orderID:productID:amount:", "jttn", "payment JSON,orderID,productID,amount"},
      {"QB_ReportCreateRole:", "j", "role JSON"},
      {"QB_ReportEnterZone:", "j", "role JSON"},
      {"QB_ReportLevelUp:", "j", "role JSON"},
      {"QB_ReportLoginRole:", "j", "role JSON"},
      {"QB_openUserCenter:", "t", "parameter"},
  };
  return calls;
}

// Gives one of three results: a step, an error, or neither for a line to skip. `line` is not
// checked; it goes into the step and into default file names.
ParsedLine parseScenarioLine(const std::string& text, int line) {
  ParsedLine out;
  if (isComment(text)) return out;
  // The whole line must be one JSON value, so a step cannot spread over several lines. `d`,
  // `kindValue` and the LineParser all refer into `doc`, which therefore has to live until the end
  // of the function.
  Value doc = Value::parseJson(text);
  if (doc.isError()) {
    out.error = "not JSON (" + doc.error()->message + ")";
    return out;
  }
  const Dict* d = doc.dict();
  if (!d) {
    out.error = "a step is a JSON object, like {\"step\": \"wait\", \"seconds\": 1}";
    return out;
  }
  const Value& kindValue = (*d)["step"];
  if (!kindValue.isText()) {
    out.error = "needs \"step\": one of " + kindNames();
    return out;
  }
  const KindInfo* info = nullptr;
  for (auto& k : kinds())
    if (*kindValue.text() == k.name) info = &k;
  if (!info) {
    out.error = "unknown step \"" + *kindValue.text() + "\"; the steps are " + kindNames();
    return out;
  }
  LineParser p{*d, info->name, {}};
  // Runs before the members are read, because the readers treat an absent optional member as fine:
  // a misspelt "timout" on a tap would otherwise quietly leave the 5 second default.
  for (auto& [key, value] : *d) {
    if (key == "step" || key == "note") continue;
    bool known = false;
    for (const char* k : info->keys) known = known || key == k;
    if (!known) {
      out.error = std::string(info->name) + ": unknown member \"" + key + "\"" +
                  (info->keys.empty() ? "; it takes none" : "; it takes " + join(info->keys));
      return out;
    }
  }
  Step s;
  s.kind = info->kind;
  s.line = line;
  if (!p.text("note", s.note, false) || !p.parse(s)) {
    out.error = p.error;
    return out;
  }
  // Moved out only after every check has passed, so a result with an error never carries a step.
  out.step = std::move(s);
  return out;
}

// Good steps are collected even when other lines fail, so callers must look at `errors` before
// using `steps`; runUIApplicationMainWithArgc does so and refuses to start.
Scenario parseScenario(const std::string& text) {
  Scenario sc;
  int line = 0;
  std::size_t start = 0;
  // "<=" admits the empty piece after a final newline, which is skipped as blank. Empty text gives
  // one blank line, and so a scenario with neither steps nor errors.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string lineText = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Blank and comment lines are counted too, so the numbers agree with those of a text editor.
    ++line;
    ParsedLine p = parseScenarioLine(lineText, line);
    if (!p.error.empty())
      sc.errors.push_back(std::to_string(line) + ": " + p.error);
    else if (p.step)
      sc.steps.push_back(std::move(*p.step));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return sc;
}

// Its own two errors carry no line number, unlike those from parseScenario.
Scenario loadScenario(const std::string& path) {
  // A scenario is a page or two of steps; anything near this size is the wrong file.
  constexpr std::uintmax_t kMaxScenarioBytes = 8u << 20;
  // The overloads that take an error code report failure without throwing. A path that does not
  // exist is not a regular file, so it skips the size test and ends in the "cannot be read" error.
  std::error_code ec;
  // The size is tested before reading, so that a huge file is not loaded into memory first. A file
  // of exactly 8388608 bytes still passes.
  if (std::filesystem::is_regular_file(path, ec) &&
      std::filesystem::file_size(path, ec) > kMaxScenarioBytes) {
    Scenario sc;
    sc.errors.push_back("the scenario file " + path + " is over 8 MB; is it the right file?");
    return sc;
  }
  auto text = platform::files::readText(path);
  if (!text) {
    Scenario sc;
    sc.errors.push_back("the scenario file " + path + " cannot be read");
    return sc;
  }
  return parseScenario(*text);
}

}  // namespace engine
