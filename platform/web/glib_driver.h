// GLib's default main context, driven from the main loop's wait.
//
// WebKitGTK runs on the thread that owns GLib's default main context. Instead of a second loop,
// the main loop's wait is replaced (MainLoop::setWaitHook) by one round of GLib's context:
// prepare, query, one poll that also watches the main loop's wake descriptor, check, dispatch.
// So WebKit's events arrive between our own tasks, and a task posted from any thread still wakes
// the loop at once.
//
// Threads: main thread only (the thread of the main loop). Lifetime: one driver for the
// process, never destroyed, as GLib's default context is not.
#pragma once

#include <glib.h>

#include <functional>
#include <vector>

namespace platform {
class MainLoop;
}

namespace platform::web {

class GlibDriver {
 public:
  static GlibDriver& shared();

  // Makes the current shared main loop wait through GLib (again after a test replaced it).
  void attach();

  // One round of GLib's context: prepare, poll (at most maxWait seconds, less when GLib has a
  // timer due, at once when our loop is woken), check, dispatch.
  void iterate(double maxWait);

  // Runs rounds until `done` answers true or `seconds` have passed (a picture taken inside a
  // task, where the main loop cannot wait for it).
  void iterateFor(double seconds, const std::function<bool()>& done);

 private:
  GlibDriver();

  // GLib's descriptors for this round behind our wake descriptor (index 0); the count GLib
  // gave. Grows the table when GLib has more than it holds.
  int queryDescriptors(GMainContext* ctx, gint priority, gint* timeout);
  // One poll over our wake descriptor and GLib's, the shorter of both waits.
  void pollDescriptors(int count, gint glibTimeout, double maxWait);
  void drainWake();
  void pollWake(double maxWait);

  MainLoop* attached_ = nullptr;
  int wakeFd_;
  std::vector<GPollFD> fds_;
};

}  // namespace platform::web
