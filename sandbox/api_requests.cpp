// The API port: one request from its raw target to its packed answer. The steps run in the
// order the protocol needs them: the operation from the path, armed faults, the body, the app
// and the signing key, then the operation itself. Each step that refuses writes the request
// log's entry and the answer.
#include <strings.h>

#include <cstring>

#include "sandbox/envelope.h"
#include "sandbox/server_impl.h"

namespace sandbox {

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

// One API request on its way through: the request log's entry as it grows, and the answer.
class Exchange {
 public:
  Exchange(Server::Impl& server, const httplib::Request& req, httplib::Response& res)
      : m(server), req(req), res(res) {
    log = Dict{{"time", static_cast<long long>(nowSeconds())},
               {"method", req.method},
               {"path", req.path},
               {"bodyBytes", static_cast<long long>(req.body.size())}};
  }

  // Logs the answer (secrets masked) and sends it packed; a drop fault that let the request be
  // handled loses it instead.
  void finish(const Value& answer, int status, const std::string& note) {
    if (!note.empty()) log.set("error", note);
    log.set("httpStatus", status);
    if (answer.isDict()) {
      log.set("answerCode", answer[m.table.text("keyCode", "code")]);
      Value shownAnswer = m.masked(answer);
      Server::Impl::maskDeviceAt(shownAnswer, m.table.text("keyDevice") + "." + m.table.text("keyId"));
      log.set("answer", std::move(shownAnswer));
    }
    if (dropAnswer && dropConnection(req)) return drop();
    m.recordLog(std::move(log));
    m.sendPacked(res, answer, status);
  }
  void refuse(const std::string& message, int status = 200) {
    finish(m.envelope("codeError", message), status, message);
  }
  // The answer is gone with the connection; only the log tells.
  void drop() {
    log.set("dropped", true);
    m.recordLog(std::move(log));
  }
  // Sends `content` as it stands (the faults that break the envelope).
  void sendRaw(const std::string& content) {
    log.set("httpStatus", 200);
    m.recordLog(std::move(log));
    res.status = 200;
    res.set_content(content, "application/octet-stream");
  }
  // What anyone may send is logged as a short prefix, until the request proves to be signed
  // by a known app.
  void logPrefix() { log.set("bodyPrefix", utf8Prefix(shown.toJson(), kUnverifiedBodyPrefix)); }

  Server::Impl& m;
  const httplib::Request& req;
  httplib::Response& res;
  Dict log;
  Value shown;  // the decoded body as the log may show it
  bool dropAnswer = false;
};

// The signature is appended to the URL as plain text by a deployment format that may start
// with "?" or "&", so it is cut from the raw target rather than read as a query parameter.
// Answers the request's path and sets `signature`.
std::string splitSignature(const Server::Impl& m, const httplib::Request& req, std::string* signature) {
  std::string signFormat = m.table.text("fmtSignQuery", "?sign=%@");
  std::string signPrefix = signFormat.substr(0, signFormat.find("%@"));
  std::string target = req.target.empty() ? req.path : req.target;
  if (auto at = signPrefix.empty() ? std::string::npos : target.rfind(signPrefix); at != std::string::npos) {
    *signature = target.substr(at + signPrefix.size());
    target = target.substr(0, at);
  }
  return urlPath(target);
}

// Faults armed through the admin API act before the request is looked at. True when the fault
// answered (or dropped) the request; a delay or a drop after handling lets it go on.
bool answerWithFault(Exchange& x, const Fault& fault, const std::string& path) {
  Server::Impl& m = x.m;
  auto text = [&](const std::string& given, const char* otherwise) {
    return given.empty() ? otherwise : given;
  };
  x.log.set("fault", fault.kind);
  const std::string& k = fault.kind;
  if (k == "delay") {
    if (!m.waitOrStop(fault.delayMs)) return x.refuse("server stopping", 503), true;
    return false;
  }
  if (k == "drop" && fault.handled) return x.dropAnswer = true, false;
  if (k == "drop") {
    if (!dropConnection(x.req)) return x.refuse("the connection could not be dropped", 500), true;
    return x.drop(), true;
  }
  if (k == "status") {
    x.finish(m.envelope("codeError", text(fault.message, "injected HTTP status")), fault.status, "");
  } else if (k == "brokenBody") {
    Bytes packed = envelope::pack(Value(m.envelope("codeSuccess", "ok")).toJson());
    x.sendRaw(std::string(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2)));
  } else if (k == "nonObject") {
    Bytes packed = envelope::pack(Value(List{1, 2, 3}).toJson(true));
    x.sendRaw(std::string(packed.begin(), packed.end()));
  } else if (k == "relogin") {
    x.finish(m.envelope("codeRelogin", text(fault.message, "log in again")), 200, "");
  } else if (k == "refusal") {
    x.finish(m.envelope("codeError", text(fault.message, "refused by the server")), 200, "");
  } else if (k == "emptySuccess") {
    x.finish(m.envelope("codeSuccess", text(fault.message, "ok")), 200, "");
  } else if (k == "unknownCode") {
    Dict a;
    a.set(m.table.text("keyCode", "code"), text(fault.code, "sandbox-unknown-code"));
    a.set(m.table.text("keyMessage", "message"), text(fault.message, "unknown code"));
    x.finish(a, 200, "");
  } else if (k == "redirect") {
    Dict a = m.envelope("codeRedirect", "moved");
    a.set(m.table.text("keyUrl", "url"), fault.url.empty() ? m.requestBaseUrl(x.req) + path : fault.url);
    x.finish(a, 200, "");
  } else {
    return false;
  }
  return true;
}

// The request's JSON object, restored, inflated and parsed under the caps; nothing after
// refusing.
std::optional<Value> readBody(Exchange& x) {
  Server::Impl& m = x.m;
  envelope::UnpackError unpackError = envelope::UnpackError::None;
  Bytes raw(x.req.body.begin(), x.req.body.end());
  auto inflated = envelope::unpack(raw, m.maxInflatedBytes, &unpackError);
  if (!inflated)
    return x.refuse(std::string("unreadable body: ") + envelope::describe(unpackError)), std::nullopt;
  Value parsed = Value::parseJson(*inflated);
  if (parsed.isError()) return x.refuse("body is not JSON: " + parsed.error()->message), std::nullopt;
  if (!parsed.isDict()) return x.refuse("body is not a JSON object"), std::nullopt;
  if (depthOf(parsed, m.maxJsonDepth) > m.maxJsonDepth)
    return x.refuse("body nests too deeply"), std::nullopt;
  x.shown = m.masked(parsed);
  Server::Impl::maskDeviceAt(x.shown, m.table.fieldKey("CommonParams", "deviceId"));
  return parsed;
}

Call callFor(Exchange& x, const std::string& operation, const std::string& path, const Value& body) {
  Server::Impl& m = x.m;
  Call call;
  call.operation = operation;
  call.path = path;
  call.body = *body.dict();
  call.baseUrl = m.requestBaseUrl(x.req);
  call.appKey = m.table.fromWire("CommonParams", body, "appKey").textOr();
  call.deviceId = m.table.fromWire("CommonParams", body, "deviceId").textOr();
  call.session = m.sessionFor(call.body);
  // Requests without the identity fields (push settings, role reports, orders) are known by
  // their session.
  if (call.appKey.empty() && !call.session.empty()) call.appKey = call.session["app_key"].textOr();
  if (call.deviceId.empty() && !call.session.empty()) call.deviceId = call.session["device_id"].textOr();
  x.log.set("appKey", call.appKey);
  x.log.set("deviceId", Server::Impl::maskDeviceId(call.deviceId));
  return call;
}

// Checks the app and the signature. False after answering the request.
bool admitted(Exchange& x, const Call& call, bool needsLogin, const std::string& signature) {
  Server::Impl& m = x.m;
  // Without the identity fields and without a valid login nothing names the app or the key the
  // request was signed with; for an operation that needs a login the answer is the same as
  // for any stale token: log in again (it tells nothing and changes nothing).
  if (call.appKey.empty() && call.session.empty() && needsLogin) {
    x.log.set("signatureValid", Value::null());
    x.logPrefix();
    return x.finish(m.envelope("codeRelogin", "session expired, log in again"), 200, ""), false;
  }
  if (m.appFor(call.appKey).isNone()) {
    x.log.set("signatureValid", Value::null());
    x.logPrefix();
    return x.refuse(call.appKey.empty() ? "no app key in the request" : "unknown app key " + call.appKey),
           false;
  }
  // The SDK signs with the MD5 of its app key until the device has been initialised, then with
  // the key this server gave the device at init.
  std::string key;
  std::string keyKind = "appKey";
  if (call.operation != "init" && isSafeIdText(call.deviceId)) {
    key = m.deviceSignKey(call.deviceId);
    if (!key.empty()) keyKind = "device";
  }
  if (key.empty()) key = envelope::md5Hex(std::string_view(call.appKey));
  Bytes raw(x.req.body.begin(), x.req.body.end());
  bool valid = !signature.empty() && envelope::constantTimeEquals(envelope::sign(raw, key), signature);
  x.log.set("signatureValid", valid);
  x.log.set("keyUsed", keyKind);
  if (!valid) {
    x.logPrefix();
    return x.refuse(signature.empty() ? "missing signature" : "bad signature"), false;
  }
  x.log.set("body", x.shown);
  return true;
}

// Runs the operation and answers with its reply in the envelope.
void answerWithOperation(Exchange& x, const Operation& op, Call& call) {
  Server::Impl& m = x.m;
  Reply reply;
  try {
    if (op.access == Access::LoggedIn && call.session.empty())
      reply = Reply::relogin("session expired, log in again");
    else
      reply = op.run(call);
  } catch (const std::exception& e) {
    reply = Reply::error(std::string("internal error: ") + e.what());
  }
  Dict answer;
  switch (reply.kind) {
    case Reply::Kind::Success:
      answer = m.envelope("codeSuccess", reply.message.empty() ? "ok" : reply.message);
      break;
    case Reply::Kind::Error:
      answer = m.envelope("codeError", reply.message);
      break;
    case Reply::Kind::Relogin:
      answer = m.envelope("codeRelogin", reply.message);
      break;
  }
  for (auto& [k, v] : reply.data) answer.set(k, v);
  x.finish(answer, 200, reply.kind == Reply::Kind::Error ? reply.message : "");
}

}  // namespace

void Server::Impl::buildRoutes() {
  routes.clear();
  for (const auto& [name, value] : table.entries()) {
    if (name.rfind("path", 0) != 0 || !value.isText() || value.text()->empty()) continue;
    routes[urlPath(*value.text())] = name;
  }
  std::string initUrl = fillPlaceholder(table.text("fmtInitUrl"), table.text("initHost", hostName));
  if (!initUrl.empty()) routes[urlPath(initUrl)] = "init";
}

void Server::Impl::handleApi(const httplib::Request& req, httplib::Response& res) {
  Exchange x(*this, req, res);
  std::string signature;
  std::string path = splitSignature(*this, req, &signature);
  x.log.set("path", path);
  auto route = routes.find(path);
  std::string operation = route == routes.end() ? "" : route->second;
  x.log.set("operation", operation);
  if (operation.empty()) return x.refuse("unknown path " + path, 404);
  std::string method = table.text("httpMethod", "POST");
  if (!method.empty() && strcasecmp(method.c_str(), req.method.c_str()) != 0) {
    return x.refuse("method " + req.method + " is not served here", 405);
  }
  if (std::optional<Fault> fault = takeFault(path, operation); fault && answerWithFault(x, *fault, path))
    return;

  std::optional<Value> body = readBody(x);
  if (!body) return;
  Call call = callFor(x, operation, path, *body);
  auto op = operations.find(operation);
  bool needsLogin = op != operations.end() && op->second.access == Access::LoggedIn;
  if (!admitted(x, call, needsLogin, signature)) return;
  if (op == operations.end()) return x.refuse("operation " + operation + " is not supported");
  answerWithOperation(x, op->second, call);
}

}  // namespace sandbox
