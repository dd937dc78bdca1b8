/*
 * Plays a list of scenario steps against the running app, one at a time on the main loop. start
 * posts runNext, which hands the next step to runStep; a step that acts at once goes straight to
 * stepDone, while one that must wait polls through waitFor or runWebScript until its condition
 * holds or its time is up. stepDone logs the step and posts the following runNext; fail saves what
 * the screen shows and ends the run with status 1. finish closes the run, and finished_ turns
 * callbacks that arrive later into no-ops. Recorded channel events and console lines are shared
 * under recordedMutex_.
 */
#include "engine/automation_runner.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "channel/velmora_ios.h"
#include "engine/event_log.h"
#include "platform/foundation/files.h"
#include "platform/ui/animation.h"
#include "platform/ui/app_calls.h"
#include "platform/ui/application_main.h"
#include "platform/ui/controls.h"
#include "platform/ui/render.h"
#include "platform/web/web_view.h"

namespace engine {

using platform::Dict;
using platform::List;
using platform::MainLoop;
using platform::Value;
using platform::ui::Automation;

namespace {

// Real time, which goes on while the loop's manual clock stands still; runWebScript measures its
// deadline with it.
double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Rounded to milliseconds, so 1.23456 is shown as 1.235.
std::string secondsText(double s) {
  return Value(std::round(s * 1000) / 1000).description() + " s";
}

// "view with identifier "x"", "view showing "Log in"", "(10, 20)".
std::string targetNoun(const Step& s) {
  // The identifier comes before the text, the same preference findTarget has, so that a message
  // names the view that was really looked for.
  if (!s.identifier.empty()) return "view with identifier \"" + s.identifier + "\"";
  if (!s.text.empty()) return "view showing \"" + s.text + "\"";
  if (s.point) return "(" + Value(s.point->x).description() + ", " + Value(s.point->y).description() + ")";
  return "nothing";
}

// Only views get the article: "the view showing ..." but plain "(10, 20)".
std::string targetText(const Step& s) {
  return s.point ? targetNoun(s) : "the " + targetNoun(s);
}

platform::ui::ViewPtr findTarget(const Step& s) {
  return s.identifier.empty() ? Automation::findByText(s.text) : Automation::findByIdentifier(s.identifier);
}

// The top-most visible web view that still shows a page.
std::shared_ptr<platform::web::WebView> topWebView() {
  auto v = Automation::findTopMost([](const platform::ui::View& v) {
    auto* web = dynamic_cast<const platform::web::WebView*>(&v);
    return web && !web->isClosed();
  });
  // When the search finds nothing the cast passes the null on, and callers read that as no web
  // view on screen.
  return std::dynamic_pointer_cast<platform::web::WebView>(v);
}

// A script's answer read as a condition, as the page's script would read it.
bool truthy(const Value& v) {
  // As in JavaScript, 0, NaN and the empty text are false, while an empty list or dictionary is
  // true. The kinds not listed, null among them, count as false.
  switch (v.kind()) {
    case Value::Kind::Bool:
      return v.boolOr();
    case Value::Kind::Int:
    case Value::Kind::Double:
      return v.doubleOr() != 0 && !std::isnan(v.doubleOr());
    case Value::Kind::Text:
      return !v.text()->empty();
    case Value::Kind::List:
    case Value::Kind::Dict:
      return true;
    default:
      return false;
  }
}

// Long texts in messages are cut: a message names a view, it does not quote a page.
constexpr std::size_t kQuotedTextLimit = 40;

std::string quoted(std::string text) {
  if (text.size() > kQuotedTextLimit) {
    // The limit counts bytes, so the cut may fall inside a character. If a two-byte letter fills
    // bytes 39 and 40, text[40] is a continuation byte, the cut moves back to 39 and the whole
    // letter is left out.
    std::size_t cut = kQuotedTextLimit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8
    text = text.substr(0, cut) + "…";
  }
  return "\"" + text + "\"";
}

// "Button \"mainButton\" showing \"Log in\" (window level 2000)": enough to find the view in a
// dump, for the messages that say which view took a touch.
std::string describeView(const platform::ui::View& v) {
  std::string out = v.className();
  if (!v.accessibilityIdentifier().empty()) out += " " + quoted(v.accessibilityIdentifier());
  std::string text = Automation::textOf(v);
  if (!text.empty()) out += " showing " + quoted(text);
  if (auto* web = dynamic_cast<const platform::web::WebView*>(&v)) out += " of " + quoted(web->url());
  // A view without an identifier of its own is placed by its nearest ancestor that has one; the
  // walk stops at the first found.
  if (v.accessibilityIdentifier().empty()) {
    for (const platform::ui::View* p = v.superviewPointer(); p; p = p->superviewPointer())
      if (!p->accessibilityIdentifier().empty()) {
        out += " inside " + quoted(p->accessibilityIdentifier());
        break;
      }
  }
  if (auto* w = v.windowPointer()) out += " (window level " + Value(w->windowLevel()).description() + ")";
  return out;
}

// Whether a touch that hit testing gives to `hit` reaches `target`: the target itself, a view
// inside it, or a view holding it when the target and everything between do not take touches
// themselves (a label in a table cell). A view that takes touches but is passed over (it is
// fading in) does not count: the touch goes behind it.
bool reaches(const platform::ui::View& target, const platform::ui::View* hit) {
  if (!hit) return false;
  if (hit == &target || hit->isDescendantOf(&target)) return true;
  if (!target.isDescendantOf(hit)) return false;
  // The walk includes the target and stops before hit. One view on the way that takes touches is
  // enough to say no, because hit testing has passed it over.
  for (const platform::ui::View* p = &target; p && p != hit; p = p->superviewPointer())
    if (p->isUserInteractionEnabled()) return false;
  return true;
}

// Why the screen is not idle yet; empty when it is.
std::string busyReason() {
  // Collects the reasons from three places: running animations, the loop's in-flight count and a
  // visible web view that is loading. They are joined as in "2 animations running, 1 transfer in
  // flight". runWaitIdle takes the empty text as idle, so a new kind of activity to wait for
  // belongs here.
  std::vector<std::string> why;
  if (std::size_t n = platform::ui::Animator::activeCount())
    why.push_back(std::to_string(n) + (n == 1 ? " animation" : " animations") + " running");
  if (int n = MainLoop::shared().inFlightCount())
    why.push_back(std::to_string(n) + " transfer" + (n == 1 ? "" : "s") + " in flight");
  auto loading = Automation::findTopMost([](const platform::ui::View& v) {
    auto* web = dynamic_cast<const platform::web::WebView*>(&v);
    return web && !web->isClosed() && web->isLoading();
  });
  if (auto* web = dynamic_cast<const platform::web::WebView*>(loading.get()))
    why.push_back("a web view loading " + quoted(web->url()));
  std::string out;
  for (auto& w : why) out += (out.empty() ? "" : ", ") + w;
  return out;
}

// The step as the progress line shows it: `tap id "account"`, `waitEvent login`.
std::string stepSummary(const Step& s) {
  std::string out = stepKindName(s.kind);
  using K = Step::Kind;
  switch (s.kind) {
    case K::Tap:
    case K::WaitView:
      if (!s.identifier.empty()) out += " id " + quoted(s.identifier);
      if (!s.text.empty()) out += " text " + quoted(s.text);
      if (s.point) out += " " + targetNoun(s);
      if (s.gone) out += " gone";
      break;
    case K::WaitEvent:
      out += " " + s.event + (s.contains.empty() ? "" : " " + quoted(s.contains));
      break;
    case K::Wait:
      out += " " + secondsText(s.seconds);
      break;
    case K::Call:
    case K::AppCall:
      out += " " + s.callName;
      break;
    case K::Screenshot:
    case K::Dump:
      out += " " + s.name;
      break;
    case K::OpenUrl:
      out += " " + s.url;
      break;
    case K::Type:
      // Typed text goes through quoted and is cut when long; a step that types from a file shows
      // the path, not what the file holds.
      out += s.file.empty() ? " " + quoted(s.text) : " file " + s.file;
      break;
    default:
      break;
  }
  return out;
}

// Matches the call by its full selector, colons included. An argument that is missing or not a
// text is passed as the empty text, and a missing amount as 0. Only QB_InitUrl gives a value back;
// the other calls return an absent one.
Value callAgent(const Step& s) {
  auto text = [&](std::size_t i) {
    const std::string* t = i < s.args.size() ? s.args[i].text() : nullptr;
    return t ? *t : std::string();
  };
  const std::string& n = s.callName;
  if (n == "QB_InitUrl") return channel::VelmoraIOS::QB_InitUrl();
  if (n == "QB_initialize") channel::VelmoraIOS::QB_initialize();
  if (n == "QB_login:") channel::VelmoraIOS::QB_login(text(0));
  if (n == "QB_logout:") channel::VelmoraIOS::QB_logout(text(0));
  if (n == "QB_pay:orderID:productID:amount:")
    channel::VelmoraIOS::QB_pay(text(0), text(1), text(2), s.args.size() > 3 ? s.args[3].doubleOr() : 0);
  if (n == "QB_ReportCreateRole:") channel::VelmoraIOS::QB_ReportCreateRole(text(0));
  if (n == "QB_ReportEnterZone:") channel::VelmoraIOS::QB_ReportEnterZone(text(0));
  if (n == "QB_ReportLevelUp:") channel::VelmoraIOS::QB_ReportLevelUp(text(0));
  if (n == "QB_ReportLoginRole:") channel::VelmoraIOS::QB_ReportLoginRole(text(0));
  if (n == "QB_openUserCenter:") channel::VelmoraIOS::QB_openUserCenter(text(0));
  return {};
}

}  // namespace

AutomationRunner::AutomationRunner(std::vector<Step> steps, std::string screenshotsDir)
    : steps_(std::move(steps)), screenshotsDir_(std::move(screenshotsDir)) {
  // Defaults for a stand-alone run: the end of the scenario ends the application with its status,
  // and progress goes to stderr. An owner may replace or empty either one, as finish and progress
  // check them before calling.
  onFinish = [](int status) { platform::ui::ApplicationMain::terminate(status); };
  onProgress = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
}

AutomationRunner::~AutomationRunner() {
  timer_.cancel();
  webTimer_.cancel();
  // Destroying a thread that is still joinable would terminate the program. The sleeper only
  // sleeps for one poll interval and posts a task, so the wait here is short.
  if (webSleeper_.joinable()) webSleeper_.join();
}

void AutomationRunner::start() {
  if (started_) return;
  started_ = true;
  EventLog::shared().write("scenario", Dict{{"steps", long(steps_.size())}});
  // The first step runs from a loop task, not inside the caller. The task holds the runner weakly,
  // so the runner must be owned by a shared_ptr: without one the lock gives null and no step runs.
  MainLoop::shared().post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->runNext();
  });
}

void AutomationRunner::recordChannelEvent(const channel::ChannelEvent& event) {
  // The lock lets events be recorded on another thread than the one on which the steps look for
  // them.
  std::lock_guard lock(recordedMutex_);
  recorded_.push_back({channel::eventKindName(event.kind), event.data, false});
}

void AutomationRunner::recordConsoleLine(const std::string& line) {
  std::lock_guard lock(recordedMutex_);
  // Console lines share the list with channel events; the kind "console" keeps a wait for one from
  // taking the other.
  recorded_.push_back({"console", line, false});
}

// Takes the oldest record that matches and has not been used. Records made before the wait began
// count too, so an event sent during the previous step is not missed. Each record satisfies one
// wait: after two logins, two waits for "login" pass and a third needs a new one. Records that do
// not match stay available for later steps.
bool AutomationRunner::consumeEvent(const std::string& kind, const std::string& contains) {
  std::lock_guard lock(recordedMutex_);
  for (auto& r : recorded_) {
    if (r.consumed || r.kind != kind) continue;
    if (!contains.empty() && r.text.find(contains) == std::string::npos) continue;
    r.consumed = true;
    return true;
  }
  return false;
}

void AutomationRunner::runNext() {
  if (finished_) return;
  // Running out of steps is the successful end; a scenario needs no quit step for status 0.
  if (next_ >= steps_.size()) {
    finish(0);
    return;
  }
  // next_ moves on before the step runs, so during the step steps_[next_ - 1] is the current one,
  // which waitFor relies on for its failures. The start time is set before runStep because a step
  // may finish inside that call.
  const Step& step = steps_[next_++];
  stepStarted_ = MainLoop::shared().now();
  runStep(step);
}

// Runs then once done holds, or fails the current step with timeoutMessage once timeout seconds of
// loop time have passed. The message is built only at that moment, so it can tell what the last
// look found.
void AutomationRunner::waitFor(std::function<bool()> done, double timeout, std::function<void()> then,
                               std::function<std::string()> timeoutMessage) {
  // A condition that already holds goes on within this call, without a timer.
  if (done()) {
    then();
    return;
  }
  double deadline = MainLoop::shared().now() + timeout;
  if (timeout <= 0) {
    // Asked not to wait: the message goes out now, not after a poll.
    MainLoop::shared().post([weak = weak_from_this(), timeoutMessage] {
      if (auto self = weak.lock()) self->fail(self->steps_[self->next_ - 1], timeoutMessage());
    });
    return;
  }
  // Steps run one at a time, so one timer_ is enough. The callers' closures hold a plain this
  // pointer; the locked self keeps the runner alive while they run.
  timer_ = MainLoop::shared().repeating(kPollInterval,
                                        [weak = weak_from_this(), done, then, timeoutMessage, deadline] {
                                          auto self = weak.lock();
                                          if (!self || self->finished_) return;
                                          // The condition is looked at before the deadline, so one
                                          // that comes true by the last poll still passes. The
                                          // 1e-9 absorbs rounding: ten additions of 0.1 give
                                          // 0.9999999999999999, which without it would miss a
                                          // deadline of 1.0 and cost another poll.
                                          if (done()) {
                                            self->timer_.cancel();
                                            then();
                                          } else if (MainLoop::shared().now() >= deadline - 1e-9) {
                                            self->timer_.cancel();
                                            self->fail(self->steps_[self->next_ - 1], timeoutMessage());
                                          }
                                        });
}

void AutomationRunner::typeText(const Step& s, const std::string& text) {
  if (!Automation::type(text)) {
    fail(s, "no text field is being edited (tap one first)");
    return;
  }
  // Return is pressed only after the text has been accepted, and before the step is reported done.
  if (s.submit) Automation::pressReturn();
  // The log gets the file's path when there is one; the typed text itself is not added to the
  // details.
  stepDone(s, s.file.empty() ? Dict{} : Dict{{"file", s.file}});
}

// Closures made here keep a reference to s after this call returns. It refers to an element of
// steps_, so that vector must not be changed while a scenario runs.
void AutomationRunner::runStep(const Step& s) {
  using K = Step::Kind;
  switch (s.kind) {
    case K::Call: {
      Value result = callAgent(s);
      Dict details{{"name", s.callName}};
      if (!s.args.empty()) details.set("args", Value(s.args));
      // Only this call has an answer to log. An absent one is written as null, so the log shows
      // that the call gave nothing.
      if (s.callName == "QB_InitUrl") details.set("result", result.isAbsent() ? Value::null() : result);
      stepDone(s, std::move(details));
      return;
    }
    case K::WaitEvent: {
      std::string what = s.event == "console" ? "console line" : "channel event \"" + s.event + "\"";
      if (!s.contains.empty()) what += " containing \"" + s.contains + "\"";
      waitFor([this, &s] { return consumeEvent(s.event, s.contains); }, s.timeout,
              [this, &s] {
                stepDone(s, Dict{{"waited", s.event}});
              },
              [what, &s] { return "no " + what + " within " + secondsText(s.timeout); });
      return;
    }
    case K::Wait:
      // The pause is in loop time, so with the manual clock it is virtual seconds.
      timer_ = MainLoop::shared().postAfter(s.seconds, [weak = weak_from_this(), &s] {
        if (auto self = weak.lock()) self->stepDone(s);
      });
      return;
    case K::Tap:
      runTap(s);
      return;
    case K::Type: {
      if (s.file.empty()) {
        typeText(s, s.text);
        return;
      }
      // Reads the file anew on each look. A missing file, an empty first line or one of blanks
      // only gives the empty text, which the wait takes as not there yet. Trailing blanks and a
      // carriage return are dropped: "4821 \r\n" is typed as "4821".
      auto firstLine = [&s]() -> std::string {
        auto text = platform::files::readText(s.file);
        if (!text) return {};
        std::string line = text->substr(0, text->find('\n'));
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
          line.pop_back();
        return line;
      };
      waitFor([firstLine] { return !firstLine().empty(); }, s.timeout,
              [this, &s, firstLine] { typeText(s, firstLine()); },
              [&s] { return "no text in " + s.file + " within " + secondsText(s.timeout); });
      return;
    }
    case K::Drag:
      Automation::drag(s.path, s.stepsPerSegment);
      stepDone(s);
      return;
    case K::WaitView:
      // Found and gone must differ: a view that is present ends a plain wait, and one that is
      // absent ends a wait for it to go.
      waitFor([&s] { return (findTarget(s) != nullptr) != s.gone; }, s.timeout, [this, &s] { stepDone(s); },
              [&s] {
                return targetText(s) + (s.gone ? " is still on screen after " : " did not appear within ") +
                       secondsText(s.timeout);
              });
      return;
    case K::Background:
      platform::ui::ApplicationMain::enterBackground();
      stepDone(s);
      return;
    case K::Foreground:
      platform::ui::ApplicationMain::enterForeground();
      stepDone(s);
      return;
    case K::OpenUrl: {
      bool handled = platform::ui::ApplicationMain::openUrl(s.url, s.options);
      // An URL that nobody handled does not fail the step; the log records handled as false.
      stepDone(s, Dict{{"url", s.url}, {"handled", handled}});
      return;
    }
    case K::AppCall: {
      // The app may answer during the call or long after this function has returned, so the slot
      // is shared with the callback. The optional tells "no answer yet" from an answer whose value
      // is absent.
      auto result = std::make_shared<std::optional<Value>>();
      bool offered =
          platform::ui::AppCalls::call(s.callName, s.args, [result](const Value& v) { *result = v; });
      if (!offered) {
        // The message lists the calls the app does offer, so a misspelt name can be corrected from
        // the log alone.
        auto names = platform::ui::AppCalls::names();
        std::string list;
        for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
        fail(s, "the app offers no call \"" + s.callName +
                    "\" (it offers: " + (list.empty() ? "none" : list) + ")");
        return;
      }
      // An answer given during the call is found by waitFor's first look, and the step ends
      // without polling.
      waitFor([result] { return result->has_value(); }, s.timeout,
              [this, &s, result] {
                Dict details{{"name", s.callName}};
                if (!s.args.empty()) details.set("args", Value(s.args));
                details.set("result", (*result)->isAbsent() ? Value::null() : **result);
                stepDone(s, std::move(details));
              },
              [&s] {
                return "the app call \"" + s.callName + "\" gave no result within " + secondsText(s.timeout);
              });
      return;
    }
    case K::Screenshot: {
      std::string path = outputPath(s.name, "png");
      // The path is empty when there is no output folder or it cannot be made; the message then
      // names the folder instead of a file.
      if (path.empty() || !platform::ui::Renderer::writeScreenshot(path)) {
        fail(s, "the screenshot could not be written to " + (path.empty() ? screenshotsDir_ : path));
        return;
      }
      stepDone(s, Dict{{"path", path}});
      return;
    }
    case K::Dump: {
      std::string path = outputPath(s.name, "json");
      if (path.empty() ||
          !platform::files::writeFileAtomically(path, Automation::dumpTree().toJson(true) + "\n")) {
        fail(s, "the UI dump could not be written to " + (path.empty() ? screenshotsDir_ : path));
        return;
      }
      stepDone(s, Dict{{"path", path}});
      return;
    }
    case K::Quit:
      // The order matters: stepDone does nothing once finish has set finished_, so the quit step
      // is logged first.
      stepDone(s, Dict{{"status", s.status}});
      finish(s.status);
      return;
    case K::WebScript:
      runWebScript(s, false);
      return;
    case K::WaitWeb:
      runWebScript(s, true);
      return;
    case K::WaitIdle:
      runWaitIdle(s);
      return;
  }
}

void AutomationRunner::runTap(const Step& s) {
  // A tap at a point is tried once and does not wait; a tap on a view polls until the view can
  // take it.
  if (s.point) {
    auto& app = platform::ui::Application::shared();
    // Pending layout is applied first, so that the hit test works on the frames the tap will meet.
    for (auto& w : app.visibleWindowsByLevel()) w->layoutIfNeeded();
    // The hit view is kept before the tap, whose action may change the screen; the log then names
    // the view that was touched.
    auto hit = app.hitTest(*s.point);
    if (!hit || !Automation::tap(*s.point)) {
      fail(s, "nothing on screen at " + targetText(s) + " took the tap");
      return;
    }
    stepDone(s, Dict{{"x", s.point->x}, {"y", s.point->y}, {"took", describeView(*hit)}});
    return;
  }
  // What kept the tap back at the last look, for the time-out's message.
  auto inTheWay = std::make_shared<std::string>();
  auto ready = [&s, inTheWay]() -> bool {
    auto v = findTarget(s);
    if (!v) {
      // Clears what an earlier look noted: if the view has left the screen, the time-out must say
      // it is missing, not that it was covered.
      inTheWay->clear();
      return false;
    }
    auto& app = platform::ui::Application::shared();
    for (auto& w : app.visibleWindowsByLevel()) w->layoutIfNeeded();
    platform::ui::Point p = v->convertToScreen(v->bounds().center());
    // Rounding is for the message only; the tap uses the exact point.
    std::string at =
        "(" + Value(std::round(p.x)).description() + ", " + Value(std::round(p.y)).description() + ")";
    // Checked before the hit test, so a disabled control is reported as disabled and not as
    // covered by something else.
    if (auto* c = dynamic_cast<const platform::ui::Control*>(v.get()); c && !c->isEnabled()) {
      *inTheWay = targetText(s) + " is on screen but disabled";
      return false;
    }
    auto hit = app.hitTest(p);
    if (!reaches(*v, hit.get())) {
      *inTheWay = targetText(s) + " is on screen but a tap at its centre " + at + " goes to " +
                  (hit ? describeView(*hit) : std::string("nothing")) +
                  (hit ? " in front of it" : " (the view does not take touches now)");
      return false;
    }
    return true;
  };
  waitFor(
      ready, s.timeout,
      [this, &s] {
        // waitFor calls this straight after ready returned true, with no loop task in between, so
        // the same lookup finds the view again, already laid out.
        auto v = findTarget(s);
        platform::ui::Point p = v->convertToScreen(v->bounds().center());
        auto hit = platform::ui::Application::shared().hitTest(p);
        if (!Automation::tap(p)) {
          fail(s, targetText(s) + " is on screen but took no tap");
          return;
        }
        stepDone(s, Dict{{"x", p.x}, {"y", p.y}, {"took", hit ? describeView(*hit) : std::string()}});
      },
      [&s, inTheWay] {
        // A noted obstacle means the view was there at the last look; an empty note means it was
        // not found.
        if (!inTheWay->empty()) return *inTheWay + " (waited " + secondsText(s.timeout) + ")";
        return "no " + targetNoun(s) + " on screen within " + secondsText(s.timeout);
      });
}

// Waits for the screen to stay idle for kIdleQuietSeconds, not just to be idle once, so that a
// short gap between two activities does not end the step.
void AutomationRunner::runWaitIdle(const Step& s) {
  // Since when the screen has been idle without a break; negative while it is busy.
  auto idleSince = std::make_shared<double>(-1);
  auto lastReason = std::make_shared<std::string>();
  // The first look comes one poll later: the tasks that earlier steps queued run first.
  auto polls = std::make_shared<int>(0);
  waitFor(
      [idleSince, lastReason, polls] {
        if ((*polls)++ == 0) return false;
        std::string why = busyReason();
        double now = MainLoop::shared().now();
        if (!why.empty()) {
          *lastReason = why;
          *idleSince = -1;
          return false;
        }
        if (*idleSince < 0) *idleSince = now;
        return now - *idleSince >= kIdleQuietSeconds - 1e-9;
      },
      s.timeout,
      [this, &s, lastReason] {
        // What it waited for, so a slow step says what kept the screen busy.
        stepDone(s, lastReason->empty() ? Dict{} : Dict{{"waitedFor", *lastReason}});
      },
      [&s, lastReason] {
        return "the screen was not idle within " + secondsText(s.timeout) +
               (lastReason->empty() ? "" : " (" + *lastReason + ")");
      });
}

// Evaluates the step's script in the top web view. With untilTrue it asks again until the answer
// is true; without it the first answer ends the step, and an error fails it. The work is split
// among closures: ask evaluates, again schedules the next ask, and end closes the step for
// timedOut and for the answers.
void AutomationRunner::runWebScript(const Step& s, bool untilTrue) {
  // Each closure remembers this number. Once webAttempt_ has moved on, an answer or timer left
  // from this step finds a different number and does nothing.
  int attempt = ++webAttempt_;
  // The time-out is real time, like the web view's own: with the manual clock virtual time
  // stands still while the step waits for the page (the step holds an in-flight mark), so the
  // page's timers and requests, which run in real time, get their chance.
  double deadline = steadySeconds() + s.timeout;
  webInFlight_ = MainLoop::shared().beginInFlight();
  // What the last evaluation answered, for the time-out's message.
  auto last = std::make_shared<std::string>();
  auto ask = std::make_shared<std::function<void()>>();
  // The closures hold ask weakly and the runner holds it strongly in webAsk_. A strong copy inside
  // ask itself would be a cycle that is never freed.
  std::weak_ptr<std::function<void()>> weakAsk = ask;
  auto weak = weak_from_this();
  // Ends the step (done or failed) unless a newer one has begun.
  auto end = [weak, attempt]() -> std::shared_ptr<AutomationRunner> {
    auto self = weak.lock();
    if (!self || self->finished_ || attempt != self->webAttempt_) return nullptr;
    // Moving the number on makes the remaining callbacks of this step stale, so an answer and a
    // time-out that come close together cannot both end it.
    ++self->webAttempt_;
    self->webTimer_.cancel();
    self->webInFlight_.reset();
    // May be reached from inside ask. The code that runs ask holds a shared_ptr of its own
    // meanwhile, so this does not destroy the closure being run.
    self->webAsk_.reset();
    return self;
  };
  auto timedOut = [end, &s, untilTrue, last] {
    // Ending comes first: a null result means the step is already over, and there is nothing left
    // to fail.
    auto self = end();
    if (!self) return;
    std::string why;
    if (!topWebView())
      why = "no web view on screen within " + secondsText(s.timeout);
    else if (untilTrue)
      why = "the condition was not true within " + secondsText(s.timeout) +
            (last->empty() ? "" : " (" + *last + ")");
    else
      why = "the script did not answer within " + secondsText(s.timeout);
    self->fail(s, why);
  };
  // With the real clock this timer ends a step whose evaluation never answers.
  webTimer_ = MainLoop::shared().postAfter(std::max(0.0, s.timeout), [weak, timedOut] {
    if (weak.lock()) timedOut();
  });
  // Asks again a little later (real time); one evaluation at a time.
  auto again = [weak, weakAsk] {
    auto self = weak.lock();
    auto next = weakAsk.lock();
    if (!self || !next) return;
    if (!MainLoop::shared().isManual()) {
      self->timer_ = MainLoop::shared().postAfter(kWebPollInterval, [next] { (*next)(); });
      return;
    }
    // Virtual time stands still meanwhile: a short sleep on a thread of its own wakes the loop.
    if (self->webSleeper_.joinable()) self->webSleeper_.join();
    // The previous sleeper is joined first because assigning over a joinable thread terminates the
    // program. The new one holds only the weak closure and does not touch the runner; the next
    // evaluation happens in the task it posts, on the main loop.
    self->webSleeper_ = std::thread([weakAsk] {
      std::this_thread::sleep_for(std::chrono::duration<double>(kWebPollInterval));
      MainLoop::shared().post([weakAsk] {
        if (auto next = weakAsk.lock()) (*next)();
      });
    });
  };
  *ask = [weak, end, timedOut, again, &s, untilTrue, last, attempt, deadline] {
    auto self = weak.lock();
    // Needed on each round, because a delayed ask can arrive after its step has ended.
    if (!self || self->finished_ || attempt != self->webAttempt_) return;
    if (steadySeconds() >= deadline) {
      timedOut();
      return;
    }
    auto web = topWebView();
    // No web view yet is not a failure: the page may still be opening, so ask tries again until
    // the deadline.
    if (!web) {
      again();
      return;
    }
    // The address is copied when the script is sent, so the log and messages name the page that
    // was asked even if it has moved on by the time of the answer.
    web->evaluateJavaScript(s.script, [end, again, &s, untilTrue, last, url = web->url()](
                                          const Value& result, const platform::Error* error) {
      if (error && !untilTrue) {
        if (auto self = end())
          self->fail(s, "the script failed in " + (url.empty() ? std::string("the web view") : url) + ": " +
                            error->message);
        return;
      }
      // A plain script is done with whatever it answers, false included; a condition needs an
      // answer without an error that truthy accepts.
      if (!untilTrue || (!error && truthy(result))) {
        if (auto self = end()) {
          Dict details{{"url", url}};
          if (!untilTrue) details.set("result", result.isAbsent() ? Value::null() : result);
          self->stepDone(s, std::move(details));
        }
        return;
      }
      // Not yet: a condition that throws (the page still loading) is asked again too.
      *last = error ? "it threw: " + error->message : "it answered " + result.toJson();
      again();
    });
  };
  webAsk_ = ask;  // kept by the runner while the step runs
  (*ask)();
}

// Makes the folder on demand and builds, for "home" and "png", the path of home.png in it. The
// empty text means nothing can be written, and callers must check for it.
std::string AutomationRunner::outputPath(const std::string& name, const std::string& extension) const {
  if (screenshotsDir_.empty() || !platform::files::makeDirectories(screenshotsDir_)) return {};
  return platform::files::joinPath(screenshotsDir_, name + "." + extension);
}

void AutomationRunner::stepDone(const Step& s, Dict details) {
  if (finished_) return;
  Dict line{{"line", s.line}, {"step", stepKindName(s.kind)}};
  if (!s.note.empty()) line.set("note", s.note);
  for (auto& [k, v] : details) line.set(k, v);
  // Loop time, as taken in runNext, rounded to milliseconds: 0.12345 becomes 0.123.
  line.set("seconds", std::round((MainLoop::shared().now() - stepStarted_) * 1000) / 1000);
  EventLog::shared().write("step", line);
  progress(s, {});
  // The caller of a quit step goes on to finish, so no next step may be queued.
  if (s.kind == Step::Kind::Quit) return;
  // The next step runs from a task of its own: what this step set off (a tap's action, a page
  // opening) gets the loop first.
  MainLoop::shared().post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->runNext();
  });
}

// An empty failure text means the step succeeded. A line reads like: [   12.50 s] line   7  tap id
// "login": ok (0.30 s).
void AutomationRunner::progress(const Step& s, const std::string& failure) {
  if (!onProgress) return;
  double now = MainLoop::shared().now();
  char head[64], took[48];
  std::snprintf(head, sizeof head, "[%8.2f s] line %3d  ", now, s.line);
  std::string line = head + stepSummary(s) + ": ";
  if (failure.empty()) {
    std::snprintf(took, sizeof took, "ok (%.2f s)", now - stepStarted_);
    line += took + (s.note.empty() ? "" : "  " + s.note);
  } else {
    std::snprintf(took, sizeof took, "FAILED after %.2f s: ", now - stepStarted_);
    line += took + failure;
  }
  onProgress(line);
}

// Saves the picture and the view tree independently, so one can succeed without the other. A path
// is cleared when its write fails, so that fail names only files that were written.
std::pair<std::string, std::string> AutomationRunner::captureFailure(const Step& s) {
  std::string name = "failed-line" + std::to_string(s.line);
  std::string png = outputPath(name, "png");
  std::string json = outputPath(name, "json");
  if (!png.empty() && !platform::ui::Renderer::writeScreenshot(png)) png.clear();
  if (!json.empty() &&
      !platform::files::writeFileAtomically(json, Automation::dumpTree().toJson(true) + "\n"))
    json.clear();
  return {png, json};
}

void AutomationRunner::fail(const Step& s, const std::string& message) {
  if (finished_) return;
  // What the screen showed when the step gave up: most failures are understood from the
  // picture and the tree, without a second run.
  auto [png, json] = captureFailure(s);
  // The log entry keeps the bare message and has the paths in fields of their own; the text with
  // the paths appended is for the progress line and stderr.
  std::string full = message;
  if (!png.empty() || !json.empty()) {
    full += " [";
    if (!png.empty()) full += "screen: " + png;
    if (!json.empty()) full += std::string(png.empty() ? "" : ", ") + "UI dump: " + json;
    full += "]";
  }
  Dict line{{"line", s.line}, {"step", stepKindName(s.kind)}, {"message", message}};
  if (!s.note.empty()) line.set("note", s.note);
  if (!png.empty()) line.set("screenshot", png);
  if (!json.empty()) line.set("dump", json);
  EventLog::shared().write("failed", line);
  progress(s, full);
  std::fprintf(stderr, "automation: scenario line %d (%s) failed: %s\n", s.line, stepKindName(s.kind),
               full.c_str());
  // The first failure ends the run: no next step is posted, and the status is 1.
  finish(1);
}

void AutomationRunner::finish(int status) {
  if (finished_) return;
  // Set before the callback runs, so that a step or timer reaching the runner during or after it
  // returns at once, and the first status given is the one kept.
  finished_ = true;
  status_ = status;
  timer_.cancel();
  webTimer_.cancel();
  webAsk_.reset();
  // Gives up the in-flight mark a web step may still hold, so the loop does not go on counting it.
  webInFlight_.reset();
  // Written before onFinish, whose default ends the application. "steps" counts the steps begun,
  // the failing one included: a failure in the third of ten writes 3.
  EventLog::shared().write("finished", Dict{{"status", status}, {"steps", long(next_)}});
  if (onFinish) onFinish(status);
}

}  // namespace engine
