// Sign-in, sharing and rewarded ads through the core's hooks, the proxies and the real adapters
// over the stand-in clients (answers and outcomes scripted through their control API), in
// virtual time.
#include <gtest/gtest.h>

#include <optional>

#include "platform/device/environment.h"
#include "platform/device/tracking_permission.h"
#include "platform/graphics/image.h"
#include "platform/services/facebook_client.h"
#include "platform/services/rewarded_ad_client.h"
#include "platform/services/vk_id_client.h"
#include "platform/ui/window.h"
#include "sdk/core/sdk_core.h"
#include "sdk/core/social_sign_in.h"
#include "sdk/integrations/ads/ads_adapter.h"
#include "sdk/integrations/facebook/facebook_adapter.h"
#include "sdk/integrations/plugins.h"
#include "tests/support/https_test_server.h"
#include "tests/unit/sdk/integrations/adapters/integration_fixture.h"

namespace {

using integration_testing::IntegrationTest;
using platform::Dict;
using platform::Value;
using Strings = std::vector<std::string>;

// Runs one sign-in to its end. The result is empty if no answer came within ten virtual seconds,
// so callers assert on it before reading any field.
std::optional<sdk::SocialSignIn> signIn(bool facebook) {
  std::optional<sdk::SocialSignIn> got;
  sdk::signInWith(facebook ? sdk::SocialPlatform::Facebook : sdk::SocialPlatform::Vk,
                  [&got](const sdk::SocialSignIn& r) { got = r; });
  // The loop stops as soon as the callback has stored a result, so a quick answer does not use up
  // the limit.
  platform::MainLoop::shared().runUntil([&] { return got.has_value(); }, 10);
  return got;
}

// The three outcomes exclude each other: an identity with neither error nor cancel, a cancel with
// no error text, or an error text with no identity.
TEST_F(IntegrationTest, FacebookSignInStartsFreshAndHandsOverTheIdentityOrTheOutcome) {
  struct Case {
    const char* answer;
    bool cancelled;
    std::string error, userId, token, authToken;
  };
  const Case cases[] = {
      {"success", false, "", "100000000000001", "fb-test-access-100000000000001",
       "fb-test-auth-100000000000001"},
      {"cancel", true, "", "", "", ""},
      {"error", false, "The sign-in could not be completed.", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The answer is queued before the sign-in that is to use it, one for each pass.
    platform::services::facebook::LoginManager::queueSignInAnswer(c.answer);
    auto r = signIn(true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cancelled, c.cancelled);
    EXPECT_EQ(r->error, c.error);
    EXPECT_EQ(sdk::str(r->userId), c.userId);
    EXPECT_EQ(sdk::str(r->token), c.token);
    EXPECT_EQ(sdk::str(r->authToken), c.authToken);
    // The nonce has no expected text, so the check is only that it is present exactly when there
    // is a user id.
    EXPECT_EQ(sdk::str(r->nonce).empty(), c.userId.empty());
  }
  // Each sign-in logged the earlier session out first, then asked for the public profile only.
  EXPECT_EQ(calls("facebook"), (Strings{"logOut", "logIn", "logOut", "logIn", "logOut", "logIn"}));
  // The permissions are read from the first of the three logins.
  EXPECT_EQ(
      platform::services::ServiceJournal::read("facebook", "logIn")[0]["params"]["permissions"].toJson(),
      R"(["public_profile"])");
}

// VK must be configured before the first sign-in, which the start sequence does. All four sign-ins
// then run on the same device.
TEST_F(IntegrationTest, VkSignInAnswersInTheAdaptersTermsAndCancelIsNoError) {
  sdk::SdkConfig::shared().setInitState(sdk::InitState::Done);  // configures VK ID
  platform::MainLoop::shared().runFor(1);
  struct Case {
    const char* answer;
    bool cancelled;
    std::string error, userId, token;
  };
  // A flow that ended and a failed authorization both count as errors but have different texts,
  // and the second puts a fixed prefix before the client's own message.
  const Case cases[] = {
      {"success", false, "", "700000001", "vk-test-access-700000001"},
      // Cancelled: empty texts and no error, so the account operations show a toast, not an alert.
      {"cancel", true, "", "", ""},
      {"flowEnded", false, "Conf flow ended", "", ""},
      {"error", false, "Auth failed with error: The authorization failed", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    platform::services::VkId::queueSignInAnswer(c.answer);
    auto r = signIn(false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cancelled, c.cancelled);
    EXPECT_EQ(r->error, c.error);
    EXPECT_EQ(sdk::str(r->userId), c.userId);
    EXPECT_EQ(sdk::str(r->token), c.token);
  }
  // Each authorization carried a fresh request id.
  auto lines = platform::services::ServiceJournal::read("vk", "authorize");
  // Every row reached the client, the cancelled and failed ones included. Asserting the count also
  // guards the indexing below.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0]["params"]["requestId"].textOr(), lines[1]["params"]["requestId"].textOr());
}

// The core opens the Facebook page and the VK community of the init answer's social ids.
void openPages(const std::string& facebookPageId, const std::string& vkCommunityId) {
  // The ids belong to the feature config, so they have to be installed before the core is asked to
  // open anything.
  auto ids = std::make_shared<sdk::SocialIds>();
  ids->facebookPageId = facebookPageId;
  ids->vkCommunityId = vkCommunityId;
  // The current config is copied and then replaced, which keeps the switches the fixture turned on
  // while the ids are added.
  auto features = std::make_shared<sdk::FeatureConfig>(*sdk::SdkConfig::shared().featureConfig());
  features->socialIds = ids;
  sdk::SdkConfig::shared().setFeatureConfig(features);
  sdk::SdkCore::shared()->openFacebookPage();
  sdk::SdkCore::shared()->openVkCommunity();
}

// With the string table untouched, one record per page shows that the app link was opened and the
// web address was not opened as well.
TEST_F(IntegrationTest, PagesOpenTheAppLinkFirst) {
  openPages("velmora.game", "212345");
  auto opened = platform::ui::Application::shared().records("openURL");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].detail["url"].textOr(), "fb://profile/velmora.game");
  // The community id is set into the link after "club", so 212345 gives club212345.
  EXPECT_EQ(opened[1].detail["url"].textOr(), "vk://vk.com/club212345");
}

TEST_F(IntegrationTest, PagesFallBackToTheWebAddressWhenTheAppLinkCannotBeOpened) {
  // Two kinds of unusable app link are covered: an empty format, and one that fills in to
  // no-scheme-212345, which has no scheme to open. The table is changed before the pages are
  // opened, as the links are built from it then.
  sdk::SdkConfig::shared().stringTable()->fmtFacebookProfileAppLink = "";
  sdk::SdkConfig::shared().stringTable()->fmtVkClubAppLink = "no-scheme-%@";
  openPages("velmora.game", "212345");
  auto opened = platform::ui::Application::shared().records("openURL");
  // Two records, not four: an app link that could not be opened leaves no trace here, and each
  // page is opened once, at its web address.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].detail["url"].textOr(), "https://www.facebook.com/velmora.game");
  EXPECT_EQ(opened[1].detail["url"].textOr(), "https://vk.com/club212345");
}

// Activation is tied to coming back to the foreground. Two round trips give exactly two
// activations, so going to the background sends nothing.
TEST_F(IntegrationTest, EachReturnToTheForegroundIsAFacebookAppActivation) {
  sdk::FacebookAdapter::observeActivation();  // the fixture's fresh notification centre dropped it
  auto& app = platform::ui::Application::shared();
  for (int i = 0; i < 2; ++i) {
    app.setState(platform::ui::ApplicationState::Background);
    app.setState(platform::ui::ApplicationState::Active);
  }
  // Runs anything the state changes have queued before the journal is read.
  runPending();
  EXPECT_EQ(calls("facebook"), (Strings{"activateApp", "activateApp"}));
}

TEST_F(IntegrationTest, ShareLinkUsesTheNativeDialog) {
  // No loop is run before the check, so the share must reach the service during this call.
  sdk::SdkCore::shared()->shareLinkToFacebook("https://velmora.example/invite");
  EXPECT_EQ(params("facebook", "share"),
            Strings{R"({"mode":"native","presented":false,"link":"https://velmora.example/invite"})"});
}

// The image download of photo sharing, against a real HTTPS server on loopback.
class ImageDownloadTest : public IntegrationTest {
 protected:
  // The test server shows a certificate of its own authority, so the device has to trust that
  // authority or the HTTPS downloads would fail before any status or body could be tested.
  platform::DeviceProfile profile() const override {
    platform::DeviceProfile p;
    p.trustedCertificates = {server_.caPath()};
    return p;
  }
  // The routes are registered before the server starts. Each handler counts its request, which
  // lets the test tell a download refused on the device from one the server answered.
  void SetUp() override {
    server_.http().Get("/photo.png", [this](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      res.set_content(pngBytes(), "image/png");
    });
    server_.http().Get("/missing.png", [this](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      res.status = 404;
    });
    server_.http().Get("/text", [this](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      res.set_content("not an image", "text/plain");
    });
    ASSERT_TRUE(server_.start());
    IntegrationTest::SetUp();
  }
  // The image is encoded once, on first use, and kept for later requests. Its sides differ on
  // purpose of the check on width and height: swapped sides would show up as 3 by 2. If encoding
  // failed, the body would be empty and the photo check would fail.
  static std::string pngBytes() {
    static std::string png = [] {
      // A 2×3 solid image written as PNG by the graphics layer.
      auto image = platform::graphics::Image::solidColor({1, 0, 0, 1}, {2, 3});
      auto bytes = image ? image->pngData() : std::nullopt;
      return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }();
    return png;
  }
  // The default values mean that there was neither image nor error. A download that never answered
  // ends up like this, which matches none of the outcomes the test expects.
  struct Outcome {
    bool image = false;
    std::int64_t code = 0;
    std::string domain, message;
  };
  // Turns the callback into a plain return value by running the loop until the callback has come
  // or 20 seconds are over.
  Outcome download(const std::string& url) {
    std::optional<Outcome> out;
    sdk::FacebookAdapter::downloadImage(
        url, [&out](const std::shared_ptr<platform::graphics::Image>& image, const platform::Error* error) {
          Outcome o;
          o.image = image != nullptr;
          // An error replaces the whole outcome, image flag included. Its code and texts are
          // copied, so they can be read after the callback has returned.
          if (error) o = Outcome{false, error->code, error->domain, error->message};
          out = o;
        });
    platform::MainLoop::shared().runUntil([&] { return out.has_value(); }, 20);
    return out.value_or(Outcome{});
  }

  sdk_testing::HttpsTestServer server_;
  // The handlers run on the server's own threads while the test reads the count, hence the atomic.
  std::atomic<int> requests_{0};
};

// Each stage of a download has its own kind of code: -1 for an unusable URL, the HTTP status for a
// refused request, and -2 for a body that is no image.
TEST_F(ImageDownloadTest, FailuresCarryTheirCodesAndOnlyAnImageIsShared) {
  auto invalid = download("not a url");
  EXPECT_EQ(invalid.domain, "ImageDownloadErrorDomain");
  EXPECT_EQ(invalid.code, -1);
  EXPECT_EQ(invalid.message, "Invalid URL");
  EXPECT_EQ(download("").code, -1);
  // Neither the malformed nor the empty URL led to a request, so both were turned down before the
  // network was used.
  EXPECT_EQ(requests_, 0);

  auto missing = download(server_.url("/missing.png"));
  EXPECT_EQ(missing.domain, "ImageDownloadErrorDomain");
  EXPECT_EQ(missing.code, 404);
  EXPECT_EQ(missing.message, "HTTP 404");

  // The server answers this request successfully, so only decoding can fail. The content must be a
  // readable image, whatever the status says.
  auto text = download(server_.url("/text"));
  EXPECT_EQ(text.code, -2);
  EXPECT_EQ(text.message, "Failed to decode image data");
  EXPECT_TRUE(download(server_.url("/photo.png")).image);

  // Through the core's hook: a failed download shares nothing, an image is shared as a photo.
  sdk::SdkCore::shared()->sharePhotoToFacebook(server_.url("/missing.png"));
  // Both shares are started before the loop runs, so the failing and the working download are
  // under way together.
  sdk::SdkCore::shared()->sharePhotoToFacebook(server_.url("/photo.png"));
  platform::MainLoop::shared().runUntil([&] { return !params("facebook", "share").empty(); }, 20);
  // The wait above ends with the first share. This extra second gives a wrong share from the
  // failed download time to appear, and the whole list is then compared with the single photo.
  platform::MainLoop::shared().runFor(1);
  EXPECT_EQ(
      params("facebook", "share"),
      Strings{R"({"mode":"native","presented":false,"photo":{"width":2,"height":3,"userGenerated":false}})"});
}

// ---- rewarded ads ----

class AdsTest : public IntegrationTest {
 protected:
  // The ad timings are changed after the base set-up, since that is what makes the fresh device
  // whose profile is edited here.
  void SetUp() override {
    IntegrationTest::SetUp();
    // Loads answer at once, so the journal's times show the waits alone.
    platform::Environment::shared().mutableProfile().ads.set("loadDelay", 0.0);
    // A show lasts 15 seconds, which is why the tests below run the loop for 16 to see one through
    // to its end.
    platform::Environment::shared().mutableProfile().ads.set("showDuration", 15.0);
  }
  // Half a second is enough for initialisation and the first load, yet shorter than the 2 seconds
  // before a first retry, so no retry happens in here.
  static void start() {
    sdk::SdkConfig::shared().setInitState(sdk::InitState::Done);
    platform::MainLoop::shared().runFor(0.5);
  }
  // Seconds from each failed load to the load that follows it.
  static std::vector<double> waitsAfterFailures() {
    std::vector<double> waits;
    auto lines = platform::services::ServiceJournal::read("ads");
    // Zero would not do as the mark for no failure, because it can be a real time in the journal.
    // For the same reason the test below is >= 0.
    double failedAt = -1;  // none yet
    for (const auto& l : lines) {
      std::string call = l["call"].textOr();
      if (call == "didFailToLoad") failedAt = l["time"].doubleOr();
      // Only a load that follows a failure counts. With a failure at 10 and the next load at 14
      // the entry is 4; the mark is then cleared, so a later load without a new failure adds
      // nothing.
      if (call == "load" && failedAt >= 0) {
        waits.push_back(l["time"].doubleOr() - failedAt);
        failedAt = -1;
      }
    }
    return waits;
  }
};

// The wait doubles from 2 seconds with every failure in a row and stops growing at 64: the sixth
// failure reaches the limit, and the seventh and eighth stay there.
TEST_F(AdsTest, LoadFailuresBackOffExponentiallyToSixtyFourSecondsAndASuccessResets) {
  // Eight failures and one success make nine loads, each taking one queued outcome.
  for (int i = 0; i < 8; ++i) platform::services::AppLovinSdk::queueLoadOutcome("failed");
  platform::services::AppLovinSdk::queueLoadOutcome("loaded");
  start();
  // The waits add up to 254 seconds and the last second leaves room for the load that succeeds.
  // The clock is virtual, so the waits can be compared exactly.
  platform::MainLoop::shared().runFor(2 + 4 + 8 + 16 + 32 + 64 + 64 + 64 + 1);
  EXPECT_EQ(waitsAfterFailures(), (std::vector<double>{2, 4, 8, 16, 32, 64, 64, 64}));
  EXPECT_EQ(sdk::AdsAdapter::shared()->loadRetryCount(), 0);

  // After the success, the next failure waits 2 s again (a closed ad starts the next load).
  platform::services::AppLovinSdk::queueShowOutcome("hidden");
  // Queued before the show, because closing the ad starts the next load and that load is the one
  // to fail.
  platform::services::AppLovinSdk::queueLoadOutcome("failed");
  sdk::AdsPlugin::showRewardedAd(Value("{}"), [](bool) {});
  // 15 seconds for the ad, then 3 to cover the 2-second wait. Had the count not been reset, the
  // retry would not yet have come.
  platform::MainLoop::shared().runFor(15 + 3);
  EXPECT_EQ(waitsAfterFailures().back(), 2);
}

// The callback is called at most once for each show, and the list gathers the answers across all
// shows, so a missing or a doubled answer changes its length.
TEST_F(AdsTest, ShowAnswersTheRewardOrFalseAndReloadsAfterEachShow) {
  std::vector<bool> answers;
  auto show = [&answers] {
    sdk::AdsPlugin::showRewardedAd(Value(R"({"userId":"10001","tag":"coins"})"),
                                   [&answers](bool rewarded) { answers.push_back(rewarded); });
  };
  show();  // before initialisation: no ad yet
  // The refusal comes at once, without the loop being run.
  EXPECT_EQ(answers, std::vector<bool>{false});
  start();

  platform::services::AppLovinSdk::queueShowOutcome("reward");
  show();
  platform::MainLoop::shared().runFor(16);
  EXPECT_EQ(answers, (std::vector<bool>{false, true}));

  // Closed without the reward: no answer at all.
  platform::services::AppLovinSdk::queueShowOutcome("hidden");
  show();
  platform::MainLoop::shared().runFor(16);
  // The list still has its two earlier answers. Callers cannot count on a callback when the ad is
  // closed early.
  EXPECT_EQ(answers.size(), 2u);

  platform::services::AppLovinSdk::queueShowOutcome("displayFailed");
  show();
  // A failed display does not last the 15 seconds of a show, so one second is enough for its
  // answer.
  platform::MainLoop::shared().runFor(1);
  EXPECT_EQ(answers, (std::vector<bool>{false, true, false}));
  // The custom data went with the show; a new load followed every show.
  auto shows = platform::services::ServiceJournal::read("ads", "show");
  ASSERT_FALSE(shows.empty());
  EXPECT_EQ(shows[0]["params"]["customData"].textOr(), R"({"userId":"10001","tag":"coins"})");
  // Four loads: the first at start, then one after each of the three shows that reached the
  // service. The show refused before initialisation started none.
  EXPECT_EQ(params("ads", "load").size(), 4u);
}

// On 13.7 consent is given although the status is 0, while on 17.5 the same status gives none and
// only 3 does. The version is therefore looked at before the status.
TEST_F(AdsTest, ConsentFollowsTheSystemVersionAndTheTrackingStatus) {
  struct Case {
    const char* system;
    int tracking;
    bool consent;
  };
  const Case cases[] = {{"13.7", 0, true}, {"17.5", 3, true}, {"17.5", 2, false}, {"17.5", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.system) + " / " + std::to_string(c.tracking));
    TearDown();
    SetUp();
    // The profile is edited after SetUp, which makes a fresh device, and before start, during
    // which the consent is settled.
    platform::Environment::shared().mutableProfile().systemVersion = c.system;
    platform::Environment::shared().mutableProfile().trackingStatus = c.tracking;
    platform::TrackingPermission::resetForTesting();
    start();
    // Without consent the call is left out altogether; it is not made with false.
    EXPECT_EQ(params("ads", "setHasUserConsent"), c.consent ? Strings{R"({"consent":true})"} : Strings{});
    // Consent does not hold up the ads: they are initialised once in every row.
    EXPECT_EQ(params("ads", "initialize").size(), 1u);
  }
}

}  // namespace
