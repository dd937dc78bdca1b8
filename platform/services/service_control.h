// The control API of the outside-service stand-ins in one place, for tests and tools: script
// the next answers (each client's queue... functions do the same one by one) and put every
// stand-in back to how a new process has it.
#pragma once

#include <string>

namespace platform::services {

void resetAllForTesting();

}  // namespace platform::services
