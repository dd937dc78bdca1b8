// The server API against the sandbox: init, redirects, log-in-again, phone logins, order
// polling, retries, certificate checks and what reaches the logs.
#include <gtest/gtest.h>

#include <set>

#include "platform/device/tracking_permission.h"
#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "platform/security/keychain.h"
#include "sdk/config/config_records.h"
#include "sdk/log/log.h"
#include "sdk/net/app_info.h"
#include "sdk/net/common_params.h"
#include "sdk/net/http_client.h"
#include "sdk/resources/data_codec.h"
#include "tests/integration/api/sandbox_api_fixture.h"

using namespace sdk;
using platform::Value;

using api_testing::SandboxApiTest;

// Runs the SDK's requests against the sandbox and checks both ends: what the callbacks and stores
// hold, and which requests the sandbox logged, in what order. Most tests call initialize(), often
// log in as demo, clear the request log, arm a fault and then make the call under test. Faults
// stand for server behaviour such as redirects, log-in-again codes, refusals and failing statuses.
// Pauses are measured on the loop's virtual clock, so retry and polling times can be checked
// exactly. UntrustedSandboxTest repeats the set-up on a device that does not trust the sandbox's
// certificate.
TEST_F(SandboxApiTest, InitStoresPathsSigningKeyAndDeviceId) {
  // The advertising id and the tracking permission must be in place before initialize(), since the
  // first request already carries the id.
  env().mutableProfile().advertisingId = "5A1C2B7E-94F0-4D3B-8E61-2C9A0F7D4B13";
  env().mutableProfile().trackingStatus = platform::TrackingPermission::kAuthorized;
  std::string appKeyHash = DataCodec::md5HexText(*SdkConfig::shared().appKey());
  // Until the server has sent a key of its own, requests are signed with the MD5 of the app key.
  ASSERT_EQ(SdkConfig::shared().signKey(), appKeyHash);
  initialize();

  auto paths = SdkConfig::shared().apiPaths();
  ASSERT_TRUE(paths);
  // rfind with position 0 finds the text just at the start, so this is a check of the prefix.
  EXPECT_EQ(str(paths->pathLogin).rfind("https://sdk.sandbox.test", 0), 0u) << str(paths->pathLogin);
  EXPECT_NE(SdkConfig::shared().signKey(), appKeyHash);
  std::string deviceId = CommonParams::currentDeviceId();
  // From here on the server's device id is used, not the advertising id that the first request
  // carried.
  EXPECT_NE(deviceId, env().profile().advertisingId);
  // The id is also in the keychain, under the bundle id, and not just in memory.
  EXPECT_EQ(platform::Keychain::shared().readText(*AppInfo::bundleId(), key(strings().keyDevice)), deviceId);
  EXPECT_TRUE(SdkConfig::shared().featureConfig()->facebookEnabled);
  // Each login method is known by the type it is listed under.
  std::set<std::string> methods;
  for (const auto& m : SdkConfig::shared().featureConfig()->loginMethods())
    if (m->enabled) methods.insert(str(m->methodId));
  EXPECT_EQ(methods, (std::set<std::string>{"guest", "account", "phone", "facebook", "vk"}));
  ASSERT_TRUE(SdkConfig::shared().serverInfo());
  // The outside services' keys of the init answer are kept for the integrations.
  ASSERT_TRUE(SdkConfig::shared().integrationKeys());
  EXPECT_EQ(str(SdkConfig::shared().integrationKeys()->appsFlyerDevKey), "sandbox-af-dev-key");
  EXPECT_EQ(str(SdkConfig::shared().integrationKeys()->adUnitId), "sandbox-rewarded-unit");

  loginDemo();
  // Two entries: the init request and the login made just above.
  auto log = requests();
  ASSERT_EQ(log.size(), 2u);
  // The first request is signed with the app key's MD5 and carries the advertising id...
  EXPECT_EQ(log[0]["operation"].textOr(), "init");
  EXPECT_EQ(log[0]["keyUsed"].textOr(), "appKey");
  EXPECT_TRUE(log[0]["signatureValid"].boolOr());
  // The sandbox logs device ids masked, so the expected id is masked the same way before
  // comparing.
  EXPECT_EQ(log[0]["deviceId"].textOr(),
            sdk_testing::SandboxRunner::maskedDeviceId(env().profile().advertisingId));
  // ...later ones with the server's key and device id.
  EXPECT_EQ(log[1]["keyUsed"].textOr(), "device");
  EXPECT_TRUE(log[1]["signatureValid"].boolOr());
  EXPECT_EQ(log[1]["deviceId"].textOr(), sdk_testing::SandboxRunner::maskedDeviceId(deviceId));
  EXPECT_EQ(AccountStore::current()->name, "demo");
  EXPECT_EQ(AccountStore::current()->loginType, AccountInfo::kByName);
}

// Follows one redirect to its end, then lets the server redirect without end to reach the client's
// limit.
TEST_F(SandboxApiTest, RedirectResendsToTheNewAddressAndChainsEnd) {
  initialize();
  loginDemo();
  clearRequests();
  std::string first = str(SdkConfig::shared().apiPaths()->pathServerText);
  // The same operation under another spelling of its address.
  std::string target =
      "https://sdk.sandbox.test:443" + first.substr(std::string("https://sdk.sandbox.test").size());
  arm(Dict{{"kind", "redirect"}, {"operation", "pathServerText"}, {"url", target}});
  // Kept in a variable so that its last address can be read after the call.
  auto req = SdkApi::make();
  auto o = run([&](auto s, auto f) {
    req->serverTextRequest(std::string("a"), std::string("b"), std::nullopt, s, f);
  });
  ASSERT_TRUE(o.answer) << o.error->description();
  EXPECT_EQ(req->lastUrl(), target);
  auto sent = requests("pathServerText");
  ASSERT_EQ(sent.size(), 2u);
  // The sandbox marks the request it answered with the fault; the one after it got the real
  // answer.
  EXPECT_EQ(sent[0]["fault"].textOr(), "redirect");
  // The second request is a full one of its own: fresh common fields, a valid signature.
  EXPECT_TRUE(sent[1]["body"][key(strings().keyTimestamp)].isText());
  EXPECT_TRUE(sent[1]["body"][key(strings().keyUser)].isDict());
  EXPECT_TRUE(sent[1]["signatureValid"].boolOr());

  // A server that keeps redirecting is given up on after five redirects.
  clearRequests();
  std::string self = str(SdkConfig::shared().apiPaths()->pathServerText);
  // The address redirects to itself, and 50 is well above the limit, so it is the client that ends
  // the chain.
  arm(Dict{{"kind", "redirect"}, {"operation", "pathServerText"}, {"url", self}, {"count", 50}});
  o = run([](auto s, auto f) {
    SdkApi::make()->serverTextRequest(std::string("a"), std::string("b"), std::nullopt, s, f);
  });
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->domain, HttpClient::kErrorDomain);
  EXPECT_EQ(o.error->code, ApiRequest::kCodeTooManyRedirects);
  // The first request plus five redirects makes six; the sixth answer, again a redirect, is not
  // followed.
  EXPECT_EQ(requests("pathServerText").size(), 1u + ApiRequest::kMaxRedirects);
}

// A refresh is the exception to logging in and sending again: the login's answer is handed to the
// refresh's callback.
TEST_F(SandboxApiTest, ReloginOnTokenRefreshAnswersWithTheLogin) {
  initialize();
  loginDemo();
  clearRequests();
  arm(Dict{{"kind", "relogin"}, {"operation", "pathRefreshToken"}});
  auto o = run([](auto s, auto f) { SdkApi::make()->refreshToken(s, f); });
  ASSERT_TRUE(o.answer);
  EXPECT_EQ(operations(), (std::vector<std::string>{"pathRefreshToken", "pathLogin"}));
  // The account in the answer shows that the caller got the login's result.
  EXPECT_EQ((*o.answer)[key(strings().keyUser)][key(strings().keyAccountName)].textOr(), "demo");
  EXPECT_EQ(AccountStore::current()->name, "demo");
}

TEST_F(SandboxApiTest, ReloginThenResendOtherRequestsAndARefusedReloginLogsOut) {
  initialize();
  loginDemo();
  clearRequests();
  arm(Dict{{"kind", "relogin"}, {"operation", "pathServerText"}});
  auto o = run([](auto s, auto f) {
    SdkApi::make()->serverTextRequest(std::string("a"), std::nullopt, std::nullopt, s, f);
  });
  ASSERT_TRUE(o.answer);
  // Here the request is sent again after the login, and the caller gets the answer to the second
  // one.
  EXPECT_EQ(operations(), (std::vector<std::string>{"pathServerText", "pathLogin", "pathServerText"}));
  EXPECT_EQ(host->logouts, 0);

  // A stored password the server no longer accepts: the player is logged out, told why, and the
  // refused request's callbacks stay silent.
  AccountStore::current()->password = DataCodec::md5HexText("wrong");
  arm(Dict{{"kind", "relogin"}, {"operation", "pathServerText"}});
  bool called = false;
  // Called without run(), because neither callback may fire and run() would wait out its timeout.
  SdkApi::make()->serverTextRequest(
      std::string("a"), std::nullopt, std::nullopt, [&](const Dict&) { called = true; },
      [&](const platform::Error&) { called = true; });
  // The logout is the sign to wait for; running to idle afterwards gives a late callback the
  // chance to show up.
  loop().runUntil([&] { return host->logouts > 0; }, 600);
  loop().runUntilIdle();
  EXPECT_FALSE(called);
  EXPECT_EQ(host->logouts, 1);
  ASSERT_EQ(host->alerts.size(), 1u);
  // Alerts are recorded with the title first and "|" after it, so the prefix check covers the
  // title and leaves the message open.
  EXPECT_EQ(host->alerts[0].rfind(str(SdkConfig::shared().localizedTexts()->txtLoginFailedTitle) + "|", 0),
            0u);
}

TEST_F(SandboxApiTest, AnExpiredTokenOnRequestsWithoutIdentityFieldsLogsInAgain) {
  initialize();
  loginDemo();
  // Copied before the login replaces it.
  std::string oldToken = str(AccountStore::current()->token);
  ASSERT_TRUE(sandbox().expireTokens());
  clearRequests();
  // fetchPushConfig() takes no failure callback, so a failure shows up as a missing answer once
  // the timeout has passed.
  auto o = run([](auto s, auto) { SdkApi::make()->fetchPushConfig(s); });
  ASSERT_TRUE(o.answer) << "the push settings never came";
  EXPECT_TRUE((*o.answer)[key(strings().keyPushConfig)].isDict());
  EXPECT_EQ(operations(), (std::vector<std::string>{"pathPushConfig", "pathLogin", "pathPushConfig"}));
  EXPECT_NE(str(AccountStore::current()->token), oldToken);

  // The same for a role report, with the caller's callbacks.
  ASSERT_TRUE(sandbox().expireTokens());
  clearRequests();
  // The report's field names come from the configured map, with the lookup name as the fallback.
  const Dict& roleMap = strings().roleInfoKeyMap.entries();
  Dict role;
  role.set(roleMap["zoneId"].textOr("zoneId"), Value("1"));
  role.set(roleMap["roleId"].textOr("roleId"), Value("r1"));
  o = run([&](auto s, auto f) { SdkApi::make()->reportRoleRequest(role, s, f); });
  ASSERT_TRUE(o.answer) << (o.error ? o.error->description() : "no answer");
  EXPECT_EQ(operations(), (std::vector<std::string>{"pathReportRole", "pathLogin", "pathReportRole"}));
}

// A number with several accounts gives an answer to choose from, not a login; a second call naming
// the account completes it.
TEST_F(SandboxApiTest, PhoneLoginWithLinkedAccountsSavesNothing) {
  initialize();
  // Two codes are requested, matching the two phone logins below.
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(
        run([](auto s, auto f) { SdkApi::make()->sendCode("login", "13800000000", "86", s, f); }).answer);
  auto o = run(
      [](auto s, auto f) { SdkApi::make()->phoneLogin("13800000000", "123456", "86", std::nullopt, s, f); });
  ASSERT_TRUE(o.answer) << o.error->description();
  auto account = mapping::fromDictionary<AccountInfo>((*o.answer)[key(strings().keyUser)]);
  ASSERT_TRUE(account);
  EXPECT_EQ(account->linked().size(), 2u);
  // The answer is a success, yet neither a current nor a saved account may come from it, as the
  // player has not chosen.
  EXPECT_EQ(AccountStore::current(), nullptr);
  EXPECT_TRUE(AccountStore::allAccounts().empty());

  // Naming one of them logs in with it.
  o = run([](auto s, auto f) {
    SdkApi::make()->phoneLogin("13800000000", "123456", "86", std::string("demo2"), s, f);
  });
  ASSERT_TRUE(o.answer) << o.error->description();
  ASSERT_TRUE(AccountStore::current());
  EXPECT_EQ(AccountStore::current()->name, "demo2");
  // The account is stored as a phone login although a name was passed along.
  EXPECT_EQ(AccountStore::current()->loginType, AccountInfo::kPhone);
  EXPECT_EQ(AccountStore::current()->phone, "13800000000");
}

TEST_F(SandboxApiTest, OpenOrderIsPolledAtMostElevenTimesTwoSecondsApart) {
  initialize();
  loginDemo();
  const Dict& payMap = strings().payRequestKeyMap.entries();
  Dict order;
  order.set(payMap["gameOrderId"].textOr("gameOrderId"), Value("G-1"));
  order.set(payMap["productId"].textOr("productId"), Value("gems_100"));
  order.set(payMap["amount"].textOr("amount"), Value("0.99"));
  // The polling needs an order the server knows, so one is created and its id read from the
  // answer.
  auto o = run([&](auto s, auto f) { SdkApi::make()->createOrder(false, order, s, f); });
  ASSERT_TRUE(o.answer) << o.error->description();
  std::string orderKey = strings().orderResultKeyMap.entries()["serverOrderId"].textOr("serverOrderId");
  std::string orderId = (*o.answer)[key(strings().keyAnswerData)][orderKey].textOr();
  ASSERT_FALSE(orderId.empty());

  clearRequests();
  double start = loop().now();
  // The limit of 10 counts repeats after the first query: 1 + 10 = 11 requests, with 10 pauses of
  // 2 s between them, 20 s in total.
  o = run([&](auto s, auto f) { SdkApi::make()->queryOrderState(false, orderId, 10, 0, s, f); });
  ASSERT_TRUE(o.answer);
  // A state of 0 is the open order. The fallback of -9 keeps a missing state from passing as 0.
  EXPECT_EQ((*o.answer)[key(strings().keyAnswerData)][key(strings().keyOrderState)].intOr(-9), 0);
  EXPECT_EQ(requests("pathOrderState").size(), 11u);
  EXPECT_NEAR(loop().now() - start, 20, 1.0);

  // A settled order ends the polling at once.
  ASSERT_EQ(sandbox().adminPost("/admin/orders/" + orderId + "/state", Dict{{"state", 1}})->status, 200);
  clearRequests();
  o = run([&](auto s, auto f) { SdkApi::make()->queryOrderState(false, orderId, 10, 0, s, f); });
  EXPECT_EQ((*o.answer)[key(strings().keyAnswerData)][key(strings().keyOrderState)].intOr(-9), 1);
  EXPECT_EQ(requests("pathOrderState").size(), 1u);
}

TEST_F(SandboxApiTest, LogsNeverShowTokensPasswordsKeysOrBrokerPasswords) {
  std::string logDir = sdk_testing::makeTempDir("api-logs");
  auto file = std::make_shared<FileLogDestination>(logDir);
  file->setMinLevel(LogLevel::kVerbose);
  // Added before initialize(), at the most detailed level, so that the init exchange is logged as
  // well.
  Log::addDestination(file);

  initialize();
  loginDemo();
  std::string token = str(AccountStore::current()->token);
  std::string hash = DataCodec::md5HexText("demo1234");
  std::string signKey = str(SdkConfig::shared().signKey());
  auto o = run([](auto s, auto) { SdkApi::make()->fetchPushConfig(s); });
  ASSERT_TRUE(o.answer);
  std::string broker = "sandbox-push-password";
  // Searching the logs for the broker password proves something just when the answer really
  // contained it.
  ASSERT_NE(Value(*o.answer).toJson().find(broker), std::string::npos);  // it was really sent
  // Old and new hash are the same, so the request carries the hash while the password stays as it
  // was.
  o = run([&](auto s, auto f) { SdkApi::make()->changePassword(hash, hash, s, f); });
  // Waiting lines must be written before the file is read.
  Log::flush();

  std::string ours = file->allLogsText();
  // An empty log would pass the search for secrets, so request lines must be present first.
  ASSERT_NE(ours.find(key(strings().keyUser)), std::string::npos) << "request lines were not logged";
  // The sandbox's own request log is held to the same rule as the SDK's.
  std::string theirs = sandbox().adminGet("/admin/requests")->body;
  for (const std::string& secret : {token, hash, signKey, broker}) {
    // An empty text is found at position 0 of any string, so an unset secret would look like a
    // leak.
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(ours.find(secret), std::string::npos) << secret;
    EXPECT_EQ(theirs.find(secret), std::string::npos) << secret;
  }
  // The destination was added to the shared log, so it is taken out again for later tests.
  Log::removeDestination(file);
}

// The first guest login creates an account and shows its password; the next one finds the saved
// guest again.
TEST_F(SandboxApiTest, GuestLoginKeepsTheGuestAndShowsItsCredentialsOnce) {
  initialize();
  auto o = run([](auto s, auto f) { SdkApi::make()->guestLogin(s, f); });
  ASSERT_TRUE(o.answer);
  auto guest = AccountStore::current();
  ASSERT_TRUE(guest);
  EXPECT_EQ(guest->loginType, AccountInfo::kGuest);
  ASSERT_EQ(host->cards.size(), 1u);  // guestAutoLogin is off in the sandbox
  std::string plain = host->cards[0][key(strings().keyPassword)].textOr();
  // The card holds the plain password, while the record keeps its hash.
  EXPECT_EQ(guest->password, DataCodec::md5HexText(plain));

  // The second guest login refreshes the saved guest instead of making a new one.
  clearRequests();
  // Drops the current account but not the saved one, which is where the next guest login finds its
  // guest.
  AccountStore::clearCurrent();
  o = run([](auto s, auto f) { SdkApi::make()->guestLogin(s, f); });
  ASSERT_TRUE(o.answer);
  EXPECT_EQ(operations(), std::vector<std::string>{"pathRefreshToken"});
  EXPECT_EQ(AccountStore::current()->userId, guest->userId);
  EXPECT_EQ(AccountStore::allAccounts().size(), 1u);
  // Still one card: the refreshed guest's credentials are not shown again.
  EXPECT_EQ(host->cards.size(), 1u);
}

namespace {
class UntrustedSandboxTest : public SandboxApiTest {
 protected:
  // Runs before SetUp(); with this off, profile() empties the list of trusted certificates.
  UntrustedSandboxTest() { trustSandbox = false; }
};
}  // namespace

TEST_F(UntrustedSandboxTest, ACertificateTheDeviceDoesNotTrustFails) {
  // Sends directly instead of through initialize(), which starts new attempts after transport
  // failures; send() reports the failure of its one attempt.
  auto o = run(
      [](auto s, auto f) { ApiRequest::make()->send(InitUrlResolver::shared().initUrl(), Dict(), s, f); });
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->domain, platform::url_error::kDomain);
  // The connection fails before a request is passed on, so the sandbox has logged none.
  EXPECT_TRUE(requests().empty());
}

TEST_F(SandboxApiTest, InitRetriesWithGrowingPausesAndARefusalEndsAtOnce) {
  // Three attempts of seven transmissions each fail; the fourth gets through.
  arm(Dict{{"kind", "status"}, {"operation", "init"}, {"status", 503}, {"count", 21}});
  double start = loop().now();
  auto o = run([](auto s, auto f) { SdkApi::make()->initialize(s, f); });
  ASSERT_TRUE(o.answer);
  // The 21 failed transmissions and the one that got through.
  EXPECT_EQ(requests("init").size(), 22u);
  // 3 × 6 transport pauses of 2 s, then pauses of 2, 4 and 8 s between the attempts.
  EXPECT_NEAR(loop().now() - start, 3 * 12 + 2 + 4 + 8, 1.0);
  // The pause is held by the class, not by one request, so it has to start over for the next
  // initialize().
  EXPECT_EQ(SdkApi::initRetryDelay(), SdkApi::kFirstRetryDelay);  // reset by the success

  clearRequests();
  // A refusal is an answer from the server and not a transport failure, so there is no second
  // transmission and no further attempt.
  arm(Dict{{"kind", "refusal"}, {"operation", "init"}, {"message", "app disabled"}});
  o = run([](auto s, auto f) { SdkApi::make()->initialize(s, f); });
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->code, strings().serverRefusalCode);
  EXPECT_EQ(o.error->message, "app disabled");
  EXPECT_EQ(requests("init").size(), 1u);
}

TEST_F(SandboxApiTest, PushSettingsRetryAfterAPauseAndARefusalIsSilent) {
  initialize();
  loginDemo();
  // Seven failures are exactly one attempt, so the eighth transmission is the first of the second
  // attempt.
  arm(Dict{{"kind", "status"}, {"operation", "pathPushConfig"}, {"status", 500}, {"count", 7}});
  double start = loop().now();
  auto o = run([](auto s, auto) { SdkApi::make()->fetchPushConfig(s); });
  ASSERT_TRUE(o.answer);
  EXPECT_EQ(requests("pathPushConfig").size(), 8u);
  // Six transport pauses of 2 s make 12 s, and the pause before the second attempt comes on top.
  EXPECT_NEAR(loop().now() - start, 12 + SdkApi::kFirstRetryDelay, 1.0);

  clearRequests();
  arm(Dict{{"kind", "refusal"}, {"operation", "pathPushConfig"}});
  bool called = false;
  SdkApi::make()->fetchPushConfig([&](const Dict&) { called = true; });
  // With no failure callback to wait for, the loop runs until idle; a retry after the refusal
  // would show up in the request count.
  loop().runUntilIdle();
  EXPECT_FALSE(called);
  EXPECT_EQ(requests("pathPushConfig").size(), 1u);
}
