// Codes and passwords: verification codes sent to phones, and the password changes and phone
// links they allow.
#include <algorithm>

#include "sandbox/operations/operations.h"

namespace sandbox {

// Builds the key under which codes, links and failure counts of a phone are kept, such as
// "86-13800000000". Empty means invalid. A missing area code gives "-13800000000", which is a
// different key.
std::string Server::Impl::phoneKey(const Call& c) const {
  std::string given = c.body[table.text("keyPhone")].textOr();
  std::string phone = ops::digitsOnly(given);
  std::string area = ops::digitsOnly(c.body[table.text("keyAreaCode")].textOr());
  // The SDK's phone pages send the full international number ("+8613800000000") beside its
  // area code: the same phone as the national number with that area code.
  std::size_t first = given.find_first_not_of(" \t");
  // Only a leading plus marks the number as international. Without it, 7001234567 with area code 7
  // stays whole, since a national number may begin with the same digit. The size test keeps at
  // least one digit.
  if (first != std::string::npos && given[first] == '+' && !area.empty() && phone.size() > area.size() &&
      phone.compare(0, area.size(), area) == 0)
    phone.erase(0, area.size());
  // The length is judged after the area code is cut off.
  if (phone.size() < 4 || phone.size() > 20 || area.size() > 6) return {};
  return area + "-" + phone;
}

// Tests a code without counting failures; verifyCode adds the counting. With consume false the
// code can be used again, so a caller can settle everything else first and spend it at the end.
bool Server::Impl::checkCode(const std::string& key, const std::string& code, bool consume) {
  if (code.empty() || code.size() > 16) return false;
  Value row = store.one(
      "SELECT id FROM sms_codes WHERE phone_key = ? AND code = ? AND used = 0 AND expires > ? ORDER BY id "
      "DESC LIMIT 1",
      {key, code, ops::now()});
  if (!row.isDict()) return false;
  if (consume) store.query("UPDATE sms_codes SET used = 1 WHERE id = ?", {row["id"]});
  return true;
}

// Returns empty text when the code is good, otherwise the refusal to show. Two counts run side by
// side: codeFailures blocks the phone for a time, even for the right code, while codeTries ends
// the open codes.
std::string Server::Impl::verifyCode(const std::string& key, const std::string& code, bool consume) {
  std::int64_t now = nowSeconds();
  if (std::int64_t wait = codeFailures.blockedFor(key, now)) {
    return "too many wrong verification codes for this phone; try again in " + std::to_string(wait) +
           " seconds";
  }
  if (checkCode(key, code, consume)) {
    codeFailures.clear(key);
    codeTries.clear(key);
    return {};
  }
  codeFailures.fail(key, now);
  // With a limit of 3, the try that brings the count to 3 ends the codes. A limit of zero or less
  // turns this off. The update runs in the caller's transaction, so the caller must commit on
  // refusal too.
  if (codeTries.limit() > 0 && codeTries.fail(key, now) >= codeTries.limit()) {
    // A few wrong tries end the phone's codes, so each code allows only a few guesses.
    endOpenCodes(key);
    codeTries.clear(key);
    return "wrong verification code; the codes sent to this phone have ended, ask for a new one";
  }
  return "wrong or expired verification code";
}

void Server::Impl::endOpenCodes(const std::string& key) {
  store.query("UPDATE sms_codes SET used = 1 WHERE phone_key = ? AND used = 0", {key});
}

Reply Server::Impl::sendCode(Call& c) {
  std::string key = phoneKey(c);
  if (key.empty()) return Reply::error("invalid phone number");
  std::string phone = key.substr(key.find('-') + 1);
  const Value& fixed = setting("codes.fixed");
  std::string code = fixed[key].textOr(fixed[phone].textOr());
  if (code.empty())
    code = ops::randomDigits(
        static_cast<std::size_t>(std::clamp<std::int64_t>(setting("codes.length").intOr(6), 4, 10)));
  std::int64_t lifetime = setting("codes.lifetimeSeconds").intOr(300);
  // Only the newest code of a phone is good: a code sent earlier ends here.
  Store::Transaction tx(store);
  endOpenCodes(key);
  codeTries.clear(key);
  store.query("INSERT INTO sms_codes(phone_key, code, code_type, created, expires) VALUES(?,?,?,?,?)",
              {key, code, c.body[tableText("keyCodeType")].description(), ops::now(), ops::now() + lifetime});
  tx.commit();
  return Reply::ok();
}

Reply Server::Impl::resetPassword(Call& c) {
  std::string key = phoneKey(c);
  if (key.empty()) return Reply::error("invalid phone number");
  std::string password = c.body[tableText("keyNewPassword")].textOr();
  if (!ops::isMd5Hex(password))
    return Reply::error("password must be the lower-case MD5 hex of the password");
  Store::Transaction tx(store);
  if (std::string refusal = verifyCode(key, c.body[tableText("keyVerifyCode")].textOr(), false);
      !refusal.empty()) {
    tx.commit();  // codes ended by wrong tries stay ended
    return Reply::error(refusal);
  }
  List linked = store.query(
      "SELECT a.user_id, a.name FROM phone_links p JOIN accounts a ON a.user_id = p.user_id WHERE "
      "p.phone_key = ? ORDER BY p.created, p.rowid",
      {key});
  if (linked.empty()) return Reply::error("no account uses this phone");
  // The logged-in account when it uses this phone, else the first account linked to it.
  Value target = linked.front();
  for (const auto& a : linked) {
    if (!c.session.empty() && a["user_id"].textOr() == c.session["user_id"].textOr()) target = a;
  }
  store.query("UPDATE accounts SET password_hash = ? WHERE user_id = ?",
              {hashPassword(password), target["user_id"]});
  checkCode(key, c.body[tableText("keyVerifyCode")].textOr(), true);
  tx.commit();
  return Reply::ok(Dict{{tableText("keyUser"), Dict{{tableText("keyAccountName"), target["name"]}}}});
}

Reply Server::Impl::changePassword(Call& c) {
  std::string oldPassword = c.body[tableText("keyOldPassword")].textOr();
  std::string newPassword = c.body[tableText("keyNewPassword")].textOr();
  if (!ops::isMd5Hex(newPassword))
    return Reply::error("password must be the lower-case MD5 hex of the password");
  Value row = store.one("SELECT password_hash FROM accounts WHERE user_id = ?", {c.session["user_id"]});
  if (!checkPassword(oldPassword, row["password_hash"].textOr()))
    return Reply::error("wrong current password");
  store.query("UPDATE accounts SET password_hash = ? WHERE user_id = ?",
              {hashPassword(newPassword), c.session["user_id"]});
  return Reply::ok();
}

Reply Server::Impl::bindPhone(Call& c) {
  std::string key = phoneKey(c);
  if (key.empty()) return Reply::error("invalid phone number");
  Store::Transaction tx(store);
  if (std::string refusal = verifyCode(key, c.body[tableText("keyVerifyCode")].textOr(), true);
      !refusal.empty()) {
    tx.commit();  // codes ended by wrong tries stay ended
    return Reply::error(refusal);
  }
  store.query("INSERT OR IGNORE INTO phone_links(phone_key, user_id, created) VALUES(?,?,?)",
              {key, c.session["user_id"], ops::now()});
  tx.commit();
  return Reply::ok();
}

}  // namespace sandbox
