// What the account pages reach outside their group: the contact page and the agreement page
// belong to other page groups, and the web view a bind-phone page reloads to the web pages. The
// core fills these hooks when those parts are installed; an empty hook makes its tap do nothing.
// Main thread only.
#pragma once

#include <functional>

#include "platform/foundation/value.h"
#include "sdk/ui/link_label.h"
#include "sdk/ui/sdk_page.h"

namespace sdk {

struct AccountPageLinks {
  // Reports the agreement page's answer: whether the player accepted.
  using AgreementResult = std::function<void(bool accepted)>;

  // The contact page, pushed from the login home page with the home page's delegate.
  std::function<SdkPagePtr()> makeContactPage;
  // The agreement page; `acceptOnly` shows the accept button alone. `result` is called once
  // when the player answers.
  std::function<SdkPagePtr(bool acceptOnly, AgreementResult result)> makeAgreementPage;
  // Reloads the web view a bind-phone page was given as the second value of its parameter
  // (anything else in that place is ignored).
  std::function<void(const platform::Value& webView)> reloadWebView;

  // Pushes the agreement page on `from`'s navigation stack, with `from`'s delegate; the player's
  // answer becomes the label's `agreed`. Nothing without the hook or a navigation stack.
  static void pushAgreementPage(SdkPage& from, const std::shared_ptr<LinkLabel>& label, bool acceptOnly);

  static AccountPageLinks& shared();
  // Tests only, by convention: empties every hook.
  static void resetForTesting();
};

}  // namespace sdk
