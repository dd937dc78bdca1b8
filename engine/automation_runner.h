// The automation runner: plays a scenario's steps one after another on the main loop, so a
// scripted end-to-end run needs no person. Waits poll the screen and the recorded events on the
// loop's clock (the real one in the host, the manual one in tests); nothing blocks the loop.
//
// Each finished step writes a "step" event line and a progress line (time, line, step, result);
// the first failing step (a time-out, a view that is not there, a tap that another view would
// take, a screenshot that cannot be written) writes the screen and the UI tree beside the
// screenshots, names them in its "failed" line, says why on standard error, and ends the run
// with status 1. The end of the scenario, or a quit step, ends it with a "finished" line.
//
// A tap by id or text waits until a tap at the view's centre would reach that view (or what it
// holds); a view in front of it (a page that is not drawn yet, an alert fading in over it) or
// a disabled control keeps the step waiting, and at its time-out the message names what was in
// the way. So a scenario never "passes" a tap that went somewhere else.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "channel/channel_agent_event.h"
#include "engine/scenario.h"
#include "platform/foundation/main_loop.h"

namespace engine {

class AutomationRunner : public std::enable_shared_from_this<AutomationRunner> {
 public:
  // `screenshotsDir`: where screenshot and dump steps write (made when missing).
  AutomationRunner(std::vector<Step> steps, std::string screenshotsDir);
  ~AutomationRunner();

  // Plays the steps from a task of the main loop (main thread).
  void start();
  bool isStarted() const { return started_; }
  bool isFinished() const { return finished_; }
  int status() const { return status_; }

  // What the game received and what the console wrote; any thread. Wait steps look at every
  // event recorded since the run began, each consumed by the first wait that matches it, so an
  // event that arrives before its wait step still counts.
  void recordChannelEvent(const channel::ChannelEvent& event);
  void recordConsoleLine(const std::string& line);

  // Called once with the status when the run ends (the host's default ends the application).
  std::function<void(int status)> onFinish;
  // Receives one line per finished or failed step, as it happens (default: standard error), so
  // whoever watches a long run sees where it is; empty: no progress lines.
  std::function<void(const std::string& line)> onProgress;

  static constexpr double kPollInterval = 0.02;
  // Between two evaluations of a waitWeb condition (real time).
  static constexpr double kWebPollInterval = 0.1;
  // How long the screen must stay idle before a waitIdle step ends: a completion that starts the
  // next animation (a page that slides in after the previous one faded) still counts as busy.
  static constexpr double kIdleQuietSeconds = 0.1;

 private:
  struct Recorded {
    std::string kind;  // "initialized", "login", "logout", "console"
    std::string text;
    bool consumed = false;
  };

  void runNext();
  void runStep(const Step& step);
  // Types into the first responder, then presses return when the step asks.
  void typeText(const Step& step, const std::string& text);
  // Calls `then` once `done` answers true (checked now, then every poll), or fails with
  // `timeoutMessage()` after `timeout` seconds.
  void waitFor(std::function<bool()> done, double timeout, std::function<void()> then,
               std::function<std::string()> timeoutMessage);
  // WebScript and WaitWeb: evaluate in the top-most web view (waiting for one within the step's
  // time-out); WaitWeb asks again until the condition is truthy.
  void runWebScript(const Step& step, bool untilTrue);
  void runTap(const Step& step);
  void runWaitIdle(const Step& step);
  void stepDone(const Step& step, platform::Dict details = {});
  // One line: the step ended well (empty `failure`) or failed with that message.
  void progress(const Step& step, const std::string& failure);
  // The screen and the UI tree at a failure, named "failed-line<N>"; the paths written.
  std::pair<std::string, std::string> captureFailure(const Step& step);
  void fail(const Step& step, const std::string& message);
  void finish(int status);
  bool consumeEvent(const std::string& kind, const std::string& contains);
  std::string outputPath(const std::string& name, const std::string& extension) const;

  std::vector<Step> steps_;
  std::string screenshotsDir_;
  std::size_t next_ = 0;
  double stepStarted_ = 0;
  bool started_ = false, finished_ = false;
  int status_ = 0;
  platform::TimerHandle timer_;
  platform::TimerHandle webTimer_;                 // the web step's deadline
  std::shared_ptr<std::function<void()>> webAsk_;  // the web step's next evaluation
  platform::InFlightToken webInFlight_;            // held while a web step runs
  std::thread webSleeper_;                         // the manual clock's pause between asks
  int webAttempt_ = 0;  // the web step being run (a late answer of an older one is dropped)

  std::mutex recordedMutex_;
  std::vector<Recorded> recorded_;
};

}  // namespace engine
