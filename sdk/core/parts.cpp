#include "sdk/core/parts.h"

#include <memory>

#include "platform/foundation/value.h"
#include "sdk/core/core_services.h"
#include "sdk/core/sdk_core.h"
#include "sdk/net/sdk_api.h"
#include "sdk/pages/web/agreement_page.h"
#include "sdk/pages/web/notice_page.h"
#include "sdk/pages/web/password_page.h"
#include "sdk/pages/web/script_actions.h"
#include "sdk/pages/web/user_center_page.h"
#include "sdk/ui/agreement_pages.h"
#include "sdk/ui/page_router.h"

namespace sdk {

namespace {

// What the script actions need of the core.
class CoreScriptActionsHost : public ScriptActionsHost {
 public:
  static std::shared_ptr<SdkCore> core() { return SdkCore::shared(); }
  void openPasswordPage(const platform::Value& webView) override { core()->openPasswordPage(webView); }
  void openBindPhonePage(const platform::Value& first, const platform::Value& second) override {
    core()->openBindPhonePage(first, second);
  }
  void logout() override { core()->logout(); }
  void openLink(const std::string& text) override { core()->openLink(text); }
  void openUserCenter(const std::string& url) override { core()->openWebPage(url); }
  void openUserCenterWithParam(const std::string& text) override { core()->openUserCenterWithParam(text); }
  void openNoticePage(const platform::Value& data) override { core()->openNoticePage(data); }
  void resetPurchasesAndLogout() override { core()->resetPurchasesAndLogout(); }
  void deleteAccount(std::function<void(const platform::Error* error)> done) override {
    SdkApi::make()->deleteAccount([done](const platform::Dict&) { done(nullptr); },
                                  [done](const platform::Error& e) { done(&e); });
  }
  void payFromWeb(const WebPayRequest& r) override {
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
    core()->pay(request, true);
  }
  void shareLinkToFacebook(const std::string& link) override { core()->shareLinkToFacebook(link); }
  void sharePhotoToFacebook(const std::string& imageUrl) override { core()->sharePhotoToFacebook(imageUrl); }
  void openFacebookPage() override { core()->openFacebookPage(); }
  void bindFacebook(std::function<void(const std::string& error)> done) override {
    core()->bindFacebook(
        [done](const std::optional<platform::Dict>&, const Text& error) { done(str(error)); });
  }
  void openFacebookFriendFinder() override { core()->openFacebookFriendFinder(); }
};

// The web pages: user center (3), password (5), notice (6), the agreement page of the login
// pages, and the script bridge behind the core's own-scheme URLs.
void installWebPages() {
  PageRouter::registerPage(PageKind::UserCenter, [] { return std::make_shared<UserCenterPage>(); });
  PageRouter::registerPage(PageKind::Password, [] { return std::make_shared<PasswordPage>(); });
  PageRouter::registerPage(PageKind::Notice, [] { return std::make_shared<NoticePage>(); });
  AgreementPages::factory() = [](bool acceptOnly, std::function<void(bool)> done) -> SdkPagePtr {
    return AgreementPage::make(acceptOnly, std::move(done));
  };
  ScriptActions::setHost(std::make_shared<CoreScriptActionsHost>());
  CoreServices::shared().scriptAction = [](const std::string& action, const std::string& url) {
    ScriptActions::dispatchAction(nullptr, action, platform::Value(url));
  };
}

}  // namespace

void installParts() {
  // Each part adds its install call here, in the order the parts are set up at program load.
  installWebPages();
}

}  // namespace sdk
