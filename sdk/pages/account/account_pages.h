// The login and account pages as the page router builds them, and the rules they share: the
// credential length check, the validation alert, and the login-method actions of the home page.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/resources/record.h"

namespace sdk {

// Registers the page kinds these pages serve: LoginHome, SavedAccounts, BindPhone and
// LinkedAccount. Main thread; the core calls it once at load.
void registerAccountPages();

namespace account_pages {

// Shorter than the theme's `minCredentialLength` (credentialTooShort, the rule the password page
// shares).
bool tooShort(std::string_view text);
// The one-button validation alert titled with the alert title.
void showValidationAlert(const Text& message);

// What a login-method button of the home page does, found by the method's identifier.
enum class LoginAction { Guest, Phone, Account, Vk, Facebook, Partner };
// The action whose theme identifier entry equals `methodId`; nothing for an unknown one.
std::optional<LoginAction> actionForMethod(const std::string& methodId);

}  // namespace account_pages

}  // namespace sdk
