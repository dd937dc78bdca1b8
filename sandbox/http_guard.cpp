#include "sandbox/http_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace sandbox {

using Clock = std::chrono::steady_clock;

// Shared by the pool, the queues the server makes and every thread, so a thread left running
// past the deadline never touches freed state.
struct ConnectionPool::State {
  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable done;
  std::deque<std::function<void()>> jobs;
  std::size_t maxThreads = 1;
  std::size_t threads = 0;
  std::size_t waiting = 0;  // threads waiting for a job
  bool stopping = false;
  Clock::time_point deadline = Clock::time_point::max();
};

namespace {

// A thread without work for this long ends; the next connection makes a new one.
constexpr auto kIdleThreadLifetime = std::chrono::seconds(10);

void serve(std::shared_ptr<ConnectionPool::State> s) {
  std::unique_lock lk(s->mutex);
  for (;;) {
    ++s->waiting;
    bool woke = s->work.wait_for(lk, kIdleThreadLifetime, [&] { return !s->jobs.empty() || s->stopping; });
    --s->waiting;
    if (s->jobs.empty()) {
      if (s->stopping || !woke) break;
      continue;
    }
    std::function<void()> job = std::move(s->jobs.front());
    s->jobs.pop_front();
    lk.unlock();
    job();
    job = nullptr;  // the connection's state goes before the count says the thread is free
    lk.lock();
  }
  --s->threads;
  s->done.notify_all();
}

class Queue : public httplib::TaskQueue {
 public:
  explicit Queue(std::shared_ptr<ConnectionPool::State> s) : s_(std::move(s)) {}

  void enqueue(std::function<void()> fn) override {
    std::unique_lock lk(s_->mutex);
    s_->jobs.push_back(std::move(fn));
    // A new thread only when the waiting ones cannot take every queued connection.
    if (s_->jobs.size() <= s_->waiting || s_->threads >= s_->maxThreads) {
      s_->work.notify_one();
      return;
    }
    ++s_->threads;
    try {
      std::thread(serve, s_).detach();
    } catch (const std::system_error&) {
      // No thread to be had (the system's limit): the running ones take the connection in
      // turn; with none running, the accept loop serves it itself rather than let it wait.
      --s_->threads;
      if (s_->threads > 0) return;
      std::function<void()> job = std::move(s_->jobs.back());
      s_->jobs.pop_back();
      lk.unlock();
      job();
    }
  }

  // Called by the server once its accept loop has ended.
  void shutdown() override {
    std::unique_lock lk(s_->mutex);
    s_->stopping = true;
    s_->work.notify_all();
    s_->done.wait_until(lk, s_->deadline, [&] { return s_->threads == 0; });
  }

 private:
  std::shared_ptr<ConnectionPool::State> s_;
};

// A body announced (by its Content-Length) longer than `limit`.
bool announcedLongerThan(const httplib::Request& req, std::size_t limit) {
  if (!req.has_header("Content-Length")) return false;
  const std::string value = req.get_header_value("Content-Length");
  if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return false;
  return value.size() > 19 || std::stoull(value) > limit;
}

// The port of an IPv4 or IPv6 socket address, -1 for any other kind.
int portOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return -1;
}

// The connected socket of this process whose own port is `localPort` and whose peer's is
// `remotePort`, or -1. Both ports on loopback name one connection: the client's end of it (in a
// test in the same process) has them the other way round.
int socketOf(int localPort, int remotePort) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  int found = -1;
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == ::dirfd(dir)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t localLength = sizeof local, peerLength = sizeof peer;
    if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        ::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
      continue;
    if (portOf(local) == localPort && portOf(peer) == remotePort) {
      found = static_cast<int>(fd);
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

ConnectionPool::ConnectionPool(std::size_t maxThreads) : state_(std::make_shared<State>()) {
  state_->maxThreads = std::max<std::size_t>(1, maxThreads);
}

ConnectionPool::~ConnectionPool() {
  std::lock_guard lk(state_->mutex);
  state_->stopping = true;
  state_->work.notify_all();
}

std::function<httplib::TaskQueue*()> ConnectionPool::queueFactory() {
  return [s = state_]() -> httplib::TaskQueue* {
    {
      // A server listening again after a stop serves again.
      std::lock_guard lk(s->mutex);
      s->stopping = false;
      s->deadline = Clock::time_point::max();
    }
    return new Queue(s);
  };
}

void ConnectionPool::setDeadline(Clock::time_point deadline) {
  std::lock_guard lk(state_->mutex);
  state_->deadline = deadline;
  state_->done.notify_all();
}

bool ConnectionPool::idle() const {
  std::lock_guard lk(state_->mutex);
  return state_->threads == 0;
}

std::size_t ConnectionPool::threads() const {
  std::lock_guard lk(state_->mutex);
  return state_->threads;
}

void raiseListenQueue(int fd) {
  // The kernel caps the length at net.core.somaxconn.
  ::listen(fd, 65535);
}

void endConnectionAfter(httplib::Response& res) {
  if (res.body.empty()) res.body = "refused\n";
  std::string type = res.get_header_value("Content-Type");
  res.headers.erase("Content-Type");
  res.set_header("Connection", "close");
  // A provider that fails after writing the whole body is the library's one way to end a
  // keep-alive connection from a handler: the answer goes out complete, then the socket closes.
  // The body stays in place too, so error handlers see an answer that is already made.
  auto shared = std::make_shared<std::string>(res.body);
  res.set_content_provider(shared->size(), type.empty() ? "text/plain" : type,
                           [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             sink.write(shared->data() + offset, std::min(length, shared->size() - offset));
                             return false;
                           });
}

bool dropConnection(const httplib::Request& req) {
  if (req.local_port <= 0 || req.remote_port <= 0) return false;
  int fd = socketOf(req.local_port, req.remote_port);
  if (fd < 0) return false;
  int sink = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (sink < 0) return false;
  // dup2 closes the connection's socket (nothing else holds it) in the same step as it gives
  // the number to /dev/null: the library never sees a closed or reused descriptor. Writes there
  // succeed (a TLS stream writes with write(2), not send), and the first read is the end.
  bool swapped = ::dup2(sink, fd) == fd;
  ::close(sink);
  return swapped;
}

void routeWithBody(httplib::Server& server, const std::string& method, const std::string& pattern,
                   std::size_t limit, Handler handler, std::function<void(httplib::Response&)> tooLarge) {
  auto withBody = [limit, handler = std::move(handler), tooLarge = std::move(tooLarge)](
                      const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& read) {
    // A body announced longer than the cap is skipped by the library as it arrives (the
    // connection stays usable); a chunked one is read up to the cap, and the rest is left.
    std::string body;
    bool over = false;
    bool announcedOver = announcedLongerThan(req, limit);
    // A request with neither a length nor chunks has no body.
    bool chunked = req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
    bool hasBody = chunked || req.has_header("Content-Length");
    bool complete = !hasBody || read([&](const char* data, std::size_t length) {
      if (length > limit - body.size()) {
        over = true;
        return false;
      }
      body.append(data, length);
      return true;
    });
    if (announcedOver) return tooLarge(res);
    if (over) {
      tooLarge(res);
      return endConnectionAfter(res);
    }
    if (!complete) {
      res.status = 400;
      res.set_content("the request body could not be read", "text/plain");
      return endConnectionAfter(res);
    }
    httplib::Request full = req;
    full.body = std::move(body);
    if (full.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
      httplib::detail::parse_query_text(full.body, full.params);
    handler(full, res);
  };
  if (method == "POST")
    server.Post(pattern, withBody);
  else if (method == "PUT")
    server.Put(pattern, withBody);
  else if (method == "PATCH")
    server.Patch(pattern, withBody);
  else
    server.Delete(pattern, withBody);
}

}  // namespace sandbox
