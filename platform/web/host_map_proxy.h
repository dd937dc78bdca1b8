// A loopback HTTP proxy that applies the device's host map to web views.
//
// WebKit resolves host names itself, so the device profile's "host:port" -> "address:port"
// overrides (which the HTTP client applies with its connect-to list) would never reach a web
// view. The web runtime therefore points its one network session at this proxy: WebKit asks it
// for a tunnel ("CONNECT sdk.sandbox.test:443") or sends it a plain-HTTP request in absolute
// form ("GET http://name/path"), and the proxy connects to the mapped address, or to the target
// itself when the map has no entry for it. TLS runs end to end through the tunnel, so WebKit
// still checks the server's certificate against the name it asked for.
//
// One thread polls every socket. Only loopback clients are served; anything but CONNECT and
// absolute-form plain-HTTP requests is refused. Each direction of a connection holds at most
// kBufferBytes (reading stops while full), a request head is at most kMaxHeadBytes, at most
// kMaxConnections are open, tunnels without traffic for kIdleSeconds close, and a tunnel one
// side of which has ended closes after kHalfClosedSeconds without traffic.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace platform::web {

class HostMapProxy {
 public:
  static constexpr std::size_t kBufferBytes = 64 * 1024;
  static constexpr std::size_t kMaxHeadBytes = 16 * 1024;
  static constexpr std::size_t kMaxConnections = 128;
  static constexpr double kIdleSeconds = 120;
  static constexpr double kHalfClosedSeconds = 5;
  static constexpr double kHeadSeconds = 10;     // for the client to send its request head
  static constexpr double kConnectSeconds = 10;  // for the target to accept

  HostMapProxy();
  // Stops the thread and closes every connection.
  ~HostMapProxy();
  HostMapProxy(const HostMapProxy&) = delete;
  HostMapProxy& operator=(const HostMapProxy&) = delete;

  // Listens on 127.0.0.1 (a free port) and starts the thread. False (with `error`) when the
  // socket cannot be made; calling it again after success does nothing.
  bool start(std::string* error = nullptr);
  // The listening port (0 before start).
  int port() const;
  // "http://127.0.0.1:PORT", for the network session's proxy settings.
  std::string url() const;

  // The overrides, "host:port" -> "address:port" (names compared without case); entries that
  // are not both host:port are left out. Any thread; new connections use the latest map.
  void setHostMap(const std::map<std::string, std::string>& map);
  // Where a connection for `hostPort` goes: the mapped address, or `hostPort` itself. Empty
  // when `hostPort` is not host:port.
  std::string targetFor(const std::string& hostPort) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::web
