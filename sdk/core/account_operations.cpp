// The account operations behind the login and account pages.
// Placeholder until the operations land: every one completes at once and changes nothing, so
// the pages can be built and driven against the real delegate interface.
#include "sdk/core/sdk_core.h"

namespace sdk {

namespace {
void done(const AccountPageDelegate::Completion& completion) {
  if (completion) completion();
}
void done(const AccountPageDelegate::FlagCompletion& completion, bool ok) {
  if (completion) completion(ok);
}
}  // namespace

void SdkCore::guestLoginFromPage(Completion completion) {
  done(completion);
}
void SdkCore::facebookLoginFromPage(Completion completion) {
  done(completion);
}
void SdkCore::vkLoginFromPage(Completion completion) {
  done(completion);
}
void SdkCore::partnerLoginFromPage() {}
void SdkCore::registerAccount(const std::string&, const std::string&, Completion completion) {
  done(completion);
}
void SdkCore::loginAccount(const std::string&, const std::string&, Completion completion) {
  done(completion);
}
void SdkCore::switchAccount(const std::string&, Completion completion) {
  done(completion);
}
void SdkCore::deleteSavedAccount(const std::string&) {}
void SdkCore::requestCode(const std::string&, const std::string&, const std::string&,
                          FlagCompletion completion) {
  done(completion, false);
}
void SdkCore::loginWithPhone(const std::string&, const std::string&, const std::string&,
                             Completion completion) {
  done(completion);
}
void SdkCore::loginLinkedAccount(const LinkedAccountChoice&, const std::string&) {}
void SdkCore::cancelLinkedAccountChoice() {}
void SdkCore::resetPasswordByPhone(const std::string&, const std::string&, const std::string&,
                                   const std::string&, NameCompletion completion) {
  if (completion) completion(std::nullopt);
}
void SdkCore::changePasswordFromPage(const std::string&, const std::string&, FlagCompletion completion) {
  done(completion, false);
}
void SdkCore::bindPhoneFromPage(const std::string&, const std::string&, const std::string&,
                                FlagCompletion completion) {
  done(completion, false);
}

}  // namespace sdk
