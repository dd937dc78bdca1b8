/*
 * Works out whether the device is online and over which kinds of interface, and reports changes to
 * a handler on the main loop. A forced state or offline span in the device profile wins over the
 * interfaces the machine lists. After start, a posted first read, a timer for the end of the
 * offline span and a netlink watcher thread all lead to the same re-read, which compares with the
 * last path delivered. Stopping wakes and joins that thread before its descriptors close.
 */
#include "platform/net/network_path_monitor.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <set>
#include <string>
#include <thread>

#include "platform/device/device_profile.h"
#include "platform/device/environment.h"
#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"

namespace platform {

namespace {

bool startsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

InterfaceType classify(const std::string& name) {
  std::string sys = "/sys/class/net/" + name;
  // The order matters: a Wi-Fi adapter or modem can have a device link too, so the wired test
  // comes last and catches just what the wireless and cellular tests left.
  if (files::exists(sys + "/wireless") || files::exists(sys + "/phy80211")) return InterfaceType::Wifi;
  for (const char* p : {"wwan", "rmnet", "ccmni", "pdp_ip"})
    if (startsWith(name, p)) return InterfaceType::Cellular;
  // Physical adapters have a device link; bridges, tunnels and container veths do not.
  if (files::exists(sys + "/device")) return InterfaceType::Wired;
  return InterfaceType::Other;
}

int preference(InterfaceType t) {
  switch (t) {
    case InterfaceType::Wifi:
      return 0;
    case InterfaceType::Wired:
      return 1;
    case InterfaceType::Cellular:
      return 2;
    case InterfaceType::Other:
      return 3;
  }
  return 3;
}

NetworkPath machinePath() {
  NetworkPath path;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return path;
  // getifaddrs lists an interface once per address, so the set folds one with both IPv4 and IPv6
  // into a single name.
  std::set<std::string> names;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || !a->ifa_name) continue;
    unsigned flags = a->ifa_flags;
    if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & IFF_LOOPBACK)) continue;
    if (a->ifa_addr->sa_family == AF_INET) {
      names.insert(a->ifa_name);
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      // A link-local address alone is there on every live link and reaches nothing beyond it.
      auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
      if (!IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr) && !IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr))
        names.insert(a->ifa_name);
    }
  }
  freeifaddrs(list);
  for (const auto& name : names) {
    InterfaceType t = classify(name);
    // If eth0 is wired and wlan0 and wlan1 are Wi-Fi, the kinds arrive as wired, Wi-Fi, Wi-Fi; the
    // repeat is dropped here and the sort below puts Wi-Fi first.
    if (!path.usesInterfaceType(t)) path.interfaceTypes.push_back(t);
  }
  std::sort(path.interfaceTypes.begin(), path.interfaceTypes.end(),
            [](InterfaceType a, InterfaceType b) { return preference(a) < preference(b); });
  path.satisfied = !path.interfaceTypes.empty();
  return path;
}

}  // namespace

bool NetworkPath::usesInterfaceType(InterfaceType type) const {
  return std::find(interfaceTypes.begin(), interfaceTypes.end(), type) != interfaceTypes.end();
}

NetworkPath currentNetworkPath() {
  const DeviceProfile& profile = Environment::shared().profile();
  // The bound is exclusive: with offlineUntil 5, a read at 4.9 is offline and one at 5 goes on to
  // the state. The timer set in start relies on this.
  if (profile.offlineUntil > 0 && MainLoop::shared().now() < profile.offlineUntil) return {};
  std::string state = profile.networkState;
  for (auto& c : state) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (state == "none") return {};
  if (state == "wifi") return {true, {InterfaceType::Wifi}};
  if (state == "cellular") return {true, {InterfaceType::Cellular}};
  if (state == "wired" || state == "ethernet") return {true, {InterfaceType::Wired}};
  if (state == "other") return {true, {InterfaceType::Other}};
  return machinePath();
}

// Handler, path and timer belong to the main thread; the watcher thread only reads the netlink
// socket and posts a re-read, at most one at a time.
struct NetworkPathMonitor::State : std::enable_shared_from_this<State> {
  UpdateHandler handler;
  NetworkPath current;
  bool started = false;
  bool delivered = false;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> reReadPosted{false};
  TimerHandle offlineTimer;
  int netlinkFd = -1;
  int wakeFd = -1;
  std::thread watcher;

  void reRead(bool always) {
    if (cancelled.load()) return;
    NetworkPath path = currentNetworkPath();
    // The first read is delivered even when it equals the default path, since the handler has
    // heard nothing until then.
    if (delivered && !always && path == current) return;
    current = path;
    delivered = true;
    UpdateHandler h = handler;  // the handler may cancel or drop the monitor
    if (h) h(path);
  }

  void postReRead(bool always) {
    std::weak_ptr<State> weak = weak_from_this();
    MainLoop::shared().post([weak, always] {
      if (auto s = weak.lock()) {
        // Cleared before the read, so a change arriving while it runs posts another instead of
        // being missed. The forced first read never set the flag and leaves it alone.
        if (!always) s->reReadPosted.store(false);
        s->reRead(always);
      }
    });
  }

  void watch() {
    char buffer[8192];
    for (;;) {
      pollfd fds[2] = {{netlinkFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents || cancelled.load()) return;
      bool relevant = false;
      for (;;) {
        // Drains the socket without blocking, so a burst of messages ends in one re-read; an empty
        // socket gives -1 and ends the loop.
        ssize_t n = recv(netlinkFd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) {
          // ENOBUFS: events were lost; re-read to be sure.
          if (n < 0 && errno == ENOBUFS) relevant = true;
          break;
        }
        // One datagram can carry several messages: NLMSG_NEXT lowers n by the aligned length of
        // the one just seen, and NLMSG_OK stops when no whole message is left.
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, static_cast<unsigned>(n));
             h = NLMSG_NEXT(h, n)) {
          switch (h->nlmsg_type) {
            case RTM_NEWLINK:
            case RTM_DELLINK:
            case RTM_NEWADDR:
            case RTM_DELADDR:
              relevant = true;
              break;
            default:
              break;
          }
        }
      }
      if (relevant && !reReadPosted.exchange(true)) postReRead(false);
    }
  }

  void openWatcher() {
    netlinkFd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (netlinkFd < 0) return;  // no netlink here: the first update and profile timers still come
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (bind(netlinkFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || wakeFd < 0) {
      closeFds();
      return;
    }
    // The thread holds a bare pointer to this state, so it must be joined before the state goes;
    // the monitor's destructor does that through stop.
    watcher = std::thread([this] { watch(); });
  }

  void closeFds() {
    if (netlinkFd >= 0) close(netlinkFd);
    if (wakeFd >= 0) close(wakeFd);
    netlinkFd = wakeFd = -1;
  }

  // Can run twice, as cancel followed by the destructor: by then the thread is no longer joinable
  // and the descriptors are -1. The flag goes up first so that posted reads and the watcher see
  // it, and the eventfd write ends a poll that has no time-out.
  void stop() {
    cancelled.store(true);
    offlineTimer.cancel();
    if (watcher.joinable()) {
      std::uint64_t one = 1;
      [[maybe_unused]] auto n = write(wakeFd, &one, sizeof one);
      watcher.join();
    }
    closeFds();
  }
};

NetworkPathMonitor::NetworkPathMonitor() : state_(std::make_shared<State>()) {}

NetworkPathMonitor::~NetworkPathMonitor() {
  state_->stop();
}

void NetworkPathMonitor::setUpdateHandler(UpdateHandler handler) {
  state_->handler = std::move(handler);
}

void NetworkPathMonitor::start() {
  State& s = *state_;
  if (s.started || s.cancelled.load()) return;
  s.started = true;
  s.postReRead(true);
  // The end of a forced offline span is a change no interface reports.
  double until = Environment::shared().profile().offlineUntil;
  double now = MainLoop::shared().now();
  if (until > now) {
    std::weak_ptr<State> weak = state_;
    s.offlineTimer = MainLoop::shared().postAfter(until - now, [weak] {
      if (auto st = weak.lock()) st->reRead(false);
    });
  }
  // A forced state makes interface changes irrelevant, so the watcher runs just when the profile
  // names none.
  if (Environment::shared().profile().networkState.empty()) s.openWatcher();
}

void NetworkPathMonitor::cancel() {
  state_->stop();
}

NetworkPath NetworkPathMonitor::currentPath() const {
  return state_->current;
}

}  // namespace platform
