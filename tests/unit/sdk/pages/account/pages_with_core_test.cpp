// The account pages with the real core as their delegate (its server a recording stand-in): the
// login flow opening the right page, the last saved account deleted from the list, a refused
// switch from the list, and the linked-account choice after a phone login.
#include <gtest/gtest.h>

#include "sdk/account/account_store.h"
#include "sdk/pages/account/account_pages.h"
#include "sdk/pages/account/linked_account_page.h"
#include "sdk/pages/account/login_home_page.h"
#include "sdk/pages/account/phone_pages.h"
#include "sdk/pages/account/saved_accounts_page.h"
#include "sdk/ui/loading_view.h"
#include "sdk/ui/page_router.h"
#include "tests/unit/sdk/core/core_fixture.h"

namespace {

using namespace sdk;
using core_testing::CoreTest;
using platform::Dict;
using platform::Error;
using platform::List;
using platform::Value;

// Drives the real account pages through the core. SetUp empties the page router, registers the
// account pages, finishes the core's init and turns guest auto-login off, so that core()->login()
// ends on a page. A test reads the open page with top(), acts on it with tap() or a direct call,
// and where a request is made answers it by hand through server. settle() must follow each step
// before the result is read.
class PagesWithCoreTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    PageRouter::resetForTesting();
    registerAccountPages();
    finishInit();
    setGuestAutoLogin(false);
  }
  void TearDown() override {
    PageRouter::resetForTesting();
    CoreTest::TearDown();
  }
  // Looks only at the top window, and there at the last controller of its navigation stack. The
  // result is null when there is no window, no navigation controller, an empty stack or a page of
  // another type, so checking it for non-null also checks which page is open.
  template <class T>
  static std::shared_ptr<T> top() {
    auto window = Presenter::shared().topWindow();
    if (!window) return nullptr;
    window->layoutIfNeeded();
    auto nav = std::dynamic_pointer_cast<platform::ui::NavigationController>(window->rootViewController());
    return nav && !nav->viewControllers().empty()
               ? std::dynamic_pointer_cast<T>(nav->viewControllers().back())
               : nullptr;
  }
  // The tap goes to a screen position, so the view's window is laid out first; otherwise the
  // centre could come from an old frame. A failed ASSERT here leaves only this helper, and the
  // calling test runs on.
  static void tap(const platform::ui::ViewPtr& v) {
    ASSERT_TRUE(v);
    if (auto w = v->window()) w->layoutIfNeeded();
    ASSERT_TRUE(platform::ui::Automation::tap(centerOnScreen(v)));
    settle();
  }
  std::shared_ptr<SavedAccountsPage> loginToTheList() {
    core()->login();
    settle();
    return top<SavedAccountsPage>();
  }
};

TEST_F(PagesWithCoreTest, DeletingTheLastSavedAccountFromTheListOpensTheHomePage) {
  AccountStore::saveAccount(makeAccount("u1", "one", "t1"));
  AccountStore::saveAccount(makeAccount("u2", "two", "t2"));
  auto list = loginToTheList();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->pageDelegate(), core());
  list->setExpanded(true);
  list->deleteRow(0);
  settle();
  EXPECT_EQ(top<SavedAccountsPage>(), list);  // one left: the list stays, open
  EXPECT_TRUE(list->isExpanded());
  // Row 0 again: with two accounts saved, the first deletion left one, which is now the first row.
  list->deleteRow(0);
  settle();
  EXPECT_TRUE(AccountStore::allAccounts().empty());
  auto home = top<LoginHomePage>();
  ASSERT_TRUE(home);
  EXPECT_EQ(home->pageDelegate(), core());
  // Still one window: the home page took the list's place and did not open in a second window over
  // it.
  EXPECT_EQ(Presenter::shared().windowStack().size(), 1u);
}

TEST_F(PagesWithCoreTest, RefusedSwitchFromTheListClearsTheCurrentAccount) {
  AccountStore::saveAccount(makeAccount("u1", "one", "t1"));
  auto list = loginToTheList();
  ASSERT_TRUE(list);
  tap(list->loginButton());
  // The account is already current while the token request waits for its answer, so the refusal
  // below has something to clear.
  ASSERT_TRUE(AccountStore::current());
  EXPECT_EQ(str(AccountStore::current()->name), "one");
  ASSERT_TRUE(LoadingView::globalLoading());
  server->fail("token", Error{"Server", 401, "token expired", {}});
  settle();
  EXPECT_FALSE(LoadingView::globalLoading());
  EXPECT_EQ(AccountStore::current(), nullptr);
  // The refusal clears the current account but keeps the saved one, so the player can still pick
  // it from the list.
  EXPECT_EQ(AccountStore::allAccounts().size(), 1u);
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_TRUE(record.logins.empty());
}

TEST_F(PagesWithCoreTest, PhoneWithLinkedAccountsOpensTheChoiceAndLogsInTheChosenName) {
  setLoginMethods({key(strings().keyPhone)});
  core()->login();
  settle();
  auto home = top<LoginHomePage>();
  ASSERT_TRUE(home);
  home->runAction(account_pages::LoginAction::Phone);
  settle();
  auto phone = top<PhoneLoginPage>();
  ASSERT_TRUE(phone);
  phone->phoneField()->textField()->setText("13800000000");
  phone->codeField()->setText("123456");
  tap(phone->mainButton());

  Dict user;
  user.set("accounts", Value(List{Value(Dict{{key(strings().keyAccountName), Value("demo")}}),
                                  Value(Dict{{key(strings().keyAccountName), Value("demo2")}})}));
  Dict answer;
  answer.set(key(strings().keyUser), Value(user));
  server->succeed("phone", answer);
  settle();
  EXPECT_FALSE(LoadingView::globalLoading());
  auto choice = top<LinkedAccountPage>();
  ASSERT_TRUE(choice);
  choice->tableView()->layoutIfNeeded();
  ASSERT_EQ(choice->tableView()->numberOfRows(0), 2);
  tap(choice->tableView()->cellForRow({0, 1}));
  tap(choice->confirmButton());
  // The second phone login names the chosen account, with the same phone, code and area code.
  ASSERT_EQ(server->count("phone"), 2);
  const Dict& second = server->last("phone")->params;
  EXPECT_EQ(second["phone"].textOr(), phone->phoneField()->fullNumber());
  EXPECT_EQ(second["code"].textOr(), "123456");
  EXPECT_EQ(second["area"].textOr(), phone->phoneField()->dialCode());
  EXPECT_EQ(second["name"].textOr(), "demo2");
}

}  // namespace
