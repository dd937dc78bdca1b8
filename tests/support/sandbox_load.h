// Heavy and hostile clients of the sandbox for its load test and benchmark, on 127.0.0.1 only
// and bounded in count and time: bursts of concurrent inits, inits one after another, and
// connections held open in the background (idle, idle after one request, headers sent a byte at
// a time, bodies that stop half-way) that are opened again whenever the server closes them.
// The kernel's listen-queue counters tell whether connections were dropped before accept.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sandbox_runner.h"

namespace sdk_testing::load {

using Clock = std::chrono::steady_clock;

// TcpExt ListenOverflows and ListenDrops of /proc/net/netstat (for the whole network
// namespace, so another program's drops count too); -1 when unreadable.
struct ListenCounters {
  long long overflows = -1;
  long long drops = -1;
  static ListenCounters read();
  bool known() const { return overflows >= 0 && drops >= 0; }
  // Drops between `before` and this reading.
  long long since(const ListenCounters& before) const;
};

// Milliseconds of the requests that were answered with success, and the count of the others
// (refused, broken, timed out).
struct Latencies {
  std::vector<double> ms;  // sorted
  int failed = 0;
  std::string firstFailure;  // what went wrong first, for the test's message
  int answered() const { return static_cast<int>(ms.size()); }
  // Nearest-rank percentile of all requests, a failed one counting as slower than any answer
  // (infinity); 0 with no requests.
  double percentile(double p) const;
  double median() const { return percentile(50); }
};

// The request the clients send: a signed init as the SDK packs it, for the sandbox's bundle.
struct InitTarget {
  int port = 0;
  std::string caCert;
  std::string path;     // of the init URL
  std::string request;  // the whole HTTP request, "Connection: close"
  std::string keepAliveRequest;
  std::string codeKey, successCode;
  // Reads the runner's bundle; throws when it cannot.
  static InitTarget of(const SandboxRunner& sandbox);
  // A response (head and body) that is HTTP 200 with a success answer.
  bool isSuccess(const std::string& response, std::string* why) const;
};

// `count` inits one after another, each on its own connection, each bounded by `timeoutSeconds`.
Latencies sequentialInits(const InitTarget& target, int count, double timeoutSeconds);
// `count` inits started at the same moment on `count` connections (driven by `threads` client
// threads), each timed from the common start and bounded by `timeoutSeconds`.
Latencies concurrentInits(const InitTarget& target, int count, double timeoutSeconds, int threads = 8);

struct HostileOptions {
  int idle = 0;              // TCP connections that send nothing
  int idleAfterRequest = 0;  // one init answered, then the connection left open
  int slowHeaders = 0;       // a request head sent one byte every `byteInterval`
  int stalledBodies = 0;     // a head announcing 64 KiB of body, 16 bytes of it sent
  std::chrono::milliseconds byteInterval{5000};
};

// The hostile connections, held by one background thread until stop() or destruction.
class HostileClients {
 public:
  HostileClients(const InitTarget& target, HostileOptions options);
  ~HostileClients();
  HostileClients(const HostileClients&) = delete;
  HostileClients& operator=(const HostileClients&) = delete;

  // Waits at most `timeoutSeconds` until every connection reached its holding state once
  // (connected, and for the TLS kinds through the handshake); false when not all did.
  bool waitHolding(double timeoutSeconds) const;
  int holding() const { return holding_.load(); }
  // How often the server closed one of them (each is opened again).
  int closedByServer() const { return closed_.load(); }
  void stop();

  struct Engine;

 private:
  std::unique_ptr<Engine> engine_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> holding_{0}, reached_{0}, closed_{0};
  int total_ = 0;
};

// Sends `sig` and waits at most `capSeconds` for the program to end (then SIGKILL); the
// seconds it took, the wait status in *status.
double timedStop(SandboxRunner& sandbox, double capSeconds, int* status, int sig = SIGTERM);

}  // namespace sdk_testing::load
