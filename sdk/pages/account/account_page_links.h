// What the account pages reach outside their group: the contact page and the agreement page
// belong to other page groups, and the web view a bind-phone page reloads to the web pages. The
// core implements this and registers it when it installs the pages; without it those taps do
// nothing. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "platform/foundation/value.h"
#include "sdk/ui/link_label.h"
#include "sdk/ui/sdk_page.h"

namespace sdk {

class AccountPageLinks {
 public:
  // Reports the agreement page's answer: whether the player accepted.
  using AgreementResult = std::function<void(bool accepted)>;

  virtual ~AccountPageLinks() = default;
  // The contact page, pushed from the login home page with the home page's delegate.
  virtual SdkPagePtr makeContactPage() = 0;
  // The agreement page; `acceptOnly` shows the accept button alone. `result` is called once
  // when the player answers.
  virtual SdkPagePtr makeAgreementPage(bool acceptOnly, AgreementResult result) = 0;
  // Reloads the web view a bind-phone page was given as the second value of its parameter
  // (anything else in that place is ignored).
  virtual void reloadWebView(const platform::Value& webView) = 0;

  // Pushes the agreement page on `from`'s navigation stack, with `from`'s delegate; the player's
  // answer becomes the label's `agreed`. Nothing without the links or a navigation stack.
  static void pushAgreementPage(SdkPage& from, const std::shared_ptr<LinkLabel>& label, bool acceptOnly);

  // Null until the core registers its links (and after setShared(nullptr)).
  static std::shared_ptr<AccountPageLinks> shared();
  static void setShared(std::shared_ptr<AccountPageLinks> links);
};

}  // namespace sdk
