/*
 * Lets the main loop sleep inside GLib's poll, so one thread serves both. Attaching gives the loop
 * two callbacks: a wake that writes to an eventfd, and a wait that runs one GLib round. Each round
 * reuses one descriptor table, with slot 0 for the eventfd and GLib's entries from slot 1, so
 * query, poll and check must agree on that offset.
 */
#include "platform/web/glib_driver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "platform/foundation/main_loop.h"

namespace platform::web {

namespace {

// A wait this long or longer is "until woken" (poll's -1).
constexpr double kForeverSeconds = 3600;

double steadyNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Rounds up so that a short wait does not become a busy loop: 0.0004 s gives 1 ms, not 0.
int pollMilliseconds(double seconds) {
  return seconds >= kForeverSeconds ? -1 : int(std::ceil(std::max(0.0, seconds) * 1000));
}

}  // namespace

GlibDriver& GlibDriver::shared() {
  static GlibDriver* d = new GlibDriver();  // lives for the process, as GLib's context does
  return *d;
}

GlibDriver::GlibDriver() : wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), fds_(16) {}

void GlibDriver::attach() {
  MainLoop& loop = MainLoop::shared();
  if (attached_ == &loop) return;
  attached_ = &loop;
  int fd = wakeFd_;
  loop.setWakeFunction([fd] {
    std::uint64_t one = 1;
    ssize_t n = ::write(fd, &one, sizeof one);
    (void)n;
  });
  loop.setWaitHook([this](double maxWait) { iterate(maxWait); });
}

void GlibDriver::iterate(double maxWait) {
  GMainContext* ctx = g_main_context_default();
  if (!g_main_context_acquire(ctx)) {
    // Another thread owns the context; wait on our wake alone.
    pollWake(maxWait);
    return;
  }
  gint priority = 0;
  g_main_context_prepare(ctx, &priority);
  gint timeout = -1;
  int n = queryDescriptors(ctx, priority, &timeout);
  pollDescriptors(n, timeout, maxWait);
  // Drained before dispatch, so a wake written by a dispatched callback stays pending and ends the
  // next poll at once.
  if (fds_[0].revents & G_IO_IN) drainWake();
  if (g_main_context_check(ctx, priority, fds_.data() + 1, n)) g_main_context_dispatch(ctx);
  g_main_context_release(ctx);
}

int GlibDriver::queryDescriptors(GMainContext* ctx, gint priority, gint* timeout) {
  gint n = 0;
  for (;;) {
    n = g_main_context_query(ctx, priority, timeout, fds_.data() + 1, int(fds_.size()) - 1);
    // Slot 0 is ours, so 16 slots offer GLib 15; an answer of 16 grows the table to 17 and asks
    // again.
    if (n < int(fds_.size())) break;
    fds_.resize(std::size_t(n) + 1);
  }
  fds_[0] = GPollFD{wakeFd_, G_IO_IN, 0};
  return n;
}

void GlibDriver::pollDescriptors(int count, gint glibTimeout, double maxWait) {
  int ours = pollMilliseconds(maxWait);
  // A negative wait means no limit: GLib -1 with ours 50 gives 50, and only two negatives block
  // indefinitely.
  int wait = glibTimeout < 0 ? ours : (ours < 0 ? glibTimeout : std::min(glibTimeout, ours));
  std::size_t total = std::size_t(count) + 1;
  std::vector<pollfd> pfds(total);
  for (std::size_t i = 0; i < total; ++i) pfds[i] = pollfd{fds_[i].fd, short(fds_[i].events), 0};
  int r = ::poll(pfds.data(), nfds_t(total), wait);
  // After a timeout or failed poll, pfds holds no results to use, so every slot is cleared.
  for (std::size_t i = 0; i < total; ++i) fds_[i].revents = r > 0 ? pfds[i].revents : 0;
}

void GlibDriver::iterateFor(double seconds, const std::function<bool()>& done) {
  double until = steadyNow() + seconds;
  while (!done()) {
    double left = until - steadyNow();
    if (left <= 0) break;
    // The 0.05 s cap gets `done` asked again even when no event arrives.
    iterate(std::min(left, 0.05));
  }
}

void GlibDriver::drainWake() {
  std::uint64_t v;
  while (::read(wakeFd_, &v, sizeof v) > 0) {
  }
}

void GlibDriver::pollWake(double maxWait) {
  pollfd p{wakeFd_, POLLIN, 0};
  ::poll(&p, 1, int(std::ceil(std::min(maxWait, kForeverSeconds) * 1000)));
  drainWake();
}

}  // namespace platform::web
