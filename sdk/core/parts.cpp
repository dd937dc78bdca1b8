#include "sdk/core/parts.h"

#include <memory>

#include "platform/foundation/value.h"
#include "sdk/core/sdk_core.h"
#include "sdk/integrations/integration_manager.h"
#include "sdk/net/sdk_api.h"
#include "sdk/pages/account/account_page_links.h"
#include "sdk/pages/account/account_pages.h"
#include "sdk/pages/channel/channel_page.h"
#include "sdk/pages/diagnostics/diagnostics_page.h"
#include "sdk/pages/diagnostics/log_viewer.h"
#include "sdk/pages/service/contact_page.h"
#include "sdk/pages/service/service_page_links.h"
#include "sdk/pages/service/service_pages.h"
#include "sdk/pages/web/agreement_page.h"
#include "sdk/pages/web/notice_page.h"
#include "sdk/pages/web/password_page.h"
#include "sdk/pages/web/script_actions.h"
#include "sdk/pages/web/user_center_page.h"
#include "sdk/push/push_manager.h"
#include "sdk/ui/page_router.h"

namespace sdk {

namespace {

// Each implementation below reaches the core through shared() on every call, so a core made
// anew (tests) is the one told, and none keeps state of its own.
std::shared_ptr<SdkCore> core() {
  return SdkCore::shared();
}

class CoreIntegrationHost : public IntegrationHost {
 public:
  // The adapters of this build take no application object.
  Value application() override { return Value(); }
  // A partner plug-in that has started runs its own session: the SDK ends the one it holds.
  void partnerInitDone() override { core()->logout(); }
};

// The contact page's links go out through the core; its two hidden entries open the support
// pages of the diagnostics group.
class CoreServicePageLinks : public ServicePageLinks {
 public:
  void openLink(const std::string& link) override { core()->openLink(link); }
  void openDiagnostics(const platform::ui::ViewControllerPtr& from) override {
    DiagnosticsPage::present(from);
  }
  void openLogViewer(const platform::ui::ViewControllerPtr& from) override { LogViewer::present(from); }
};

// The home page pushes the contact page (service pages) and opens the agreement page (web
// pages); the bind-phone page reloads the web view it was opened from.
class CoreAccountPageLinks : public AccountPageLinks {
 public:
  SdkPagePtr makeContactPage() override { return std::make_shared<ContactPage>(); }
  SdkPagePtr makeAgreementPage(bool acceptOnly, AgreementResult result) override {
    return AgreementPage::make(acceptOnly, std::move(result));
  }
  void reloadWebView(const Value& webView) override {
    if (auto view = WebViewRef::of(webView)) view->reload();
  }
};

class CorePushHost : public PushHost {
 public:
  void openLink(const std::string& link) override { core()->openLink(link); }
  void openNoticePage(const Value& data) override { core()->openNoticePage(data); }
  void openWebPage(const std::string& url) override { core()->openWebPage(url); }
  void closeSdkWindow() override { core()->closeSdkWindow(); }
  void terminate(int status) override { core()->exitApp(status); }
};

class CoreScriptActionsHost : public ScriptActionsHost {
 public:
  void openPasswordPage(const Value& webView) override { core()->openPasswordPage(webView); }
  void openBindPhonePage(const Value& first, const Value& second) override {
    core()->openBindPhonePage(first, second);
  }
  void logout() override { core()->logout(); }
  void openLink(const std::string& text) override { core()->openLink(text); }
  void openUserCenter(const std::string& url) override { core()->openWebPage(url); }
  void openUserCenterWithParam(const std::string& text) override { core()->openUserCenterWithParam(text); }
  void openNoticePage(const Value& data) override { core()->openNoticePage(data); }
  void resetPurchasesAndLogout() override { core()->resetPurchasesAndLogout(); }
  void deleteAccount(std::function<void(const platform::Error* error)> done) override {
    SdkApi::make()->deleteAccount([done](const platform::Dict&) { done(nullptr); },
                                  [done](const platform::Error& e) { done(&e); });
  }
  void payFromWeb(const WebPayRequest& r) override { core()->pay(payRequestOf(r), true); }
  void shareLinkToFacebook(const std::string& link) override { core()->shareLinkToFacebook(link); }
  void sharePhotoToFacebook(const std::string& imageUrl) override { core()->sharePhotoToFacebook(imageUrl); }
  void openFacebookPage() override { core()->openFacebookPage(); }
  void bindFacebook(std::function<void(const std::string& error)> done) override {
    core()->bindFacebook(
        [done](const std::optional<platform::Dict>&, const Text& error) { done(str(error)); });
  }
  void openFacebookFriendFinder() override { core()->openFacebookFriendFinder(); }

 private:
  static PayRequest payRequestOf(const WebPayRequest& r) {
    PayRequest request;
    request.gameOrderId = r.gameOrderId;
    request.productId = r.productId;
    request.amount = r.amount;
    request.productDesc = r.productDesc;
    request.zoneId = r.zoneId;
    request.extraInfo = r.extraInfo;
    request.roleId = r.roleId;
    request.roleName = r.roleName;
    request.roleLevel = r.roleLevel;
    request.serverOrderId = r.serverOrderId;
    request.currency = r.currency;
    return request;
  }
};

void registerPageKinds() {
  registerAccountPages();  // 0, 1, 2, 8
  PageRouter::registerPage(PageKind::UserCenter, [] { return std::make_shared<UserCenterPage>(); });
  PageRouter::registerPage(PageKind::Channel, [] { return std::make_shared<ChannelPage>(); });
  PageRouter::registerPage(PageKind::Password, [] { return std::make_shared<PasswordPage>(); });
  PageRouter::registerPage(PageKind::Notice, [] { return std::make_shared<NoticePage>(); });
  registerServicePages();  // 7
}

}  // namespace

void installParts() {
  registerPageKinds();
  IntegrationManager::setHost(std::make_shared<CoreIntegrationHost>());
  IntegrationManager::install();
  ServicePageLinks::setShared(std::make_shared<CoreServicePageLinks>());
  AccountPageLinks::setShared(std::make_shared<CoreAccountPageLinks>());
  ScriptActions::setHost(std::make_shared<CoreScriptActionsHost>());
  auto push = PushManager::shared();
  push->setHost(std::make_shared<CorePushHost>());
  // The background and foreground topics follow the application from program load on.
  push->installApplicationHooks();
}

}  // namespace sdk
