// The login home page: the logo, one icon button per login method of the init answer, the
// agreement label and the contact button. A method runs only once the agreement is checked; before
// that a tap asks for it (accepting checks the box and the player taps again).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/pages/account/account_pages.h"
#include "sdk/ui/link_label.h"
#include "sdk/ui/sdk_page.h"
#include "sdk/ui/style_factory.h"

namespace sdk {

class LoginHomePage : public SdkPage {
 public:
  void viewDidLoad() override;

  const LinkLabelPtr& agreementLabel() const { return agreement_; }
  const std::vector<IconButtonViewPtr>& methodButtons() const { return methodButtons_; }
  const platform::ui::ButtonPtr& contactButton() const { return contactButton_; }

  // A tap on the button of the method with this identifier.
  void methodTapped(const std::string& methodId);
  // Runs the method's action (the agreement already checked).
  void runAction(account_pages::LoginAction action);

 private:
  void askForAgreement();
  void openAgreement();
  void openContact();

  LinkLabelPtr agreement_;
  std::vector<IconButtonViewPtr> methodButtons_;
  platform::ui::ButtonPtr contactButton_;
  platform::ui::ViewPtr logo_;
};

}  // namespace sdk
