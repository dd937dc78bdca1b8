// The process-wide state of one test, the way a task environment in a large browser codebase
// keeps it: on entry and again on exit, every singleton of the SDK and of the platform goes back
// to how a new process has it, and the main loop starts afresh on the chosen clock. The fixtures
// (FreshDevice and those built on it, the UI fixture) hold one for the test's length; a test
// that simulates a relaunch makes its own.
//
// The device and app folders (Environment, and through it the keychain and the user defaults)
// are not reset here: FreshDevice points them at a fresh pair after the reset.
//
// The resets it calls are named resetForTesting everywhere; by convention only tests call them
// (they drop state a running program relies on). A new singleton adds its reset here.
#pragma once

#include "platform/foundation/main_loop.h"

namespace sdk_testing {

class ScopedSdkState {
 public:
  explicit ScopedSdkState(platform::MainLoop::ClockKind clock = platform::MainLoop::ClockKind::Manual,
                          bool autoAdvance = true);
  ~ScopedSdkState();
  ScopedSdkState(const ScopedSdkState&) = delete;
  ScopedSdkState& operator=(const ScopedSdkState&) = delete;

  // Every reset, top layer first: the channel framework's agent, the SDK core with the interfaces it
  // registered below itself, the server API
  // and its transport, the account store, the log (its queued lines written first), the configuration, the
  // resource tables, the UI and the application main, the notification centre, the console sink, then a fresh
  // main loop.
  static void resetAll(platform::MainLoop::ClockKind clock = platform::MainLoop::ClockKind::Manual,
                       bool autoAdvance = true);

 private:
  platform::MainLoop::ClockKind clock_;
  bool autoAdvance_;
};

}  // namespace sdk_testing
