// What the sandbox adds to the HTTP library so that hostile clients stay bounded: connection
// threads made as connections come (up to a cap) instead of a handful fixed at start, a listen
// queue as long as the system allows, request bodies read with a cap whatever their transfer
// encoding, and refusals that end the connection when a body is left unread.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace sandbox {

// The threads that serve connections, one a connection. Threads are made while connections
// wait and there is room under the cap, and end after a while without work. Stopping waits for
// the running connections until a deadline: a client that stalls mid-request keeps its thread
// past it, and the pool reports that instead of waiting on.
class ConnectionPool {
 public:
  explicit ConnectionPool(std::size_t maxThreads);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // For httplib::Server::new_task_queue: the server deletes the queue when its accept loop
  // ends, after shutdown(), which waits as drain() does.
  std::function<httplib::TaskQueue*()> queueFactory();
  // The time after which shutdown stops waiting for running connections; unset, it waits for
  // all of them.
  void setDeadline(std::chrono::steady_clock::time_point deadline);
  // True when no connection thread is left.
  bool idle() const;
  std::size_t threads() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Raises the listen queue of a bound, listening socket to the system's maximum; the library
// listens with a queue of 5, which drops connections in any burst.
void raiseListenQueue(int fd);

// Registers `handler` for `method` (POST, PUT, PATCH or DELETE) on `pattern` with the body read
// here, at most `limit` bytes whatever its transfer encoding: the library's own cap (the
// server's payload_max_length, which must equal `limit`) skips a body announced longer, but
// not a chunked one. Past the cap `tooLarge` fills the answer; after a chunked body the
// connection ends, since the rest of it is left unread.
using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
void routeWithBody(httplib::Server& server, const std::string& method, const std::string& pattern,
                   std::size_t limit, Handler handler, std::function<void(httplib::Response&)> tooLarge);

// Sends `res` as it is (status, headers, body) and then ends the connection: the request's body
// was not read to its end, and what is left of it must not be taken for a next request.
void endConnectionAfter(httplib::Response& res);

// Closes the connection `req` came on at once, so the client gets no answer at all (what a server
// that dies mid-request looks like). The library keeps the socket to itself: it is found by the two
// ports of the request, and its descriptor is pointed at /dev/null, so what the library still
// writes goes nowhere and its next read ends the connection. Call it from the thread serving
// `req`. False when no such socket was found (the caller then answers normally).
bool dropConnection(const httplib::Request& req);

}  // namespace sandbox
