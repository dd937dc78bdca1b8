/*
 * Starts a sandbox and talks to it over HTTPS in the SDK's wire form. A call merges the test's
 * parameters into the common fields, adds the time and user, packs the JSON, signs the packed
 * bytes and posts them; the answer is unpacked and parsed. The client carries its sign key, device
 * id, token and user id from call to call. `init()` belongs first, since it replaces the starting
 * key and device id with the server's, and `takeLogin()` then supplies the user fields. The
 * receipt helpers at the end need no client.
 */
#include "tests/integration/sandbox/sandbox_client.h"

#include <ctime>

#include "platform/foundation/base64.h"
#include "platform/security/crypto.h"
#include "sdk/resources/data_codec.h"
#include "tests/support/testing.h"

namespace sandbox_test {

namespace {
sdk_testing::SandboxOptions optionsFor(const std::string& bundle, const std::string& configPath) {
  sdk_testing::SandboxOptions o;
  o.bundle = bundle;
  if (!configPath.empty()) o.config = configPath;
  return o;
}
}  // namespace

// A throw from this body still destroys the finished base class part, so the runner's destructor
// gets to run.
RunningSandbox::RunningSandbox(const std::string& bundle, const std::string& configPath)
    : SandboxRunner(optionsFor(bundle, configPath)) {
  std::string error;
  if (!start(&error)) throw std::runtime_error(error);
  auto t = sandbox::BundleTable::load(bundleDir(), &error);
  if (!t) throw std::runtime_error("cannot read the bundle: " + error);
  table = std::move(*t);
  appKey = table.text("appKeyDefault");
}

std::string Answer::code() const {
  // A missing code reads as an empty string, and any other becomes text, ready to compare with
  // string table entries.
  return json["code"].isNone() ? "" : json["code"].description();
}

SdkClient::SdkClient(RunningSandbox& s) : sandbox_(s) {
  appKey = s.appKey;
  // The starting key is the MD5 of the app key; a successful `init()` replaces it.
  signKey = sdk::DataCodec::md5Hex(appKey);
  http_ = s.apiClient();
}

Dict SdkClient::common() const {
  Dict fields{{"appKey", appKey},
              {"bundleId", "test.velmora.demo"},
              {"appVersion", "1.4.2"},
              {"deviceId", deviceId},
              {"sdkVersion", e("sdkVersion")}};
  return t().toWire("CommonParams", fields);
}

Answer SdkClient::post(const std::string& path, const std::string& body, const std::string& query) {
  Answer a;
  auto res = http_->Post((path + query).c_str(), body, "application/octet-stream");
  // Without any HTTP answer the status is -1, and the body and JSON stay as constructed.
  if (!res) {
    a.status = -1;
    return a;
  }
  a.status = res->status;
  a.raw = res->body;
  auto plain = sdk::DataCodec::restoreHeaderAndGunzip(sdk::bytesOf(res->body));
  // A body that does not unpack is parsed as plain JSON.
  a.json = plain ? Value::parseJson(*plain) : Value::parseJson(res->body);
  // Tests read the answer code under a fixed name, whatever the bundle calls it.
  if (a.json.isDict()) {
    Value code = a.json[e("keyCode")];
    a.json.dict()->set("code", code);
  }
  return a;
}

Answer SdkClient::send(const std::string& path, const Dict& body, const std::string& key) {
  std::string json = Value(body).toJson(true);
  auto packed = sdk::DataCodec::gzipAndScrambleHeader(sdk::bytesOf(json));
  // The signature covers the packed bytes, not the JSON, so packing has to come first.
  std::string sign = sdk::DataCodec::signWith(*packed, key.empty() ? signKey : key);
  std::string fmt = e("fmtSignQuery");
  // Keeps what stands before the placeholder: `?sign=%@` gives `?sign=` followed by the signature.
  std::string query = fmt.substr(0, fmt.find("%@")) + sign;
  return post(path, sdk::textOf(*packed), query);
}

Answer SdkClient::call(const std::string& pathEntry, Dict params, const std::string& keyOverride) {
  Dict body = common();
  for (auto& [k, v] : params) {
    // Device fields are merged one by one, so `init()` can add its extra info without losing the
    // common ones. Other parameters replace the common field of the same name.
    if (k == e("keyDevice") && v.isDict() && body[k].isDict()) {
      for (auto& [k2, v2] : *v.dict()) body.find(k)->dict()->set(k2, v2);
    } else {
      body.set(k, v);
    }
  }
  // Set after the merge, so the time, and the user once there is a token, win over the caller's
  // values.
  body.set(e("keyTimestamp"), std::to_string(std::time(nullptr)));
  if (!token.empty()) body.set(e("keyUser"), Dict{{e("keyToken"), token}, {e("keyId"), userId}});
  std::string path = pathEntry == "init" ? "/" + e("fmtInitUrl").substr(e("fmtInitUrl").find("%@/") + 3)
                                         : e(pathEntry.c_str());
  return send(path, body, keyOverride);
}

Answer SdkClient::callBare(const std::string& pathEntry, Dict params) {
  params.set(e("keyTimestamp"), std::to_string(std::time(nullptr)));
  if (!token.empty()) params.set(e("keyUser"), Dict{{e("keyToken"), token}, {e("keyId"), userId}});
  return send(e(pathEntry.c_str()), params, "");
}

Answer SdkClient::init() {
  Dict info =
      t().toWire("DeviceInfo", Dict{{"deviceName", "Test Phone"}, {"osName", "iOS"}, {"osVersion", "17.0"}});
  Answer a = call("init", Dict{{e("keyDevice"), Dict{{e("keyExtra"), info}}}});
  // A refused init changes nothing, so the earlier key and device id stay in use.
  if (a.code() == e("codeSuccess")) {
    signKey = a.json[e("sdkSchemePrefix")][e("keySignKey")].textOr();
    deviceId = a.json[e("keyDevice")][e("keyId")].textOr();
  }
  return a;
}

void SdkClient::takeLogin(const Answer& a) {
  const Value& user = a.json[e("keyUser")];
  token = t().fromWire("AccountInfo", user, "token").textOr();
  userId = t().fromWire("AccountInfo", user, "userId").textOr();
}

httplib::Result SdkClient::get(const std::string& path) {
  return http_->Get(path.c_str());
}

std::string makeReceipt(const std::string& secret, const std::string& bundleId, const List& transactions) {
  std::string doc =
      Value(Dict{{"bundleId", bundleId}, {"environment", "Sandbox"}, {"transactions", transactions}})
          .toJson();
  // The document is serialised once, and the same bytes are signed and encoded; the signature
  // would not match a differently written copy.
  auto mac =
      platform::crypto::hmacSha256(secret, reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size());
  std::string wrapper =
      Value(Dict{{"payload", platform::base64::encode(doc)}, {"signature", platform::crypto::hex(mac)}})
          .toJson();
  return platform::base64::encode(wrapper);
}

Dict transaction(const std::string& productId, const std::string& transactionId) {
  return Dict{{"productId", productId},
              {"transactionId", transactionId},
              {"originalTransactionId", transactionId},
              {"purchaseDate", "2026-01-01T12:00:00Z"},
              {"quantity", 1}};
}

}  // namespace sandbox_test
