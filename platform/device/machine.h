// The hardware identifier of the device ("iPhone15,2"): what a phone's uname() reports as its
// machine.
#pragma once

#include <string>

namespace platform {

// The profile's machine on a simulated device; the host's own machine (uname) when no device
// is set up; empty when neither answers.
std::string machineName();

}  // namespace platform
