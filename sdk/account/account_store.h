// The player's accounts on this device: the one logged in now and every account that has logged
// in here, in the order they were first saved. Both live in the keychain (they hold the login
// token and the password hash), never in the user defaults. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/account/account_info.h"

namespace sdk {

// One row of the account-list page: the icon is named by its UI theme entry. Two records may
// share a name; the user id is what tells the row's own record apart.
struct AccountRow {
  std::string name;
  std::string iconEntry;  // "iconAccountName", "iconAccountPhone", ...
  Text lastLoginTime;
  std::string userId;
};

class AccountStore {
 public:
  static AccountStore& shared();
  // Tests only, by convention: forgets the in-memory current account (what is stored stays).
  static void resetForTesting();

  // The current account: the one in memory, else the stored one (kept from then on).
  static AccountPtr current();
  // Ignored for null; otherwise it becomes current and is stored.
  static void setCurrent(const AccountPtr& account);
  static void clearCurrent();

  // False for null or an empty userId; otherwise replaces the first saved record with the same
  // userId in place, or appends.
  static bool saveAccount(const AccountPtr& account);
  // Removes the saved record of the account with that name; whether one was removed.
  static bool removeAccountByName(const std::string& name);
  // Removes the saved record with that user id (saved records are unique by it); whether one
  // was removed.
  static bool removeAccount(const std::string& userId);
  static std::vector<AccountPtr> allAccounts();
  static AccountPtr findByName(const Text& name);
  static AccountPtr findByUserId(const std::string& userId);
  static AccountPtr findByLoginType(std::int64_t type);
  // The id, name and token of the stored current account, under the same keys; nothing when no
  // current account is stored.
  static std::optional<Dict> currentUserDictionary();

  // Saved accounts for display, newest login first.
  static std::vector<AccountRow> savedRows();
  static std::string iconEntryFor(std::int64_t loginType);

  // Where the two entries live (the app's keychain service).
  static std::string storageService();

 private:
  AccountStore() = default;
  static List readSaved();
  static bool writeSaved(const List& saved);

  AccountPtr current_;
};

}  // namespace sdk
