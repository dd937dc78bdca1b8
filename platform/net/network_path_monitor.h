// The network path monitor: whether the device can reach the network now, over which kinds of
// interface, and a handler called on the main loop when that changes.
//
// The device profile decides first: "networkState" "wifi", "cellular", "wired" or "other" gives
// a satisfied path over that kind, "none" an unsatisfied one, and during the first
// "offlineUntil" seconds of the main loop's time the path is unsatisfied whatever the state says.
// With no forced state the machine's interfaces are read (getifaddrs; Wi-Fi where
// /sys/class/net/NAME/wireless exists) and watched through netlink. Loopback never counts: a
// machine with no other interface that is up and has an address gives an unsatisfied path, so a
// headless simulator without networking reports "offline" unless its profile forces a state.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace platform {

enum class InterfaceType { Other, Wifi, Cellular, Wired };

struct NetworkPath {
  bool satisfied = false;
  // The usable interfaces by kind, preferred first (Wi-Fi, wired, cellular, other); no repeats.
  std::vector<InterfaceType> interfaceTypes;

  bool usesInterfaceType(InterfaceType type) const;
  bool operator==(const NetworkPath&) const = default;
};

// The path as it is now (profile first, then the machine). Main thread.
NetworkPath currentNetworkPath();

class NetworkPathMonitor {
 public:
  using UpdateHandler = std::function<void(const NetworkPath&)>;

  NetworkPathMonitor();
  ~NetworkPathMonitor();  // cancels
  NetworkPathMonitor(const NetworkPathMonitor&) = delete;
  NetworkPathMonitor& operator=(const NetworkPathMonitor&) = delete;

  // Main thread. Set before start().
  void setUpdateHandler(UpdateHandler handler);
  // Starts watching: the first update is posted to the main loop at once, later ones whenever
  // the path differs from the last one delivered. A monitor starts once; cancel ends it for good.
  void start();
  // Stops all updates, also ones already posted. Safe from inside the handler.
  void cancel();
  // The last path delivered (unsatisfied before the first update).
  NetworkPath currentPath() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform
