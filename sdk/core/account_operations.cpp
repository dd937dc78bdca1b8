// The account operations behind the login and account pages. Each calls one server operation,
// shows a failure to the player in one alert (message and code), and ends every successful login
// in handleLoginSuccess. Passwords come from the pages plain and are hashed here, before any
// server call; the plain text goes no further.
#include <memory>

#include "sdk/account/account_store.h"
#include "sdk/config/sdk_config.h"
#include "sdk/core/sdk_core.h"
#include "sdk/log/log.h"
#include "sdk/resources/data_codec.h"
#include "sdk/resources/record_mapping.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/loading_view.h"
#include "sdk/ui/toast.h"

namespace sdk {

using platform::Dict;
using platform::Error;

namespace {

std::shared_ptr<LocalizedTexts> texts() {
  return SdkConfig::shared().localizedTexts();
}
const std::string& k(const Text& entry) {
  return str(entry);
}

void done(const AccountPageDelegate::Completion& completion) {
  if (completion) completion();
}
void done(const AccountPageDelegate::FlagCompletion& completion, bool ok) {
  if (completion) completion(ok);
}

// Server failures: one alert with the title given, message and code, no action.
void failureAlert(const Text& title, const Error& error) {
  AlertView::showAlert(str(title), SdkCore::failureMessage(error));
}

std::string hashed(const std::string& password) {
  return DataCodec::md5HexText(password);
}

// The names of the accounts a phone-login answer lists in its account object; `listed` says
// whether the list has any entry (read as the server layer reads it, so the two agree on
// whether the login was saved). An entry without a name cannot be chosen and is left out.
std::vector<std::string> linkedAccountNames(const Dict& answer, bool& listed) {
  std::vector<std::string> names;
  auto account = mapping::fromDictionary<AccountInfo>(answer[k(SdkConfig::shared().stringTable()->keyUser)]);
  listed = account && !account->linkedAccounts.items().empty();
  if (!listed) return names;
  for (const auto& linked : account->linked()) {
    if (linked && linked->name && !linked->name->empty()) names.push_back(*linked->name);
  }
  return names;
}

// A login whose outcome is a login answer: success ends in handleLoginSuccess, failure in an
// alert with the title given; the page's completion runs after either.
CoreServer::Success loginSucceeded(const std::weak_ptr<SdkCore>& weak,
                                   const AccountPageDelegate::Completion& completion) {
  return [weak, completion](const Dict& answer) {
    if (auto self = weak.lock())
      self->loginFromPageSucceeded(answer, completion);
    else
      done(completion);
  };
}
CoreServer::Failure loginFailedWith(Text LocalizedTexts::*title,
                                    const AccountPageDelegate::Completion& completion) {
  return [title, completion](const Error& e) {
    failureAlert((*texts()).*title, e);
    done(completion);
  };
}

}  // namespace

void SdkCore::loginFromPageSucceeded(const Dict& answer, const Completion& completion) {
  handleLoginSuccess(answer);
  done(completion);
}

void SdkCore::guestLoginFromPage(Completion completion) {
  SDK_LOG(LogLevel::kConsole, "logCoreGuestLoginFromPage");
  std::weak_ptr<SdkCore> weak = weak_from_this();
  // A saved guest account logs in again by token refresh; the server layer decides that.
  server_->guestLogin(loginSucceeded(weak, completion),
                      loginFailedWith(&LocalizedTexts::txtLoginFailedTitle, completion));
}

void SdkCore::facebookLoginFromPage(Completion completion) {
  socialLoginFromPage(true, std::move(completion));
}

void SdkCore::vkLoginFromPage(Completion completion) {
  socialLoginFromPage(false, std::move(completion));
}

void SdkCore::socialLoginFromPage(bool facebook, Completion completion) {
  SDK_LOG(LogLevel::kConsole, "logCoreSocialLoginFromPage", Value(facebook ? "facebook" : "vk"));
  auto& signIn = facebook ? CoreServices::shared().facebookSignIn : CoreServices::shared().vkSignIn;
  std::weak_ptr<SdkCore> weak = weak_from_this();
  auto finish = [weak, facebook, completion](const SocialSignIn& result) {
    if (auto self = weak.lock())
      self->socialSignedIn(facebook, result, completion);
    else
      done(completion);
  };
  if (!signIn) {
    // No sign-in plug-in in this build: as if the player had cancelled.
    SocialSignIn cancelled;
    cancelled.cancelled = true;
    finish(cancelled);
    return;
  }
  signIn(finish);
}

void SdkCore::socialSignedIn(bool facebook, const SocialSignIn& result, const Completion& completion) {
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
  std::weak_ptr<SdkCore> weak = weak_from_this();
  if (facebook)
    server_->facebookLogin(result.userId, result.token, result.authToken, result.nonce,
                           loginSucceeded(weak, completion),
                           loginFailedWith(&LocalizedTexts::txtLoginFailedTitle, completion));
  else
    server_->vkLogin(result.userId, result.token, loginSucceeded(weak, completion),
                     loginFailedWith(&LocalizedTexts::txtLoginFailedTitle, completion));
}

void SdkCore::partnerLoginFromPage() {
  partnerLogin();
}

void SdkCore::registerAccount(const std::string& name, const std::string& password, Completion completion) {
  SDK_LOG(LogLevel::kConsole, "logCoreRegisterFromPage");
  std::weak_ptr<SdkCore> weak = weak_from_this();
  server_->registerByName(name, hashed(password), loginSucceeded(weak, completion),
                          loginFailedWith(&LocalizedTexts::txtRegisterFailedTitle, completion));
}

void SdkCore::loginAccount(const std::string& name, const std::string& password, Completion completion) {
  SDK_LOG(LogLevel::kConsole, "logCoreLoginFromPage");
  std::weak_ptr<SdkCore> weak = weak_from_this();
  server_->loginByName(name, hashed(password), loginSucceeded(weak, completion),
                       loginFailedWith(&LocalizedTexts::txtLoginFailedTitle, completion));
}

void SdkCore::switchAccount(const std::string& accountName, Completion completion) {
  SDK_LOG(LogLevel::kConsole, "logCoreSwitchAccount");
  // An unknown name leaves the current account as it is; the refresh then runs for that one.
  if (auto saved = AccountStore::findByName(Text(accountName))) AccountStore::setCurrent(saved);
  std::weak_ptr<SdkCore> weak = weak_from_this();
  server_->tokenLogin(loginSucceeded(weak, completion), [completion](const Error& e) {
    // The saved record stays, so the player can pick it again and log in by password.
    AccountStore::clearCurrent();
    failureAlert(texts()->txtLoginFailedTitle, e);
    done(completion);
  });
}

void SdkCore::deleteSavedAccount(const std::string& accountName) {
  SDK_LOG(LogLevel::kConsole, "logCoreDeleteSavedAccount");
  AccountStore::removeAccountByName(accountName);
  if (!AccountStore::allAccounts().empty()) return;
  PageRouter::closeAllPages();
  PageRouter::openPage(PageKind::LoginHome, shared_from_this());
}

void SdkCore::requestCode(const std::string& codeType, const std::string& phone, const std::string& areaCode,
                          FlagCompletion completion) {
  SDK_LOG(LogLevel::kConsole, "logCoreRequestCode");
  server_->sendCode(
      codeType, phone, areaCode, [completion](const Dict&) { done(completion, true); },
      [completion](const Error& e) {
        failureAlert(texts()->txtAlertTitle, e);
        done(completion, false);
      });
}

void SdkCore::phoneLoginAnswered(const Dict& answer, const std::string& phone, const std::string& code,
                                 const std::string& areaCode) {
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
  PageRouter::openPage(PageKind::LinkedAccount, Value(platform::ObjectRef(choice)), shared_from_this());
}

void SdkCore::loginWithPhone(const std::string& phone, const std::string& code, const std::string& areaCode,
                             Completion completion) {
  SDK_LOG(LogLevel::kConsole, "logCorePhoneLoginFromPage");
  std::weak_ptr<SdkCore> weak = weak_from_this();
  server_->phoneLogin(
      phone, code, areaCode, std::nullopt,
      [weak, completion, phone, code, areaCode](const Dict& answer) {
        if (auto self = weak.lock()) self->phoneLoginAnswered(answer, phone, code, areaCode);
        done(completion);
      },
      [completion](const Error& e) {
        failureAlert(texts()->txtLoginFailedTitle, e);
        done(completion);
      });
}

void SdkCore::loginLinkedAccount(const LinkedAccountChoice& choice, const std::string& accountName) {
  SDK_LOG(LogLevel::kConsole, "logCoreLinkedAccountLogin");
  LoadingView::showGlobal();
  std::weak_ptr<SdkCore> weak = weak_from_this();
  std::string phone = choice.phone, code = choice.verifyCode, areaCode = choice.areaCode;
  server_->phoneLogin(
      phone, code, areaCode, Text(accountName),
      [weak, phone, code, areaCode](const Dict& answer) {
        LoadingView::hideGlobal();
        if (auto self = weak.lock()) self->phoneLoginAnswered(answer, phone, code, areaCode);
      },
      [](const Error& e) {
        LoadingView::hideGlobal();
        failureAlert(texts()->txtLoginFailedTitle, e);
      });
}

void SdkCore::cancelLinkedAccountChoice() {}

void SdkCore::resetPasswordByPhone(const std::string& phone, const std::string& code,
                                   const std::string& areaCode, const std::string& newPassword,
                                   NameCompletion completion) {
  SDK_LOG(LogLevel::kConsole, "logCoreResetPassword");
  server_->resetPassword(
      phone, code, areaCode, hashed(newPassword),
      [completion](const Dict& answer) {
        auto t = SdkConfig::shared().stringTable();
        auto name = answer[k(t->keyUser)][k(t->keyAccountName)].text();
        if (completion) completion(name ? std::optional<std::string>(*name) : std::nullopt);
      },
      [completion](const Error& e) {
        failureAlert(texts()->txtAlertTitle, e);
        if (completion) completion(std::nullopt);
      });
}

void SdkCore::changePasswordFromPage(const std::string& oldPassword, const std::string& newPassword,
                                     FlagCompletion completion) {
  SDK_LOG(LogLevel::kConsole, "logCoreChangePassword");
  server_->changePassword(
      hashed(oldPassword), hashed(newPassword), [completion](const Dict&) { done(completion, true); },
      [completion](const Error& e) {
        failureAlert(texts()->txtAlertTitle, e);
        done(completion, false);
      });
}

void SdkCore::bindPhoneFromPage(const std::string& phone, const std::string& code,
                                const std::string& areaCode, FlagCompletion completion) {
  SDK_LOG(LogLevel::kConsole, "logCoreBindPhone");
  server_->bindPhone(
      phone, code, areaCode, [completion](const Dict&) { done(completion, true); },
      [completion](const Error& e) {
        failureAlert(texts()->txtAlertTitle, e);
        done(completion, false);
      });
}

}  // namespace sdk
