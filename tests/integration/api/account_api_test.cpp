// Logins through outside services, binds, registration, passwords, reports, account deletion
// and start-up without a network, through the SDK's server API against the sandbox.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "platform/net/http_session.h"
#include "sdk/net/http_client.h"
#include "sdk/resources/record_mapping.h"
#include "tests/integration/api/sandbox_api_fixture.h"

using namespace sdk;
using platform::Value;

namespace {

using Start = std::function<void(ApiRequest::Success, ApiRequest::Failure)>;

// Drives account calls through SdkApi and compares up to three views of the result: the answer,
// the current and saved records of AccountStore, and what the sandbox received. The online tests
// start with initialize(), and those that need a current account log in with loginDemo(). Where a
// call must leave the device alone, storedState() is taken before and compared after.
// expectLogInAgainWorks() shows that the kept hash still opens the account on the server.
// OfflineApiTest swaps in a device without a network and starts up on that.
class AccountApiTest : public api_testing::SandboxApiTest {
 protected:
  AccountPtr current() { return AccountStore::current(); }
  // The account object of an answer, as the server sent it (plain password and all).
  AccountPtr answered(const Dict& answer) {
    // Builds a record of its own from the answer, so its password can be hashed and compared with
    // what the store kept.
    return mapping::fromDictionary<AccountInfo>(answer[key(strings().keyUser)]);
  }
  // The stored forms of the current and the saved accounts: what a change must leave alone.
  Value storedState() {
    List saved;
    // Records are turned into values here because the store hands out pointers: a snapshot of
    // pointers would follow later changes and compare equal to itself.
    for (const auto& a : AccountStore::allAccounts()) saved.push_back(Value(a->storedForm()));
    // With nobody logged in, "current" is an empty value, so a call that wrongly makes an account
    // current changes the snapshot.
    return Value(Dict{{"current", current() ? Value(current()->storedForm()) : Value()}, {"saved", saved}});
  }
  // A request whose answer is the log-in-again code: the SDK logs in by name with the password
  // it keeps, then sends the request again. Proves the saved hash is the server's password.
  void expectLogInAgainWorks() {
    // Earlier traffic is dropped so that operations() lists just this exchange.
    clearRequests();
    // The fault hits one request: the second pathServerText in the expected list gets through.
    arm(Dict{{"kind", "relogin"}, {"operation", "pathServerText"}});
    auto o = run([](auto s, auto f) {
      SdkApi::make()->serverTextRequest(std::string("a"), std::string("b"), std::nullopt, s, f);
    });
    // An ASSERT in a void helper leaves just the helper; the calling test runs on, with the
    // failure recorded.
    ASSERT_TRUE(o.answer) << o.why();
    // The login in the middle is the proof: with a hash the server refuses, the request would not
    // be sent again and the player would be logged out.
    EXPECT_EQ(operations(), (std::vector<std::string>{"pathServerText", "pathLogin", "pathServerText"}));
    // The counter is not cleared here, so this helper belongs in tests that have had no logout so
    // far.
    EXPECT_EQ(host->logouts, 0);
  }
  // A role report: a request that needs a login.
  Dict role() {
    // The report's field names come from the configured key map; an entry without text falls back
    // to the name used for the lookup, such as "zoneId".
    const Dict& keys = strings().roleInfoKeyMap.entries();
    Dict r;
    r.set(keys["zoneId"].textOr("zoneId"), Value("1"));
    r.set(keys["roleId"].textOr("roleId"), Value("r1"));
    return r;
  }
  // Requests the code for the number that resetPassword is later called with; the purpose "reset"
  // differs from the "login" of phone logins.
  void sendResetCode() {
    ASSERT_TRUE(
        run([](auto s, auto f) { SdkApi::make()->sendCode("reset", "13800000000", "86", s, f); }).answer);
  }
};

// Signs in twice through each service on one device. The first sign-in must create the account,
// the second must find it again.
TEST_F(AccountApiTest, OutsideSignInsSaveTheAccountWithItsTypeAndTheHashOfItsPassword) {
  initialize();
  struct Case {
    const char* name;
    Start signIn;
    std::int64_t loginType;
    // Checks what differs between services: the identity fields of Facebook and VK, and for the
    // partner that neither bound flag is set.
    std::function<void(const AccountInfo&)> check;
  };
  std::vector<Case> cases = {
      {"Facebook",
       [](auto s, auto f) {
         SdkApi::make()->facebookLoginRequest(std::string("fb-7"), std::string("fb-token"),
                                              std::string("fb-auth"), std::string("fb-nonce"), s, f);
       },
       AccountInfo::kFacebook,
       [](const AccountInfo& a) {
         EXPECT_TRUE(a.facebookBound);
         EXPECT_EQ(a.facebookUserId, "fb-7");
         EXPECT_EQ(a.facebookToken, "fb-token");
         EXPECT_EQ(a.facebookAuthToken, "fb-auth");
         EXPECT_EQ(a.facebookNonce, "fb-nonce");
       }},
      {"VK",
       [](auto s, auto f) {
         SdkApi::make()->vkLoginRequest(std::string("vk-7"), std::string("vk-token"), s, f);
       },
       AccountInfo::kVk,
       [](const AccountInfo& a) {
         EXPECT_TRUE(a.vkBound);
         EXPECT_EQ(a.vkUserId, "vk-7");
         EXPECT_EQ(a.vkToken, "vk-token");
       }},
      {"partner",
       [](auto s, auto f) {
         SdkApi::make()->partnerLoginRequest(std::string("pt-7"), std::string("pt-token"), s, f);
       },
       AccountInfo::kPartner, [](const AccountInfo& a) { EXPECT_FALSE(a.facebookBound || a.vkBound); }},
  };
  // The device is not cleared between cases, so saved accounts add up while the current one
  // changes with each case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = run(c.signIn);
    ASSERT_TRUE(o.answer) << o.why();
    auto sent = answered(*o.answer);
    // Stops here if the answer has no account or no password, as both are dereferenced below.
    ASSERT_TRUE(sent && sent->password);
    EXPECT_TRUE(sent->isNewAccount);
    auto account = current();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->userId, sent->userId);
    EXPECT_EQ(account->loginType, c.loginType);
    // The answer carries the plain password, so the expected value is hashed here; a stored plain
    // password would fail.
    EXPECT_EQ(account->password, DataCodec::md5HexText(*sent->password)) << "only the hash is kept";
    c.check(*account);
    auto saved = AccountStore::findByName(account->name);
    ASSERT_TRUE(saved);
    // The current and the saved record are looked up separately, and comparing their stored forms
    // catches a field written to one of them alone.
    EXPECT_EQ(Value(saved->storedForm()), Value(account->storedForm()));

    // The same identity again is the same account, saved once, with the password of this sign-in.
    std::size_t count = AccountStore::allAccounts().size();
    o = run(c.signIn);
    ASSERT_TRUE(o.answer) << o.why();
    EXPECT_EQ(current()->userId, account->userId);
    // The account object is still sent the second time, but no longer marked as new.
    EXPECT_FALSE(answered(*o.answer)->isNewAccount);
    EXPECT_EQ(AccountStore::allAccounts().size(), count);
    // Run after the second sign-in, so a hash left over from an earlier password would be refused
    // by the server.
    expectLogInAgainWorks();
  }
  // Three services with two sign-ins each leave three records, not six.
  EXPECT_EQ(AccountStore::allAccounts().size(), cases.size());
}

// Binds two services to demo, then tries to bind the same Facebook identity to demo2.
TEST_F(AccountApiTest, BindsMarkTheCurrentAccountAndAnIdentityOfAnotherAccountIsRefused) {
  initialize();
  loginDemo();
  auto o = run([](auto s, auto f) {
    SdkApi::make()->bindFacebookRequest(std::string("fb-b"), std::string("t1"), std::string("a1"),
                                        std::string("n1"), s, f);
  });
  ASSERT_TRUE(o.answer) << o.why();
  // Shows the server's side of the bind; the loop below checks the device's copies.
  EXPECT_TRUE(answered(*o.answer)->facebookBound) << "the server links it";
  o = run(
      [](auto s, auto f) { SdkApi::make()->bindVkRequest(std::string("vk-b"), std::string("t2"), s, f); });
  ASSERT_TRUE(o.answer) << o.why();
  // Runs after both binds, so it also shows that the VK bind left the Facebook fields in place, in
  // the current and in the saved record.
  for (const auto& account : {current(), AccountStore::findByName(std::string("demo"))}) {
    ASSERT_TRUE(account);
    EXPECT_TRUE(account->facebookBound);
    EXPECT_EQ(account->facebookUserId, "fb-b");
    EXPECT_EQ(account->facebookToken, "t1");
    EXPECT_EQ(account->facebookAuthToken, "a1");
    EXPECT_EQ(account->facebookNonce, "n1");
    EXPECT_TRUE(account->vkBound);
    EXPECT_EQ(account->vkUserId, "vk-b");
    EXPECT_EQ(account->vkToken, "t2");
  }
  // One identity for each of the two binds, Facebook and VK.
  EXPECT_EQ(adminData()["identities"].list()->size(), 2u);

  // The same Facebook identity cannot join a second account; nothing changes on the device.
  loginDemo("demo2");
  // Taken after the login of demo2, which itself changes the stored accounts.
  Value before = storedState();
  o = run([](auto s, auto f) {
    // The user id repeats while the token is new, so the refusal rests on the identity and not on
    // a repeated token.
    SdkApi::make()->bindFacebookRequest(std::string("fb-b"), std::string("t3"), std::string(), std::string(),
                                        s, f);
  });
  ASSERT_TRUE(o.error);
  // The refusal code tells the server's answer from a transport failure, which would also set an
  // error.
  EXPECT_EQ(o.error->code, strings().serverRefusalCode);
  EXPECT_EQ(storedState(), before);
}

TEST_F(AccountApiTest, RegisterSavesTheNewAccountAndATakenNameIsRefused) {
  initialize();
  // The caller passes the hash, and the same hash must come back from the store; hashing it a
  // second time would break the later login.
  std::string hash = DataCodec::md5HexText("pw-register");
  auto o = run([&](auto s, auto f) { SdkApi::make()->registerByName("new_player", hash, s, f); });
  ASSERT_TRUE(o.answer) << o.why();
  auto account = current();
  ASSERT_TRUE(account);
  EXPECT_EQ(account->loginType, AccountInfo::kRegistered);
  EXPECT_EQ(account->name, "new_player");
  EXPECT_EQ(account->password, hash);
  EXPECT_FALSE(account->token.value_or("").empty());
  ASSERT_EQ(AccountStore::allAccounts().size(), 1u);

  Value before = storedState();
  // Even the right password does not turn a second registration into a login: the taken name is
  // refused.
  o = run([&](auto s, auto f) { SdkApi::make()->registerByName("new_player", hash, s, f); });
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->code, strings().serverRefusalCode);
  EXPECT_EQ(storedState(), before);

  // Logging in by name later keeps it a registered account.
  AccountStore::clearCurrent();
  // clearCurrent() leaves the saved record in place, so the login meets an account already stored
  // as registered.
  o = run([&](auto s, auto f) { SdkApi::make()->loginByName("new_player", hash, s, f); });
  ASSERT_TRUE(o.answer) << o.why();
  EXPECT_EQ(current()->loginType, AccountInfo::kRegistered);
  EXPECT_EQ(current()->userId, account->userId);
}

TEST_F(AccountApiTest, PasswordChangeStoresTheNewHashThenRefreshesTheToken) {
  initialize();
  loginDemo();
  // Copied as text now, because the refresh after the password change replaces the token.
  std::string token = str(current()->token);
  std::string newHash = DataCodec::md5HexText("n3w-pass");
  clearRequests();
  auto o = run([&](auto s, auto f) {
    SdkApi::make()->changePassword(DataCodec::md5HexText("demo1234"), newHash, s, f);
  });
  ASSERT_TRUE(o.answer) << o.why();
  // run() returns once the success callback ran, so the new hash must be stored by then, before
  // the loop runs on.
  EXPECT_EQ(current()->password, newHash);
  // Lets the token refresh that follows the callback finish; without this the operation list could
  // end too early.
  loop().runUntilIdle();
  EXPECT_EQ(operations(), (std::vector<std::string>{"pathChangePassword", "pathRefreshToken"}));
  EXPECT_NE(str(current()->token), token);
  // Both the new hash and the new token must have reached the saved record too.
  EXPECT_EQ(Value(AccountStore::findByName(std::string("demo"))->storedForm()),
            Value(current()->storedForm()));
  expectLogInAgainWorks();

  // Without a success callback there is no refresh.
  clearRequests();
  std::string newer = DataCodec::md5HexText("newer-pass");
  // run() always passes callbacks, so the call is made directly and the loop is run until nothing
  // is left to do.
  SdkApi::make()->changePassword(newHash, newer, nullptr, nullptr);
  loop().runUntilIdle();
  EXPECT_EQ(operations(), std::vector<std::string>{"pathChangePassword"});
  EXPECT_EQ(current()->password, newer);

  // A wrong current password is refused and changes nothing.
  Value before = storedState();
  // The hash on the device is that of "newer-pass" by now; neither the refused old hash nor the
  // wanted new one may replace it.
  o = run([](auto s, auto f) {
    SdkApi::make()->changePassword(DataCodec::md5HexText("wrong"), DataCodec::md5HexText("x"), s, f);
  });
  ASSERT_TRUE(o.error);
  EXPECT_EQ(storedState(), before);
}

TEST_F(AccountApiTest, PasswordResetUpdatesTheSavedAccountAndItsNextTokenRefreshLogsInWithIt) {
  initialize();
  // Each reset asks for a new code first, so the helper can be called repeatedly.
  auto reset = [&](const std::string& hash) {
    sendResetCode();
    return run(
        [&](auto s, auto f) { SdkApi::make()->resetPassword("13800000000", "123456", "86", hash, s, f); });
  };
  // Saved and logged out: the saved record gets the new hash and is not made current.
  std::string newHash = DataCodec::md5HexText("reset-pass");
  loginDemo();
  AccountStore::clearCurrent();
  auto o = reset(newHash);
  ASSERT_TRUE(o.answer) << o.why();
  // The request names just a phone number; the account name in the answer is what ties the reset
  // to a saved record.
  EXPECT_EQ((*o.answer)[key(strings().keyUser)][key(strings().keyAccountName)].textOr(), "demo");
  // A reset is not a login: the player stays logged out.
  EXPECT_EQ(current(), nullptr);
  auto saved = AccountStore::findByName(std::string("demo"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->password, newHash);

  // The player comes back to that account after its token ran out: the refresh is answered with
  // the log-in-again code and the login with the new password answers the refresh.
  AccountStore::setCurrent(saved);
  // Expires the tokens on the server alone; the device still holds the old one and learns of it
  // from the refresh.
  ASSERT_TRUE(sandbox().expireTokens());
  clearRequests();
  o = run([](auto s, auto f) { SdkApi::make()->refreshToken(s, f); });
  ASSERT_TRUE(o.answer) << o.why();
  // There is no second pathRefreshToken: unlike other requests, a refresh is not sent again, as
  // the login already brings a new token.
  EXPECT_EQ(operations(), (std::vector<std::string>{"pathRefreshToken", "pathLogin"}));
  EXPECT_EQ(current()->name, "demo");
  // Holds because the login puts a new record in place; "saved" still points to the one with the
  // old token.
  EXPECT_NE(current()->token, saved->token);
  EXPECT_EQ(host->logouts, 0);

  // No saved account has the answered name: nothing is stored.
  AccountStore::clearCurrent();
  ASSERT_TRUE(AccountStore::removeAccountByName("demo"));
  Value before = storedState();
  // The server still knows demo and answers with success, but the device must not create a record
  // from that answer.
  o = reset(DataCodec::md5HexText("reset-again"));
  ASSERT_TRUE(o.answer) << o.why();
  EXPECT_EQ(storedState(), before);
}

// These reports give the caller no outcome, so the test reads what the sandbox received and
// stored.
TEST_F(AccountApiTest, AttributionAndEventsReachTheServerWithoutCallbacks) {
  initialize();
  loginDemo();
  clearRequests();
  Dict attribution{{"media_source", Value("organic")}, {"campaign", Value("spring")}};
  SdkApi::make()->reportAttribution(attribution);
  SdkApi::make()->sendEventRequest(std::string("level_up"), std::string("12"));
  SdkApi::make()->sendEventRequest(std::nullopt, std::nullopt);
  loop().runUntilIdle();

  auto sent = requests("pathAttribution");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0]["signatureValid"].boolOr());
  EXPECT_EQ(sent[0]["body"][key(strings().keyAttribution)], Value(attribution));
  Value data = adminData();
  ASSERT_EQ(data["attribution"].list()->size(), 1u);
  EXPECT_EQ(data["attribution"].at(0)["user_id"].textOr(), str(current()->userId));
  // The sandbox keeps the attribution as JSON text; parsing it first makes the comparison
  // independent of key order and spacing.
  EXPECT_EQ(Value::parseJson(data["attribution"].at(0)["data"].textOr()), Value(attribution));

  // Absent type and content travel as empty texts.
  const List* events = data["events"].list();
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 2u);
  // A multiset, so the two events may arrive in either order.
  std::multiset<std::pair<std::string, std::string>> stored;
  // The fallback "?" separates a missing field from an empty text, which is what the second event
  // must have.
  for (const auto& e : *events) stored.emplace(e["type"].textOr("?"), e["content"].textOr("?"));
  EXPECT_EQ(stored, (std::multiset<std::pair<std::string, std::string>>{{"level_up", "12"}, {"", ""}}));
  EXPECT_EQ(events->at(0)["user_id"].textOr(), str(current()->userId));
}

TEST_F(AccountApiTest, DeletedAccountIsGoneAndItsNextRequestLogsThePlayerOut) {
  initialize();
  loginDemo();
  auto o = run([](auto s, auto f) { SdkApi::make()->deleteAccount(s, f); });
  ASSERT_TRUE(o.answer) << o.why();
  Value data = adminData();
  // Guards the loop below, which dereferences the list.
  ASSERT_TRUE(data["accounts"].isList());
  for (const auto& a : *data["accounts"].list()) EXPECT_NE(a["name"].textOr(), "demo");

  // The caller logs out; until then the old token asks for a login that cannot succeed.
  bool called = false;
  // Called without run(), since neither callback may fire and run() would wait for one. The old
  // token leads to a login with the kept password, the server refuses it for the deleted account,
  // and the player is logged out.
  SdkApi::make()->reportRoleRequest(
      role(), [&](const Dict&) { called = true; }, [&](const platform::Error&) { called = true; });
  loop().runUntilIdle();
  EXPECT_FALSE(called);
  EXPECT_EQ(host->logouts, 1);
  // The same name and password worked at the start of the test, so the refusal comes from the
  // deletion.
  o = run(
      [](auto s, auto f) { SdkApi::make()->loginByName("demo", DataCodec::md5HexText("demo1234"), s, f); });
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->code, strings().serverRefusalCode);
}

TEST_F(AccountApiTest, ALoginAnswerWithoutAUserSavesNothing) {
  initialize();
  // Gives the store a current and a saved account that a faulty login could overwrite.
  loginDemo();
  struct Case {
    // Names the request the fault is armed for. Facebook, VK and partner logins travel as
    // pathGuestLogin, so they share it with the guest login.
    const char* operation;
    Start login;
  };
  std::vector<Case> cases = {
      {"pathLogin",
       [](auto s, auto f) { SdkApi::make()->loginByName("demo2", DataCodec::md5HexText("demo1234"), s, f); }},
      {"pathRegister",
       [](auto s, auto f) {
         SdkApi::make()->registerByName("someone_new", DataCodec::md5HexText("x"), s, f);
       }},
      {"pathGuestLogin", [](auto s, auto f) { SdkApi::make()->guestLogin(s, f); }},
      {"pathGuestLogin",
       [](auto s, auto f) {
         SdkApi::make()->facebookLoginRequest(std::string("fb-e"), std::string("t"), std::nullopt,
                                              std::nullopt, s, f);
       }},
      {"pathGuestLogin",
       [](auto s, auto f) { SdkApi::make()->vkLoginRequest(std::string("vk-e"), std::string("t"), s, f); }},
      {"pathGuestLogin",
       [](auto s, auto f) {
         SdkApi::make()->partnerLoginRequest(std::string("pt-e"), std::string("t"), s, f);
       }},
      {"pathPhoneLogin",
       [](auto s, auto f) { SdkApi::make()->phoneLogin("13800000000", "123456", "86", std::nullopt, s, f); }},
      {"pathRefreshToken", [](auto s, auto f) { SdkApi::make()->refreshToken(s, f); }},
  };
  // One snapshot serves the whole loop, as no case may change the stored state.
  Value before = storedState();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    // Armed anew for each case; the answer reports success but holds no account.
    arm(Dict{{"kind", "emptySuccess"}, {"operation", c.operation}});
    auto o = run(c.login);
    ASSERT_TRUE(o.answer) << "success still runs: " << o.why();
    EXPECT_TRUE((*o.answer)[key(strings().keyUser)].isNone());
    EXPECT_EQ(storedState(), before);
  }
  EXPECT_TRUE(host->cards.empty()) << "no guest was made, so there are no credentials to show";
}

class OfflineApiTest : public api_testing::SandboxApiTest {
 protected:
  // Set in the constructor, which GoogleTest runs before SetUp(), where the network state is
  // checked against this value.
  OfflineApiTest() { networkState = "none"; }
};

TEST_F(OfflineApiTest, InitWithTheNetworkDownReportsItsFirstFailedAttempt) {
  int failures = 0, successes = 0;
  std::optional<platform::Error> error;
  // Virtual time, so the waits cost no real time. Seven transmissions have six pauses between
  // them: 6 × 2 s = 12 s.
  double start = loop().now();
  SdkApi::make()->initialize([&](const Dict&) { ++successes; },
                             [&](const platform::Error& e) {
                               ++failures;
                               error = e;
                             });
  // Runs until nothing is left to do instead of stopping at the first callback, so a second
  // attempt would be counted.
  loop().runUntilIdle();
  EXPECT_EQ(successes, 0);
  ASSERT_EQ(failures, 1) << "one attempt, reported once, not repeated";
  // The platform's own error reaches the caller, not one in the SDK's error domain.
  EXPECT_EQ(error->domain, platform::url_error::kDomain);
  EXPECT_EQ(error->code, platform::url_error::kNotConnectedToInternet);
  // The attempt is the transport's seven transmissions, 2 s apart.
  EXPECT_NEAR(loop().now() - start, ApiRequest::kDefaultRetryCount * HttpClient::kRetryDelay, 1.0);
  EXPECT_TRUE(requests().empty());
  // Without an init answer there are no request paths to keep.
  EXPECT_EQ(SdkConfig::shared().apiPaths(), nullptr);
}

}  // namespace
