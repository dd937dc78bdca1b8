/*
 * Picks the source by whether a device folder is set, so the profile's machine is returned even
 * when blank.
 */
#include "platform/device/machine.h"

#include <sys/utsname.h>

#include "platform/device/environment.h"

namespace platform {

std::string machineName() {
  const Environment& env = Environment::shared();
  if (!env.deviceDir().empty()) return env.profile().machine;
  struct utsname u {};
  if (::uname(&u) != 0) return {};
  return u.machine;
}

}  // namespace platform
