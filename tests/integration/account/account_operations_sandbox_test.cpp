// The account operations of the core, as the login pages call them, against the sandbox over
// HTTPS: registration and login by name, the code request with its code read from the admin
// API, the phone login whose phone has two accounts, the guest login that comes back as a token
// refresh, a refused switch, and the password reset.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "platform/ui/window.h"
#include "sdk/account/account_store.h"
#include "sdk/account/linked_account_choice.h"
#include "sdk/core/core_server.h"
#include "sdk/core/sdk_core.h"
#include "sdk/resources/data_codec.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/page_router.h"
#include "sdk/ui/presenter.h"
#include "tests/integration/api/sandbox_api_fixture.h"

namespace {

using namespace sdk;
using platform::Dict;
using platform::Value;

// The real server layer, with the password texts of the name operations noted on their way: the
// request logs and the sandbox's journal mask them, so only here can a test see what travels.
class PasswordWatch : public CoreServer {
 public:
  // Filled in call order, which lets a test compare the whole list at once and so catch a missing,
  // extra or reordered call as well as a wrong value.
  std::vector<std::string> passwords;
  // Does the work for every method below. This class answers nothing itself, so the core sees the
  // sandbox's own successes and refusals.
  std::shared_ptr<CoreServer> real = CoreServer::sdkApiServer();

  // The text is noted before the call goes on, so a request that is later refused is still in the
  // list. Both callbacks are moved into the real call and can't be used here afterwards.
  void registerByName(const std::string& n, const std::string& h, Success s, Failure f) override {
    passwords.push_back(h);
    real->registerByName(n, h, std::move(s), std::move(f));
  }
  void loginByName(const std::string& n, const std::string& h, Success s, Failure f) override {
    passwords.push_back(h);
    real->loginByName(n, h, std::move(s), std::move(f));
  }
  // From here on the methods only forward. That includes resetPassword, whose hash is not noted,
  // so the list holds nothing but what registerByName and loginByName were given.
  void initialize(Success s, Failure f) override { real->initialize(std::move(s), std::move(f)); }
  void tokenLogin(Success s, Failure f) override { real->tokenLogin(std::move(s), std::move(f)); }
  void guestLogin(Success s, Failure f) override { real->guestLogin(std::move(s), std::move(f)); }
  void partnerLogin(const Text& a, const Text& b, Success s, Failure f) override {
    real->partnerLogin(a, b, std::move(s), std::move(f));
  }
  void bindFacebook(const Text& a, const Text& b, const Text& c, const Text& d, Success s,
                    Failure f) override {
    real->bindFacebook(a, b, c, d, std::move(s), std::move(f));
  }
  void bindVk(const Text& a, const Text& b, Success s, Failure f) override {
    real->bindVk(a, b, std::move(s), std::move(f));
  }
  void reportRole(const Dict& r, Success s, Failure f) override {
    real->reportRole(r, std::move(s), std::move(f));
  }
  void sendEvent(const Text& a, const Text& b) override { real->sendEvent(a, b); }
  void serverText(const Text& a, const Text& b, const platform::List& l, Success s, Failure f) override {
    real->serverText(a, b, l, std::move(s), std::move(f));
  }
  void facebookLogin(const Text& a, const Text& b, const Text& c, const Text& d, Success s,
                     Failure f) override {
    real->facebookLogin(a, b, c, d, std::move(s), std::move(f));
  }
  void vkLogin(const Text& a, const Text& b, Success s, Failure f) override {
    real->vkLogin(a, b, std::move(s), std::move(f));
  }
  void sendCode(const std::string& a, const std::string& b, const std::string& c, Success s,
                Failure f) override {
    real->sendCode(a, b, c, std::move(s), std::move(f));
  }
  void phoneLogin(const std::string& a, const std::string& b, const std::string& c, const Text& n, Success s,
                  Failure f) override {
    real->phoneLogin(a, b, c, n, std::move(s), std::move(f));
  }
  void resetPassword(const std::string& a, const std::string& b, const std::string& c, const std::string& h,
                     Success s, Failure f) override {
    real->resetPassword(a, b, c, h, std::move(s), std::move(f));
  }
  void changePassword(const std::string& a, const std::string& b, Success s, Failure f) override {
    real->changePassword(a, b, std::move(s), std::move(f));
  }
  void bindPhone(const std::string& a, const std::string& b, const std::string& c, Success s,
                 Failure f) override {
    real->bindPhone(a, b, c, std::move(s), std::move(f));
  }
};

class AccountOperationsSandboxTest : public api_testing::SandboxApiTest {
 protected:
  // The base set-up comes first because it resets the sandbox's data and starts the network
  // monitor. The pages are replaced before initialize(), so whatever the core opens from then on
  // lands in the test's own list.
  void SetUp() override {
    SandboxApiTest::SetUp();
    // front() needs at least one connected scene, so the window can't be made before the base
    // set-up has run.
    game_ =
        std::make_shared<platform::ui::Window>(platform::ui::Application::shared().connectedScenes().front());
    game_->makeKeyAndVisible();
    PageRouter::resetForTesting();
    // Plain pages stand in for these three kinds: a test checks which kind was opened and with
    // what parameter, not how the page looks. The factories capture this, so they must not outlive
    // the fixture.
    for (auto kind : {PageKind::LoginHome, PageKind::LinkedAccount, PageKind::CredentialsCard})
      PageRouter::registerPage(kind, [this, kind] {
        auto page = std::make_shared<SdkPage>();
        opened.push_back({kind, page});
        return page;
      });
    initialize();
    SdkConfig::shared().setLoginState(
        sdk::LoginState::LoggingIn);  // as the login flow leaves it when it opens the pages
  }
  // Undone in reverse order: the page factories that point at this fixture go first, then the
  // window, then the base's state.
  void TearDown() override {
    PageRouter::resetForTesting();
    game_.reset();
    SandboxApiTest::TearDown();
  }
  std::shared_ptr<SdkCore> core() { return SdkCore::shared(); }

  // Runs one operation that ends in a plain completion; answers whether it completed.
  template <class Start>
  bool complete(Start start) {
    // The flag is on the heap and shared with the callback because an operation that runs out of
    // time may still call back after this method has returned.
    auto done = std::make_shared<bool>(false);
    start([done] { *done = true; });
    // The 600 is the loop's virtual time, so a long wait costs little real time. When it runs out
    // the flag is still false, and that is what the caller gets.
    loop().runUntil([done] { return *done; }, 600);
    // Work queued behind the completion, such as an alert or a page being opened, is finished
    // before the test looks at the result.
    loop().runUntilIdle();
    return *done;
  }
  // Like complete(), for operations that end in a bool. An empty optional means the callback never
  // ran, while false means it ran and reported failure, so a test can tell a refusal from a hang.
  template <class Start>
  std::optional<bool> flag(Start start) {
    auto result = std::make_shared<std::optional<bool>>();
    start([result](bool ok) { *result = ok; });
    loop().runUntil([result] { return result->has_value(); }, 600);
    loop().runUntilIdle();
    return *result;
  }
  // Finds alerts by walking the presenter's windows and keeping those whose root view is an
  // AlertView; other windows are skipped. The order is that of the window stack, so the last
  // element belongs to the last window in it.
  std::vector<AlertViewPtr> alerts() {
    std::vector<AlertViewPtr> out;
    for (auto& w : Presenter::shared().windowStack()) {
      w->layoutIfNeeded();
      auto root = w->rootViewController();
      if (auto a = root ? std::dynamic_pointer_cast<AlertView>(root->view()) : nullptr) out.push_back(a);
    }
    return out;
  }
  // Answers an empty text when there is no alert or it has no message label, so a test searching
  // it for words fails with a plain mismatch instead of crashing.
  std::string lastAlertMessage() {
    auto all = alerts();
    return all.empty() || !all.back()->messageLabel() ? std::string() : all.back()->messageLabel()->text();
  }
  // The newest code the sandbox sent to the phone, read as a tester reads it.
  std::string codeSentTo(const std::string& phone) {
    // The phone goes into the query as it is, without encoding, so pass digits only. A failed
    // request or an empty list gives an empty code, which a caller should check before using it.
    auto res = sandbox().adminGet("/admin/sms?phone=" + phone);
    if (!res || res->status != 200) return {};
    Value answer = Value::parseJson(res->body);
    auto codes = answer["codes"].list();
    return codes && !codes->empty() ? codes->back()["code"].textOr() : std::string();
  }
  // Only the device's side is changed: no logout is sent and the saved accounts stay, which the
  // tests of a second login depend on. Closing the windows also removes earlier alerts, so the
  // next lastAlertMessage() can't read an old one.
  void logOutLocally() {
    AccountStore::clearCurrent();
    SdkConfig::shared().setLoginState(sdk::LoginState::LoggingIn);
    Presenter::shared().closeAllWindows();
    loop().runUntilIdle();
  }

  platform::ui::WindowPtr game_;
  // Pages in the order they were opened. Holding them here keeps their parameters readable
  // whatever the router does with them.
  std::vector<std::pair<PageKind, std::shared_ptr<SdkPage>>> opened;
};

TEST_F(AccountOperationsSandboxTest, RegisterThenLogInByNameAndAWrongPasswordAlerts) {
  auto watch = std::make_shared<PasswordWatch>();
  // Must be in place before the first operation, or its password would be missing from the list
  // compared at the end.
  core()->setServer(watch);
  ASSERT_TRUE(complete([this](auto done) { core()->registerAccount("neo_player", "matrix99", done); }));
  EXPECT_EQ(SdkConfig::shared().loginState(), sdk::LoginState::LoggedIn);
  auto current = AccountStore::current();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->name, "neo_player");
  EXPECT_EQ(current->password, DataCodec::md5HexText("matrix99"));  // never the plain text
  EXPECT_EQ(current->loginType, AccountInfo::kRegistered);

  logOutLocally();
  ASSERT_TRUE(complete([this](auto done) { core()->loginAccount("neo_player", "matrix99", done); }));
  EXPECT_EQ(SdkConfig::shared().loginState(), sdk::LoginState::LoggedIn);
  // The same player came in twice, by registration and by login, and still has a single saved
  // record.
  EXPECT_EQ(AccountStore::allAccounts().size(), 1u);

  logOutLocally();
  // complete() is true here as well: it says that the operation ended, not that it succeeded. The
  // login state and the alert tell the refusal apart.
  ASSERT_TRUE(complete([this](auto done) { core()->loginAccount("neo_player", "wrong-one", done); }));
  EXPECT_EQ(SdkConfig::shared().loginState(), sdk::LoginState::LoggingIn);
  EXPECT_NE(lastAlertMessage().find("wrong account name or password"), std::string::npos)
      << lastAlertMessage();
  // Every password travelled as its hash, the wrong one too.
  EXPECT_EQ(watch->passwords,
            (std::vector<std::string>{DataCodec::md5HexText("matrix99"), DataCodec::md5HexText("matrix99"),
                                      DataCodec::md5HexText("wrong-one")}));
}

TEST_F(AccountOperationsSandboxTest, PhoneWithTwoAccountsOpensTheChoiceAndTheChosenOneLogsIn) {
  auto sent = flag([this](auto done) { core()->requestCode("login", "13800000000", "86", done); });
  ASSERT_EQ(sent, std::optional<bool>(true));
  std::string code = codeSentTo("13800000000");
  ASSERT_FALSE(code.empty());

  ASSERT_TRUE(complete([&](auto done) { core()->loginWithPhone("13800000000", code, "86", done); }));
  EXPECT_EQ(AccountStore::current(), nullptr);  // nothing kept before the choice
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, PageKind::LinkedAccount);
  auto choice = LinkedAccountChoice::from(opened[0].second->pageParam());
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->linkedAccounts, (std::vector<std::string>{"demo", "demo2"}));

  // This call takes no completion, so the wait is on the login state itself, which SetUp left at
  // LoggingIn.
  core()->loginLinkedAccount(*choice, "demo2");
  loop().runUntil([] { return SdkConfig::shared().loginState() == sdk::LoginState::LoggedIn; }, 600);
  ASSERT_EQ(SdkConfig::shared().loginState(), sdk::LoginState::LoggedIn);
  ASSERT_NE(AccountStore::current(), nullptr);
  EXPECT_EQ(AccountStore::current()->name, "demo2");
  EXPECT_EQ(AccountStore::current()->loginType, AccountInfo::kPhone);
  auto logins = requests("pathPhoneLogin");
  // One request was answered with the two accounts to choose from, the other logged in the chosen
  // one.
  ASSERT_EQ(logins.size(), 2u);
}

TEST_F(AccountOperationsSandboxTest, ASavedGuestLogsInAgainByTokenRefreshInsteadOfANewAccount) {
  ASSERT_TRUE(complete([this](auto done) { core()->guestLoginFromPage(done); }));
  ASSERT_NE(AccountStore::current(), nullptr);
  // Copied now, because logOutLocally() clears the current account before the two ids are
  // compared.
  std::string guestId = str(AccountStore::current()->userId);
  // A new guest gets its card (guest auto-login is off in the sandbox's configuration).
  EXPECT_EQ(host->cards.size(), 1u);

  logOutLocally();
  // Drops the initialization and the first guest login from the record, so the list checked below
  // holds the second login alone.
  clearRequests();
  ASSERT_TRUE(complete([this](auto done) { core()->guestLoginFromPage(done); }));
  EXPECT_EQ(SdkConfig::shared().loginState(), sdk::LoginState::LoggedIn);
  EXPECT_EQ(operations(), std::vector<std::string>{"pathRefreshToken"});
  EXPECT_EQ(str(AccountStore::current()->userId), guestId);
  EXPECT_EQ(AccountStore::allAccounts().size(), 1u);
  EXPECT_EQ(host->cards.size(), 1u);
}

TEST_F(AccountOperationsSandboxTest, ARefusedSwitchClearsTheCurrentAccountAndKeepsTheSavedOne) {
  loginDemo("demo");
  loginDemo("demo2");
  ASSERT_EQ(AccountStore::allAccounts().size(), 2u);
  // The refusal is spent on one request: the second switch below succeeds without anything being
  // disarmed.
  arm(Dict{{"kind", "refusal"}, {"operation", "pathRefreshToken"}, {"message", "session ended"}});
  const std::string demoId = str(AccountStore::findByName(std::string("demo"))->userId);
  ASSERT_TRUE(complete([&](auto done) { core()->switchAccount(demoId, done); }));
  EXPECT_EQ(AccountStore::current(), nullptr);
  EXPECT_EQ(AccountStore::allAccounts().size(), 2u);
  EXPECT_NE(lastAlertMessage().find("session ended"), std::string::npos) << lastAlertMessage();

  // The next switch succeeds and logs that account in.
  Presenter::shared().closeAllWindows();
  ASSERT_TRUE(complete([&](auto done) { core()->switchAccount(demoId, done); }));
  ASSERT_NE(AccountStore::current(), nullptr);
  EXPECT_EQ(AccountStore::current()->name, "demo");
  EXPECT_EQ(SdkConfig::shared().loginState(), sdk::LoginState::LoggedIn);
}

TEST_F(AccountOperationsSandboxTest, PasswordResetAnswersTheAccountNameOrNothing) {
  // Logging in and out first leaves a saved record for the account, which the reset is then
  // expected to update.
  loginDemo("demo");
  logOutLocally();
  // Two optionals tell three endings apart: outer empty, the callback has not run; inner empty,
  // the reset was refused; a text, the name of the account whose password was reset.
  auto name = std::make_shared<std::optional<std::optional<std::string>>>();
  auto reset = [&](const std::string& code) {
    // Clears the previous answer; otherwise the second wait would end at once on the first one's
    // result.
    name->reset();
    core()->resetPasswordByPhone("13800000000", code, "86", "fresh-pass1",
                                 [name](const std::optional<std::string>& n) { *name = n; });
    loop().runUntil([name] { return name->has_value(); }, 600);
    loop().runUntilIdle();
  };
  ASSERT_EQ(flag([this](auto done) { core()->requestCode("reset", "13800000000", "86", done); }),
            std::optional<bool>(true));
  reset("000000");  // a wrong code
  ASSERT_TRUE(name->has_value());
  EXPECT_EQ(**name, std::nullopt);
  EXPECT_NE(lastAlertMessage().find("verification code"), std::string::npos) << lastAlertMessage();

  // The code sent earlier still works after the wrong attempt, so no second request is made.
  reset(codeSentTo("13800000000"));
  ASSERT_TRUE(name->has_value());
  EXPECT_EQ(**name, std::optional<std::string>("demo"));
  // The saved record carries the new hash, so a login by name with it works.
  EXPECT_EQ(AccountStore::findByName(Text("demo"))->password, DataCodec::md5HexText("fresh-pass1"));
  ASSERT_TRUE(complete([this](auto done) { core()->loginAccount("demo", "fresh-pass1", done); }));
  EXPECT_EQ(SdkConfig::shared().loginState(), sdk::LoginState::LoggedIn);
}

TEST_F(AccountOperationsSandboxTest, ACodeRequestForABadPhoneAnswersFalse) {
  // Expecting false rather than an empty optional also proves that the callback ran for the empty
  // phone number.
  EXPECT_EQ(flag([this](auto done) { core()->requestCode("login", "", "86", done); }),
            std::optional<bool>(false));
  EXPECT_EQ(alerts().size(), 1u);
}

}  // namespace
