// Internal to the toolkit: debug builds stop the process when a view or window is changed off
// the main thread. The view tree has no locks, so such a change is a data race that would show
// up much later, if at all; release builds check nothing.
#pragma once

namespace platform::ui::detail {

#ifdef NDEBUG
inline void requireMainThread(const char*) {}
#else
void requireMainThread(const char* operation);
#endif

}  // namespace platform::ui::detail
