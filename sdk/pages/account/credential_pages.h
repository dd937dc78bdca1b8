// The two pages of an account name and a password: logging in (with links to registration and to
// the password reset) and registering. Both refuse a name or password shorter than the theme's
// minimum with an alert, before anything is sent.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/text_field.h"
#include "sdk/ui/link_label.h"
#include "sdk/ui/sdk_page.h"

namespace sdk {

// The name field, the password field with its eye button, and the main button, shared by both.
class CredentialsPage : public SdkPage {
 public:
  const platform::ui::TextFieldPtr& accountField() const { return account_; }
  const platform::ui::TextFieldPtr& passwordField() const { return password_; }
  const platform::ui::ButtonPtr& eyeButton() const { return eye_; }
  const platform::ui::ButtonPtr& mainButton() const { return main_; }

  // The eye: shows or hides the password (the button's selected state means shown).
  void togglePassword();
  void setPasswordShown(bool shown);

 protected:
  // Builds the title, the two fields and the main button; answers the bottom of the button.
  double buildForm(const std::string& title, const std::string& buttonTitle);
  // The name and password pass the length rules; otherwise shows the alert of the first failing.
  bool credentialsValid() const;

  platform::ui::TextFieldPtr account_, password_;
  platform::ui::ButtonPtr eye_, main_;
};

class AccountLoginPage : public CredentialsPage {
 public:
  void viewDidLoad() override;
  // Puts both texts into the fields and shows the password in clear (after a password reset).
  void fillCredentials(const std::string& name, const std::string& password);
  void login();
  void openRegister();
  void openResetPassword();

  const platform::ui::ButtonPtr& registerLink() const { return registerLink_; }
  const platform::ui::ButtonPtr& resetLink() const { return resetLink_; }

 private:
  platform::ui::ButtonPtr registerLink_, resetLink_;
};

class RegisterPage : public CredentialsPage {
 public:
  void viewDidLoad() override;
  // Registration does not ask for the agreement; the label is there to read it.
  void submit();
  const LinkLabelPtr& agreementLabel() const { return agreement_; }

 private:
  LinkLabelPtr agreement_;
};

}  // namespace sdk
