// The operations of the SDK server API.
#include <openssl/evp.h>

#include <cmath>

#include "platform/foundation/base64.h"
#include "platform/security/crypto.h"
#include "sandbox/envelope.h"
#include "sandbox/server_impl.h"

namespace sandbox {

namespace {

// Drops everything but ASCII digits, so differently written numbers compare equal: "(555) 01-00"
// and "555 0100" both give "5550100". Text without digits gives an empty string.
std::string digitsOnly(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

// Upper-case hex is refused because the digest is hashed further as text: "AB" and "ab" would
// produce different stored hashes for the same password.
bool isMd5Hex(const std::string& s) {
  return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The length is counted in bytes, so a name of eleven three-byte UTF-8 characters is 33 long and
// fails. Spaces and control characters are refused. The loop reads unsigned char because a signed
// one would make UTF-8 bytes negative and they would fail the <= 0x20 test.
bool validAccountName(const std::string& s) {
  if (s.size() < 3 || s.size() > 32) return false;
  for (unsigned char c : s) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::string randomDigits(std::size_t n) {
  std::string out;
  std::uint8_t b[32];
  while (out.size() < n) {
    platform::crypto::secureRandom(b, sizeof b);
    for (std::uint8_t x : b) {
      // 250 is the largest multiple of ten that fits a byte. Values 250 to 255 are dropped, since
      // taking them modulo 10 would make the digits 0 to 5 more frequent. For example 137 gives
      // '7', and 253 is skipped. The outer loop draws another 32 bytes if too few were usable.
      if (x < 250 && out.size() < n) out += static_cast<char>('0' + x % 10);
    }
  }
  return out;
}

}  // namespace

// The input is the MD5 hex that clients send, not the plain password. The salt goes in as its hex
// text, not as decoded bytes, and checkPassword has to do the same. The iteration count is written
// into the record, so changing hashIterations affects new hashes while older records can still be
// checked.
std::string Server::Impl::hashPassword(const std::string& md5Hex) const {
  std::string salt = randomHex(16);
  unsigned char out[32];
  PKCS5_PBKDF2_HMAC(md5Hex.data(), static_cast<int>(md5Hex.size()),
                    reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                    hashIterations, EVP_sha256(), sizeof out, out);
  return "pbkdf2-sha256$" + std::to_string(hashIterations) + "$" + salt + "$" +
         platform::crypto::hex(out, sizeof out);
}

// Repeats the derivation with the salt and count found in the record. A stored value without the
// three '$' signs gives false; that covers accounts with no password, whose null hash reaches here
// as an empty string, so they cannot log in by name until a password is set.
bool Server::Impl::checkPassword(const std::string& md5Hex, const std::string& stored) const {
  // pbkdf2-sha256$iterations$salt$hash
  auto a = stored.find('$'), b = stored.find('$', a + 1), c = stored.find('$', b + 1);
  if (a == std::string::npos || b == std::string::npos || c == std::string::npos) return false;
  int iterations = 0;
  try {
    iterations = std::stoi(stored.substr(a + 1, b - a - 1));
  } catch (...) {
    return false;
  }
  // Zero and negative counts are no usable PBKDF2 input, and the upper bound limits how long one
  // damaged row can keep a request busy.
  if (iterations < 1 || iterations > 10000000) return false;
  std::string salt = stored.substr(b + 1, c - b - 1);
  unsigned char out[32];
  PKCS5_PBKDF2_HMAC(md5Hex.data(), static_cast<int>(md5Hex.size()),
                    reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                    iterations, EVP_sha256(), sizeof out, out);
  return envelope::constantTimeEquals(platform::crypto::hex(out, sizeof out), stored.substr(c + 1));
}

// The returned text is the one chance to hand the token to the client, as it cannot be recovered
// from the stored digest. Each call adds a row and removes none, so sessions the account has on
// other devices go on until they expire.
std::string Server::Impl::issueToken(const std::string& userId, const std::string& deviceId,
                                     const std::string& appKey) {
  std::string token = randomHex(24);
  // Only a digest of the token is kept: a copied database does not hand out sessions.
  store.query(
      "INSERT INTO tokens(token_hash, user_id, device_id, app_key, expires) VALUES(?,?,?,?,?)",
      {sha256Hex(token), userId, deviceId, appKey, static_cast<long long>(nowSeconds() + tokenLifetime)});
  return token;
}

// Looks up the session named by the request body. The token and the user id must both be present
// and belong together; an empty Dict means no session, which is what needSession tests. The row
// includes token_hash because pathRefreshToken deletes by it.
Dict Server::Impl::sessionFor(const Dict& body) {
  const Value& user = body[table.text("keyUser", "user")];
  std::string token = user[table.text("keyToken", "token")].textOr();
  std::string id = user[table.text("keyId", "id")].textOr();
  if (token.empty() || id.empty()) return {};
  // The join makes a token useless once its account row is gone. The comparison is strict, so a
  // token whose expires equals the current second has already ended.
  Value row = store.one(
      "SELECT t.user_id, t.device_id, t.app_key, t.token_hash, a.name, a.login_type FROM tokens t "
      "JOIN accounts a ON a.user_id = t.user_id WHERE t.token_hash = ? AND t.user_id = ? AND t.expires > ?",
      {sha256Hex(token), id, static_cast<long long>(nowSeconds())});
  return row.isDict() ? *row.dict() : Dict{};
}

// Gives the key stored by the device's latest init, which replaces the one before it, or an empty
// string for a device that is not in the table.
std::string Server::Impl::deviceSignKey(const std::string& deviceId) {
  return store.one("SELECT sign_key FROM devices WHERE device_id = ?", {deviceId})["sign_key"].textOr();
}

// Collects the account under internal field names, then lets toWire turn them into the names the
// bundle's table uses. The row passed in must have user_id, name and login_type. Entries of extra
// are set last, so they win over the fields built here.
Dict Server::Impl::accountWire(const Dict& account, const Dict& extra) {
  std::string userId = account["user_id"].textOr();
  Dict f;
  f.set("userId", userId);
  f.set("name", account["name"]);
  f.set("loginType", account["login_type"].intOr());
  // An account may have several phones; the one linked first is shown.
  Value phone =
      store.one("SELECT phone_key FROM phone_links WHERE user_id = ? ORDER BY created LIMIT 1", {userId});
  if (phone.isDict()) {
    std::string key = phone["phone_key"].textOr();
    // The area code is cut off: "1-5550100" becomes "5550100". A key without an area code still
    // starts with the dash, so "-5550100" gives the same result.
    f.set("phone", key.substr(key.find('-') + 1));
  }
  auto bound = [&](const char* provider) {
    return store.one("SELECT 1 AS b FROM identities WHERE user_id = ? AND provider = ?", {userId, provider})
        .isDict();
  };
  f.set("facebookBound", bound("facebook"));
  f.set("vkBound", bound("vk"));
  for (const auto& [k, v] : extra) f.set(k, v);
  return table.toWire("AccountInfo", f);
}

// Builds the common answer of the login operations. It issues a new token on each call, so it
// belongs at the very end, once the login has succeeded; the handlers that use a transaction
// commit before calling it. A token or isNewAccount entry in extra would be overwritten.
Dict Server::Impl::loginAnswer(const Call& call, const Dict& account, const Dict& extra, bool isNew) {
  Dict fields = extra;
  fields.set("token", issueToken(account["user_id"].textOr(), call.deviceId, call.appKey));
  fields.set("isNewAccount", isNew);
  Dict data;
  data.set(table.text("keyUser", "user"), accountWire(account, fields));
  List notices;
  Value configured = expandValue(setting("notices.login"), call.baseUrl);
  // Configured notices that are not objects are skipped. The list is sent even when it is empty,
  // while the notice URL below is left out when there is none.
  if (const List* l = configured.list()) {
    for (const auto& n : *l) {
      if (n.isDict()) notices.push_back(table.toWire("StartupNotice", *n.dict()));
    }
  }
  data.set(table.text("keyNoticeList", "notices"), notices);
  std::string noticeUrl = expandValue(setting("loginNoticeUrl"), call.baseUrl).textOr();
  if (!noticeUrl.empty()) data.set(table.text("keyLoginNoticeUrl", "loginNoticeUrl"), noticeUrl);
  return data;
}

// Can run again on a filled database: a name that already exists is skipped, so editing a password
// in the configuration does not change an account that was seeded earlier. Entries with an
// unusable name or password are passed over without an error.
void Server::Impl::seedAccounts() {
  const List* accounts = setting("accounts").list();
  if (!accounts) return;
  for (const auto& a : *accounts) {
    std::string name = a["name"].textOr();
    if (!validAccountName(name)) continue;
    if (store.one("SELECT 1 AS x FROM accounts WHERE name = ?", {name}).isDict()) continue;
    // A given passwordMd5 wins over a plain password, which is hashed here to the form clients
    // send. With neither, md5 stays empty, fails isMd5Hex and the entry is skipped.
    std::string md5 = a["passwordMd5"].textOr();
    if (md5.empty() && a["password"].isText())
      md5 = envelope::md5Hex(std::string_view(*a["password"].text()));
    if (!isMd5Hex(md5)) continue;
    // A fixed userId in the configuration lets tests rely on a known id; otherwise a random one is
    // made.
    std::string userId = a["userId"].textOr("u" + randomHex(6));
    store.query(
        "INSERT INTO accounts(user_id, name, password_hash, login_type, created) VALUES(?,?,?,?,?)",
        {userId, name, hashPassword(md5), a["loginType"].intOr(2), static_cast<long long>(nowSeconds())});
    std::string phone = digitsOnly(a["phone"].textOr());
    if (!phone.empty()) {
      // The key must have the form phoneKey builds, area digits, a dash, then phone digits, or the
      // phone operations would not find the account. An entry without an area code is stored as
      // "-5550100".
      store.query(
          "INSERT OR IGNORE INTO phone_links(phone_key, user_id, created) VALUES(?,?,?)",
          {digitsOnly(a["areaCode"].textOr()) + "-" + phone, userId, static_cast<long long>(nowSeconds())});
    }
  }
}

// Fills the map from operation name to handler. The helper lambdas below are locals, so the
// handlers capture them by value; capturing them by reference would leave dangling references once
// this method returns. The handlers also hold this, so the map must not be used after the object
// is gone.
void Server::Impl::registerOperations() {
  operations.clear();
  auto T = [this](const char* entry) { return table.text(entry); };
  auto now = [] { return static_cast<long long>(nowSeconds()); };
  // Gives a ready reply when the call has no session and nothing when it has one. Handlers that
  // need a login return it before they read c.session or touch the database.
  auto needSession = [](const Call& c) -> std::optional<Reply> {
    if (c.session.empty()) return Reply::relogin("session expired, log in again");
    return std::nullopt;
  };
  auto accountRow = [this](const std::string& userId) {
    Value r = store.one("SELECT * FROM accounts WHERE user_id = ?", {userId});
    return r.isDict() ? *r.dict() : Dict{};
  };
  // Creates an account with a generated name and returns its full row. An empty md5 stores a null
  // hash, meaning no password login. The result is an empty Dict when no attempt worked, so
  // callers test for that before using user_id.
  auto newAccount = [this, now](const std::string& namePrefix, int loginType, const std::string& md5,
                                const Call& c) -> Dict {
    // Name and id are drawn afresh on each attempt, so a collision with an existing account is
    // settled by the next draw. Any insert error is retried the same way, and the limit keeps a
    // lasting one from looping forever.
    for (int attempt = 0; attempt < 20; ++attempt) {
      std::string name = namePrefix + randomDigits(8);
      std::string userId = "u" + randomHex(6);
      std::string err;
      store.query(
          "INSERT INTO accounts(user_id, name, password_hash, login_type, device_id, app_key, created) "
          "VALUES(?,?,?,?,?,?,?)",
          {userId, name, md5.empty() ? Value::null() : Value(hashPassword(md5)), loginType, c.deviceId,
           c.appKey, now()},
          &err);
      if (err.empty()) return *store.one("SELECT * FROM accounts WHERE user_id = ?", {userId}).dict();
    }
    return {};
  };
  // Parses phone and area code; empty phone key when they are not plausible.
  auto phoneKey = [T](const Call& c) -> std::string {
    std::string phone = c.body[T("keyPhone")].textOr();
    std::string area = c.body[T("keyAreaCode")].textOr();
    // Lengths are judged after stripping, so "+44" with "7700 900-123" gives "44-7700900123". The
    // area code may be missing, which leaves a key such as "-5550100"; more than six area digits,
    // or a phone outside 4 to 20 digits, gives an empty key.
    std::string p = digitsOnly(phone), a = digitsOnly(area);
    if (p.size() < 4 || p.size() > 20 || a.size() > 6) return {};
    return a + "-" + p;
  };
  // Finds an open code; consumes it when asked.
  auto checkCode = [this, now](const std::string& key, const std::string& code, bool consume) {
    if (code.empty() || code.size() > 16) return false;
    // Sending a new code does not close the earlier ones: any unused, unexpired code of this phone
    // matches. If the same digits were stored twice, the newest row is taken.
    Value row = store.one(
        "SELECT id FROM sms_codes WHERE phone_key = ? AND code = ? AND used = 0 AND expires > ? ORDER BY id "
        "DESC LIMIT 1",
        {key, code, now()});
    if (!row.isDict()) return false;
    // The callers hold a transaction open here, so the used mark is committed together with the
    // change that the code allowed.
    if (consume) store.query("UPDATE sms_codes SET used = 1 WHERE id = ?", {row["id"]});
    return true;
  };

  operations["init"] = [this, T, now](Call& c) {
    const BundleTable& t = table;
    (void)t;
    std::string deviceId = c.deviceId;
    // A device keeps the id this server gave it; anything else (an advertising id, a random
    // id of a fresh install) gets a new server id.
    if (deviceId.empty() || deviceId.size() > 128 ||
        !store.one("SELECT 1 AS x FROM devices WHERE device_id = ?", {deviceId}).isDict()) {
      deviceId = "D" + randomHex(12);
    }
    // Each init makes a new signing key, and the upsert below replaces the stored one, so
    // deviceSignKey returns the new key from then on.
    std::string signKey = randomHex(16);
    Value info = valueAtPath(Value(c.body), T("keyDevice") + "." + T("keyExtra"));
    // For a known device, created keeps its first value because the update list leaves it out;
    // app, key, info and updated are overwritten.
    store.query(
        "INSERT INTO devices(device_id, app_key, sign_key, info, created, updated) VALUES(?,?,?,?,?,?) "
        "ON CONFLICT(device_id) DO UPDATE SET app_key = excluded.app_key, sign_key = excluded.sign_key, "
        "info = excluded.info, updated = excluded.updated",
        {deviceId, c.appKey, signKey, info.isNone() ? Value::null() : Value(info.toJson()), now(), now()});

    Dict data;
    Dict paths;
    // The table's own entries whose names begin with "path" tell the client where to call. Empty
    // ones are left out.
    for (const auto& [name, value] : t.entries()) {
      if (name.rfind("path", 0) != 0 || !value.isText() || value.text()->empty()) continue;
      const std::string& p = *value.text();
      paths.set(name, p.rfind("http", 0) == 0 ? p : c.baseUrl + p);
    }
    data.set(T("keyApiPaths"), t.toWire("ApiPathTable", paths));
    // The object holding the signing key is itself keyed by the table's sdkSchemePrefix text, so
    // changing that entry moves the key in the answer.
    data.set(T("sdkSchemePrefix"), Dict{{T("keySignKey"), signKey}});
    // This may differ from the id the client sent, and later calls must use this one: the signing
    // key is stored under it.
    data.set(T("keyDevice"), Dict{{T("keyId"), deviceId}});

    Value feature = expandValue(setting("featureConfig"), c.baseUrl);
    // A missing or non-object setting becomes an empty object, so the key is present in the answer
    // either way.
    Dict featureWire = feature.isDict() ? t.toWire("FeatureConfig", *feature.dict()) : Dict{};
    data.set(T("keyFeatureConfig"), featureWire);

    Value serverInfo = expandValue(setting("serverInfo"), c.baseUrl);
    Dict si = serverInfo.isDict() ? *serverInfo.dict() : Dict{};
    // Configured values win, so a test can pin the time or version it wants to see. The time is
    // sent as text, in seconds.
    if (!si.contains("serverTime")) si.set("serverTime", std::to_string(nowSeconds()));
    if (!si.contains("serverVersion")) si.set("serverVersion", "sdk-sandbox 1");
    data.set(T("keyServerInfo"), t.toWire("ServerInfo", si));
    Value keys = expandValue(setting("integrationKeys"), c.baseUrl);
    data.set(T("keyIntegrationKeys"), keys.isDict() ? t.toWire("IntegrationKeys", *keys.dict()) : Dict{});
    List notices;
    Value configured = expandValue(setting("notices.init"), c.baseUrl);
    if (const List* l = configured.list()) {
      for (const auto& n : *l) {
        if (n.isDict()) notices.push_back(t.toWire("StartupNotice", *n.dict()));
      }
    }
    data.set(T("keyNoticeList"), notices);
    return Reply::ok(std::move(data));
  };

  // Serves two logins. With a third-party object in the body the outside identity picks the
  // account; without one the device id picks the guest. Both make an account when none is found
  // and send back a new password.
  operations["pathGuestLogin"] = [this, T, newAccount, accountRow, now](Call& c) {
    const BundleTable& t = table;
    (void)t;
    const Value& third = c.body[T("keyThirdParty")];
    if (third.isDict()) {
      std::string type = third[T("keyLoginType")].textOr();
      std::string provider;
      int loginType = 0;
      // The provider string is stored in identities and the number in accounts. The bind
      // operations below look up the same provider strings, so a change here has to be made there
      // too, or a bound identity would no longer be found at login.
      if (type == T("loginTypeFacebook"))
        provider = "facebook", loginType = 8;
      else if (type == T("loginTypeVk"))
        provider = "vk", loginType = 9;
      else if (type == T("loginTypePartner"))
        provider = "partner", loginType = 10;
      else
        return Reply::error("unknown sign-in type '" + type + "'");
      const Value& user = third[T("keyUser")];
      std::string externalId = user[T("keyId")].textOr();
      // An empty id must not get through, since all users without one would then share a single
      // identity and account.
      if (externalId.empty() || externalId.size() > 256 || user[T("keyToken")].textOr().empty()) {
        return Reply::error("sign-in needs an id and a token");
      }
      // Lookup, new account and identity link form one unit, so an account is not committed
      // without the identity that leads to it.
      Store::Transaction tx(store);
      Value link = store.one("SELECT user_id FROM identities WHERE provider = ? AND external_id = ?",
                             {provider, externalId});
      Dict account;
      bool isNew = false;
      // Sent to the client in plain form and stored as the hash of its MD5, which is what
      // pathLogin will receive. It is renewed on each such login, so a password the client saved
      // before stops working.
      std::string plain = randomHex(8);
      if (link.isDict()) {
        // An identity added later by a bind operation leads to the account it was bound to, and
        // that account keeps its own type: a guest bound to vk still has login_type 0.
        account = accountRow(link["user_id"].textOr());
        // The outside identity is the credential; a fresh password keeps the by-name login of
        // the SDK's log-in-again rule working for this account.
        store.query("UPDATE accounts SET password_hash = ? WHERE user_id = ?",
                    {hashPassword(envelope::md5Hex(std::string_view(plain))), account["user_id"]});
      } else {
        // The provider becomes the name prefix, as in "vk_12345678".
        account = newAccount(provider + "_", loginType, envelope::md5Hex(std::string_view(plain)), c);
        if (account.empty()) return Reply::error("cannot create the account");
        store.query("INSERT INTO identities(provider, external_id, user_id, created) VALUES(?,?,?,?)",
                    {provider, externalId, account["user_id"], now()});
        isNew = true;
      }
      tx.commit();
      return Reply::ok(loginAnswer(c, account, Dict{{"password", plain}}, isNew));
    }
    // A device that comes back without its saved guest (a reinstall) gets the same guest.
    Store::Transaction tx(store);
    std::string plain = randomHex(8);
    Dict account;
    bool isNew = false;
    // Without a device id there is no lookup, otherwise clients that send none would all get the
    // same guest. If a device has several guests, the newest is used.
    Value existing = c.deviceId.empty() ? Value()
                                        : store.one(
                                              "SELECT * FROM accounts WHERE login_type = 0 AND device_id = ? "
                                              "ORDER BY created DESC LIMIT 1",
                                              {c.deviceId});
    if (existing.isDict()) {
      account = *existing.dict();
      store.query("UPDATE accounts SET password_hash = ? WHERE user_id = ?",
                  {hashPassword(envelope::md5Hex(std::string_view(plain))), account["user_id"]});
    } else {
      // The 0 is the login type that the lookup above searches for, so the two must stay equal or
      // a returning device would get a new guest each time.
      account = newAccount("guest", 0, envelope::md5Hex(std::string_view(plain)), c);
      if (account.empty()) return Reply::error("cannot create the guest account");
      isNew = true;
    }
    tx.commit();
    return Reply::ok(loginAnswer(c, account, Dict{{"password", plain}}, isNew));
  };

  operations["pathRegister"] = [this, T, now](Call& c) {
    const BundleTable& t = table;
    (void)t;
    std::string name = c.body[T("keyName")].textOr();
    std::string password = c.body[T("keyPassword")].textOr();
    if (!validAccountName(name)) return Reply::error("account name must be 3 to 32 visible characters");
    if (!isMd5Hex(password)) return Reply::error("password must be the lower-case MD5 hex of the password");
    std::string userId = "u" + randomHex(6);
    std::string err;
    // The insert itself decides whether the name is free, so there is no gap between a check and
    // the write for a second request to slip into. Any insert error is reported as a taken name.
    store.query(
        "INSERT INTO accounts(user_id, name, password_hash, login_type, device_id, app_key, created) "
        "VALUES(?,?,?,?,?,?,?)",
        {userId, name, hashPassword(password), 1, c.deviceId, c.appKey, now()}, &err);
    if (!err.empty()) return Reply::error("account name '" + name + "' is taken");
    Dict account = *store.one("SELECT * FROM accounts WHERE user_id = ?", {userId}).dict();
    return Reply::ok(loginAnswer(c, account, {}, true));
  };

  operations["pathLogin"] = [this, T](Call& c) {
    const BundleTable& t = table;
    (void)t;
    std::string name = c.body[T("keyName")].textOr();
    std::string password = c.body[T("keyPassword")].textOr();
    Value row = name.empty() ? Value() : store.one("SELECT * FROM accounts WHERE name = ?", {name});
    // An unknown name and a wrong password get the same answer, so the reply does not tell which
    // names exist. Accounts without a password hash also end here.
    if (!row.isDict() || !checkPassword(password, row["password_hash"].textOr())) {
      return Reply::error("wrong account name or password");
    }
    return Reply::ok(loginAnswer(c, *row.dict(), {}, false));
  };

  operations["pathRefreshToken"] = [this, needSession, accountRow](Call& c) {
    const BundleTable& t = table;
    (void)t;
    if (auto r = needSession(c)) return *r;
    // The old token ends here, so a leaked one cannot outlive its refresh.
    store.query("DELETE FROM tokens WHERE token_hash = ?", {c.session["token_hash"]});
    return Reply::ok(loginAnswer(c, accountRow(c.session["user_id"].textOr()), {}, false));
  };

  operations["pathSendCode"] = [this, T, phoneKey, now](Call& c) {
    const BundleTable& t = table;
    (void)t;
    std::string key = phoneKey(c);
    if (key.empty()) return Reply::error("invalid phone number");
    std::string phone = key.substr(key.find('-') + 1);
    const Value& fixed = setting("codes.fixed");
    // A fixed code is looked up under the full key first, such as "1-5550100", then under the
    // phone alone, "5550100", and only then is a random one made. Its length is held between 4 and
    // 10: a setting of 2 gives 4 digits and 12 gives 10. A fixed code longer than 16 characters
    // would be stored but refused by checkCode.
    std::string code = fixed[key].textOr(fixed[phone].textOr());
    if (code.empty())
      code = randomDigits(
          static_cast<std::size_t>(std::clamp<std::int64_t>(setting("codes.length").intOr(6), 4, 10)));
    std::int64_t lifetime = setting("codes.lifetimeSeconds").intOr(300);
    // With the default of 300 seconds, a code stored at second 1000 expires at 1300: it works at
    // 1299 and is refused at 1300. The reply does not carry the code.
    store.query("INSERT INTO sms_codes(phone_key, code, code_type, created, expires) VALUES(?,?,?,?,?)",
                {key, code, c.body[T("keyCodeType")].description(), now(), now() + lifetime});
    return Reply::ok();
  };

  // Checks the code, settles which account is meant, and spends the code only after that. The
  // outcomes are a chosen or single linked account, a list to choose from, or a new account for a
  // phone not seen before.
  operations["pathPhoneLogin"] = [this, T, phoneKey, checkCode, newAccount, accountRow, now](Call& c) {
    const BundleTable& t = table;
    (void)t;
    std::string key = phoneKey(c);
    if (key.empty()) return Reply::error("invalid phone number");
    std::string code = c.body[T("keyVerifyCode")].textOr();
    std::string name = c.body[T("keyName")].textOr();
    Store::Transaction tx(store);
    // Looked at but not spent yet, because the answer that offers a choice of accounts needs the
    // same code to work a second time.
    if (!checkCode(key, code, false)) return Reply::error("wrong or expired verification code");
    List linked = store.query(
        "SELECT a.* FROM phone_links p JOIN accounts a ON a.user_id = p.user_id WHERE p.phone_key = ? ORDER "
        "BY p.created",
        {key});
    Dict account;
    bool isNew = false;
    if (!name.empty()) {
      // The name is searched only among the accounts of this phone, so a valid code does not open
      // an account linked elsewhere.
      for (const auto& a : linked) {
        if (a["name"].textOr() == name) account = *a.dict();
      }
      if (account.empty()) return Reply::error("no account '" + name + "' uses this phone");
    } else if (linked.size() > 1) {
      // Several accounts share the phone: the player picks one and logs in again with its name
      // and the same code, so the code stays open.
      List choices;
      // These entries are built without a token, so the choice list by itself logs nobody in.
      for (const auto& a : linked) choices.push_back(accountWire(*a.dict()));
      Dict user = table.toWire("AccountInfo", Dict{{"linkedAccounts", choices}});
      tx.commit();
      return Reply::ok(Dict{{T("keyUser"), user}});
    } else if (linked.size() == 1) {
      account = *linked.front().dict();
    } else {
      // An empty password leaves the hash null: this account is entered by phone until
      // pathResetPassword gives it a password.
      account = newAccount("p", 3, "", c);
      if (account.empty()) return Reply::error("cannot create the account");
      store.query("INSERT INTO phone_links(phone_key, user_id, created) VALUES(?,?,?)",
                  {key, account["user_id"], now()});
      isNew = true;
    }
    // Reached only when one account is settled; the choice list and the error answers have
    // returned above with the code still open.
    checkCode(key, code, true);
    tx.commit();
    account = accountRow(account["user_id"].textOr());
    return Reply::ok(loginAnswer(c, account, {}, isNew));
  };

  // Works without a session, since the code stands in for the login. A session, if there is one,
  // only helps to pick among several accounts on the phone.
  operations["pathResetPassword"] = [this, T, phoneKey, checkCode](Call& c) {
    const BundleTable& t = table;
    (void)t;
    std::string key = phoneKey(c);
    if (key.empty()) return Reply::error("invalid phone number");
    std::string password = c.body[T("keyNewPassword")].textOr();
    if (!isMd5Hex(password)) return Reply::error("password must be the lower-case MD5 hex of the password");
    Store::Transaction tx(store);
    if (!checkCode(key, c.body[T("keyVerifyCode")].textOr(), false)) {
      return Reply::error("wrong or expired verification code");
    }
    List linked = store.query(
        "SELECT a.user_id, a.name FROM phone_links p JOIN accounts a ON a.user_id = p.user_id WHERE "
        "p.phone_key = ? "
        "ORDER BY p.created",
        {key});
    // Returns before the code is spent, so it can still be used, for example to log in and create
    // an account.
    if (linked.empty()) return Reply::error("no account uses this phone");
    // The logged-in account when it uses this phone, else the first account linked to it.
    Value target = linked.front();
    // With accounts A and B linked in that order, a caller logged in as B changes B. A caller who
    // is logged out, or logged in to an account without this phone, changes A.
    for (const auto& a : linked) {
      if (!c.session.empty() && a["user_id"].textOr() == c.session["user_id"].textOr()) target = a;
    }
    store.query("UPDATE accounts SET password_hash = ? WHERE user_id = ?",
                {hashPassword(password), target["user_id"]});
    checkCode(key, c.body[T("keyVerifyCode")].textOr(), true);
    tx.commit();
    // The name tells the client which account was changed, as the phone may have more than one.
    return Reply::ok(Dict{{T("keyUser"), Dict{{T("keyAccountName"), target["name"]}}}});
  };

  operations["pathChangePassword"] = [this, T, needSession](Call& c) {
    const BundleTable& t = table;
    (void)t;
    if (auto r = needSession(c)) return *r;
    std::string oldPassword = c.body[T("keyOldPassword")].textOr();
    std::string newPassword = c.body[T("keyNewPassword")].textOr();
    if (!isMd5Hex(newPassword))
      return Reply::error("password must be the lower-case MD5 hex of the password");
    // If the account is gone or has no password, the stored hash reads as empty and checkPassword
    // fails. An account made by phone login therefore gets its first password through
    // pathResetPassword, not here.
    Value row = store.one("SELECT password_hash FROM accounts WHERE user_id = ?", {c.session["user_id"]});
    if (!checkPassword(oldPassword, row["password_hash"].textOr()))
      return Reply::error("wrong current password");
    store.query("UPDATE accounts SET password_hash = ? WHERE user_id = ?",
                {hashPassword(newPassword), c.session["user_id"]});
    return Reply::ok();
  };

  operations["pathBindPhone"] = [this, needSession, phoneKey, checkCode, T, now](Call& c) {
    const BundleTable& t = table;
    (void)t;
    if (auto r = needSession(c)) return *r;
    std::string key = phoneKey(c);
    if (key.empty()) return Reply::error("invalid phone number");
    Store::Transaction tx(store);
    // Spent at once, unlike in the login and reset operations, because no later step here can turn
    // the request down.
    if (!checkCode(key, c.body[T("keyVerifyCode")].textOr(), true)) {
      return Reply::error("wrong or expired verification code");
    }
    // Linking the same phone again is not an error and keeps the first created time, which decides
    // the order of the linked accounts elsewhere.
    store.query("INSERT OR IGNORE INTO phone_links(phone_key, user_id, created) VALUES(?,?,?)",
                {key, c.session["user_id"], now()});
    tx.commit();
    return Reply::ok();
  };

  // Makes the handler for one provider. The inner lambda copies provider, typeEntry and the
  // helpers, because it is called long after this function's arguments have gone.
  auto bind = [this, needSession, T, accountRow, now](const std::string& provider,
                                                      const std::string& typeEntry) {
    return [=, this](Call& c) {
      const BundleTable& t = table;
      (void)t;
      if (auto r = needSession(c)) return *r;
      const Value& third = c.body[T("keyThirdParty")];
      // The body has to name the provider this path is for, so a vk sign-in sent to the facebook
      // path is turned down.
      if (third[T("keyLoginType")].textOr() != T(typeEntry.c_str()))
        return Reply::error("wrong sign-in type");
      std::string externalId = third[T("keyUser")][T("keyId")].textOr();
      if (externalId.empty() || externalId.size() > 256 ||
          third[T("keyUser")][T("keyToken")].textOr().empty()) {
        return Reply::error("sign-in needs an id and a token");
      }
      std::string userId = c.session["user_id"].textOr();
      Store::Transaction tx(store);
      Value link = store.one("SELECT user_id FROM identities WHERE provider = ? AND external_id = ?",
                             {provider, externalId});
      // Together with the next check this keeps the links one to one: an identity belongs to one
      // account, and an account has one identity per provider. Repeating an existing link passes
      // both, as the user matches here and the next query skips the same external id; the insert
      // is then ignored.
      if (link.isDict() && link["user_id"].textOr() != userId) {
        return Reply::error("this " + provider + " identity is linked to another account");
      }
      if (store
              .one("SELECT 1 AS x FROM identities WHERE provider = ? AND user_id = ? AND external_id <> ?",
                   {provider, userId, externalId})
              .isDict()) {
        return Reply::error("this account is already linked to another " + provider + " identity");
      }
      store.query("INSERT OR IGNORE INTO identities(provider, external_id, user_id, created) VALUES(?,?,?,?)",
                  {provider, externalId, userId, now()});
      tx.commit();
      // Read again after the commit, so the bound flags in the answer already include the new
      // link.
      return Reply::ok(Dict{{T("keyUser"), accountWire(accountRow(userId))}});
    };
  };
  operations["pathBindFacebook"] = bind("facebook", "loginTypeFacebook");
  operations["pathBindVk"] = bind("vk", "loginTypeVk");

  // Makes the handler for in-app or web orders. The two differ in the stored web flag and in which
  // channel list is offered.
  auto createOrder = [this, T, needSession, now](bool web) {
    return [=, this](Call& c) {
      const BundleTable& t = table;
      (void)t;
      if (auto r = needSession(c)) return *r;
      Value body(c.body);
      // Translates an internal field name into the key that the table gives it and reads that from
      // the body, so the code below does not depend on wire names.
      auto field = [&](const char* name) { return t.fromWire("PayRequest", body, name); };
      for (const char* required : {"gameOrderId", "productId", "amount"}) {
        if (isBlank(field(required)))
          return Reply::error(std::string("order needs ") + t.fieldKey("PayRequest", required));
      }
      std::string productId = field("productId").textOr();
      // Converted to text, so a client may send the amount as a number or a string. This text is
      // what gets stored and shown; the double below serves only to check it.
      std::string amount = field("amount").description();
      char* end = nullptr;
      double value = std::strtod(amount.c_str(), &end);
      // The tests refuse, in order, text with no number at its start, trailing characters such as
      // "4.99USD", "inf", "nan" or overflow such as "1e999", and negative amounts. Zero is
      // accepted.
      if (end == amount.c_str() || *end != '\0' || !std::isfinite(value) || value < 0) {
        return Reply::error("amount must be a decimal number");
      }
      const Value& orders = setting("orders");
      std::string currency = orders["currency"].textOr("USD");
      std::string orderId = "SO" + randomHex(8);
      std::string payToken = randomHex(16);
      Dict params;
      for (const char* f : {"gameOrderId", "productId", "amount", "productDesc", "zoneId", "extraInfo",
                            "roleId", "roleName", "roleLevel"}) {
        // Fields the client did not send are left out of the stored JSON instead of being written
        // as null.
        if (!field(f).isNone()) params.set(f, field(f));
      }
      // An order begins in state 0, open. pathVerifyReceipt moves it to 1 for an accepted receipt
      // or to -1 for a refused one, and the order state operations report that number.
      store.query(
          "INSERT INTO orders(order_id, user_id, device_id, app_key, game_order_id, product_id, amount, "
          "currency, web, "
          "state, params, pay_token, created, updated) VALUES(?,?,?,?,?,?,?,?,?,0,?,?,?,?)",
          {orderId, c.session["user_id"], c.deviceId, c.appKey, field("gameOrderId").description(), productId,
           amount, currency, web ? 1 : 0, Value(params).toJson(), payToken, now(), now()});

      std::string base = c.baseUrl;
      // Puts this order's values into configured text: "/pay?id={order}" becomes "/pay?id="
      // followed by the new order id.
      auto fill = [&](std::string s) {
        for (auto [from, to] : {std::pair<std::string, std::string>{"{order}", orderId},
                                {"{payToken}", payToken},
                                {"{product}", productId},
                                {"{amount}", amount}}) {
          for (std::size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
        }
        return s;
      };
      // Web orders use webChannels when it is a list, and otherwise share the channels of in-app
      // orders.
      const Value& source =
          web && orders["webChannels"].isList() ? orders["webChannels"] : orders["channels"];
      List channels;
      Value offered = expandValue(source, base);
      if (const List* l = offered.list()) {
        for (const auto& ch : *l) {
          if (!ch.isDict()) continue;
          Dict d;
          // Placeholders are filled in text values directly in the channel; numbers and nested
          // values are copied unchanged.
          for (const auto& [k, v] : *ch.dict()) d.set(k, v.isText() ? Value(fill(*v.text())) : v);
          // A channel may set its own amount in the configuration; the order's amount is only the
          // default.
          if (!d.contains("amount")) d.set("amount", amount);
          channels.push_back(d);
        }
      }
      Dict result{{"showChannelPage", orders["showChannelPage"].boolOr(true)},
                  {"currency", currency},
                  {"serverOrderId", orderId},
                  {"channels", channels},
                  {"amount", amount}};
      for (const char* f : {"pageText", "headerText", "promoText"}) {
        Value v = expandValue(orders[f], base);
        // These page texts are optional and appear in the answer only when configured as text.
        if (v.isText()) result.set(f, v);
      }
      return Reply::ok(Dict{{T("keyAnswerData"), t.toWire("OrderResult", result)}});
    };
  };
  operations["pathCreateOrder"] = createOrder(false);
  operations["pathCreateOrderWeb"] = createOrder(true);

  // Both the in-app and the web path use this handler, since the state is kept in the same table.
  auto orderState = [this, T, needSession](Call& c) {
    const BundleTable& t = table;
    (void)t;
    if (auto r = needSession(c)) return *r;
    std::string orderId = c.body[T("keyAnswerData")][T("keyId")].textOr();
    // The user id is part of the lookup, so another player's order gives the same answer as one
    // that does not exist.
    Value order = store.one("SELECT order_id, state FROM orders WHERE order_id = ? AND user_id = ?",
                            {orderId, c.session["user_id"]});
    if (!order.isDict()) return Reply::error("no such order");
    return Reply::ok(
        Dict{{T("keyAnswerData"), Dict{{T("keyOrderState"), order["state"]}, {T("keyId"), orderId}}}});
  };
  operations["pathOrderState"] = orderState;
  operations["pathOrderStateWeb"] = orderState;

  // A receipt is base64 of a JSON object with a payload and a signature, and the payload is base64
  // of the JSON document. The checks go from the outside in: order, format, signature, app,
  // matching transaction, and last whether that transaction has been used before.
  operations["pathVerifyReceipt"] = [this, needSession, now](Call& c) {
    const BundleTable& t = table;
    if (auto r = needSession(c)) return *r;
    Value body(c.body);
    std::string orderId = t.fromWire("VerifyRecord", body, "serverOrderId").textOr();
    std::string receipt = t.fromWire("VerifyRecord", body, "receipt").textOr();
    std::string wantedTransaction = t.fromWire("VerifyRecord", body, "transactionId").textOr();
    Value order =
        store.one("SELECT * FROM orders WHERE order_id = ? AND user_id = ?", {orderId, c.session["user_id"]});
    if (!order.isDict()) return Reply::error("no such order");
    std::string productId = order["product_id"].textOr();

    // Records the refusal with its reason and ends the order. It opens its own transaction, so it
    // must not be called while another one is open in this handler. The state = 0 condition leaves
    // a paid order paid when a bad receipt arrives for it later.
    auto reject = [&](const std::string& reason, const std::string& transactionId) {
      Store::Transaction tx(store);
      store.query(
          "INSERT INTO receipts(order_id, transaction_id, product_id, document, valid, reason, created) "
          "VALUES(?,?,?,?,0,?,?)",
          {orderId, transactionId, productId, Value::null(), reason, now()});
      // A bad receipt ends an open order, so the device stops waiting for it.
      store.query("UPDATE orders SET state = -1, updated = ? WHERE order_id = ? AND state = 0",
                  {now(), orderId});
      tx.commit();
      return Reply::error("receipt refused: " + reason);
    };

    // Failures in decoding or parsing are not handled one by one: they leave an empty wrapper or
    // payload, which the single test below catches.
    auto outer = platform::base64::decode(receipt);
    Value wrapper = outer ? Value::parseJson(*outer) : Value();
    std::string payloadText = wrapper["payload"].textOr();
    std::string signature = wrapper["signature"].textOr();
    auto payload = platform::base64::decode(payloadText);
    if (!wrapper.isDict() || !payload || signature.empty())
      return reject("not a store receipt", wantedTransaction);
    std::string secret = setting("store.receiptSecret").textOr("sandbox-store-secret");
    // The signature covers the decoded payload bytes, not their base64 text. The document is
    // parsed only after the signature matches.
    auto mac = platform::crypto::hmacSha256(secret, payload->data(), payload->size());
    if (!envelope::constantTimeEquals(platform::crypto::hex(mac), signature)) {
      return reject("bad signature", wantedTransaction);
    }
    Value doc = Value::parseJson(*payload);
    if (!doc.isDict()) return reject("receipt document is not a JSON object", wantedTransaction);
    // The bundle id configured for the app comes first, then the one the request states. If
    // neither is known, the comparison is skipped.
    std::string expectedBundle =
        appFor(c.appKey)["bundleId"].textOr(table.fromWire("CommonParams", body, "bundleId").textOr());
    if (!expectedBundle.empty() && doc["bundleId"].textOr() != expectedBundle) {
      return reject("receipt is for another app", wantedTransaction);
    }
    // Points into doc, so doc must stay unchanged while it is used. The first transaction that
    // fits is taken: same product, a non-empty id, the id the client asked for if it named one,
    // and a quantity of at least 1, where a missing quantity counts as 1.
    const Value* match = nullptr;
    if (const List* txs = doc["transactions"].list()) {
      for (const auto& tr : *txs) {
        if (tr["productId"].textOr() != productId || tr["transactionId"].textOr().empty()) continue;
        if (!wantedTransaction.empty() && tr["transactionId"].textOr() != wantedTransaction) continue;
        if (tr["quantity"].intOr(1) < 1) continue;
        match = &tr;
        break;
      }
    }
    if (!match) return reject("no transaction for product " + productId, wantedTransaction);
    std::string transactionId = (*match)["transactionId"].textOr();

    Store::Transaction tx(store);
    // Only accepted receipts count as use, so a transaction that was refused earlier can still
    // pay. If T1 has paid order A, sending it again for A answers ok and changes nothing, while
    // sending it for order B is refused.
    Value used =
        store.one("SELECT order_id FROM receipts WHERE transaction_id = ? AND valid = 1", {transactionId});
    if (used.isDict()) {
      if (used["order_id"].textOr() == orderId) return Reply::ok();  // a repeated verification
      // Ends this transaction first, because reject opens its own.
      tx.commit();
      return reject("transaction " + transactionId + " already paid another order", transactionId);
    }
    // A failed order stays failed even if a good receipt follows. No receipt row is written here,
    // so the transaction remains free to pay another order.
    if (order["state"].intOr() == -1) return Reply::error("order has failed");
    store.query(
        "INSERT INTO receipts(order_id, transaction_id, product_id, document, valid, created) "
        "VALUES(?,?,?,?,1,?)",
        {orderId, transactionId, productId, doc.toJson(), now()});
    // Written in the same transaction as the receipt, so an order does not become paid without the
    // record that uses up its store transaction.
    store.query("UPDATE orders SET state = 1, updated = ? WHERE order_id = ?", {now(), orderId});
    tx.commit();
    return Reply::ok();
  };

  operations["pathReportRole"] = [this, needSession, now](Call& c) {
    const BundleTable& t = table;
    (void)t;
    if (auto r = needSession(c)) return *r;
    Value body(c.body);
    Dict role;
    for (const char* f : {"zoneName", "zoneId", "roleId", "roleName", "roleLevel", "roleExtra"}) {
      const Value& v = t.fromWire("RoleInfo", body, f);
      if (!v.isNone()) role.set(f, v);
    }
    // Tested before anything is stored; the remaining role fields are optional and saved when
    // sent.
    if (isBlank(role["roleId"]) || isBlank(role["zoneId"]))
      return Reply::error("role report needs a zone and a role");
    // Each report is a new row, so earlier levels and names of a role remain as history.
    store.query("INSERT INTO roles(user_id, data, created) VALUES(?,?,?)",
                {c.session["user_id"], Value(role).toJson(), now()});
    return Reply::ok();
  };

  operations["pathAttribution"] = [this, T, now](Call& c) {
    const BundleTable& t = table;
    (void)t;
    const Value& data = c.body[T("keyAttribution")];
    // No login is needed: before one, the row carries the device id and a null user.
    store.query("INSERT INTO attribution(device_id, user_id, data, created) VALUES(?,?,?,?)",
                {c.deviceId, c.session["user_id"].isNone() ? Value::null() : c.session["user_id"],
                 data.toJson(), now()});
    return Reply::ok();
  };

  operations["pathServerEvent"] = [this, T, now](Call& c) {
    const BundleTable& t = table;
    (void)t;
    const Value& list = c.body[T("keyResultList")];
    // Type and content are turned into text, so numbers or nested values from the client can be
    // stored too. Events from before a login have a null user.
    store.query("INSERT INTO events(device_id, user_id, type, content, created) VALUES(?,?,?,?,?)",
                {c.deviceId, c.session["user_id"].isNone() ? Value::null() : c.session["user_id"],
                 list[T("keyEventType")].description(), list[T("keyEventContent")].description(), now()});
    return Reply::ok();
  };

  operations["pathServerText"] = [this, T, now](Call& c) {
    const BundleTable& t = table;
    (void)t;
    const Value& list = c.body[T("keyResultList")];
    std::string a = list[T("keyTextA")].textOr(), b = list[T("keyTextB")].textOr();
    const Value& items = list[T("keyTextList")];
    List answer;
    const Value& texts = setting("serverTexts");
    if (const List* l = items.list()) {
      for (const auto& item : *l) {
        std::string key = item.description();
        // The answer has one entry per requested item, in the same order, so the client can match
        // them by position. An item without a configured text gets a made-up one: "x" and "y" with
        // item "title" give "x/y/title".
        answer.push_back(texts[key].isText() ? texts[key] : Value(a + "/" + b + "/" + key));
      }
    }
    // Keeps the items as they were sent, apart from the answer built for them.
    store.query(
        "INSERT INTO server_texts(user_id, text_a, text_b, items, created) VALUES(?,?,?,?,?)",
        {c.session["user_id"].isNone() ? Value::null() : c.session["user_id"], a, b, items.toJson(), now()});
    return Reply::ok(Dict{{T("keyResultList"), answer}});
  };

  operations["pathPushConfig"] = [this, T, needSession](Call& c) {
    const BundleTable& t = table;
    (void)t;
    if (auto r = needSession(c)) return *r;
    const Value push = expandValue(setting("push"), c.baseUrl);
    std::string userId = c.session["user_id"].textOr();
    // Puts the session's user and the calling device into configured text, so one configuration
    // gives separate topics and client ids per player.
    auto fill = [&](std::string s) {
      for (auto [from, to] :
           {std::pair<std::string, std::string>{"{userId}", userId}, {"{deviceId}", c.deviceId}}) {
        for (std::size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
      }
      return s;
    };
    List topics;
    if (const List* l = push["topics"].list()) {
      for (const auto& tp : *l) {
        topics.push_back(Dict{{T("keyPushTopic"), fill(tp["topic"].textOr())},
                              {T("keyPushQos"), tp["qos"].intOr(0)},
                              {T("keyPushTopicType"), tp["type"].textOr()}});
      }
    }
    Dict cfg{{"host", push["host"].textOr("127.0.0.1")},
             {"port", push["port"].description()},
             {"userName", push["userName"].textOr()},
             {"password", push["password"].textOr()},
             {"clientId", fill(push["clientId"].textOr("sdk-{userId}-{deviceId}"))},
             {"keepAlive", push["keepAlive"].intOr(60)},
             {"topics", topics}};
    return Reply::ok(Dict{{T("keyPushConfig"), t.toWire("PushConfig", cfg)}});
  };

  // Removes the account and what leads to it in one transaction, so no login, phone or outside
  // identity is left pointing at a missing account. Deleting the tokens by user also ends the
  // sessions on other devices. Orders and receipts are kept, so a store transaction that has paid
  // once still counts as used.
  operations["pathDeleteAccount"] = [this, needSession](Call& c) {
    const BundleTable& t = table;
    (void)t;
    if (auto r = needSession(c)) return *r;
    Value userId = c.session["user_id"];
    Store::Transaction tx(store);
    for (const char* sql :
         {"DELETE FROM tokens WHERE user_id = ?", "DELETE FROM identities WHERE user_id = ?",
          "DELETE FROM phone_links WHERE user_id = ?", "DELETE FROM roles WHERE user_id = ?",
          "DELETE FROM accounts WHERE user_id = ?"}) {
      store.query(sql, {userId});
    }
    tx.commit();
    return Reply::ok();
  };
}

}  // namespace sandbox
