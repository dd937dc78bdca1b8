// A notice web page (page kind 6). Its parameter is an address text — any letter scheme, the
// whole text matching "[a-zA-z]+://[^\s]*", which becomes a full-screen notice without a close
// button — or a notice dictionary: address, size, whether a close button shows, whether a touch
// outside closes, a transparent background, and a completion. Anything else leaves the page
// empty. An own-scheme URL from the page is dispatched like on every web page; then, with a
// completion, the top SDK window closes and the completion learns whether the URL's host was
// the theme's confirming host.
#pragma once

#include <functional>
#include <optional>

#include "sdk/pages/web/web_page.h"
#include "sdk/resources/record.h"

namespace sdk {

// The completion of a notice dictionary, carried as an object value.
class NoticeCallback : public platform::Object {
 public:
  explicit NoticeCallback(std::function<void(bool confirmed)> fn) : fn(std::move(fn)) {}
  std::function<void(bool confirmed)> fn;
  std::string description() const override { return "<notice callback>"; }
};

class NoticePage : public WebPage {
 public:
  // The notice dictionary for a parameter: a dictionary as it is, a matching address text made
  // into a full-screen one; absent for anything else.
  static std::optional<platform::Dict> noticeDictionary(const platform::Value& param);
  static bool isAddressText(const std::string& text);
  // The page's size on a screen: each side from the dictionary, the screen's when zero, absent
  // or larger.
  static platform::ui::Size pageSizeFor(const platform::Dict& notice, const platform::ui::Size& screen);
  // A flag of the dictionary: booleans, numbers, or the texts "true" / "1" (queries carry texts).
  static bool flag(const platform::Dict& notice, const Text& key);

  const std::optional<platform::Dict>& notice() const { return notice_; }
  bool closeButtonShown();

  platform::ui::Rect pageFrame(const platform::ui::Rect& containerBounds) const override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void onTouchOutside(const std::vector<platform::ui::Touch>& touches) override;
  void handleSdkUrl(const std::string& url) override;

 protected:
  void placeWebView() override;
  void didFinishLoad() override;
  void didFailLoad(const platform::Error& error) override;

 private:
  void showCloseButton();
  bool isFullScreen(const platform::ui::Rect& containerBounds) const;

  std::optional<platform::Dict> notice_;
  bool loadedOnce_ = false;
};

}  // namespace sdk
