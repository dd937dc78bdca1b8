#include "sdk/pages/account/credential_pages.h"

#include "platform/foundation/weak_target.h"
#include "sdk/pages/account/account_page_delegate.h"
#include "sdk/pages/account/account_page_links.h"
#include "sdk/pages/account/account_pages.h"
#include "sdk/pages/account/page_layout.h"
#include "sdk/pages/account/phone_pages.h"
#include "sdk/ui/loading_view.h"
#include "sdk/ui/style_factory.h"

namespace sdk {

using namespace platform::ui;

// ---- CredentialsPage ----

double CredentialsPage::buildForm(const std::string& title, const std::string& buttonTitle) {
  // The column lives only during this call, so the returned bottom edge is what a page needs to
  // place anything below the button. The button has no action yet; the caller adds it.
  auto v = view();
  double fh = StyleFactory::uiTheme()->fieldHeight;
  account_pages::Column column(v, title);
  account_ = StyleFactory::makeAccountField();
  account_->setAccessibilityIdentifier("accountField");
  column.add(account_, fh, 14);
  password_ = StyleFactory::makePasswordField(false);
  password_->setAccessibilityIdentifier("passwordField");
  column.add(password_, fh, 12);
  eye_ = StyleFactory::eyeButtonOf(password_);
  if (eye_) {
    eye_->setAccessibilityIdentifier("passwordEye");
    eye_->addAction(ControlEvent::TouchUpInside,
                    platform::weakTarget(this, &CredentialsPage::togglePassword));
  }
  main_ = StyleFactory::makeMainButton(buttonTitle);
  main_->setAccessibilityIdentifier("mainButton");
  return column.add(main_, account_pages::Column::kMainButtonHeight, 18).maxY();
}

void CredentialsPage::togglePassword() {
  // Without an eye button the password counts as hidden, so the call asks to show it.
  setPasswordShown(!(eye_ && eye_->isSelected()));
}

void CredentialsPage::setPasswordShown(bool shown) {
  // The button's selected state and the field's secure entry are opposites and must change
  // together, since togglePassword reads the button alone.
  if (eye_) eye_->setSelected(shown);
  if (password_) password_->setSecureTextEntry(!shown);
}

bool CredentialsPage::credentialsValid() const {
  auto texts = StyleFactory::uiTexts();
  // Reads the fields without a null check, so buildForm must have run. If both texts are short,
  // only the name's alert shows.
  if (account_pages::tooShort(account_->text())) {
    account_pages::showValidationAlert(texts->uiNameTooShort);
    return false;
  }
  if (account_pages::tooShort(password_->text())) {
    account_pages::showValidationAlert(texts->uiPasswordTooShort);
    return false;
  }
  return true;
}

// ---- AccountLoginPage ----

void AccountLoginPage::viewDidLoad() {
  SdkPage::viewDidLoad();
  auto texts = StyleFactory::uiTexts();
  double bottom = buildForm(str(texts->uiAccountLoginTitle), str(texts->uiLoginButton));
  main_->addAction(ControlEvent::TouchUpInside, platform::weakTarget(this, &AccountLoginPage::login));

  // The two links share one row under the button, one at each end.
  auto size = StyleFactory::pageSize();
  // The links split the width between the margins: on a card 320 wide that is 272, so each gets
  // 136 and the second starts at 160.
  double left = account_pages::Column::kSideMargin, width = size.width - 2 * left;
  registerLink_ = StyleFactory::makeTextButton(str(texts->uiRegisterLink));
  registerLink_->setAccessibilityIdentifier("registerLink");
  registerLink_->contentHorizontalAlignment = ContentHorizontalAlignment::Left;
  registerLink_->setFrame({left, bottom + 10, width / 2, 30});
  registerLink_->addAction(ControlEvent::TouchUpInside,
                           platform::weakTarget(this, &AccountLoginPage::openRegister));
  view()->addSubview(registerLink_);
  resetLink_ = StyleFactory::makeTextButton(str(texts->uiForgotPasswordLink));
  resetLink_->setAccessibilityIdentifier("resetPasswordLink");
  resetLink_->contentHorizontalAlignment = ContentHorizontalAlignment::Right;
  resetLink_->setFrame({left + width / 2, bottom + 10, width / 2, 30});
  resetLink_->addAction(ControlEvent::TouchUpInside,
                        platform::weakTarget(this, &AccountLoginPage::openResetPassword));
  view()->addSubview(resetLink_);
}

void AccountLoginPage::fillCredentials(const std::string& name, const std::string& password) {
  // Asking for the view makes it load, which creates the fields; without this, filling a page not
  // yet shown would reach null fields.
  if (!isViewLoaded()) view();
  account_->setText(name);
  password_->setText(password);
  setPasswordShown(true);
}

void AccountLoginPage::login() {
  view()->endEditing(true);
  if (!credentialsValid()) return;
  auto delegate = delegateAs<AccountPageDelegate>();
  if (!delegate) return;
  // Shown only once the delegate is known, because nothing but the delegate's callback hides it
  // again. The callback captures nothing, so it works even after the page has gone.
  LoadingView::showGlobal();
  delegate->loginAccount(account_->text(), password_->text(), [] { LoadingView::hideGlobal(); });
}

void AccountLoginPage::openRegister() {
  auto nav = navigationController();
  if (!nav) return;
  auto page = std::make_shared<RegisterPage>();
  // Without this hand-over the new page would find no delegate, and its submit would return
  // without doing anything.
  page->setPageDelegate(pageDelegate());
  nav->pushViewController(page, true);
}

void AccountLoginPage::openResetPassword() {
  auto nav = navigationController();
  if (!nav) return;
  auto page = std::make_shared<ResetPasswordPage>();
  page->setPageDelegate(pageDelegate());
  // The reset page uses this link to fill in the new credentials and to pop back here.
  page->setLoginPage(std::static_pointer_cast<AccountLoginPage>(shared_from_this()));
  nav->pushViewController(page, true);
}

// ---- RegisterPage ----

void RegisterPage::viewDidLoad() {
  SdkPage::viewDidLoad();
  auto texts = StyleFactory::uiTexts();
  buildForm(str(texts->uiRegisterTitle), str(texts->uiRegisterButton));
  main_->addAction(ControlEvent::TouchUpInside, platform::weakTarget(this, &RegisterPage::submit));
  agreement_ = LinkLabel::makeAgreementLabel();
  agreement_->setAccessibilityIdentifier("agreementLabel");
  // Reading the agreement from the registration page: the accept button only.
  agreement_->onLinkTap = platform::weakTarget(this, [](RegisterPage& p, LinkLabel&) {
    AccountPageLinks::pushAgreementPage(p, p.agreementLabel(), true);
  });
  account_pages::Column(view(), "").addAtBottom(agreement_, 40, 12);
}

void RegisterPage::submit() {
  view()->endEditing(true);
  if (!credentialsValid()) return;
  auto delegate = delegateAs<AccountPageDelegate>();
  if (!delegate) return;
  LoadingView::showGlobal();
  delegate->registerAccount(account_->text(), password_->text(), [] { LoadingView::hideGlobal(); });
}

}  // namespace sdk
