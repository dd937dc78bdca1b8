// The login and account pages driven by touch against a recording delegate: the agreement
// prompt, the length and blank checks, the code buttons, the saved-account list and the
// linked-account choice.
#include <gtest/gtest.h>

#include "platform/ui/render.h"
#include "sdk/pages/account/account_page_links.h"
#include "sdk/pages/account/credential_pages.h"
#include "sdk/pages/account/linked_account_page.h"
#include "sdk/pages/account/login_home_page.h"
#include "sdk/pages/account/phone_pages.h"
#include "sdk/pages/account/saved_accounts_page.h"
#include "sdk/ui/loading_view.h"
#include "tests/unit/sdk/pages/account/account_pages_fixture.h"

namespace {

using namespace sdk;
using namespace platform::ui;
using account_pages_testing::AccountPagesTest;

// Links whose answers the test chooses; one left unset answers no page and reloads nothing.
struct ScriptedLinks : AccountPageLinks {
  std::function<SdkPagePtr()> contact;
  std::function<SdkPagePtr(bool, AgreementResult)> agreement;
  std::function<void(const Value&)> reload;
  // A std::function that holds nothing throws when called, so each of these overrides tests its
  // function first. A null page is the answer when the test has set none.
  SdkPagePtr makeContactPage() override { return contact ? contact() : nullptr; }
  SdkPagePtr makeAgreementPage(bool acceptOnly, AgreementResult result) override {
    return agreement ? agreement(acceptOnly, std::move(result)) : nullptr;
  }
  void reloadWebView(const Value& webView) override {
    if (reload) reload(webView);
  }
  // Makes the new links the shared ones and hands the same object back, so a test can fill in its
  // functions afterwards. They are looked up at the moment of each call, so one set after the page
  // opened still counts.
  static std::shared_ptr<ScriptedLinks> install() {
    auto links = std::make_shared<ScriptedLinks>();
    AccountPageLinks::setShared(links);
    return links;
  }
};

// Tests of the home page with its five login methods. The helpers open the page through the router
// and find a method's button by identifier rather than by position or title.
class LoginHomeTest : public AccountPagesTest {
 protected:
  // The methods are installed before the page is opened, so the page finds the table in place when
  // it is built.
  std::shared_ptr<LoginHomePage> openHome() {
    account_pages_testing::installAllLoginMethods();
    return open<LoginHomePage>(PageKind::LoginHome);
  }
  // Relies on the page giving each button its method identifier as accessibility identifier. The
  // answer is null when the page shows no such method, so callers assert it before tapping.
  static IconButtonViewPtr buttonFor(const LoginHomePage& page, const Text& methodId) {
    for (auto& b : page.methodButtons())
      if (b->button()->accessibilityIdentifier() == str(methodId)) return b;
    return nullptr;
  }
};

TEST_F(LoginHomeTest, UncheckedAgreementPromptsAndAcceptingOnlyChecksTheBox) {
  auto home = openHome();
  ASSERT_TRUE(home);
  ASSERT_EQ(home->methodButtons().size(), 5u);
  auto guest = buttonFor(*home, theme().methodIdGuest);
  ASSERT_TRUE(guest);

  // The alert's button index to press, and whether the agreement box should be checked afterwards.
  // Index 0 is accept and index 1 is reject, as the title checks below confirm.
  struct Case {
    int answer;
    bool agreedAfter;
  };
  // Rejecting has to come first. Accepting checks the box, and with the box checked the guest
  // button logs in without a prompt, so a round after it would find no alert.
  for (Case c : {Case{1, false}, Case{0, true}}) {
    SCOPED_TRACE(c.answer);
    ASSERT_TRUE(tap(guest->button()));
    auto a = alert();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->titleLabel()->text(), str(texts().txtAlertTitle));
    EXPECT_EQ(alertMessage(), str(texts().uiAgreementPrompt) + str(texts().uiAgreementName));
    ASSERT_EQ(a->buttons().size(), 2u);
    EXPECT_EQ(a->buttons()[0]->currentTitle(), str(texts().uiAcceptButton));
    EXPECT_EQ(a->buttons()[1]->currentTitle(), str(texts().uiRejectButton));
    answerAlert(c.answer);
    EXPECT_FALSE(alert());
    EXPECT_EQ(home->agreementLabel()->agreed(), c.agreedAfter);
    // Neither answer logs in, and the page stays.
    EXPECT_TRUE(delegate_->calls.empty());
    EXPECT_EQ(top<LoginHomePage>(), home);
  }
  // Now checked: the same tap logs in as a guest, under the global indicator.
  ASSERT_TRUE(tap(guest->button()));
  EXPECT_FALSE(alert());
  ASSERT_TRUE(delegate_->called("guest"));
  // The recording delegate keeps the completion instead of running it, so the login is still
  // pending here and the indicator can be looked at. Running the completion below is what takes it
  // away.
  ASSERT_TRUE(LoadingView::globalLoading());
  EXPECT_FALSE(LoadingView::globalLoading()->isHidden());
  delegate_->completion();
  settle();
  EXPECT_FALSE(LoadingView::globalLoading());
}

TEST_F(LoginHomeTest, EachMethodRunsItsAction) {
  auto home = openHome();
  ASSERT_TRUE(home);
  // Checked in advance so that no tap in the loop is stopped by the agreement prompt.
  home->agreementLabel()->setAgreed(true);
  auto nav = home->navigationController();
  struct Case {
    Text methodId;
    std::string call;      // the delegate operation, or empty for a pushed page
    bool pushesPhonePage;  // else the account page, when no call
  };
  const Case cases[] = {{theme().methodIdGuest, "guest", false},
                        {theme().methodIdFacebook, "facebook", false},
                        {theme().methodIdVk, "vk", false},
                        {theme().keyPhone, "", true},
                        {theme().methodIdName, "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(str(c.methodId));
    // The delegate is shared by all rounds. Without this the count of one below would include the
    // calls of earlier methods.
    delegate_->calls.clear();
    auto b = buttonFor(*home, c.methodId);
    ASSERT_TRUE(b);
    ASSERT_TRUE(tap(b->button()));
    if (!c.call.empty()) {
      ASSERT_EQ(delegate_->calls.size(), 1u);
      EXPECT_EQ(delegate_->calls[0].op, c.call);
      delegate_->completion();
      settle();
      // The VK sign-in covers the page only; the others the whole window.
      EXPECT_FALSE(LoadingView::globalLoading());
      // A cover limited to the page is a direct child of the page's view and does not show in
      // globalLoading(), so both places are searched for a leftover indicator.
      for (auto& sub : home->view()->subviews()) EXPECT_FALSE(std::dynamic_pointer_cast<LoadingView>(sub));
      continue;
    }
    EXPECT_TRUE(delegate_->calls.empty());
    if (c.pushesPhonePage)
      EXPECT_TRUE(top<PhoneLoginPage>());
    else
      EXPECT_TRUE(top<AccountLoginPage>());
    // The pushed page reports to the same delegate.
    auto pushed = top<SdkPage>();
    EXPECT_EQ(pushed->pageDelegate(), delegate_);
    // Goes back without animation so that the home page is on top again and the next method's
    // button can be touched.
    nav->popViewController(false);
    settle();
  }
  // An identifier outside the known methods maps to no action at all rather than to a default one.
  EXPECT_EQ(account_pages::actionForMethod("no-such-method"), std::nullopt);
}

// The completion is deliberately not run, so the sign-in stays pending and its cover can be
// counted: none over the window, exactly one on the page.
TEST_F(LoginHomeTest, VkCoversOnlyThePage) {
  auto home = openHome();
  home->agreementLabel()->setAgreed(true);
  ASSERT_TRUE(tap(buttonFor(*home, theme().methodIdVk)->button()));
  settle();
  EXPECT_FALSE(LoadingView::globalLoading());
  int covers = 0;
  // The comparison gives 1 for a child that is a LoadingView and 0 for any other, so the sum is
  // the number of covers.
  for (auto& sub : home->view()->subviews()) covers += std::dynamic_pointer_cast<LoadingView>(sub) != nullptr;
  EXPECT_EQ(covers, 1);
}

TEST_F(LoginHomeTest, AgreementAndContactGoThroughTheirLinks) {
  auto contact = std::make_shared<SdkPage>();
  auto links = ScriptedLinks::install();
  links->contact = [&] { return contact; };
  // Starts as the opposite of the expected answer, so the check for false further down also proves
  // that the link was really asked.
  bool askedAcceptOnly = true;
  AccountPageLinks::AgreementResult result;
  auto agreementPage = std::make_shared<SdkPage>();
  links->agreement = [&](bool acceptOnly, AccountPageLinks::AgreementResult r) {
    askedAcceptOnly = acceptOnly;
    result = std::move(r);
    return agreementPage;
  };
  auto home = openHome();
  ASSERT_TRUE(tap(home->contactButton()));
  EXPECT_EQ(top<SdkPage>(), contact);
  // The contact page was made without a delegate, so finding the fixture's one here shows that the
  // home page passes its own on to a page it gets from a link.
  EXPECT_EQ(contact->pageDelegate(), delegate_);
  home->navigationController()->popViewController(false);
  settle();

  // The link is part of the label's text and not a view, so the tap helper cannot aim at it. The
  // first character's rectangle is converted from label to screen coordinates and its centre is
  // touched instead.
  auto rects = home->agreementLabel()->linkCharacterRects();
  ASSERT_FALSE(rects.empty());
  Automation::tap(home->agreementLabel()->convertRectToScreen(rects.front()).center());
  settle();
  EXPECT_EQ(top<SdkPage>(), agreementPage);
  EXPECT_FALSE(askedAcceptOnly);
  ASSERT_TRUE(result);
  // Plays the agreement page's part by answering "accepted" through the callback kept above. The
  // home page must then check its own box.
  result(true);
  EXPECT_TRUE(home->agreementLabel()->agreed());
}

// ---- name and password ----

class CredentialsTest : public AccountPagesTest {};

TEST_F(CredentialsTest, TheRegisterPagesAgreementOffersOnlyAcceptAndRegisteringIgnoresIt) {
  auto links = ScriptedLinks::install();
  // Unset until the link is asked, which keeps "never asked" apart from "asked with false". The
  // home page passes false for the same argument, while this page must pass true.
  std::optional<bool> askedAcceptOnly;
  AccountPageLinks::AgreementResult result;
  auto agreementPage = std::make_shared<SdkPage>();
  links->agreement = [&](bool acceptOnly, AccountPageLinks::AgreementResult r) {
    askedAcceptOnly = acceptOnly;
    result = std::move(r);
    return agreementPage;
  };
  auto home = open<LoginHomePage>(PageKind::LoginHome);
  auto login = std::make_shared<AccountLoginPage>();
  // The router hands the delegate to the page it opens. This page is pushed by hand, so it has to
  // be given the delegate itself, and the register page reached from it reports to the same one.
  login->setPageDelegate(delegate_);
  home->navigationController()->pushViewController(login, false);
  settle();
  ASSERT_TRUE(tap(login->registerLink()));
  auto page = top<RegisterPage>();
  ASSERT_TRUE(page);
  // Registering does not look at the box.
  ASSERT_FALSE(page->agreementLabel()->agreed());
  // Exactly the minimum length, the shortest name and password that are sent without an alert.
  const std::string enough(static_cast<std::size_t>(theme().minCredentialLength), 'a');
  page->accountField()->setText(enough);
  page->passwordField()->setText(enough);
  ASSERT_TRUE(tap(page->mainButton()));
  EXPECT_FALSE(alert());
  EXPECT_TRUE(delegate_->called("register"));
  delegate_->completion();
  settle();

  auto rects = page->agreementLabel()->linkCharacterRects();
  ASSERT_FALSE(rects.empty());
  Automation::tap(page->agreementLabel()->convertRectToScreen(rects.front()).center());
  settle();
  EXPECT_EQ(top<SdkPage>(), agreementPage);
  EXPECT_EQ(askedAcceptOnly, std::optional<bool>(true));
  ASSERT_TRUE(result);
  result(true);
  EXPECT_TRUE(page->agreementLabel()->agreed());
}

// Runs one table of names and passwords through both the login and the register page. A short
// entry must raise its alert and reach no delegate, and a long enough one must arrive unchanged.
TEST_F(CredentialsTest, LengthsAreCheckedInUtf16UnitsAtExactlyTheMinimum) {
  const auto min = static_cast<std::size_t>(theme().minCredentialLength);
  ASSERT_GE(min, 2u);
  const std::string nameShort = str(texts().uiNameTooShort), passwordShort = str(texts().uiPasswordTooShort);
  auto ascii = [](std::size_t n) { return std::string(n, 'a'); };
  auto cyrillic = [](std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += "\xD0\xB6";  // two bytes, one unit
    return out;
  };
  const std::string emoji = "\xF0\x9F\x98\x80";  // four bytes, two units
  struct Case {
    std::string name, password, alert;  // empty alert: sent
  };
  // Taking a minimum of 6 as an example, five Cyrillic letters are 10 bytes but 5 units and are
  // refused, while an emoji with four ASCII letters makes 2 + 4 = 6 units and passes. An emoji
  // with three makes 5 and is refused. With both fields empty the name's alert shows, because the
  // name is checked first.
  const Case cases[] = {
      {ascii(min - 1), ascii(min), nameShort},
      {ascii(min), ascii(min - 1), passwordShort},
      {ascii(min), ascii(min), ""},
      {"", "", nameShort},
      // Two-byte letters count one unit each: one short of the minimum is short, whatever the bytes.
      {cyrillic(min - 1), ascii(min), nameShort},
      {cyrillic(min), ascii(min), ""},
      // An emoji outside the basic plane counts two units.
      {emoji + ascii(min - 2), ascii(min), ""},
      {ascii(min), emoji + ascii(min - 3), passwordShort},
  };
  for (bool registering : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE((registering ? "register " : "login ") + c.name + "/" + c.password);
      std::shared_ptr<CredentialsPage> page;
      auto home = open<LoginHomePage>(PageKind::LoginHome);
      ASSERT_TRUE(home);
      auto login = std::make_shared<AccountLoginPage>();
      login->setPageDelegate(delegate_);
      home->navigationController()->pushViewController(login, false);
      settle();
      page = login;
      if (registering) {
        ASSERT_TRUE(tap(login->registerLink()));
        page = top<RegisterPage>();
        ASSERT_TRUE(page);
      }
      page->accountField()->setText(c.name);
      page->passwordField()->setText(c.password);
      delegate_->calls.clear();
      ASSERT_TRUE(tap(page->mainButton()));
      if (c.alert.empty()) {
        EXPECT_FALSE(alert());
        // The pointer refers to an element of the delegate's call list, so it must be read before
        // anything else is recorded: a growing vector may move its elements.
        auto call = delegate_->last(registering ? "register" : "login");
        ASSERT_TRUE(call);
        EXPECT_EQ(call->args, (std::vector<std::string>{c.name, c.password}));
        delegate_->completion();
      } else {
        EXPECT_EQ(alertMessage(), c.alert);
        EXPECT_TRUE(delegate_->calls.empty());
        // The fields are left as they were.
        EXPECT_EQ(page->accountField()->text(), c.name);
        answerAlert(0);
      }
      // Each case opens a home page of its own, so the windows of the finished case are removed
      // first and the next one starts with nothing on screen.
      Presenter::shared().closeAllWindows();
      settle();
    }
  }
}

// The page is pushed without a delegate because nothing here submits the form. The eye is switched
// on and off again before fillCredentials, so the password is hidden at that point and the reveal
// checked afterwards is the work of fillCredentials.
TEST_F(CredentialsTest, EyeTogglesAndFillCredentialsShowsThePassword) {
  auto page = std::make_shared<AccountLoginPage>();
  auto home = open<LoginHomePage>(PageKind::LoginHome);
  home->navigationController()->pushViewController(page, false);
  settle();
  ASSERT_TRUE(page->eyeButton());
  EXPECT_TRUE(page->passwordField()->isSecureTextEntry());
  ASSERT_TRUE(tap(page->eyeButton()));
  EXPECT_TRUE(page->eyeButton()->isSelected());
  EXPECT_FALSE(page->passwordField()->isSecureTextEntry());
  ASSERT_TRUE(tap(page->eyeButton()));
  EXPECT_TRUE(page->passwordField()->isSecureTextEntry());

  page->fillCredentials("player01", "n3wpass");
  EXPECT_EQ(page->accountField()->text(), "player01");
  EXPECT_EQ(page->passwordField()->text(), "n3wpass");
  EXPECT_TRUE(page->eyeButton()->isSelected());
  EXPECT_FALSE(page->passwordField()->isSecureTextEntry());
}

// ---- phone and code ----

class PhonePagesTest : public AccountPagesTest {
 protected:
  // Each of the three phone pages, on top of a window of its own.
  std::shared_ptr<PhoneCodePage> openPhonePage(int which) {
    // The numbers mean 0 for phone login, 1 for password reset and 2 for binding. The bind page is
    // opened through the router, which takes the fixture's delegate along. The other two are
    // pushed on a home page and get the delegate set by hand. codeTypeOf uses the same numbering,
    // so the two must change together.
    if (which == 2)
      return open<BindPhonePage>(PageKind::BindPhone, Value(platform::List{Value("x"), Value("")}));
    auto home = open<LoginHomePage>(PageKind::LoginHome);
    if (!home) return nullptr;
    std::shared_ptr<PhoneCodePage> page;
    if (which == 0) {
      page = std::make_shared<PhoneLoginPage>();
    } else {
      auto reset = std::make_shared<ResetPasswordPage>();
      page = reset;
    }
    page->setPageDelegate(delegate_);
    home->navigationController()->pushViewController(page, false);
    settle();
    return page;
  }
  static Text codeTypeOf(int which) {
    auto& t = theme();
    return which == 0 ? t.codeTypeLogin : which == 1 ? t.codeTypeResetPassword : t.codeTypeBindPhone;
  }
  void closeAll() {
    Presenter::shared().closeAllWindows();
    settle();
  }
};

// Whitespace alone counts as blank, both for the number and for the code. A refused code request
// must also leave the button enabled with no countdown, so that the player can correct the number
// and try again straight away.
TEST_F(PhonePagesTest, BlankPhoneOfSpacesStopsTheCodeButtonAndIsRefused) {
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    auto page = openPhonePage(which);
    ASSERT_TRUE(page);
    page->phoneField()->textField()->setText("   ");
    ASSERT_TRUE(tap(page->codeButton()));
    EXPECT_FALSE(page->codeButton()->isCounting());
    EXPECT_TRUE(page->codeButton()->isEnabled());
    EXPECT_EQ(alertMessage(), str(texts().uiEnterPhone));
    EXPECT_TRUE(delegate_->calls.empty());
    answerAlert(0);

    // The main button: blank phone first, then a blank code.
    page->codeField()->setText("1234");
    // The code is filled in and the number is still spaces, so the alert must be about the number.
    // Once a number is given, a code of spaces and a newline brings the second alert.
    ASSERT_TRUE(tap(page->mainButton()));
    EXPECT_EQ(alertMessage(), str(texts().uiEnterPhone));
    answerAlert(0);
    page->phoneField()->textField()->setText("5550100");
    page->codeField()->setText(" \n ");
    ASSERT_TRUE(tap(page->mainButton()));
    EXPECT_EQ(alertMessage(), str(texts().uiEnterCode));
    answerAlert(0);
    EXPECT_TRUE(delegate_->calls.empty());
    closeAll();
  }
}

TEST_F(PhonePagesTest, FailedCodeRequestReenablesTheButtonAtOnce) {
  for (int which = 0; which < 3; ++which) {
    for (bool ok : {false, true}) {
      SCOPED_TRACE(std::to_string(which) + (ok ? " ok" : " refused"));
      delegate_->calls.clear();
      auto page = openPhonePage(which);
      ASSERT_TRUE(page);
      page->phoneField()->textField()->setText("5550100");
      ASSERT_TRUE(tap(page->codeButton()));
      // The countdown starts with the tap and does not wait for the delegate's answer, which is
      // still outstanding here.
      EXPECT_TRUE(page->codeButton()->isCounting());
      auto call = delegate_->last("code");
      ASSERT_TRUE(call);
      // The request carries the code type of the page, then the full number and the dial code.
      // Both numbers are read back from the field, so the test does not depend on which area the
      // field starts with.
      EXPECT_EQ(call->args,
                (std::vector<std::string>{str(codeTypeOf(which)), page->phoneField()->fullNumber(),
                                          page->phoneField()->dialCode()}));
      EXPECT_TRUE(LoadingView::globalLoading());
      delegate_->flagCompletion(ok);
      turn();  // a toast shows for a while: look before it has gone
      EXPECT_EQ(Automation::findByText(str(texts().uiCodeSent)) != nullptr, ok);
      settle();
      EXPECT_FALSE(LoadingView::globalLoading());
      // A sent code keeps the countdown running and the button disabled. A refused one must end
      // both at once, or the player would wait out a countdown for a code that never went out.
      EXPECT_EQ(page->codeButton()->isCounting(), ok);
      EXPECT_EQ(page->codeButton()->isEnabled(), !ok);
      closeAll();
    }
  }
}

TEST_F(PhonePagesTest, PhoneLoginSendsNumberCodeAndDialCode) {
  auto page = openPhonePage(0);
  page->phoneField()->textField()->setText("5550100");
  page->codeField()->setText("4321");
  ASSERT_TRUE(tap(page->mainButton()));
  auto call = delegate_->last("phone");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->args, (std::vector<std::string>{page->phoneField()->fullNumber(), "4321",
                                                  page->phoneField()->dialCode()}));
  delegate_->completion();
  settle();
  EXPECT_FALSE(LoadingView::globalLoading());
}

// The reset page is reached through the login page's link, since that login page is the one to be
// filled in. The answer carries either an account name or nothing, and the name decides whether
// the player is taken back.
TEST_F(PhonePagesTest, ResetFillsTheLoginPageAndGoesBackOnlyWithAName) {
  for (bool named : {true, false}) {
    SCOPED_TRACE(named);
    auto home = open<LoginHomePage>(PageKind::LoginHome);
    auto login = std::make_shared<AccountLoginPage>();
    login->setPageDelegate(delegate_);
    home->navigationController()->pushViewController(login, false);
    settle();
    ASSERT_TRUE(tap(login->resetLink()));
    auto reset = top<ResetPasswordPage>();
    ASSERT_TRUE(reset);
    reset->phoneField()->textField()->setText("5550100");
    reset->codeField()->setText("9999");
    // One character short of the minimum, with number and code already valid, so the password's
    // length is the one thing left to refuse. The second password has to reach the minimum for the
    // delegate to be called.
    reset->newPasswordField()->setText(
        std::string(static_cast<std::size_t>(theme().minCredentialLength) - 1, 'x'));
    ASSERT_TRUE(tap(reset->mainButton()));
    EXPECT_EQ(alertMessage(), str(texts().uiPasswordTooShort));
    answerAlert(0);
    reset->newPasswordField()->setText("brandnew");
    ASSERT_TRUE(tap(reset->mainButton()));
    ASSERT_TRUE(delegate_->nameCompletion);
    delegate_->nameCompletion(named ? std::optional<std::string>("player01") : std::nullopt);
    // Emptied so that in the second round the assertion above cannot be met by the completion left
    // over from the first.
    delegate_->nameCompletion = nullptr;
    turn();  // the toast shows in both outcomes
    EXPECT_TRUE(Automation::findByText(str(texts().uiPasswordResetToast)));
    settle();
    EXPECT_FALSE(LoadingView::globalLoading());
    if (named) {
      EXPECT_EQ(top<AccountLoginPage>(), login);
      EXPECT_EQ(login->accountField()->text(), "player01");
      EXPECT_EQ(login->passwordField()->text(), "brandnew");
      EXPECT_FALSE(login->passwordField()->isSecureTextEntry());
    } else {
      // Without a name there is nothing to fill in, so the same reset page stays on top and the
      // login page below it remains empty, although the toast was shown.
      EXPECT_EQ(top<ResetPasswordPage>(), reset);
      EXPECT_EQ(login->accountField()->text(), "");
    }
    closeAll();
  }
}

TEST_F(PhonePagesTest, BindingClosesTheWindowAndReloadsTheGivenWebView) {
  // The page passes the object through to the link without needing a real web view, so an empty
  // object that can be held in a Value is enough.
  struct WebViewStandIn : platform::Object {};
  auto webView = std::make_shared<WebViewStandIn>();
  std::vector<Value> reloaded;
  ScriptedLinks::install()->reload = [&](const Value& v) { reloaded.push_back(v); };
  // The refused round comes first because the list of reloads grows over both rounds: it must
  // still be empty after the refusal and hold one entry after the success.
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok);
    auto page = open<BindPhonePage>(PageKind::BindPhone, Value(platform::List{Value("x"), Value(webView)}));
    ASSERT_TRUE(page);
    page->phoneField()->textField()->setText("5550100");
    page->codeField()->setText("2468");
    ASSERT_TRUE(tap(page->mainButton()));
    ASSERT_TRUE(delegate_->called("bind"));
    delegate_->flagCompletion(ok);
    turn();
    EXPECT_EQ(Automation::findByText(str(texts().uiPhoneBoundToast)) != nullptr, ok);
    settle();
    // Compared by object and not by type, because the test does not close the page of the refused
    // round. What counts is whether this round's page is still on top.
    EXPECT_EQ(top<BindPhonePage>() == page, !ok);
    EXPECT_EQ(reloaded.size(), ok ? 1u : 0u);
  }
  // A parameter without a web view reloads nothing.
  auto page = open<BindPhonePage>(PageKind::BindPhone, Value(platform::List{Value("x"), Value("")}));
  page->phoneField()->textField()->setText("5550100");
  page->codeField()->setText("2468");
  tap(page->mainButton());
  delegate_->flagCompletion(true);
  settle();
  // Still the one reload from the successful round above, so this binding added none.
  EXPECT_EQ(reloaded.size(), 1u);
}

// ---- the saved-account list ----

class SavedAccountsTest : public AccountPagesTest {
 protected:
  // Saved out of order on purpose. The page sorts by last login, newest first, which gives row 0
  // "newest" with id 2, row 1 "middle" with id 3 and row 2 "older" with id 1. The tests below
  // count on these positions.
  std::shared_ptr<SavedAccountsPage> openList() {
    double now = platform::MainLoop::shared().wallTime();
    saveAccount("1", "older", now - 7200);
    saveAccount("2", "newest", now - 30, 3);
    saveAccount("3", "middle", now - 600, 0);
    return open<SavedAccountsPage>(PageKind::SavedAccounts);
  }
  // Opening, closing and deleting change the rows, so the table is laid out before a cell is
  // fetched. Cells should be fetched anew after such a change instead of being kept.
  static TableViewCellPtr cell(const SavedAccountsPage& page, int row) {
    page.tableView()->layoutIfNeeded();
    return page.tableView()->cellForRow({0, row});
  }
};

TEST_F(SavedAccountsTest, CollapsedShowsTheSelectedRowAndTapsOpenAndPick) {
  auto page = openList();
  ASSERT_TRUE(page);
  ASSERT_EQ(page->rows().size(), 3u);
  EXPECT_EQ(page->rows()[0].name, "newest");
  EXPECT_FALSE(page->isExpanded());
  // A collapsed table has a single row that stands for the selected account. Its row 0 is
  // therefore not always rows()[0]: after "older" is picked, row 0 shows "older" while the
  // selected index is 2.
  EXPECT_EQ(page->tableView()->numberOfRows(0), 1);
  ASSERT_TRUE(cell(*page, 0));
  EXPECT_EQ(cell(*page, 0)->textLabel()->text(), "newest");
  // The newest login was 30 seconds ago, which is recent enough to read as just now.
  EXPECT_EQ(cell(*page, 0)->detailTextLabel()->text(),
            str(texts().uiLastLoginLabel) + " " + str(texts().uiJustNow));

  ASSERT_TRUE(tap(cell(*page, 0)));
  EXPECT_TRUE(page->isExpanded());
  EXPECT_EQ(page->tableView()->numberOfRows(0), 3);
  ASSERT_TRUE(cell(*page, 2));
  EXPECT_EQ(cell(*page, 2)->textLabel()->text(), "older");
  ASSERT_TRUE(tap(cell(*page, 2)));
  EXPECT_FALSE(page->isExpanded());
  EXPECT_EQ(page->selectedIndex(), 2u);
  EXPECT_EQ(cell(*page, 0)->textLabel()->text(), "older");

  // A touch on the card outside the list closes an open list.
  ASSERT_TRUE(tap(cell(*page, 0)));
  ASSERT_TRUE(page->isExpanded());
  Rect card = page->view()->screenFrame();
  // A point 6 in from the card's left edge and 6 up from its bottom, clear of the list. There is
  // no view to aim at, so the touch is sent directly and the loop has to be run by hand, which the
  // tap helper would otherwise do.
  Automation::tap({card.minX() + 6, card.maxY() - 6});
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_FALSE(page->isExpanded());

  ASSERT_TRUE(tap(page->loginButton()));
  auto call = delegate_->last("switch");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->args, std::vector<std::string>{"1"});  // the record of "older"
  delegate_->completion();
  settle();
  EXPECT_FALSE(LoadingView::globalLoading());
}

TEST_F(SavedAccountsTest, NoDeletionWhileCollapsed) {
  auto page = openList();
  ASSERT_TRUE(page);
  auto& table = *page->tableView();
  EXPECT_FALSE(page->canEditRow(table, {0, 0}));
  // Called directly, this bypasses the question canEditRow answers, so deleteRow must refuse by
  // itself while the list is collapsed.
  page->deleteRow(0);
  // The swipe shows no action either.
  table.showSwipeActions({0, 0});
  settle();
  EXPECT_FALSE(Automation::findByText("Delete"));
  EXPECT_FALSE(delegate_->called("delete"));
  EXPECT_EQ(page->rows().size(), 3u);
}

TEST_F(SavedAccountsTest, DeletingWhileOpenKeepsItOpenWithTheFirstSelected) {
  auto page = openList();
  // Another row than the first is selected before the deletion, so the reset shows.
  ASSERT_TRUE(tap(cell(*page, 0)));
  ASSERT_TRUE(tap(cell(*page, 2)));
  ASSERT_EQ(page->selectedIndex(), 2u);
  // Picking a row closed the list, so it is opened again here. Deletion works on an open list.
  ASSERT_TRUE(tap(cell(*page, 0)));
  ASSERT_TRUE(page->isExpanded());
  page->tableView()->showSwipeActions({0, 1});
  settle();
  auto del = Automation::findByText("Delete");
  ASSERT_TRUE(del);
  ASSERT_TRUE(tap(del));
  auto call = delegate_->last("delete");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->args, std::vector<std::string>{"3"});  // the record of "middle"
  // The recording delegate removes nothing because onDelete is unset, so the row is gone through
  // the page's own doing. "newest" and "older" remain.
  ASSERT_EQ(page->rows().size(), 2u);
  EXPECT_TRUE(page->isExpanded());
  // The selection was 2, which no longer exists in a list of two rows, and falls back to the
  // first.
  EXPECT_EQ(page->selectedIndex(), 0u);
  EXPECT_EQ(page->tableView()->numberOfRows(0), 2);

  // Row 0 twice, because after the first deletion the remaining account moves up into its place.
  page->deleteRow(0);
  page->deleteRow(0);
  EXPECT_TRUE(page->rows().empty());
  // One deletion by swipe and two by direct call, with nothing else recorded in between.
  EXPECT_EQ(delegate_->calls.size(), 3u);
  // Nothing to log in with any more.
  tap(page->loginButton());
  EXPECT_FALSE(delegate_->called("switch"));
}

TEST_F(SavedAccountsTest, OtherAccountPushesTheHomePage) {
  auto page = openList();
  ASSERT_TRUE(tap(page->otherAccountButton()));
  auto home = top<LoginHomePage>();
  ASSERT_TRUE(home);
  EXPECT_EQ(home->pageDelegate(), delegate_);
}

// Leaving the page must collapse the list, so that a player coming back finds the single selected
// row and not a list left open.
TEST_F(SavedAccountsTest, AnOpenListClosesWhenThePageDisappears) {
  auto page = openList();
  ASSERT_TRUE(tap(cell(*page, 0)));
  ASSERT_TRUE(page->isExpanded());
  // Covered by the page the list pushes (no touch of its own closes the list here).
  page->openLoginHome();
  settle();
  ASSERT_TRUE(top<LoginHomePage>());
  EXPECT_FALSE(page->isExpanded());
  EXPECT_EQ(page->tableView()->numberOfRows(0), 1);
}

// Two records share a name and differ in their ids, so a page that looked accounts up by name
// could act on the wrong one. By login time row 0 is "b", 30 seconds old, and row 1 is "a", 60
// seconds old.
TEST_F(SavedAccountsTest, RowsOfOneNameAreDeletedAndLoggedInByTheirOwnRecord) {
  double now = platform::MainLoop::shared().wallTime();
  saveAccount("a", "same", now - 60);
  saveAccount("b", "same", now - 30);
  auto page = open<SavedAccountsPage>(PageKind::SavedAccounts);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->rows().size(), 2u);
  // Newest first: the second record leads.
  ASSERT_TRUE(tap(cell(*page, 0)));
  ASSERT_TRUE(tap(cell(*page, 1)));
  ASSERT_TRUE(tap(page->loginButton()));
  ASSERT_TRUE(delegate_->last("switch"));
  EXPECT_EQ(delegate_->last("switch")->args, std::vector<std::string>{"a"});
  // Ends the pending login, and with it the indicator over the window, before the list is touched
  // again.
  delegate_->completion();
  settle();
  // The list closed when a row was picked, and deleteRow does nothing on a collapsed list.
  ASSERT_TRUE(tap(cell(*page, 0)));
  page->deleteRow(0);
  ASSERT_TRUE(delegate_->last("delete"));
  EXPECT_EQ(delegate_->last("delete")->args, std::vector<std::string>{"b"});
}

// ---- linked accounts ----

class LinkedAccountTest : public AccountPagesTest {
 protected:
  // Opens the page as after a phone login whose number has several accounts. The choice travels as
  // an object inside the page parameter, and its number, code and area must come back in the
  // delegate call.
  std::shared_ptr<LinkedAccountPage> openChoice() {
    auto choice = std::make_shared<LinkedAccountChoice>();
    choice->linkedAccounts = {"alpha", "beta", "gamma"};
    choice->phone = "+15550100";
    choice->verifyCode = "1357";
    choice->areaCode = "+1";
    return open<LinkedAccountPage>(PageKind::LinkedAccount, Value(platform::ObjectRef(choice)));
  }
};

TEST_F(LinkedAccountTest, ConfirmClosesAndLogsInTheChosenName) {
  auto page = openChoice();
  ASSERT_TRUE(page);
  auto& table = *page->tableView();
  table.layoutIfNeeded();
  ASSERT_EQ(table.numberOfRows(0), 3);
  // The first account is chosen from the start, so confirming without a touch has a definite
  // result.
  EXPECT_EQ(table.cellForRow({0, 0})->accessoryType, TableViewCell::Accessory::Checkmark);
  EXPECT_EQ(table.cellForRow({0, 0})->reuseIdentifier(), "LinkedAccountCell");
  ASSERT_TRUE(tap(table.cellForRow({0, 1})));
  EXPECT_EQ(page->selectedIndex(), 1u);
  // The checkmark moves with the selection, so the table is laid out again before the two cells
  // are read: one must lose the mark and the other gain it.
  table.layoutIfNeeded();
  EXPECT_EQ(table.cellForRow({0, 0})->accessoryType, TableViewCell::Accessory::None);
  EXPECT_EQ(table.cellForRow({0, 1})->accessoryType, TableViewCell::Accessory::Checkmark);

  ASSERT_TRUE(tap(page->confirmButton()));
  EXPECT_FALSE(Presenter::shared().topWindow());
  auto call = delegate_->last("linked");
  ASSERT_TRUE(call);
  // Number, code and area come unchanged from the choice, and the name is the one at the selected
  // index 1.
  EXPECT_EQ(call->args, (std::vector<std::string>{"+15550100", "1357", "+1", "beta"}));
}

TEST_F(LinkedAccountTest, CancelClosesAndTellsTheDelegate) {
  auto page = openChoice();
  ASSERT_TRUE(tap(page->cancelButton()));
  EXPECT_FALSE(Presenter::shared().topWindow());
  EXPECT_TRUE(delegate_->called("cancelLinked"));
  // Cancelling must not log in with the preselected first account.
  EXPECT_FALSE(delegate_->called("linked"));
}

}  // namespace
