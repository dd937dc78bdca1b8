/*
 * Reads and sets the calling thread's name through pthread; a failed read gives an empty string.
 */
#include "platform/foundation/thread_name.h"

#include <pthread.h>

namespace platform {

std::string currentThreadName() {
  char buf[64] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return {};
  return buf;
}

void setCurrentThreadName(const std::string& name) {
  // Cut to 15 bytes because Linux refuses a longer name outright instead of shortening it.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace platform
