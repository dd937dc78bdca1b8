// Changing the password from a web page (page kind 5; parameter: the calling web view as a
// WebViewRef). The account's name read-only, the current and the new password with show/hide
// toggles; both must have at least the theme's minimum length. The change itself is the
// delegate's; on success the page's window closes, a toast says so and the calling web view
// reloads.
#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/text_field.h"
#include "sdk/pages/web/web_page_delegate.h"
#include "sdk/ui/sdk_page.h"

namespace sdk {

class PasswordPage : public SdkPage {
 public:
  // At least the theme's minimum length, counted as the login pages count (credentialLength).
  static bool longEnough(const std::string& text);

  void viewDidLoad() override;
  void submit();

  const platform::ui::TextFieldPtr& nameField() const { return nameField_; }
  const platform::ui::TextFieldPtr& currentField() const { return currentField_; }
  const platform::ui::TextFieldPtr& newField() const { return newField_; }
  const platform::ui::ButtonPtr& submitButton() const { return submitButton_; }

 private:
  void finished(bool ok);

  platform::ui::TextFieldPtr nameField_, currentField_, newField_;
  platform::ui::ButtonPtr submitButton_;
  bool busy_ = false;
};

}  // namespace sdk
