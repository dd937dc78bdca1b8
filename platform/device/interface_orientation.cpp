/*
 * Keeps one process-wide orientation in an atomic, with a sentinel outside the accepted range that
 * sends readers to the profile's launch value until something is set.
 */
#include "platform/device/interface_orientation.h"

#include <atomic>

#include "platform/device/environment.h"

namespace platform {

namespace {
constexpr int kUnset = -1;
std::atomic<int> gCurrent{kUnset};
}  // namespace

int InterfaceOrientationState::current() {
  int o = gCurrent.load();
  if (o != kUnset) return o;
  int launch = Environment::shared().profile().orientation;
  return launch >= 1 && launch <= 4 ? launch : 1;
}

void InterfaceOrientationState::set(int orientation) {
  // An explicit 0 is stored like the rest, so current() then returns 0 and not the launch
  // orientation.
  if (orientation < 0 || orientation > 4) return;
  gCurrent.store(orientation);
}

void InterfaceOrientationState::reset() {
  gCurrent.store(kUnset);
}

}  // namespace platform
