// The admin API: plain HTTP and JSON on a loopback port, for tests and demos.
#include <mosquitto.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>

#include "platform/foundation/files.h"
#include "sandbox/envelope.h"
#include "sandbox/server_impl.h"

namespace sandbox {

namespace {

// The body and its content type are set together here, and the success replies and fail() both go
// through this, so a handler only has to build a Value.
void json(httplib::Response& res, const Value& v, int status = 200) {
  res.status = status;
  res.set_content(v.toJson(true), "application/json");
}

// Returns void so that a handler can refuse and leave in one step with "return fail(...)". The
// reply body is an object with the single key "error".
void fail(httplib::Response& res, int status, const std::string& message) {
  json(res, Dict{{"error", message}}, status);
}

// A request without a body counts as an empty object, so handlers whose fields are all optional
// can be called with no body and get their defaults.
Value bodyOf(const httplib::Request& req) {
  if (req.body.empty()) return Dict{};
  return Value::parseJson(req.body);
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The host name of a Host header value ("127.0.0.1:8444" -> "127.0.0.1", "[::1]:8444" -> "[::1]").
std::string hostOf(const std::string& host) {
  // The brackets stay, since an IPv6 address is full of colons and cutting at the first one would
  // leave "[". Without a closing bracket, find gives npos, npos + 1 wraps to 0 and the result is
  // empty, which isLoopbackName refuses.
  if (!host.empty() && host.front() == '[') return lower(host.substr(0, host.find(']') + 1));
  return lower(host.substr(0, host.find(':')));
}

// Expects the output of hostOf: lower case, no port, IPv6 in brackets. The match is exact, so an
// empty name or "localhost.example" fails.
bool isLoopbackName(const std::string& name) {
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

// Rows with their device identifiers masked.
List maskDevices(List rows) {
  // The rows are this function's own copy, so masking changes only what is listed. A row whose
  // device_id is missing or not text passes through unchanged.
  for (auto& row : rows) {
    if (Dict* d = row.dict(); d && d->find("device_id") && d->find("device_id")->isText())
      d->set("device_id", Server::Impl::maskDeviceId(*d->find("device_id")->text()));
  }
  return rows;
}

// What the MQTT callbacks report back to publish(). connectResult stays -1 until the broker
// answers, then holds 0 for accepted or a positive refusal code.
struct PublishState {
  int connectResult = -1;
  bool published = false;
};

}  // namespace

// Reuses the token file in the data directory or writes a new one. adminToken is assigned only
// once the file is in place with mode 0600; on failure it is left as it was and *error says why.
bool Server::Impl::loadAdminToken(std::string* error) {
  adminTokenPath = platform::files::joinPath(options.dataDir, "admin-token");
  // A token of an earlier run is kept, so scripts and open shells go on working.
  std::string token = platform::files::readText(adminTokenPath).value_or("");
  while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
  // Exactly 64 lower-case hex digits count as a kept token. An absent, empty, shortened or
  // hand-edited file fails this test and is replaced below.
  if (token.size() == 64 && token.find_first_not_of("0123456789abcdef") == std::string::npos) {
    // The kept file may have been given wider permissions since it was written, so the mode is set
    // again before the token is accepted.
    if (::chmod(adminTokenPath.c_str(), 0600) != 0) {
      *error = "cannot restrict " + adminTokenPath + " to its owner";
      return false;
    }
    adminToken = token;
    return true;
  }
  token = randomHex(32);
  if (!platform::files::writeFileAtomically(adminTokenPath, token + "\n", 0600)) {
    *error = "cannot write the admin token to " + adminTokenPath;
    return false;
  }
  adminToken = token;
  return true;
}

// Checks Host, Origin, Sec-Fetch-Site and then the token. A false return means res already holds
// the refusal, so the caller must not write another one. Clients that are not browsers usually
// send neither Origin nor Sec-Fetch-Site, and for them the Host and token checks decide.
bool Server::Impl::adminRequestAllowed(const httplib::Request& req, httplib::Response& res) const {
  // A web page can make the developer's browser send requests here; a page on another name that
  // resolves to this machine (DNS rebinding) names that other host.
  if (!isLoopbackName(hostOf(req.get_header_value("Host")))) {
    fail(res, 403, "the admin API answers only requests for 127.0.0.1, localhost or [::1]");
    return false;
  }
  // A browser names the page a request comes from: only the admin API's own origin may call it.
  if (req.has_header("Origin")) {
    std::string origin = lower(req.get_header_value("Origin"));
    std::string port = ":" + std::to_string(adminPortNumber);
    if (origin != "http://127.0.0.1" + port && origin != "http://localhost" + port &&
        origin != "http://[::1]" + port) {
      fail(res, 403, "cross-origin requests are refused");
      return false;
    }
  }
  // Another port of localhost is "same-site" for a browser, but not this API.
  if (req.has_header("Sec-Fetch-Site")) {
    std::string site = lower(req.get_header_value("Sec-Fetch-Site"));
    // Browsers send "none" when the user starts the request, for example by typing the address, so
    // no other page is behind it.
    if (site != "same-origin" && site != "none") {
      fail(res, 403, "cross-site requests are refused");
      return false;
    }
  }
  std::string auth = req.get_header_value("Authorization");
  // The scheme name is matched without regard to case, as HTTP asks. The length must exceed 7, the
  // size of "Bearer ", so a header with the scheme alone is refused.
  bool bearer = auth.size() > 7 && strncasecmp(auth.c_str(), "Bearer ", 7) == 0;
  std::string given = bearer ? auth.substr(7) : "";
  while (!given.empty() && given.front() == ' ') given.erase(0, 1);
  if (!bearer || !envelope::constantTimeEquals(given, adminToken)) {
    res.set_header("WWW-Authenticate", "Bearer realm=\"sdk-sandbox admin\"");
    fail(res, 401, "the admin API needs the bearer token of " + adminTokenPath);
    return false;
  }
  return true;
}

// Sends one message over a connection of its own and blocks until it is confirmed or has failed.
// Returns true only after the publish callback has run; otherwise *error holds the reason.
bool Server::Impl::publish(const std::string& topic, const std::string& payload, int qos, bool retain,
                           std::string* error) {
  static std::once_flag once;
  // The library has to be initialised before any other mosquitto call, and once per process is
  // enough however many requests publish.
  std::call_once(once, [] { mosquitto_lib_init(); });
  const Value& push = setting("push");
  std::string host = push["host"].textOr("127.0.0.1");
  int port = static_cast<int>(push["port"].intOr(1883));
  // The user name and password come from the same pair: a configured publisherUserName brings
  // publisherPassword with it, otherwise both come from the general push user.
  bool ownUser = !push["publisherUserName"].textOr().empty();
  std::string user = ownUser ? push["publisherUserName"].textOr() : push["userName"].textOr();
  std::string password = ownUser ? push["publisherPassword"].textOr() : push["password"].textOr();

  PublishState state;
  std::string clientId = "sdk-sandbox-" + randomHex(6);
  // The client keeps a pointer to state, which lives on this stack frame, so it must be destroyed
  // before the function returns. The true asks for a clean session, leaving nothing on the broker
  // for this random client id.
  mosquitto* m = mosquitto_new(clientId.c_str(), true, &state);
  // The comma operator stores the message first and then returns false.
  if (!m) return *error = "cannot create an MQTT client", false;
  mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  if (!user.empty()) mosquitto_username_pw_set(m, user.c_str(), password.c_str());
  mosquitto_connect_callback_set(
      m, [](mosquitto*, void* obj, int rc) { static_cast<PublishState*>(obj)->connectResult = rc; });
  mosquitto_publish_callback_set(
      m, [](mosquitto*, void* obj, int) { static_cast<PublishState*>(obj)->published = true; });

  // One deadline covers both waits: if the broker takes 4 seconds to accept the connection, 1
  // second is left for the confirmation. The blocking mosquitto_connect call comes after this line
  // and uses up the same time.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Runs the network loop on this thread until done() holds, the deadline passes or the loop
  // reports an error. The callbacks fire inside mosquitto_loop, so state needs no lock.
  auto pump = [&](auto done) {
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      if (mosquitto_loop(m, 50, 1) != MOSQ_ERR_SUCCESS) return false;
    }
    return done();
  };
  // Each branch below either fails with its own message or falls through to the next step. A
  // refusal is told from silence by connectResult, which is above 0 even if the loop itself ended
  // with an error. With QoS 0 the publish callback means the message was sent; with 1 or 2 it
  // means the broker's handshake is complete.
  bool ok = false;
  int rc = mosquitto_connect(m, host.c_str(), port, 30);
  if (rc != MOSQ_ERR_SUCCESS) {
    *error = "cannot reach the broker " + host + ":" + std::to_string(port) + ": " + mosquitto_strerror(rc);
  } else if (!pump([&] { return state.connectResult >= 0; }) || state.connectResult != 0) {
    *error = state.connectResult > 0 ? std::string("broker refused the connection: ") +
                                           mosquitto_connack_string(state.connectResult)
                                     : "no answer from the broker";
  } else if ((rc = mosquitto_publish(m, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), qos, retain)) != MOSQ_ERR_SUCCESS) {
    *error = std::string("publish failed: ") + mosquitto_strerror(rc);
  } else if (!pump([&] { return state.published; })) {
    *error = "the broker did not confirm the message";
  } else {
    ok = true;
  }
  // The disconnect and one short loop let the goodbye packet go out before the client is freed.
  // This also runs after a failure, so every path past mosquitto_new releases the client.
  mosquitto_disconnect(m);
  mosquitto_loop(m, 10, 1);
  mosquitto_destroy(m);
  return ok;
}

void Server::Impl::guardAdmin() {
  httplib::Server& s = *admin;
  // The caller gets a fixed text, so no exception detail leaves the process.
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    fail(res, 500, "internal error");
  });
  // Every request passes the checks before its body is read.
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (adminRequestAllowed(req, res)) {
      if (req.method == "GET" || req.method == "HEAD" || req.method == "POST" || req.method == "DELETE")
        return httplib::Server::HandlerResponse::Unhandled;
      fail(res, 405, "method " + req.method + " is not served here");
    }
    // A refused request may still have an unread body on the connection, and those bytes must not
    // be taken for the next request.
    endConnectionAfter(res);
    return httplib::Server::HandlerResponse::Handled;
  });
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Also called for error replies the handlers wrote themselves; a filled body is kept, and only
    // an empty one, as for an unknown route, gets this text.
    if (res.body.empty()) fail(res, res.status, "not found");
  });
}

void Server::Impl::adminHealth(const httplib::Request&, httplib::Response& res) {
  json(res, Dict{{"ok", true}, {"port", apiPort}, {"adminPort", adminPortNumber}, {"caCert", certs.caCert}});
}

void Server::Impl::adminRequests(const httplib::Request& req, httplib::Response& res) {
  std::int64_t since = 0;
  std::size_t limit = 1000;
  try {
    // since is exclusive: a poller passes the last id it saw and gets only later entries.
    if (req.has_param("since")) since = std::stoll(req.get_param_value("since"));
    if (req.has_param("limit")) limit = std::stoul(req.get_param_value("limit"));
  } catch (...) {
    return fail(res, 400, "since and limit are numbers");
  }
  std::string operation = req.get_param_value("operation");
  List out;
  std::lock_guard lk(logMutex);
  for (const auto& e : requestLog) {
    if (e.id <= since) continue;
    if (!operation.empty() && e.data["operation"].textOr() != operation) continue;
    out.push_back(e.data);
  }
  // Keeps the end of the log, not its start: if entries 3, 4 and 5 match and limit is 2, entry 3
  // is dropped and 4 and 5 are returned.
  if (out.size() > limit) out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(limit));
  json(res, Dict{{"requests", out}});
}

void Server::Impl::adminClearRequests(const httplib::Request&, httplib::Response& res) {
  std::lock_guard lk(logMutex);
  requestLog.clear();
  json(res, Dict{{"ok", true}});
}

void Server::Impl::adminArmFault(const httplib::Request& req, httplib::Response& res) {
  // The error text below repeats this list by hand, so a new kind must be added in both places.
  static const std::set<std::string> kinds = {"status",   "delay",   "brokenBody",  "nonObject",    "relogin",
                                              "redirect", "refusal", "unknownCode", "emptySuccess", "drop"};
  Value b = bodyOf(req);
  if (!b.isDict()) return fail(res, 400, "body must be a JSON object");
  Fault f;
  f.kind = b["kind"].textOr();
  if (!kinds.count(f.kind))
    return fail(res, 400,
                "kind must be one of status, delay, brokenBody, nonObject, relogin, redirect, refusal, "
                "unknownCode, emptySuccess, drop");
  f.path = b["path"].textOr();
  f.operation = b["operation"].textOr();
  // Absent fields get defaults, so a body with only a kind arms one fault. The range checks below
  // apply whatever the kind: a bad delayMs is refused even for "status".
  f.remaining = static_cast<int>(b["count"].intOr(1));
  f.status = static_cast<int>(b["status"].intOr(500));
  f.delayMs = static_cast<int>(b["delayMs"].intOr(1000));
  f.url = b["url"].textOr();
  f.message = b["message"].textOr();
  f.code = b["code"].textOr();
  f.handled = b["handled"].boolOr(false);
  if (f.remaining < 1 || f.remaining > 100000) return fail(res, 400, "count must be 1 to 100000");
  if (f.status < 100 || f.status > 599) return fail(res, 400, "status must be 100 to 599");
  if (f.delayMs < 0 || f.delayMs > 120000) return fail(res, 400, "delayMs must be 0 to 120000");
  // Taken only after validation, so a refused request uses up no id. Numbering and appending under
  // one lock keeps the list in id order.
  std::lock_guard lk(faultMutex);
  f.id = nextFaultId++;
  faults.push_back(f);
  json(res, Dict{{"fault", f.toDict()}}, 201);
}

void Server::Impl::adminFaults(const httplib::Request&, httplib::Response& res) {
  List out;
  std::lock_guard lk(faultMutex);
  for (const auto& f : faults) out.push_back(f.toDict());
  json(res, Dict{{"faults", out}});
}

void Server::Impl::adminClearFaults(const httplib::Request&, httplib::Response& res) {
  std::lock_guard lk(faultMutex);
  // nextFaultId is left alone, so a fault armed later does not reuse the id of a cleared one.
  faults.clear();
  json(res, Dict{{"ok", true}});
}

void Server::Impl::adminSmsCodes(const httplib::Request& req, httplib::Response& res) {
  std::string phone = req.get_param_value("phone");
  List rows = phone.empty()
                  ? store.query("SELECT * FROM sms_codes ORDER BY id")
                  // The number after the area code, compared as text: a '%' or '_' in it is no pattern.
                  : store.query(
                        "SELECT * FROM sms_codes WHERE substr(phone_key, instr(phone_key, '-') + 1) = ? "
                        "ORDER BY id",
                        {phone});
  List out;
  for (const auto& r : rows) {
    std::string key = r["phone_key"].textOr();
    // For the key "86-555" this gives area code "86" and phone "555". Without a dash both fields
    // hold the whole key, because npos + 1 wraps to 0; the SQL above behaves alike, as instr then
    // yields 0.
    auto dash = key.find('-');
    out.push_back(Dict{{"areaCode", key.substr(0, dash)},
                       {"phone", key.substr(dash + 1)},
                       {"code", r["code"]},
                       {"codeType", r["code_type"]},
                       {"created", r["created"]},
                       {"expires", r["expires"]},
                       {"used", r["used"].intOr() != 0}});
  }
  json(res, Dict{{"codes", out}});
}

void Server::Impl::adminOrders(const httplib::Request&, httplib::Response& res) {
  List out;
  for (const auto& r :
       store.query("SELECT order_id, user_id, game_order_id, product_id, amount, currency, web, "
                   "state, created, updated FROM orders ORDER BY created")) {
    out.push_back(r);
  }
  json(res, Dict{{"orders", out}});
}

void Server::Impl::adminSetOrderState(const httplib::Request& req, httplib::Response& res) {
  Value b = bodyOf(req);
  // The type is tested first, so the text "1" is refused. Nothing is written before the state has
  // passed.
  if (!b["state"].isInt() || b["state"].intOr() < order_state::kFailed ||
      b["state"].intOr() > order_state::kPaid) {
    return fail(res, 400, "state must be 1 (paid), -1 (failed) or 0 (open)");
  }
  store.query("UPDATE orders SET state = ?, updated = ? WHERE order_id = ?",
              {b["state"], static_cast<long long>(nowSeconds()), std::string(req.matches[1])});
  // An unknown order id shows only as an update that touched no row, so the count is read straight
  // after the statement.
  if (store.changes() == 0) return fail(res, 404, "no such order");
  json(res, Dict{{"ok", true}, {"orderId", std::string(req.matches[1])}, {"state", b["state"]}});
}

void Server::Impl::adminExpireTokens(const httplib::Request& req, httplib::Response& res) {
  Value b = bodyOf(req);
  std::string userId = b["userId"].textOr();
  // No userId, which includes a request with no body, expires the tokens of all users. Rows are
  // kept with an expiry of 0 instead of being deleted.
  if (userId.empty())
    store.query("UPDATE tokens SET expires = 0");
  else
    store.query("UPDATE tokens SET expires = 0 WHERE user_id = ?", {userId});
  json(res, Dict{{"ok", true}, {"expired", store.changes()}});
}

void Server::Impl::adminPush(const httplib::Request& req, httplib::Response& res) {
  Value b = bodyOf(req);
  std::string topic = b["topic"].textOr();
  // In MQTT "+" and "#" are wildcards for subscriptions only; a message must be published to one
  // concrete topic.
  if (topic.empty() || topic.find_first_of("+#") != std::string::npos) {
    return fail(res, 400, "topic must be a topic name without wildcards");
  }
  const Value& message = b["message"];
  // Text is sent as it is, without JSON quotes, so "hi" becomes 2 bytes; any other value is sent
  // as its JSON form.
  std::string payload = message.isText() ? *message.text() : message.toJson();
  int qos = static_cast<int>(b["qos"].intOr(1));
  if (qos < 0 || qos > 2) return fail(res, 400, "qos must be 0, 1 or 2");
  std::string error;
  // 502 tells a failure at the broker apart from a mistake in the request, which gets 400.
  if (!publish(topic, payload, qos, b["retain"].boolOr(false), &error)) return fail(res, 502, error);
  json(res, Dict{{"ok", true}, {"topic", topic}, {"bytes", static_cast<long long>(payload.size())}});
}

void Server::Impl::adminData(const httplib::Request&, httplib::Response& res) {
  // The queries name their columns instead of using "*", so a column added to a table does not
  // appear here by itself. A new listing that selects device_id has to go through maskDevices too.
  Dict out{{"counts", store.counts()}};
  // Password hashes, token digests and signing keys stay inside the store.
  // Device identifiers are guest credentials: the listing shows them masked.
  out.set("accounts",
          maskDevices(store.query(
              "SELECT user_id, name, login_type, device_id, created FROM accounts ORDER BY created")));
  out.set(
      "devices",
      maskDevices(store.query("SELECT device_id, app_key, created, updated FROM devices ORDER BY created")));
  out.set("phoneLinks", store.query("SELECT phone_key, user_id FROM phone_links"));
  out.set("identities", store.query("SELECT provider, external_id, user_id FROM identities"));
  out.set("roles", store.query("SELECT user_id, data, created FROM roles ORDER BY id"));
  out.set(
      "receipts",
      store.query("SELECT order_id, transaction_id, product_id, valid, reason FROM receipts ORDER BY id"));
  out.set("events",
          maskDevices(store.query("SELECT device_id, user_id, type, content FROM events ORDER BY id")));
  out.set("attribution",
          maskDevices(store.query("SELECT device_id, user_id, data FROM attribution ORDER BY id")));
  out.set("serverTexts", store.query("SELECT user_id, text_a, text_b, items FROM server_texts ORDER BY id"));
  json(res, out);
}

void Server::Impl::adminReset(const httplib::Request&, httplib::Response& res) {
  store.wipe();
  // Must follow the wipe, which would otherwise remove the seeded accounts again.
  seedAccounts();
  loginFailures.clearAll();
  codeFailures.clearAll();
  codeTries.clearAll();
  {
    // Each lock has its own block, so the two mutexes are never held together here and no lock
    // order arises between them.
    std::lock_guard lk(faultMutex);
    faults.clear();
  }
  {
    std::lock_guard lk(logMutex);
    requestLog.clear();
  }
  json(res, Dict{{"ok", true}});
}

}  // namespace sandbox
