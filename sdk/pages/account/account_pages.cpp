/*
 * Hands the page router a factory for each of four page kinds, so every request makes a new page
 * object; phone login, account login, registration and password reset are not registered, because
 * the pages that open them create and push them directly.
 */
#include "sdk/pages/account/account_pages.h"

#include "sdk/pages/account/linked_account_page.h"
#include "sdk/pages/account/login_home_page.h"
#include "sdk/pages/account/phone_pages.h"
#include "sdk/pages/account/saved_accounts_page.h"
#include "sdk/ui/page_router.h"

namespace sdk {

void registerAccountPages() {
  PageRouter::registerPage(PageKind::LoginHome, [] { return std::make_shared<LoginHomePage>(); });
  PageRouter::registerPage(PageKind::SavedAccounts, [] { return std::make_shared<SavedAccountsPage>(); });
  PageRouter::registerPage(PageKind::BindPhone, [] { return std::make_shared<BindPhonePage>(); });
  PageRouter::registerPage(PageKind::LinkedAccount, [] { return std::make_shared<LinkedAccountPage>(); });
}

}  // namespace sdk
