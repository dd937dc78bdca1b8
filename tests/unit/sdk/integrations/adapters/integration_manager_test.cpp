// The integration manager driving the real adapters: the start sequence, the account events,
// checkout, purchase, custom events and the launch and URL hand-off, checked in the journals of
// the service stand-ins.
#include "sdk/integrations/integration_manager.h"

#include <gtest/gtest.h>

#include "sdk/core/sdk_core.h"
#include "sdk/integrations/adapter_registry.h"
#include "sdk/integrations/plugins.h"
#include "tests/unit/sdk/integrations/adapters/integration_fixture.h"

namespace {

using integration_testing::IntegrationTest;
using platform::Dict;
using platform::Value;
using sdk::IntegrationManager;
using Strings = std::vector<std::string>;

// Each row starts from the fixture's full set of keys and spoils at most one thing, so a service
// that stays silent can be blamed on that one change while the others prove they do not depend on
// it.
TEST_F(IntegrationTest, StartSequenceStartsEachServiceWhoseKeysAreThereAndSkipsTheOthers) {
  // The change runs after SetUp has put the keys in place. The four flags then say which services
  // must show up in their journals.
  struct Case {
    const char* name;
    std::function<void()> change;
    bool appsFlyerStarts, firebaseStarts, vkConfigured, adsStart;
  };
  // Absent, empty and whitespace-only values all count as missing: " \n", "" and nullopt each keep
  // their service from starting. A feature switch turned off has the same effect as a missing key.
  const Case cases[] = {
      {"all keys", [] {}, true, true, true, true},
      {"blank AppsFlyer app id", [] { keys().appsFlyerAppId = " \n"; }, false, true, true, true},
      {"AppsFlyer switched off", [] { features().appsFlyerEnabled = false; }, false, true, true, true},
      {"no Firebase start event", [] { keys().firebaseStartEvent = std::nullopt; }, true, false, true, true},
      {"no VK client id", [] { keys().vkClientId = ""; }, true, true, false, true},
      {"blank ad unit", [] { keys().adUnitId = "  "; }, true, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp once for this test, so each pass tears down first. That
    // keeps the calls paired, with the last tear-down left to the framework, and gives every row
    // an empty journal.
    TearDown();
    SetUp();
    // The change has to come before the init state is set, because that setting triggers the
    // start. It edits the live config objects through the fixture's references, so nothing needs
    // to be installed again.
    c.change();
    sdk::SdkConfig::shared().setInitState(sdk::InitState::Done);
    // The start is not finished when setInitState returns. One second of virtual time lets it run
    // and lets the AppsFlyer start answer, which its start event waits for.
    platform::MainLoop::shared().runFor(1);
    EXPECT_EQ(!params("appsflyer", "start").empty(), c.appsFlyerStarts);
    // The start event follows only a start that answered with a result.
    EXPECT_EQ(eventNames("appsflyer"), c.appsFlyerStarts ? Strings{"af_start"} : Strings{});
    // Firebase has no start call to look for here, so its start event stands for the start itself.
    EXPECT_EQ(eventNames("firebase"), c.firebaseStarts ? Strings{"app_start"} : Strings{});
    // The whole list is compared, so a second configuration would fail too. The journal shows only
    // that a secret was given, not its text.
    EXPECT_EQ(params("vk", "configure"),
              c.vkConfigured ? Strings{R"({"clientId":"51234567","clientSecretGiven":true})"} : Strings{});
    EXPECT_EQ(!params("ads", "initialize").empty(), c.adsStart);
  }
}

// Two rules are held here: states other than Done start nothing, and Done is acted on each time it
// is set, even when the state already was Done.
TEST_F(IntegrationTest, StartSequenceRunsOnlyForInitStateTwoAndAgainForEachSuchNotification) {
  sdk::SdkConfig::shared().setInitState(sdk::InitState::Requesting);
  sdk::SdkConfig::shared().setInitState(sdk::InitState::NotStarted);
  // Whatever those two states queued is run before the journal is checked. Without this, an empty
  // journal could merely mean that nothing had had its turn yet.
  runPending();
  EXPECT_TRUE(calls("appsflyer").empty());
  sdk::SdkConfig::shared().setInitState(sdk::InitState::Done);
  sdk::SdkConfig::shared().setInitState(sdk::InitState::Done);
  platform::MainLoop::shared().runFor(1);
  // Two settings of the same value give two starts and two Firebase events, so the notification is
  // neither dropped for an unchanged value nor merged with the one still pending.
  EXPECT_EQ(params("appsflyer", "start").size(), 2u);
  EXPECT_EQ(params("firebase", "logEvent").size(), 2u);
}

// The isNewAccount flag of the current account alone picks the event; the rest of the account is
// the same in both passes.
TEST_F(IntegrationTest, NewAccountsGoToTheRegistrationEventsAndExistingOnesToTheLoginEvents) {
  struct Case {
    bool isNew;
    const char *appsFlyer, *firebase, *facebook;
  };
  for (const auto& c : {Case{true, "af_complete_registration", "sign_up", "fb_mobile_complete_registration"},
                        Case{false, "af_login", "login", "fb_mobile_content_view"}}) {
    SCOPED_TRACE(c.isNew ? "new" : "existing");
    TearDown();
    SetUp();
    // The events are in the journals by the time logIn returns, so the loop need not be run before
    // the checks.
    logIn("10001", c.isNew);
    // Comparing against a list of one proves both that the right event went out and that its
    // counterpart did not. Each service has its own form for the user id: af_customer_user_id for
    // AppsFlyer, uid for Firebase, and none at all for Facebook.
    EXPECT_EQ(params("appsflyer", "logEvent"), Strings{std::string(R"({"name":")") + c.appsFlyer +
                                                       R"(","values":{"af_customer_user_id":"10001"}})"});
    EXPECT_EQ(params("firebase", "logEvent"),
              Strings{std::string(R"({"name":")") + c.firebase + R"(","parameters":{"uid":"10001"}})"});
    EXPECT_EQ(params("facebook", "logEvent"),
              Strings{std::string(R"({"name":")") + c.facebook + R"(","parameters":{}})"});
  }
}

// The three conditions are taken away in turn: first the account, then the right login state,
// while Facebook's switch is off throughout.
TEST_F(IntegrationTest, AccountEventsNeedLoginStateThreeAnAccountAndTheServicesSwitch) {
  features().facebookEnabled = false;
  sdk::SdkConfig::shared().setLoginState(sdk::LoginState::LoggedIn);  // no account yet
  sdk::SdkConfig::shared().setLoginState(sdk::LoginState::LoggingIn);
  EXPECT_TRUE(calls("appsflyer").empty());
  // logIn stores the account before it sets the state, so the account is there when the state
  // change is handled.
  logIn("10001", false);
  // One af_login in the whole journal shows that the two earlier state changes were not kept back
  // and sent later.
  EXPECT_EQ(eventNames("appsflyer"), Strings{"af_login"});
  EXPECT_TRUE(calls("facebook").empty());
}

// The fixture gives every account the same phone number, so the by-name login in the second half
// shows that the login type decides, not the presence of a number.
TEST_F(IntegrationTest, PhoneLoginStartsConversionMeasurementWithThePhoneNumber) {
  logIn("10001", false, sdk::AccountInfo::kPhone);
  EXPECT_EQ(params("firebase", "initiateOnDeviceConversionMeasurement"),
            Strings{R"({"phoneNumber":"5551234"})"});
  // A fresh device empties the journal. Otherwise the measurement begun by the phone login would
  // still be there and the last check could not tell the two logins apart.
  TearDown();
  SetUp();
  logIn("10001", false, sdk::AccountInfo::kByName);
  EXPECT_TRUE(params("firebase", "initiateOnDeviceConversionMeasurement").empty());
}

// One purchase is translated three ways: the order id becomes transaction_id, af_content_id or
// fb_content_id, and the amount stays a JSON number in each.
TEST_F(IntegrationTest, PurchaseReachesEachServiceWithItsOwnVocabulary) {
  logIn("10001", false);
  IntegrationManager::logPurchase(Value("ORD-77"), Value("USD"), 4.99);
  // The login before it has already left an event in this journal, so only the last line is the
  // purchase. The same goes for AppsFlyer below.
  EXPECT_EQ(params("firebase", "logEvent").back(),
            R"({"name":"purchase","parameters":{"value":4.99,"transaction_id":"ORD-77","currency":"USD"}})");
  EXPECT_EQ(params("appsflyer", "logEvent").back(),
            R"({"name":"af_purchase","values":{"af_content_type":"game_currency","af_content_id":"ORD-77",)"
            R"("af_currency":"USD","af_revenue":4.99}})");
  // Facebook has a call of its own for purchases, with amount and currency as separate arguments,
  // so the login event is not in this list and it can be compared whole.
  EXPECT_EQ(params("facebook", "logPurchase"),
            Strings{R"({"amount":4.99,"currency":"USD","parameters":{"fb_content_type":"game_currency",)"
                    R"("fb_content_id":"ORD-77","fb_currency":"USD"}})"});
}

// The first half has every key but no account, the second an account but two blank keys. The
// account is needed by all three services; a blank key silences one event of one service.
TEST_F(IntegrationTest, PurchaseAndCheckoutWithoutAnAccountOrWithBlankNamesSendNothing) {
  IntegrationManager::logPurchase(Value("ORD-77"), Value("USD"), 4.99);
  IntegrationManager::logCheckout();
  // The whole journal of each service is checked, not just the event calls, so no other call may
  // slip through either.
  for (auto service : {"appsflyer", "firebase", "facebook"}) EXPECT_TRUE(calls(service).empty()) << service;

  logIn("10001", false);
  // These two are chosen to cross: Facebook loses its purchase but keeps its checkout, AppsFlyer
  // loses its checkout but keeps its purchase. Firebase keeps both and shows that the calls were
  // really made.
  keys().facebookPurchaseSwitch = " ";
  keys().appsFlyerCheckoutEvent = "";
  IntegrationManager::logPurchase(Value("ORD-78"), Value("EUR"), 1);
  IntegrationManager::logCheckout();
  EXPECT_TRUE(params("facebook", "logPurchase").empty());
  EXPECT_EQ(eventNames("appsflyer"), (Strings{"af_login", "af_purchase"}));
  EXPECT_EQ(eventNames("firebase"), (Strings{"login", "purchase", "begin_checkout"}));
  // The purchase switch has no say over the checkout event, which goes out with the user id as its
  // content id.
  EXPECT_EQ(params("facebook", "logEvent").back(),
            R"({"name":"fb_mobile_initiated_checkout","parameters":{"fb_content_id":"10001"}})");
}

// The user id is a default, not an override: a uid among the game's own parameters wins. Unlike
// the login event, the custom event carries it as uid for AppsFlyer too.
TEST_F(IntegrationTest, CustomEventsCarryTheUserIdUnlessTheParametersNameAnotherUid) {
  logIn("10001", false);
  struct Case {
    Dict parameters;
    const char* expected;  // the values/parameters as JSON
  };
  // The comparison is on JSON text, so the order of keys counts as well: uid comes before level in
  // the first two rows. Empty parameters still yield the uid.
  const Case cases[] = {
      {Dict{{"level", 5}}, R"({"uid":"10001","level":5})"},
      {Dict{{"uid", "other-7"}, {"level", 5}}, R"({"uid":"other-7","level":5})"},
      {Dict{}, R"({"uid":"10001"})"},
  };
  // The game's custom events as the core forwards them, by service.
  auto log = [](const std::string& service, const std::string& name, const Dict& parameters) {
    // The events enter through the core, so its forwarding is tested along with the manager. A
    // service name that matches none of the three would send nothing.
    auto core = sdk::SdkCore::shared();
    if (service == "appsflyer") core->logAppsFlyerEvent(name, parameters);
    if (service == "firebase") core->logFirebaseEvent(name, parameters);
    if (service == "facebook") core->logFacebookEvent(name, parameters);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    log("appsflyer", "level_up", c.parameters);
    log("firebase", "level_up", c.parameters);
    log("facebook", "level_up", c.parameters);
    EXPECT_EQ(params("appsflyer", "logEvent").back(),
              std::string(R"({"name":"level_up","values":)") + c.expected + "}");
    EXPECT_EQ(params("firebase", "logEvent").back(),
              std::string(R"({"name":"level_up","parameters":)") + c.expected + "}");
    EXPECT_EQ(params("facebook", "logEvent").back(),
              std::string(R"({"name":"level_up","parameters":)") + c.expected + "}");
  }
  // A blank name, or a service switched off, sends nothing.
  std::size_t before = params("appsflyer", "logEvent").size();
  // The count taken just before is four, the login event and one level_up per row. It must still
  // be four after both attempts below.
  log("appsflyer", "  ", Dict{});
  features().appsFlyerEnabled = false;
  log("appsflyer", "level_up", Dict{});
  EXPECT_EQ(params("appsflyer", "logEvent").size(), before);
}

// Launch handling has a part done once and a part done each time: Firebase is configured by the
// first launch only, while Facebook hears of both.
TEST_F(IntegrationTest, SecondLaunchHookConfiguresAnalyticsNoMore) {
  auto launch = [](const Dict& options, const Value& connection) {
    sdk::SdkCore::shared()->handleLaunch(options, connection);
  };
  launch(Dict{}, Value());
  launch(Dict{{"UIApplicationLaunchOptionsURLKey", "velmora://x"}}, Value());
  // This is the complete Firebase journal after two launches, so a repeated configure or logger
  // setting would show as extra entries. The order matters too: configure comes first.
  EXPECT_EQ(calls("firebase"), (Strings{"configure", "setLoggerLevel"}));
  EXPECT_EQ(params("firebase", "setLoggerLevel"), Strings{R"({"level":3})"});
  // Facebook's settings are made and the launch passed on each time.
  EXPECT_EQ(params("facebook", "didFinishLaunching").size(), 2u);
  EXPECT_EQ(params("facebook", "setAutoLogAppEventsEnabled"),
            (Strings{R"({"enabled":true})", R"({"enabled":true})"}));
}

// Null launch options make the connection options the source, and whichever form the source
// application had there, it arrives under the launch options' own key.
TEST_F(IntegrationTest, LaunchWithoutOptionsTakesTheSourceApplicationOfTheConnectionOptions) {
  struct Case {
    Value launchOptions, connectionOptions;
    const char* expected;
  };
  // The connection options come in two forms: a dictionary with sourceApplication directly in it,
  // or a list of URL contexts, where the name sits in the options of the first one. With neither,
  // Facebook is handed an empty dictionary rather than null.
  const Case cases[] = {
      {Value(), Value(Dict{{"sourceApplication", "com.example.browser"}}),
       R"({"options":{"UIApplicationLaunchOptionsSourceApplicationKey":"com.example.browser"}})"},
      {Value(),
       Value(platform::List{Value(Dict{
           {"url", "velmora://x"},
           {"options", Dict{{"UIApplicationOpenURLOptionsSourceApplicationKey", "com.example.mail"}}}})}),
       R"({"options":{"UIApplicationLaunchOptionsSourceApplicationKey":"com.example.mail"}})"},
      // Launch options as they are, the connection options then unread.
      {Value(Dict{{"k", 1}}), Value(Dict{{"sourceApplication", "ignored"}}), R"({"options":{"k":1}})"},
      {Value(), Value(), R"({"options":{}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    IntegrationManager::handleLaunch(c.launchOptions, c.connectionOptions);
    // All rows share one device, so the journal grows by a line per pass and the last line belongs
    // to the current row.
    EXPECT_EQ(params("facebook", "didFinishLaunching").back(), c.expected);
  }
}

// The answer does not depend on who claims the URL: the first address is claimed by nobody and
// still gives true.
TEST_F(IntegrationTest, OpenUrlGoesToFacebookThenVkAndAnswersTrueWhoeverClaimsIt) {
  auto open = [](const std::string& url, const Dict& options, const Value& contexts) {
    return sdk::SdkCore::shared()->handleOpenUrl(url, options, contexts);
  };
  EXPECT_TRUE(open("https://example.com/not-for-anyone", Dict{}, Value()));
  EXPECT_TRUE(open("fb1234567://authorize", Dict{{"k", "v"}}, Value()));
  auto fb = params("facebook", "openUrl");
  ASSERT_EQ(fb.size(), 2u);
  EXPECT_EQ(fb[0], R"({"url":"https://example.com/not-for-anyone","options":{},"claimed":false})");
  EXPECT_EQ(fb[1], R"({"url":"fb1234567://authorize","options":{"k":"v"},"claimed":true})");
  // VK is handed both URLs, including the one Facebook claimed, so a claim does not end the
  // hand-off.
  EXPECT_EQ(params("vk", "openUrl").size(), 2u);
  // No URL: the first context's.
  EXPECT_TRUE(
      IntegrationManager::handleOpenUrl(Value(), Value(), Value(platform::List{Value("vk51234567://x")})));
  // The context here is a plain string rather than a dictionary, and the string itself is taken as
  // the URL.
  EXPECT_EQ(params("vk", "openUrl").back(), R"({"url":"vk51234567://x"})");
}

// The options passed in are empty, so whatever source key Facebook sees must have come from the
// contexts.
TEST_F(IntegrationTest, AnOpenedUrlCarriesTheSourceApplicationOfItsFirstContext) {
  auto open = [](const Value& contexts) {
    return sdk::SdkCore::shared()->handleOpenUrl("fb1234567://authorize", Dict{}, contexts);
  };
  struct Case {
    Value contexts;
    const char* options;  // as Facebook is handed them
  };
  // Three outcomes are told apart: a named source is copied over, a context without one leaves the
  // key with null, and no contexts at all add no key.
  const Case cases[] = {
      {Value(platform::List{Value(Dict{
           {"url", "fb1234567://authorize"},
           {"options", Dict{{"UIApplicationOpenURLOptionsSourceApplicationKey", "com.example.mail"}}}})}),
       R"({"UIApplicationOpenURLOptionsSourceApplicationKey":"com.example.mail"})"},
      // A context that names no source: the key is there, empty.
      {Value(platform::List{Value("fb1234567://authorize")}),
       R"({"UIApplicationOpenURLOptionsSourceApplicationKey":null})"},
      {Value(), "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_TRUE(open(c.contexts));
    // Only the options are of interest here, so they are taken out of the journal line instead of
    // comparing the URL and the claim again.
    auto shown = Value::parseJson(params("facebook", "openUrl").back());
    EXPECT_EQ(shown["options"].toJson(), c.options);
  }
}

TEST_F(IntegrationTest, TheLaunchPlugInAndTheExtraAnalyticsStartAndTheGamesExtraEventsReachIt) {
  using sdk::AdapterArgs;
  auto t = sdk::SdkConfig::shared().stringTable();
  int launches = 0;
  auto launch = std::make_shared<sdk::AdapterClass>(sdk::str(t->adapterLaunchClass));
  launch->classOperation("startLaunchPlugin", 0, [&](const AdapterArgs&) {
    ++launches;
    return Value();
  });
  ASSERT_TRUE(sdk::AdapterRegistry::registerClass(launch));
  std::vector<std::pair<std::string, AdapterArgs>> extra;
  auto extraClass = std::make_shared<sdk::AdapterClass>(sdk::str(t->adapterExtraAnalyticsClass));
  // The analytics class is reached in two steps: its class operation shared hands out this one
  // instance, and the events are then called on that instance.
  auto instance = std::make_shared<sdk::AdapterInstance>(extraClass);
  extraClass->classOperation("shared", 0, [&](const AdapterArgs&) { return Value(instance); });
  // Both operations take three arguments and share one recorder. The name is captured by value
  // because the loop variable is gone by the time they are called; the literal it points to lives
  // on.
  for (const char* op : {"startExtraAnalytics", "logCustomEvent"})
    extraClass->instanceOperation(op, 3, [&extra, op](sdk::AdapterInstance&, const AdapterArgs& args) {
      extra.push_back({op, args});
      return Value();
    });
  ASSERT_TRUE(sdk::AdapterRegistry::registerClass(extraClass));
  features().extraAnalyticsEnabled = true;
  keys().extraAppToken = "extra-token";
  keys().extraStartValue = "extra-start";

  sdk::SdkConfig::shared().setInitState(sdk::InitState::Done);
  platform::MainLoop::shared().runFor(1);
  EXPECT_EQ(launches, 1);
  // The size is asserted, not just expected, because the lines below index into the list and would
  // read past its end if the start had not arrived.
  ASSERT_EQ(extra.size(), 1u);
  EXPECT_EQ(extra[0].first, "startExtraAnalytics");
  EXPECT_EQ(extra[0].second[0], Value("extra-token"));
  EXPECT_EQ(extra[0].second[1], Value("extra-start"));

  logIn("10001", false);
  sdk::SdkCore::shared()->logExtraEvent("level_up", Dict{{"level", 5}});
  // Still only two entries after a login and one event: the login itself sends nothing to the
  // extra analytics.
  ASSERT_EQ(extra.size(), 2u);
  EXPECT_EQ(extra[1].first, "logCustomEvent");
  EXPECT_EQ(extra[1].second[0], Value("level_up"));
  // The user id travels as a separate third argument, not inside the event's parameters.
  EXPECT_EQ(extra[1].second[2], Value("10001"));
  // Switched off, the game's events go nowhere.
  features().extraAnalyticsEnabled = false;
  sdk::SdkCore::shared()->logExtraEvent("level_up", Dict{});
  EXPECT_EQ(extra.size(), 2u);
  // The registered operations refer to local variables of this test, so they must not be callable
  // once it returns.
  sdk::AdapterRegistry::resetForTesting();
}

// Each service has an id even though no start sequence has run. The ids differ from one another,
// and asking AppsFlyer again gives the same one.
TEST_F(IntegrationTest, DeviceInformationTakesTheServicesIds) {
  std::string uid = sdk::AppsFlyerPlugin::appsFlyerUid();
  std::string instance = sdk::FirebasePlugin::appInstanceId();
  EXPECT_FALSE(uid.empty());
  EXPECT_FALSE(instance.empty());
  EXPECT_NE(uid, instance);
  EXPECT_EQ(sdk::AppsFlyerPlugin::appsFlyerUid(), uid);  // kept for the device
}

}  // namespace
