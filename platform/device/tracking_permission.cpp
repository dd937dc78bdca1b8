/*
 * Serves the tracking status from a recorded answer, or from the profile while there is none, and
 * releases the advertising identifier accordingly. A request reads its answer and delay from the
 * profile at once, but the status changes only when the posted main-loop task runs.
 */
#include "platform/device/tracking_permission.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/device/environment.h"
#include "platform/foundation/main_loop.h"

namespace platform {

namespace {

// The player's answer, once given: it outlasts the profile's starting status.
std::mutex gMutex;
std::optional<int> gAnswered;

bool hasPermission(const DeviceProfile& profile) {
  // atoi stops at the first non-digit, so "14.5" counts as 14; an empty version gives 0 and counts
  // as an older system.
  return std::atoi(profile.systemVersion.c_str()) >= TrackingPermission::kFirstSystemVersion;
}

}  // namespace

int TrackingPermission::status() {
  {
    std::lock_guard lock(gMutex);
    if (gAnswered) return *gAnswered;
  }
  return Environment::shared().profile().trackingStatus;
}

void TrackingPermission::request(std::function<void(int)> answered) {
  const auto& profile = Environment::shared().profile();
  int answer = profile.trackingAnswer;
  double delay = profile.trackingAnswerDelay > 0 ? profile.trackingAnswerDelay : 0;
  MainLoop::shared().postAfter(delay, [answer, answered = std::move(answered)] {
    // Only a real decision sticks; a dismissed prompt leaves the status undetermined.
    if (answer >= kRestricted && answer <= kAuthorized) {
      // The lock ends with this block, before the callback runs: the mutex is not recursive, and a
      // callback that asks for status() would otherwise deadlock.
      std::lock_guard lock(gMutex);
      gAnswered = answer;
    }
    if (answered) answered(answer);
  });
}

void TrackingPermission::resetForTesting() {
  std::lock_guard lock(gMutex);
  gAnswered.reset();
}

std::string TrackingPermission::advertisingIdentifier() {
  const auto& profile = Environment::shared().profile();
  if (!hasPermission(profile) || status() == kAuthorized) return profile.advertisingId;
  return kZeroAdvertisingIdentifier;
}

}  // namespace platform
