// What the login and account pages ask of their delegate, the core: every account operation.
// The pages never talk to the server themselves. Passwords are given plain; the operations
// hash them before any server call. Completions run once, on the main thread; the login ones
// carry no value (pages hide their loading indicator with them). Any completion may be empty.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "sdk/account/linked_account_choice.h"
#include "sdk/ui/sdk_page.h"

namespace sdk {

class AccountPageDelegate : public virtual PageDelegate {
 public:
  using Completion = std::function<void()>;
  using FlagCompletion = std::function<void(bool ok)>;
  using NameCompletion = std::function<void(const std::optional<std::string>& accountName)>;

  virtual void guestLoginFromPage(Completion completion) = 0;
  virtual void facebookLoginFromPage(Completion completion) = 0;
  virtual void vkLoginFromPage(Completion completion) = 0;
  virtual void partnerLoginFromPage() = 0;
  virtual void registerAccount(const std::string& name, const std::string& password,
                               Completion completion) = 0;
  virtual void loginAccount(const std::string& name, const std::string& password, Completion completion) = 0;
  // The saved account is named by its record's user id, not its name: two saved records may
  // share a name, and the player means the row they picked.
  virtual void switchAccount(const std::string& userId, Completion completion) = 0;
  virtual void deleteSavedAccount(const std::string& userId) = 0;
  virtual void requestCode(const std::string& codeType, const std::string& phone, const std::string& areaCode,
                           FlagCompletion completion) = 0;
  virtual void loginWithPhone(const std::string& phone, const std::string& code, const std::string& areaCode,
                              Completion completion) = 0;
  virtual void loginLinkedAccount(const LinkedAccountChoice& choice, const std::string& accountName) = 0;
  virtual void cancelLinkedAccountChoice() = 0;
  virtual void resetPasswordByPhone(const std::string& phone, const std::string& code,
                                    const std::string& areaCode, const std::string& newPassword,
                                    NameCompletion completion) = 0;
  virtual void changePasswordFromPage(const std::string& oldPassword, const std::string& newPassword,
                                      FlagCompletion completion) = 0;
  virtual void bindPhoneFromPage(const std::string& phone, const std::string& code,
                                 const std::string& areaCode, FlagCompletion completion) = 0;
};

}  // namespace sdk
