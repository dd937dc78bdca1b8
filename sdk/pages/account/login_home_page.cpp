#include "sdk/pages/account/login_home_page.h"

#include <algorithm>

#include "platform/foundation/weak_target.h"
#include "sdk/pages/account/account_page_delegate.h"
#include "sdk/pages/account/account_page_links.h"
#include "sdk/pages/account/credential_pages.h"
#include "sdk/pages/account/page_layout.h"
#include "sdk/pages/account/phone_pages.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/loading_view.h"

namespace sdk {

using namespace platform::ui;
using account_pages::LoginAction;

void LoginHomePage::viewDidLoad() {
  SdkPage::viewDidLoad();
  auto v = view();
  auto size = StyleFactory::pageSize();
  auto texts = StyleFactory::uiTexts();
  // Used for the side margins and the two rows at the bottom; the empty title puts no label on the
  // card.
  account_pages::Column column(v, "");
  const double width = column.width(), left = column.left();

  logo_ = StyleFactory::makeLogoView();
  // Under the row of the back and close buttons.
  auto theme = StyleFactory::uiTheme();
  double logoTop = theme->pageMargin + theme->navButtonSize + 6;
  logo_->setFrame({left, logoTop, width, size.height * 0.2});
  v->addSubview(logo_);

  // The accessibility identifier of a button carries its method identifier, so it decides which
  // login runs; changing it would break the lookup.
  methodButtons_ = StyleFactory::makeLoginMethodButtons(platform::weakTarget(
      this, [](LoginHomePage& p, Control& c) { p.methodTapped(c.accessibilityIdentifier()); }));
  // One row, the buttons evenly spaced across the card (the spaces at both ends as wide as those
  // between them), under the logo.
  const double side = 52;
  const double n = static_cast<double>(methodButtons_.size());
  // Three buttons on a card 320 wide leave (320 - 156) / 4 = 41, so they start at 41, 134 and 227
  // and the last ends 41 before the edge. The lower bound of 0 keeps buttons from overlapping when
  // there are many, and the test of n avoids a division for an empty row.
  const double spacing = n > 0 ? std::max(0.0, (size.width - n * side) / (n + 1)) : 0;
  const double rowTop = size.height * 0.42;
  for (std::size_t i = 0; i < methodButtons_.size(); ++i) {
    auto& button = methodButtons_[i];
    button->setFrame({spacing + static_cast<double>(i) * (side + spacing), rowTop, side, side});
    // Titles as wide as their picture: a smaller size keeps names like "Facebook" on one line.
    if (auto& title = button->titleLabel()) title->setFont(Font::system(11));
    v->addSubview(button);
  }

  agreement_ = LinkLabel::makeAgreementLabel();
  agreement_->onLinkTap = platform::weakTarget(this, [](LoginHomePage& p, LinkLabel&) { p.openAgreement(); });
  agreement_->setAccessibilityIdentifier("agreementLabel");
  // The contact button below covers 10 to 40 above the bottom edge, so 44 leaves a gap of 4
  // between the two.
  column.addAtBottom(agreement_, 40, 44);

  contactButton_ = StyleFactory::makeTextButton(str(texts->txtContactTitle));
  contactButton_->setAccessibilityIdentifier("contactButton");
  contactButton_->addAction(ControlEvent::TouchUpInside,
                            platform::weakTarget(this, &LoginHomePage::openContact));
  column.addAtBottom(contactButton_, 30, 10);
}

void LoginHomePage::methodTapped(const std::string& methodId) {
  // A missing label counts as not agreed. An identifier the theme does not know does nothing once
  // the agreement is checked.
  if (!agreement_ || !agreement_->agreed()) {
    askForAgreement();
    return;
  }
  if (auto action = account_pages::actionForMethod(methodId)) runAction(*action);
}

void LoginHomePage::askForAgreement() {
  auto texts = StyleFactory::uiTexts();
  std::weak_ptr<LinkLabel> label = agreement_;
  // Accepting checks the box only: the player taps the method again to go on.
  AlertView::showAlert(str(texts->txtAlertTitle), str(texts->uiAgreementPrompt) + str(texts->uiAgreementName),
                       {str(texts->uiAcceptButton), str(texts->uiRejectButton)}, [label](int index) {
                         // Index 0 is the accept button, the first title in the list; any other
                         // answer leaves the box as it was.
                         if (index != 0) return;
                         if (auto l = label.lock()) l->setAgreed(true);
                       });
}

void LoginHomePage::runAction(LoginAction action) {
  // Both are fetched up front, but each case checks only what it uses: the phone and account pages
  // still open without a delegate.
  auto delegate = delegateAs<AccountPageDelegate>();
  auto nav = navigationController();
  switch (action) {
    case LoginAction::Guest:
      if (!delegate) return;
      // Shown before the call, so that a delegate which answers at once hides a view that is
      // already up.
      LoadingView::showGlobal();
      delegate->guestLoginFromPage([] { LoadingView::hideGlobal(); });
      return;
    case LoginAction::Facebook:
      if (!delegate) return;
      LoadingView::showGlobal();
      delegate->facebookLoginFromPage([] { LoadingView::hideGlobal(); });
      return;
    case LoginAction::Vk: {
      if (!delegate) return;
      // Over this page only: the sign-in sheet of the VK client shows above it.
      auto host = view();
      LoadingView::showIn(host);
      // The callback needs the same view that was covered in order to uncover it, but must not
      // keep it alive; if the page has gone, nothing is left to hide.
      std::weak_ptr<View> weakHost = host;
      delegate->vkLoginFromPage([weakHost] {
        if (auto h = weakHost.lock()) LoadingView::hideIn(h);
      });
      return;
    }
    case LoginAction::Partner:
      // This call takes no callback, so a loading view shown here would have nothing to hide it.
      if (delegate) delegate->partnerLoginFromPage();
      return;
    case LoginAction::Phone:
    case LoginAction::Account: {
      if (!nav) return;
      SdkPagePtr page;
      if (action == LoginAction::Phone)
        page = std::make_shared<PhoneLoginPage>();
      else
        page = std::make_shared<AccountLoginPage>();
      page->setPageDelegate(pageDelegate());
      nav->pushViewController(page, false);
      return;
    }
  }
}

void LoginHomePage::openAgreement() {
  AccountPageLinks::pushAgreementPage(*this, agreement_, false);
}

void LoginHomePage::openContact() {
  auto links = AccountPageLinks::shared();
  auto nav = navigationController();
  if (!links || !nav) return;
  auto page = links->makeContactPage();
  if (!page) return;
  page->setPageDelegate(pageDelegate());
  nav->pushViewController(page, false);  // at once: the card stays where it is, only its content changes
}

}  // namespace sdk
