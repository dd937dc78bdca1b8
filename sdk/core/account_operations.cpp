// The account operations behind the login and account pages. Each calls one server operation,
// shows a failure to the player in one alert (message and code), and ends every successful login
// in handleLoginSuccess. Passwords come from the pages plain and are hashed here, before any
// server call; the plain text goes no further.
#include <memory>

#include "platform/foundation/weak_target.h"
#include "sdk/account/account_store.h"
#include "sdk/config/sdk_config.h"
#include "sdk/core/core_support.h"
#include "sdk/core/login_controller.h"
#include "sdk/core/sdk_core.h"
#include "sdk/log/log.h"
#include "sdk/resources/data_codec.h"
#include "sdk/resources/record_mapping.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/loading_view.h"
#include "sdk/ui/page_router.h"
#include "sdk/ui/toast.h"

namespace sdk {

using namespace core_support;
using platform::Dict;
using platform::Error;
using platform::weakTarget;

namespace {

void done(const AccountPageDelegate::Completion& completion) {
  if (completion) completion();
}
void done(const AccountPageDelegate::FlagCompletion& completion, bool ok) {
  if (completion) completion(ok);
}

// Server failures: one alert with the title given, message and code, no action.
void failureAlert(const Text& title, const Error& error) {
  AlertView::showAlert(str(title), errorMessage(error));
}

std::string hashed(const std::string& password) {
  return DataCodec::md5HexText(password);
}

// The names of the accounts a phone-login answer lists in its account object; `listed` says
// whether the list has any entry (read as the server layer reads it, so the two agree on
// whether the login was saved). An entry without a name cannot be chosen and is left out.
std::vector<std::string> linkedAccountNames(const Dict& answer, bool& listed) {
  std::vector<std::string> names;
  auto account = mapping::fromDictionary<AccountInfo>(answer[k(strings()->keyUser)]);
  listed = account && !account->linkedAccounts.items().empty();
  if (!listed) return names;
  for (const auto& linked : account->linked()) {
    if (linked && linked->name && !linked->name->empty()) names.push_back(*linked->name);
  }
  return names;
}

// A login failure: the alert with the title given, then the page's completion.
CoreServer::Failure loginFailedWith(Text LocalizedTexts::*title,
                                    const AccountPageDelegate::Completion& completion) {
  return [title, completion](const Error& e) {
    failureAlert((*texts()).*title, e);
    done(completion);
  };
}

// A yes/no operation: true on success; on failure the txtAlertTitle alert, then false.
CoreServer::Success answeredTrue(const AccountPageDelegate::FlagCompletion& completion) {
  return [completion](const Dict&) { done(completion, true); };
}
CoreServer::Failure answeredFalse(const AccountPageDelegate::FlagCompletion& completion) {
  return [completion](const Error& e) {
    failureAlert(texts()->txtAlertTitle, e);
    done(completion, false);
  };
}

}  // namespace

// ---- the core as the pages' delegate: each operation is the login controller's ----

void SdkCore::guestLoginFromPage(Completion completion) {
  login_->guestLoginFromPage(std::move(completion));
}
void SdkCore::facebookLoginFromPage(Completion completion) {
  login_->socialLoginFromPage(SocialPlatform::Facebook, std::move(completion));
}
void SdkCore::vkLoginFromPage(Completion completion) {
  login_->socialLoginFromPage(SocialPlatform::Vk, std::move(completion));
}
void SdkCore::partnerLoginFromPage() {
  login_->partnerLogin();
}
void SdkCore::registerAccount(const std::string& name, const std::string& password, Completion completion) {
  login_->registerAccount(name, password, std::move(completion));
}
void SdkCore::loginAccount(const std::string& name, const std::string& password, Completion completion) {
  login_->loginAccount(name, password, std::move(completion));
}
void SdkCore::switchAccount(const std::string& userId, Completion completion) {
  login_->switchAccount(userId, std::move(completion));
}
void SdkCore::deleteSavedAccount(const std::string& userId) {
  login_->deleteSavedAccount(userId);
}
void SdkCore::requestCode(const std::string& codeType, const std::string& phone, const std::string& areaCode,
                          FlagCompletion completion) {
  login_->requestCode(codeType, phone, areaCode, std::move(completion));
}
void SdkCore::loginWithPhone(const std::string& phone, const std::string& code, const std::string& areaCode,
                             Completion completion) {
  login_->loginWithPhone(phone, code, areaCode, std::move(completion));
}
void SdkCore::loginLinkedAccount(const LinkedAccountChoice& choice, const std::string& accountName) {
  login_->loginLinkedAccount(choice, accountName);
}
void SdkCore::resetPasswordByPhone(const std::string& phone, const std::string& code,
                                   const std::string& areaCode, const std::string& newPassword,
                                   NameCompletion completion) {
  login_->resetPasswordByPhone(phone, code, areaCode, newPassword, std::move(completion));
}
void SdkCore::changePasswordFromPage(const std::string& oldPassword, const std::string& newPassword,
                                     FlagCompletion completion) {
  login_->changePasswordFromPage(oldPassword, newPassword, std::move(completion));
}
void SdkCore::bindPhoneFromPage(const std::string& phone, const std::string& code,
                                const std::string& areaCode, FlagCompletion completion) {
  login_->bindPhoneFromPage(phone, code, areaCode, std::move(completion));
}

// ---- the operations ----

// A login whose outcome is a login answer: success ends in handleLoginSuccess; the page's
// completion runs after it, and also when the core went away meanwhile.
CoreServer::Success LoginController::loginFromPage(const Completion& completion) {
  return [weak = weak_from_this(), completion](const Dict& answer) {
    if (auto self = weak.lock())
      self->loginFromPageSucceeded(completion, answer);
    else
      done(completion);
  };
}

void LoginController::loginFromPageSucceeded(const Completion& completion, const Dict& answer) {
  handleLoginSuccess(answer);
  done(completion);
}

void LoginController::guestLoginFromPage(Completion completion) {
  SDK_LOG(LogLevel::kConsole, "logCoreGuestLoginFromPage");
  // A saved guest account logs in again by token refresh; the server layer decides that.
  core_.server()->guestLogin(loginFromPage(completion),
                             loginFailedWith(&LocalizedTexts::txtLoginFailedTitle, completion));
}

void LoginController::socialLoginFromPage(SocialPlatform platform, Completion completion) {
  SDK_LOG(LogLevel::kConsole, "logCoreSocialLoginFromPage",
          Value(platform == SocialPlatform::Facebook ? "facebook" : "vk"));
  // Without the platform's adapter the sign-in answers at once as cancelled.
  signInWith(platform, [weak = weak_from_this(), platform, completion](const SocialSignIn& result) {
    if (auto self = weak.lock())
      self->socialSignedIn(platform, completion, result);
    else
      done(completion);
  });
}

void LoginController::socialSignedIn(SocialPlatform platform, const Completion& completion,
                                     const SocialSignIn& result) {
  if (result.cancelled) {
    Toast::showCentre(str(texts()->txtSocialLoginCancelled));
    done(completion);
    return;
  }
  if (!result.error.empty()) {
    AlertView::showAlert(str(texts()->txtAlertTitle), result.error);
    done(completion);
    return;
  }
  auto failed = loginFailedWith(&LocalizedTexts::txtLoginFailedTitle, completion);
  if (platform == SocialPlatform::Facebook)
    core_.server()->facebookLogin(result.userId, result.token, result.authToken, result.nonce,
                                  loginFromPage(completion), failed);
  else
    core_.server()->vkLogin(result.userId, result.token, loginFromPage(completion), failed);
}

void LoginController::registerAccount(const std::string& name, const std::string& password,
                                      Completion completion) {
  SDK_LOG(LogLevel::kConsole, "logCoreRegisterFromPage");
  core_.server()->registerByName(name, hashed(password), loginFromPage(completion),
                                 loginFailedWith(&LocalizedTexts::txtRegisterFailedTitle, completion));
}

void LoginController::loginAccount(const std::string& name, const std::string& password,
                                   Completion completion) {
  SDK_LOG(LogLevel::kConsole, "logCoreLoginFromPage");
  core_.server()->loginByName(name, hashed(password), loginFromPage(completion),
                              loginFailedWith(&LocalizedTexts::txtLoginFailedTitle, completion));
}

void LoginController::switchAccount(const std::string& userId, Completion completion) {
  SDK_LOG(LogLevel::kConsole, "logCoreSwitchAccount");
  // By the record, never by its name, which another saved record may share. An unknown record
  // leaves the current account as it is; the refresh then runs for that one.
  if (auto saved = AccountStore::findByUserId(userId)) AccountStore::setCurrent(saved);
  core_.server()->tokenLogin(loginFromPage(completion), [completion](const Error& e) {
    // The saved record stays, so the player can pick it again and log in by password.
    AccountStore::clearCurrent();
    failureAlert(texts()->txtLoginFailedTitle, e);
    done(completion);
  });
}

void LoginController::deleteSavedAccount(const std::string& userId) {
  SDK_LOG(LogLevel::kConsole, "logCoreDeleteSavedAccount");
  AccountStore::removeAccount(userId);
  if (!AccountStore::allAccounts().empty()) return;
  PageRouter::closeAllPages();
  PageRouter::openPage(PageKind::LoginHome, core_.shared_from_this());
}

void LoginController::requestCode(const std::string& codeType, const std::string& phone,
                                  const std::string& areaCode, FlagCompletion completion) {
  SDK_LOG(LogLevel::kConsole, "logCoreRequestCode");
  core_.server()->sendCode(codeType, phone, areaCode, answeredTrue(completion), answeredFalse(completion));
}

void LoginController::phoneLoginAnswered(const Dict& answer, const std::string& phone,
                                         const std::string& code, const std::string& areaCode) {
  bool listed = false;
  auto names = linkedAccountNames(answer, listed);
  if (!listed) {
    handleLoginSuccess(answer);
    return;
  }
  // Several accounts share the phone: nothing was saved; the player picks one first.
  auto choice = std::make_shared<LinkedAccountChoice>();
  choice->linkedAccounts = std::move(names);
  choice->phone = phone;
  choice->verifyCode = code;
  choice->areaCode = areaCode;
  PageRouter::openPage(PageKind::LinkedAccount, Value(platform::ObjectRef(choice)), core_.shared_from_this());
}

void LoginController::loginWithPhone(const std::string& phone, const std::string& code,
                                     const std::string& areaCode, Completion completion) {
  SDK_LOG(LogLevel::kConsole, "logCorePhoneLoginFromPage");
  auto answered = weakTarget(weak_from_this(), &LoginController::phoneLoginAnswered);
  core_.server()->phoneLogin(
      phone, code, areaCode, std::nullopt,
      [answered, completion, phone, code, areaCode](const Dict& answer) {
        answered(answer, phone, code, areaCode);
        done(completion);
      },
      loginFailedWith(&LocalizedTexts::txtLoginFailedTitle, completion));
}

void LoginController::loginLinkedAccount(const LinkedAccountChoice& choice, const std::string& accountName) {
  SDK_LOG(LogLevel::kConsole, "logCoreLinkedAccountLogin");
  LoadingView::showGlobal();
  std::string phone = choice.phone, code = choice.verifyCode, areaCode = choice.areaCode;
  auto answered = weakTarget(weak_from_this(), &LoginController::phoneLoginAnswered);
  core_.server()->phoneLogin(
      phone, code, areaCode, Text(accountName),
      [answered, phone, code, areaCode](const Dict& answer) {
        LoadingView::hideGlobal();
        answered(answer, phone, code, areaCode);
      },
      [](const Error& e) {
        LoadingView::hideGlobal();
        failureAlert(texts()->txtLoginFailedTitle, e);
      });
}

void LoginController::resetPasswordByPhone(const std::string& phone, const std::string& code,
                                           const std::string& areaCode, const std::string& newPassword,
                                           NameCompletion completion) {
  SDK_LOG(LogLevel::kConsole, "logCoreResetPassword");
  core_.server()->resetPassword(
      phone, code, areaCode, hashed(newPassword),
      [completion](const Dict& answer) {
        auto t = strings();
        auto name = answer[k(t->keyUser)][k(t->keyAccountName)].text();
        if (completion) completion(name ? std::optional<std::string>(*name) : std::nullopt);
      },
      [completion](const Error& e) {
        failureAlert(texts()->txtAlertTitle, e);
        if (completion) completion(std::nullopt);
      });
}

void LoginController::changePasswordFromPage(const std::string& oldPassword, const std::string& newPassword,
                                             FlagCompletion completion) {
  SDK_LOG(LogLevel::kConsole, "logCoreChangePassword");
  core_.server()->changePassword(hashed(oldPassword), hashed(newPassword), answeredTrue(completion),
                                 answeredFalse(completion));
}

void LoginController::bindPhoneFromPage(const std::string& phone, const std::string& code,
                                        const std::string& areaCode, FlagCompletion completion) {
  SDK_LOG(LogLevel::kConsole, "logCoreBindPhone");
  core_.server()->bindPhone(phone, code, areaCode, answeredTrue(completion), answeredFalse(completion));
}

}  // namespace sdk
