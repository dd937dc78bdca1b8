// The login side of the core: the game's login and logout, the choice of login flow (partner,
// saved account, automatic guest, the login page), the common end of every successful login,
// the partner sign-in, the links of a Facebook or VK account to the current one, and the
// account operations behind the login and account pages (account_operations.cpp). The login
// state it moves lives in SdkConfig, the accounts in the account store.
//
// The core owns it and outlives every call into it; server answers reach it through weakTarget,
// so an answer that comes after the core was dropped does nothing. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"
#include "sdk/core/core_server.h"
#include "sdk/core/social_sign_in.h"
#include "sdk/pages/account/account_page_delegate.h"

namespace sdk {

class SdkCore;

class LoginController : public std::enable_shared_from_this<LoginController> {
 public:
  using Completion = AccountPageDelegate::Completion;
  using FlagCompletion = AccountPageDelegate::FlagCompletion;
  using NameCompletion = AccountPageDelegate::NameCompletion;
  using BindCompletion = std::function<void(const std::optional<platform::Dict>& account, const Text& error)>;

  explicit LoginController(SdkCore& core);

  // ---- the game's calls and the flow (login_controller.cpp) ----
  void login();
  void startLoginFlow();
  void handleLoginSuccess(const platform::Dict& answer);
  void logout();
  bool tryPartnerLogin();
  void partnerLogin();
  void bind(SocialPlatform platform, BindCompletion completion);

  // ---- the pages' account operations (account_operations.cpp) ----
  void guestLoginFromPage(Completion completion);
  void socialLoginFromPage(SocialPlatform platform, Completion completion);
  void registerAccount(const std::string& name, const std::string& password, Completion completion);
  void loginAccount(const std::string& name, const std::string& password, Completion completion);
  void switchAccount(const std::string& userId, Completion completion);
  void deleteSavedAccount(const std::string& userId);
  void requestCode(const std::string& codeType, const std::string& phone, const std::string& areaCode,
                   FlagCompletion completion);
  void loginWithPhone(const std::string& phone, const std::string& code, const std::string& areaCode,
                      Completion completion);
  void loginLinkedAccount(const LinkedAccountChoice& choice, const std::string& accountName);
  void resetPasswordByPhone(const std::string& phone, const std::string& code, const std::string& areaCode,
                            const std::string& newPassword, NameCompletion completion);
  void changePasswordFromPage(const std::string& oldPassword, const std::string& newPassword,
                              FlagCompletion completion);
  void bindPhoneFromPage(const std::string& phone, const std::string& code, const std::string& areaCode,
                         FlagCompletion completion);

 private:
  // The end of a login with the indicator up: hidden, then handleLoginSuccess.
  void loginAnswered(const platform::Dict& answer);
  void loginFailed(const platform::Error& error);
  void tokenLoginRefused(const platform::Error& error);
  void partnerSignedIn(const Text& first, const Text& second);
  void finishLogin(const platform::Dict& answer);
  // A sign-in for a link succeeded: the server links the platform account.
  void linkSignedIn(SocialPlatform platform, const SocialSignIn& result, const BindCompletion& done);
  // account_operations.cpp: the common ends of the page operations.
  CoreServer::Success loginFromPage(const Completion& completion);
  void loginFromPageSucceeded(const Completion& completion, const platform::Dict& answer);
  void socialSignedIn(SocialPlatform platform, const Completion& completion, const SocialSignIn& result);
  void phoneLoginAnswered(const platform::Dict& answer, const std::string& phone, const std::string& code,
                          const std::string& areaCode);

  SdkCore& core_;
};

}  // namespace sdk
