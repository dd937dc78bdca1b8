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
#include "sandbox/http_guard.h"
#include "sandbox/sandbox_server.h"
#include "sandbox/store.h"
#include "sandbox/throttle.h"

namespace sandbox {

using platform::Bytes;

// The admin API's request bodies (faults, states, pushes) are small.
constexpr std::size_t kAdminBodyBytes = 1 << 20;
// What the request log keeps of a body whose app key or signature failed.
constexpr std::size_t kUnverifiedBodyPrefix = 256;

std::int64_t nowSeconds();
std::string randomHex(std::size_t bytes);
std::string sha256Hex(std::string_view text);

// One request as the admin API shows it, and the bytes it takes (its JSON text).
struct LogEntry {
  std::int64_t id = 0;
  Dict data;
  std::size_t bytes = 0;
};

// A fault armed through the admin API for the next `remaining` matching requests.
struct Fault {
  std::int64_t id = 0;
  std::string path;       // request path to match ("" matches any)
  std::string operation;  // operation name to match ("" matches any)
  // status, delay, brokenBody, nonObject, relogin, redirect, refusal, unknownCode, emptySuccess,
  // drop
  std::string kind;
  int status = 500;
  int delayMs = 0;
  std::string url;
  std::string message;
  std::string code;
  int remaining = 1;
  // drop: handle the request first, so only its answer is lost.
  bool handled = false;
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

// Login types as the account record carries them (`loginType`).
namespace login_type {
constexpr int kGuest = 0;
constexpr int kRegistered = 1;
constexpr int kByName = 2;
constexpr int kPhone = 3;
constexpr int kFacebook = 8;
constexpr int kVk = 9;
constexpr int kPartner = 10;
}  // namespace login_type

// Order states as the device reads them.
namespace order_state {
constexpr int kOpen = 0;
constexpr int kPaid = 1;
constexpr int kFailed = -1;
}  // namespace order_state

// Who may run an operation: anyone with a signed request, or only a logged-in player (a
// missing, unknown or expired token is answered with the log-in-again code).
enum class Access { Open, LoggedIn };

struct Operation {
  Access access = Access::Open;
  std::function<Reply(Call&)> run;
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
  std::unique_ptr<ConnectionPool> apiPool, adminPool;
  int apiListenFd = -1, adminListenFd = -1;
  std::thread apiThread, adminThread;
  int apiPort = 0, adminPortNumber = 0;
  std::atomic<bool> running{false};
  // A stop that left connection threads running: the process ends without tearing down.
  bool abandoned = false;

  // The admin API's bearer token and the file that holds it (mode 0600, in the data folder).
  std::string adminToken;
  std::string adminTokenPath;

  // Stops delay faults early on shutdown.
  std::mutex stopMutex;
  std::condition_variable stopCv;
  bool stopping = false;

  std::mutex logMutex;
  std::deque<LogEntry> requestLog;
  std::size_t requestLogBytes = 0;
  std::int64_t nextLogId = 1;

  std::mutex faultMutex;
  std::vector<Fault> faults;
  std::int64_t nextFaultId = 1;

  // URL path -> operation (string-table entry name of the path, "init" for the init URL).
  std::map<std::string, std::string> routes;
  std::map<std::string, Operation> operations;

  // Settings read once from the configuration.
  std::size_t maxBodyBytes = 1 << 20;
  std::size_t maxInflatedBytes = 4 << 20;
  int maxJsonDepth = 64;
  std::size_t logCapacity = 2000;
  std::size_t logByteCapacity = 32u << 20;
  std::size_t maxConnections = 512;
  std::int64_t tokenLifetime = 7 * 24 * 3600;
  int hashIterations = 10000;

  // Failed password logins per account, wrong codes per phone (both refused past the limit
  // for the rest of their window), and wrong codes since the phone's last code (its open codes
  // end after a few).
  FailureCounter loginFailures;
  FailureCounter codeFailures;
  FailureCounter codeTries;

  bool load(std::string* error);
  // Start-up steps after load (sandbox_server.cpp).
  void configureListeners();
  void registerApi();
  bool bindPorts(std::string* error);
  void buildRoutes();
  void seedAccounts();

  // The operations and admin endpoints, registered from the route table (routes.cpp).
  void registerOperations();
  void add(const std::string& name, Access access, std::function<Reply(Call&)> run);
  void addOrderOperations();  // orders.cpp: orders and receipts register themselves

  // The operations, one group a file (operations/*.cpp). Each answers one request of its name.
  Reply initDevice(Call& c);  // init.cpp
  // accounts.cpp: accounts and logins
  Reply guestLogin(Call& c);
  Reply registerAccount(Call& c);
  Reply passwordLogin(Call& c);
  Reply refreshToken(Call& c);
  Reply phoneLogin(Call& c);
  Reply bindFacebook(Call& c);
  Reply bindVk(Call& c);
  Reply deleteAccount(Call& c);
  // codes.cpp: codes and passwords
  Reply sendCode(Call& c);
  Reply resetPassword(Call& c);
  Reply changePassword(Call& c);
  Reply bindPhone(Call& c);
  // reports.cpp: reports and events
  Reply reportRole(Call& c);
  Reply storeAttribution(Call& c);
  Reply storeServerEvent(Call& c);
  Reply pushSettings(Call& c);  // push.cpp
  Reply serverTexts(Call& c);   // texts.cpp: texts and notices

  // The string-table value of an entry: the JSON keys the operations read and answer with.
  std::string tableText(const char* entry) const { return table.text(entry); }

  // Configuration helpers.
  const Value& setting(std::string_view dottedPath) const { return valueAtPath(config, dottedPath); }
  std::vector<std::string> appKeys() const;
  Value appFor(const std::string& appKey) const;
  // Config values with ${entry} and {base} filled in.
  Value expandValue(const Value& v, const std::string& baseUrl) const;

  // Request handling.
  void handleApi(const httplib::Request& req, httplib::Response& res);
  void handleWeb(const httplib::Request& req, httplib::Response& res);
  // What the web pages' script bridge is told (web_pages.cpp).
  Dict bridgeConfig(const httplib::Request& req) const;
  std::string userName(const httplib::Request& req);
  std::string requestBaseUrl(const httplib::Request& req) const;
  Dict envelope(const std::string& codeEntry, const std::string& message) const;
  void sendPacked(httplib::Response& res, const Value& answer, int status = 200);
  std::optional<Fault> takeFault(const std::string& path, const std::string& operation);
  bool waitOrStop(int ms);
  Value masked(const Value& v) const;
  void recordLog(Dict entry);

  // Sessions and accounts (operations/accounts.cpp).
  Dict sessionFor(const Dict& body);
  std::string hashPassword(const std::string& md5Hex) const;
  bool checkPassword(const std::string& md5Hex, const std::string& stored) const;
  std::string issueToken(const std::string& userId, const std::string& deviceId, const std::string& appKey);
  Dict accountRow(const std::string& userId);
  // A new account named namePrefix + 8 random digits; empty when no free name was found.
  Dict newAccount(const std::string& namePrefix, int loginType, const std::string& md5, const Call& c);
  Dict accountWire(const Dict& account, const Dict& extra = {});
  Dict loginAnswer(const Call& call, const Dict& account, const Dict& extra, bool isNew);
  std::string deviceSignKey(const std::string& deviceId);

  // Phone codes (operations/codes.cpp). The phone key is "<area>-<phone>", empty when the
  // numbers are not plausible; checkCode finds an open code and spends it when asked.
  std::string phoneKey(const Call& c) const;
  bool checkCode(const std::string& key, const std::string& code, bool consume);
  // checkCode under the limits: a wrong code counts against the phone. Empty when the code is
  // good, else the refusal's message.
  std::string verifyCode(const std::string& key, const std::string& code, bool consume);
  // Ends every open code of the phone.
  void endOpenCodes(const std::string& key);

  // The configured notices under settingPath, as the device reads them (operations/texts.cpp).
  List configuredNotices(std::string_view settingPath, const std::string& baseUrl) const;

  // Admin API (admin.cpp): the token made on first run, the checks every request passes
  // first (loopback Host, no other origin, the bearer token), the endpoints.
  bool loadAdminToken(std::string* error);
  bool adminRequestAllowed(const httplib::Request& req, httplib::Response& res) const;
  void registerAdmin();  // routes.cpp
  // The checks above, the answers to errors and to methods nothing serves (admin.cpp).
  void guardAdmin();
  using AdminHandler = void (Impl::*)(const httplib::Request&, httplib::Response&);
  void adminHealth(const httplib::Request& req, httplib::Response& res);
  void adminRequests(const httplib::Request& req, httplib::Response& res);
  void adminClearRequests(const httplib::Request& req, httplib::Response& res);
  void adminArmFault(const httplib::Request& req, httplib::Response& res);
  void adminFaults(const httplib::Request& req, httplib::Response& res);
  void adminClearFaults(const httplib::Request& req, httplib::Response& res);
  void adminSmsCodes(const httplib::Request& req, httplib::Response& res);
  void adminOrders(const httplib::Request& req, httplib::Response& res);
  void adminSetOrderState(const httplib::Request& req, httplib::Response& res);
  void adminExpireTokens(const httplib::Request& req, httplib::Response& res);
  void adminPush(const httplib::Request& req, httplib::Response& res);
  void adminData(const httplib::Request& req, httplib::Response& res);
  void adminReset(const httplib::Request& req, httplib::Response& res);
  // A device identifier as the admin API shows it: enough to tell devices apart, not enough
  // to act as one.
  static std::string maskDeviceId(const std::string& id);
  // Masks the device identifier at a dotted key path of a logged body or answer.
  static void maskDeviceAt(Value& v, const std::string& dottedPath);
  bool publish(const std::string& topic, const std::string& payload, int qos, bool retain,
               std::string* error);
};

}  // namespace sandbox
