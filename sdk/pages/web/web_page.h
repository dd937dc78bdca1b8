// The base of the SDK's web pages: an SDK page holding a web view that loads `pageUrl` with the
// player's token in a header (on https addresses only: the token never travels in the clear,
// and only to the page's own host or the deployment's web hosts, redirects included),
// injects the theme's user script, runs the three finish scripts after every load, and turns
// the page's calls into script actions — navigations to the SDK's own scheme (cancelled, so
// they never reach the network and the page stays) and script messages under the two handler
// names — while the page shows a document the bridge serves: one on the origin the SDK opened
// or on https on one of the deployment's web hosts (the theme's webTrustedHosts). A page that
// navigated to another site loses the bridge; messages come from the main frame only. Script confirms are
// accepted and prompts answered with the theme's fixed text at once; alerts show an SDK alert.
//
// The web view holds the page only through ScriptMessageProxy (weakly). When the page goes
// away its web view's delegates and user scripts are removed and the view is closed.
// Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/web/web_view.h"
#include "sdk/pages/web/web_page_delegate.h"
#include "sdk/ui/sdk_page.h"

namespace sdk {

class WebPage;

// Forwards every script message to its page, held weakly, so the web view's registration does
// not keep the page alive.
class ScriptMessageProxy {
 public:
  explicit ScriptMessageProxy(const std::shared_ptr<WebPage>& page) : page_(page) {}
  void forward(const platform::web::ScriptMessage& message) const;
  std::shared_ptr<WebPage> page() const { return page_.lock(); }

 private:
  std::weak_ptr<WebPage> page_;
};

class WebPage : public SdkPage {
 public:
  static constexpr double kLoadTimeout = 15;
  static constexpr int kMinimumFontSize = 18;

  WebPage() = default;
  ~WebPage() override;

  const std::string& pageUrl() const { return pageUrl_; }
  // Loads the address (at once when the view is loaded, else when it loads).
  void setPageUrl(const std::string& url);
  const platform::web::WebViewPtr& webView() const { return webView_; }

  // The request for an address: no cached data, the time-out, and the token header when the
  // address is https and a player is logged in.
  static platform::web::UrlRequest requestFor(const std::string& url);
  // Whether the URL's scheme begins with the theme's web scheme prefix.
  static bool isSdkUrl(const std::string& url);
  // The deployment's own web hosts (webTrustedHosts: names separated by commas or spaces).
  static std::vector<std::string> trustedHosts();
  // Whether the token may go to `url`: https, on `openedUrl`'s host or a trusted host.
  static bool sendsTokenTo(const std::string& openedUrl, const std::string& url);
  // Whether a document at `documentUrl` (or of that origin) may act through the bridge of a page
  // that opened `openedUrl`.
  static bool bridgeServes(const std::string& openedUrl, const std::string& documentUrl);

  // An own-scheme URL the page opened: the delegate's dispatchAction with its host.
  virtual void handleSdkUrl(const std::string& url);
  void didReceiveScriptMessage(const platform::web::ScriptMessage& message);

  void viewDidLoad() override;
  void viewDidDisappear(bool animated) override;

 protected:
  // Where the web view sits in the page's view (default: filling it).
  virtual void placeWebView();
  virtual platform::web::WebViewConfiguration webViewConfiguration() const;
  virtual void didFinishLoad();
  virtual void didFailLoad(const platform::Error& error);
  // Clears the web view's delegates and user scripts and closes it (idempotent).
  void tearDownWebView();

 private:
  void loadNow();
  void handleLoadEvent(const platform::web::LoadEvent& event);
  void handleDialog(const platform::web::ScriptDialog& dialog,
                    std::function<void(platform::web::ScriptDialogAnswer)> reply);

  std::string pageUrl_;
  platform::web::WebViewPtr webView_;
};

using WebPagePtr = std::shared_ptr<WebPage>;

}  // namespace sdk
