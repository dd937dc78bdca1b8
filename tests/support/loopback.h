// Loopback sockets for tests: a port nothing listens on, a listener that takes connections only
// when asked (a server that is up but silent, or one that drops what it takes), and a blocking
// connection to a loopback port. Plain sockets, usable from any thread; a listener closes its
// socket when it goes.
#pragma once

namespace sdk_testing {

// A port of 127.0.0.1 that was free a moment ago: nothing listens there, so connections to it are
// refused at once (until something binds it). 0 when no socket could be had.
int unusedLoopbackPort();

// A connected socket to 127.0.0.1:port whose reads time out after `readTimeoutSeconds`; -1 when
// the connection is refused. The caller closes it.
int connectLoopback(int port, double readTimeoutSeconds = 5);

// A socket listening on 127.0.0.1 on a free port. Connections wait in its queue (the kernel
// completes their handshake) until accept() takes them, so one that is never asked is a server
// that answers nothing.
class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog = 16);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // 0 when the socket could not listen.
  int port() const { return port_; }
  bool listening() const { return fd_ >= 0; }
  // The next waiting connection, taken within `timeoutSeconds`; -1 when none came (or the
  // listener is closed). The caller closes it.
  int accept(double timeoutSeconds);
  // Stops listening: later connections to the port are refused.
  void close();

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace sdk_testing
