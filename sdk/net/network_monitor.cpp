/*
 * Remembers the network type in one process-wide state that the path monitor's handler writes and
 * the query methods read. start() replaces a running monitor, and the first satisfied path ends
 * the monitoring; until then an unsatisfied path clears the type.
 */
#include "sdk/net/network_monitor.h"

#include <memory>

#include "platform/net/network_path_monitor.h"

namespace sdk {

namespace {

struct State {
  Text currentType;
  std::shared_ptr<platform::NetworkPathMonitor> monitor;
};

State& state() {
  static State s;
  return s;
}

}  // namespace

void NetworkMonitor::start(Handler handler) {
  auto& s = state();
  if (s.monitor) {
    s.monitor->cancel();
    s.monitor.reset();
  }
  auto monitor = std::make_shared<platform::NetworkPathMonitor>();
  // The handler belongs to the monitor, so a strong capture would make the monitor keep itself
  // alive.
  std::weak_ptr<platform::NetworkPathMonitor> weak = monitor;
  monitor->setUpdateHandler([weak, handler](const platform::NetworkPath& path) {
    auto& st = state();
    if (path.satisfied) {
      if (path.usesInterfaceType(platform::InterfaceType::Wifi))
        st.currentType = "wifi";
      else if (path.usesInterfaceType(platform::InterfaceType::Cellular))
        st.currentType = "cellular";
      else
        st.currentType = "other";
      // Only the kind seen when the network first became usable is reported.
      auto self = weak.lock();
      // A monitor already replaced by a later start() no longer matches, so its late update cannot
      // stop the new one.
      if (self && st.monitor == self) {
        self->cancel();
        st.monitor.reset();  // `self` keeps the monitor alive until this handler returns
      }
    } else {
      st.currentType.reset();
    }
    // Runs last, so the handler's own calls to networkType() or isMonitoring() see the updated
    // state.
    if (handler) handler(st.currentType.has_value());
  });
  s.monitor = monitor;
  monitor->start();
}

std::string NetworkMonitor::networkType() {
  return state().currentType.value_or("none");
}
bool NetworkMonitor::isReachable() {
  return state().currentType.has_value();
}
Text NetworkMonitor::currentType() {
  return state().currentType;
}
bool NetworkMonitor::isMonitoring() {
  return state().monitor != nullptr;
}

void NetworkMonitor::resetForTesting() {
  auto& s = state();
  if (s.monitor) s.monitor->cancel();
  s.monitor.reset();
  s.currentType.reset();
}

}  // namespace sdk
