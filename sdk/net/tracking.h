// The tracking-authorisation step that start-up waits for before its first server call.
#pragma once

#include <functional>

#include "platform/device/tracking_permission.h"
#include "sdk/resources/record.h"

namespace sdk {

// The system side (status and prompt) is the platform's.
using platform::TrackingPermission;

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
