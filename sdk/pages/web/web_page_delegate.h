// What the web pages ask of their delegate, the core: run a script action (an own-scheme
// navigation or a script message of a page) and change the password from the password page.
// The core forwards dispatchAction unchanged to ScriptActions.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/value.h"
#include "platform/web/web_view.h"
#include "sdk/ui/sdk_page.h"

namespace sdk {

class WebPageDelegate : public virtual PageDelegate {
 public:
  // `webView` is the calling page's (null when the action did not come from a page);
  // `argument` is the URL text for navigations, the message body for script messages.
  virtual void dispatchAction(const platform::web::WebViewPtr& webView, const std::string& name,
                              const platform::Value& argument) = 0;
  // Passwords plain; the completion runs once, on the main thread.
  virtual void changePasswordFromPage(const std::string& oldPassword, const std::string& newPassword,
                                      std::function<void(bool ok)> completion) = 0;
};

// A web view carried inside a page parameter (the password page's caller), held weakly: the
// page that opened it owns it.
class WebViewRef : public platform::Object {
 public:
  explicit WebViewRef(const platform::web::WebViewPtr& view) : view_(view) {}
  platform::web::WebViewPtr view() const { return view_.lock(); }
  std::string description() const override { return "<web view>"; }
  // The web view inside `value` (a WebViewRef), else null.
  static platform::web::WebViewPtr of(const platform::Value& value) {
    auto ref = value.objectAs<WebViewRef>();
    return ref ? ref->view() : nullptr;
  }

 private:
  std::weak_ptr<platform::web::WebView> view_;
};

}  // namespace sdk
