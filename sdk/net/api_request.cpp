#include "sdk/net/api_request.h"

#include <set>
#include <vector>

#include "platform/foundation/main_loop.h"
#include "sdk/account/account_store.h"
#include "sdk/config/sdk_config.h"
#include "sdk/log/log.h"
#include "sdk/log/log_format.h"
#include "sdk/log/pretty_printer.h"
#include "sdk/net/api_host.h"
#include "sdk/net/http_client.h"
#include "sdk/resources/data_codec.h"
#include "sdk/resources/record_mapping.h"

namespace sdk {

namespace {

std::shared_ptr<StringTable> strings() {
  return SdkConfig::shared().stringTable();
}

std::string format1(const Text& format, const Value& arg) {
  return formatWithValues(str(format), {&arg, 1});
}

// The members whose values never reach a log line.
std::set<std::string, std::less<>> secretKeys(const StringTable& t) {
  std::set<std::string, std::less<>> keys;
  for (const Text* k :
       {&t.keyToken, &t.keyPassword, &t.keySignKey, &t.keyNewPassword, &t.keyOldPassword, &t.keyAuthToken})
    if (k->has_value() && !(*k)->empty()) keys.insert(**k);
  // A field of an answer's record under the last part of its key path (the field's own name
  // when the key map has none).
  auto recordKey = [](const DictValue& keyMap, const std::string& field) {
    std::string key = field;
    if (auto mapped = keyMap.entries()[field].text(); mapped && !mapped->empty()) key = *mapped;
    if (auto dot = key.rfind('.'); dot != std::string::npos) key = key.substr(dot + 1);
    return key;
  };
  // The broker password of the push settings, and the VK client secret of the integration keys
  // (the init answer hands it to the VK plug-in; it is the app's, not for a device log).
  keys.insert(recordKey(t.keyMapPushConfig, "password"));
  // The broker client id of the push settings carries the device's full id.
  keys.insert(recordKey(t.keyMapPushConfig, "clientId"));
  keys.insert(recordKey(t.integrationKeysKeyMap, "vkClientSecret"));
  return keys;
}

// What the sign format writes before the signature ("?sign="), and the same with the other
// query separator: a redirect address may carry the signature after a query of its own.
std::vector<std::string> signatureMarkers(const StringTable& t) {
  // The marker is the text before the first '%': "?sign=%@" gives "?sign=". A format without '%'
  // is taken whole. An empty marker is refused because a search for it would match at every
  // position.
  std::string format = str(t.fmtSignQuery);
  auto placeholder = format.find('%');
  std::string marker = format.substr(0, placeholder);
  if (marker.empty()) return {};
  std::vector<std::string> markers{marker};
  if (marker.size() > 2 && (marker[0] == '?' || marker[0] == '&') && marker.back() == '=')
    markers.push_back((marker[0] == '?' ? "&" : "?") + marker.substr(1));
  return markers;
}

// A signature runs to the end of its query value.
bool endsQueryValue(char c) {
  // Quotes, backslashes and angle brackets also end the value, since an address may sit inside
  // JSON or markup. The unsigned cast keeps UTF-8 bytes above 0x7F from comparing as negative and
  // ending the value early.
  return c == '&' || c == '#' || c == '"' || c == '\'' || c == '\\' || c == '<' || c == '>' ||
         static_cast<unsigned char>(c) <= ' ';
}

std::string maskSignatures(std::string text, const std::vector<std::string>& markers,
                           const std::string& mask) {
  for (const auto& marker : markers) {
    // With the marker "?sign=" and the mask "******", "/a?sign=ab12&v=1" becomes
    // "/a?sign=******&v=1". The search resumes behind the inserted mask, so the loop always
    // advances and never scans the mask itself. An empty value is left empty.
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
      std::size_t start = at + marker.size(), end = start;
      while (end < text.size() && !endsQueryValue(text[end])) ++end;
      if (end > start) text.replace(start, end - start, mask);
      at = start + (end > start ? mask.size() : 0);
    }
  }
  return text;
}

struct LogMasks {
  std::set<std::string, std::less<>> keys;
  std::vector<std::string> signatureMarkers;
  std::string text;
  // The device record (keyDevice) of requests and answers and its id (keyId): a guest account is
  // reached by its device id alone, so the full id is as good as a password.
  std::string deviceKey, idKey;
};

LogMasks logMasks() {
  auto t = strings();
  return LogMasks{secretKeys(*t), signatureMarkers(*t), t->logMaskText ? *t->logMaskText : "******",
                  str(t->keyDevice), str(t->keyId)};
}

Value masked(const Value& v, const LogMasks& masks, int depth, bool deviceRecord = false) {
  if (depth > 64) return Value(masks.text);  // deeper than any answer; do not walk further
  if (auto s = v.text()) return Value(maskSignatures(*s, masks.signatureMarkers, masks.text));
  if (auto e = v.error()) {
    Error out = *e;
    out.message = maskSignatures(std::move(out.message), masks.signatureMarkers, masks.text);
    Value info = masked(Value(e->userInfo), masks, depth + 1);
    if (Dict* d = info.dict()) out.userInfo = std::move(*d);
    return Value(std::move(out));
  }
  if (auto d = v.dict()) {
    Dict out;
    out.reserve(d->size());
    for (const auto& [k, member] : *d) {
      bool secret = masks.keys.count(k) || (deviceRecord && !masks.idKey.empty() && k == masks.idKey);
      bool device = !masks.deviceKey.empty() && k == masks.deviceKey;
      out.set(k, secret && !member.isNone() ? Value(masks.text) : masked(member, masks, depth + 1, device));
    }
    return Value(std::move(out));
  }
  if (auto l = v.list()) {
    List out;
    out.reserve(l->size());
    for (const auto& e : *l) out.push_back(masked(e, masks, depth + 1));
    return Value(std::move(out));
  }
  if (auto r = v.objectAs<Record>()) return masked(Value(mapping::toDictionary(*r)), masks, depth + 1);
  return v;
}

// Checked before log arguments are built, so masking and pretty-printing cost nothing when no
// destination is listening.
bool logging() {
  return Log::destinationCount() > 0;
}

std::string pretty(const Value& v) {
  return PrettyPrinter::describe(ApiRequest::maskedForLog(v));
}

Error serverError(const std::string& message) {
  auto t = strings();
  return Error{str(t->errorDomainServer), t->serverRefusalCode, message, {}};
}

}  // namespace

std::shared_ptr<ApiRequest> ApiRequest::make() {
  return makeAs<ApiRequest>();
}

Value ApiRequest::maskedForLog(const Value& value) {
  return masked(value, logMasks(), 0);
}

std::string ApiRequest::maskedTextForLog(std::string text) {
  LogMasks masks = logMasks();
  return maskSignatures(std::move(text), masks.signatureMarkers, masks.text);
}

// Works on a copy, so the caller's parameters stay as given. The timestamp is sent as text in
// whole seconds: 1700000000.9 becomes "1700000000". Without a current account no user entry is
// added here.
Dict ApiRequest::addCommonParams(const Dict& params) {
  auto t = strings();
  Dict p = params;
  auto seconds = static_cast<long long>(platform::MainLoop::shared().wallTime());
  p.set(str(t->keyTimestamp), Value(std::to_string(seconds)));
  if (auto account = AccountStore::current()) {
    Dict user;
    user.set(str(t->keyToken), Value(str(account->token)));
    user.set(str(t->keyId), Value(str(account->userId)));
    p.set(str(t->keyUser), Value(std::move(user)));
  }
  return p;
}

std::optional<platform::HttpRequest> ApiRequest::buildUrlRequest(const std::string& url,
                                                                 const std::string& serialised) {
  auto body = DataCodec::packBody(bytesOf(serialised));
  if (!body) return std::nullopt;
  auto t = strings();
  // The signature covers the packed bytes, not the JSON, so the body must not change after this
  // step. It is also computed before the body is moved into the request.
  std::string sign = DataCodec::signWith(*body, str(SdkConfig::shared().signKey()));
  platform::HttpRequest request;
  request.url = url + format1(t->fmtSignQuery, Value(sign));
  request.method = str(t->httpMethod);
  request.headers.emplace_back(str(t->httpHeader1Name), str(t->httpHeader1Value));
  request.headers.emplace_back(str(t->httpHeader2Name), str(t->httpHeader2Value));
  request.body = std::move(*body);
  return request;
}

void ApiRequest::send(const std::string& url, const std::optional<Dict>& params, Success success,
                      Failure failure) {
  sendChain(url, params.value_or(Dict()), std::move(success), std::move(failure), 0);
}

void ApiRequest::sendChain(const std::string& url, const Dict& params, Success success, Failure failure,
                           int redirects) {
  Dict p = addCommonParams(params);
  lastUrl_ = url;
  Value body(std::move(p));
  if (logging()) SDK_LOG(LogLevel::kDetail, "logRequest", ApiRequest::maskedTextForLog(url), pretty(body));

  // Only what JSON can hold goes on the wire: a value it cannot (a non-finite number, bytes, an
  // object) is refused rather than rewritten into something the caller did not send.
  Value serialised = body.toJsonChecked(true);
  if (const Error* refused = serialised.error()) {
    if (logging())
      SDK_LOG(LogLevel::kVerbose, "logRequestFailed", ApiRequest::maskedTextForLog(url),
              refused->description());
    if (failure) platform::MainLoop::shared().post([failure, e = *refused] { failure(e); });
    return;
  }
  auto request = buildUrlRequest(url, *serialised.text());
  if (!request) {
    Error e{HttpClient::kErrorDomain, HttpClient::kCodeProcessingFailed, "Data processing failed", {}};
    if (failure) platform::MainLoop::shared().post([failure, e] { failure(e); });
    return;
  }
  auto self = shared_from_this();
  HttpClient::shared().send(
      std::move(*request),
      [](const platform::Bytes& data, HttpClient::Deadline deadline) {
        return DataCodec::unpackAnswer(data, deadline);
      },
      [self, url, params, success, failure, redirects](const Dict& answer) {
        if (logging())
          SDK_LOG(LogLevel::kDetail, "logResponse", ApiRequest::maskedTextForLog(url), pretty(Value(answer)));
        self->handleAnswer(url, answer, params, success, failure, redirects);
      },
      [url, failure](const Error& e) {
        // A transport error names the failing address, signature and all.
        if (logging())
          SDK_LOG(LogLevel::kVerbose, "logRequestFailed", ApiRequest::maskedTextForLog(url),
                  ApiRequest::maskedTextForLog(e.description()));
        if (failure) failure(e);
      },
      retryCount_);
}

// Handles an answer already at hand as if it were the first in its chain, with no redirects
// counted yet.
void ApiRequest::handleResponse(const std::string& url, const Dict& answer, const Dict& params,
                                Success success, Failure failure) {
  handleAnswer(url, answer, params, std::move(success), std::move(failure), 0);
}

void ApiRequest::handleAnswer(const std::string& url, const Dict& answer, const Dict& params, Success success,
                              Failure failure, int redirects) {
  auto t = strings();
  const std::string* code = answer[str(t->keyCode)].text();
  // False when the answer's code is missing or not text, and when the table has no such entry, so
  // an unset entry cannot match a missing code.
  auto is = [code](const Text& entry) { return code && entry && *code == *entry; };

  if (is(t->codeRedirect)) {
    const std::string* next = answer[str(t->keyUrl)].text();
    if (!next || next->empty()) {
      if (failure) failure(serverError("Redirect answer without an address"));
      return;
    }
    // A server (or a proxy) sending the client in circles must not keep it busy for ever.
    if (redirects >= kMaxRedirects) {
      if (failure) failure(Error{HttpClient::kErrorDomain, kCodeTooManyRedirects, "Too many redirects", {}});
      return;
    }
    // The new address gets the original parameters and callbacks. The first request counts 0, so
    // kMaxRedirects hops are followed and the next redirect answer fails.
    sendChain(*next, params, std::move(success), std::move(failure), redirects + 1);
    return;
  }
  if (is(t->codeError)) {
    if (failure) failure(serverError(answer[str(t->keyMessage)].textOr()));
    return;
  }
  if (is(t->codeSuccess)) {
    if (success) {
      // The caller's callback runs before the server's prompt is shown. Without a success callback
      // the prompt is not shown either.
      success(answer);
      const std::string* prompt = answer[str(t->keyPrompt)].text();
      if (prompt && !prompt->empty())
        ApiHost::shared()->showAlert(str(SdkConfig::shared().localizedTexts()->txtAlertTitle), *prompt);
    }
    return;
  }
  if (is(t->codeRelogin)) {
    handleReloginRequired(url, params, std::move(success), std::move(failure));
    return;
  }
  // An answer code this client does not know: the caller must still hear about the call.
  if (failure) {
    // The server's own message is preferred. The fallback text also covers an answer whose code is
    // absent or not text, since none of the branches above accepts it.
    std::string message = answer[str(t->keyMessage)].textOr();
    if (message.empty()) message = "Unknown answer code " + answer[str(t->keyCode)].description();
    failure(serverError(message));
  }
}

void ApiRequest::handleReloginRequired(const std::string&, const Dict&, Success, Failure) {}

}  // namespace sdk
