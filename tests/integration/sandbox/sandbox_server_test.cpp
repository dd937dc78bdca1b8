// The sandbox server driven the way the SDK drives it: packed, signed requests over HTTPS
// with certificate verification, answers unpacked with the SDK's own codec.
#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/base64.h"
#include "platform/foundation/files.h"
#include "platform/security/crypto.h"
#include "platform/store/store.h"
#include "sdk/resources/data_codec.h"
#include "tests/integration/sandbox/sandbox_client.h"
#include "tests/support/testing.h"

namespace sandbox_test {
namespace {

// The result is dereferenced only if a response came; otherwise an empty value is returned. The
// HTTP status is not looked at, so callers that care about it check the result themselves.
Value adminJson(const httplib::Result& r) {
  return r ? Value::parseJson(r->body) : Value();
}

// Every test of this fixture runs once for each bundle, against a server and a client of its own,
// so counts and logs start fresh. Bundles may name wire keys, paths and codes differently: the
// tests therefore go through entry names, which sdk.e() turns into the bundle's text, and through
// field().
class SandboxFlow : public ::testing::TestWithParam<const char*> {
 protected:
  // Must stay declared before the client, which is constructed from it; members are built in this
  // order and destroyed in the reverse one.
  RunningSandbox sandbox{GetParam()};
  SdkClient sdk{sandbox};
  std::string ok() const { return sdk.e("codeSuccess"); }
  std::string refused() const { return sdk.e("codeError"); }
  // Returns a reference into the answer, so the answer has to be kept in a variable for as long as
  // the user section is read.
  const Value& user(const Answer& a) const { return a.json[sdk.e("keyUser")]; }
  // Reads a field by its logical name: the bundle's table for the given type finds the wire key.
  // The result is a value of its own, so binding it to a const reference, as the tests do, keeps
  // it alive to the end of the scope.
  Value field(const Value& wire, const char* type, const char* f) const {
    return sdk.t().fromWire(type, wire, f);
  }
};

TEST_P(SandboxFlow, InitAnswersEverySectionAndSwitchesTheSigningKey) {
  // init() also updates the client: afterwards it holds the signing key and the device id the
  // server answered with, and later calls sign with that key.
  Answer a = sdk.init();
  ASSERT_EQ(a.status, 200);
  ASSERT_EQ(a.code(), ok()) << a.json.toJson();
  const Value& paths = a.json[sdk.e("keyApiPaths")];
  std::string login = field(paths, "ApiPathTable", "pathLogin").textOr();
  // The first 8 characters of an https address are the scheme with its colon and slashes. The
  // expected login address is thus that scheme, the loopback host, the port of this run and the
  // path the bundle gives.
  EXPECT_EQ(login, sandbox.baseUrl().substr(0, 8) + "127.0.0.1:" + std::to_string(sandbox.port()) +
                       sdk.e("pathLogin"));
  EXPECT_FALSE(field(paths, "ApiPathTable", "pathPushConfig").textOr().empty());
  // An MD5 in hex also has 32 characters, so the length alone could not tell the server's key from
  // the one derived from the app key; the next check does.
  EXPECT_EQ(sdk.signKey.size(), 32u);
  EXPECT_NE(sdk.signKey, sdk::DataCodec::md5Hex(sandbox.appKey));
  EXPECT_FALSE(sdk.deviceId.empty());
  EXPECT_NE(sdk.deviceId, "IDFA-0000-TEST");

  const Value& feature = a.json[sdk.e("keyFeatureConfig")];
  const Value& methods = field(feature, "FeatureConfig", "loginMethodTable");
  ASSERT_TRUE(methods.isDict());
  EXPECT_TRUE(methods["guest"][sdk.e("keyLoginMethodEnabled")].boolOr(false));
  EXPECT_EQ(methods["guest"][sdk.e("keyLoginMethodType")].textOr(), "guest");
  EXPECT_TRUE(
      field(field(feature, "FeatureConfig", "floatingBall"), "FloatingBallConfig", "enabled").boolOr(false));
  EXPECT_NE(field(field(feature, "FeatureConfig", "serviceLinks"), "ServiceLinks", "userCenterUrl")
                .textOr()
                .find("/web/usercenter"),
            std::string::npos);
  EXPECT_FALSE(field(a.json[sdk.e("keyIntegrationKeys")], "IntegrationKeys", "appsFlyerDevKey").isNone());
  EXPECT_FALSE(field(a.json[sdk.e("keyServerInfo")], "ServerInfo", "serverTime").isNone());
  const Value& notices = a.json[sdk.e("keyNoticeList")];
  ASSERT_TRUE(notices.isList()) << a.json.toJson();
  EXPECT_EQ(field(notices.at(0), "StartupNotice", "kindName").textOr(), sdk.e("noticeKindName0"));

  // After init the device must sign with the server's key: the app key's MD5 is refused.
  Answer stale = sdk.call("pathGuestLogin", {}, sdk::DataCodec::md5Hex(sandbox.appKey));
  EXPECT_EQ(stale.code(), refused());
  // The refusal code is shared by many causes, so the message is checked to make sure it was the
  // signature that was turned down.
  EXPECT_NE(stale.json[sdk.e("keyMessage")].textOr().find("signature"), std::string::npos);
  Answer guest = sdk.call("pathGuestLogin");
  EXPECT_EQ(guest.code(), ok()) << guest.json.toJson();

  // The same device id in a new process re-initialises and keeps its id.
  std::string id = sdk.deviceId;
  // Puts the client in the state of a restarted process: the device id is kept, but the key from
  // the first init is gone and signing starts again from the app key.
  sdk.signKey = sdk::DataCodec::md5Hex(sandbox.appKey);
  ASSERT_EQ(sdk.init().code(), ok());
  EXPECT_EQ(sdk.deviceId, id);
}

TEST_P(SandboxFlow, UnknownAppKeyIsRefused) {
  sdk.appKey = "not-a-registered-key";
  // The signing key is derived anew from the unregistered app key, so the signature fits the
  // request and the refusal has to come from the key being unknown, as the message check confirms.
  sdk.signKey = sdk::DataCodec::md5Hex(sdk.appKey);
  Answer a = sdk.init();
  EXPECT_EQ(a.code(), refused());
  EXPECT_NE(a.json[sdk.e("keyMessage")].textOr().find("app key"), std::string::npos);
}

TEST_P(SandboxFlow, GuestRegisterLoginAndTokenRefresh) {
  ASSERT_EQ(sdk.init().code(), ok());
  Answer guest = sdk.call("pathGuestLogin");
  ASSERT_EQ(guest.code(), ok());
  // Guest accounts have type 0, so the fallback for a missing field is -1; a default of 0 would
  // let an absent type pass.
  EXPECT_EQ(field(user(guest), "AccountInfo", "loginType").intOr(-1), 0);
  EXPECT_TRUE(field(user(guest), "AccountInfo", "isNewAccount").boolOr(false));
  std::string guestPassword = field(user(guest), "AccountInfo", "password").textOr();
  std::string guestName = field(user(guest), "AccountInfo", "name").textOr();
  ASSERT_FALSE(guestPassword.empty());
  // The guest keeps the plain password it was given; the SDK logs in again with its MD5.
  sdk.token.clear();
  Answer relog = sdk.call("pathLogin", {{sdk.e("keyName"), guestName},
                                        {sdk.e("keyPassword"), sdk::DataCodec::md5Hex(guestPassword)}});
  EXPECT_EQ(relog.code(), ok()) << relog.json.toJson();

  std::string pw = sdk::DataCodec::md5Hex(std::string_view("s3cret-pass"));
  Answer reg = sdk.call("pathRegister", {{sdk.e("keyName"), "player_one"}, {sdk.e("keyPassword"), pw}});
  ASSERT_EQ(reg.code(), ok()) << reg.json.toJson();
  EXPECT_EQ(field(user(reg), "AccountInfo", "loginType").intOr(-1), 1);
  // The same name with the same correct password is still refused: registering never turns into a
  // login.
  Answer again = sdk.call("pathRegister", {{sdk.e("keyName"), "player_one"}, {sdk.e("keyPassword"), pw}});
  EXPECT_EQ(again.code(), refused());
  Answer plainPw =
      sdk.call("pathRegister", {{sdk.e("keyName"), "player_two"}, {sdk.e("keyPassword"), "plain"}});
  // The name is new, so only the password can be the cause: the server expects the 32 hex digits
  // of an MD5, and these are five plain letters.
  EXPECT_EQ(plainPw.code(), refused());

  Answer wrong =
      sdk.call("pathLogin", {{sdk.e("keyName"), "player_one"},
                             {sdk.e("keyPassword"), sdk::DataCodec::md5Hex(std::string_view("nope"))}});
  EXPECT_EQ(wrong.code(), refused());
  Answer login = sdk.call("pathLogin", {{sdk.e("keyName"), "player_one"}, {sdk.e("keyPassword"), pw}});
  ASSERT_EQ(login.code(), ok());
  EXPECT_TRUE(user(login)["password"].isNone()) << "a registered password never comes back";
  // takeLogin() moves the session from the answer into the client, token and user id, and the
  // calls that follow are made in that session.
  sdk.takeLogin(login);
  std::string oldToken = sdk.token;

  Answer refreshed = sdk.call("pathRefreshToken");
  ASSERT_EQ(refreshed.code(), ok());
  sdk.takeLogin(refreshed);
  EXPECT_NE(sdk.token, oldToken);
  std::string newToken = sdk.token;
  // The old token is put back just to show that the refresh ended it. The new one must be restored
  // afterwards, or the relogin answer expected after the expiry would come from the spent token
  // and prove nothing about expiring.
  sdk.token = oldToken;
  EXPECT_EQ(sdk.call("pathRefreshToken").code(), sdk.e("codeRelogin")) << "a refreshed token is spent";
  sdk.token = newToken;

  // Expired tokens ask for a new login.
  ASSERT_EQ(sandbox.adminPost("/admin/tokens/expire", Dict{{"userId", sdk.userId}})->status, 200);
  // No role fields are sent, yet the answer expected is to log in again and not a refusal: the
  // session is judged before the parameters.
  EXPECT_EQ(sdk.call("pathReportRole").code(), sdk.e("codeRelogin"));

  // The stored password is a salted hash, never the MD5 the device sent.
  Value data = adminJson(sandbox.adminGet("/admin/data"));
  // pw is the hex MD5 that was sent at registration. The search covers the whole dump as one text,
  // so it would be found under whatever key it was kept.
  EXPECT_EQ(data.toJson().find(pw), std::string::npos);
}

TEST_P(SandboxFlow, PhoneCodesLinkedAccountsBindAndReset) {
  ASSERT_EQ(sdk.init().code(), ok());
  Dict phone{{sdk.e("keyPhone"), "13800000000"}, {sdk.e("keyAreaCode"), "86"}, {sdk.e("keyCodeType"), "1"}};
  ASSERT_EQ(sdk.call("pathSendCode", phone).code(), ok());
  Value codes = adminJson(sandbox.adminGet("/admin/sms?phone=13800000000"));
  ASSERT_EQ(codes["codes"].list()->size(), 1u);
  std::string code = codes["codes"].at(0)["code"].textOr();
  EXPECT_EQ(code, "123456") << "the configuration fixes this phone's code";

  Dict login{
      {sdk.e("keyPhone"), "13800000000"}, {sdk.e("keyAreaCode"), "86"}, {sdk.e("keyVerifyCode"), "000000"}};
  // A wrong code must not use up the one that was sent: the right code is accepted in the very
  // next call.
  EXPECT_EQ(sdk.call("pathPhoneLogin", login).code(), refused());
  login.set(sdk.e("keyVerifyCode"), code);
  Answer choice = sdk.call("pathPhoneLogin", login);
  ASSERT_EQ(choice.code(), ok());
  // Two configured accounts belong to this phone, so a login that names none succeeds with a list
  // to choose from and no token. It does not spend the code either, as the call that names an
  // account sends the same one.
  const Value& linked = user(choice)["accounts"];
  ASSERT_TRUE(linked.isList());
  ASSERT_EQ(linked.list()->size(), 2u);
  EXPECT_TRUE(field(user(choice), "AccountInfo", "token").isNone());
  login.set(sdk.e("keyName"), "demo2");
  Answer chosen = sdk.call("pathPhoneLogin", login);
  ASSERT_EQ(chosen.code(), ok()) << chosen.json.toJson();
  EXPECT_EQ(field(user(chosen), "AccountInfo", "name").textOr(), "demo2");
  // The code was spent by the login that chose an account, not by the one that only listed them.
  EXPECT_EQ(sdk.call("pathPhoneLogin", login).code(), refused()) << "a used code is spent";

  // The SDK's phone pages send the international number with its area code beside it: the same
  // phone, so the same code and the same linked accounts.
  Dict international{
      {sdk.e("keyPhone"), "+8613800000000"}, {sdk.e("keyAreaCode"), "+86"}, {sdk.e("keyCodeType"), "1"}};
  ASSERT_EQ(sdk.call("pathSendCode", international).code(), ok());
  // The query uses the bare national number and now finds two codes: with area code +86, the
  // number +8613800000000 comes down to 13800000000, the phone of the first request.
  EXPECT_EQ(adminJson(sandbox.adminGet("/admin/sms?phone=13800000000"))["codes"].list()->size(), 2u);
  // The first code is already spent, but the configuration gives this phone the same digits each
  // time, so the text saved earlier also fits the code just sent.
  international.set(sdk.e("keyVerifyCode"), code);
  Answer again = sdk.call("pathPhoneLogin", international);
  ASSERT_EQ(again.code(), ok()) << again.json.toJson();
  EXPECT_EQ(user(again)["accounts"].list()->size(), 2u);

  // A phone nobody uses makes a phone account with a random code.
  Dict fresh{{sdk.e("keyPhone"), "15500001111"}, {sdk.e("keyAreaCode"), "86"}, {sdk.e("keyCodeType"), "1"}};
  ASSERT_EQ(sdk.call("pathSendCode", fresh).code(), ok());
  std::string freshCode =
      adminJson(sandbox.adminGet("/admin/sms?phone=15500001111"))["codes"].at(0)["code"].textOr();
  // The digits are random here, so only their number can be checked; the code itself has to be
  // read back through the admin API.
  EXPECT_EQ(freshCode.size(), 6u);
  fresh.set(sdk.e("keyVerifyCode"), freshCode);
  Answer phoneUser = sdk.call("pathPhoneLogin", fresh);
  ASSERT_EQ(phoneUser.code(), ok());
  // Nobody is linked to this phone, so there is nothing to choose: the first login creates an
  // account of type 3 and signs in to it.
  EXPECT_EQ(field(user(phoneUser), "AccountInfo", "loginType").intOr(-1), 3);
  EXPECT_EQ(field(user(phoneUser), "AccountInfo", "phone").textOr(), "15500001111");

  // Bind a phone to a guest, then reset the guest's password through it.
  Answer guest = sdk.call("pathGuestLogin");
  // Binding acts on the account of the current session, so the guest's login has to be taken over
  // first.
  sdk.takeLogin(guest);
  Dict bindPhone{
      {sdk.e("keyPhone"), "17700002222"}, {sdk.e("keyAreaCode"), "7"}, {sdk.e("keyCodeType"), "2"}};
  ASSERT_EQ(sdk.call("pathSendCode", bindPhone).code(), ok());
  bindPhone.set(sdk.e("keyVerifyCode"),
                adminJson(sandbox.adminGet("/admin/sms?phone=17700002222"))["codes"].at(0)["code"].textOr());
  ASSERT_EQ(sdk.call("pathBindPhone", bindPhone).code(), ok());
  // The first code was spent by the bind, so the reset needs one of its own.
  ASSERT_EQ(sdk.call("pathSendCode", bindPhone).code(), ok());
  Value all = adminJson(sandbox.adminGet("/admin/sms?phone=17700002222"));
  Dict reset = bindPhone;
  // The list runs from the oldest code to the newest: index 0 is the code used for the bind, index
  // 1 the one sent for the reset.
  reset.set(sdk.e("keyVerifyCode"), all["codes"].at(1)["code"].textOr());
  std::string newPw = sdk::DataCodec::md5Hex(std::string_view("brand-new"));
  reset.set(sdk.e("keyNewPassword"), newPw);
  Answer r = sdk.call("pathResetPassword", reset);
  ASSERT_EQ(r.code(), ok()) << r.json.toJson();
  std::string name = user(r)[sdk.e("keyAccountName")].textOr();
  EXPECT_EQ(name, field(user(guest), "AccountInfo", "name").textOr());
  // Without the token nothing of the guest's session is left, so the login that follows succeeds
  // through the name and the new password alone.
  sdk.token.clear();
  EXPECT_EQ(sdk.call("pathLogin", {{sdk.e("keyName"), name}, {sdk.e("keyPassword"), newPw}}).code(), ok());
}

TEST_P(SandboxFlow, SocialLoginAndBinding) {
  ASSERT_EQ(sdk.init().code(), ok());
  // Builds the nested third-party section: the login type, and a user with id and token. type is
  // the name of a table entry, which sdk.e() turns into the bundle's own value; id and token are
  // sent as given.
  auto third = [&](const char* type, const char* id) {
    return Dict{{sdk.e("keyThirdParty"),
                 Dict{{sdk.e("keyLoginType"), sdk.e(type)},
                      {sdk.e("keyUser"), Dict{{sdk.e("keyId"), id}, {sdk.e("keyToken"), "tok"}}}}}};
  };
  Answer fb = sdk.call("pathGuestLogin", third("loginTypeFacebook", "fb-1"));
  ASSERT_EQ(fb.code(), ok());
  EXPECT_EQ(field(user(fb), "AccountInfo", "loginType").intOr(-1), 8);
  Answer fbAgain = sdk.call("pathGuestLogin", third("loginTypeFacebook", "fb-1"));
  // The identity decides the account: a second login with the same id must lead to the same user
  // and not create another one.
  EXPECT_EQ(field(user(fbAgain), "AccountInfo", "userId"), field(user(fb), "AccountInfo", "userId"));
  EXPECT_TRUE(field(user(fbAgain), "AccountInfo", "facebookBound").boolOr(false));

  // The Facebook logins above were never taken over by the client. This makes the plain guest the
  // current session, an account different from the one fb-1 belongs to, which is what the bind
  // below needs to be refused.
  sdk.takeLogin(sdk.call("pathGuestLogin"));
  EXPECT_EQ(sdk.call("pathBindFacebook", third("loginTypeFacebook", "fb-1")).code(), refused())
      << "an identity linked elsewhere stays there";
  Answer vk = sdk.call("pathBindVk", third("loginTypeVk", "vk-9"));
  ASSERT_EQ(vk.code(), ok());
  EXPECT_TRUE(field(user(vk), "AccountInfo", "vkBound").boolOr(false));
  // Only the id is empty, the token is the one accepted above, so the refusal is due to the
  // missing id.
  Dict empty = third("loginTypeVk", "");
  EXPECT_EQ(sdk.call("pathGuestLogin", empty).code(), refused());
}

// These ids are held to a token of their own, whereas the test before logs in an id like fb-1 with
// an arbitrary token. The refused cases are a token that belongs to a neighbouring id and a
// Facebook token presented for a VK account.
TEST_P(SandboxFlow, TestAccountsOfTheSignInStandInsLogInOnlyWithTheirOwnTokens) {
  ASSERT_EQ(sdk.init().code(), ok());
  auto third = [&](const char* type, const char* id, const char* token) {
    return Dict{{sdk.e("keyThirdParty"),
                 Dict{{sdk.e("keyLoginType"), sdk.e(type)},
                      {sdk.e("keyUser"), Dict{{sdk.e("keyId"), id}, {sdk.e("keyToken"), token}}}}}};
  };
  struct Case {
    const char *type, *id, *token;
    bool taken;
  };
  const Case cases[] = {
      {"loginTypeFacebook", "100000000000001", "fb-test-access-100000000000001", true},
      {"loginTypeFacebook", "100000000000001", "fb-test-access-100000000000002", false},
      {"loginTypeVk", "700000001", "vk-test-access-700000001", true},
      {"loginTypeVk", "700000001", "fb-test-access-100000000000001", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.token);
    Answer a = sdk.call("pathGuestLogin", third(c.type, c.id, c.token));
    EXPECT_EQ(a.code(), c.taken ? ok() : refused()) << a.json.toJson();
  }
  // Linking checks the same.
  sdk.takeLogin(sdk.call("pathGuestLogin"));
  EXPECT_EQ(sdk.call("pathBindVk", third("loginTypeVk", "700000001", "stolen")).code(), refused());
}

TEST_P(SandboxFlow, OrdersReceiptsAndStates) {
  ASSERT_EQ(sdk.init().code(), ok());
  sdk.takeLogin(sdk.call("pathGuestLogin"));
  // Creates an order and returns its server id together with the whole answer, for tests that also
  // look at the channels. The parameters are written with logical names and toWire() translates
  // them for the bundle; web selects the other order path.
  auto order = [&](const char* product, bool web = false) {
    Dict params = sdk.t().toWire("PayRequest", Dict{{"gameOrderId", "G-1"},
                                                    {"productId", product},
                                                    {"amount", "6.50"},
                                                    {"productDesc", "gems"},
                                                    {"zoneId", "1"}});
    Answer a = sdk.call(web ? "pathCreateOrderWeb" : "pathCreateOrder", params);
    EXPECT_EQ(a.code(), ok()) << a.json.toJson();
    const Value& result = a.json[sdk.e("keyAnswerData")];
    return std::pair{field(result, "OrderResult", "serverOrderId").textOr(), a};
  };
  // The states checked here are 0 for open, 1 for paid and -1 for a failed verification. The
  // fallback 99 is none of them, so an answer without a state cannot be taken for a real one.
  auto state = [&](const std::string& id) {
    Answer a = sdk.call("pathOrderState", {{sdk.e("keyAnswerData"), Dict{{sdk.e("keyId"), id}}}});
    return a.json[sdk.e("keyAnswerData")][sdk.e("keyOrderState")].intOr(99);
  };
  // The request always claims gems.100. When a receipt holds another product, the server can
  // notice it only from the receipt itself, which is what the gems.500 case relies on.
  auto verify = [&](const std::string& id, const std::string& receipt, const std::string& txId) {
    return sdk.call("pathVerifyReceipt", sdk.t().toWire("VerifyRecord", Dict{{"serverOrderId", id},
                                                                             {"receipt", receipt},
                                                                             {"productId", "gems.100"},
                                                                             {"transactionId", txId}}));
  };

  auto [id, created] = order("gems.100");
  const Value& channels = field(created.json[sdk.e("keyAnswerData")], "OrderResult", "channels");
  // The first channel is recognised by the in-app purchase marker in its type, the second by a
  // payment link that contains the order id; the order of the two is part of what is checked.
  ASSERT_EQ(channels.list()->size(), 2u);
  EXPECT_NE(field(channels.at(0), "PayChannel", "channelType").textOr().find(sdk.e("iapChannelMarker")),
            std::string::npos);
  EXPECT_NE(field(channels.at(1), "PayChannel", "payLink").textOr().find(id), std::string::npos);
  // Each channel has an icon on this server, so the channel page's icon slot is filled.
  for (std::size_t i = 0; i < channels.list()->size(); ++i) {
    std::string iconUrl = field(channels.at(i), "PayChannel", "iconUrl").textOr();
    // rfind with position 0 can match only at the very start, so this is a test for the prefix.
    EXPECT_EQ(iconUrl.rfind("https://", 0), 0u) << iconUrl;
    EXPECT_NE(iconUrl.find("/web/channel-"), std::string::npos) << iconUrl;
  }
  EXPECT_EQ(state(id), 0);
  Dict missing = sdk.t().toWire("PayRequest", Dict{{"productId", "gems.100"}});
  // Only the product is given; an order without the game's own order id and an amount is not
  // created.
  EXPECT_EQ(sdk.call("pathCreateOrder", missing).code(), refused());

  // Forged (wrong secret), other product, then the real receipt.
  std::string secret = "sandbox-store-secret";
  // Each attempt gets an order of its own because a refused receipt changes the order's state to
  // -1, and that would blur the result of the next attempt.
  auto [forgedId, f] = order("gems.100");
  EXPECT_EQ(verify(forgedId,
                   makeReceipt("wrong-secret", "test.velmora.demo", {transaction("gems.100", "T1")}), "T1")
                .code(),
            refused());
  EXPECT_EQ(state(forgedId), -1);
  auto [otherId, o] = order("gems.100");
  EXPECT_EQ(
      verify(otherId, makeReceipt(secret, "test.velmora.demo", {transaction("gems.500", "T2")}), "T2").code(),
      refused());
  EXPECT_EQ(state(otherId), -1);
  EXPECT_EQ(verify(id, "%%%not base64", "").code(), refused());
  auto [fresh, fr] = order("gems.100");
  // The receipt holds two purchases. T4 is the one named in the request and it matches the order's
  // product; T3, for another product, must not get in the way.
  std::string good = makeReceipt(secret, "test.velmora.demo",
                                 {transaction("gems.500", "T3"), transaction("gems.100", "T4")});
  Answer paid = verify(fresh, good, "T4");
  EXPECT_EQ(paid.code(), ok()) << paid.json.toJson();
  EXPECT_EQ(state(fresh), 1);
  // A device that lost the first answer sends the same receipt again, so order and transaction
  // being the same pair must not count as a second use.
  EXPECT_EQ(verify(fresh, good, "T4").code(), ok())
      << "a repeated verification of the same purchase succeeds";
  // The receipt is genuine and the product fits, but T4 has already paid the previous order, so a
  // new order cannot be credited with it.
  auto [replay, rp] = order("gems.100");
  EXPECT_EQ(verify(replay, good, "T4").code(), refused()) << "one transaction pays one order";

  // The admin API settles web orders; another player cannot read this one.
  auto [webId, w] = order("gems.100", true);
  Value setState = adminJson(sandbox.adminPost("/admin/orders/" + webId + "/state", Dict{{"state", 1}}));
  EXPECT_TRUE(setState["ok"].boolOr(false));
  EXPECT_EQ(state(webId), 1);
  EXPECT_EQ(sandbox.adminPost("/admin/orders/nope/state", Dict{{"state", 1}})->status, 404);
  // A second client with its own guest account on the same server. The order exists and its owner
  // could read it just above, so the refusal is about who is asking.
  SdkClient other(sandbox);
  ASSERT_EQ(other.init().code(), ok());
  other.takeLogin(other.call("pathGuestLogin"));
  Answer foreign = other.call("pathOrderState", {{sdk.e("keyAnswerData"), Dict{{sdk.e("keyId"), webId}}}});
  EXPECT_EQ(foreign.code(), refused());
}

// A receipt holds every purchase the device made. Told no transaction, the server credits the
// order with one of the order's product that has paid nothing yet; one transaction never pays two
// orders, and a failed order is still credited by a valid payment of its own.
TEST_P(SandboxFlow, AReceiptWithoutTransactionIdPaysWithAnUnusedTransaction) {
  ASSERT_EQ(sdk.init().code(), ok());
  sdk.takeLogin(sdk.call("pathGuestLogin"));
  auto order = [&] {
    Dict params = sdk.t().toWire("PayRequest", Dict{{"gameOrderId", "G-1"},
                                                    {"productId", "gems.100"},
                                                    {"amount", "0.99"},
                                                    {"productDesc", "gems"},
                                                    {"zoneId", "1"}});
    Answer a = sdk.call("pathCreateOrder", params);
    return field(a.json[sdk.e("keyAnswerData")], "OrderResult", "serverOrderId").textOr();
  };
  auto state = [&](const std::string& id) {
    Answer a = sdk.call("pathOrderState", {{sdk.e("keyAnswerData"), Dict{{sdk.e("keyId"), id}}}});
    return a.json[sdk.e("keyAnswerData")][sdk.e("keyOrderState")].intOr(99);
  };
  auto verify = [&](const std::string& id, const std::string& receipt, const std::string& txId) {
    return sdk.call("pathVerifyReceipt", sdk.t().toWire("VerifyRecord", Dict{{"serverOrderId", id},
                                                                             {"receipt", receipt},
                                                                             {"productId", "gems.100"},
                                                                             {"transactionId", txId}}));
  };
  const std::string secret = "sandbox-store-secret";
  std::string first = order(), second = order(), third = order();
  // How the two purchases are used up: first names T1 and takes it; second names none and gets T2,
  // the only one left; third then finds nothing unused and fails.
  std::string both = makeReceipt(secret, "test.velmora.demo",
                                 {transaction("gems.100", "T1"), transaction("gems.100", "T2")});
  EXPECT_EQ(verify(first, both, "T1").code(), ok());
  Answer a = verify(second, both, "");
  EXPECT_EQ(a.code(), ok()) << a.json.toJson();
  EXPECT_EQ(state(second), 1);
  // The order is already paid, so the answer is a success although no unused transaction is left
  // for it.
  EXPECT_EQ(verify(first, both, "").code(), ok()) << "a paid order verified again stays paid";
  EXPECT_EQ(verify(second, both, "").code(), ok());
  EXPECT_EQ(verify(third, both, "").code(), refused()) << "every transaction has paid its order";
  EXPECT_EQ(state(third), -1);
  std::string later = makeReceipt(
      secret, "test.velmora.demo",
      {transaction("gems.100", "T1"), transaction("gems.100", "T2"), transaction("gems.100", "T3")});
  // The third order stands at -1 from the refused attempt. T3 is new in this receipt and has paid
  // nothing, so the order goes from -1 to 1; a failed state is not final.
  a = verify(third, later, "T3");
  EXPECT_EQ(a.code(), ok()) << a.json.toJson();
  EXPECT_EQ(state(third), 1);
  EXPECT_EQ(state(first), 1);
}

TEST_P(SandboxFlow, RoleEventsTextsPushSettingsAndDeletion) {
  ASSERT_EQ(sdk.init().code(), ok());
  Dict role = sdk.t().toWire(
      "RoleInfo",
      Dict{{"zoneName", "Z"}, {"zoneId", "1"}, {"roleId", "r1"}, {"roleName", "Hero"}, {"roleLevel", "10"}});
  // The device has been through init, so the request is signed properly; what it lacks is a login,
  // and that is answered with the relogin code and not with a plain refusal.
  EXPECT_EQ(sdk.call("pathReportRole", role).code(), sdk.e("codeRelogin")) << "role reports need a session";
  sdk.takeLogin(sdk.call("pathGuestLogin"));
  EXPECT_EQ(sdk.call("pathReportRole", role).code(), ok());
  EXPECT_EQ(sdk.call("pathServerEvent", {{sdk.e("keyResultList"), Dict{{sdk.e("keyEventType"), "level"},
                                                                       {sdk.e("keyEventContent"), "10"}}}})
                .code(),
            ok());
  EXPECT_EQ(
      sdk.call("pathAttribution", {{sdk.e("keyAttribution"), Dict{{"media_source", "organic"}}}}).code(),
      ok());
  Answer text = sdk.call(
      "pathServerText",
      {{sdk.e("keyResultList"),
        Dict{{sdk.e("keyTextA"), "a"}, {sdk.e("keyTextB"), "b"}, {sdk.e("keyTextList"), List{"greeting"}}}}});
  ASSERT_EQ(text.code(), ok());
  // The request lists text names, and the answer holds the texts themselves at the same positions:
  // greeting was asked for first, so its text is at index 0.
  EXPECT_EQ(text.json[sdk.e("keyResultList")].at(0).textOr(), "Welcome to the sandbox");

  // The push settings come without the identity fields; the session names the device.
  Answer push = sdk.callBare("pathPushConfig");
  ASSERT_EQ(push.code(), ok()) << push.json.toJson();
  const Value& cfg = push.json[sdk.e("keyPushConfig")];
  EXPECT_EQ(field(cfg, "PushConfig", "port").textOr(), "1883");
  const Value& topics = field(cfg, "PushConfig", "topics");
  ASSERT_EQ(topics.list()->size(), 2u);
  // The second topic is the player's own, built from the user id: user 42 would get game/user/42.
  EXPECT_EQ(topics.at(1)[sdk.e("keyPushTopic")].textOr(), "game/user/" + sdk.userId);
  EXPECT_EQ(topics.at(1)[sdk.e("keyPushTopicType")].textOr(), sdk.e("pushTagExit"));

  Value data = adminJson(sandbox.adminGet("/admin/data"));
  // Two role reports were sent, but the one made before the login was turned down, so only one is
  // stored.
  EXPECT_EQ(data["counts"]["roles"].intOr(), 1);
  EXPECT_EQ(data["counts"]["events"].intOr(), 1);
  EXPECT_EQ(data["counts"]["attribution"].intOr(), 1);

  // The request log masks tokens and the broker password, and tells which key signed.
  Value log = adminJson(sandbox.adminGet("/admin/requests"));
  // The log is searched as one text, so a secret would be found at any depth and under any key.
  std::string logText = log.toJson();
  EXPECT_EQ(logText.find(sdk.token), std::string::npos);
  EXPECT_EQ(logText.find("sandbox-push-password"), std::string::npos);
  EXPECT_EQ(logText.find(sdk.signKey), std::string::npos);
  const List& entries = *log["requests"].list();
  // The log runs from oldest to newest: the front entry is the init, signed with the app key, and
  // the back entry is the push settings call, signed with the key that init handed out.
  EXPECT_EQ(entries.front()["keyUsed"].textOr(), "appKey");
  EXPECT_EQ(entries.back()["keyUsed"].textOr(), "device");
  EXPECT_TRUE(entries.back()["signatureValid"].boolOr(false));

  ASSERT_EQ(sdk.call("pathDeleteAccount").code(), ok());
  // The client still sends its old token; deleting the account must have ended the session with
  // it.
  EXPECT_EQ(sdk.call("pathReportRole", role).code(), sdk.e("codeRelogin"));
}

// The request log is read by whoever runs the tests or the demo: the device id (a guest's only
// credential) and the integration secrets the server hands out must not be readable there, not
// even inside another value such as the push client id.
TEST_P(SandboxFlow, TheRequestLogShowsNeitherTheDeviceIdOfThePushClientIdNorTheVkClientSecret) {
  ASSERT_EQ(sdk.init().code(), ok());
  sdk.takeLogin(sdk.call("pathGuestLogin"));
  Answer push = sdk.callBare("pathPushConfig");
  ASSERT_EQ(push.code(), ok()) << push.json.toJson();
  std::string clientId = field(push.json[sdk.e("keyPushConfig")], "PushConfig", "clientId").textOr();
  // Needed for the check on the log to mean anything: if the answer to the device did not contain
  // the id, its absence from the log would show nothing about masking.
  ASSERT_NE(clientId.find(sdk.deviceId), std::string::npos) << "the device gets its full client id";

  struct Case {
    const char* operation;
    std::string secret;
  };
  const Case cases[] = {{"pathPushConfig", sdk.deviceId}, {"init", "sandbox-vk-secret"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    List log = sandbox.requests(c.operation);
    ASSERT_FALSE(log.empty());
    // An entry with no answer would contain no secret either, so the answer has to be there before
    // its content is searched.
    EXPECT_FALSE(log.back()["answer"].isNone());
    EXPECT_EQ(Value(log).toJson().find(c.secret), std::string::npos) << Value(log).toJson();
  }
  List pushLog = sandbox.requests("pathPushConfig");
  const Value& logged = pushLog.back()["answer"][sdk.e("keyPushConfig")];
  // The client id is masked in part, not dropped: the masked device id still stands inside it.
  EXPECT_NE(field(logged, "PushConfig", "clientId").textOr().find(sandbox.maskedDeviceId(sdk.deviceId)),
            std::string::npos)
      << "the log still tells devices apart";
}

// Push settings, role reports and orders travel without the identity fields; a stale login
// there must still bring the log-in-again answer the SDK acts on, not a refusal.
TEST_P(SandboxFlow, RequestsWithoutIdentityFieldsAskForANewLoginWhenTheTokenIsStale) {
  ASSERT_EQ(sdk.init().code(), ok());
  sdk.takeLogin(sdk.call("pathGuestLogin"));
  Dict role = sdk.t().toWire("RoleInfo", Dict{{"zoneId", "1"}, {"roleId", "r1"}});
  Dict pay = sdk.t().toWire("PayRequest",
                            Dict{{"gameOrderId", "G-9"}, {"productId", "gems.100"}, {"amount", "1.00"}});
  // Made while the session is good, because the order state request needs the id of an existing
  // order of this player.
  Answer created = sdk.callBare("pathCreateOrder", pay);
  ASSERT_EQ(created.code(), ok()) << created.json.toJson();
  std::string orderId = field(created.json[sdk.e("keyAnswerData")], "OrderResult", "serverOrderId").textOr();
  Dict state{{sdk.e("keyAnswerData"), Dict{{sdk.e("keyId"), orderId}}}};
  std::vector<std::pair<const char*, Dict>> bare = {
      {"pathReportRole", role}, {"pathPushConfig", {}}, {"pathCreateOrder", pay}, {"pathOrderState", state}};
  // The control run: with a good token all four requests succeed without the identity fields, so
  // the relogin answers below can be put down to the token alone.
  for (const auto& [op, params] : bare) EXPECT_EQ(sdk.callBare(op, params).code(), ok()) << op;

  std::string token = sdk.token;
  ASSERT_TRUE(sandbox.expireTokens(sdk.userId));
  std::vector<std::pair<const char*, std::string>> stale = {
      {"expired", token}, {"unknown", std::string(48, 'a')}, {"missing", ""}};
  // Three kinds of bad token against four operations make twelve calls, and each must get the same
  // relogin answer, even the one that sends no token at all.
  for (const auto& [why, t] : stale) {
    sdk.token = t;
    for (const auto& [op, params] : bare) {
      Answer a = sdk.callBare(op, params);
      EXPECT_EQ(a.code(), sdk.e("codeRelogin")) << why << " token, " << op << ": " << a.json.toJson();
    }
  }
  // An operation open to everyone still needs the app key to be known.
  sdk.token.clear();
  Answer text = sdk.callBare("pathServerText");
  EXPECT_EQ(text.code(), refused());
  // This operation needs no login, so a missing token cannot bring the relogin answer; the server
  // gets as far as the missing app key and names it.
  EXPECT_EQ(text.json[sdk.e("keyMessage")].textOr(), "no app key in the request");
}

TEST_P(SandboxFlow, EachFaultKindActsOnTheNextMatchingRequests) {
  ASSERT_EQ(sdk.init().code(), ok());
  // The fatal assertions inside leave only this lambda, not the test; they also require it to
  // return nothing.
  auto arm = [&](Dict fault) {
    auto r = sandbox.adminPost("/admin/faults", fault);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201) << r->body;
  };
  // extra holds the settings particular to one kind, and check gets the single answer the fault
  // acted on. The kind and the operation are added in the loop.
  struct Case {
    const char* kind;
    Dict extra;
    std::function<void(const Answer&)> check;
  };
  std::vector<Case> cases = {
      {"status", {{"status", 503}}, [](const Answer& a) { EXPECT_EQ(a.status, 503); }},
      {"brokenBody",
       {},
       [](const Answer& a) {
         EXPECT_EQ(a.status, 200);
         // The status is a normal 200, so a client notices this fault only when unpacking the raw
         // body fails.
         EXPECT_FALSE(sdk::DataCodec::restoreHeaderAndGunzip(sdk::bytesOf(a.raw)).has_value());
       }},
      {"nonObject", {}, [](const Answer& a) { EXPECT_TRUE(a.json.isList()); }},
      {"relogin", {}, [&](const Answer& a) { EXPECT_EQ(a.code(), sdk.e("codeRelogin")); }},
      {"refusal",
       {{"message", "closed for repairs"}},
       [&](const Answer& a) {
         EXPECT_EQ(a.code(), sdk.e("codeError"));
         EXPECT_EQ(a.json[sdk.e("keyMessage")].textOr(), "closed for repairs");
       }},
      {"unknownCode", {{"code", "777"}}, [](const Answer& a) { EXPECT_EQ(a.code(), "777"); }},
      {"emptySuccess",
       {},
       [&](const Answer& a) {
         EXPECT_EQ(a.code(), ok());
         EXPECT_TRUE(a.json[sdk.e("keyUser")].isNone()) << a.json.toJson();
       }},
      {"redirect",
       {},
       [&](const Answer& a) {
         EXPECT_EQ(a.code(), sdk.e("codeRedirect"));
         EXPECT_NE(a.json[sdk.e("keyUrl")].textOr().find(sdk.e("pathGuestLogin")), std::string::npos);
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // A copy takes the kind and the operation. Without a count the fault is good for one request:
    // the first call meets it and the second must be answered normally, which also leaves nothing
    // armed for the next case.
    Dict fault = c.extra;
    fault.set("kind", c.kind);
    fault.set("operation", "pathGuestLogin");
    arm(fault);
    c.check(sdk.call("pathGuestLogin"));
    EXPECT_EQ(sdk.call("pathGuestLogin").code(), ok()) << "a fault with count 1 acts once";
  }

  // Path matching, counts, and a delay that the server waits out.
  arm(Dict{{"kind", "status"}, {"path", sdk.e("pathServerText")}, {"status", 500}, {"count", 2}});
  // A request to another path must not use up the fault: the count of 2 is still whole afterwards,
  // so the next two text requests get 500 and the third gets 200.
  EXPECT_EQ(sdk.call("pathGuestLogin").code(), ok()) << "other paths are untouched";
  EXPECT_EQ(sdk.call("pathServerText").status, 500);
  EXPECT_EQ(sdk.call("pathServerText").status, 500);
  EXPECT_EQ(sdk.call("pathServerText").status, 200);
  arm(Dict{{"kind", "delay"}, {"operation", "pathGuestLogin"}, {"delayMs", 300}});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sdk.call("pathGuestLogin").code(), ok());
  // Only a lower bound is checked, on a clock that never runs backwards; a busy machine can make
  // the call longer but not shorter than the delay.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

  Value log = adminJson(sandbox.adminGet("/admin/requests?operation=pathGuestLogin"));
  // Index 0 is the oldest guest login, the one that met the first case of the table. Putting
  // another case first changes the value expected here.
  EXPECT_EQ(log["requests"].at(0)["fault"].textOr(), "status");
  EXPECT_EQ(sandbox.adminPost("/admin/faults", Dict{{"kind", "explode"}})->status, 400);
}

// A dropped connection is a server that died mid-request: no status, no body. Dropped before
// the request is handled nothing happened; dropped after it, the writes stand and only the answer
// is lost (what a device that retries a payment must cope with).
TEST_P(SandboxFlow, ADroppedConnectionAnswersNothingAndKeepsWritesOnlyWhenHandled) {
  ASSERT_EQ(sdk.init().code(), ok());
  struct Case {
    const char* name;
    bool handled;
    bool registered;  // the account exists after the dropped request
  };
  // The names also serve as account names, so the second case does not run into the account the
  // first one registered.
  const Case cases[] = {{"drop_before", false, false}, {"drop_after", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sandbox.arm(Dict{{"kind", "drop"}, {"operation", "pathRegister"}, {"handled", c.handled}}));
    Dict params{{sdk.e("keyName"), c.name},
                {sdk.e("keyPassword"), sdk::DataCodec::md5Hex(std::string_view("pw"))}};
    Answer dropped = sdk.call("pathRegister", params);
    // The client reports -1 when no response came at all, which sets a dropped connection apart
    // from an error status sent by the server.
    EXPECT_EQ(dropped.status, -1) << "no answer at all, got " << dropped.status << " " << dropped.raw;
    Answer again = sdk.call("pathRegister", params);
    // The retry shows what the dropped request left behind: if it was handled, the name is taken
    // and the retry is refused; if not, the retry is the first registration and succeeds.
    EXPECT_EQ(again.code(), c.registered ? refused() : ok()) << again.json.toJson();

    List log = sandbox.requests("pathRegister");
    ASSERT_GE(log.size(), 2u);
    // The retry is the newest entry, so the dropped request is the one before it. With two
    // requests per case that is index 0 after the first case and index 2 after the second.
    const Value& entry = log.at(log.size() - 2);
    EXPECT_EQ(entry["fault"].textOr(), "drop");
    EXPECT_TRUE(entry["dropped"].boolOr(false));
    EXPECT_EQ(entry["answerCode"].isNone(), !c.handled) << "a handled request logs the answer it lost";
  }
}

TEST_P(SandboxFlow, WebPagesCarryTheDeploymentsBridgeNamesAndGuardWebPayments) {
  auto center = sdk.get("/web/usercenter");
  ASSERT_TRUE(center);
  ASSERT_EQ(center->status, 200);
  for (const char* entry : {"actOpenPasswordPage", "actDeleteAccount", "payHandlerName",
                            "userCenterHandlerName", "sdkSchemePrefix"}) {
    // The names are looked up with their quotes, as the string literals the page carries, so a
    // name that is merely part of a longer word does not count.
    EXPECT_NE(center->body.find("\"" + sdk.e(entry) + "\""), std::string::npos) << entry;
  }
  for (const char* page :
       {"/web/usercenter", "/web/notice", "/web/shop", "/web/pay", "/web/agreement.html"}) {
    auto r = sdk.get(page);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << page;
    EXPECT_EQ(r->body.rfind("<!doctype html>", 0), 0u) << page;
    EXPECT_NE(r->body.find("<link rel=\"stylesheet\" href=\"/web/sandbox.css\">"), std::string::npos) << page;
    // Two opening braces start a placeholder in the page templates, so a single pair left over
    // means a value was not filled in.
    EXPECT_EQ(r->body.find("{{"), std::string::npos) << page << ": every placeholder is filled";
  }
  for (const char* page : {"/web/agreement.txt", "/web/bridge.js", "/web/sandbox.css"}) {
    auto r = sdk.get(page);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << page;
  }
  // The payment channels' icons: whole PNG pictures, as the channel page downloads them.
  for (const char* icon : {"/web/channel-store.png", "/web/channel-web.png"}) {
    auto r = sdk.get(icon);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << icon;
    EXPECT_EQ(r->get_header_value("Content-Type"), "image/png") << icon;
    // Guards the substr calls below, which throw when the start lies beyond the end. A PNG starts
    // with an 8-byte signature and the 4-byte length of its first chunk, so the chunk type IHDR
    // stands at offset 8 + 4 = 12.
    ASSERT_GT(r->body.size(), 24u) << icon;
    EXPECT_EQ(r->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << icon;
    EXPECT_EQ(r->body.substr(12, 4), "IHDR") << icon;
  }
  // What a page is opened with is shown as given, never filled in as a placeholder.
  auto echoed = sdk.get("/web/notice?topic=%7B%7BUSER%7D%7D");
  ASSERT_TRUE(echoed);
  // The query decodes to {{USER}}, which looks just like a placeholder. It has to arrive in the
  // page unchanged, so text that was filled in must not be searched for placeholders again.
  EXPECT_NE(echoed->body.find("\"topic\":\"{{USER}}\""), std::string::npos);
  // The path climbs out of the web folder towards the server's configuration, which must not be
  // served.
  EXPECT_EQ(sdk.get("/web/../sandbox.json")->status, 404);

  ASSERT_EQ(sdk.init().code(), ok());
  sdk.takeLogin(sdk.call("pathGuestLogin"));
  Dict params = sdk.t().toWire("PayRequest",
                               Dict{{"gameOrderId", "W-1"}, {"productId", "gems.100"}, {"amount", "1.00"}});
  Answer created = sdk.call("pathCreateOrderWeb", params);
  const Value& result = created.json[sdk.e("keyAnswerData")];
  // A web order lists its web channel first, whereas the in-app order in the test above has it
  // second; hence index 0 here.
  std::string link = field(field(result, "OrderResult", "channels").at(0), "PayChannel", "payLink").textOr();
  std::string id = field(result, "OrderResult", "serverOrderId").textOr();
  // The text payToken= has 9 characters, so the value starts 9 past the match. Everything up to
  // the end of the link is taken, which holds only as long as the token is the last parameter.
  std::string payToken = link.substr(link.find("payToken=") + 9);
  auto forged =
      sdk.post("/web/pay/confirm", "", "?order=" + id + "&payToken=" + std::string(32, 'a') + "&result=paid");
  // The order is real and only the token is wrong. The attempt must leave the order open, since
  // the confirmation with the proper token has to succeed right after it.
  EXPECT_EQ(forged.status, 403);
  auto paid = sdk.post("/web/pay/confirm", "", "?order=" + id + "&payToken=" + payToken + "&result=paid");
  EXPECT_EQ(paid.status, 200);
  Answer state = sdk.call("pathOrderStateWeb", {{sdk.e("keyAnswerData"), Dict{{sdk.e("keyId"), id}}}});
  EXPECT_EQ(state.json[sdk.e("keyAnswerData")][sdk.e("keyOrderState")].intOr(), 1);
}

// A purchase through the store sandbox, with the secret the server is configured with, passes the
// server's own receipt check; the same purchase signed with another secret, or refunded, does not.
TEST_P(SandboxFlow, StoreSandboxReceiptsPassTheServersCheck) {
  Value config =
      Value::parseJson(*platform::files::readText(sdk_testing::sourcePath("sandbox/sandbox.json")));
  std::string secret = config["store"]["receiptSecret"].textOr();
  ASSERT_FALSE(secret.empty());
  platform::DeviceProfile profile;
  // The device's store signs its receipts with this secret. Taking it from the server's own
  // configuration file keeps both sides in step when the file changes.
  profile.store.set("receiptSecret", secret);
  sdk_testing::ScopedSdkState state;
  // The device runs the app the client speaks for (its common fields name the demo app).
  platform::Environment& env = sdk_testing::freshDevice(profile, sdk_testing::sampleBundlePath());

  ASSERT_EQ(sdk.init().code(), ok());
  sdk.takeLogin(sdk.call("pathGuestLogin"));
  auto order = [&] {
    Dict params = sdk.t().toWire("PayRequest", Dict{{"gameOrderId", "G-2"},
                                                    {"productId", "gems.100"},
                                                    {"amount", "0.99"},
                                                    {"productDesc", "gems"},
                                                    {"zoneId", "1"}});
    Answer a = sdk.call("pathCreateOrder", params);
    return field(a.json[sdk.e("keyAnswerData")], "OrderResult", "serverOrderId").textOr();
  };
  auto verify = [&](const std::string& id, const std::string& receipt, const std::string& txId) {
    return sdk.call("pathVerifyReceipt", sdk.t().toWire("VerifyRecord", Dict{{"serverOrderId", id},
                                                                             {"receipt", receipt},
                                                                             {"productId", "gems.100"},
                                                                             {"transactionId", txId}}));
  };

  // Keeps a copy of each reported transaction in the order of the reports. One purchase can be
  // reported more than once as its state changes, so the test reads the last entry.
  struct Observer : platform::store::PaymentQueueObserver {
    std::vector<platform::store::Transaction> seen;
    void updatedTransactions(const std::vector<platform::store::TransactionPtr>& list) override {
      for (const auto& t : list) seen.push_back(*t);
    }
  };
  auto observer = std::make_shared<Observer>();
  auto& queue = platform::store::PaymentQueue::defaultQueue();
  queue.addObserver(observer);
  queue.addPayment({"gems.100", 1, std::string("payload")});
  // The purchase is carried on by the main loop, so the loop has to run dry before the observer's
  // list and the receipt are read.
  platform::MainLoop::shared().runUntilIdle();
  ASSERT_FALSE(observer->seen.empty());
  ASSERT_TRUE(observer->seen.back().transactionIdentifier);
  std::string transactionId = *observer->seen.back().transactionIdentifier;
  auto bytes = platform::store::readReceipt();
  ASSERT_TRUE(bytes);
  // The store hands out the receipt as bytes, while the request carries text, so it is sent in
  // base64.
  std::string receipt = platform::base64::encode(*bytes);

  std::string paid = order();
  Answer a = verify(paid, receipt, transactionId);
  EXPECT_EQ(a.code(), ok()) << a.json.toJson();

  Value doc = platform::store::verifyReceipt(receipt, secret);
  std::string forged =
      platform::store::makeReceipt(env.bundleId(), *doc["transactions"].list(), "not-the-secret");
  EXPECT_EQ(verify(order(), forged, transactionId).code(), refused());

  queue.addPayment({"gems.100", 1, std::string("payload-2")});
  platform::MainLoop::shared().runUntilIdle();
  std::string second = *observer->seen.back().transactionIdentifier;
  ASSERT_TRUE(platform::store::StoreControl::refund(second));
  // The receipt must be read again after the refund. The bytes from before were taken ahead of the
  // second purchase, so they could not show whether the refund removed it.
  bytes = platform::store::readReceipt();
  EXPECT_EQ(verify(order(), platform::base64::encode(*bytes), second).code(), refused())
      << "a refunded purchase is no longer in the receipt";
}

// A server configured without a receipt secret trusts no receipt, whatever it is signed with.
TEST(SandboxStore, WithoutASecretEveryReceiptIsRefused) {
  Value config =
      Value::parseJson(*platform::files::readText(sdk_testing::sourcePath("sandbox/sandbox.json")));
  // Only the store section is taken out. Everything else stays as configured, so init, the guest
  // login and the order work as usual and the difference shows up in the receipt check.
  config.dict()->erase("store");
  std::string path = platform::files::joinPath(sdk_testing::makeTempDir("sandbox-config"), "sandbox.json");
  ASSERT_TRUE(platform::files::writeFileAtomically(path, config.toJson(true)));
  RunningSandbox sandbox("bundle", path);
  SdkClient sdk(sandbox);
  ASSERT_EQ(sdk.init().code(), sdk.e("codeSuccess"));
  sdk.takeLogin(sdk.call("pathGuestLogin"));
  Dict params = sdk.t().toWire("PayRequest", Dict{{"gameOrderId", "G-3"},
                                                  {"productId", "gems.100"},
                                                  {"amount", "0.99"},
                                                  {"productDesc", "gems"},
                                                  {"zoneId", "1"}});
  Answer created = sdk.call("pathCreateOrder", params);
  std::string id =
      sdk.t().fromWire("OrderResult", created.json[sdk.e("keyAnswerData")], "serverOrderId").textOr();
  for (const char* secret : {"sandbox-store-secret", ""}) {
    std::string receipt = makeReceipt(secret, "test.velmora.demo", {transaction("gems.100", "T1")});
    Answer a = sdk.call("pathVerifyReceipt", sdk.t().toWire("VerifyRecord", Dict{{"serverOrderId", id},
                                                                                 {"receipt", receipt},
                                                                                 {"productId", "gems.100"},
                                                                                 {"transactionId", "T1"}}));
    EXPECT_EQ(a.code(), sdk.e("codeError")) << secret;
  }
}

// Runs every SandboxFlow test with both bundles. Test names may hold only letters, digits and
// underscores, so the paths cannot serve as suffixes. A third bundle would need a name of its own
// here: the function calls everything after index 0 Alternative, and two equal names are not
// allowed.
INSTANTIATE_TEST_SUITE_P(Bundles, SandboxFlow, ::testing::Values("bundle", "tests/fixtures/bundle-alt"),
                         [](const auto& info) {
                           return info.index == 0 ? std::string("Sample") : std::string("Alternative");
                         });

// Links made in the same second keep the order they were made in: the phone login lists the
// accounts that way and a reset without a login picks the first (here against the order of
// the user ids, which the table's key would give).
TEST(SandboxPhoneLinks, AccountsOfAPhoneComeInTheOrderTheyWereLinked) {
  std::string dir = sdk_testing::makeTempDir("sandbox-links");
  Value config =
      Value::parseJson(*platform::files::readText(sdk_testing::sourcePath("sandbox/sandbox.json")));
  List accounts;
  // Linked in the order zed, amy, max with the ids u-3, u-1 and u-2. Sorting by id or by name
  // would both give amy, max, zed, so only the order of linking can produce the expected list.
  for (const char* name : {"zed", "amy", "max"}) {
    accounts.push_back(Dict{{"name", name},
                            {"password", "demo1234"},
                            {"phone", "13900000000"},
                            {"areaCode", "86"},
                            {"userId", std::string("u-") + (name[0] == 'z'   ? "3"
                                                            : name[0] == 'a' ? "1"
                                                                             : "2")}});
  }
  config.dict()->set("accounts", accounts);
  // The key joins area code and number with a hyphen. Fixing the code spares the test from reading
  // it back through the admin API.
  config.dict()->find("codes")->dict()->set("fixed", Dict{{"86-13900000000", "654321"}});
  ASSERT_TRUE(platform::files::writeFileAtomically(dir + "/sandbox.json", config.toJson()));
  RunningSandbox sandbox("bundle", dir + "/sandbox.json");
  SdkClient sdk(sandbox);
  ASSERT_EQ(sdk.init().code(), sdk.e("codeSuccess"));
  Dict phone{{sdk.e("keyPhone"), "13900000000"}, {sdk.e("keyAreaCode"), "86"}, {sdk.e("keyCodeType"), "1"}};
  ASSERT_EQ(sdk.call("pathSendCode", phone).code(), sdk.e("codeSuccess"));
  phone.set(sdk.e("keyVerifyCode"), "654321");
  Answer choice = sdk.call("pathPhoneLogin", phone);
  ASSERT_EQ(choice.code(), sdk.e("codeSuccess")) << choice.json.toJson();
  std::vector<std::string> names;
  for (const auto& a : *choice.json[sdk.e("keyUser")]["accounts"].list())
    names.push_back(sdk.t().fromWire("AccountInfo", a, "name").textOr());
  EXPECT_EQ(names, (std::vector<std::string>{"zed", "amy", "max"}));

  // The same code serves again: the login above named no account, so it only listed the choices
  // and did not spend it. No login was taken over either, so the server has nothing but the phone
  // to pick the account by.
  phone.set(sdk.e("keyNewPassword"), sdk::DataCodec::md5Hex(std::string_view("fresh")));
  Answer reset = sdk.call("pathResetPassword", phone);
  ASSERT_EQ(reset.code(), sdk.e("codeSuccess")) << reset.json.toJson();
  // All three accounts share the phone, and the reset goes to the one linked first; by user id it
  // would have been amy.
  EXPECT_EQ(reset.json[sdk.e("keyUser")][sdk.e("keyAccountName")].textOr(), "zed");
}

TEST(SandboxConcurrency, ParallelDevicesGetDistinctAccounts) {
  RunningSandbox sandbox;
  constexpr int kThreads = 6, kRounds = 4;
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread writes only to its own set, so no lock is
  // needed. The failure counter is shared by all of them and is therefore atomic.
  std::vector<std::set<std::string>> seen(kThreads);
  std::atomic<int> failures{0};
  for (int i = 0; i < kThreads; ++i) {
    // i is captured by value because the loop goes on changing it while the threads run. The
    // references are fine as the threads are joined before those variables go out of scope.
    threads.emplace_back([&, i] {
      SdkClient c(sandbox);
      if (c.init().code() != sandbox.table.text("codeSuccess")) ++failures;
      for (int r = 0; r < kRounds; ++r) {
        c.deviceId = c.deviceId;  // same device
        Answer a =
            c.call("pathRegister",
                   {{sandbox.table.text("keyName"), "p" + std::to_string(i) + "_" + std::to_string(r)},
                    {sandbox.table.text("keyPassword"), sdk::DataCodec::md5Hex(std::string_view("pw"))}});
        if (a.code() != sandbox.table.text("codeSuccess")) ++failures;
        // A missing user id is stored as an empty text. Several of those fall together in the set,
        // so they lower the total instead of passing as accounts.
        seen[i].insert(
            sandbox.table.fromWire("AccountInfo", a.json[sandbox.table.text("keyUser")], "userId").textOr());
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  std::set<std::string> all;
  for (auto& s : seen) all.insert(s.begin(), s.end());
  // 6 threads with 4 registrations each make 24 accounts. An id given out twice, within one thread
  // or across two, merges in a set and leaves fewer than 24.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kRounds));
}

}  // namespace
}  // namespace sandbox_test
