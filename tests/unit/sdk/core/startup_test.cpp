// The start-up sequence and the notices in virtual time: waiting for a network path, one init
// request at a time, the retry rule, the init alert, and each notice kind's action and order.
#include <gtest/gtest.h>

#include "platform/ui/window.h"
#include "sdk/core/sdk_facade.h"
#include "sdk/core/startup_notice.h"
#include "sdk/log/log.h"
#include "sdk/push/push_manager.h"
#include "sdk/ui/page_router.h"
#include "tests/unit/sdk/core/core_fixture.h"

namespace {

using namespace sdk;
using core_testing::CoreTest;
using platform::Dict;
using platform::Error;
using platform::List;
using platform::Value;

// Drives start-up and notices by hand: a test answers the recorded server requests itself and
// moves time with advance(), so a delay can be checked just before and just after it ends. Notices
// go in either through an init or login answer, which exercises the core's ordering, or straight
// to the runner through run(). SetUp puts in a notice page factory that counts its calls in
// noticePages. A test that needs the state at the moment of opening registers its own factory over
// it, and then that count stays untouched.
class StartupTest : public CoreTest {
 protected:
  platform::DeviceProfile profile() const override {
    platform::DeviceProfile p;
    p.networkState = "wifi";
    p.offlineUntil = offlineUntil;
    p.trackingStatus = 3;  // settled before: the question asks nothing
    return p;
  }
  void SetUp() override {
    CoreTest::SetUp();
    PageRouter::resetForTesting();
    // The factory captures the fixture, so the router must not call it once the test is over;
    // TearDown resets the router for that reason.
    PageRouter::registerPage(PageKind::Notice, [this] {
      ++noticePages;
      return std::make_shared<SdkPage>();
    });
  }
  void TearDown() override {
    PageRouter::resetForTesting();
    CoreTest::TearDown();
  }

  // A notice list as the server sends it.
  Value notices(std::initializer_list<std::tuple<std::string, std::string, std::string, bool>> items) {
    // The wire names come from the string table's map instead of literals, so the lists built here
    // follow the table if a name changes.
    auto map = strings().keyMapStartupNotice.entries();
    List list;
    for (auto& [kind, link, message, forced] : items) {
      Dict d;
      d.set(map["kindName"].textOr(), Value(kind));
      d.set(map["link"].textOr(), Value(link));
      d.set(map["message"].textOr(), Value(message));
      d.set(map["forced"].textOr(), Value(forced));
      list.push_back(Value(d));
    }
    return Value(list);
  }
  // The completion writes through the pointer, so the caller's bool has to outlive the run. Tests
  // read it right after this returns, without settling first.
  void run(const Value& list, bool* done = nullptr) {
    StartupNoticeRunner::runNotices(StartupNotice::listFrom(list), 0, [done] {
      if (done) *done = true;
    });
  }
  // The index is not checked: i must be 0 to 8.
  std::string kindName(int i) {
    const Text* names[] = {
        &strings().noticeKindName0, &strings().noticeKindName1, &strings().noticeKindName2,
        &strings().noticeKindName3, &strings().noticeKindName4, &strings().noticeKindName5,
        &strings().noticeKindName6, &strings().noticeKindName7, &strings().noticeKindName8};
    return key(*names[i]);
  }
  // A running total, so a test compares it with a reading taken earlier.
  static std::size_t openedUrls() { return platform::ui::Application::shared().records("openURL").size(); }

  double offlineUntil = 0;
  int noticePages = 0;
};

class OfflineStartupTest : public StartupTest {
 protected:
  // Set in the constructor because googletest runs it before SetUp, so the value is in place for
  // whatever set-up reads from profile().
  OfflineStartupTest() { offlineUntil = 30; }
};

TEST_F(OfflineStartupTest, NoRequestWithoutANetworkPathThenExactlyOne) {
  core()->startUp();
  advance(29);
  EXPECT_EQ(server->count("init"), 0);
  // Goes from 29 to 34 seconds, past the end of the offline time at 30, with some slack for the
  // path to be noticed.
  advance(5);
  EXPECT_EQ(server->count("init"), 1);
  // The request is left unanswered, so a further minute must neither repeat it nor change the
  // state.
  advance(60);
  EXPECT_EQ(server->count("init"), 1);
  EXPECT_EQ(config().initState(), sdk::InitState::Requesting);
}

// The second call is stopped by the running request, the third by the finished init; both leave
// the count at one.
TEST_F(StartupTest, ASecondInitializeWhileRunningOrAfterSuccessSendsNothing) {
  core()->initialize();
  core()->initialize();
  EXPECT_EQ(server->count("init"), 1);
  server->succeed("init");
  core()->initialize();
  EXPECT_EQ(server->count("init"), 1);
  EXPECT_EQ(config().initState(), sdk::InitState::Done);
}

TEST_F(StartupTest, FailedInitRetriesWithADoublingDelayUpToAMinute) {
  core()->initialize();
  // Doubling from 2 gives 32 at the fifth failure; the sixth would be 64 and is held at 60, as is
  // the seventh.
  double expected[] = {2, 4, 8, 16, 32, 60, 60};
  for (double wait : expected) {
    server->fail("init", Error{"NetworkCore", -1001, "timed out", {}});
    EXPECT_EQ(config().initState(), sdk::InitState::NotStarted);
    int before = server->count("init");
    // Brackets each delay: for a wait of 2, nothing is sent at 1.99 seconds and exactly one
    // request has gone by 2.01.
    advance(wait - 0.01);
    EXPECT_EQ(server->count("init"), before) << wait;
    advance(0.02);
    EXPECT_EQ(server->count("init"), before + 1) << wait;
  }
  // A success starts the delays over.
  server->succeed("init");
  EXPECT_EQ(core()->nextInitRetryDelay(), SdkCore::kFirstInitRetryDelay);
}

TEST_F(StartupTest, TheAlertCodeWaitsForThePlayerBeforeTheNextRequest) {
  core()->initialize();
  server->fail("init", Error{"Server", strings().initAlertErrorCode, "try later", {}});
  // Twice the longest retry delay, so a timed retry would have shown up by now; only the tap sends
  // the second request.
  advance(120);
  EXPECT_EQ(server->count("init"), 1);
  auto shown = alerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(messageOf(shown[0]).find("try later"), std::string::npos);
  tapTopAlert(0);
  EXPECT_EQ(server->count("init"), 2);
}

TEST_F(StartupTest, InitAnswerWithLoggingOffRemovesTheDestinations) {
  Log::configureLogging();
  // Without a destination to begin with, the zero at the end would prove nothing.
  ASSERT_GT(Log::destinationCount(), 0u);
  core()->registerInitObserver();
  auto f = std::make_shared<FeatureConfig>();
  f->logEnabled = false;
  core()->initialize();
  // Has to come before the success, so that the setting is already there when the init observer
  // reacts.
  config().setFeatureConfig(f);  // as the server layer stores the answer's section
  server->succeed("init");
  EXPECT_EQ(Log::destinationCount(), 0u);
}

TEST_F(StartupTest, InitStateTwoComesAfterTheAnswersNoticesStarted) {
  // The notice page opens while init still runs; state 2 follows once every notice started.
  std::vector<sdk::InitState> stateWhenPageOpened;
  PageRouter::registerPage(PageKind::Notice, [&] {
    stateWhenPageOpened.push_back(config().initState());
    return std::make_shared<SdkPage>();
  });
  core()->initialize();
  server->succeed(
      "init", Dict{{key(strings().keyNoticeList), notices({{kindName(4), "https://n.test/", "", false}})}});
  EXPECT_EQ(config().initState(), sdk::InitState::Done);
  settle();
  EXPECT_EQ(stateWhenPageOpened, std::vector<sdk::InitState>{sdk::InitState::Requesting});
}

TEST_F(StartupTest, EmptyListAndUnknownKinds) {
  bool done = false;
  run(Value(List{}), &done);
  EXPECT_TRUE(done);
  done = false;
  // The unknown kind is passed over without holding up the list: the notice after it still opens
  // its page, and the completion still comes.
  run(notices({{"no-such-kind", "https://x.test/", "", false}, {kindName(4), "https://n.test/", "", false}}),
      &done);
  EXPECT_TRUE(done);
  settle();
  EXPECT_EQ(noticePages, 1);
  EXPECT_TRUE(alerts().empty());
}

TEST_F(StartupTest, ClosingNoticeThenNoticePage) {
  bool done = false;
  // The closing alert comes late, between 0.4 and 0.6 seconds, and does not block the list, so the
  // page listed after it opens first. Leaving the alert is what exits, with code 0.
  run(notices(
          {{kindName(1), "", "Closed for maintenance", false}, {kindName(4), "https://n.test/", "", false}}),
      &done);
  EXPECT_TRUE(done);
  turn();
  EXPECT_EQ(noticePages, 1);
  EXPECT_TRUE(alerts().empty());
  advance(0.4);
  EXPECT_TRUE(alerts().empty());
  advance(0.2);
  auto shown = alerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(messageOf(shown[0]), "Closed for maintenance");
  EXPECT_TRUE(exits.empty());
  tapTopAlert(0);
  EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(StartupTest, UpdateNoticeForcedAndNot) {
  for (bool forced : {true, false}) {
    run(notices({{kindName(2), "https://store.test/app", "New version", forced}}));
    advance(0.6);
    auto shown = alerts();
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(shown[0]->buttons().size(), forced ? 1u : 2u);
    // Read again in each round, because the forced round alone opens the link twice.
    std::size_t urls = openedUrls();
    // Update: the store link opens and the prompt comes back.
    tapTopAlert(0);
    EXPECT_EQ(openedUrls(), urls + 1);
    advance(0.6);
    ASSERT_EQ(alerts().size(), 1u) << forced;
    if (forced) {
      tapTopAlert(0);
      advance(0.6);
      EXPECT_EQ(alerts().size(), 1u);
      // Nothing else gets the player out: leave it for the next round.
      Presenter::shared().closeAllWindows();
      settle();
      continue;
    }
    // Later: the game goes on with no further alert.
    tapTopAlert(1);
    advance(5);
    EXPECT_TRUE(alerts().empty());
  }
}

// The player is really logged in first, so the dropped payment is due to the notice and not to a
// missing login. No order, no current request, no result for the game and no second page may
// follow.
TEST_F(StartupTest, StopServiceNoticeThenPayGivesNothing) {
  setGuestAutoLogin(true);
  finishInit();
  core()->login();
  AccountStore::setCurrent(makeAccount("u1", "g", "t"));
  server->succeed("guest");
  ASSERT_EQ(config().loginState(), sdk::LoginState::LoggedIn);
  run(notices({{kindName(3), "https://stop.test/", "", false}}));
  settle();
  EXPECT_EQ(noticePages, 1);  // the modal notice page
  SdkFacade::pay("o", "p", "1.00", "d", "z", "o", "r", "n", "1");
  settle();
  EXPECT_TRUE(orders->orders.empty());
  EXPECT_FALSE(PayManager::shared()->currentRequest());
  EXPECT_TRUE(record.pays.empty());
  EXPECT_EQ(noticePages, 1);
}

TEST_F(StartupTest, AStopServiceNoticeInTheInitAnswerEndsALoginAskedForBefore) {
  setGuestAutoLogin(true);
  core()->registerInitObserver();
  // Asked for before init, the login is parked in WaitingForInit. The stop notice in the answer
  // then ends it as LoggedOut, with neither a guest nor a token request sent and no login reported
  // to the game.
  SdkFacade::login();
  ASSERT_EQ(config().loginState(), sdk::LoginState::WaitingForInit);
  core()->initialize();
  server->succeed("init", Dict{{key(strings().keyNoticeList),
                                notices({{kindName(3), "https://stop.test/", "", false}})}});
  settle();
  EXPECT_EQ(noticePages, 1);
  EXPECT_EQ(server->count("guest"), 0);
  EXPECT_EQ(server->count("token"), 0);
  EXPECT_EQ(config().loginState(), sdk::LoginState::LoggedOut);
  EXPECT_TRUE(record.logins.empty());
}

TEST_F(StartupTest, APushNoticeBeforeAnyLoginWaitsForTheLoggedInAccount) {
  int fetches = 0;
  // Counts the settings requests and never answers them.
  PushManager::shared()->setConfigFetcher([&](std::function<void(const Dict&)>) { ++fetches; });
  setGuestAutoLogin(true);
  core()->registerInitObserver();
  // Two notices before any login (the init answer's and a later one): no settings request yet.
  core()->initialize();
  server->succeed("init", Dict{{key(strings().keyNoticeList), notices({{kindName(8), "", "", false}})}});
  run(notices({{kindName(8), "", "", false}}));
  EXPECT_EQ(fetches, 0);
  // The login's steps before it ends ask nothing either.
  core()->login();
  EXPECT_EQ(config().loginState(), sdk::LoginState::LoggingIn);
  EXPECT_EQ(fetches, 0);
  AccountStore::setCurrent(makeAccount("u1", "g", "t"));
  server->succeed("guest");
  ASSERT_EQ(config().loginState(), sdk::LoginState::LoggedIn);
  // Two notices were waiting, yet the login sets off a single request.
  EXPECT_EQ(fetches, 1);
  // Logged in, a push notice starts the channel at once; the wait is over and fires no more.
  PushManager::shared()->disconnect();
  run(notices({{kindName(8), "", "", false}}));
  EXPECT_EQ(fetches, 2);
  core()->logout();
  settle();
  // Sets the state directly to imitate a second login; a wait still registered would raise the
  // count to 3.
  config().setLoginState(sdk::LoginState::LoggedIn);
  EXPECT_EQ(fetches, 2);
}

TEST_F(StartupTest, LoginAnswerNoticesAllStartBeforeLoggedIn) {
  setGuestAutoLogin(true);
  finishInit();
  core()->login();
  // A starting value other than LoggingIn, so the check below fails if the page never opens.
  auto stateWhenPageOpened = static_cast<sdk::LoginState>(99);
  PageRouter::registerPage(PageKind::Notice, [&] {
    stateWhenPageOpened = config().loginState();
    return std::make_shared<SdkPage>();
  });
  AccountStore::setCurrent(makeAccount("u1", "g", "t"));
  server->succeed(
      "guest", Dict{{key(strings().keyNoticeList), notices({{kindName(4), "https://n.test/", "", false}})}});
  // Checked without settling: the page was already requested while the answer was being handled,
  // before the state moved on to LoggedIn.
  EXPECT_EQ(stateWhenPageOpened, sdk::LoginState::LoggingIn);
  EXPECT_EQ(config().loginState(), sdk::LoginState::LoggedIn);
}

}  // namespace
