// Accounts and logins: password hashes, tokens and sessions, the account as the device reads
// it, and the operations that log in, make, link and delete accounts.
#include <openssl/evp.h>

#include "platform/security/crypto.h"
#include "sandbox/envelope.h"
#include "sandbox/operations/operations.h"

namespace sandbox {

// Takes the MD5 hex text of a password, not the plain password. The text goes into PBKDF2 as it
// stands, so the same digest in upper case would give another hash. The salt is also used as text
// and not decoded from hex; checkPassword must treat both the same way.
std::string Server::Impl::hashPassword(const std::string& md5Hex) const {
  std::string salt = randomHex(16);
  unsigned char out[32];
  PKCS5_PBKDF2_HMAC(md5Hex.data(), static_cast<int>(md5Hex.size()),
                    reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                    hashIterations, EVP_sha256(), sizeof out, out);
  // Each hash carries its own iteration count and salt, so a new hashIterations affects only
  // hashes made later and old ones still check.
  return "pbkdf2-sha256$" + std::to_string(hashIterations) + "$" + salt + "$" +
         platform::crypto::hex(out, sizeof out);
}

// Derives the hash again with the count and salt found in the stored text, not with
// hashIterations. Stored text that does not split into four parts is refused, and so is the empty
// text of an account that has no password hash.
bool Server::Impl::checkPassword(const std::string& md5Hex, const std::string& stored) const {
  // pbkdf2-sha256$iterations$salt$hash
  auto a = stored.find('$'), b = stored.find('$', a + 1), c = stored.find('$', b + 1);
  // In "pbkdf2-sha256$1000$ab$cd" the separators are at 13, 18 and 21, so the count is the 4
  // characters from 14. If one is not found, npos + 1 wraps to 0 and the next search starts over,
  // so all three need the test.
  if (a == std::string::npos || b == std::string::npos || c == std::string::npos) return false;
  int iterations = 0;
  try {
    // stoi throws on text that is no number and on one too large for int; both count as a failed
    // check.
    iterations = std::stoi(stored.substr(a + 1, b - a - 1));
  } catch (...) {
    return false;
  }
  // PBKDF2 needs at least one round, and the upper bound limits how long a single stored row can
  // keep a login busy.
  if (iterations < 1 || iterations > 10000000) return false;
  std::string salt = stored.substr(b + 1, c - b - 1);
  unsigned char out[32];
  PKCS5_PBKDF2_HMAC(md5Hex.data(), static_cast<int>(md5Hex.size()),
                    reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                    iterations, EVP_sha256(), sizeof out, out);
  // The comparison takes the same time wherever the texts differ, so timing does not tell how much
  // of the hash matched.
  return envelope::constantTimeEquals(platform::crypto::hex(out, sizeof out), stored.substr(c + 1));
}

// The plain token exists only in the return value and cannot be read back from the table later.
// Other tokens of the user are left alone, so a login on one device does not end the session on
// another.
std::string Server::Impl::issueToken(const std::string& userId, const std::string& deviceId,
                                     const std::string& appKey) {
  std::string token = randomHex(24);
  // Only a digest of the token is kept: a copied database does not hand out sessions.
  store.query(
      "INSERT INTO tokens(token_hash, user_id, device_id, app_key, expires) VALUES(?,?,?,?,?)",
      {sha256Hex(token), userId, deviceId, appKey, static_cast<long long>(nowSeconds() + tokenLifetime)});
  return token;
}

// Finds the login that a request body claims. The token digest and the user id must belong to the
// same row, so a valid token sent with another user's id finds nothing. An empty Dict means no
// session.
Dict Server::Impl::sessionFor(const Dict& body) {
  const Value& user = body[table.text("keyUser", "user")];
  std::string token = user[table.text("keyToken", "token")].textOr();
  std::string id = user[table.text("keyId", "id")].textOr();
  if (token.empty() || id.empty()) return {};
  // The join also brings the account's name and login type and drops tokens whose account is gone.
  // A token ends in the very second stored in expires, because the test is strictly greater.
  Value row = store.one(
      "SELECT t.user_id, t.device_id, t.app_key, t.token_hash, a.name, a.login_type FROM tokens t "
      "JOIN accounts a ON a.user_id = t.user_id WHERE t.token_hash = ? AND t.user_id = ? AND t.expires > ?",
      {sha256Hex(token), id, static_cast<long long>(nowSeconds())});
  return row.isDict() ? *row.dict() : Dict{};
}

// Gives empty text when the device has no row, so callers must treat empty as "no key".
std::string Server::Impl::deviceSignKey(const std::string& deviceId) {
  return store.one("SELECT sign_key FROM devices WHERE device_id = ?", {deviceId})["sign_key"].textOr();
}

// The row holds every column, password_hash included, so it must go through accountWire before it
// reaches a client. Empty when there is no such account.
Dict Server::Impl::accountRow(const std::string& userId) {
  Value r = store.one("SELECT * FROM accounts WHERE user_id = ?", {userId});
  return r.isDict() ? *r.dict() : Dict{};
}

// Makes an account under a generated name, such as "guest" and eight digits. With an empty md5 the
// password hash stays null, and checkPassword refuses such an account until a password is set.
// Callers must test for an empty result.
Dict Server::Impl::newAccount(const std::string& namePrefix, int loginType, const std::string& md5,
                              const Call& c) {
  // A failed insert, for example on a name already in use, is tried again with a new name and a
  // new user id. After 20 failures the caller gets an empty Dict.
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::string name = namePrefix + ops::randomDigits(8);
    std::string userId = "u" + randomHex(6);
    std::string err;
    store.query(
        "INSERT INTO accounts(user_id, name, password_hash, login_type, device_id, app_key, created) "
        "VALUES(?,?,?,?,?,?,?)",
        {userId, name, md5.empty() ? Value::null() : Value(hashPassword(md5)), loginType, c.deviceId,
         c.appKey, ops::now()},
        &err);
    if (err.empty()) return accountRow(userId);
  }
  return {};
}

// Picks the fields a client may see one by one, so the password hash of the row stays behind. The
// flags cover Facebook and VK only; a partner identity is not reported.
Dict Server::Impl::accountWire(const Dict& account, const Dict& extra) {
  std::string userId = account["user_id"].textOr();
  Dict f;
  f.set("userId", userId);
  f.set("name", account["name"]);
  f.set("loginType", account["login_type"].intOr());
  // An account can have several phones; the one linked first is shown, and rowid settles links
  // with an equal created time.
  Value phone = store.one(
      "SELECT phone_key FROM phone_links WHERE user_id = ? ORDER BY created, rowid LIMIT 1", {userId});
  if (phone.isDict()) {
    std::string key = phone["phone_key"].textOr();
    // Cuts the area code off the key: "7-9001234567" becomes "9001234567". A key with no dash
    // would stay whole, since npos + 1 is 0.
    f.set("phone", key.substr(key.find('-') + 1));
  }
  auto bound = [&](const char* provider) {
    return store.one("SELECT 1 AS b FROM identities WHERE user_id = ? AND provider = ?", {userId, provider})
        .isDict();
  };
  f.set("facebookBound", bound("facebook"));
  f.set("vkBound", bound("vk"));
  // Set last, so an extra field replaces an account field of the same name.
  for (const auto& [k, v] : extra) f.set(k, v);
  return table.toWire("AccountInfo", f);
}

// The common end of the successful logins. Each call stores a new token, so it belongs after the
// last check that can refuse, and the account must not be empty because its user_id goes into the
// token row.
Dict Server::Impl::loginAnswer(const Call& call, const Dict& account, const Dict& extra, bool isNew) {
  Dict fields = extra;
  // Token and isNewAccount are set after the copy of extra, so a caller cannot override them by
  // accident.
  fields.set("token", issueToken(account["user_id"].textOr(), call.deviceId, call.appKey));
  fields.set("isNewAccount", isNew);
  Dict data;
  data.set(table.text("keyUser", "user"), accountWire(account, fields));
  data.set(table.text("keyNoticeList", "notices"), configuredNotices("notices.login", call.baseUrl));
  std::string noticeUrl = expandValue(setting("loginNoticeUrl"), call.baseUrl).textOr();
  // The key is left out altogether when no address is configured, rather than sent with empty
  // text.
  if (!noticeUrl.empty()) data.set(table.text("keyLoginNoticeUrl", "loginNoticeUrl"), noticeUrl);
  return data;
}

// Can run again on a filled database: an account whose name exists is skipped whole. A password or
// phone changed later in the configuration therefore does not reach an account already stored.
void Server::Impl::seedAccounts() {
  const List* accounts = setting("accounts").list();
  if (!accounts) return;
  for (const auto& a : *accounts) {
    std::string name = a["name"].textOr();
    if (!ops::validAccountName(name)) continue;
    if (store.one("SELECT 1 AS x FROM accounts WHERE name = ?", {name}).isDict()) continue;
    // A ready MD5 wins; the plain password is hashed only when there is none. An entry that gives
    // neither in usable form makes no account.
    std::string md5 = a["passwordMd5"].textOr();
    if (md5.empty() && a["password"].isText())
      md5 = envelope::md5Hex(std::string_view(*a["password"].text()));
    if (!ops::isMd5Hex(md5)) continue;
    std::string userId = a["userId"].textOr("u" + randomHex(6));
    store.query("INSERT INTO accounts(user_id, name, password_hash, login_type, created) VALUES(?,?,?,?,?)",
                {userId, name, hashPassword(md5), a["loginType"].intOr(login_type::kByName), ops::now()});
    std::string phone = ops::digitsOnly(a["phone"].textOr());
    if (!phone.empty()) {
      // The key must have the form phoneKey builds: area code "+7" and phone "900 123" give
      // "7-900123". The area code is not cut from the phone here, so the configured phone has to
      // be the national number.
      store.query("INSERT OR IGNORE INTO phone_links(phone_key, user_id, created) VALUES(?,?,?)",
                  {ops::digitsOnly(a["areaCode"].textOr()) + "-" + phone, userId, ops::now()});
    }
  }
}

namespace {

// An outside sign-in service: its name in the identities table and the login type of the
// accounts it makes.
struct Provider {
  const char* typeEntry;  // string-table value of keyLoginType
  const char* name;
  int loginType;
};
// The name is also the key under socialAccounts and the prefix of generated account names.
// Changing it would part the stored identities from their accounts.
constexpr Provider kProviders[] = {{"loginTypeFacebook", "facebook", login_type::kFacebook},
                                   {"loginTypeVk", "vk", login_type::kVk},
                                   {"loginTypePartner", "partner", login_type::kPartner}};

// The test accounts of an outside service (the configuration's socialAccounts.<provider>, the
// same identities the device profile's sign-in stand-ins answer with) are the identities a
// sign-in can prove: an id of that list is taken only with its own access token. Ids outside
// the list stay open to development clients, as before. Empty when the sign-in may go on.
std::string socialIdentityRefusal(const Value& testAccounts, const std::string& provider,
                                  const std::string& externalId, const std::string& token) {
  const List* accounts = testAccounts[provider].list();
  if (!accounts) return {};
  for (const auto& a : *accounts) {
    // The first entry with this id decides; a second one with the same id and another token is not
    // reached.
    if (a["userId"].textOr() != externalId) continue;
    if (a["accessToken"].textOr() == token) return {};
    return "the " + provider + " token does not belong to test account " + externalId;
  }
  return {};
}

// A fresh plain password for each guest and outside sign-in keeps the by-name login of the
// SDK's log-in-again rule working for those accounts.
std::string freshPassword(Server::Impl& m, const Dict& account) {
  std::string plain = randomHex(8);
  m.store.query("UPDATE accounts SET password_hash = ? WHERE user_id = ?",
                {m.hashPassword(envelope::md5Hex(std::string_view(plain))), account["user_id"]});
  return plain;
}

// A Facebook, VK or partner sign-in: the identity maps to one account, made on first use.
Reply thirdPartyLogin(Server::Impl& m, Call& c, const Value& third) {
  auto T = [&m](const char* entry) { return m.tableText(entry); };
  std::string type = third[T("keyLoginType")].textOr();
  const Provider* provider = nullptr;
  for (const auto& p : kProviders) {
    if (type == T(p.typeEntry)) provider = &p;
  }
  if (!provider) return Reply::error("unknown sign-in type '" + type + "'");
  const Value& user = third[T("keyUser")];
  std::string externalId = user[T("keyId")].textOr();
  if (externalId.empty() || externalId.size() > 256 || user[T("keyToken")].textOr().empty()) {
    return Reply::error("sign-in needs an id and a token");
  }
  if (std::string refusal = socialIdentityRefusal(m.setting("socialAccounts"), provider->name, externalId,
                                                  user[T("keyToken")].textOr());
      !refusal.empty()) {
    return Reply::error(refusal);
  }
  Store::Transaction tx(m.store);
  Value link = m.store.one("SELECT user_id FROM identities WHERE provider = ? AND external_id = ?",
                           {provider->name, externalId});
  Dict account;
  bool isNew = false;
  if (link.isDict()) {
    account = m.accountRow(link["user_id"].textOr());
  } else {
    account = m.newAccount(std::string(provider->name) + "_", provider->loginType, "", c);
    if (account.empty()) return Reply::error("cannot create the account");
    m.store.query("INSERT INTO identities(provider, external_id, user_id, created) VALUES(?,?,?,?)",
                  {provider->name, externalId, account["user_id"], ops::now()});
    isNew = true;
  }
  std::string plain = freshPassword(m, account);
  tx.commit();
  return Reply::ok(m.loginAnswer(c, account, Dict{{"password", plain}}, isNew));
}

// Links an outside identity to the logged-in account; one identity belongs to one account.
Reply bindIdentity(Server::Impl& m, Call& c, const std::string& provider, const char* typeEntry) {
  auto T = [&m](const char* entry) { return m.tableText(entry); };
  const Value& third = c.body[T("keyThirdParty")];
  if (third[T("keyLoginType")].textOr() != T(typeEntry)) return Reply::error("wrong sign-in type");
  std::string externalId = third[T("keyUser")][T("keyId")].textOr();
  std::string token = third[T("keyUser")][T("keyToken")].textOr();
  if (externalId.empty() || externalId.size() > 256 || token.empty()) {
    return Reply::error("sign-in needs an id and a token");
  }
  if (std::string refusal = socialIdentityRefusal(m.setting("socialAccounts"), provider, externalId, token);
      !refusal.empty()) {
    return Reply::error(refusal);
  }
  std::string userId = c.session["user_id"].textOr();
  Store::Transaction tx(m.store);
  Value link = m.store.one("SELECT user_id FROM identities WHERE provider = ? AND external_id = ?",
                           {provider, externalId});
  if (link.isDict() && link["user_id"].textOr() != userId) {
    return Reply::error("this " + provider + " identity is linked to another account");
  }
  if (m.store
          .one("SELECT 1 AS x FROM identities WHERE provider = ? AND user_id = ? AND external_id <> ?",
               {provider, userId, externalId})
          .isDict()) {
    return Reply::error("this account is already linked to another " + provider + " identity");
  }
  m.store.query("INSERT OR IGNORE INTO identities(provider, external_id, user_id, created) VALUES(?,?,?,?)",
                {provider, externalId, userId, ops::now()});
  tx.commit();
  return Reply::ok(Dict{{T("keyUser"), m.accountWire(m.accountRow(userId))}});
}

}  // namespace

Reply Server::Impl::guestLogin(Call& c) {
  const Value& third = c.body[tableText("keyThirdParty")];
  if (third.isDict()) return thirdPartyLogin(*this, c, third);
  // A device that comes back without its saved guest (a reinstall) gets the same guest.
  Store::Transaction tx(store);
  Dict account;
  bool isNew = false;
  Value existing = c.deviceId.empty() ? Value()
                                      : store.one(
                                            "SELECT * FROM accounts WHERE login_type = ? AND device_id = ? "
                                            "ORDER BY created DESC LIMIT 1",
                                            {login_type::kGuest, c.deviceId});
  if (existing.isDict()) {
    account = *existing.dict();
  } else {
    account = newAccount("guest", login_type::kGuest, "", c);
    if (account.empty()) return Reply::error("cannot create the guest account");
    isNew = true;
  }
  std::string plain = freshPassword(*this, account);
  tx.commit();
  return Reply::ok(loginAnswer(c, account, Dict{{"password", plain}}, isNew));
}

Reply Server::Impl::registerAccount(Call& c) {
  std::string name = c.body[tableText("keyName")].textOr();
  std::string password = c.body[tableText("keyPassword")].textOr();
  if (!ops::validAccountName(name)) return Reply::error("account name must be 3 to 32 visible characters");
  if (!ops::isMd5Hex(password))
    return Reply::error("password must be the lower-case MD5 hex of the password");
  std::string userId = "u" + randomHex(6);
  std::string err;
  store.query(
      "INSERT INTO accounts(user_id, name, password_hash, login_type, device_id, app_key, created) "
      "VALUES(?,?,?,?,?,?,?)",
      {userId, name, hashPassword(password), login_type::kRegistered, c.deviceId, c.appKey, ops::now()},
      &err);
  if (!err.empty()) return Reply::error("account name '" + name + "' is taken");
  return Reply::ok(loginAnswer(c, accountRow(userId), {}, true));
}

Reply Server::Impl::passwordLogin(Call& c) {
  std::string name = c.body[tableText("keyName")].textOr();
  std::string password = c.body[tableText("keyPassword")].textOr();
  Value row = name.empty() ? Value() : store.one("SELECT * FROM accounts WHERE name = ?", {name});
  if (!row.isDict()) return Reply::error("wrong account name or password");
  // Failed logins are counted per account: past the limit the account refuses every password
  // (the right one too) until its window ends.
  std::string account = row["user_id"].textOr();
  std::int64_t now = nowSeconds();
  if (std::int64_t wait = loginFailures.blockedFor(account, now)) {
    return Reply::error("too many failed logins for this account; try again in " + std::to_string(wait) +
                        " seconds");
  }
  if (!checkPassword(password, row["password_hash"].textOr())) {
    loginFailures.fail(account, now);
    return Reply::error("wrong account name or password");
  }
  loginFailures.clear(account);
  return Reply::ok(loginAnswer(c, *row.dict(), {}, false));
}

Reply Server::Impl::refreshToken(Call& c) {
  // The old token ends here, so a leaked one cannot outlive its refresh.
  store.query("DELETE FROM tokens WHERE token_hash = ?", {c.session["token_hash"]});
  return Reply::ok(loginAnswer(c, accountRow(c.session["user_id"].textOr()), {}, false));
}

Reply Server::Impl::phoneLogin(Call& c) {
  std::string key = phoneKey(c);
  if (key.empty()) return Reply::error("invalid phone number");
  std::string code = c.body[tableText("keyVerifyCode")].textOr();
  std::string name = c.body[tableText("keyName")].textOr();
  Store::Transaction tx(store);
  if (std::string refusal = verifyCode(key, code, false); !refusal.empty()) {
    tx.commit();  // codes ended by wrong tries stay ended
    return Reply::error(refusal);
  }
  List linked = store.query(
      "SELECT a.* FROM phone_links p JOIN accounts a ON a.user_id = p.user_id WHERE p.phone_key = ? ORDER "
      "BY p.created, p.rowid",
      {key});
  Dict account;
  bool isNew = false;
  if (!name.empty()) {
    for (const auto& a : linked) {
      if (a["name"].textOr() == name) account = *a.dict();
    }
    if (account.empty()) return Reply::error("no account '" + name + "' uses this phone");
  } else if (linked.size() > 1) {
    // Several accounts share the phone: the player picks one and logs in again with its name
    // and the same code, so the code stays open.
    List choices;
    for (const auto& a : linked) choices.push_back(accountWire(*a.dict()));
    Dict user = table.toWire("AccountInfo", Dict{{"linkedAccounts", choices}});
    tx.commit();
    return Reply::ok(Dict{{tableText("keyUser"), user}});
  } else if (linked.size() == 1) {
    account = *linked.front().dict();
  } else {
    account = newAccount("p", login_type::kPhone, "", c);
    if (account.empty()) return Reply::error("cannot create the account");
    store.query("INSERT INTO phone_links(phone_key, user_id, created) VALUES(?,?,?)",
                {key, account["user_id"], ops::now()});
    isNew = true;
  }
  checkCode(key, code, true);
  tx.commit();
  return Reply::ok(loginAnswer(c, accountRow(account["user_id"].textOr()), {}, isNew));
}

Reply Server::Impl::bindFacebook(Call& c) {
  return bindIdentity(*this, c, "facebook", "loginTypeFacebook");
}

Reply Server::Impl::bindVk(Call& c) {
  return bindIdentity(*this, c, "vk", "loginTypeVk");
}

Reply Server::Impl::deleteAccount(Call& c) {
  Value userId = c.session["user_id"];
  Store::Transaction tx(store);
  for (const char* sql : {"DELETE FROM tokens WHERE user_id = ?", "DELETE FROM identities WHERE user_id = ?",
                          "DELETE FROM phone_links WHERE user_id = ?", "DELETE FROM roles WHERE user_id = ?",
                          "DELETE FROM accounts WHERE user_id = ?"}) {
    store.query(sql, {userId});
  }
  tx.commit();
  return Reply::ok();
}

}  // namespace sandbox
