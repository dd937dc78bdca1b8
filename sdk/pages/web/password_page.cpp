#include "sdk/pages/web/password_page.h"

#include "platform/foundation/weak_target.h"
#include "platform/ui/layout.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/loading_view.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_extensions.h"
#include "sdk/ui/style_factory.h"
#include "sdk/ui/toast.h"

namespace sdk {

using namespace platform::ui;

bool PasswordPage::longEnough(const std::string& text) {
  return !credentialTooShort(text);
}

void PasswordPage::viewDidLoad() {
  SdkPage::viewDidLoad();
  auto v = view();
  auto theme = StyleFactory::uiTheme();
  auto texts = StyleFactory::uiTexts();

  nameField_ = StyleFactory::makeAccountField();
  nameField_->setText(str(StyleFactory::currentAccountName()));
  nameField_->setEnabled(false);
  currentField_ = StyleFactory::makePasswordField(false);
  newField_ = StyleFactory::makePasswordField(true);
  for (const auto& field : {currentField_, newField_}) {
    if (auto eye = StyleFactory::eyeButtonOf(field)) {
      // The handler holds the field weakly; a strong capture would keep the field alive as long as
      // its own eye button keeps the handler.
      std::weak_ptr<TextField> weakField = field;
      eye->addAction(ControlEvent::TouchUpInside, [weakField](Control& button) {
        auto f = weakField.lock();
        if (!f) return;
        f->setSecureTextEntry(!f->isSecureTextEntry());
        // Read after the toggle, so the button is selected exactly while the text is readable.
        button.setSelected(!f->isSecureTextEntry());
      });
    }
  }
  submitButton_ = StyleFactory::makeMainButton(str(texts->uiPasswordSubmit));
  submitButton_->addAction(ControlEvent::TouchUpInside, platform::weakTarget(this, &PasswordPage::submit));
  for (const ViewPtr& sub :
       {ViewPtr(nameField_), ViewPtr(currentField_), ViewPtr(newField_), ViewPtr(submitButton_)})
    v->addSubview(sub);

  // Theme sizes of zero or less fall back to fixed ones. With all three fallbacks, top is 24 + 32
  // = 56 and each row takes 44 + 12, so the rows start at 56, 112, 168 and 224.
  double margin = theme->pageMargin > 0 ? theme->pageMargin : 12;
  double height = theme->fieldHeight > 0 ? theme->fieldHeight : 44;
  double top = margin * 2 + (theme->navButtonSize > 0 ? theme->navButtonSize : 32);
  ViewPtr above;
  for (const ViewPtr& sub :
       {ViewPtr(nameField_), ViewPtr(currentField_), ViewPtr(newField_), ViewPtr(submitButton_)}) {
    auto p = pin(sub).left(anchors(v).left, margin * 2).right(anchors(v).right, -margin * 2).height(height);
    if (above)
      p.top(anchors(above).bottom, margin);
    else
      p.top(anchors(v).top, top);
    above = sub;
  }
}

void PasswordPage::submit() {
  if (busy_) return;
  std::string current = currentField_ ? currentField_->text() : std::string();
  std::string fresh = newField_ ? newField_->text() : std::string();
  auto texts = StyleFactory::uiTexts();
  if (!longEnough(current) || !longEnough(fresh)) {
    AlertView::showAlert(str(texts->txtAlertTitle), str(texts->uiPasswordTooShort));
    return;
  }
  auto delegate = delegateAs<WebPageDelegate>();
  if (!delegate) return;
  // Raised only after the early returns above, because finished is what lowers it; raised sooner,
  // a short password would lock the form.
  busy_ = true;
  LoadingView::showIn(view());
  // The page may be gone before the delegate answers; the weak pointer then lets the answer drop.
  // shared_from_this needs the page to be owned by a shared_ptr.
  std::weak_ptr<PasswordPage> weak = std::static_pointer_cast<PasswordPage>(shared_from_this());
  delegate->changePasswordFromPage(current, fresh, [weak](bool ok) {
    if (auto page = weak.lock()) page->finished(ok);
  });
}

void PasswordPage::finished(bool ok) {
  busy_ = false;
  if (isViewLoaded()) LoadingView::hideIn(view());
  // A failure leaves the page open with its texts, ready for another submit.
  if (!ok) return;
  // Inside a navigation container the page closes that container's window, even if another one is
  // on top by now.
  if (auto container = navigationController())
    Presenter::shared().closeWindowOf(container);
  else
    Presenter::shared().closeTopWindow();
  Toast::showCentre(str(StyleFactory::uiTexts()->txtPasswordChanged));
  if (auto caller = WebViewRef::of(pageParam())) caller->reload();
}

}  // namespace sdk
