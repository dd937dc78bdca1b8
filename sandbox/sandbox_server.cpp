#include "sandbox/sandbox_server.h"

#include <openssl/evp.h>
#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/foundation/files.h"
#include "platform/security/crypto.h"
#include "sandbox/envelope.h"
#include "sandbox/server_impl.h"

#ifndef SANDBOX_SOURCE_WEB_DIR
#define SANDBOX_SOURCE_WEB_DIR ""
#endif

namespace sandbox {

std::int64_t nowSeconds() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

std::string randomHex(std::size_t bytes) {
  std::vector<std::uint8_t> b(bytes);
  if (!platform::crypto::secureRandom(b.data(), b.size())) {
    // Without a random source no secret can be made; refuse rather than hand out a guessable one.
    std::fprintf(stderr, "sdk-sandbox: the system random source failed\n");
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

namespace {

int depthOf(const Value& v, int limit, int depth = 1) {
  if (depth > limit) return depth;
  int deepest = depth;
  if (const List* l = v.list()) {
    for (const auto& e : *l) deepest = std::max(deepest, depthOf(e, limit, depth + 1));
  } else if (const Dict* d = v.dict()) {
    for (const auto& [k, e] : *d) deepest = std::max(deepest, depthOf(e, limit, depth + 1));
  }
  return deepest;
}

// The path of a URL text ("https://host/a/b?x" -> "/a/b"); texts starting with "/" are paths.
std::string urlPath(const std::string& url) {
  std::string rest = url;
  auto scheme = rest.find("://");
  if (scheme != std::string::npos) {
    auto slash = rest.find('/', scheme + 3);
    rest = slash == std::string::npos ? "/" : rest.substr(slash);
  }
  auto q = rest.find_first_of("?#");
  if (q != std::string::npos) rest = rest.substr(0, q);
  return rest;
}

std::string fillPlaceholder(const std::string& format, const std::string& value) {
  for (const char* p : {"%@", "%s", "{}"}) {
    auto at = format.find(p);
    if (at != std::string::npos) return format.substr(0, at) + value + format.substr(at + std::strlen(p));
  }
  return format + value;
}

// At most `limit` bytes of the text, cut where a UTF-8 sequence starts.
std::string utf8Prefix(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool isSafeIdText(const std::string& s) {
  if (s.empty() || s.size() > 128) return false;
  for (unsigned char c : s) {
    if (c < 0x21 || c > 0x7e) return false;
  }
  return true;
}

}  // namespace

std::string Server::Impl::maskDeviceId(const std::string& id) {
  if (id.empty()) return id;
  if (id.size() < 12) return "***";
  return id.substr(0, 4) + "***" + id.substr(id.size() - 4);
}

void Server::Impl::maskDeviceAt(Value& v, const std::string& dottedPath) {
  if (dottedPath.empty() || dottedPath.front() == '.' || dottedPath.back() == '.') return;
  const Value& at = valueAtPath(v, dottedPath);
  if (at.isText() && v.isDict()) setAtPath(*v.dict(), dottedPath, maskDeviceId(*at.text()));
}

Server::Server(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

Server::~Server() {
  stop();
  // A server left with running connection threads is not torn down under them.
  if (impl_->abandoned) (void)impl_.release();
}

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
  // One thread a connection, made as connections come: idle and slow clients each hold one,
  // so the cap is far above what a device and its tests open at once.
  m.apiPool = std::make_unique<ConnectionPool>(m.maxConnections);
  m.adminPool = std::make_unique<ConnectionPool>(32);
  m.api->new_task_queue = m.apiPool->queueFactory();
  m.admin->new_task_queue = m.adminPool->queueFactory();
  // The library's own socket options, and the listening socket kept to lengthen its queue.
  m.api->set_socket_options([&m](int fd) {
    httplib::default_socket_options(fd);
    m.apiListenFd = fd;
  });
  m.admin->set_socket_options([&m](int fd) {
    httplib::default_socket_options(fd);
    m.adminListenFd = fd;
  });
  // Answers go out as header and body writes; without TCP_NODELAY the second waits for the
  // client's delayed ACK (40 ms a request on loopback).
  m.api->set_tcp_nodelay(true);
  m.admin->set_tcp_nodelay(true);
  // Stopping waits for connections idling in keep-alive; keep that wait short.
  m.api->set_keep_alive_timeout(1);
  m.admin->set_keep_alive_timeout(1);
  m.api->set_payload_max_length(m.maxBodyBytes);
  m.api->set_read_timeout(10, 0);
  m.api->set_write_timeout(10, 0);
  m.admin->set_payload_max_length(kAdminBodyBytes);
  m.admin->set_read_timeout(10, 0);
  m.admin->set_write_timeout(10, 0);

  auto api = [&m](const httplib::Request& req, httplib::Response& res) {
    if (req.path.rfind("/web/", 0) == 0 || req.path == "/web") return m.handleWeb(req, res);
    m.handleApi(req, res);
  };
  auto tooLarge = [&m](httplib::Response& res) {
    m.sendPacked(res, m.envelope("codeError", "body over " + std::to_string(m.maxBodyBytes) + " bytes"), 413);
  };
  // A method nothing serves is refused before its body is read.
  m.api->set_pre_routing_handler([&m](const httplib::Request& req, httplib::Response& res) {
    if (servedOnApiPort(req.method)) return httplib::Server::HandlerResponse::Unhandled;
    m.sendPacked(res, m.envelope("codeError", "method " + req.method + " is not served here"), 405);
    endConnectionAfter(res);
    return httplib::Server::HandlerResponse::Handled;
  });
  m.api->Get(".*", api);
  routeWithBody(*m.api, "POST", ".*", m.maxBodyBytes, api, tooLarge);
  routeWithBody(*m.api, "PUT", ".*", m.maxBodyBytes, api, tooLarge);
  m.api->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content("internal error", "text/plain");
  });
  m.registerAdmin();

  int cfgPort = m.options.port >= 0 ? m.options.port : static_cast<int>(m.setting("port").intOr(0));
  int cfgAdmin =
      m.options.adminPort >= 0 ? m.options.adminPort : static_cast<int>(m.setting("adminPort").intOr(0));
  auto bind = [](httplib::Server& s, int port) -> int {
    if (port == 0) return s.bind_to_any_port("127.0.0.1");
    return s.bind_to_port("127.0.0.1", port) ? port : -1;
  };
  m.apiPort = bind(*m.api, cfgPort);
  if (m.apiPort <= 0) {
    *error = "cannot bind 127.0.0.1:" + std::to_string(cfgPort);
    return false;
  }
  m.adminPortNumber = bind(*m.admin, cfgAdmin);
  if (m.adminPortNumber <= 0) {
    *error = "cannot bind the admin port 127.0.0.1:" + std::to_string(cfgAdmin);
    m.api->stop();
    return false;
  }
  if (m.apiListenFd >= 0) raiseListenQueue(m.apiListenFd);
  if (m.adminListenFd >= 0) raiseListenQueue(m.adminListenFd);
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
  stopWithin(std::chrono::milliseconds::max());
}

bool Server::stopWithin(std::chrono::milliseconds grace) {
  Impl& m = *impl_;
  if (!m.running.exchange(false)) return !m.abandoned;
  {
    std::lock_guard lk(m.stopMutex);
    m.stopping = true;
  }
  m.stopCv.notify_all();
  auto now = std::chrono::steady_clock::now();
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
  m.store.close();
  return true;
}

bool Server::Impl::load(std::string* error) {
  if (!options.configPath.empty()) {
    auto text = platform::files::readText(options.configPath);
    if (!text) return *error = "cannot read the configuration " + options.configPath, false;
    config = Value::parseJson(*text);
    if (!config.isDict()) {
      *error = "the configuration " + options.configPath + " is not a JSON object";
      if (config.isError()) *error += ": " + config.description();
      return false;
    }
  } else {
    config = Dict{};
  }
  auto t = BundleTable::load(options.bundleDir, error);
  if (!t) return false;
  table = std::move(*t);

  hostName = !options.hostName.empty() ? options.hostName : setting("hostName").textOr("sdk.sandbox.test");
  webDir = !options.webDir.empty() ? options.webDir : setting("webDir").textOr(SANDBOX_SOURCE_WEB_DIR);
  maxBodyBytes = static_cast<std::size_t>(setting("limits.maxBodyBytes").intOr(1 << 20));
  maxInflatedBytes = static_cast<std::size_t>(setting("limits.maxInflatedBytes").intOr(4 << 20));
  maxJsonDepth = static_cast<int>(setting("limits.maxJsonDepth").intOr(64));
  logCapacity = static_cast<std::size_t>(std::max<std::int64_t>(0, setting("requestLogSize").intOr(2000)));
  logByteCapacity =
      static_cast<std::size_t>(std::max<std::int64_t>(0, setting("requestLogBytes").intOr(32 << 20)));
  maxConnections = static_cast<std::size_t>(
      std::clamp<std::int64_t>(setting("limits.maxConnections").intOr(512), 8, 8192));
  std::int64_t failureWindow = std::max<std::int64_t>(1, setting("limits.failureWindowSeconds").intOr(300));
  loginFailures.configure(
      static_cast<int>(std::clamp<std::int64_t>(setting("limits.loginFailures").intOr(5), 0, 1000000)),
      failureWindow);
  codeFailures.configure(
      static_cast<int>(std::clamp<std::int64_t>(setting("limits.codeFailures").intOr(10), 0, 1000000)),
      failureWindow);
  codeTries.configure(
      static_cast<int>(std::clamp<std::int64_t>(setting("codes.maxWrongTries").intOr(3), 0, 1000000)),
      std::max<std::int64_t>(1, setting("codes.lifetimeSeconds").intOr(300)));
  tokenLifetime = setting("tokens.lifetimeSeconds").intOr(7 * 24 * 3600);
  hashIterations = static_cast<int>(
      std::clamp<std::int64_t>(setting("passwords.iterations").intOr(10000), 1000, 10000000));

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

void Server::Impl::buildRoutes() {
  routes.clear();
  for (const auto& [name, value] : table.entries()) {
    if (name.rfind("path", 0) != 0 || !value.isText() || value.text()->empty()) continue;
    routes[urlPath(*value.text())] = name;
  }
  std::string initUrl = fillPlaceholder(table.text("fmtInitUrl"), table.text("initHost", hostName));
  if (!initUrl.empty()) routes[urlPath(initUrl)] = "init";
}

std::vector<std::string> Server::Impl::appKeys() const {
  std::vector<std::string> keys;
  if (const List* apps = setting("apps").list()) {
    for (const auto& a : *apps) {
      if (a["appKey"].isText()) keys.push_back(*a["appKey"].text());
    }
  }
  if (setting("acceptBundleAppKey").boolOr(true)) {
    for (const char* entry : {"appKeyDefault", "appKey"}) {
      std::string k = table.text(entry);
      if (!k.empty()) keys.push_back(k);
    }
  }
  return keys;
}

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

Value Server::Impl::expandValue(const Value& v, const std::string& baseUrl) const {
  if (const std::string* s = v.text()) {
    std::string out = table.expand(*s);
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

bool Server::Impl::waitOrStop(int ms) {
  std::unique_lock lk(stopMutex);
  return !stopCv.wait_for(lk, std::chrono::milliseconds(ms), [this] { return stopping; });
}

std::optional<Fault> Server::Impl::takeFault(const std::string& path, const std::string& operation) {
  std::lock_guard lk(faultMutex);
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (!it->path.empty() && it->path != path) continue;
    if (!it->operation.empty() && it->operation != operation) continue;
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
      for (const char* entry : kSecretEntries) secret |= table.has(entry) && k == table.text(entry);
      secret |= k == table.fieldKey("PushConfig", "password") ||
                k == table.fieldKey("AccountInfo", "password") ||
                k == table.fieldKey("AccountInfo", "token") || k == "password" || k == "token";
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
  entry.set("id", static_cast<long long>(nextLogId));
  requestLog.push_back(LogEntry{nextLogId++, std::move(entry), bytes});
  requestLogBytes += bytes;
  while (!requestLog.empty() && (requestLog.size() > logCapacity || requestLogBytes > logByteCapacity)) {
    requestLogBytes -= requestLog.front().bytes;
    requestLog.pop_front();
  }
}

void Server::Impl::handleApi(const httplib::Request& req, httplib::Response& res) {
  Dict log{{"time", static_cast<long long>(nowSeconds())},
           {"method", req.method},
           {"path", req.path},
           {"bodyBytes", static_cast<long long>(req.body.size())}};
  // A drop fault that lets the request be handled loses only the answer.
  bool dropAnswer = false;
  auto finish = [&](const Value& answer, int status, const std::string& note) {
    if (!note.empty()) log.set("error", note);
    log.set("httpStatus", status);
    if (answer.isDict()) {
      log.set("answerCode", answer[table.text("keyCode", "code")]);
      Value shownAnswer = masked(answer);
      maskDeviceAt(shownAnswer, table.text("keyDevice") + "." + table.text("keyId"));
      log.set("answer", std::move(shownAnswer));
    }
    if (dropAnswer && dropConnection(req)) {
      log.set("dropped", true);
      recordLog(std::move(log));
      return;
    }
    recordLog(std::move(log));
    sendPacked(res, answer, status);
  };
  auto refuse = [&](const std::string& message, int status = 200) {
    finish(envelope("codeError", message), status, message);
  };

  // The signature is appended to the URL as plain text by a deployment format that may start
  // with "?" or "&", so it is cut from the raw target rather than read as a query parameter.
  std::string signFormat = table.text("fmtSignQuery", "?sign=%@");
  std::string signPrefix = signFormat.substr(0, signFormat.find("%@"));
  std::string target = req.target.empty() ? req.path : req.target;
  std::string signature;
  if (auto at = signPrefix.empty() ? std::string::npos : target.rfind(signPrefix); at != std::string::npos) {
    signature = target.substr(at + signPrefix.size());
    target = target.substr(0, at);
  }
  std::string path = urlPath(target);
  log.set("path", path);
  auto route = routes.find(path);
  std::string operation = route == routes.end() ? "" : route->second;
  log.set("operation", operation);
  if (operation.empty()) return refuse("unknown path " + path, 404);
  std::string method = table.text("httpMethod", "POST");
  if (!method.empty() && strcasecmp(method.c_str(), req.method.c_str()) != 0) {
    return refuse("method " + req.method + " is not served here", 405);
  }

  // Faults armed through the admin API act before the request is looked at.
  std::optional<Fault> fault = takeFault(path, operation);
  if (fault) {
    log.set("fault", fault->kind);
    const std::string& k = fault->kind;
    if (k == "delay") {
      if (!waitOrStop(fault->delayMs)) return refuse("server stopping", 503);
    } else if (k == "drop" && fault->handled) {
      dropAnswer = true;
    } else if (k == "drop") {
      if (!dropConnection(req)) return refuse("the connection could not be dropped", 500);
      log.set("dropped", true);
      recordLog(std::move(log));
      return;
    } else if (k == "status") {
      return finish(envelope("codeError", fault->message.empty() ? "injected HTTP status" : fault->message),
                    fault->status, "");
    } else if (k == "brokenBody") {
      Bytes packed = envelope::pack(Value(envelope("codeSuccess", "ok")).toJson());
      std::string broken(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
      log.set("httpStatus", 200);
      recordLog(std::move(log));
      res.status = 200;
      res.set_content(broken, "application/octet-stream");
      return;
    } else if (k == "nonObject") {
      log.set("httpStatus", 200);
      recordLog(std::move(log));
      return sendPacked(res, List{1, 2, 3}, 200);
    } else if (k == "relogin") {
      return finish(envelope("codeRelogin", fault->message.empty() ? "log in again" : fault->message), 200,
                    "");
    } else if (k == "refusal") {
      return finish(envelope("codeError", fault->message.empty() ? "refused by the server" : fault->message),
                    200, "");
    } else if (k == "emptySuccess") {
      return finish(envelope("codeSuccess", fault->message.empty() ? "ok" : fault->message), 200, "");
    } else if (k == "unknownCode") {
      Dict a;
      a.set(table.text("keyCode", "code"), fault->code.empty() ? "sandbox-unknown-code" : fault->code);
      a.set(table.text("keyMessage", "message"), fault->message.empty() ? "unknown code" : fault->message);
      return finish(a, 200, "");
    } else if (k == "redirect") {
      Dict a = envelope("codeRedirect", "moved");
      std::string redirect = fault->url.empty() ? requestBaseUrl(req) + path : fault->url;
      a.set(table.text("keyUrl", "url"), redirect);
      return finish(a, 200, "");
    }
  }

  envelope::UnpackError unpackError = envelope::UnpackError::None;
  Bytes raw(req.body.begin(), req.body.end());
  auto inflated = envelope::unpack(raw, maxInflatedBytes, &unpackError);
  if (!inflated) return refuse(std::string("unreadable body: ") + envelope::describe(unpackError));
  Value parsed = Value::parseJson(*inflated);
  if (parsed.isError()) return refuse("body is not JSON: " + parsed.error()->message);
  if (!parsed.isDict()) return refuse("body is not a JSON object");
  if (depthOf(parsed, maxJsonDepth) > maxJsonDepth) return refuse("body nests too deeply");
  // The whole body is logged only once the request proves to be signed by a known app: what
  // anyone may send is kept as a short prefix.
  Value shown = masked(parsed);
  maskDeviceAt(shown, table.fieldKey("CommonParams", "deviceId"));
  auto logPrefix = [&] { log.set("bodyPrefix", utf8Prefix(shown.toJson(), kUnverifiedBodyPrefix)); };

  Call call;
  call.operation = operation;
  call.path = path;
  call.body = *parsed.dict();
  call.baseUrl = requestBaseUrl(req);
  call.appKey = table.fromWire("CommonParams", parsed, "appKey").textOr();
  call.deviceId = table.fromWire("CommonParams", parsed, "deviceId").textOr();
  call.session = sessionFor(call.body);
  // Requests without the identity fields (push settings, role reports, orders) are known by
  // their session.
  if (call.appKey.empty() && !call.session.empty()) call.appKey = call.session["app_key"].textOr();
  if (call.deviceId.empty() && !call.session.empty()) call.deviceId = call.session["device_id"].textOr();
  log.set("appKey", call.appKey);
  log.set("deviceId", maskDeviceId(call.deviceId));

  auto op = operations.find(operation);
  bool needsLogin = op != operations.end() && op->second.access == Access::LoggedIn;
  // Without the identity fields and without a valid login nothing names the app or the key the
  // request was signed with; for an operation that needs a login the answer is the same as
  // for any stale token: log in again (it tells nothing and changes nothing).
  if (call.appKey.empty() && call.session.empty() && needsLogin) {
    log.set("signatureValid", Value::null());
    logPrefix();
    return finish(envelope("codeRelogin", "session expired, log in again"), 200, "");
  }
  if (appFor(call.appKey).isNone()) {
    log.set("signatureValid", Value::null());
    logPrefix();
    return refuse(call.appKey.empty() ? "no app key in the request" : "unknown app key " + call.appKey);
  }

  // The SDK signs with the MD5 of its app key until the device has been initialised, then with
  // the key this server gave the device at init.
  std::string key;
  std::string keyKind = "appKey";
  if (operation != "init" && isSafeIdText(call.deviceId)) {
    key = deviceSignKey(call.deviceId);
    if (!key.empty()) keyKind = "device";
  }
  if (key.empty()) key = envelope::md5Hex(std::string_view(call.appKey));
  bool valid = !signature.empty() && envelope::constantTimeEquals(envelope::sign(raw, key), signature);
  log.set("signatureValid", valid);
  log.set("keyUsed", keyKind);
  if (!valid) {
    logPrefix();
    return refuse(signature.empty() ? "missing signature" : "bad signature");
  }
  log.set("body", std::move(shown));

  if (op == operations.end()) return refuse("operation " + operation + " is not supported");
  Reply reply;
  try {
    if (needsLogin && call.session.empty())
      reply = Reply::relogin("session expired, log in again");
    else
      reply = op->second.run(call);
  } catch (const std::exception& e) {
    reply = Reply::error(std::string("internal error: ") + e.what());
  }
  Dict answer;
  switch (reply.kind) {
    case Reply::Kind::Success:
      answer = envelope("codeSuccess", reply.message.empty() ? "ok" : reply.message);
      break;
    case Reply::Kind::Error:
      answer = envelope("codeError", reply.message);
      break;
    case Reply::Kind::Relogin:
      answer = envelope("codeRelogin", reply.message);
      break;
  }
  for (auto& [k, v] : reply.data) answer.set(k, v);
  finish(answer, 200, reply.kind == Reply::Kind::Error ? reply.message : "");
}

}  // namespace sandbox
