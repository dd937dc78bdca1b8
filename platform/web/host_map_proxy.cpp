// The host-map proxy: one thread, one poll over the listening socket, a wake descriptor and
// every connection's two sockets. Connections move through three states: reading the client's
// request head, connecting to the target (non-blocking), forwarding bytes both ways.
#include "platform/web/host_map_proxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::web {

namespace {

// Seconds on the monotonic clock, so the time limits in sweep() do not jump when the wall clock is
// set.
double steadyNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string lower(std::string s) {
  // std::tolower is undefined for negative values, so a char above 0x7F has to pass through
  // unsigned char first.
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Splits "host:port" ("[v6]:port" too) into a lower-case host and a port in 1..65535.
bool splitHostPort(const std::string& s, std::string* host, int* port) {
  // The last colon is the separator, so the colons inside an IPv6 address stay in the host.
  // Neither output is written unless all checks pass.
  auto colon = s.rfind(':');
  // The last test allows the colon plus at most five digits, which also keeps std::atoi in range.
  // "a:65535" gives 7 - 1 = 6 and passes; "a:065535" gives 7 and is refused.
  if (colon == std::string::npos || colon == 0 || colon + 1 == s.size() || s.size() - colon > 6) return false;
  for (std::size_t i = colon + 1; i < s.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  int p = std::atoi(s.c_str() + colon + 1);
  if (p <= 0 || p > 65535) return false;
  std::string h = s.substr(0, colon);
  // The brackets come off because getaddrinfo expects a bare address. "[::1]:443" and "::1:443"
  // both give host "::1" and port 443; code that builds a map key puts the brackets back.
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (h.empty() || h.size() > 253) return false;
  for (char c : h)
    if (std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c)) ||
        c == '/' || c == '@')
      return false;
  *host = lower(h);
  *port = p;
  return true;
}

bool isLoopbackPeer(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(&a);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (a.ss_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a);
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
    // A mapped address carries its IPv4 part in bytes 12 to 15 in network order, so byte 12 is the
    // first octet.
    return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

// A non-blocking connect to host:port; -1 when it fails at once.
int connectTo(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  // A name the map does not cover is resolved here, on the proxy's thread: the demo's and the
  // tests' names are all mapped or numeric, so this wait is rare and short.
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) return -1;
  int fd = -1;
  // Takes the first address whose connect succeeds or is under way; later addresses are tried when
  // one fails at once. EINPROGRESS is the normal result here, and onUpstream() learns the final
  // outcome.
  for (addrinfo* a = found; a; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) break;
    ::close(fd);
    // Without this reset, running out of addresses would return the number of a closed descriptor.
    fd = -1;
  }
  ::freeaddrinfo(found);
  if (fd >= 0) {
    // Nagle's algorithm is turned off so that small forwarded pieces, such as handshake messages,
    // are not held back.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

std::string errorResponse(int status, const char* reason) {
  // The body repeats the status line's text and its size becomes Content-Length: "502 Bad
  // Gateway\n" is 16 bytes.
  std::string body = std::to_string(status) + " " + reason + "\n";
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The usual path is Head, Connecting, Forwarding. Closing is entered from any of them when a
// request is refused, a target is unreachable or a write fails; it delivers what is left for the
// client before sweep() removes the connection.
enum class State { Head, Connecting, Forwarding, Closing };

// Holds plain descriptor numbers and has no destructor that closes them, so closeBoth() must run
// before a connection is erased.
struct Connection {
  int client = -1;
  int upstream = -1;
  State state = State::Head;
  std::string toUpstream;  // bytes read from the client, not yet written
  std::string toClient;    // bytes read from the target (or our answer), not yet written
  // Set when nothing more will be read from that side: its stream ended, a socket call failed, or
  // the connection is being given up.
  bool clientEnded = false, upstreamEnded = false;
  bool clientShut = false, upstreamShut = false;  // our write side shut down
  // Stays empty for a plain-HTTP request, where the client sees nothing but the target's own
  // answer.
  std::string okReply;                            // sent once the target accepts (CONNECT)
  bool tunnel = false;                            // CONNECT (else one plain-HTTP request)
  // Base of the Head, Connecting and Closing limits; Forwarding is timed from lastTraffic instead.
  double since = 0;                               // state entered
  double lastTraffic = 0;
};

}  // namespace

struct HostMapProxy::Impl {
  mutable std::mutex mapMutex;
  // Keys must have exactly the form targetFor() builds, with IPv6 hosts in brackets, or the lookup
  // misses.
  std::map<std::string, std::string> map;  // lower-case "host:port" -> "address:port"

  int listenFd = -1;
  int wakeFd = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::thread thread;
  std::list<Connection> connections;  // proxy thread only

  // Normalises before looking up, so "Name.TEST:0443" is searched as "name.test:443". Without an
  // entry that normalised form is the result. The value is copied out while the lock is held, as
  // setHostMap() may replace the map at any moment.
  std::string targetFor(const std::string& hostPort) const {
    std::string host;
    int p = 0;
    if (!splitHostPort(hostPort, &host, &p)) return {};
    std::string key =
        (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(p);
    std::lock_guard<std::mutex> g(mapMutex);
    auto it = map.find(key);
    return it != map.end() ? it->second : key;
  }

  void run() {
    std::vector<pollfd> fds;
    // Runs parallel to fds, index for index. The pointers stay valid through a round because
    // std::list does not move its elements when acceptAll() appends, and erasing waits for
    // sweep().
    std::vector<Connection*> owners;  // per pollfd; null for ours
    while (!stopping.load()) {
      fds.clear();
      owners.clear();
      // Slots 0 and 1 are fixed, for the wake descriptor and the listening socket; the dispatch
      // loop below relies on connections starting at index 2.
      fds.push_back({wakeFd, POLLIN, 0});
      owners.push_back(nullptr);
      fds.push_back({listenFd, POLLIN, 0});
      owners.push_back(nullptr);
      for (auto& c : connections) {
        short ce = 0, ue = 0;
        // Leaving POLLIN out while the buffer is full is the flow control: unread bytes stay in
        // the kernel and TCP slows the sender. Reading goes on while connecting, up to the larger
        // limit.
        bool readClient = !c.clientEnded && c.state != State::Closing &&
                          (c.state == State::Head ? c.toUpstream.size() < kMaxHeadBytes
                                                  : c.toUpstream.size() < kBufferBytes);
        if (readClient || (c.state == State::Closing && !c.clientEnded)) ce |= POLLIN;
        if (!c.toClient.empty()) ce |= POLLOUT;
        // A socket with nothing to wait for stays out of the poll (an ended peer would report
        // its hang-up again at once, every round).
        fds.push_back({ce ? c.client : -1, ce, 0});
        owners.push_back(&c);
        if (c.upstream >= 0) {
          // A non-blocking connect reports its completion as writability.
          if (c.state == State::Connecting) ue = POLLOUT;
          if (c.state == State::Forwarding) {
            // The same flow control for the other direction: a slow client stops reads from the
            // target.
            if (!c.upstreamEnded && c.toClient.size() < kBufferBytes) ue |= POLLIN;
            if (!c.toUpstream.empty()) ue |= POLLOUT;
          }
          fds.push_back({ue ? c.upstream : -1, ue, 0});
          owners.push_back(&c);
        }
      }
      // The 500 ms limit lets sweep() run without traffic, so a time limit is noticed about half a
      // second late at most.
      int r = ::poll(fds.data(), nfds_t(fds.size()), 500);
      // An interrupted poll counts as a round without events; any other failure ends the loop and
      // closes the connections.
      if (r < 0 && errno != EINTR) break;
      double now = steadyNow();
      if (r > 0) {
        if (fds[0].revents & POLLIN) {
          std::uint64_t v;
          while (::read(wakeFd, &v, sizeof v) > 0) {
          }
        }
        // Connections accepted here have no slot in fds yet and are first polled in the next
        // round.
        if (fds[1].revents & POLLIN) acceptAll(now);
        for (std::size_t i = 2; i < fds.size(); ++i) {
          // This also skips the entries with descriptor -1, whose revents poll sets to 0, before
          // they could match an unset upstream of -1 below.
          if (!fds[i].revents) continue;
          Connection& c = *owners[i];
          if (fds[i].fd == c.client)
            onClient(c, fds[i].revents, now);
          else if (fds[i].fd == c.upstream)
            onUpstream(c, fds[i].revents, now);
        }
      }
      // Must follow the dispatch loop: erasing a connection earlier would leave dangling pointers
      // in owners.
      sweep(now);
    }
    for (auto& c : connections) closeBoth(c);
    connections.clear();
  }

  void acceptAll(double now) {
    for (;;) {
      sockaddr_storage peer{};
      socklen_t len = sizeof peer;
      // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
      // requested here. The loop ends when no client is waiting or accept fails.
      int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;
      // Surplus clients are accepted and closed rather than left in the backlog, where they would
      // make the listening socket readable in every round.
      if (!isLoopbackPeer(peer) || connections.size() >= kMaxConnections) {
        ::close(fd);
        continue;
      }
      Connection c;
      c.client = fd;
      c.since = c.lastTraffic = now;
      connections.push_back(std::move(c));
    }
  }

  // Answers `response` and closes once it is written.
  void refuse(Connection& c, int status, const char* reason) {
    // The unsent request is dropped and the answer replaces anything queued for the client. From
    // here sweep() finishes the job: it shuts the write side once the answer is out, then waits
    // for the client to end.
    c.toUpstream.clear();
    c.toClient = errorResponse(status, reason);
    c.state = State::Closing;
    c.since = steadyNow();
    if (c.upstream >= 0) {
      ::close(c.upstream);
      // Resetting the number keeps closeBoth() from closing it again after the system may have
      // given it to another socket.
      c.upstream = -1;
    }
  }

  // The target cannot be reached. A tunnel is answered with the status (WebKit reports a failed
  // proxy connection); a plain-HTTP request is closed unanswered, so the load fails as an
  // unreachable server does instead of showing the proxy's answer as the page.
  void unreachable(Connection& c, int status, const char* reason) {
    // refuse() does the cleanup in both cases. For plain HTTP the empty toClient and the set
    // clientEnded then meet the condition for removal in the next look sweep() takes at the
    // connection.
    refuse(c, status, reason);
    if (!c.tunnel) {
      c.toClient.clear();
      c.clientEnded = true;
    }
  }

  void onClient(Connection& c, short revents, double now) {
    // A hang-up or error is handled by reading too: recv yields any bytes still waiting before it
    // reports the end.
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
      if (c.state == State::Closing && !c.clientEnded) {
        // Whatever the client still sends is read and dropped, so closing after the answer
        // does not reset the connection before the client has read it.
        char scratch[4096];
        ssize_t n = ::recv(c.client, scratch, sizeof scratch, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
          c.clientEnded = true;
      } else if (c.state != State::Closing && !c.clientEnded) {
        readInto(c.client, c.toUpstream, c.clientEnded, c, now);
      }
      // Runs after each read and copes with a partial head. It also runs when the client has
      // ended, so a complete request from a half-closed client is still served.
      if (c.state == State::Head) parseHead(c, now);
    }
    if ((revents & POLLOUT) && !c.toClient.empty()) writeFrom(c.client, c.toClient, c, now);
    if (c.state == State::Forwarding) flushEnds(c);
  }

  void onUpstream(Connection& c, short revents, double now) {
    if (c.state == State::Connecting) {
      // Writability alone does not mean success: a failed connect is writable as well, and
      // SO_ERROR tells the two apart.
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(c.upstream, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0 || (revents & (POLLERR | POLLHUP) && !(revents & POLLOUT))) {
        unreachable(c, 502, "Bad Gateway");
        return;
      }
      c.state = State::Forwarding;
      c.since = c.lastTraffic = now;
      // The CONNECT answer is queued now that the target has accepted. The bytes in toUpstream go
      // out in a later round, when the poll asks for POLLOUT in the Forwarding state.
      c.toClient = c.okReply + c.toClient;
      c.okReply.clear();
      return;
    }
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
      if (!c.upstreamEnded) readInto(c.upstream, c.toClient, c.upstreamEnded, c, now);
    }
    if ((revents & POLLOUT) && !c.toUpstream.empty()) writeFrom(c.upstream, c.toUpstream, c, now);
    flushEnds(c);
  }

  // Makes one recv per call; as poll is level-triggered, remaining bytes are reported again in the
  // next round.
  void readInto(int fd, std::string& buffer, bool& ended, Connection& c, double now) {
    std::size_t cap = (c.state == State::Head ? kMaxHeadBytes : kBufferBytes);
    // Needed for a full buffer: a recv of length 0 returns 0, which would be taken for the end of
    // the stream.
    if (buffer.size() >= cap) return;
    char chunk[16 * 1024];
    // Never reads past the limit: with 60 KiB held of 64 KiB, at most 4 KiB is taken although the
    // chunk holds 16 KiB.
    ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, cap - buffer.size()), 0);
    if (n > 0) {
      buffer.append(chunk, std::size_t(n));
      c.lastTraffic = now;
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      ended = true;
      c.lastTraffic = now;
    }
  }

  void writeFrom(int fd, std::string& buffer, Connection& c, double now) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the process. A short write is fine: the rest stays in the buffer for the next POLLOUT.
    ssize_t n = ::send(fd, buffer.data(), buffer.size(), MSG_NOSIGNAL);
    if (n > 0) {
      buffer.erase(0, std::size_t(n));
      c.lastTraffic = now;
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      // The reader is gone: nothing more can be delivered either way.
      buffer.clear();
      // Stops reading on both sides. If the target was the one lost, bytes already in toClient are
      // still written to the client before sweep() removes the connection.
      c.clientEnded = c.upstreamEnded = true;
      c.state = State::Closing;
      c.since = now;
    }
  }

  // Passes an end of one side on to the other once its bytes are written.
  void flushEnds(Connection& c) {
    // Needed because writeFrom() may just have moved the connection to Closing.
    if (c.state != State::Forwarding) return;
    // The end is passed on as a half-close, so the opposite direction keeps flowing. It has to
    // wait for an empty buffer, since nothing can be sent after the shutdown; the flag makes it
    // happen once.
    if (c.clientEnded && c.toUpstream.empty() && !c.upstreamShut && c.upstream >= 0) {
      ::shutdown(c.upstream, SHUT_WR);
      c.upstreamShut = true;
    }
    if (c.upstreamEnded && c.toClient.empty() && !c.clientShut) {
      ::shutdown(c.client, SHUT_WR);
      c.clientShut = true;
    }
  }

  struct RequestLine {
    std::string method, target, version;
  };

  // "METHOD target HTTP/1.x", exactly three parts; false for anything else.
  static bool parseRequestLine(const std::string& line, RequestLine* out) {
    auto sp1 = line.find(' ');
    auto sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos || line.find(' ', sp2 + 1) != std::string::npos)
      return false;
    out->method = line.substr(0, sp1);
    out->target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    out->version = line.substr(sp2 + 1);
    return out->version.rfind("HTTP/1.", 0) == 0;
  }

  // An absolute plain-HTTP request rewritten to origin form, with the host:port it names
  // (port 80 when none). False (with the status to refuse it with) when it is not one.
  static bool rewritePlainRequest(const RequestLine& rl, const std::string& head, std::size_t headersAt,
                                  const std::string& rest, std::string* hostPort, std::string* forward,
                                  int* refusal) {
    *refusal = 405;
    if (lower(rl.target.substr(0, 7)) != "http://") return false;
    *refusal = 400;
    std::string afterScheme = rl.target.substr(7);
    auto slash = afterScheme.find_first_of("/?#");
    std::string authority = afterScheme.substr(0, slash);
    std::string path = slash == std::string::npos ? "/" : afterScheme.substr(slash);
    if (path[0] != '/') path = "/" + path;
    if (authority.find('@') != std::string::npos) return false;
    bool bracketed = !authority.empty() && authority.front() == '[';
    auto closing = authority.find(']');
    bool hasPort = bracketed ? (closing != std::string::npos && closing + 1 < authority.size())
                             : authority.find(':') != std::string::npos;
    *hostPort = hasPort ? authority : authority + ":80";
    // Origin form, and one request per connection: a later request on a kept-alive client
    // connection may name another host, which this connection does not reach.
    *forward = rl.method + " " + path + " " + rl.version + "\r\n";
    for (std::size_t pos = headersAt; pos < head.size();) {
      auto next = head.find("\r\n", pos);
      std::string line = head.substr(pos, next - pos);
      pos = next + 2;
      std::string name = lower(line.substr(0, line.find(':')));
      if (name == "connection" || name == "proxy-connection" || name == "keep-alive" ||
          name == "proxy-authorization")
        continue;
      *forward += line + "\r\n";
    }
    *forward += "Connection: close\r\n\r\n" + rest;
    return true;
  }

  // The request head is complete: CONNECT opens a tunnel, an absolute plain-HTTP request is
  // rewritten to origin form and sent on; anything else is refused.
  void parseHead(Connection& c, double now) {
    auto end = c.toUpstream.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (c.toUpstream.size() >= kMaxHeadBytes)
        refuse(c, 431, "Request Header Fields Too Large");
      else if (c.clientEnded)
        c.state = State::Closing;
      return;
    }
    std::string head = c.toUpstream.substr(0, end + 2);  // with the last header's line break
    std::string rest = c.toUpstream.substr(end + 4);
    auto lineEnd = head.find("\r\n");
    RequestLine rl;
    if (!parseRequestLine(head.substr(0, lineEnd), &rl)) {
      refuse(c, 400, "Bad Request");
      return;
    }
    std::string hostPort;
    std::string forward;
    if (rl.method == "CONNECT") {
      hostPort = rl.target;
      c.tunnel = true;
      c.okReply = "HTTP/1.1 200 Connection Established\r\n\r\n";
      forward = rest;
    } else if (int refusal = 0;
               !rewritePlainRequest(rl, head, lineEnd + 2, rest, &hostPort, &forward, &refusal)) {
      refuse(c, refusal, refusal == 405 ? "Method Not Allowed" : "Bad Request");
      return;
    }
    connectUpstream(c, hostPort, std::move(forward), now);
  }

  // Connects to where `hostPort` is mapped and queues `forward` for it.
  void connectUpstream(Connection& c, const std::string& hostPort, std::string forward, double now) {
    std::string mapped = targetFor(hostPort);
    std::string host;
    int port = 0;
    if (mapped.empty() || !splitHostPort(mapped, &host, &port)) {
      refuse(c, 400, "Bad Request");
      return;
    }
    c.upstream = connectTo(host, port);
    if (c.upstream < 0) {
      unreachable(c, 502, "Bad Gateway");
      return;
    }
    c.toUpstream = std::move(forward);
    c.state = State::Connecting;
    c.since = c.lastTraffic = now;
  }

  void closeBoth(Connection& c) {
    if (c.client >= 0) ::close(c.client);
    if (c.upstream >= 0) ::close(c.upstream);
    // Makes a second call harmless.
    c.client = c.upstream = -1;
  }

  // Ends connections that are done, stuck or idle.
  void sweep(double now) {
    for (auto it = connections.begin(); it != connections.end();) {
      Connection& c = *it;
      bool done = false;
      switch (c.state) {
        case State::Head:
          // A client that ended after a complete head is no longer in this state, so this catches
          // those that left or stalled before finishing it.
          done = c.clientEnded || now - c.since > kHeadSeconds;
          break;
        case State::Connecting:
          // The connection is kept for at least another pass, so that a tunnel's 504 can still be
          // written.
          if (now - c.since > kConnectSeconds) unreachable(c, 504, "Gateway Timeout");
          break;
        case State::Forwarding: {
          // Two ended sides are not enough; bytes still queued must go out first. With one side
          // ended, the limit is 5 seconds since the last byte instead of 120, and each byte moved
          // restarts it.
          bool bothEnded = c.clientEnded && c.upstreamEnded && c.toClient.empty() && c.toUpstream.empty();
          bool oneEnded = c.clientEnded || c.upstreamEnded;
          done = bothEnded || now - c.lastTraffic > kIdleSeconds ||
                 (oneEnded && now - c.lastTraffic > kHalfClosedSeconds);
          break;
        }
        case State::Closing:
          if (c.toClient.empty() && !c.clientShut) {
            ::shutdown(c.client, SHUT_WR);
            c.clientShut = true;
          }
          // Measured from entering the state, not from the last traffic, so a client that keeps
          // sending cannot hold the connection open.
          done = (c.toClient.empty() && c.clientEnded) || now - c.since > kHalfClosedSeconds;
          break;
      }
      if (done) {
        closeBoth(c);
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
  }
};

HostMapProxy::HostMapProxy() : impl_(std::make_shared<Impl>()) {}

// The order matters: the flag is set before the wake-up so the thread sees it when poll returns,
// and the descriptors are closed after the join because the thread polls them until then.
HostMapProxy::~HostMapProxy() {
  impl_->stopping = true;
  if (impl_->wakeFd >= 0) {
    std::uint64_t one = 1;
    ssize_t n = ::write(impl_->wakeFd, &one, sizeof one);
    (void)n;
  }
  if (impl_->thread.joinable()) impl_->thread.join();
  if (impl_->listenFd >= 0) ::close(impl_->listenFd);
  if (impl_->wakeFd >= 0) ::close(impl_->wakeFd);
}

bool HostMapProxy::start(std::string* error) {
  if (impl_->thread.joinable()) return true;
  auto failWith = [&](const char* what) {
    // The message is built before close(), which may change errno. The wake descriptor is left
    // alone, and a later start() reuses it.
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    if (impl_->listenFd >= 0) ::close(impl_->listenFd);
    impl_->listenFd = -1;
    return false;
  };
  impl_->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (impl_->listenFd < 0) return failWith("socket");
  // The port stays 0, which lets the system choose a free one; getsockname() below reads back
  // which.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(impl_->listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return failWith("bind");
  if (::listen(impl_->listenFd, 64) != 0) return failWith("listen");
  socklen_t len = sizeof a;
  ::getsockname(impl_->listenFd, reinterpret_cast<sockaddr*>(&a), &len);
  impl_->port = ntohs(a.sin_port);
  if (impl_->wakeFd < 0) impl_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (impl_->wakeFd < 0) return failWith("eventfd");
  // A raw pointer is enough because the destructor joins the thread before impl_ is released.
  Impl* impl = impl_.get();
  impl_->thread = std::thread([impl] { impl->run(); });
  return true;
}

int HostMapProxy::port() const {
  return impl_->port;
}

std::string HostMapProxy::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

// The cleaned map is built without the lock and swapped in whole, so a lookup sees either the old
// map or the new one. Keys that become equal overwrite each other in map order: of "A.test:443"
// and "a.test:443" the second wins.
void HostMapProxy::setHostMap(const std::map<std::string, std::string>& map) {
  std::map<std::string, std::string> clean;
  for (const auto& [from, to] : map) {
    std::string host, toHost;
    int port = 0, toPort = 0;
    if (!splitHostPort(from, &host, &port) || !splitHostPort(to, &toHost, &toPort)) continue;
    // Must build the same form as Impl::targetFor(), brackets included, since these strings are
    // its lookup keys.
    auto join = [](const std::string& h, int p) {
      return (h.find(':') != std::string::npos ? "[" + h + "]" : h) + ":" + std::to_string(p);
    };
    clean[join(host, port)] = join(toHost, toPort);
  }
  std::lock_guard<std::mutex> g(impl_->mapMutex);
  impl_->map = std::move(clean);
}

std::string HostMapProxy::targetFor(const std::string& hostPort) const {
  return impl_->targetFor(hostPort);
}

}  // namespace platform::web
