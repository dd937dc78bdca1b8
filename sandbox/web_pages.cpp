// The sandbox's web pages: user center, notices, agreements, shop and a web payment page.
// Their scripts call the SDK through its URL scheme and script messages; the names come from
// the string table at serve time.
#include <regex>

#include "platform/foundation/files.h"
#include "sandbox/envelope.h"
#include "sandbox/server_impl.h"

namespace sandbox {

namespace {

std::string htmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// JSON that is safe inside a <script> element.
std::string scriptJson(const Value& v) {
  std::string json = v.toJson();
  std::string out;
  for (char c : json) {
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else
      out += c;
  }
  return out;
}

std::string callbackName(const std::string& format) {
  static const std::regex call(R"(([A-Za-z_$][\w$]*(?:\.[A-Za-z_$][\w$]*)*)\s*\()");
  std::smatch m;
  if (!std::regex_search(format, m, call)) return {};
  std::string name = m[1];
  if (name.rfind("window.", 0) == 0) name = name.substr(7);
  return name;
}

// Fills every {{NAME}} of `text` that `values` names in one pass, so a filled-in value (a
// query parameter, an account name) is never read as a placeholder itself.
std::string fillTemplate(const std::string& text, const std::map<std::string, std::string>& values) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t open = text.find("{{", at);
    std::size_t close = open == std::string::npos ? std::string::npos : text.find("}}", open + 2);
    if (close == std::string::npos) break;
    auto value = values.find(text.substr(open + 2, close - open - 2));
    if (value == values.end()) {
      out.append(text, at, open + 2 - at);
      at = open + 2;
      continue;
    }
    out.append(text, at, open - at);
    out += value->second;
    at = close + 2;
  }
  out.append(text, at, std::string::npos);
  return out;
}

// Pages are a body in their own file inside the one layout (page.html); pages that call the
// SDK also get the script bridge with this deployment's names.
struct Page {
  const char* file;
  const char* type;
  const char* title;  // nullptr: served as the file stands
  bool bridge;
};

const char* const kHtml = "text/html; charset=utf-8";

const std::map<std::string, Page>& pages() {
  static const std::map<std::string, Page> p = {
      {"/web/usercenter", {"usercenter.html", kHtml, "User center", true}},
      {"/web/notice", {"notice.html", kHtml, "Notice", true}},
      {"/web/shop", {"shop.html", kHtml, "Shop", true}},
      {"/web/pay", {"pay.html", kHtml, "Web payment", true}},
      {"/web/agreement.html", {"agreement.html", kHtml, "Privacy policy", false}},
      {"/web/agreement.txt", {"agreement.txt", "text/plain; charset=utf-8", nullptr, false}},
      {"/web/sandbox.css", {"sandbox.css", "text/css; charset=utf-8", nullptr, false}},
      {"/web/bridge.js", {"bridge.js", "application/javascript; charset=utf-8", nullptr, false}},
      // The payment channels' icons (the channels' iconUrl in sandbox.json).
      {"/web/channel-store.png", {"channel-store.png", "image/png", nullptr, false}},
      {"/web/channel-web.png", {"channel-web.png", "image/png", nullptr, false}},
  };
  return p;
}

}  // namespace

void Server::Impl::confirmWebPayment(const httplib::Request& req, httplib::Response& res) {
  // The web payment page settles its own order; the link it was opened with carries the
  // order's payment token, so nobody else can settle it.
  std::string orderId = req.get_param_value("order");
  std::string payToken = req.get_param_value("payToken");
  std::string result = req.get_param_value("result");
  Value order = store.one("SELECT pay_token, state, web FROM orders WHERE order_id = ?", {orderId});
  if (!order.isDict() || payToken.empty() ||
      !envelope::constantTimeEquals(order["pay_token"].textOr(), payToken)) {
    res.status = 403;
    res.set_content(Value(Dict{{"error", "unknown order or payment token"}}).toJson(), "application/json");
    return;
  }
  int state = result == "paid"     ? order_state::kPaid
              : result == "failed" ? order_state::kFailed
                                   : order_state::kOpen;
  if (state == order_state::kOpen) {
    res.status = 400;
    res.set_content(Value(Dict{{"error", "result must be paid or failed"}}).toJson(), "application/json");
    return;
  }
  store.query("UPDATE orders SET state = ?, updated = ? WHERE order_id = ? AND state = ?",
              {state, static_cast<long long>(nowSeconds()), orderId, order_state::kOpen});
  Value now = store.one("SELECT state FROM orders WHERE order_id = ?", {orderId});
  res.set_content(Value(Dict{{"orderId", orderId}, {"state", now["state"]}}).toJson(), "application/json");
}

void Server::Impl::handleWeb(const httplib::Request& req, httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  if (req.method == "POST" && req.path == "/web/pay/confirm") return confirmWebPayment(req, res);
  auto found = pages().find(req.path == "/web" || req.path == "/web/" ? "/web/usercenter" : req.path);
  if (found == pages().end() || req.method != "GET") {
    res.status = 404;
    res.set_content("not found", "text/plain");
    return;
  }
  const Page& page = found->second;
  auto text = platform::files::readText(platform::files::joinPath(webDir, page.file));
  auto layout = page.title ? platform::files::readText(platform::files::joinPath(webDir, "page.html"))
                           : std::optional<std::string>("");
  if (!text || !layout) {
    res.status = 500;
    res.set_content("page missing from " + webDir, "text/plain");
    return;
  }
  if (page.title) {
    std::string head =
        page.bridge
            ? "<script>window.SANDBOX = {{SANDBOX}};</script>\n<script src=\"/web/bridge.js\"></script>\n"
            : "";
    std::string html =
        fillTemplate(*layout, {{"TITLE", htmlEscape(page.title)}, {"HEAD", head}, {"BODY", *text}});
    *text = fillTemplate(html, {{"SANDBOX", page.bridge ? scriptJson(bridgeConfig(req)) : "{}"},
                                {"USER", htmlEscape(userName(req))}});
  }
  res.set_content(*text, page.type);
}

Dict Server::Impl::bridgeConfig(const httplib::Request& req) const {
  const BundleTable& t = table;
  Dict actions;
  for (const auto& [name, value] : t.entries()) {
    if (name.rfind("act", 0) == 0 && value.isText()) actions.set(name, value);
  }
  Dict payKeys;
  for (const char* f : {"gameOrderId", "productId", "amount", "productDesc", "zoneId", "extraInfo", "roleId",
                        "roleName", "roleLevel"}) {
    payKeys.set(f, t.fieldKey("PayRequest", f));
  }
  Dict cfg{
      {"scheme", t.text("webSchemePrefix", t.text("sdkSchemePrefix"))},
      {"actions", actions},
      {"handlers", Dict{{"pay", t.text("payHandlerName")}, {"userCenter", t.text("userCenterHandlerName")}}},
      {"callbacks", Dict{{"userInfo", callbackName(t.text("jsUserInfo"))},
                         {"userCenterUrl", callbackName(t.text("jsUserCenterUrl"))},
                         {"token", callbackName(t.text("jsToken"))},
                         {"saveResult", callbackName(t.text("jsSaveResult"))}}},
      {"keys", Dict{{"queryLink", t.text("keyQueryLink")},
                    {"queryImage", t.text("keyQueryImage")},
                    {"queryNoticeKind", t.text("keyQueryNoticeKind")},
                    {"noticeKindValue", t.text("noticeKindValue")},
                    {"userInfo", t.text("keyUserInfo")}}},
      {"payKeys", payKeys},
      {"base", requestBaseUrl(req)}};
  Dict query;
  for (const auto& [k, v] : req.params) query.set(k, v);
  cfg.set("query", query);
  return cfg;
}

// The account of the token in the deployment's token header, for pages that show who is in.
std::string Server::Impl::userName(const httplib::Request& req) {
  std::string header = table.text("tokenHeaderField");
  if (!header.empty() && req.has_header(header)) {
    Value row = store.one(
        "SELECT a.name FROM tokens t JOIN accounts a ON a.user_id = t.user_id WHERE t.token_hash = ? AND "
        "t.expires > ?",
        {sha256Hex(req.get_header_value(header)), static_cast<long long>(nowSeconds())});
    if (!row["name"].textOr().empty()) return row["name"].textOr();
  }
  return "(not signed in)";
}

}  // namespace sandbox
