// The device profiles shipped with the simulator (phone, notched phone, tablet) and how a run
// starts on one of them: the profile's members are written over the device folder's
// device.json before the app starts, so everything else the folder's profile says (its host
// map, trusted certificates, stand-in sections) stays. See docs/device.md.
//
// Start-up only (before Environment::setUp reads the profile); main thread.
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace platform {

// The names of the shipped profiles, in the order the docs list them.
std::vector<std::string> shippedDeviceProfileNames();
// The members of a shipped profile; absent for a name that is not one.
Value shippedDeviceProfile(const std::string& name);

// Writes the members of `profile` (a shipped name, or the path of a JSON file holding an object)
// over `<deviceDir>/device.json`, making the folder and the file when missing. Answers false and
// says why in `error` for an unknown name, an unreadable file, or one that is not an object;
// nothing is written then.
bool applyDeviceProfile(const std::string& deviceDir, const std::string& profile, std::string* error);

}  // namespace platform
