// The bridge's argument handling: what each QB_ call hands the SDK, the console lines it writes
// (the token masked), and the channel events the SDK's callbacks become.
#include "host/main_agent.h"

#include <gtest/gtest.h>

#include "channel/channel_agent_event.h"
#include "channel/velmora_ios.h"
#include "platform/foundation/console.h"
#include "sdk/resources/record_mapping.h"
#include "tests/unit/sdk/core/core_fixture.h"

namespace {

using host::MainAgent;
using platform::Dict;
using platform::Value;

// Records what the bridge emits: console lines and channel events go into vectors through
// process-wide hooks, while the SDK side is observed through the fakes of the base fixture. Tests
// call the agent directly, both as the game would (QB_ calls) and as the SDK would (on...
// callbacks).
class MainAgentTest : public core_testing::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    platform::setConsoleSink([this](const std::string& line) { console.push_back(line); });
    channel::ChannelAgentEvent::setReceiver([this](const channel::ChannelEvent& e) { events.push_back(e); });
    agent = std::make_shared<MainAgent>();
    // The SDK is given the agent's delegate object, not the agent itself; the last test compares
    // against the same accessor.
    sdk::SdkCore::shared()->setDelegate(agent->sdkDelegate());
  }
  void TearDown() override {
    // Both hooks captured this fixture, so they are removed before it is destroyed; a later line
    // or event would otherwise write into dead vectors.
    channel::ChannelAgentEvent::setReceiver(nullptr);
    platform::setConsoleSink(nullptr);
    CoreTest::TearDown();
  }
  void loggedIn() {
    // The stored account and the login state are set separately, and the logout test checks that
    // both survive.
    sdk::AccountStore::setCurrent(makeAccount("u1", "player", "secret-token"));
    config().setLoginState(sdk::LoginState::LoggedIn);
  }

  std::shared_ptr<MainAgent> agent;
  std::vector<std::string> console;
  std::vector<channel::ChannelEvent> events;
  // The requests the payment flow asked the server to create orders for.
  std::vector<sdk::PayRequest> pays() const {
    // An order whose parameters do not map back to a PayRequest is left out, so a size check on
    // the result also catches a malformed order.
    std::vector<sdk::PayRequest> out;
    for (const auto& o : orders->orders)
      if (auto r = sdk::mapping::fromDictionary<sdk::PayRequest>(Value(o.params))) out.push_back(*r);
    return out;
  }
};

TEST_F(MainAgentTest, PayArguments) {
  loggedIn();
  struct Case {
    std::string json;
    double amount;
    std::string zone, role, level, amountText;
    // These two are optional texts because a missing key leaves them unset, while a missing zone,
    // role or level becomes the literal text "(null)".
    sdk::Text roleName, productDesc;
  };
  // Arrays and objects are expected in whatever form description() gives them, so the test does
  // not depend on the layout of that text.
  const std::string list = Value::parseJson("[1,\"a\"]").description();
  const std::string dict = Value::parseJson(R"({"k":2})").description();
  Case cases[] = {
      {R"({"ZoneID":7,"RoleID":"r9","RoleName":"Ann","ProductDesc":"Gems","RoleLevel":12})", 30, "7", "r9",
       "12", "30.00", "Ann", "Gems"},
      {R"({"RoleName":"Ann","ProductDesc":"Gems"})", 5.996, "(null)", "(null)", "(null)", "6.00", "Ann",
       "Gems"},
      {R"({"ProductDesc":"Gems"})", 0.994, "(null)", "(null)", "(null)", "0.99", std::nullopt, "Gems"},
      // Values that are not texts take their text form, also where the bridge passes them on as
      // they are; a JSON null is a value, not a missing key.
      {R"({"ZoneID":null,"RoleID":true,"RoleName":42,"ProductDesc":false,"RoleLevel":1.5})", 1, "<null>", "1",
       "1.5", "1.00", "42", "0"},
      {R"({"ZoneID":[1,"a"],"RoleID":{"k":2},"RoleName":null,"ProductDesc":[1,"a"],"RoleLevel":false})", 1,
       list, dict, "0", "1.00", "<null>", list},
      {R"({"RoleName":{"k":2},"ProductDesc":true})", 1, "(null)", "(null)", "(null)", "1.00", dict, "1"},
  };
  for (auto& c : cases) {
    // Cleared for each case, so that pays()[0] and console.front() belong to this call and not to
    // an earlier one.
    orders->orders.clear();
    console.clear();
    agent->QB_pay(c.json, "order-1", "prod-1", c.amount);
    ASSERT_EQ(pays().size(), 1u) << c.json;
    auto r = pays()[0];
    EXPECT_EQ(console.front(), "pay:" + c.json);
    EXPECT_EQ(r.gameOrderId, sdk::Text("order-1"));
    // The game's order id travels twice, as the order id and as the extra info.
    EXPECT_EQ(r.extraInfo, sdk::Text("order-1"));
    EXPECT_EQ(r.productId, sdk::Text("prod-1"));
    // The amount is sent as text with two decimals, rounded and not cut: 5.996 becomes "6.00" and
    // 0.994 becomes "0.99".
    EXPECT_EQ(r.amount, sdk::Text(c.amountText));
    EXPECT_EQ(r.zoneId, sdk::Text(c.zone)) << c.json;
    EXPECT_EQ(r.roleId, sdk::Text(c.role)) << c.json;
    EXPECT_EQ(r.roleLevel, sdk::Text(c.level)) << c.json;
    EXPECT_EQ(r.roleName, c.roleName) << c.json;
    EXPECT_EQ(r.productDesc, c.productDesc) << c.json;
  }
  // Not JSON: no description either, which the payment flow refuses before any order.
  orders->orders.clear();
  agent->QB_pay("not json", "order-1", "prod-1", 1);
  settle();
  EXPECT_TRUE(orders->orders.empty());
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(messageOf(alerts()[0]), sdk::str(texts().txtPayParamsMissing));

  // The keys the bridge drops change nothing.
  orders->orders.clear();
  // The first call carries just the five keys the bridge uses; the second adds six more, and both
  // must give the same request.
  agent->QB_pay(R"({"ZoneID":7,"RoleID":"r9","RoleName":"Ann","ProductDesc":"Gems","RoleLevel":12})", "o",
                "p", 1);
  agent->QB_pay(R"({"ZoneID":7,"RoleID":"r9","RoleName":"Ann","ProductDesc":"Gems","RoleLevel":12,)"
                R"("ProductName":"X","ZoneName":"Z","Ratio":10,"VIP":3,"Diamond":5,"roleCapability":9})",
                "o", "p", 1);
  auto both = pays();
  ASSERT_EQ(both.size(), 2u);
  // Goes through the request's fields by member pointer, so a field added to the request is
  // compared only if it is listed here too.
  for (auto f : {&sdk::PayRequest::gameOrderId, &sdk::PayRequest::productId, &sdk::PayRequest::amount,
                 &sdk::PayRequest::productDesc, &sdk::PayRequest::zoneId, &sdk::PayRequest::extraInfo,
                 &sdk::PayRequest::roleId, &sdk::PayRequest::roleName, &sdk::PayRequest::roleLevel})
    EXPECT_EQ(both[0].*f, both[1].*f);
}

TEST_F(MainAgentTest, RoleReports) {
  loggedIn();
  agent->QB_ReportCreateRole(R"({"RoleName":"Ann","ZoneName":"North"})");
  ASSERT_EQ(server->count("role"), 1);
  EXPECT_EQ(console.back(), R"(submit:{"RoleName":"Ann","ZoneName":"North"})");
  auto first = server->last("role")->params;
  // Translates a field name to the key sent to the server through the role key map, falling back
  // to the field name itself when the map has no text for it.
  auto wire = [this](const char* field) { return strings().roleInfoKeyMap.entries()[field].textOr(field); };
  // The report is sent even though these keys were missing from the JSON; they arrive as the text
  // "(null)".
  for (auto* k : {"zoneId", "roleId", "roleLevel"}) EXPECT_EQ(first[wire(k)].textOr(), "(null)") << k;
  EXPECT_EQ(first[wire("roleName")].textOr(), "Ann");
  EXPECT_EQ(first[wire("zoneName")].textOr(), "North");

  agent->QB_ReportEnterZone(R"({"RoleID":1,"RoleName":"Ann","RoleLevel":2,"ZoneName":"N","ZoneID":3})");
  agent->QB_ReportLevelUp(R"({"RoleID":1,"RoleName":"Ann","RoleLevel":2,"ZoneName":"N","ZoneID":3,)"
                          R"("VIP":1,"Diamond":2,"CreateTime":3,"roleCapability":4,"GuildName":"G"})");
  ASSERT_EQ(server->count("role"), 3);
  // Compares the last two server calls, enter-zone and level-up. Equal parameters show that the
  // extra keys are dropped and that the parameters do not tell the two kinds of report apart.
  EXPECT_EQ(server->calls[server->calls.size() - 2].params, server->calls.back().params);
  EXPECT_EQ(server->calls.back().params[wire("zoneId")].textOr(), "3");

  // Names that are not texts take their text form; a JSON null is "<null>", not a missing key.
  struct RoleCase {
    std::string json;
    sdk::Text roleName, zoneName;
    std::string zoneId;
  };
  const RoleCase roleCases[] = {
      {R"({"RoleName":7,"ZoneName":true,"ZoneID":false})", "7", "1", "0"},
      {R"({"RoleName":null,"ZoneName":[1],"ZoneID":null})", "<null>", Value::parseJson("[1]").description(),
       "<null>"},
      {R"({"RoleName":"A","ZoneName":{"k":2}})", "A", Value::parseJson(R"({"k":2})").description(), "(null)"},
  };
  // Keeps a value without text distinct from any text, which textOr() would hide behind its
  // default.
  auto textOf = [](const Value& v) -> sdk::Text {
    if (auto t = v.text()) return *t;
    return std::nullopt;
  };
  for (const auto& c : roleCases) {
    // The server's calls add up over the whole test, so each case checks for one more than before.
    int before = server->count("role");
    agent->QB_ReportCreateRole(c.json);
    ASSERT_EQ(server->count("role"), before + 1) << c.json;
    auto p = server->last("role")->params;
    EXPECT_EQ(textOf(p[wire("roleName")]), c.roleName) << c.json;
    EXPECT_EQ(textOf(p[wire("zoneName")]), c.zoneName) << c.json;
    EXPECT_EQ(p[wire("zoneId")].textOr(), c.zoneId) << c.json;
  }

  // The login-role report is accepted and ignored.
  console.clear();
  int reports = server->count("role");
  agent->QB_ReportLoginRole(R"({"RoleID":1})");
  // Neither a request nor a console line may result, unlike the create-role report above, which
  // logs its JSON.
  EXPECT_EQ(server->count("role"), reports);
  EXPECT_TRUE(console.empty());
}

TEST_F(MainAgentTest, LogoutIsReportedWithoutTouchingTheSdk) {
  loggedIn();
  agent->QB_logout("whatever");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, channel::ChannelEvent::Kind::Logout);
  EXPECT_EQ(events[0].data, "");
  EXPECT_EQ(config().loginState(), sdk::LoginState::LoggedIn);
  EXPECT_NE(sdk::AccountStore::current(), nullptr);
  // Also with nobody logged in.
  config().setLoginState(sdk::LoginState::LoggedOut);
  // The event does not depend on the login state: a second call adds a second event.
  agent->QB_logout("");
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(MainAgentTest, LoginResults) {
  agent->onLoginSuccess(
      Dict{{"id", Value("u1")}, {"name", Value("player")}, {"token", Value("secret-token")}});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, channel::ChannelEvent::Kind::Login);
  // The SDK's "id" is renamed to "uid" for the channel. Parsing the data before comparing keeps
  // the JSON's spacing out of the test.
  EXPECT_EQ(Value::parseJson(events[0].data),
            Value(Dict{{"uid", Value("u1")}, {"name", Value("player")}, {"token", Value("secret-token")}}));
  ASSERT_EQ(console.size(), 3u);
  // The event just checked carries the full token, since its receiver needs it; the console lines
  // must not contain it anywhere.
  for (auto& line : console) EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;
  // rfind with position 0 matches only at the start, so this is a prefix check and the rest of the
  // line stays open.
  EXPECT_EQ(console[0].rfind("登录回调-登录成功 - ", 0), 0u);
  EXPECT_EQ(console[2].rfind("=====sdk_login:success|data=", 0), 0u);

  // No token: only uid and name.
  agent->onLoginSuccess(Dict{{"id", Value("u2")}, {"name", Value("p2")}});
  ASSERT_EQ(events.size(), 2u);
  // The token key is absent altogether, not present with an empty value.
  EXPECT_EQ(Value::parseJson(events[1].data), Value(Dict{{"uid", Value("u2")}, {"name", Value("p2")}}));
}

TEST_F(MainAgentTest, InitializeLogoutAndPaymentCallbacks) {
  agent->QB_initialize();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, channel::ChannelEvent::Kind::Initialized);
  EXPECT_TRUE(events[0].success);
  // Initialization is reported as a success without any "init" request reaching the server.
  EXPECT_EQ(server->count("init"), 0);

  agent->onLogout();
  EXPECT_EQ(events.back().kind, channel::ChannelEvent::Kind::Logout);
  console.clear();
  agent->onPayFinished(true);
  agent->onRoleReported(true);
  agent->onRoleReported(false);
  // The role callbacks use the same line prefix as the payment one and add the flag as a number, 1
  // or 0; the payment line shows no result.
  EXPECT_EQ(console, (std::vector<std::string>{"支付回调", "支付回调 1d", "支付回调 0d"}));
  // Still the initialize and logout events only: payment and role results are logged but not
  // passed to the channel.
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(MainAgentTest, TheChannelFrameworkMakesItByClassName) {
  // Registration has to come first, because the framework finds the class by the name it reports.
  MainAgent::registerClass();
  ASSERT_EQ(channel::VelmoraIOS::agentClassName(), "MainAgent");
  auto made = std::dynamic_pointer_cast<MainAgent>(channel::VelmoraIOS::agent());
  ASSERT_NE(made, nullptr);
  Dict launch;
  channel::VelmoraIOS::applicationDidFinishLaunchingWithOptions(platform::ui::Application::shared(), launch);
  // SetUp had installed the fixture agent's delegate; launching replaces it with that of the agent
  // the framework made.
  EXPECT_EQ(sdk::SdkCore::shared()->delegate(), made->sdkDelegate());
  // The answer is true even for a URL scheme that nothing claims.
  EXPECT_TRUE(channel::VelmoraIOS::applicationOpenUrlOptions(platform::ui::Application::shared(),
                                                             "unclaimed://x", {}));
}

}  // namespace
