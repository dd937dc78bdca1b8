// The tracking-authorisation step that start-up waits for before its first server call, and
// the simulator's stand-in for the system's tracking permission.
#pragma once

#include <functional>

#include "sdk/resources/record.h"

namespace sdk {

// The system side: the current status (0 not determined, 1 restricted, 2 denied, 3 authorised)
// and the prompt. The simulator takes the starting status from the device profile
// ("trackingStatus") and answers the prompt with "trackingAnswer" after "trackingAnswerDelay"
// seconds of main-loop time; the answer becomes the status for the rest of the process.
struct TrackingPermission {
  static int status();
  static void request(std::function<void(int status)> answered);
  // Tests only, by convention: back to the profile's status.
  static void resetForTesting();
};

struct TrackingAuthorization {
  using Completion = std::function<void(const Text& status)>;
  static constexpr double kSettleDelay = 6;  // after becoming active, before the prompt
  static constexpr double kPollInterval = 1;
  static constexpr int kMaxPolls = 10;

  // Runs once per process. A call while it runs is logged and ignored; a call after it finished
  // does nothing. The completion gets the status text, or nothing on a system without tracking
  // authorisation.
  static void request(Completion completion);
  // The status text of the string table for a status number.
  static std::string statusText(int status);
  static bool isInProgress();
  // Tests only, by convention: forgets that the step ran (and the permission's answer).
  static void resetForTesting();
};

}  // namespace sdk
