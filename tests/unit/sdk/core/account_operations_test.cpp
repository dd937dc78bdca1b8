// The account operations the login pages call on the core, against a server that records each
// call: what each sends, how its success and failure end (alert, completion, login), the
// linked-account choice, deleting the last saved account, and switching.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "sdk/account/account_store.h"
#include "sdk/account/linked_account_choice.h"
#include "sdk/core/parts.h"
#include "sdk/core/sdk_core.h"
#include "sdk/core/social_sign_in.h"
#include "sdk/integrations/adapter_registry.h"
#include "sdk/pages/service/credentials_card_page.h"
#include "sdk/pages/service/service_page_links.h"
#include "sdk/resources/data_codec.h"
#include "sdk/ui/loading_view.h"
#include "sdk/ui/page_router.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/toast.h"
#include "tests/unit/sdk/core/core_fixture.h"

namespace {

using namespace sdk;
using core_testing::CoreTest;
using platform::Dict;
using platform::Error;
using platform::List;
using platform::Value;

// What a page hears back from one operation.
struct Heard {
  int completions = 0;
  // Stays empty until a completion that carries a result has run, so it also tells which kind of
  // operation was started.
  std::optional<bool> flag;
  // The outer optional tells whether the completion ran, the inner one whether it was given an
  // account name. "Called with nothing" and "not called" therefore stay apart.
  std::optional<std::optional<std::string>> name;
};

// A Facebook or VK adapter (under the string table's class name) whose sign-in answers `result`
// at once, in the order of values that platform's adapter answers.
std::shared_ptr<AdapterClass> signInAdapter(bool facebook, const SocialSignIn& result) {
  const auto& t = *SdkConfig::shared().stringTable();
  // The class name comes from the table in use, so the adapter is registered under the same name
  // the configuration's table gives.
  auto cls = std::make_shared<AdapterClass>(str(facebook ? t.adapterFacebookClass : t.adapterVkClass));
  // The result is captured by value because the adapter outlives this call. The block to answer is
  // the second argument, a[1].
  cls->classOperation(facebook ? "facebookLogin" : "vkLogin", 2, [facebook, result](const AdapterArgs& a) {
    // The two platforms report errors differently: Facebook's block gets an Error value, or an
    // empty value when there is none, while VK's gets plain text. The cancelled flag is last for
    // Facebook and first for VK.
    Value error = result.error.empty() ? Value() : Value(Error{"SignIn", 1, result.error, {}});
    if (facebook)
      AdapterBlock::call(
          a[1], {Value(str(result.userId)), Value("name"), Value(str(result.token)),
                 Value(str(result.authToken)), Value(str(result.nonce)), error, Value(result.cancelled)});
    else
      AdapterBlock::call(a[1], {Value(result.cancelled), Value(str(result.userId)), Value(str(result.token)),
                                Value(result.error)});
    // The operation itself returns nothing of use; the outcome travels through the block alone.
    return Value();
  });
  return cls;
}

class AccountOperationsTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    PageRouter::resetForTesting();
    finishInit();
    // These kinds get a bare SdkPage in place of the real page, and each opening is noted. Tests
    // can then check which page was opened, with which delegate and parameter, without any page's
    // own behaviour.
    for (auto kind : {PageKind::LoginHome, PageKind::SavedAccounts, PageKind::LinkedAccount})
      PageRouter::registerPage(kind, [this, kind] {
        auto page = std::make_shared<SdkPage>();
        opened.push_back({kind, page});
        return page;
      });
  }
  void TearDown() override {
    // The page factories capture this fixture, so the router is reset first, while the fixture is
    // still whole.
    PageRouter::resetForTesting();
    CoreTest::TearDown();
  }

  // The smallest login answer: a user dictionary with an id and an account name, under the key
  // names of the string table in use.
  Dict answerFor(const std::string& id, const std::string& name) {
    Dict user;
    user.set(key(strings().keyId), Value(id));
    user.set(key(strings().keyAccountName), Value(name));
    Dict answer;
    answer.set(key(strings().keyUser), Value(user));
    return answer;
  }
  // Every toast text on the game's window and the SDK windows.
  std::vector<std::string> toasts() {
    std::vector<std::string> out;
    // The game's window is searched first and then the SDK's windows, so a toast on the game's
    // window comes first in the result.
    std::vector<platform::ui::ViewPtr> roots = {game_};
    for (auto& w : Presenter::shared().windowStack()) roots.push_back(w);
    // A std::function because the walk calls itself. It goes depth first, a view before its
    // subviews.
    std::function<void(const platform::ui::ViewPtr&)> walk = [&](const platform::ui::ViewPtr& v) {
      if (auto t = std::dynamic_pointer_cast<Toast>(v)) out.push_back(t->messageLabel()->text());
      for (auto& s : v->subviews()) walk(s);
    };
    for (auto& r : roots) walk(r);
    return out;
  }
  // Gives empty text for a missing alert or title label, so a comparison fails with a message
  // rather than crashing.
  static std::string titleOf(const AlertViewPtr& a) {
    return a && a->titleLabel() ? a->titleLabel()->text() : std::string();
  }
  static std::string hash(const std::string& plain) { return DataCodec::md5HexText(plain); }

  // In order of opening. The shared pointers keep the pages alive after their windows close, so
  // they can still be examined.
  std::vector<std::pair<PageKind, std::shared_ptr<SdkPage>>> opened;
};

// One operation as a page starts it, the server call it makes, and its failure alert's title.
struct Operation {
  const char* label;
  std::function<void(SdkCore&, Heard&)> start;
  const char* call;
  // A pointer to member, so the title is read from the texts in force when the check runs and not
  // when the list is built.
  Text LocalizedTexts::*failureTitle;
  bool logsIn;  // success ends in handleLoginSuccess
  // Compared as a whole with what the server recorded. It is empty for guest and switch, which
  // send no arguments the server layer records.
  Dict sent;    // the recorded arguments
};

std::vector<Operation> operations() {
  // The callbacks write into the caller's Heard by reference, so that object has to outlive the
  // operation, including its late answer.
  auto completion = [](Heard& h) { return [&h] { ++h.completions; }; };
  auto flag = [](Heard& h) {
    return [&h](bool ok) {
      ++h.completions;
      h.flag = ok;
    };
  };
  auto args = core_testing::FakeServer::args;
  // The expected passwords are already hashed: the operations are started with "secret1" and
  // "secret2", and these digests are what must arrive.
  const std::string pw = DataCodec::md5HexText("secret1"), pw2 = DataCodec::md5HexText("secret2");
  return {
      {"guest",
       [=](SdkCore& c, Heard& h) { c.guestLoginFromPage(completion(h)); },
       "guest",
       &LocalizedTexts::txtLoginFailedTitle,
       true,
       {}},
      {"register", [=](SdkCore& c, Heard& h) { c.registerAccount("neo", "secret1", completion(h)); },
       "register", &LocalizedTexts::txtRegisterFailedTitle, true, args({{"name", "neo"}, {"password", pw}})},
      {"login", [=](SdkCore& c, Heard& h) { c.loginAccount("neo", "secret1", completion(h)); }, "login",
       &LocalizedTexts::txtLoginFailedTitle, true, args({{"name", "neo"}, {"password", pw}})},
      {"switch",
       [=](SdkCore& c, Heard& h) { c.switchAccount("neo", completion(h)); },
       "token",
       &LocalizedTexts::txtLoginFailedTitle,
       true,
       {}},
      {"phone", [=](SdkCore& c, Heard& h) { c.loginWithPhone("5550100", "1234", "7", completion(h)); },
       "phone", &LocalizedTexts::txtLoginFailedTitle, true,
       args({{"phone", "5550100"}, {"code", "1234"}, {"area", "7"}})},
      {"code", [=](SdkCore& c, Heard& h) { c.requestCode("login", "5550100", "7", flag(h)); }, "code",
       &LocalizedTexts::txtAlertTitle, false, args({{"type", "login"}, {"phone", "5550100"}, {"area", "7"}})},
      {"change", [=](SdkCore& c, Heard& h) { c.changePasswordFromPage("secret1", "secret2", flag(h)); },
       "change", &LocalizedTexts::txtAlertTitle, false, args({{"old", pw}, {"new", pw2}})},
      {"bindPhone", [=](SdkCore& c, Heard& h) { c.bindPhoneFromPage("5550100", "1234", "7", flag(h)); },
       "bindPhone", &LocalizedTexts::txtAlertTitle, false,
       args({{"phone", "5550100"}, {"code", "1234"}, {"area", "7"}})},
      {"reset",
       [](SdkCore& c, Heard& h) {
         // Reset reports an account name instead of a flag, so it has its own callback and fills
         // name.
         c.resetPasswordByPhone("5550100", "1234", "7", "secret2", [&h](const std::optional<std::string>& n) {
           ++h.completions;
           h.name = n;
         });
       },
       "reset", &LocalizedTexts::txtAlertTitle, false,
       args({{"phone", "5550100"}, {"code", "1234"}, {"area", "7"}, {"password", pw2}})},
  };
}

TEST_F(AccountOperationsTest, EachOperationSendsItsCallWithHashedPasswordsAndEndsOnSuccess) {
  AccountStore::saveAccount(makeAccount("u1", "neo", "t1"));
  for (auto& op : operations()) {
    SCOPED_TRACE(op.label);
    // Pages, login state and recorded logins are put back on each round, since the list runs on
    // one core and an earlier login would blur the checks of the next operation.
    PageRouter::closeAllPages();
    config().setLoginState(sdk::LoginState::LoggingIn);
    record.logins.clear();
    Heard heard;
    op.start(*core(), heard);
    // The server answers when the test tells it to, so the arguments can be examined while the
    // operation is still pending.
    auto call = server->last(op.call);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->params, op.sent);  // no plain password ever reaches the server layer
    // One answer serves the whole list; operations that need no user from it must simply not mind
    // it.
    Dict answer = answerFor("u1", "neo");
    server->succeed(op.call, answer);
    settle();
    EXPECT_EQ(heard.completions, 1);
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(record.logins.size(), op.logsIn ? 1u : 0u);
    // The state tells the two groups apart: an operation that logs in moves it to LoggedIn, while
    // one such as a code request leaves it at LoggingIn.
    EXPECT_EQ(config().loginState(), op.logsIn ? sdk::LoginState::LoggedIn : sdk::LoginState::LoggingIn);
    if (heard.flag) {
      EXPECT_TRUE(*heard.flag);
    }
    // Filled by the reset alone. The name inside must be the one from the answer, "neo".
    if (heard.name) {
      EXPECT_EQ(*heard.name, std::optional<std::string>("neo"));
    }
  }
}

TEST_F(AccountOperationsTest, EachFailureShowsOneAlertWithMessageAndCodeAndStillCompletes) {
  for (auto& op : operations()) {
    SCOPED_TRACE(op.label);
    PageRouter::closeAllPages();
    // Lets the closing finish, so the alert of the previous operation is not counted with this
    // one.
    settle();
    config().setLoginState(sdk::LoginState::LoggingIn);
    Heard heard;
    op.start(*core(), heard);
    server->fail(op.call, Error{"Server", 4031, "refused here", {}});
    settle();
    EXPECT_EQ(heard.completions, 1);
    ASSERT_EQ(alerts().size(), 1u);
    // The member pointer picks this operation's title out of the current texts: the register row
    // expects txtRegisterFailedTitle, the code row txtAlertTitle.
    EXPECT_EQ(titleOf(alerts()[0]), str((*config().localizedTexts()).*op.failureTitle));
    EXPECT_EQ(messageOf(alerts()[0]), "refused here (4031)");
    EXPECT_TRUE(record.logins.empty());
    // A failed attempt leaves the player in the middle of logging in, so another attempt can
    // follow from the same page.
    EXPECT_EQ(config().loginState(), sdk::LoginState::LoggingIn);
    // A failed code request answers false; a failed reset completes with nothing.
    if (heard.flag) {
      EXPECT_FALSE(*heard.flag);
    }
    if (heard.name) {
      EXPECT_EQ(*heard.name, std::nullopt);
    }
  }
}

TEST_F(AccountOperationsTest, ResetAnsweredWithoutAnAccountNameCompletesWithNothing) {
  // Two levels again: the outer one proves that the callback ran, even though it carries no name.
  std::optional<std::optional<std::string>> heard;
  core()->resetPasswordByPhone("5550100", "1234", "7", "secret2",
                               [&](const std::optional<std::string>& n) { heard = n; });
  server->succeed("reset", Dict());
  ASSERT_TRUE(heard.has_value());
  EXPECT_EQ(*heard, std::nullopt);
  EXPECT_TRUE(alerts().empty());
}

TEST_F(AccountOperationsTest, LinkedAccountsOpenTheChoiceAndTheChosenNameLogsIn) {
  config().setLoginState(sdk::LoginState::LoggingIn);
  Dict alpha, beta;
  alpha.set(key(strings().keyAccountName), Value("alpha"));
  beta.set(key(strings().keyAccountName), Value("beta"));
  Dict user;
  // An answer with a list of accounts and no single user asks for a choice. The entries use the
  // same account name key as an ordinary user.
  user.set("accounts", Value(List{Value(alpha), Value(beta)}));
  Dict answer;
  answer.set(key(strings().keyUser), Value(user));

  int completions = 0;
  core()->loginWithPhone("5550100", "1234", "7", [&] { ++completions; });
  server->succeed("phone", answer);
  settle();
  // The completion belongs to the page's request, which has ended, so it runs although no login
  // has happened yet.
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(record.logins.empty());  // nobody is logged in before the choice
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, PageKind::LinkedAccount);
  // The core is the page's delegate, which ties the page's choice back to the core's login.
  EXPECT_EQ(opened[0].second->pageDelegate(), core());
  // The choice carries the phone, code and area along with the names, so the second login can
  // repeat the request without asking the player again.
  auto choice = LinkedAccountChoice::from(opened[0].second->pageParam());
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->linkedAccounts, (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(choice->phone, "5550100");
  EXPECT_EQ(choice->verifyCode, "1234");
  EXPECT_EQ(choice->areaCode, "7");

  core()->loginLinkedAccount(*choice, "beta");
  turn();
  // The second login is started without a completion, so the core shows the global loading
  // indicator itself and has to hide it when the answer comes.
  EXPECT_NE(LoadingView::globalLoading(), nullptr);
  auto second = server->last("phone");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(server->count("phone"), 2);
  // The second request is the first one plus the chosen name; phone and code are unchanged.
  EXPECT_EQ(second->params["name"], Value("beta"));
  EXPECT_EQ(second->params["phone"], Value("5550100"));
  EXPECT_EQ(second->params["code"], Value("1234"));
  server->succeed("phone", answerFor("u9", "beta"));
  settle();
  EXPECT_EQ(LoadingView::globalLoading(), nullptr);
  EXPECT_EQ(record.logins.size(), 1u);
  EXPECT_EQ(config().loginState(), sdk::LoginState::LoggedIn);
}

TEST_F(AccountOperationsTest, LinkedEntriesWithoutANameAreLeftOutAndAnotherListReopensTheChoice) {
  config().setLoginState(sdk::LoginState::LoggingIn);
  Dict named, nameless;
  named.set(key(strings().keyAccountName), Value("gamma"));
  // This entry has an id but no account name. It could not be sent back as a choice, so it must
  // not be offered.
  nameless.set(key(strings().keyId), Value("u-no-name"));
  Dict user;
  user.set("accounts", Value(List{Value(nameless), Value(named)}));
  Dict answer;
  answer.set(key(strings().keyUser), Value(user));
  // Built by hand to start directly at the second step, without a first phone login.
  LinkedAccountChoice choice;
  choice.phone = "5550100";
  choice.verifyCode = "1234";
  choice.areaCode = "7";
  // The server answers the chosen name with a list again: the player chooses again, and
  // nobody is reported logged in without a saved account.
  core()->loginLinkedAccount(choice, "beta");
  server->succeed("phone", answer);
  settle();
  EXPECT_TRUE(record.logins.empty());
  ASSERT_EQ(opened.size(), 1u);
  auto again = LinkedAccountChoice::from(opened[0].second->pageParam());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->linkedAccounts, std::vector<std::string>{"gamma"});
  // The new choice inherits the request data from the old one, so choosing again works the same
  // way.
  EXPECT_EQ(again->verifyCode, "1234");
}

TEST_F(AccountOperationsTest, FailedLinkedAccountLoginHidesTheIndicatorAndAlerts) {
  LinkedAccountChoice choice;
  choice.phone = "5550100";
  core()->loginLinkedAccount(choice, "beta");
  server->fail("phone", Error{"Server", 9, "gone", {}});
  settle();
  // Failure has to hide the indicator just as success does, or it would stay over the alert.
  EXPECT_EQ(LoadingView::globalLoading(), nullptr);
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(titleOf(alerts()[0]), str(texts().txtLoginFailedTitle));
  core()->cancelLinkedAccountChoice();  // does nothing, and in particular sends nothing
  // The one call counted is the failed login above; cancelling adds none.
  EXPECT_EQ(server->count("phone"), 1);
}

TEST_F(AccountOperationsTest, PhoneLoginWithAnEmptyLinkedListLogsInAtOnce) {
  config().setLoginState(sdk::LoginState::LoggingIn);
  Dict answer = answerFor("u3", "solo");
  // The user is copied out of the answer, so it has to be set back after the empty list is added.
  // It still has its id and name, which makes the login possible.
  Dict user = *answer[key(strings().keyUser)].dict();
  user.set("accounts", Value(List{}));
  answer.set(key(strings().keyUser), Value(user));
  // A null completion is allowed; the login goes through all the same.
  core()->loginWithPhone("5550100", "1234", "7", nullptr);
  server->succeed("phone", answer);
  settle();
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(record.logins.size(), 1u);
}

TEST_F(AccountOperationsTest, DeletingTheLastSavedAccountReplacesThePagesWithTheLoginHome) {
  AccountStore::saveAccount(makeAccount("u1", "one", "t1"));
  AccountStore::saveAccount(makeAccount("u2", "two", "t2"));
  // Opens the list first, so that there is a window for the login home to replace.
  PageRouter::openPage(PageKind::SavedAccounts, core());
  settle();
  ASSERT_EQ(Presenter::shared().windowStack().size(), 1u);

  core()->deleteSavedAccount("u1");
  settle();
  EXPECT_EQ(opened.size(), 1u);  // one left: the list stays
  EXPECT_EQ(AccountStore::allAccounts().size(), 1u);

  core()->deleteSavedAccount("nobody");  // not saved: nothing changes
  settle();
  EXPECT_EQ(opened.size(), 1u);

  core()->deleteSavedAccount("u2");
  settle();
  // Deleting "u2" empties the store, and that is what triggers the change of pages; the earlier
  // deletion left one account and opened nothing.
  EXPECT_TRUE(AccountStore::allAccounts().empty());
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1].first, PageKind::LoginHome);
  EXPECT_EQ(opened[1].second->pageDelegate(), core());
  ASSERT_EQ(Presenter::shared().windowStack().size(), 1u);  // the list's window went
  auto nav = std::dynamic_pointer_cast<platform::ui::NavigationController>(
      Presenter::shared().windowStack()[0]->rootViewController());
  ASSERT_NE(nav, nullptr);
  // The new page is the one on screen, not just one that was made.
  EXPECT_EQ(nav->topViewController(), opened[1].second);
}

TEST_F(AccountOperationsTest, SwitchMakesTheChosenAccountCurrentAndAFailedRefreshClearsIt) {
  AccountStore::saveAccount(makeAccount("u1", "one", "t1"));
  AccountStore::saveAccount(makeAccount("u2", "two", "t2"));
  // Another account is current beforehand, so the check below proves that the switch changed it.
  AccountStore::setCurrent(makeAccount("u2", "two", "t2"));
  int completions = 0;
  core()->switchAccount("u1", [&] { ++completions; });
  // The refresh goes out for the chosen account.
  ASSERT_NE(AccountStore::current(), nullptr);
  // Checked before the server answers: the account becomes current when the switch starts, because
  // the refresh is made for the current account.
  EXPECT_EQ(str(AccountStore::current()->userId), "u1");
  server->fail("token", Error{"Server", 401, "token expired", {}});
  settle();
  EXPECT_EQ(completions, 1);
  // The refused account is no longer current, and the former one, u2, does not come back. Both
  // remain saved.
  EXPECT_EQ(AccountStore::current(), nullptr);
  EXPECT_EQ(AccountStore::allAccounts().size(), 2u);  // the list still shows the account
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(messageOf(alerts()[0]), "token expired (401)");
}

TEST_F(AccountOperationsTest, TwoSavedRecordsOfOneNameAreDeletedAndSwitchedByTheRecord) {
  AccountStore::saveAccount(makeAccount("u1", "same", "t1"));
  AccountStore::saveAccount(makeAccount("u2", "same", "t2"));
  AccountStore::saveAccount(makeAccount("u3", "other", "t3"));
  auto ids = [] {
    std::vector<std::string> out;
    for (auto& a : AccountStore::allAccounts()) out.push_back(str(a->userId));
    return out;
  };
  // The second of the two is switched to, and it is the one deleted.
  core()->switchAccount("u2", nullptr);
  ASSERT_NE(AccountStore::current(), nullptr);
  EXPECT_EQ(str(AccountStore::current()->userId), "u2");
  // The token is checked as well as the id: with two records named "same", a lookup by name could
  // give u1 with "t1".
  EXPECT_EQ(str(AccountStore::current()->token), "t2");
  core()->deleteSavedAccount("u2");
  settle();
  EXPECT_EQ(ids(), (std::vector<std::string>{"u1", "u3"}));
  // A name is no record: nothing is deleted.
  core()->deleteSavedAccount("same");
  settle();
  EXPECT_EQ(ids(), (std::vector<std::string>{"u1", "u3"}));
}

TEST_F(AccountOperationsTest, SwitchToAnUnknownNameRefreshesWhoeverIsCurrent) {
  // Made current without being saved here, so the refresh depends on the current account and not
  // on the saved list.
  AccountStore::setCurrent(makeAccount("u2", "two", "t2"));
  core()->switchAccount("nobody", nullptr);
  EXPECT_EQ(server->count("token"), 1);
  EXPECT_EQ(str(AccountStore::current()->userId), "u2");
}

TEST_F(AccountOperationsTest, SocialSignInOutcomes) {
  struct Case {
    const char* label;
    bool facebook;
    std::optional<SocialSignIn> result;  // nothing: no plug-in in this build
    const char* call;                    // the server login made, or null
    bool toast, alert;
  };
  // The three outcomes are shared by both platforms, so the VK sign-in also carries "fb1" as its
  // user id.
  SocialSignIn cancelled;
  cancelled.cancelled = true;
  SocialSignIn failed;
  failed.error = "no network for the sign-in";
  SocialSignIn signedIn;
  signedIn.userId = "fb1";
  signedIn.token = "tok";
  signedIn.authToken = "auth";
  signedIn.nonce = "n1";
  const Case cases[] = {
      {"facebook without plug-in", true, std::nullopt, nullptr, true, false},
      {"facebook cancelled", true, cancelled, nullptr, true, false},
      {"facebook error", true, failed, nullptr, false, true},
      {"facebook signed in", true, signedIn, "facebook", false, false},
      {"vk without plug-in", false, std::nullopt, nullptr, true, false},
      {"vk cancelled", false, cancelled, nullptr, true, false},
      {"vk error", false, failed, nullptr, false, true},
      {"vk signed in", false, signedIn, "vk", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PageRouter::closeAllPages();
    settle();
    // Removes the adapter of the previous case, so a case without a result really runs with none
    // registered.
    AdapterRegistry::resetForTesting();
    // Cleared so that the checks for no call, or exactly one, count this case alone.
    server->calls.clear();
    if (c.result) AdapterRegistry::registerClass(signInAdapter(c.facebook, *c.result));
    int completions = 0;
    auto completion = [&] { ++completions; };
    if (c.facebook)
      core()->facebookLoginFromPage(completion);
    else
      core()->vkLoginFromPage(completion);
    turn();
    auto shown = toasts();
    EXPECT_EQ(!shown.empty(), c.toast);
    if (c.toast && !shown.empty()) {
      // A missing plug-in and a cancelled sign-in show the same text; only a real error raises an
      // alert.
      EXPECT_EQ(shown[0], str(texts().txtSocialLoginCancelled));
    }
    EXPECT_EQ(alerts().size(), c.alert ? 1u : 0u);
    if (c.alert && !alerts().empty()) {
      EXPECT_EQ(titleOf(alerts()[0]), str(texts().txtAlertTitle));
      EXPECT_EQ(messageOf(alerts()[0]), "no network for the sign-in");
    }
    // Without a token there is nothing to send, so the operation ends here and the completion has
    // already run.
    if (!c.call) {
      EXPECT_TRUE(server->calls.empty());
      EXPECT_EQ(completions, 1);
      settle();
      continue;
    }
    ASSERT_EQ(server->calls.size(), 1u);
    EXPECT_EQ(server->calls[0].name, c.call);
    EXPECT_EQ(server->calls[0].params["id"], Value("fb1"));
    EXPECT_EQ(server->calls[0].params["token"], Value("tok"));
    // Only Facebook's block supplies a nonce, so it is not expected in the VK call.
    if (c.facebook) {
      EXPECT_EQ(server->calls[0].params["nonce"], Value("n1"));
    }
    EXPECT_EQ(completions, 0);  // the page's indicator stays until the server answers
    server->succeed(c.call, answerFor("u5", "social"));
    settle();
    EXPECT_EQ(completions, 1);
  }
}

}  // namespace

namespace {

using namespace sdk;

// With the parts installed: the server layer's card request opens the credentials card (kind 7),
// and the contact page's links go out through the core's openLink.
class InstalledServicePagesTest : public core_testing::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    PageRouter::resetForTesting();
    // Runs after the router is reset, so the pages it registers are the ones in use during the
    // test.
    installParts();
  }
  void TearDown() override {
    PageRouter::resetForTesting();
    CoreTest::TearDown();
  }
};

TEST_F(InstalledServicePagesTest, TheGuestCardOpensAsKindSevenAndContactLinksLeaveThroughTheCore) {
  // The card uses the table's own name and password keys, not the account name key of a login
  // answer.
  Dict card;
  card.set(key(strings().keyName), Value("guest_77"));
  card.set(key(strings().keyPassword), Value("pw77"));
  SdkCore::Host().openCredentialsCard(card);
  settle();
  auto window = Presenter::shared().topWindow();
  ASSERT_TRUE(window);
  auto nav = std::dynamic_pointer_cast<platform::ui::NavigationController>(window->rootViewController());
  ASSERT_TRUE(nav);
  // The cast checks the page's class: a different page registered for this kind would give null
  // here.
  auto page = std::dynamic_pointer_cast<CredentialsCardPage>(nav->topViewController());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->accountField()->text(), "guest_77");
  EXPECT_EQ(page->passwordField()->text(), "pw77");

  ServicePageLinks::shared()->openLink("mailto:help%40example.test");
  settle();
  // Goes through all the records the application kept, so other recorded actions before or after
  // the opening do not matter.
  bool opened = false;
  for (auto& r : platform::ui::Application::shared().records())
    opened |= r.kind == "openURL" && r.detail["url"] == Value("mailto:help@example.test");
  EXPECT_TRUE(opened);  // percent-decoded on the way, as every link the core opens
}

}  // namespace
