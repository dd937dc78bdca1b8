// The outside-service stand-ins: their journals, and the sign-in and ad answers scripted by the
// device profile and the control API, in virtual time.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/device/environment.h"
#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "platform/graphics/image.h"
#include "platform/services/analytics_client.h"
#include "platform/services/attribution_client.h"
#include "platform/services/consent_sheet.h"
#include "platform/services/facebook_client.h"
#include "platform/services/rewarded_ad_client.h"
#include "platform/services/service_journal.h"
#include "platform/services/vk_id_client.h"
#include "platform/ui/render.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "tests/support/testing.h"

namespace {

using namespace platform;
using namespace platform::services;

// The clients queue their answers on this shared loop, so advancing it from a test both moves
// virtual time and runs the callbacks that have come due.
MainLoop& loop() {
  return MainLoop::shared();
}

class ServicesTest : public sdk_testing::FreshDevice {
 protected:
  void SetUp() override {
    FreshDevice::SetUp();
    loop().setAutoAdvance(false);  // time moves only when a test says so
  }
  // Replaces the profile section the stand-ins read (they read it at each request).
  void setSocial(const std::string& service, Dict section) {
    env().mutableProfile().social.set(service, section);
  }
  // The whole section is swapped, so a key left out here falls back to its default instead of
  // keeping the value of an earlier call.
  void setAds(Dict section) { env().mutableProfile().ads = std::move(section); }
  // Reduces a journal to its call names in the order written, so one comparison checks the order,
  // the count and the absence of extra lines.
  static List calls(std::string_view service) {
    List out;
    for (const Value& line : ServiceJournal::read(service)) out.push_back(line["call"]);
    return out;
  }
};

// Each service writes to a journal of its own, so the calls below can be mixed freely and then
// checked service by service.
TEST_F(ServicesTest, EveryCallIsAJournalLineWithItsParameters) {
  loop().advance(12.5);
  // Taken after the advance, and the clock then stands still, so the first attribution line must
  // carry exactly this wall time.
  double now = loop().wallTime();
  AppsFlyerLib::shared().setAppsFlyerDevKey("dev-key");
  AppsFlyerLib::shared().logEvent("af_login", Dict{{"af_customer_user_id", "u1"}});
  FirebaseApp::configure();
  // A repeated configure is journalled under another name, configureTwice, which the analytics
  // check below expects between configure and logEvent.
  FirebaseApp::configure();
  FirebaseAnalytics::logEvent("purchase",
                              Dict{{"value", 9.99}, {"transaction_id", "o1"}, {"currency", "USD"}});
  facebook::AppEvents::logPurchase(4.99, "EUR", Dict{{"fb_content_id", "o2"}});
  facebook::ShareDialog::show({"https://example.test/post", nullptr, false}, nullptr,
                              facebook::ShareDialog::Mode::Native);
  // A photo share has an empty link. The image is 4 by 3 points at scale 2, and the journal gives
  // its size in pixels: 8 by 6.
  facebook::ShareDialog::show({"", graphics::Image::solidColor({}, {4, 3}, 2), false}, nullptr,
                              facebook::ShareDialog::Mode::Native);
  VkId::shared().configure("51234", "secret-value");

  List af = ServiceJournal::read(journal::kAttribution);
  ASSERT_EQ(af.size(), 2u);
  EXPECT_EQ(af[0]["call"], Value("setAppsFlyerDevKey"));
  EXPECT_EQ(af[0]["params"]["devKey"], Value("dev-key"));
  EXPECT_DOUBLE_EQ(af[0]["time"].doubleOr(), now);
  // Comparing the whole dictionary also fails on a parameter that should not be there, which a
  // check of single keys would miss.
  EXPECT_EQ(af[1]["params"],
            Value(Dict{{"name", "af_login"}, {"values", Dict{{"af_customer_user_id", "u1"}}}}));

  EXPECT_EQ(calls(journal::kAnalytics),
            (List{Value("configure"), Value("configureTwice"), Value("logEvent")}));
  // The filter keeps only logEvent lines, so index 0 is the purchase even though it is the third
  // line of the full journal.
  EXPECT_EQ(ServiceJournal::read(journal::kAnalytics, "logEvent")[0]["params"]["parameters"]["value"],
            Value(9.99));

  List fb = ServiceJournal::read(journal::kFacebook);
  ASSERT_EQ(fb.size(), 3u);
  EXPECT_EQ(
      fb[0]["params"],
      Value(Dict{{"amount", 4.99}, {"currency", "EUR"}, {"parameters", Dict{{"fb_content_id", "o2"}}}}));
  EXPECT_EQ(fb[1]["params"]["link"], Value("https://example.test/post"));
  EXPECT_EQ(fb[1]["params"]["mode"], Value("native"));
  EXPECT_EQ(fb[2]["params"]["photo"], Value(Dict{{"width", 8}, {"height", 6}, {"userGenerated", false}}));

  // The app's credential is never written down.
  auto vkText = files::readText(ServiceJournal::pathFor(journal::kVk)).value_or("");
  // Finding the app id first proves that the journal was read. With a missing file the text would
  // be empty, and the check for the secret would pass for nothing.
  EXPECT_NE(vkText.find("51234"), std::string::npos);
  EXPECT_EQ(vkText.find("secret-value"), std::string::npos);
  EXPECT_EQ(files::parentPath(ServiceJournal::pathFor(journal::kVk)), env().servicesDir());
}

TEST_F(ServicesTest, ServiceIdsAreMadeOncePerDevice) {
  std::string uid = AppsFlyerLib::shared().getAppsFlyerUID();
  std::string instance = FirebaseAnalytics::appInstanceID();
  // 36 characters is the text form of a UUID: 32 hex digits and four hyphens.
  EXPECT_EQ(uid.size(), 36u);
  EXPECT_NE(uid, instance);
  AppsFlyerLib::resetForTesting();  // a new process on the same device
  // The reset drops the object in memory, so an equal id has to come from what was kept on the
  // device.
  EXPECT_EQ(AppsFlyerLib::shared().getAppsFlyerUID(), uid);
  EXPECT_EQ(FirebaseAnalytics::appInstanceID(), instance);
}

TEST_F(ServicesTest, AttributionStartAnswersOnTheLoopAndNeedsAKeyAndAnAppId) {
  std::vector<std::pair<Dict, Value>> answers;
  auto keep = [&](const Dict& r, const Value& e) { answers.emplace_back(r, e); };
  AppsFlyerLib::shared().setAppsFlyerDevKey("k");
  // A start that cannot succeed still gets its callback, with empty data and an error, so the
  // caller is not left waiting.
  AppsFlyerLib::shared().start(keep);  // no app id yet
  AppsFlyerLib::shared().setAppleAppID("id123");
  AppsFlyerLib::shared().start(keep);
  // Neither start may call back from inside itself; both answers wait for the loop, then come in
  // the order of the requests.
  EXPECT_TRUE(answers.empty());
  loop().runUntilIdle();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[0].first.empty());
  EXPECT_TRUE(answers[0].second.isError());
  EXPECT_EQ(answers[1].first["af_status"], Value("Organic"));
  // An absent error value marks success, so callers test the second argument before they use the
  // data.
  EXPECT_TRUE(answers[1].second.isAbsent());
}

TEST_F(ServicesTest, FacebookSignInAnswersFromTheControlApiThenTheProfileInVirtualTime) {
  // The entries of "answers" are used up one per sign-in, and "answer" serves every sign-in after
  // the list is empty. Answers queued through the control API go before both.
  setSocial(
      "facebook",
      Dict{{"answers", List{"cancel", "error"}},
           {"answer", "success"},
           {"delay", 2.0},
           {"account", Dict{{"userId", "1000042"}, {"name", "Ana Test"}, {"accessToken", "fb-token-42"}}},
           {"error", Dict{{"code", 190}, {"message", "Session expired"}}}});
  facebook::LoginManager::queueSignInAnswer("success");
  // If this took a turn, the results would shift by one and the cancel would no longer be at index
  // 1.
  facebook::LoginManager::queueSignInAnswer("bogus");  // not an answer: ignored

  std::vector<facebook::LoginResult> results;
  facebook::LoginManager manager;
  auto signIn = [&] {
    manager.logIn({"public_profile"}, nullptr, [&](const facebook::LoginResult& r) { results.push_back(r); });
  };
  // All four start at the same virtual moment and each waits 2.0 seconds on its own, so they
  // finish together at 2.0 and not one after another at 2, 4, 6 and 8.
  for (int i = 0; i < 4; ++i) signIn();
  loop().advance(1.9);
  EXPECT_TRUE(results.empty());  // the player is still choosing
  loop().advance(0.1);
  ASSERT_EQ(results.size(), 4u);

  // queued success, then the profile's list (cancel, error), then its lasting answer
  ASSERT_TRUE(results[0].token.has_value());
  EXPECT_EQ(results[0].token->userID, "1000042");
  EXPECT_EQ(results[0].token->tokenString, "fb-token-42");
  ASSERT_TRUE(results[0].authenticationToken.has_value());
  // The nonce is not scripted by the profile, so the test can only ask that there is one.
  EXPECT_FALSE(results[0].authenticationToken->nonce.empty());
  EXPECT_TRUE(results[1].isCancelled);
  EXPECT_FALSE(results[1].token.has_value());
  ASSERT_TRUE(results[2].error.isError());
  EXPECT_EQ(results[2].error.error()->code, 190);
  EXPECT_EQ(results[2].error.error()->message, "Session expired");
  // An error and a cancel are kept apart: a failed sign-in must not look as if the player closed
  // it.
  EXPECT_FALSE(results[2].isCancelled);
  EXPECT_TRUE(results[3].token.has_value());
  // The last success leaves its account as the current profile; the cancel and the error in
  // between deliver none.
  EXPECT_EQ(facebook::Profile::current()->name, "Ana Test");

  manager.logOut();
  EXPECT_FALSE(facebook::AccessToken::current().has_value());
  // The journal notes which answer each sign-in was given, so the script can be followed without
  // the callbacks. The ignored "bogus" must not appear.
  List answers;
  for (const Value& l : ServiceJournal::read(journal::kFacebook, "logIn"))
    answers.push_back(l["params"]["answer"]);
  EXPECT_EQ(answers, (List{"success", "cancel", "error", "success"}));
  EXPECT_EQ(ServiceJournal::read(journal::kFacebook, "logIn")[0]["params"]["permissions"],
            Value(List{"public_profile"}));
}

// Keeps only the kind of each result, enough to show that observers hear about a sign-in besides
// its own completion callback.
struct Observer : VkIdObserver {
  std::vector<VkAuthResult::Kind> kinds;
  void didCompleteAuth(const VkAuthResult& r) override { kinds.push_back(r.kind); }
};

TEST_F(ServicesTest, VkSignInNeedsAConfigurationAndAnswersFromTheProfile) {
  std::vector<VkAuthResult> results;
  auto keep = [&](const VkAuthResult& r) { results.push_back(r); };
  // Without a configuration the request still completes, as Failed. This takes index 0, so the
  // scripted results below start at 1.
  VkId::shared().authorize("req-0", nullptr, keep);
  loop().runUntilIdle();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].kind, VkAuthResult::Kind::Failed);

  setSocial("vk", Dict{{"answers", List{"success", "cancel", "flowEnded", "error"}},
                       {"account", Dict{{"userId", "777001"}, {"accessToken", "vk-token"}}},
                       {"error", Dict{{"message", "Network lost"}}},
                       {"delay", 1.0}});
  auto observer = std::make_shared<Observer>();
  VkId::shared().configure("51234", "s");
  VkId::shared().addObserver(observer);
  VkId::queueSignInAnswer("cancel");
  // Five requests use the queued cancel and then the four list entries: cancel, success, cancel,
  // flowEnded, error. Each waits the same 1.0 second, so one advance completes them all.
  for (int i = 0; i < 5; ++i) VkId::shared().authorize("req", nullptr, keep);
  loop().advance(1.0);
  ASSERT_EQ(results.size(), 6u);
  EXPECT_EQ(results[1].kind, VkAuthResult::Kind::Cancelled);  // queued first
  EXPECT_EQ(results[2].kind, VkAuthResult::Kind::Success);
  // The profile holds the id as the text "777001"; the result carries it as a number.
  EXPECT_EQ(results[2].userId, 777001);
  EXPECT_EQ(results[2].accessToken, "vk-token");
  EXPECT_EQ(results[3].kind, VkAuthResult::Kind::Cancelled);
  EXPECT_EQ(results[4].kind, VkAuthResult::Kind::FlowEnded);
  EXPECT_EQ(results[5].kind, VkAuthResult::Kind::Failed);
  EXPECT_EQ(results[5].errorText, "Network lost");
  // The observer was added after the unconfigured attempt, so it has heard five of the six
  // results.
  EXPECT_EQ(observer->kinds.size(), 5u);
  // The scheme is "vk" followed by the configured app id, here 51234, which marks the link as one
  // for this client.
  EXPECT_TRUE(VkId::shared().openUrl("vk51234://auth?code=1"));
}

// Records the ad events with the virtual time each came at.
struct AdEvents : RewardedAdDelegate {
  std::vector<std::pair<std::string, double>> events;
  void note(const char* e) { events.emplace_back(e, MainLoop::shared().now()); }
  void didLoad(RewardedAd&) override { note("loaded"); }
  // A failure that comes without an error is noted as "?", so the comparison of names fails
  // instead of hiding it.
  void didFailToLoad(RewardedAd&, const Value& error) override { note(error.isError() ? "loadFailed" : "?"); }
  void didDisplay(RewardedAd&) override { note("displayed"); }
  void didRewardUser(RewardedAd&, const AdReward&) override { note("reward"); }
  void didHide(RewardedAd&) override { note("hidden"); }
  void didFailToDisplay(RewardedAd&, const Value&) override { note("displayFailed"); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& e : events) out.push_back(e.first);
    return out;
  }
};

TEST_F(ServicesTest, AdOutcomesComeFromTheProfileAndTheControlApiAfterTheirDelays) {
  // One load fails and later ones succeed; one show closes without a reward and later ones give
  // it. As with the sign-ins, the list is used first and then the single lasting value.
  setAds(Dict{{"initDelay", 0.5},
              {"loadDelay", 3.0},
              {"showDuration", 10.0},
              {"loads", List{"failed"}},
              {"load", "loaded"},
              {"shows", List{"hidden"}},
              {"show", "reward"}});
  bool initialized = false;
  AppLovinSdk::shared().initialize({"sdk-key", "max", {"IDFA-1"}}, [&] { initialized = true; });
  // Initialization ends exactly at its delay, so the ad part of the test begins at virtual time
  // 0.5.
  loop().advance(0.5);
  ASSERT_TRUE(initialized);

  auto events = std::make_shared<AdEvents>();
  auto ad = RewardedAd::create("unit-1");
  ad->setDelegate(events);
  // Fails for want of a loaded ad and does not use up the "hidden" entry, which is still there for
  // the first real show.
  ad->show("", "{}");  // nothing loaded yet
  ad->load();
  ad->load();  // under way: ignored
  loop().advance(3.0);
  ASSERT_EQ(events->names(), (std::vector<std::string>{"displayFailed", "loadFailed"}));
  // 0.5 for the initialization plus the load delay of 3.0 gives 3.5. The ignored second load
  // neither restarts the wait nor adds an event.
  EXPECT_DOUBLE_EQ(events->events[1].second, 3.5);
  EXPECT_FALSE(ad->isReady());

  ad->load();
  loop().advance(3.0);
  ASSERT_TRUE(ad->isReady());
  ad->show("", "{\"userId\":\"u1\"}");  // the profile's list: closed without a reward
  // The ad is spent as soon as show is called, not when it closes, so each show needs a load of
  // its own.
  EXPECT_FALSE(ad->isReady());
  loop().advance(10.0);
  ad->load();
  loop().advance(3.0);
  // Goes before the profile's lasting "reward" for one show only; the show after it is rewarded
  // again.
  AppLovinSdk::queueShowOutcome("displayFailed");
  ad->show("", "{}");
  // Runs what is due now without moving the clock; a display that fails does not wait for the show
  // duration.
  loop().advance(0.0);
  ad->load();
  loop().advance(3.0);
  ad->show("", "{}");  // the lasting answer: a reward, then the close
  loop().advance(10.0);
  EXPECT_EQ(events->names(),
            (std::vector<std::string>{"displayFailed", "loadFailed", "loaded", "displayed", "hidden",
                                      "loaded", "displayFailed", "loaded", "displayed", "reward", "hidden"}));

  List shows = ServiceJournal::read(journal::kAds, "show");
  // The refused first show is journalled too, so the show that carried the user id is at index 1.
  ASSERT_EQ(shows.size(), 4u);
  EXPECT_EQ(shows[1]["params"]["customData"], Value("{\"userId\":\"u1\"}"));
  EXPECT_EQ(ServiceJournal::read(journal::kAds, "initialize")[0]["params"]["testDevices"],
            Value(List{"IDFA-1"}));
  // Counts the calls and not the loads that ran: the load ignored while another was under way has
  // its line as well.
  EXPECT_EQ(ServiceJournal::read(journal::kAds, "load").size(), 5u);
}

TEST_F(ServicesTest, TheAdsSectionOfTheProfileSurvivesARewrite) {
  DeviceProfile p =
      DeviceProfile::fromValue(Value::parseJson(R"({"ads": {"load": "failed", "loadDelay": 1}})"));
  EXPECT_EQ(p.ads["load"], Value("failed"));
  // Goes through toValue and back, so a section that is read but not written out again would be
  // caught here.
  EXPECT_EQ(DeviceProfile::fromValue(p.toValue()).ads["loadDelay"], Value(1));
  // A section of the wrong type counts as empty and does not make the profile unreadable.
  EXPECT_TRUE(DeviceProfile::fromValue(Value::parseJson(R"({"ads": 3})")).ads.empty());
}

// ---- the consent sheet of the sign-ins ----

class ConsentSheetTest : public ServicesTest {
 protected:
  // The sheet needs a page to be presented from and a key window for taps to reach it. The long
  // delay of 5 seconds leaves time to tap before the sign-in answers on its own.
  void SetUp() override {
    ServicesTest::SetUp();
    window_ = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    game_ = std::make_shared<ui::ViewController>();
    window_->setRootViewController(game_);
    window_->makeKeyAndVisible();
    setSocial("facebook", Dict{{"consentSheet", true}, {"delay", 5.0}});
    setSocial("vk", Dict{{"consentSheet", true}, {"delay", 5.0}});
  }
  // The window and the page are let go before the base fixture takes down the device they were
  // made on.
  void TearDown() override {
    window_.reset();
    game_.reset();
    ServicesTest::TearDown();
  }
  // A finger down and up on the view with this identifier, through hit testing.
  static void tap(const char* id) { EXPECT_TRUE(ui::Automation::tapIdentifier(id)) << id; }
  static bool sheetShown() { return ui::Automation::findByIdentifier(ConsentSheet::kSheetId) != nullptr; }
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::ViewController> game_;
};

TEST_F(ConsentSheetTest, TheSheetShowsWhileSigningInAndThePlayersChoiceDecides) {
  struct Case {
    const char* button;  // nullptr: no tap, the delay runs out
    bool cancelled;
    const char* choice;
    // How far time moves after the choice: 0.1 is far too short for the 5-second delay, so a
    // tapped case can only finish through its button.
    double seconds;
  };
  // The untapped case has already waited 0.1 when it advances 5 more, so it passes the delay at
  // 5.0. It then gets the default scripted answer, a success.
  const Case cases[] = {{ConsentSheet::kContinueId, false, "continue", 0.1},
                        {ConsentSheet::kCancelId, true, "cancel", 0.1},
                        {nullptr, false, "timedOut", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    std::optional<facebook::LoginResult> result;
    facebook::LoginManager().logIn({"public_profile"}, game_,
                                   [&](const facebook::LoginResult& r) { result = r; });
    loop().advance(0.1);
    ASSERT_TRUE(sheetShown()) << "the sheet is on screen while the player chooses";
    EXPECT_FALSE(result);
    if (c.button) tap(c.button);
    loop().advance(c.seconds);
    loop().runFor(0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->isCancelled, c.cancelled);
    EXPECT_EQ(result->token.has_value(), !c.cancelled);
    EXPECT_FALSE(sheetShown()) << "the sheet is gone";
    // The journal grows over the three cases, so the last line belongs to the case being run.
    EXPECT_EQ(ServiceJournal::read(journal::kFacebook, "consent").back()["params"]["choice"].textOr(),
              c.choice);
  }
}

TEST_F(ConsentSheetTest, VkShowsItToAndWithoutAPageOrTheSwitchNothingIsShown) {
  VkId::shared().configure("51234567", "secret");
  std::optional<VkAuthResult> result;
  VkId::shared().authorize("req-1", game_, [&](const VkAuthResult& r) { result = r; });
  loop().advance(0.1);
  tap(ConsentSheet::kCancelId);
  loop().advance(0.1);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->kind, VkAuthResult::Kind::Cancelled);

  // No page to present from: the scripted answer after the delay, no sheet.
  result.reset();
  VkId::shared().authorize("req-2", nullptr, [&](const VkAuthResult& r) { result = r; });
  loop().advance(5);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->kind, VkAuthResult::Kind::Success);

  // Switched off (the default): the scripted answer, no sheet.
  setSocial("facebook", Dict{{"delay", 1.0}});
  std::optional<facebook::LoginResult> fb;
  facebook::LoginManager().logIn({"public_profile"}, game_, [&](const facebook::LoginResult& r) { fb = r; });
  loop().advance(0.1);
  EXPECT_FALSE(sheetShown());
  loop().advance(1);
  ASSERT_TRUE(fb && fb->token);
}

}  // namespace
