// Internals shared by the sandbox's source files.
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "sandbox/bundle_table.h"
#include "sandbox/certificates.h"
#include "sandbox/sandbox_server.h"
#include "sandbox/store.h"

namespace sandbox {

using platform::Bytes;

std::int64_t nowSeconds();
std::string randomHex(std::size_t bytes);
std::string sha256Hex(std::string_view text);

// One request as the admin API shows it.
struct LogEntry {
  std::int64_t id = 0;
  Dict data;
};

// A fault armed through the admin API for the next `remaining` matching requests.
struct Fault {
  std::int64_t id = 0;
  std::string path;       // request path to match ("" matches any)
  std::string operation;  // operation name to match ("" matches any)
  std::string kind;       // status, delay, brokenBody, nonObject, relogin, redirect, refusal, unknownCode
  int status = 500;
  int delayMs = 0;
  std::string url;
  std::string message;
  std::string code;
  int remaining = 1;
  Dict toDict() const;
};

// What one API request brings to its operation.
struct Call {
  std::string operation;
  std::string path;
  Dict body;  // the decoded request
  std::string appKey;
  std::string deviceId;
  Dict session;         // token row joined with the account, when the token is valid
  std::string baseUrl;  // this server as the device reaches it
};

// What an operation answers: either data merged into a success envelope, an error message,
// or the log-in-again code.
struct Reply {
  enum class Kind { Success, Error, Relogin } kind = Kind::Success;
  Dict data;
  std::string message;
  static Reply ok(Dict d = {}) { return Reply{Kind::Success, std::move(d), {}}; }
  static Reply error(std::string m) { return Reply{Kind::Error, {}, std::move(m)}; }
  static Reply relogin(std::string m) { return Reply{Kind::Relogin, {}, std::move(m)}; }
};

struct Server::Impl {
  Options options;
  Value config;  // the configuration file's object
  BundleTable table;
  Store store;
  CertificatePaths certs;
  std::string hostName;
  std::string webDir;

  std::unique_ptr<httplib::SSLServer> api;
  std::unique_ptr<httplib::Server> admin;
  std::thread apiThread, adminThread;
  int apiPort = 0, adminPortNumber = 0;
  std::atomic<bool> running{false};

  // Stops delay faults early on shutdown.
  std::mutex stopMutex;
  std::condition_variable stopCv;
  bool stopping = false;

  std::mutex logMutex;
  std::deque<LogEntry> requestLog;
  std::int64_t nextLogId = 1;

  std::mutex faultMutex;
  std::vector<Fault> faults;
  std::int64_t nextFaultId = 1;

  // URL path -> operation (string-table entry name of the path, "init" for the init URL).
  std::map<std::string, std::string> routes;
  std::map<std::string, std::function<Reply(Call&)>> operations;

  // Settings read once from the configuration.
  std::size_t maxBodyBytes = 1 << 20;
  std::size_t maxInflatedBytes = 4 << 20;
  int maxJsonDepth = 64;
  std::size_t logCapacity = 2000;
  std::int64_t tokenLifetime = 7 * 24 * 3600;
  int hashIterations = 10000;

  bool load(std::string* error);
  void buildRoutes();
  void registerOperations();
  void seedAccounts();

  // Configuration helpers.
  const Value& setting(std::string_view dottedPath) const { return valueAtPath(config, dottedPath); }
  std::vector<std::string> appKeys() const;
  Value appFor(const std::string& appKey) const;
  // Config values with ${entry} and {base} filled in.
  Value expandValue(const Value& v, const std::string& baseUrl) const;

  // Request handling.
  void handleApi(const httplib::Request& req, httplib::Response& res);
  void handleWeb(const httplib::Request& req, httplib::Response& res);
  std::string requestBaseUrl(const httplib::Request& req) const;
  Dict envelope(const std::string& codeEntry, const std::string& message) const;
  void sendPacked(httplib::Response& res, const Value& answer, int status = 200);
  std::optional<Fault> takeFault(const std::string& path, const std::string& operation);
  bool waitOrStop(int ms);
  Value masked(const Value& v) const;
  void recordLog(Dict entry);

  // Sessions and accounts (operations.cpp).
  Dict sessionFor(const Dict& body);
  std::string hashPassword(const std::string& md5Hex) const;
  bool checkPassword(const std::string& md5Hex, const std::string& stored) const;
  std::string issueToken(const std::string& userId, const std::string& deviceId, const std::string& appKey);
  Dict accountWire(const Dict& account, const Dict& extra = {});
  Dict loginAnswer(const Call& call, const Dict& account, const Dict& extra, bool isNew);
  std::string deviceSignKey(const std::string& deviceId);

  // Admin API (admin.cpp).
  void registerAdmin();
  bool publish(const std::string& topic, const std::string& payload, int qos, bool retain,
               std::string* error);
};

}  // namespace sandbox
