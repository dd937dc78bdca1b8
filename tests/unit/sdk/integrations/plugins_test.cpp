// The adapter registry, the dynamic call and the plug-in proxies, on builds with and without
// adapters. Adapters here are test classes registered under the string table's class names.
#include "sdk/integrations/plugins.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "sdk/integrations/adapter_registry.h"
#include "sdk/log/log.h"
#include "sdk/log/log_texts.h"
#include "tests/support/testing.h"

namespace {

using platform::Dict;
using platform::List;
using platform::Value;
using namespace sdk;

// Every log line's message, written as it is logged.
class LineCapture : public LogDestination {
 public:
  // Synchronous sending stores a line during the log call itself. The lowest level is needed
  // because some of the lines checked, such as the argument count mismatch, are logged as verbose.
  LineCapture() {
    setAsynchronous(false);
    setMinLevel(LogLevel::kVerbose);
  }
  std::string send(unsigned level, const std::string& message, const std::string&, const std::string&,
                   const std::string&, unsigned, long) override {
    std::lock_guard lock(mutex_);
    // The text and its level are added under one lock, so the same index in both vectors belongs
    // to the same line. levelOf relies on that.
    lines_.push_back(message);
    levels_.push_back(level);
    return message;
  }
  int count(const std::string& line) {
    std::lock_guard lock(mutex_);
    int n = 0;
    // The whole line must be equal, not just a part of it; each match adds 1.
    for (auto& l : lines_) n += l == line;
    return n;
  }
  // Gives the level of the first matching line and 0 when there is none. The tests check the count
  // first, so a missing line is reported as such.
  unsigned levelOf(const std::string& line) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i] == line) return levels_[i];
    return 0;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<unsigned> levels_;
};

// A call an adapter received: its name and arguments as they arrived.
struct Call {
  std::string name;
  AdapterArgs args;
};

class IntegrationsTest : public sdk_testing::FreshSampleDevice {
 protected:
  void SetUp() override {
    FreshSampleDevice::SetUp();
    LogTexts::setProvider(nullptr);  // the bundle's own table
    capture_ = std::make_shared<LineCapture>();
    Log::addDestination(capture_);
  }

  // A class-level adapter that records every call of `operations` (name, argument count).
  std::shared_ptr<AdapterClass> recordingClass(const std::string& name,
                                               std::vector<std::pair<std::string, std::size_t>> operations) {
    auto cls = std::make_shared<AdapterClass>(name);
    // Each recording class answers its version, which the proxies put into their "found" line.
    // This operation is not recorded, so it does not appear in calls_.
    cls->classOperation("sdkVersion", 0, [](const AdapterArgs&) { return Value("9.8.7"); });
    for (auto& [op, count] : operations) {
      // The lambda keeps its own copy of the name: `op` refers into the parameter `operations`,
      // which is gone by the time the operation is called. It also holds `this`, so the class may
      // only be called while the fixture lives.
      std::string opName = op;
      cls->classOperation(op, count, [this, opName](const AdapterArgs& args) {
        calls_.push_back({opName, args});
        return Value();
      });
    }
    return cls;
  }

  std::shared_ptr<LineCapture> capture_;
  std::vector<Call> calls_;
};

TEST_F(IntegrationsTest, WithoutAdaptersEveryProxyCallIsQuiet) {
  FacebookLoginResult facebook;
  // A separate flag is needed because the result alone cannot show whether the callback ran.
  bool facebookAnswered = false;
  FacebookPlugin::facebookLogin(Value(), [&](const FacebookLoginResult& r) {
    facebook = r;
    facebookAnswered = true;
  });
  // At once: before the loop runs anything.
  ASSERT_TRUE(facebookAnswered);
  EXPECT_TRUE(facebook.cancelled);
  EXPECT_TRUE(facebook.userId.empty() && facebook.accessToken.empty() && facebook.error.isAbsent());

  VkLoginResult vk;
  bool vkAnswered = false;
  VkPlugin::vkLogin(Value(), [&](const VkLoginResult& r) {
    vk = r;
    vkAnswered = true;
  });
  ASSERT_TRUE(vkAnswered);
  EXPECT_TRUE(vk.cancelled);
  int adAnswers = 0;
  // Starts as true so that the false checked below must have been written by the callback. The
  // counter catches a second answer.
  bool rewarded = true;
  AdsPlugin::showRewardedAd(Value("{}"), [&](bool r) {
    ++adAnswers;
    rewarded = r;
  });
  EXPECT_EQ(adAnswers, 1);
  EXPECT_FALSE(rewarded);

  EXPECT_EQ(AppsFlyerPlugin::appsFlyerUid(), "");
  EXPECT_EQ(FirebasePlugin::appInstanceId(), "");
  EXPECT_EQ(FacebookPlugin::sdkVersion(), "");
  // A proxy without its adapter answers false here, whereas the core's openUrl hook answers true
  // whoever claims the address.
  EXPECT_FALSE(FacebookPlugin::openUrl(Value(), Value("fb123://authorize"), Value(Dict{})));
  EXPECT_FALSE(VkPlugin::openUrl(Value(), Value("vk1://x"), Value()));
  EXPECT_FALSE(PartnerPlugin::openUrl(Value(), Value("p://x"), Value()));

  // Every other operation returns without calling anything back.
  int callbacks = 0;
  FacebookPlugin::didFinishLaunching(Value(), Value(Dict{}));
  FacebookPlugin::openFriendFinder([&](bool, const Value&) { ++callbacks; });
  FacebookPlugin::logLogin();
  FacebookPlugin::logRegistration();
  FacebookPlugin::logCheckoutEvent(Value("checkout"), Value("u1"));
  FacebookPlugin::logPurchaseEvent(Value("o1"), Value("USD"), 1.5);
  FacebookPlugin::logCustomEvent(Value("e"), Value("u1"), Value(Dict{}));
  FacebookPlugin::shareLink(Value("https://example.test"), Value());
  FacebookPlugin::sharePhotoFromUrl(Value("https://example.test/a.png"), Value());
  AppsFlyerPlugin::startAppsFlyer(Value("k"), Value("id"), Value("start"));
  AppsFlyerPlugin::logPurchaseEvent(Value("p"), Value("o1"), Value("USD"), 2);
  FirebasePlugin::logStartEvent(Value("start"));
  FirebasePlugin::setConversionPhone(Value("+15550100"));
  VkPlugin::setupVk(Value("1"), Value("s"));
  AdsPlugin::startAds(Value("key"), Value("unit"), Value(List{}));
  ExtraAnalyticsPlugin::startExtraAnalytics(Value("t"), Value("v"), [&](const Value&) { ++callbacks; });
  ExtraAnalyticsPlugin::logPurchaseEvent(Value("t"), Value("o"), Value("USD"), Value("u"), 3);
  PartnerPlugin::initPartner([&] { ++callbacks; });
  PartnerPlugin::partnerLogin([&](const Value&, const Value&) { ++callbacks; });
  PartnerPlugin::partnerPay(Value("p"), Value("o"), Value("d"), Value(1), Value("USD"), Value("x"));
  LaunchPlugin::startLaunchPlugin();
  // Runs whatever is still queued, so a callback put off to a later turn of the loop is counted as
  // well.
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(callbacks, 0);

  // Each proxy said once that its adapter is missing, however often it was called.
  Log::flush();
  // The Facebook proxy was called twelve times above and the launch proxy once, yet each line is
  // expected exactly once. The notice belongs to the proxy and not to the call.
  for (const char* line : {"Facebook adapter: not in this build", "AppsFlyer adapter: not in this build",
                           "Firebase adapter: not in this build", "VK adapter: not in this build",
                           "Ads adapter: not in this build", "Extra analytics adapter: not in this build",
                           "Partner adapter: not in this build", "Launch adapter: not in this build"}) {
    EXPECT_EQ(capture_->count(line), 1) << line;
    EXPECT_EQ(capture_->levelOf(line), LogLevel::kInfo) << line;
  }
}

TEST_F(IntegrationsTest, ProxiesForwardTheSameArgumentsInOrderAndAbsentOnesKeepTheirPositions) {
  // The counts given here must equal the number of arguments the proxy passes on. With another
  // count the dynamic call refuses the operation and calls_ stays short.
  AdapterRegistry::registerClass(recordingClass(
      "AppsFlyerAdapter", {{"logPurchaseEvent", 4}, {"logCustomEvent", 3}, {"startAppsFlyer", 3}}));
  AppsFlyerPlugin::logPurchaseEvent(Value("af_purchase"), Value(), Value("USD"), 4.99);
  AppsFlyerPlugin::logCustomEvent(Value("level_up"), Value(Dict{{"level", 3}}), Value());
  AppsFlyerPlugin::startAppsFlyer(Value(), Value("id1"), Value("af_start"));

  ASSERT_EQ(calls_.size(), 3u);
  EXPECT_EQ(calls_[0].name, "logPurchaseEvent");
  // If the absent order id were dropped instead of passed on, there would be three arguments and
  // "USD" would move to index 1.
  ASSERT_EQ(calls_[0].args.size(), 4u);
  EXPECT_EQ(calls_[0].args[0], Value("af_purchase"));
  EXPECT_TRUE(calls_[0].args[1].isAbsent());  // the absent order id, handed over as absent
  EXPECT_EQ(calls_[0].args[2], Value("USD"));
  EXPECT_EQ(calls_[0].args[3], Value(4.99));
  ASSERT_EQ(calls_[1].args.size(), 3u);
  EXPECT_EQ(calls_[1].args[1], Value(Dict{{"level", 3}}));
  EXPECT_TRUE(calls_[1].args[2].isAbsent());
  ASSERT_EQ(calls_[2].args.size(), 3u);
  EXPECT_TRUE(calls_[2].args[0].isAbsent());
  EXPECT_EQ(calls_[2].args[1], Value("id1"));
  EXPECT_EQ(calls_[2].args[2], Value("af_start"));

  Log::flush();
  // Three calls, but the adapter is reported as found only once, while the "Calling" line names
  // the single operation.
  EXPECT_EQ(capture_->count("AppsFlyer adapter: found, version 9.8.7"), 1);
  EXPECT_EQ(capture_->count("AppsFlyer adapter: not in this build"), 0);
  EXPECT_EQ(capture_->count("Calling AppsFlyerAdapter logPurchaseEvent"), 1);
}

TEST_F(IntegrationsTest, DynamicCallChecksTheOperationAndItsArgumentCount) {
  int runs = 0;
  auto cls = std::make_shared<AdapterClass>("Probe");
  // Answers true only when the first argument is absent and the second is 7, so one true result
  // proves both the order and the conversion of the arguments.
  cls->classOperation("pair", 2, [&](const AdapterArgs& a) {
    ++runs;
    return Value(a[0].isAbsent() && a[1] == Value(7));
  });
  Value target(cls);

  // Too few, too many: refused before the operation runs.
  EXPECT_TRUE(perform(target, "pair", Value(1)).isAbsent());
  EXPECT_TRUE(perform(target, "pair", Value(1), Value(2), Value(3)).isAbsent());
  EXPECT_EQ(runs, 0);
  // An unknown operation, and a target that is no adapter.
  EXPECT_TRUE(perform(target, "missing").isAbsent());
  EXPECT_TRUE(perform(Value("text"), "pair", Value(1), Value(2)).isAbsent());
  EXPECT_TRUE(perform(Value(), "pair", Value(1), Value(2)).isAbsent());
  EXPECT_EQ(runs, 0);
  // The explicit null marker of the list form reaches the operation as absent.
  EXPECT_EQ(performWithArguments(target, "pair", {Value::null(), Value(7)}), Value(true));
  // The variadic form takes the plain 7 and hands it over as a Value, giving the same result as
  // the list form above.
  EXPECT_EQ(perform(target, "pair", Value(), 7), Value(true));
  EXPECT_EQ(runs, 2);

  Log::flush();
  EXPECT_EQ(capture_->count("Argument count mismatch: 2 expected, 1 given"), 1);
  EXPECT_EQ(capture_->levelOf("Argument count mismatch: 2 expected, 1 given"), LogLevel::kVerbose);
  EXPECT_EQ(capture_->count("Argument count mismatch: 2 expected, 3 given"), 1);
  EXPECT_EQ(capture_->count("Probe does not answer missing"), 1);
  // Two refused calls and two that ran make four, so this line is written before the argument
  // count is checked. The unknown operation has its own line and is not counted here.
  EXPECT_EQ(capture_->count("Calling Probe pair"), 4);
}

TEST_F(IntegrationsTest, SharedInstanceAdaptersAreAskedForTheirInstanceOnEveryCall) {
  auto cls = std::make_shared<AdapterClass>("AdsAdapter");
  int sharedAsked = 0;
  std::vector<AdapterArgs> shows;
  auto instance = std::make_shared<AdapterInstance>(cls);
  cls->classOperation("sdkVersion", 0, [](const AdapterArgs&) { return Value("12.0"); });
  cls->classOperation("shared", 0, [&](const AdapterArgs&) {
    ++sharedAsked;
    return Value(instance);
  });
  // Registered on the instance and not on the class: the handler is given the object that "shared"
  // returned. It answers through the block in its second argument before returning, so the answers
  // arrive in the order of the shows.
  cls->instanceOperation("showRewardedAd", 2, [&](AdapterInstance& self, const AdapterArgs& a) {
    EXPECT_EQ(&self, instance.get());
    shows.push_back(a);
    AdapterBlock::call(a[1], {Value(true)});
    return Value();
  });
  // A class-level call of an instance operation is not answered.
  EXPECT_TRUE(perform(Value(cls), "showRewardedAd", Value("x"), Value()).isAbsent());
  AdapterRegistry::registerClass(cls);

  std::vector<bool> answers;
  AdsPlugin::showRewardedAd(Value("{\"tag\":\"a\"}"), [&](bool r) { answers.push_back(r); });
  AdsPlugin::showRewardedAd(Value("{\"tag\":\"b\"}"), [&](bool r) { answers.push_back(r); });
  AdsPlugin::startAds(Value("key"), Value("unit"), Value(List{}));  // not an operation it has: quiet
  // Two shows and startAds make three: the instance is fetched before it turns out that it lacks
  // the operation. The direct call further up never asked for it.
  EXPECT_EQ(sharedAsked, 3);                                        // once per call
  ASSERT_EQ(shows.size(), 2u);
  EXPECT_EQ(shows[1][0], Value("{\"tag\":\"b\"}"));
  EXPECT_EQ(answers, (std::vector<bool>{true, true}));
}

TEST_F(IntegrationsTest, SignInCompletionsCarryTheAdaptersValuesInOrder) {
  auto fb = std::make_shared<AdapterClass>("FacebookAdapter");
  fb->classOperation("facebookLogin", 2, [](const AdapterArgs& a) {
    // The completion is positional: user id, name, access token, authentication token, nonce,
    // error, cancelled. The texts all differ, so two swapped fields would be noticed. The null
    // marker must arrive as an absent error.
    AdapterBlock::call(a[1], {Value("1001"), Value("Ana"), Value("tok"), Value("auth"), Value("n1"),
                              Value::null(), Value(false)});
    return Value();
  });
  auto vk = std::make_shared<AdapterClass>("VkAdapter");
  vk->classOperation("vkLogin", 2, [](const AdapterArgs& a) {
    // The order is not that of Facebook: here the cancelled flag comes first and the error last.
    AdapterBlock::call(a[1], {Value(false), Value(""), Value(""), Value("Conf flow ended")});
    return Value();
  });
  ASSERT_TRUE(AdapterRegistry::registerClass(fb));
  ASSERT_TRUE(AdapterRegistry::registerClass(vk));

  FacebookLoginResult f;
  FacebookPlugin::facebookLogin(Value(), [&](const FacebookLoginResult& r) { f = r; });
  EXPECT_EQ(f.userId, "1001");
  EXPECT_EQ(f.name, "Ana");
  EXPECT_EQ(f.accessToken, "tok");
  EXPECT_EQ(f.authenticationToken, "auth");
  EXPECT_EQ(f.nonce, "n1");
  EXPECT_TRUE(f.error.isAbsent());
  EXPECT_FALSE(f.cancelled);
  VkLoginResult v;
  VkPlugin::vkLogin(Value(), [&](const VkLoginResult& r) { v = r; });
  EXPECT_FALSE(v.cancelled);
  EXPECT_EQ(v.error, "Conf flow ended");
}

TEST_F(IntegrationsTest, RegistryRefusesBlankAndTakenNamesAndKeepsLoadTimeClassesOverAReset) {
  EXPECT_FALSE(AdapterRegistry::registerClass(std::make_shared<AdapterClass>(" ")));
  EXPECT_FALSE(AdapterRegistry::registerClass(nullptr));
  auto first = std::make_shared<AdapterClass>("FirebaseAdapter");
  EXPECT_TRUE(AdapterRegistry::registerClass(first));
  // A taken name is refused and the first class stays in place, as the lookup below confirms by
  // comparing the pointer.
  EXPECT_FALSE(AdapterRegistry::registerClass(std::make_shared<AdapterClass>("FirebaseAdapter")));
  EXPECT_EQ(AdapterRegistry::classNamed("FirebaseAdapter"), first);
  EXPECT_EQ(AdapterRegistry::classNamed(""), nullptr);

  // The second argument marks the class as registered at load time. The reset below then drops
  // FirebaseAdapter, registered without it, but keeps this one.
  AdapterRegistry::registerClass(std::make_shared<AdapterClass>("LoadTimeProbe"), true);
  AdapterRegistry::resetForTesting();
  EXPECT_EQ(AdapterRegistry::classNamed("FirebaseAdapter"), nullptr);
  EXPECT_NE(AdapterRegistry::classNamed("LoadTimeProbe"), nullptr);
  // A load-time class outlives the reset, so it has to be removed by hand or it would stay
  // registered for the tests that follow in the same process.
  EXPECT_TRUE(AdapterRegistry::unregisterClass("LoadTimeProbe"));
  EXPECT_EQ(AdapterRegistry::classNamed("LoadTimeProbe"), nullptr);
}

// The class names come from the string table: a bundle that names other classes finds those.
class AltBundleIntegrationsTest : public IntegrationsTest {
 protected:
  // Selects another app bundle, whose string table gives AltFacebookBridge as the Facebook
  // adapter's class name.
  std::string appTemplate() const override { return sdk_testing::sourcePath("tests/fixtures/bundle-alt"); }
};

TEST_F(AltBundleIntegrationsTest, ProxiesLookUpTheClassNamesOfTheStringTable) {
  AdapterRegistry::registerClass(recordingClass("FacebookAdapter", {{"logLogin", 0}}));
  FacebookPlugin::logLogin();
  EXPECT_TRUE(calls_.empty());  // not the name this deployment gives

  // Registered only after a call that found nothing. The next call must still find it, so a failed
  // lookup may not be remembered as final.
  AdapterRegistry::registerClass(recordingClass("AltFacebookBridge", {{"logLogin", 0}}));
  FacebookPlugin::logLogin();
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(FacebookPlugin::sdkVersion(), "9.8.7");
}

}  // namespace
