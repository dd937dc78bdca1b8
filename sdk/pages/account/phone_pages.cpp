#include "sdk/pages/account/phone_pages.h"

#include <algorithm>

#include "platform/foundation/weak_target.h"
#include "sdk/pages/account/account_page_delegate.h"
#include "sdk/pages/account/account_page_links.h"
#include "sdk/pages/account/account_pages.h"
#include "sdk/pages/account/credential_pages.h"
#include "sdk/pages/account/page_layout.h"
#include "sdk/ui/loading_view.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_factory.h"
#include "sdk/ui/toast.h"

namespace sdk {

using namespace platform::ui;

namespace {

bool blank(const std::string& text) {
  return platform::isBlank(std::string_view(text));
}

}  // namespace

// ---- PhoneCodePage ----

double PhoneCodePage::buildPhoneRows(const std::string& title) {
  auto v = view();
  double fh = StyleFactory::uiTheme()->fieldHeight;
  account_pages::Column column(v, title);
  // shared_from_this works only once a shared pointer owns the page, so these rows cannot be built
  // in a constructor.
  phone_ = std::make_shared<PhoneField>(shared_from_this());
  phone_->setAccessibilityIdentifier("phoneField");
  phone_->textField()->setAccessibilityIdentifier("phoneNumberField");
  column.add(phone_, fh, 14);

  code_ = StyleFactory::makeCodeField();
  code_->setAccessibilityIdentifier("codeField");
  codeButton_ = std::make_shared<CountdownButton>();
  codeButton_->setAccessibilityIdentifier("codeButton");
  codeButton_->onTap =
      platform::weakTarget(this, [](PhoneCodePage& p, CountdownButton&) { p.requestCode(); });
  Rect row = column.nextRow(fh, 12);
  // The cap is applied last and beats the minimum of 110. In a row 272 wide the cap is 125.12: a
  // title 90 wide asks for 102 and gets 110, while one 130 wide asks for 142 and gets 125.12,
  // leaving the field 136.88.
  Rect buttonFrame;
  // Wide enough for its title, but the code field keeps the larger share.
  double buttonWidth =
      std::min(row.width() * 0.46, std::max(110.0, codeButton_->sizeThatFits({row.width(), fh}).width + 12));
  // This call also fills in `buttonFrame`, so it must come before the button is given its frame.
  code_->setFrame(account_pages::splitForCodeButton(row, buttonWidth, 10, buttonFrame));
  codeButton_->setFrame(buttonFrame);
  v->addSubview(code_);
  v->addSubview(codeButton_);
  return row.maxY();
}

void PhoneCodePage::addMainButton(const std::string& title, double y) {
  main_ = StyleFactory::makeMainButton(title);
  main_->setAccessibilityIdentifier("mainButton");
  double left = account_pages::Column::kSideMargin;
  // The caller's `y` is the top edge of the button, with the gap to the row above already added.
  main_->setFrame(
      {left, y, StyleFactory::pageSize().width - 2 * left, account_pages::Column::kMainButtonHeight});
  view()->addSubview(main_);
}

void PhoneCodePage::requestCode() {
  // Each way out that sends no request stops the countdown, so the player need not wait for a code
  // that is not coming.
  if (blank(phone_->textField()->text())) {
    codeButton_->stop();
    account_pages::showValidationAlert(StyleFactory::uiTexts()->uiEnterPhone);
    return;
  }
  auto delegate = delegateAs<AccountPageDelegate>();
  if (!delegate) {
    codeButton_->stop();
    return;
  }
  LoadingView::showGlobal();
  // The answer may come after the page has closed; a weak pointer lets the button go with it.
  std::weak_ptr<CountdownButton> button = codeButton_;
  delegate->requestCode(str(codeType()), phone_->fullNumber(), phone_->dialCode(), [button](bool ok) {
    LoadingView::hideGlobal();
    // On success the countdown is left running, which spaces out the requests.
    if (ok) {
      Toast::showCentre(str(StyleFactory::uiTexts()->uiCodeSent));
    } else if (auto b = button.lock()) {
      // Refused: the player may ask again at once.
      b->stop();
    }
  });
}

bool PhoneCodePage::phoneAndCodeGiven() const {
  auto texts = StyleFactory::uiTexts();
  // Only blank input is refused here; the form of the number and of the code is not checked. The
  // number comes first, so with both blank only its alert shows.
  if (blank(phone_->textField()->text())) {
    account_pages::showValidationAlert(texts->uiEnterPhone);
    return false;
  }
  if (blank(code_->text())) {
    account_pages::showValidationAlert(texts->uiEnterCode);
    return false;
  }
  return true;
}

// ---- PhoneLoginPage ----

void PhoneLoginPage::viewDidLoad() {
  SdkPage::viewDidLoad();
  auto texts = StyleFactory::uiTexts();
  double y = buildPhoneRows(str(texts->uiPhoneLoginTitle));
  addMainButton(str(texts->uiLoginButton), y + 18);
  main_->addAction(ControlEvent::TouchUpInside, platform::weakTarget(this, &PhoneLoginPage::login));
  agreement_ = LinkLabel::makeAgreementLabel();
  agreement_->setAccessibilityIdentifier("agreementLabel");
  // As on the login home page: the agreement with both answers, the answer ticking the box.
  agreement_->onLinkTap = platform::weakTarget(this, [](PhoneLoginPage& p, LinkLabel&) {
    AccountPageLinks::pushAgreementPage(p, p.agreementLabel(), false);
  });
  account_pages::Column(view(), "").addAtBottom(agreement_, 40, 12);
}

Text PhoneLoginPage::codeType() const {
  return StyleFactory::uiTheme()->codeTypeLogin;
}

void PhoneLoginPage::login() {
  view()->endEditing(true);
  if (!phoneAndCodeGiven()) return;
  auto delegate = delegateAs<AccountPageDelegate>();
  if (!delegate) return;
  // From here the callback is what hides the loading view, so every check that can return comes
  // before it.
  LoadingView::showGlobal();
  delegate->loginWithPhone(phone_->fullNumber(), code_->text(), phone_->dialCode(),
                           [] { LoadingView::hideGlobal(); });
}

// ---- ResetPasswordPage ----

void ResetPasswordPage::viewDidLoad() {
  SdkPage::viewDidLoad();
  auto texts = StyleFactory::uiTexts();
  double y = buildPhoneRows(str(texts->uiResetPasswordTitle));
  double fh = StyleFactory::uiTheme()->fieldHeight, left = account_pages::Column::kSideMargin;
  double width = StyleFactory::pageSize().width - 2 * left;
  newPassword_ = StyleFactory::makePasswordField(true);
  newPassword_->setAccessibilityIdentifier("newPasswordField");
  // The column of buildPhoneRows is gone by now, so this row is placed by hand. With y at 200 and
  // a field height of 40, the field covers 212 to 252 and the main button below starts at 270.
  newPassword_->setFrame({left, y + 12, width, fh});
  view()->addSubview(newPassword_);
  eye_ = StyleFactory::eyeButtonOf(newPassword_);
  if (eye_) {
    eye_->setAccessibilityIdentifier("passwordEye");
    eye_->addAction(ControlEvent::TouchUpInside, platform::weakTarget(this, [](ResetPasswordPage& p) {
                      // The button's selected state means the password is shown, and secure entry
                      // is set to its opposite in the same step so the two agree.
                      bool shown = !p.eye_->isSelected();
                      p.eye_->setSelected(shown);
                      p.newPassword_->setSecureTextEntry(!shown);
                    }));
  }
  addMainButton(str(texts->txtConfirm), y + 12 + fh + 18);
  main_->addAction(ControlEvent::TouchUpInside, platform::weakTarget(this, &ResetPasswordPage::confirm));
}

Text ResetPasswordPage::codeType() const {
  return StyleFactory::uiTheme()->codeTypeResetPassword;
}

void ResetPasswordPage::confirm() {
  view()->endEditing(true);
  if (!phoneAndCodeGiven()) return;
  // Checked after the number and the code, so the player sees one alert at a time, in the order of
  // the fields.
  if (account_pages::tooShort(newPassword_->text())) {
    account_pages::showValidationAlert(StyleFactory::uiTexts()->uiPasswordTooShort);
    return;
  }
  auto delegate = delegateAs<AccountPageDelegate>();
  if (!delegate) return;
  LoadingView::showGlobal();
  // Copied now, so the login page is later filled with the password that was sent, even if the
  // field is edited while the request runs.
  std::string newPassword = newPassword_->text();
  auto self = std::static_pointer_cast<ResetPasswordPage>(shared_from_this());
  std::weak_ptr<ResetPasswordPage> weakSelf = self;
  delegate->resetPasswordByPhone(phone_->fullNumber(), code_->text(), phone_->dialCode(), newPassword,
                                 [weakSelf, newPassword](const std::optional<std::string>& name) {
                                   // This part runs whether or not the page still exists; only the
                                   // return to the login page needs it.
                                   LoadingView::hideGlobal();
                                   Toast::showCentre(str(StyleFactory::uiTexts()->uiPasswordResetToast));
                                   if (auto p = weakSelf.lock()) p->finished(name, newPassword);
                                 });
}

void ResetPasswordPage::finished(const std::optional<std::string>& accountName,
                                 const std::string& newPassword) {
  // Without a name there is nothing to fill in, and the reset page stays open.
  if (!accountName) return;
  // The link to the login page is weak; if that page has gone there is nothing to go back to.
  auto loginPage = loginPage_.lock();
  if (!loginPage) return;
  // Filled before the pop, so the login page already has both texts when it comes into view.
  loginPage->fillCredentials(*accountName, newPassword);
  if (auto nav = navigationController()) nav->popToViewController(loginPage, true);
}

// ---- BindPhonePage ----

void BindPhonePage::viewDidLoad() {
  SdkPage::viewDidLoad();
  auto texts = StyleFactory::uiTexts();
  double y = buildPhoneRows(str(texts->uiBindPhoneTitle));
  addMainButton(str(texts->txtConfirm), y + 18);
  main_->addAction(ControlEvent::TouchUpInside, platform::weakTarget(this, &BindPhonePage::confirm));
}

Text BindPhonePage::codeType() const {
  return StyleFactory::uiTheme()->codeTypeBindPhone;
}

void BindPhonePage::confirm() {
  view()->endEditing(true);
  if (!phoneAndCodeGiven()) return;
  auto delegate = delegateAs<AccountPageDelegate>();
  if (!delegate) return;
  LoadingView::showGlobal();
  std::weak_ptr<BindPhonePage> weakSelf = std::static_pointer_cast<BindPhonePage>(shared_from_this());
  delegate->bindPhoneFromPage(phone_->fullNumber(), code_->text(), phone_->dialCode(), [weakSelf](bool ok) {
    LoadingView::hideGlobal();
    // A refusal leaves the page open with its input, ready for another try.
    if (!ok) return;
    // The locked pointer keeps the page alive through bound(), which closes the page's own window.
    if (auto p = weakSelf.lock()) p->bound();
  });
}

void BindPhonePage::bound() {
  // Read before the window goes: closing it tears the page down.
  platform::Value webView;
  if (const platform::List* param = pageParam().list(); param && param->size() > 1) webView = (*param)[1];
  // The window's root is the navigation container the page lives in.
  ViewControllerPtr root = navigationController();
  Presenter::shared().closeWindowOf(root ? root : shared_from_this());
  Toast::showCentre(str(StyleFactory::uiTexts()->uiPhoneBoundToast));
  auto links = AccountPageLinks::shared();
  if (webView.isObject() && links) links->reloadWebView(webView);
}

}  // namespace sdk
