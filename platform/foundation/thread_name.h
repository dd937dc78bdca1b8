// The calling thread's name as the system knows it (what a debugger or `top -H` shows).
#pragma once

#include <string>

namespace platform {

std::string currentThreadName();
// Names the calling thread; the system keeps the first 15 bytes.
void setCurrentThreadName(const std::string& name);

}  // namespace platform
