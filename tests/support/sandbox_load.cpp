/*
 * Puts load on a sandbox server over TLS and measures the result. InitTarget::of builds one
 * packed, signed request in advance, so clients merely send bytes, and isSuccess judges the
 * answers. Each connection is a Conn state machine: openConn starts it, pollRound waits for
 * readiness, progress moves it on and finish records outcome and time. runInits drives ordinary
 * requests to their end for sequentialInits and concurrentInits, while HostileClients keeps slow
 * and idle connections open from its own thread until stopped. ListenCounters reads the kernel's
 * dropped-connection counts and timedStop measures a shutdown.
 */
#include "tests/support/sandbox_load.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <latch>
#include <limits>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "sandbox/bundle_table.h"
#include "sandbox/envelope.h"

namespace sdk_testing::load {

using platform::Dict;
using platform::Value;

// The kernel's totals cover the whole network namespace, so the difference between two readings
// matters, not one reading. A counter absent from the file keeps its default.
ListenCounters ListenCounters::read() {
  ListenCounters c;
  std::ifstream in("/proc/net/netstat");
  std::string names, values;
  // Lines come in pairs: "TcpExt: Name Name ..." then "TcpExt: 1 2 ...".
  while (std::getline(in, names) && std::getline(in, values)) {
    if (names.rfind("TcpExt:", 0) != 0) continue;
    std::istringstream n(names), v(values);
    std::string name, value;
    // Takes the "TcpExt:" label off both lines, so that names and values then pair up by position.
    n >> name;
    v >> value;
    while (n >> name && v >> value) {
      if (name == "ListenOverflows") c.overflows = std::stoll(value);
      if (name == "ListenDrops") c.drops = std::stoll(value);
    }
  }
  return c;
}

// Answers -1 when either reading is unknown. If overflows go from 5 to 8 and drops from 7 to 12,
// the result is max(3, 5) = 5.
long long ListenCounters::since(const ListenCounters& before) const {
  if (!known() || !before.known()) return -1;
  // The kernel counts an overflow as a drop too; the larger difference is the number dropped.
  return std::max(overflows - before.overflows, drops - before.drops);
}

// Nearest-rank percentile; ms must be sorted. Failures rank as slower than every success: with 98
// successes and 2 failures, p95 is ms[94], while p99 asks for rank 99 and gives infinity. No
// samples at all give 0.
double Latencies::percentile(double p) const {
  std::size_t total = ms.size() + static_cast<std::size_t>(failed);
  if (total == 0) return 0;
  auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(total)));
  // A p of 0 gives rank 0, which would index before the first element.
  rank = std::clamp<std::size_t>(rank, 1, total);
  return rank <= ms.size() ? ms[rank - 1] : std::numeric_limits<double>::infinity();
}

// Throws when the bundle cannot be read. Field names and formats come from the bundle table rather
// than from literals here.
InitTarget InitTarget::of(const SandboxRunner& sandbox) {
  std::string error;
  auto table = sandbox::BundleTable::load(sandbox.bundleDir(), &error);
  if (!table) throw std::runtime_error("cannot read the bundle: " + error);
  auto e = [&](const char* entry) { return table->text(entry); };
  Dict body = table->toWire("CommonParams", Dict{{"appKey", e("appKeyDefault")},
                                                 {"bundleId", "test.velmora.demo"},
                                                 {"appVersion", "1.4.2"},
                                                 {"deviceId", "IDFA-LOAD-TEST"},
                                                 {"sdkVersion", e("sdkVersion")}});
  Dict info = table->toWire("DeviceInfo", Dict{{"deviceName", "Load Phone"}, {"osName", "iOS"}});
  // If the wire form already holds a device dictionary, the info joins it and its other entries
  // survive; otherwise a new one is made.
  if (Value* device = body.find(e("keyDevice")); device && device->isDict())
    device->dict()->set(e("keyExtra"), info);
  else
    body.set(e("keyDevice"), Dict{{e("keyExtra"), info}});
  // Fixed when the target is built, so all requests sent from one target carry the same time.
  body.set(e("keyTimestamp"), std::to_string(std::time(nullptr)));
  // The signature is computed over the packed bytes, not the JSON, so packing comes first.
  platform::Bytes packed = sandbox::envelope::pack(Value(body).toJson(true));
  std::string sign =
      sandbox::envelope::sign(packed, sandbox::envelope::md5Hex(std::string_view(e("appKeyDefault"))));
  std::string fmt = e("fmtSignQuery");
  std::string initFmt = e("fmtInitUrl");

  InitTarget t;
  t.port = sandbox.port();
  t.caCert = sandbox.caCertPath();
  t.path = "/" + initFmt.substr(initFmt.find("%@/") + 3);
  // The signature replaces the first "%@" of the query format, and anything after that placeholder
  // is left out. The head ends after one header line, so each variant below adds its own blank
  // line.
  std::string head =
      "POST " + t.path + fmt.substr(0, fmt.find("%@")) + sign + " HTTP/1.1\r\nHost: " + sandbox.hostName() +
      ":" + std::to_string(t.port) +
      "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(packed.size()) +
      "\r\n";
  std::string payload(packed.begin(), packed.end());
  // Init clients ask for a close after the answer; the keep-alive form leaves the connection open
  // for clients that then sit idle.
  t.request = head + "Connection: close\r\n\r\n" + payload;
  t.keepAliveRequest = head + "\r\n" + payload;
  t.codeKey = e("keyCode");
  t.successCode = e("codeSuccess");
  return t;
}

namespace {

// Head and body of a response with a Content-Length; false while incomplete.
bool splitResponse(const std::string& in, std::string* head, std::string* body, bool atEnd) {
  auto end = in.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  std::string h = in.substr(0, end);
  std::size_t length = std::string::npos;
  std::istringstream lines(h);
  for (std::string line; std::getline(lines, line);) {
    if (strncasecmp(line.c_str(), "content-length:", 15) == 0) length = std::stoul(line.substr(15));
  }
  // Without a Content-Length the body runs until the connection closes, so it is complete only at
  // the end. The 4 is the length of the blank-line separator.
  if (length == std::string::npos) {
    if (!atEnd) return false;
    length = in.size() - end - 4;
  }
  // With the separator at 100 and a length of 20, at least 124 bytes are needed. Bytes beyond that
  // are not part of the body.
  if (in.size() < end + 4 + length) return false;
  if (head) *head = h;
  if (body) *body = in.substr(end + 4, length);
  return true;
}

}  // namespace

// Checks from the outside in: complete HTTP message, status 200, envelope that unpacks, then the
// code inside the JSON. The first check that fails supplies the reason. The response is treated as
// final, so a missing Content-Length is accepted here.
bool InitTarget::isSuccess(const std::string& response, std::string* why) const {
  std::string head, body;
  auto fail = [&](std::string w) {
    if (why) *why = std::move(w);
    return false;
  };
  if (!splitResponse(response, &head, &body, true)) return fail("incomplete answer");
  if (head.rfind("HTTP/1.1 200", 0) != 0) return fail("status line " + head.substr(0, head.find('\r')));
  sandbox::envelope::UnpackError error = sandbox::envelope::UnpackError::None;
  auto plain = sandbox::envelope::unpack(platform::Bytes(body.begin(), body.end()), 16u << 20, &error);
  if (!plain) return fail(std::string("answer not packed: ") + sandbox::envelope::describe(error));
  Value answer = Value::parseJson(*plain);
  if (answer[codeKey].textOr() != successCode) return fail("answer " + answer.toJson());
  return true;
}

namespace {

// The clients: non-blocking sockets (TLS through OpenSSL) driven by poll, so one thread holds
// hundreds of connections and a burst starts them all at once.
enum class Role { Init, Idle, IdleAfterRequest, SlowHeaders, StalledBody };
// Init passes through all phases but Holding. Idle goes from Connecting to Holding without TLS,
// SlowHeaders holds after the handshake, StalledBody after sending and IdleAfterRequest after one
// answer. Done can follow any phase.
enum class Phase { Connecting, Handshake, Sending, Receiving, Holding, Done };

// Starts as Done with no descriptor, so pollRound skips it until openConn runs. There is no
// destructor: closeConn or finish must release the socket and the SSL object.
struct Conn {
  Role role = Role::Init;
  Phase phase = Phase::Done;
  int fd = -1;
  SSL* ssl = nullptr;
  // The poll event that lets the connection move on, set by the last step that would have blocked.
  short want = 0;
  std::string out;
  std::size_t sent = 0;
  std::string in;
  // Position in the endless byte sequence of slowByte.
  std::size_t dripped = 0;
  // The maximum means no time limit, which is how held connections keep it.
  Clock::time_point deadline = Clock::time_point::max();
  Clock::time_point nextByte{};
  // The zero time point means that no reopening is planned.
  Clock::time_point reopenAt{};
  bool reached = false;  // got to Holding at least once
  bool ok = false;
  std::string why;
  double ms = 0;
};

// The target is borrowed, not copied, so it must outlive the connections that use it. Several
// worker threads read one Env at the same time.
struct Env {
  const InitTarget* target = nullptr;
  SSL_CTX* ctx = nullptr;
  std::chrono::milliseconds byteInterval{5000};
};

// The caller frees the returned context. Throws if it cannot be made or the CA file cannot be
// loaded.
SSL_CTX* clientContext(const std::string& caCert) {
  // A server that closes a connection while a client writes must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) throw std::runtime_error("SSL_CTX_new failed");
  // Every connection is a new device: full handshakes, no resumption.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
  if (SSL_CTX_load_verify_locations(ctx, caCert.c_str(), nullptr) != 1) {
    SSL_CTX_free(ctx);
    throw std::runtime_error("cannot load the CA " + caCert);
  }
  // The handshake fails unless the server's chain leads to the CA loaded above.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  return ctx;
}

// Can be called repeatedly, since both handles are reset. SSL_set_fd does not pass ownership of
// the descriptor, so it is closed separately, after the SSL object.
void closeConn(Conn& c) {
  if (c.ssl) SSL_free(c.ssl);
  c.ssl = nullptr;
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
}

// The time runs from the start the caller passes, which may be shared by a whole batch, not from
// this connection's own connect.
void finish(Conn& c, bool ok, std::string why, Clock::time_point start) {
  c.ok = ok;
  c.why = std::move(why);
  c.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  c.phase = Phase::Done;
  closeConn(c);
}

// Reuses a Conn for a fresh connection: buffers and counters are cleared, while role, deadline and
// reached are kept. On an immediate failure the phase is Done and the reason is in why, but no
// time is recorded.
void openConn(Conn& c, const Env& env) {
  closeConn(c);
  c.in.clear();
  c.out.clear();
  c.sent = 0;
  c.dripped = 0;
  c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (c.fd < 0) {
    c.phase = Phase::Done;
    c.why = std::string("socket: ") + std::strerror(errno);
    return;
  }
  // Without TCP_NODELAY the kernel could hold back small writes, such as the single bytes of the
  // slow clients.
  int one = 1;
  ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(env.target->port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int r = ::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // EINPROGRESS is the usual result on a non-blocking socket; the outcome is read later in the
  // Connecting phase.
  if (r != 0 && errno != EINPROGRESS) {
    c.phase = Phase::Done;
    c.why = std::string("connect: ") + std::strerror(errno);
    closeConn(c);
    return;
  }
  c.phase = Phase::Connecting;
  c.want = POLLOUT;
}

// The bytes a slow client sends, one at a time: a request line, then header lines for ever.
char slowByte(std::size_t i, const std::string& path) {
  static const std::string filler = "X-Slow: 0\r\n";
  // For path "/a" the head is 35 bytes long, so index 35 is the first 'X' of the 11-byte filler
  // and index 46 the next. The blank line that would end the headers is never sent.
  std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  return i < head.size() ? head[i] : filler[(i - head.size()) % filler.size()];
}

// What an SSL call's failure means: wait for `want`, or the connection is gone (false).
bool sslWouldBlock(SSL* ssl, int r, short* want) {
  switch (SSL_get_error(ssl, r)) {
    case SSL_ERROR_WANT_READ:
      *want = POLLIN;
      return true;
    case SSL_ERROR_WANT_WRITE:
      *want = POLLOUT;
      return true;
    default:
      // The error queue belongs to the thread, not the connection. Leftover entries could make
      // SSL_get_error misjudge the next connection driven by this thread.
      ERR_clear_error();
      return false;
  }
}

// The reached flag is never cleared, so waitHolding still counts a connection that is closed
// later.
void enterHolding(Conn& c) {
  c.phase = Phase::Holding;
  c.want = POLLIN;
  c.reached = true;
}

// Drives one connection as far as it goes without blocking. A connection the server ended is
// marked Done with the reason (the owner opens hostile ones again).
void progress(Conn& c, const Env& env, Clock::time_point start) {
  auto lost = [&](std::string why) { finish(c, false, std::move(why), start); };
  // A break inside the switch goes round again into the new phase at once; a return means the
  // connection must wait for poll or is done.
  for (;;) {
    switch (c.phase) {
      case Phase::Connecting: {
        pollfd p{c.fd, POLLOUT, 0};
        // A zero-timeout poll shows whether the connect has finished, and SO_ERROR then tells how:
        // 0 for success, otherwise the errno value.
        if (::poll(&p, 1, 0) <= 0) return;  // still connecting
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) return lost(std::string("connect: ") + std::strerror(err));
        if (c.role == Role::Idle) return enterHolding(c);
        c.ssl = SSL_new(env.ctx);
        SSL_set_fd(c.ssl, c.fd);
        SSL_set_connect_state(c.ssl);
        c.phase = Phase::Handshake;
        break;
      }
      case Phase::Handshake: {
        int r = SSL_do_handshake(c.ssl);
        if (r != 1) {
          if (sslWouldBlock(c.ssl, r, &c.want)) return;
          return lost("TLS handshake failed");
        }
        c.sent = 0;
        switch (c.role) {
          case Role::SlowHeaders:
            // Makes the first byte due immediately.
            c.nextByte = Clock::now();
            return enterHolding(c);
          case Role::StalledBody:
            // Announces 65,536 bytes but sends 16, so the server is left waiting for 65,520 more.
            c.out = "POST " + env.target->path +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
                    "Content-Length: 65536\r\n\r\n" +
                    std::string(16, 'x');
            break;
          case Role::IdleAfterRequest:
            c.out = env.target->keepAliveRequest;
            break;
          default:
            c.out = env.target->request;
        }
        c.phase = Phase::Sending;
        break;
      }
      case Phase::Sending: {
        // Both out and sent are unchanged after a write that would block, so the retry passes the
        // same bytes and length, as OpenSSL requires. After partial progress it continues from
        // sent.
        while (c.sent < c.out.size()) {
          int r = SSL_write(c.ssl, c.out.data() + c.sent, static_cast<int>(c.out.size() - c.sent));
          if (r <= 0) {
            if (sslWouldBlock(c.ssl, r, &c.want)) return;
            return lost("the server closed the connection while the request was sent");
          }
          c.sent += static_cast<std::size_t>(r);
        }
        if (c.role == Role::StalledBody) return enterHolding(c);
        c.phase = Phase::Receiving;
        c.want = POLLIN;
        break;
      }
      case Phase::Receiving: {
        char buf[16384];
        // Reads until OpenSSL has nothing left. Decrypted bytes may already sit in its buffer,
        // where poll on the socket cannot see them.
        for (;;) {
          int r = SSL_read(c.ssl, buf, sizeof buf);
          if (r > 0) {
            c.in.append(buf, static_cast<std::size_t>(r));
            continue;
          }
          // Every result other than "would block" counts as the end, whether an orderly close or
          // an error; the bytes received so far then decide the outcome.
          bool eof = !sslWouldBlock(c.ssl, r, &c.want);
          if (splitResponse(c.in, nullptr, nullptr, eof)) {
            if (c.role == Role::IdleAfterRequest) {
              // The answer's content is not examined for this role; its completeness is enough to
              // begin idling.
              c.in.clear();
              return enterHolding(c);
            }
            std::string why;
            bool ok = env.target->isSuccess(c.in, &why);
            return finish(c, ok, why, start);
          }
          if (eof) return lost(c.in.empty() ? "closed without an answer" : "answer cut short");
          return;
        }
      }
      case Phase::Holding: {
        // Anything readable on a held connection is the server's close (or TLS records after
        // the handshake, which are read and dropped).
        char buf[4096];
        // Drains the input, because unread bytes would make every following poll return at once.
        for (;;) {
          int r =
              c.ssl ? SSL_read(c.ssl, buf, sizeof buf) : static_cast<int>(::recv(c.fd, buf, sizeof buf, 0));
          if (r > 0) continue;
          if (c.ssl) {
            short want = POLLIN;
            if (sslWouldBlock(c.ssl, r, &want)) break;
            return lost("closed by the server");
          }
          if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
          return lost("closed by the server");
        }
        // Sends at most one byte per call. If the write would block, neither dripped nor nextByte
        // moves, so the same byte is tried again.
        if (c.role == Role::SlowHeaders && Clock::now() >= c.nextByte) {
          char b = slowByte(c.dripped, env.target->path);
          int r = SSL_write(c.ssl, &b, 1);
          if (r == 1) {
            ++c.dripped;
            c.nextByte = Clock::now() + env.byteInterval;
          } else {
            short want = 0;
            if (!sslWouldBlock(c.ssl, r, &want)) return lost("closed by the server");
          }
        }
        c.want = POLLIN;
        return;
      }
      case Phase::Done:
        return;
    }
  }
}

// One poll round over the live connections, waiting at most `maxWait`.
void pollRound(std::vector<Conn>& conns, const Env& env, Clock::time_point start,
               std::chrono::milliseconds maxWait) {
  // The two lists run in parallel: owners[i] is the connection behind fds[i]. The pointers hold
  // because conns is not resized during a round.
  std::vector<pollfd> fds;
  std::vector<Conn*> owners;
  auto now = Clock::now();
  auto wake = now + maxWait;
  for (auto& c : conns) {
    if (c.phase == Phase::Done || c.fd < 0) continue;
    fds.push_back(pollfd{c.fd, c.want, 0});
    owners.push_back(&c);
    // The wait ends at the earliest of maxWait, a deadline and a slow client's next byte: with 50
    // ms allowed and a byte due in 12 ms, poll waits 12 ms. A time already past becomes 0, not the
    // negative value that would wait for ever.
    wake = std::min(wake, c.deadline);
    if (c.role == Role::SlowHeaders && c.phase == Phase::Holding) wake = std::min(wake, c.nextByte);
  }
  auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
  int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(waitMs, 0, maxWait.count())));
  now = Clock::now();
  for (std::size_t i = 0; i < fds.size(); ++i) {
    Conn& c = *owners[i];
    // A slow client must be driven when its byte is due, even though nothing has happened on its
    // socket.
    bool due = c.role == Role::SlowHeaders && c.phase == Phase::Holding && now >= c.nextByte;
    if ((n > 0 && fds[i].revents != 0) || due) progress(c, env, start);
    // Checked after progress, so an answer read in this same round still counts even if the
    // deadline has just passed.
    if (c.phase != Phase::Done && now >= c.deadline) finish(c, false, "timed out", start);
  }
}

// Failed connections add to the count but contribute no time. The first failure is the first in
// list order, not in time.
Latencies collect(const std::vector<Conn>& conns) {
  Latencies l;
  for (const auto& c : conns) {
    if (c.ok) {
      l.ms.push_back(c.ms);
    } else {
      ++l.failed;
      if (l.firstFailure.empty()) l.firstFailure = c.why;
    }
  }
  std::sort(l.ms.begin(), l.ms.end());
  return l;
}

// Appends without sorting; callers sort once after the last merge, as percentile needs.
void merge(Latencies& into, const Latencies& part) {
  into.ms.insert(into.ms.end(), part.ms.begin(), part.ms.end());
  into.failed += part.failed;
  if (into.firstFailure.empty()) into.firstFailure = part.firstFailure;
}

// Runs the Init connections until all are done (each has its deadline).
void runInits(std::vector<Conn>& conns, const Env& env, Clock::time_point start, double timeoutSeconds) {
  // One deadline for the whole batch, counted from start.
  auto deadline =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
  for (auto& c : conns) {
    c.role = Role::Init;
    c.deadline = deadline;
    openConn(c, env);
    // openConn leaves an immediate failure without a time, so finish completes the record.
    if (c.phase == Phase::Done) finish(c, false, c.why, start);
  }
  for (;;) {
    bool live = std::any_of(conns.begin(), conns.end(), [](const Conn& c) { return c.phase != Phase::Done; });
    if (!live) return;
    pollRound(conns, env, start, std::chrono::milliseconds(100));
  }
}

}  // namespace

// Each request gets its own start, so its time covers connect, handshake and answer. A failure
// does not end the series.
Latencies sequentialInits(const InitTarget& target, int count, double timeoutSeconds) {
  Env env{&target, clientContext(target.caCert), {}};
  Latencies all;
  for (int i = 0; i < count; ++i) {
    std::vector<Conn> one(1);
    runInits(one, env, Clock::now(), timeoutSeconds);
    merge(all, collect(one));
  }
  SSL_CTX_free(env.ctx);
  std::sort(all.ms.begin(), all.ms.end());
  return all;
}

Latencies concurrentInits(const InitTarget& target, int count, double timeoutSeconds, int threads) {
  Env env{&target, clientContext(target.caCert), {}};
  // No more threads than connections, and at least one: 8 threads for 3 connections become 3, and
  // a count of 0 still gives 1.
  threads = std::clamp(threads, 1, std::max(1, count));
  std::vector<std::vector<Conn>> parts(static_cast<std::size_t>(threads));
  // Deals the connections out in turn: 10 over 4 threads gives 3, 3, 2 and 2.
  for (int i = 0; i < count; ++i) parts[static_cast<std::size_t>(i % threads)].emplace_back();
  // The extra place is for the calling thread, which arrives last to release the workers.
  std::latch ready(threads + 1);
  Clock::time_point start;
  std::vector<std::thread> workers;
  std::mutex startMutex;
  for (auto& part : parts) {
    workers.emplace_back([&, p = &part] {
      ready.arrive_and_wait();
      Clock::time_point s;
      {
        std::lock_guard lk(startMutex);
        s = start;
      }
      runInits(*p, env, s, timeoutSeconds);
    });
  }
  {
    std::lock_guard lk(startMutex);
    // Set before the latch opens, so every worker reads the same instant. The measured times
    // therefore include any delay before a connection gets its turn.
    start = Clock::now();
  }
  ready.arrive_and_wait();
  // The workers own their parts until they end, so results are collected after the joins.
  for (auto& w : workers) w.join();
  Latencies all;
  for (const auto& part : parts) merge(all, collect(part));
  std::sort(all.ms.begin(), all.ms.end());
  SSL_CTX_free(env.ctx);
  return all;
}

// Once the thread runs, it alone touches the connections; the destructor uses the context again
// after the join.
struct HostileClients::Engine {
  Env env;
  std::vector<Conn> conns;
};

// Keeps a pointer to target, which must therefore outlive this object. All connections are listed
// and total_ is set before the thread starts, so neither changes while it runs.
HostileClients::HostileClients(const InitTarget& target, HostileOptions options)
    : engine_(std::make_unique<Engine>()) {
  engine_->env = Env{&target, clientContext(target.caCert), options.byteInterval};
  auto add = [&](Role role, int n) {
    for (int i = 0; i < n; ++i) {
      Conn c;
      c.role = role;
      engine_->conns.push_back(std::move(c));
    }
  };
  add(Role::SlowHeaders, options.slowHeaders);
  add(Role::StalledBody, options.stalledBodies);
  add(Role::IdleAfterRequest, options.idleAfterRequest);
  add(Role::Idle, options.idle);
  total_ = static_cast<int>(engine_->conns.size());
  thread_ = std::thread([this] {
    Engine& e = *engine_;
    auto start = Clock::now();
    for (auto& c : e.conns) openConn(c, e.env);
    while (!stop_) {
      pollRound(e.conns, e.env, start, std::chrono::milliseconds(50));
      int holding = 0, reached = 0;
      auto now = Clock::now();
      for (auto& c : e.conns) {
        if (c.phase == Phase::Done) {
          // The server ended it: an attacker comes straight back (after a short pause, so a
          // server that refuses connections is not hammered).
          if (c.reopenAt == Clock::time_point{}) {
            ++closed_;
            c.reopenAt = now + std::chrono::milliseconds(20);
          } else if (now >= c.reopenAt) {
            c.reopenAt = {};
            openConn(c, e.env);
          }
        }
        holding += c.phase == Phase::Holding;
        reached += c.reached;
      }
      // Published once per round for other threads, so readers may see figures about one round
      // old.
      holding_ = holding;
      reached_ = reached;
    }
    // The thread closes its own connections before it ends, so none is in use when the context is
    // freed.
    for (auto& c : e.conns) closeConn(c);
  });
}

HostileClients::~HostileClients() {
  stop();
  SSL_CTX_free(engine_->env.ctx);
}

// Waits until each connection has been in Holding at least once, not until all hold at the same
// moment. With no connections it answers true at once.
bool HostileClients::waitHolding(double timeoutSeconds) const {
  auto deadline = Clock::now() +
                  std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
  while (reached_.load() < total_) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The thread sees the flag after its current poll round, which waits 50 ms at most. Later calls
// find nothing to join, so the destructor can follow an explicit stop().
void HostileClients::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

// Returns the seconds the stop() call took. A null status is allowed when the caller does not need
// the result of stop().
double timedStop(SandboxRunner& sandbox, double capSeconds, int* status, int sig) {
  auto t0 = Clock::now();
  int s = sandbox.stop(sig, capSeconds);
  if (status) *status = s;
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace sdk_testing::load
