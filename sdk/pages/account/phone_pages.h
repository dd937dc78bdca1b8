// The pages with a phone number and a verification code: phone login, password reset and phone
// binding. The code button starts its countdown at the tap; a blank phone or a refused request
// stops it at once, so the player can ask again.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/text_field.h"
#include "sdk/ui/countdown_button.h"
#include "sdk/ui/link_label.h"
#include "sdk/ui/phone_field.h"
#include "sdk/ui/sdk_page.h"

namespace sdk {

class AccountLoginPage;

class PhoneCodePage : public SdkPage {
 public:
  const PhoneFieldPtr& phoneField() const { return phone_; }
  const platform::ui::TextFieldPtr& codeField() const { return code_; }
  const CountdownButtonPtr& codeButton() const { return codeButton_; }
  const platform::ui::ButtonPtr& mainButton() const { return main_; }

  // The code button's tap (its countdown already started).
  void requestCode();

 protected:
  // Builds the title, the phone row and the code row; answers the bottom of the code row.
  double buildPhoneRows(const std::string& title);
  // Adds the main button below `y`.
  void addMainButton(const std::string& title, double y);
  // The code type this page sends.
  virtual Text codeType() const = 0;
  // Phone, then code: not blank; otherwise the alert of the first that is.
  bool phoneAndCodeGiven() const;

  PhoneFieldPtr phone_;
  platform::ui::TextFieldPtr code_;
  CountdownButtonPtr codeButton_;
  platform::ui::ButtonPtr main_;
};

class PhoneLoginPage : public PhoneCodePage {
 public:
  void viewDidLoad() override;
  void login();
  const LinkLabelPtr& agreementLabel() const { return agreement_; }

 protected:
  Text codeType() const override;

 private:
  LinkLabelPtr agreement_;
};

class ResetPasswordPage : public PhoneCodePage {
 public:
  void viewDidLoad() override;
  void confirm();
  // The page that pushed this one, to give it the account name and new password.
  void setLoginPage(const std::shared_ptr<AccountLoginPage>& page) { loginPage_ = page; }
  const platform::ui::TextFieldPtr& newPasswordField() const { return newPassword_; }
  const platform::ui::ButtonPtr& eyeButton() const { return eye_; }

 protected:
  Text codeType() const override;

 private:
  void finished(const std::optional<std::string>& accountName, const std::string& newPassword);

  platform::ui::TextFieldPtr newPassword_;
  platform::ui::ButtonPtr eye_;
  std::weak_ptr<AccountLoginPage> loginPage_;
};

// Page parameter: a list of two values; the second, when it is a web view, is reloaded after
// the phone is bound.
class BindPhonePage : public PhoneCodePage {
 public:
  void viewDidLoad() override;
  void confirm();

 protected:
  Text codeType() const override;

 private:
  void bound();
};

}  // namespace sdk
