#include "sandbox/sandbox_server.h"

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/foundation/files.h"
#include "platform/security/crypto.h"
#include "sandbox/envelope.h"
#include "sandbox/server_impl.h"

#ifndef SANDBOX_SOURCE_WEB_DIR
// load() falls back to this folder when neither the options nor the configuration name a web
// folder.
#define SANDBOX_SOURCE_WEB_DIR ""
#endif

namespace sandbox {

std::int64_t nowSeconds() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

// Gives two hex digits a byte, so randomHex(16) is 32 characters long.
std::string randomHex(std::size_t bytes) {
  std::vector<std::uint8_t> b(bytes);
  if (!platform::crypto::secureRandom(b.data(), b.size())) {
    // Without a random source no secret can be made; refuse rather than hand out a guessable one.
    std::fprintf(stderr, "sdk-sandbox: the system random source failed\n");
    // An exception thrown inside an operation would be caught in handleApi and become an ordinary
    // error answer; aborting cannot be swallowed that way.
    std::abort();
  }
  return platform::crypto::hex(b.data(), b.size());
}

std::string sha256Hex(std::string_view text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), out, &len, EVP_sha256(), nullptr);
  return platform::crypto::hex(out, len);
}

Dict Fault::toDict() const {
  Dict d{{"id", static_cast<long long>(id)}, {"kind", kind}, {"remaining", remaining}};
  if (!path.empty()) d.set("path", path);
  if (!operation.empty()) d.set("operation", operation);
  if (kind == "status") d.set("status", status);
  if (kind == "delay") d.set("delayMs", delayMs);
  if (kind == "drop") d.set("handled", handled);
  if (!url.empty()) d.set("url", url);
  if (!message.empty()) d.set("message", message);
  if (!code.empty()) d.set("code", code);
  return d;
}

std::string Server::Impl::maskDeviceId(const std::string& id) {
  if (id.empty()) return id;
  // Below 12 characters the two shown ends would give away most of the id, so nothing is shown. At
  // 12, "D12345678901" becomes "D123***8901".
  if (id.size() < 12) return "***";
  return id.substr(0, 4) + "***" + id.substr(id.size() - 4);
}

void Server::Impl::maskDeviceAt(Value& v, const std::string& dottedPath) {
  // Callers join table entries with a dot; when one of them is empty the path starts or ends with
  // it and names no field.
  if (dottedPath.empty() || dottedPath.front() == '.' || dottedPath.back() == '.') return;
  const Value& at = valueAtPath(v, dottedPath);
  if (at.isText() && v.isDict()) setAtPath(*v.dict(), dottedPath, maskDeviceId(*at.text()));
}

// Only keeps the options; files, ports and threads are first touched in start().
Server::Server(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

Server::~Server() {
  stop();
  // A server left with running connection threads is not torn down under them.
  if (impl_->abandoned) (void)impl_.release();
}

// Set by start(). When port 0 asked for any free port, this is the one the system chose.
int Server::port() const {
  return impl_->apiPort;
}
int Server::adminPort() const {
  return impl_->adminPortNumber;
}
std::string Server::baseUrl() const {
  return "https://" + impl_->hostName + ":" + std::to_string(impl_->apiPort);
}
std::string Server::adminUrl() const {
  return "http://127.0.0.1:" + std::to_string(impl_->adminPortNumber);
}
std::string Server::caCertPath() const {
  return impl_->certs.caCert;
}
std::string Server::adminTokenPath() const {
  return impl_->adminTokenPath;
}

// Call it after a successful start(), which fills in the ports and paths. It names the file that
// holds the admin token, not the token itself.
std::string Server::readyLine() const {
  Dict d{{"event", "ready"},
         {"url", baseUrl()},
         {"host", impl_->hostName},
         {"bind", "127.0.0.1"},
         {"port", impl_->apiPort},
         {"adminPort", impl_->adminPortNumber},
         {"adminUrl", adminUrl()},
         {"caCert", impl_->certs.caCert},
         {"adminTokenFile", impl_->adminTokenPath},
         {"bundle", impl_->table.bundlePath()}};
  return Value(std::move(d)).toJson();
}

namespace {

// The methods the API port serves; a request with another method is refused before its body
// is read.
bool servedOnApiPort(const std::string& method) {
  return method == "GET" || method == "HEAD" || method == "POST" || method == "PUT" || method == "OPTIONS";
}

}  // namespace

// Both servers: one thread a connection, socket options, time-outs and body caps.
void Server::Impl::configureListeners() {
  // One thread a connection, made as connections come: idle and slow clients each hold one,
  // so the cap is far above what a device and its tests open at once.
  apiPool = std::make_unique<ConnectionPool>(maxConnections);
  adminPool = std::make_unique<ConnectionPool>(32);
  api->new_task_queue = apiPool->queueFactory();
  admin->new_task_queue = adminPool->queueFactory();
  // The library's own socket options, and the listening socket kept to lengthen its queue.
  api->set_socket_options([this](int fd) {
    httplib::default_socket_options(fd);
    apiListenFd = fd;
  });
  admin->set_socket_options([this](int fd) {
    httplib::default_socket_options(fd);
    adminListenFd = fd;
  });
  for (httplib::Server* s : {static_cast<httplib::Server*>(api.get()), admin.get()}) {
    // Answers go out as header and body writes; without TCP_NODELAY the second waits for the
    // client's delayed ACK (40 ms a request on loopback).
    s->set_tcp_nodelay(true);
    // Stopping waits for connections idling in keep-alive; keep that wait short.
    s->set_keep_alive_timeout(1);
    s->set_read_timeout(10, 0);
    s->set_write_timeout(10, 0);
  }
  api->set_payload_max_length(maxBodyBytes);
  admin->set_payload_max_length(kAdminBodyBytes);
}

// The API port: web pages under /web/, every other path an operation of the protocol.
void Server::Impl::registerApi() {
  auto serve = [this](const httplib::Request& req, httplib::Response& res) {
    if (req.path.rfind("/web/", 0) == 0 || req.path == "/web") return handleWeb(req, res);
    handleApi(req, res);
  };
  auto tooLarge = [this](httplib::Response& res) {
    sendPacked(res, envelope("codeError", "body over " + std::to_string(maxBodyBytes) + " bytes"), 413);
  };
  // A method nothing serves is refused before its body is read.
  api->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (servedOnApiPort(req.method)) return httplib::Server::HandlerResponse::Unhandled;
    sendPacked(res, envelope("codeError", "method " + req.method + " is not served here"), 405);
    endConnectionAfter(res);
    return httplib::Server::HandlerResponse::Handled;
  });
  api->Get(".*", serve);
  routeWithBody(*api, "POST", ".*", maxBodyBytes, serve, tooLarge);
  routeWithBody(*api, "PUT", ".*", maxBodyBytes, serve, tooLarge);
  api->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content("internal error", "text/plain");
  });
}

bool Server::Impl::bindPorts(std::string* error) {
  int cfgPort = options.port >= 0 ? options.port : static_cast<int>(setting("port").intOr(0));
  int cfgAdmin = options.adminPort >= 0 ? options.adminPort : static_cast<int>(setting("adminPort").intOr(0));
  auto bind = [](httplib::Server& s, int port) -> int {
    if (port == 0) return s.bind_to_any_port("127.0.0.1");
    return s.bind_to_port("127.0.0.1", port) ? port : -1;
  };
  apiPort = bind(*api, cfgPort);
  if (apiPort <= 0) {
    *error = "cannot bind 127.0.0.1:" + std::to_string(cfgPort);
    return false;
  }
  adminPortNumber = bind(*admin, cfgAdmin);
  if (adminPortNumber <= 0) {
    *error = "cannot bind the admin port 127.0.0.1:" + std::to_string(cfgAdmin);
    api->stop();
    return false;
  }
  if (apiListenFd >= 0) raiseListenQueue(apiListenFd);
  if (adminListenFd >= 0) raiseListenQueue(adminListenFd);
  return true;
}

bool Server::start(std::string* error) {
  Impl& m = *impl_;
  if (m.running) return true;
  if (!m.load(error)) return false;

  m.api = std::make_unique<httplib::SSLServer>(m.certs.serverCert.c_str(), m.certs.serverKey.c_str());
  if (!m.api->is_valid()) {
    *error = "cannot set up TLS with " + m.certs.serverCert;
    return false;
  }
  m.admin = std::make_unique<httplib::Server>();
  m.configureListeners();
  m.registerApi();
  m.registerAdmin();
  if (!m.bindPorts(error)) return false;
  {
    std::lock_guard lk(m.stopMutex);
    m.stopping = false;
  }
  m.apiThread = std::thread([&m] { m.api->listen_after_bind(); });
  m.adminThread = std::thread([&m] { m.admin->listen_after_bind(); });
  // httplib's stop() does nothing before the accept loop runs, so a stop right after start
  // would leave the threads serving: wait until both loops are up.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((!m.api->is_running() || !m.admin->is_running()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  m.running = true;
  return true;
}

void Server::stop() {
  // The largest duration stands for "no deadline": stopWithin() then leaves the pools without one.
  stopWithin(std::chrono::milliseconds::max());
}

bool Server::stopWithin(std::chrono::milliseconds grace) {
  Impl& m = *impl_;
  // The exchange lets only one caller do the shutdown. A later call just reports whether threads
  // were left behind.
  if (!m.running.exchange(false)) return !m.abandoned;
  {
    // Set under the mutex that waitOrStop() holds while testing the flag, so the wake-up below
    // cannot fall between its test and its wait.
    std::lock_guard lk(m.stopMutex);
    m.stopping = true;
  }
  m.stopCv.notify_all();
  auto now = std::chrono::steady_clock::now();
  // Adding the largest duration to the current time would overflow, so a grace of a day or more
  // sets no deadline at all.
  if (grace < std::chrono::hours(24)) {
    m.apiPool->setDeadline(now + grace);
    m.adminPool->setDeadline(now + grace);
  }
  // The accept loops end, and each waits (at most until the deadline) for its connections.
  m.api->stop();
  m.admin->stop();
  if (m.apiThread.joinable()) m.apiThread.join();
  if (m.adminThread.joinable()) m.adminThread.join();
  if (!m.apiPool->idle() || !m.adminPool->idle()) {
    // Threads still serve slow clients and use the store and the servers: they stay as they
    // are until the process ends. Every write the server acknowledged is committed already.
    m.abandoned = true;
    return false;
  }
  // Reached only with both pools idle, so no connection thread can still be using the store.
  m.store.close();
  return true;
}

// The order matters: setting() reads the configuration, the certificates need the host name and
// the data folder, and the routes need the path table. Any failure sets the error text and returns
// false.
bool Server::Impl::load(std::string* error) {
  if (!options.configPath.empty()) {
    auto text = platform::files::readText(options.configPath);
    // The comma expression assigns the message and then returns false.
    if (!text) return *error = "cannot read the configuration " + options.configPath, false;
    config = Value::parseJson(*text);
    if (!config.isDict()) {
      *error = "the configuration " + options.configPath + " is not a JSON object";
      if (config.isError()) *error += ": " + config.description();
      return false;
    }
  } else {
    // Without a configuration file the defaults written beside each setting apply.
    config = Dict{};
  }
  auto t = BundleTable::load(options.bundleDir, error);
  if (!t) return false;
  table = std::move(*t);

  // An option goes before the configuration, and that before the built-in name.
  hostName = !options.hostName.empty() ? options.hostName : setting("hostName").textOr("sdk.sandbox.test");
  webDir = !options.webDir.empty() ? options.webDir : setting("webDir").textOr(SANDBOX_SOURCE_WEB_DIR);
  maxBodyBytes = static_cast<std::size_t>(setting("limits.maxBodyBytes").intOr(1 << 20));
  maxInflatedBytes = static_cast<std::size_t>(setting("limits.maxInflatedBytes").intOr(4 << 20));
  maxJsonDepth = static_cast<int>(setting("limits.maxJsonDepth").intOr(64));
  // Negative values are raised to 0 before the cast, which would otherwise turn them into huge
  // sizes. A capacity of 0 keeps no entries.
  logCapacity = static_cast<std::size_t>(std::max<std::int64_t>(0, setting("requestLogSize").intOr(2000)));
  logByteCapacity =
      static_cast<std::size_t>(std::max<std::int64_t>(0, setting("requestLogBytes").intOr(32 << 20)));
  maxConnections = static_cast<std::size_t>(
      std::clamp<std::int64_t>(setting("limits.maxConnections").intOr(512), 8, 8192));
  std::int64_t failureWindow = std::max<std::int64_t>(1, setting("limits.failureWindowSeconds").intOr(300));
  // The clamp also keeps the value within an int, so the cast cannot change it.
  loginFailures.configure(
      static_cast<int>(std::clamp<std::int64_t>(setting("limits.loginFailures").intOr(5), 0, 1000000)),
      failureWindow);
  codeFailures.configure(
      static_cast<int>(std::clamp<std::int64_t>(setting("limits.codeFailures").intOr(10), 0, 1000000)),
      failureWindow);
  // The window of these tries is the lifetime setting of the codes themselves, at least one
  // second, unlike the failure counters above.
  codeTries.configure(
      static_cast<int>(std::clamp<std::int64_t>(setting("codes.maxWrongTries").intOr(3), 0, 1000000)),
      std::max<std::int64_t>(1, setting("codes.lifetimeSeconds").intOr(300)));
  // The default is seven days, 604800 seconds.
  tokenLifetime = setting("tokens.lifetimeSeconds").intOr(7 * 24 * 3600);
  hashIterations = static_cast<int>(
      std::clamp<std::int64_t>(setting("passwords.iterations").intOr(10000), 1000, 10000000));

  // Mode 0700 lets only the owner in: the folder holds the database and is also where the
  // certificates are kept.
  if (options.dataDir.empty() || !platform::files::makeDirectories(options.dataDir, 0700)) {
    *error = "cannot use the data folder '" + options.dataDir + "'";
    return false;
  }
  if (!ensureCertificates(options.dataDir, hostName, &certs, error)) return false;
  if (!loadAdminToken(error)) return false;
  if (!store.open(platform::files::joinPath(options.dataDir, "sandbox.sqlite"), error)) return false;
  buildRoutes();
  registerOperations();
  seedAccounts();
  return true;
}

std::vector<std::string> Server::Impl::appKeys() const {
  std::vector<std::string> keys;
  if (const List* apps = setting("apps").list()) {
    for (const auto& a : *apps) {
      if (a["appKey"].isText()) keys.push_back(*a["appKey"].text());
    }
  }
  // The keys from the bundle are accepted by default, so a bundle works without any configured
  // app; setting this to false leaves only the configured ones.
  if (setting("acceptBundleAppKey").boolOr(true)) {
    for (const char* entry : {"appKeyDefault", "appKey"}) {
      std::string k = table.text(entry);
      if (!k.empty()) keys.push_back(k);
    }
  }
  return keys;
}

// Gives the configured app, or a small object with just the key for one known only from the
// bundle. An empty Value means the key is unknown, which is what handleApi tests before it looks
// at the signature.
Value Server::Impl::appFor(const std::string& appKey) const {
  if (appKey.empty()) return {};
  if (const List* apps = setting("apps").list()) {
    for (const auto& a : *apps) {
      if (a["appKey"].textOr() == appKey) return a;
    }
  }
  for (const auto& k : appKeys()) {
    if (k == appKey) return Dict{{"appKey", appKey}};
  }
  return {};
}

// Returns an expanded copy and leaves the configuration untouched. Lists and objects are walked to
// any depth, but object keys stay as they are.
Value Server::Impl::expandValue(const Value& v, const std::string& baseUrl) const {
  if (const std::string* s = v.text()) {
    std::string out = table.expand(*s);
    // Table references are expanded first, so a "{base}" they bring in is replaced too. Each
    // search starts at the front again, so the base URL must not contain "{base}" itself.
    for (std::size_t at; (at = out.find("{base}")) != std::string::npos;) out.replace(at, 6, baseUrl);
    return out;
  }
  if (const List* l = v.list()) {
    List out;
    for (const auto& e : *l) out.push_back(expandValue(e, baseUrl));
    return out;
  }
  if (const Dict* d = v.dict()) {
    Dict out;
    for (const auto& [k, e] : *d) out.set(k, expandValue(e, baseUrl));
    return out;
  }
  return v;
}

std::string Server::Impl::requestBaseUrl(const httplib::Request& req) const {
  std::string configured = setting("publicBaseUrl").textOr();
  if (!configured.empty()) return configured;
  // Echo the authority the device used when it names this server, so the path table works
  // behind a host mapping (name:443 -> 127.0.0.1:port).
  std::string host = req.get_header_value("Host");
  std::string name = host.substr(0, host.find(':'));
  if (name == hostName || name == "127.0.0.1" || name == "localhost") {
    bool portOk = true;
    if (auto colon = host.find(':'); colon != std::string::npos) {
      std::string p = host.substr(colon + 1);
      portOk = !p.empty() && p.size() <= 5 && p.find_first_not_of("0123456789") == std::string::npos;
    }
    if (portOk) return "https://" + host;
  }
  return "https://" + hostName + ":" + std::to_string(apiPort);
}

// Every answer starts from these two fields; their keys come from the table, with plain names as
// the fallback.
Dict Server::Impl::envelope(const std::string& codeEntry, const std::string& message) const {
  Dict d;
  d.set(table.text("keyCode", "code"), table.text(codeEntry));
  d.set(table.text("keyMessage", "message"), message);
  return d;
}

void Server::Impl::sendPacked(httplib::Response& res, const Value& answer, int status) {
  res.status = status;
  Bytes packed = envelope::pack(answer.toJson(true));
  res.set_content(std::string(packed.begin(), packed.end()), "application/octet-stream");
}

// Returns true when the full time has passed and false as soon as the server is stopping, so a
// long delay does not hold up the shutdown.
bool Server::Impl::waitOrStop(int ms) {
  std::unique_lock lk(stopMutex);
  return !stopCv.wait_for(lk, std::chrono::milliseconds(ms), [this] { return stopping; });
}

// An empty path or operation in a fault matches any request, and the first match in list order is
// used. A fault with remaining 2 acts on two matching requests and is then removed.
std::optional<Fault> Server::Impl::takeFault(const std::string& path, const std::string& operation) {
  std::lock_guard lk(faultMutex);
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (!it->path.empty() && it->path != path) continue;
    if (!it->operation.empty() && it->operation != operation) continue;
    // Copied before the erase, which destroys the entry.
    Fault f = *it;
    if (--it->remaining <= 0) faults.erase(it);
    return f;
  }
  return std::nullopt;
}

Value Server::Impl::masked(const Value& v) const {
  static const char* kSecretEntries[] = {"keyToken",       "keyPassword",    "keySignKey",
                                         "keyNewPassword", "keyOldPassword", "keyAuthToken"};
  if (const Dict* d = v.dict()) {
    Dict out;
    for (const auto& [k, e] : *d) {
      bool secret = false;
      // Table entries this bundle lacks are passed over, so whatever text() returns for them is
      // not compared with the keys.
      for (const char* entry : kSecretEntries) secret |= table.has(entry) && k == table.text(entry);
      secret |= k == table.fieldKey("PushConfig", "password") ||
                k == table.fieldKey("AccountInfo", "password") ||
                k == table.fieldKey("AccountInfo", "token") || k == "password" || k == "token";
      // A secret key hides its whole value, even a list or object. An empty value stays visible,
      // so the log still shows that nothing was sent.
      out.set(k, secret && !e.isNone() ? Value("***") : masked(e));
    }
    return out;
  }
  if (const List* l = v.list()) {
    List out;
    for (const auto& e : *l) out.push_back(masked(e));
    return out;
  }
  return v;
}

// Takes the entry by value and measures it before locking, so the JSON work does not hold up other
// requests.
void Server::Impl::recordLog(Dict entry) {
  // What an entry costs is its JSON text; one that alone passes the byte cap keeps its
  // bookkeeping and a note instead of the body and answer.
  std::size_t bytes = Value(entry).toJson().size();
  if (bytes > logByteCapacity) {
    for (const char* heavy : {"body", "bodyPrefix", "answer"}) entry.erase(heavy);
    entry.set("omitted", "the entry is larger than the request log's byte cap");
    bytes = Value(entry).toJson().size();
  }
  std::lock_guard lk(logMutex);
  // The id is given under the lock, so ids rise in the order of the log.
  entry.set("id", static_cast<long long>(nextLogId));
  requestLog.push_back(LogEntry{nextLogId++, std::move(entry), bytes});
  requestLogBytes += bytes;
  // Drops the oldest entries until both caps hold: with a capacity of 2000, the 2001st entry
  // pushes out the first.
  while (!requestLog.empty() && (requestLog.size() > logCapacity || requestLogBytes > logByteCapacity)) {
    requestLogBytes -= requestLog.front().bytes;
    requestLog.pop_front();
  }
}

}  // namespace sandbox
