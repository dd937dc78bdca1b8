#include "sdk/account/account_store.h"

#include <algorithm>
#include <cstdlib>

#include "platform/device/environment.h"
#include "platform/security/keychain.h"
#include "sdk/config/sdk_config.h"

namespace sdk {

namespace {

std::shared_ptr<StringTable> strings() {
  return SdkConfig::shared().stringTable();
}
// Returned by value, because the string table pointer is a temporary that is gone once the
// statement ends.
std::string currentKey() {
  return str(strings()->keyCurrentAccount);
}
std::string savedKey() {
  return str(strings()->keySavedAccounts);
}

// An empty key, a missing entry and text that is not JSON all answer an absent Value, so callers
// have one case to handle.
Value readEntry(const std::string& key) {
  if (key.empty()) return {};
  auto text = platform::Keychain::shared().readText(AccountStore::storageService(), key);
  if (!text) return {};
  Value v = Value::parseJson(*text);
  return v.isError() ? Value() : v;
}

bool writeEntry(const std::string& key, const Value& value) {
  if (key.empty()) return false;
  return platform::Keychain::shared().writeText(AccountStore::storageService(), key, value.toJson());
}

AccountStore*& instanceSlot() {
  static AccountStore* instance = nullptr;
  return instance;
}

// Times compare as numbers: "10" is later than "9", which a text comparison would reverse. Absent
// or non-numeric text counts as 0 and sorts last among non-negative times.
double loginTimeOf(const Text& t) {
  if (!t) return 0;
  char* end = nullptr;
  double v = std::strtod(t->c_str(), &end);
  return end == t->c_str() ? 0 : v;
}

}  // namespace

// The instance is created once and never deleted, so it stays usable while other statics are
// destroyed at exit.
AccountStore& AccountStore::shared() {
  static std::once_flag once;
  std::call_once(once, [] { instanceSlot() = new AccountStore(); });
  return *instanceSlot();
}

void AccountStore::resetForTesting() {
  shared().current_.reset();
}

std::string AccountStore::storageService() {
  return platform::Environment::shared().bundleId();
}

AccountPtr AccountStore::current() {
  auto& self = shared();
  // A null result is not remembered, so the next call reads the keychain again.
  if (!self.current_) self.current_ = AccountInfo::fromStored(readEntry(currentKey()));
  return self.current_;
}

void AccountStore::setCurrent(const AccountPtr& account) {
  if (!account) return;
  // Memory shares the caller's object, with isNewAccount intact; the stored copy lacks that flag.
  // Later edits to the object show in current() but are stored only by another setCurrent.
  shared().current_ = account;
  writeEntry(currentKey(), Value(account->storedForm()));
}

void AccountStore::clearCurrent() {
  shared().current_.reset();
  auto key = currentKey();
  if (!key.empty()) platform::Keychain::shared().remove(storageService(), key);
}

List AccountStore::readSaved() {
  Value v = readEntry(savedKey());
  auto l = v.list();
  return l ? *l : List();
}

bool AccountStore::writeSaved(const List& saved) {
  return writeEntry(savedKey(), Value(saved));
}

bool AccountStore::saveAccount(const AccountPtr& account) {
  if (!account || str(account->userId).empty()) return false;
  List saved = readSaved();
  Value form(account->storedForm());
  bool replaced = false;
  for (Value& entry : saved) {
    auto existing = AccountInfo::fromStored(entry);
    if (existing && existing->userId == account->userId) {
      entry = form;
      replaced = true;
      break;
    }
  }
  // The form is moved only when no entry took a copy of it in the loop.
  if (!replaced) saved.push_back(std::move(form));
  writeSaved(saved);
  return true;
}

bool AccountStore::removeAccountByName(const std::string& name) {
  auto found = findByName(name);
  return found && removeAccount(str(found->userId));
}

bool AccountStore::removeAccount(const std::string& userId) {
  if (userId.empty()) return false;
  List saved = readSaved();
  for (auto it = saved.begin(); it != saved.end(); ++it) {
    auto existing = AccountInfo::fromStored(*it);
    if (existing && str(existing->userId) == userId) {
      saved.erase(it);
      writeSaved(saved);
      return true;
    }
  }
  return false;
}

std::vector<AccountPtr> AccountStore::allAccounts() {
  std::vector<AccountPtr> out;
  for (const Value& entry : readSaved())
    if (auto a = AccountInfo::fromStored(entry)) out.push_back(std::move(a));
  return out;
}

AccountPtr AccountStore::findByName(const Text& name) {
  if (!name || name->empty()) return nullptr;
  for (auto& a : allAccounts())
    if (a->name == name) return a;
  return nullptr;
}

AccountPtr AccountStore::findByUserId(const std::string& userId) {
  if (userId.empty()) return nullptr;
  for (auto& a : allAccounts())
    if (str(a->userId) == userId) return a;
  return nullptr;
}

AccountPtr AccountStore::findByLoginType(std::int64_t type) {
  for (auto& a : allAccounts())
    if (a->loginType == type) return a;
  return nullptr;
}

// Reads the keychain entry rather than the account in memory. Keys the table lacks and values the
// entry lacks are left out, so the result may be an empty dictionary.
std::optional<Dict> AccountStore::currentUserDictionary() {
  Value stored = readEntry(currentKey());
  const Dict* d = stored.dict();
  if (!d) return std::nullopt;
  // Holds the table for the whole loop, which keeps pointers into it.
  auto t = strings();
  Dict out;
  for (const Text* key : {&t->keyId, &t->keyAccountName, &t->keyToken}) {
    if (!*key) continue;
    const Value& v = stored.atPath(**key);
    if (!v.isAbsent()) out.set(**key, v);
  }
  return out;
}

std::string AccountStore::iconEntryFor(std::int64_t loginType) {
  switch (loginType) {
    case AccountInfo::kRegistered:
    case AccountInfo::kByName:
      return "iconAccountName";
    case AccountInfo::kPhone:
      return "iconAccountPhone";
    case AccountInfo::kFacebook:
      return "iconAccountFacebook";
    case AccountInfo::kVk:
      return "iconAccountVk";
    // Guest, partner and unknown login types share the guest icon.
    default:
      return "iconAccountGuest";
  }
}

std::vector<AccountRow> AccountStore::savedRows() {
  std::vector<AccountRow> rows;
  for (auto& a : allAccounts())
    rows.push_back({str(a->name), iconEntryFor(a->loginType), a->lastLoginTime, str(a->userId)});
  std::stable_sort(rows.begin(), rows.end(), [](const AccountRow& x, const AccountRow& y) {
    return loginTimeOf(x.lastLoginTime) > loginTimeOf(y.lastLoginTime);
  });
  return rows;
}

}  // namespace sdk
