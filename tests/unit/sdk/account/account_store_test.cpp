/*
 * Checks how accounts are saved, looked up, removed and listed, and what of them reaches the
 * keychain. Tests write through AccountStore, often call restart() to drop what is in memory, and
 * then read again, so a value that comes back must have come from storage. Some go round the store
 * and read or overwrite its keychain text directly, using entry names taken from the loaded string
 * table.
 */
#include "sdk/account/account_store.h"

#include <gtest/gtest.h>

#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "platform/security/keychain.h"
#include "sdk/config/sdk_config.h"
#include "sdk/resources/resource_loader.h"
#include "tests/support/testing.h"

using namespace sdk;

namespace {

// Runs every case against the sample bundle and against one with other keys, so nothing here
// depends on the deployed key names.
class AccountStoreTest : public sdk_testing::FreshDevice, public ::testing::WithParamInterface<std::string> {
 protected:
  // The test parameter picks the app template, so the key names in strings() change with it.
  std::string appTemplate() const override { return sdk_testing::sourcePath(GetParam()); }
  // A process restart: memory goes, storage stays.
  void restart() { sdk_testing::ScopedSdkState::resetAll(); }

  // Makes a record without saving it. The new-account flag is set on purpose, so that a test can
  // see it dropped on the way to storage.
  static AccountPtr account(const std::string& id, const std::string& name, const std::string& token,
                            std::int64_t type = AccountInfo::kByName, const std::string& time = "100") {
    auto a = std::make_shared<AccountInfo>();
    a->userId = id;
    a->name = name;
    a->token = token;
    a->password = "5f933566e6a228758725650790720349";
    a->loginType = type;
    a->lastLoginTime = time;
    a->isNewAccount = true;
    return a;
  }

  // Reads the raw keychain text without AccountStore's parsing. A missing entry comes back as an
  // empty string, so callers that search the text must first check that it is not empty.
  std::string storedText(const Text& key) {
    return platform::Keychain::shared().readText(AccountStore::storageService(), str(key)).value_or("");
  }
  // Asked for at each use instead of being kept, because restart() resets the configuration that
  // holds the table.
  StringTable& strings() { return *SdkConfig::shared().stringTable(); }
};

// Joins id and name in list order, so one comparison checks identity, count and position together.
std::vector<std::string> namesOf(const std::vector<AccountPtr>& accounts) {
  std::vector<std::string> out;
  for (auto& a : accounts) out.push_back(str(a->userId) + ":" + str(a->name));
  return out;
}

}  // namespace

TEST_P(AccountStoreTest, SameAccountTwiceKeepsOneRecordAtItsFirstPosition) {
  ASSERT_TRUE(AccountStore::saveAccount(account("u1", "alice", "t-old", AccountInfo::kByName, "100")));
  ASSERT_TRUE(AccountStore::saveAccount(account("u2", "bob", "t-bob")));
  // The second save of u1 replaces the fields in place: the list stays u1, u2 and does not become
  // u2, u1, while token and time are the new ones.
  ASSERT_TRUE(AccountStore::saveAccount(account("u1", "alice", "t-new", AccountInfo::kByName, "200")));

  auto all = AccountStore::allAccounts();
  ASSERT_EQ(namesOf(all), (std::vector<std::string>{"u1:alice", "u2:bob"}));
  EXPECT_EQ(all[0]->token, "t-new");
  EXPECT_EQ(all[0]->lastLoginTime, "200");
  EXPECT_EQ(all[0]->password, "5f933566e6a228758725650790720349");
}

// The user id tells these two apart, so a shared name does not merge them. A lookup by name then
// returns the one saved first.
TEST_P(AccountStoreTest, TwoAccountsWithOneNameAreTwoRecords) {
  AccountStore::saveAccount(account("u1", "same", "t1", AccountInfo::kGuest));
  AccountStore::saveAccount(account("u2", "same", "t2", AccountInfo::kPhone));
  EXPECT_EQ(AccountStore::allAccounts().size(), 2u);
  EXPECT_EQ(AccountStore::findByName(std::string("same"))->userId, "u1");
  EXPECT_EQ(AccountStore::findByName(std::string("Same")), nullptr);  // exact match only
  // An empty or unset name finds nothing, which callers can pass without checking first.
  EXPECT_EQ(AccountStore::findByName(std::string()), nullptr);
  EXPECT_EQ(AccountStore::findByName(std::nullopt), nullptr);
  EXPECT_EQ(AccountStore::findByLoginType(AccountInfo::kPhone)->userId, "u2");
  EXPECT_EQ(AccountStore::findByLoginType(AccountInfo::kVk), nullptr);

  // Removing by name takes the first record of that name only.
  EXPECT_TRUE(AccountStore::removeAccountByName("same"));
  EXPECT_EQ(namesOf(AccountStore::allAccounts()), (std::vector<std::string>{"u2:same"}));
  // A name without a match returns false and leaves the list as it was.
  EXPECT_FALSE(AccountStore::removeAccountByName("nobody"));
  EXPECT_EQ(AccountStore::allAccounts().size(), 1u);
}

// A null record, an empty id and an unset id are all refused by returning false, and nothing is
// added to the list.
TEST_P(AccountStoreTest, RefusesAccountsWithoutUserId) {
  EXPECT_FALSE(AccountStore::saveAccount(nullptr));
  EXPECT_FALSE(AccountStore::saveAccount(account("", "x", "t")));
  auto noId = std::make_shared<AccountInfo>();
  noId->name = "y";
  EXPECT_FALSE(AccountStore::saveAccount(noId));
  EXPECT_TRUE(AccountStore::allAccounts().empty());
  AccountStore::setCurrent(nullptr);
  EXPECT_EQ(AccountStore::current(), nullptr);
}

TEST_P(AccountStoreTest, LogoutAndRestartKeepTheSavedList) {
  auto a = account("u1", "alice", "tok");
  // The current account and the saved list are separate entries, so each needs its own write. That
  // is also why clearing one below leaves the other.
  AccountStore::setCurrent(a);
  AccountStore::saveAccount(a);
  restart();
  ASSERT_NE(AccountStore::current(), nullptr);
  EXPECT_EQ(AccountStore::current()->token, "tok");
  auto user = AccountStore::currentUserDictionary();
  ASSERT_TRUE(user);
  // The dictionary is keyed by the table's names, which belong to the bundle, so literal keys here
  // would tie the test to one of them.
  EXPECT_EQ((*user)[str(strings().keyId)].textOr(), "u1");
  EXPECT_EQ((*user)[str(strings().keyAccountName)].textOr(), "alice");
  EXPECT_EQ((*user)[str(strings().keyToken)].textOr(), "tok");

  AccountStore::clearCurrent();
  // The second restart shows that clearing reached storage; without it an account removed from
  // memory alone would pass.
  restart();
  EXPECT_EQ(AccountStore::current(), nullptr);
  EXPECT_FALSE(AccountStore::currentUserDictionary());
  EXPECT_EQ(namesOf(AccountStore::allAccounts()), (std::vector<std::string>{"u1:alice"}));
}

TEST_P(AccountStoreTest, StoredFormsNeverHoldTheNewAccountFlagAndStayOutOfUserDefaults) {
  auto a = account("u1", "alice", "secret-token-123");
  auto linked = account("u9", "linked", "t9");
  // The linked account carries the flag too, so the search below also covers a record nested
  // inside another.
  a->linkedAccounts.value = List{Value(std::static_pointer_cast<platform::Object>(linked))};
  AccountStore::setCurrent(a);
  AccountStore::saveAccount(a);

  const auto& km = mapping::keyMap(AccountInfo::staticType());
  // The stored name of the flag comes from the key map, with the field's own name when the map has
  // no entry.
  std::string flagKey = km["isNewAccount"].textOr("isNewAccount");
  for (const Text& entry : {strings().keyCurrentAccount, strings().keySavedAccounts}) {
    std::string text = storedText(entry);
    ASSERT_FALSE(text.empty());
    // The quotes make this match the whole key, not a longer name that contains it.
    EXPECT_EQ(text.find("\"" + flagKey + "\""), std::string::npos) << text;
    // Finding the token shows that the text is plain and searchable; otherwise the missing flag
    // would prove nothing.
    EXPECT_NE(text.find("secret-token-123"), std::string::npos);
  }
  // The flag is read back as false, everything else as it was.
  restart();
  auto back = AccountStore::current();
  EXPECT_FALSE(back->isNewAccount);
  ASSERT_EQ(back->linked().size(), 1u);
  EXPECT_FALSE(back->linked()[0]->isNewAccount);
  EXPECT_EQ(back->linked()[0]->userId, "u9");

  // Nothing of the accounts lands in the app's preferences file.
  auto prefs = platform::files::readText(env().userDefaultsPath()).value_or("");
  // A preferences file that does not exist reads as empty text and passes as well.
  EXPECT_EQ(prefs.find("secret-token-123"), std::string::npos);
  EXPECT_FALSE(platform::UserDefaults::standard().contains(str(strings().keyCurrentAccount)));
  EXPECT_FALSE(platform::UserDefaults::standard().contains(str(strings().keySavedAccounts)));
}

TEST_P(AccountStoreTest, UnreadableEntriesAreSkipped) {
  AccountStore::saveAccount(account("u1", "alice", "t"));
  auto& kc = platform::Keychain::shared();
  std::string saved = storedText(strings().keySavedAccounts);
  // A stored list with a stray element and a broken current entry.
  std::string mixed = "[17, \"text\", " + saved.substr(1);
  // Dropping the saved text's opening bracket and putting a new start before it turns [{…}] into
  // [17, "text", {…}], still valid JSON but with two elements that are not accounts.
  ASSERT_TRUE(kc.writeText(AccountStore::storageService(), str(strings().keySavedAccounts), mixed));
  ASSERT_TRUE(kc.writeText(AccountStore::storageService(), str(strings().keyCurrentAccount), "{not json"));
  // The restart forces the store to read the altered entries in place of what it holds in memory.
  // The broken current account gives null and does not harm the list.
  restart();
  EXPECT_EQ(namesOf(AccountStore::allAccounts()), (std::vector<std::string>{"u1:alice"}));
  EXPECT_EQ(AccountStore::findByName(std::string("alice"))->userId, "u1");
  EXPECT_EQ(AccountStore::current(), nullptr);
}

TEST_P(AccountStoreTest, SavedRowsAreNewestFirstWithTheIconOfTheirLoginType) {
  AccountStore::saveAccount(account("u1", "guest", "t", AccountInfo::kGuest, "100"));
  AccountStore::saveAccount(account("u2", "phone", "t", AccountInfo::kPhone, "300"));
  auto noTime = account("u3", "vk", "t", AccountInfo::kVk);
  // A record without a login time is still listed, after those that have one.
  noTime->lastLoginTime.reset();
  AccountStore::saveAccount(noTime);
  AccountStore::saveAccount(account("u4", "named", "t", AccountInfo::kRegistered, "200"));
  // The time 1000 tells numeric order from text order: compared as text it would come after 300
  // and 200.
  AccountStore::saveAccount(account("u5", "fb", "t", AccountInfo::kFacebook, "1000"));

  auto rows = AccountStore::savedRows();
  std::vector<std::string> got;
  for (auto& r : rows) got.push_back(r.name + "/" + r.iconEntry);
  EXPECT_EQ(
      got, (std::vector<std::string>{"fb/iconAccountFacebook", "phone/iconAccountPhone",
                                     "named/iconAccountName", "guest/iconAccountGuest", "vk/iconAccountVk"}));
  // Login types may share an icon: kByName has the same one as kRegistered, and kPartner gets the
  // guest icon.
  EXPECT_EQ(AccountStore::iconEntryFor(AccountInfo::kByName), "iconAccountName");
  EXPECT_EQ(AccountStore::iconEntryFor(AccountInfo::kPartner), "iconAccountGuest");
}

// The first value, index 0, is the sample bundle; the names returned here become the suffix of
// each test's name.
INSTANTIATE_TEST_SUITE_P(Bundles, AccountStoreTest, ::testing::Values("bundle", "tests/fixtures/bundle-alt"),
                         [](const auto& info) { return info.index == 0 ? "Sample" : "Alternative"; });
