// Pages by kind: the core and the payment flow ask for a page by its number; the router builds
// it, gives it its delegate and parameter, wraps it in an SdkNavigationController and presents
// it. The page classes live above this folder (account pages, service pages), so each registers
// its kind's factory at start-up; a kind with no factory gives no page
// (no caller asks for one; the open operations then do nothing).
#pragma once

#include <functional>
#include <memory>

#include "platform/foundation/value.h"
#include "platform/ui/window.h"
#include "sdk/ui/sdk_page.h"

namespace sdk {

enum class PageKind : int {
  LoginHome = 0,        // login for a player with no saved account
  SavedAccounts = 1,    // the saved-account list
  BindPhone = 2,        // phone field, code field and countdown; param: [value, value or ""]
  UserCenter = 3,       // the web user center; param: address text
  Channel = 4,          // payment channels; param: the order answer; delegate: the payment flow
  Password = 5,         // change password; param: the calling web view
  Notice = 6,           // a notice web page; param: address text or notice dictionary
  CredentialsCard = 7,  // a new guest account's name and password; param: dictionary
  LinkedAccount = 8,    // pick one of a phone's accounts; param: the account choice
};
inline constexpr int kPageKindCount = 9;

class PageRouter {
 public:
  using Factory = std::function<SdkPagePtr()>;

  // Registers (or, with an empty factory, removes) the page class of a kind. Main thread.
  static void registerPage(PageKind kind, Factory factory);
  static bool hasPage(PageKind kind);
  // Tests only: forgets every registration (not part of ScopedSdkState, since the page classes
  // register once for the process).
  static void resetForTesting();

  // makePage, then Presenter::presentPage (nothing when the kind has no page).
  static void openPage(PageKind kind, const platform::Value& param,
                       const std::shared_ptr<PageDelegate>& delegate);
  static void openPage(PageKind kind, const std::shared_ptr<PageDelegate>& delegate);
  // makePage, then Presenter::presentPageKept.
  static void openPageKept(PageKind kind, const platform::Value& param,
                           const std::shared_ptr<PageDelegate>& delegate);
  // A new page of the kind with its delegate and parameter, as the root page of a new
  // SdkNavigationController; null when the kind has no page.
  static SdkNavigationControllerPtr makePage(PageKind kind, const platform::Value& param,
                                             const std::shared_ptr<PageDelegate>& delegate);

  static platform::ui::WindowPtr keyWindow();
  static void closeTopPage();
  static void closeAllPages();
};

}  // namespace sdk
