// The singleton behind the facade, and the one way results reach the game: the delegate, held
// weakly. Its entry points keep the names the game and the pages know; each role has a file of
// its own, and the core forwards to it:
//
//   StartupSequence     (startup_sequence.h)     tables, log, network and tracking wait, init
//   LoginController     (login_controller.h)     login, logout, the login flows, partner sign-in,
//                                                account links, the pages' account operations
//   PaymentCoordinator  (payment_coordinator.h)  pay, the payment flow's delegate, partner orders
//   PartnerChannel      (partner_channel.h)      the partner plug-in's calls
//
// What stays here is small: links and own-scheme URLs, the pages by kind, the plug-in services
// (shares, events, the rewarded ad), the role report and the two generic server requests.
// State lives in SdkConfig and the account store, not here. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/value.h"
#include "sdk/core/core_server.h"
#include "sdk/pages/account/account_page_delegate.h"
#include "sdk/pages/web/web_page_delegate.h"
#include "sdk/pay/pay_records.h"
#include "sdk/ui/page_router.h"
#include "sdk/ui/widget_api_host.h"

namespace sdk {

class LoginController;
class PaymentCoordinator;
class StartupSequence;

// The core's outward callbacks. Each is optional: an empty one is skipped.
struct SdkDelegate {
  std::function<void(const platform::Dict& account)> onLoginSuccess;
  std::function<void()> onLogout;
  std::function<void(bool success)> onPayFinished;
  std::function<void(bool success)> onRoleReported;
};

class SdkCore : public AccountPageDelegate,
                public WebPageDelegate,
                public std::enable_shared_from_this<SdkCore> {
 public:
  using BindCompletion = std::function<void(const std::optional<platform::Dict>& account, const Text& error)>;
  using TextCompletion = std::function<void(const std::string& result, const Text& error)>;

  // Init retries wait this long, doubling up to the maximum; a success starts over.
  static constexpr double kFirstInitRetryDelay = 2;
  static constexpr double kMaxInitRetryDelay = 60;
  // Notice alerts come this long after their notice ran.
  static constexpr double kNoticeAlertDelay = 0.5;
  static constexpr double kLogoutCallbackDelay = 1;

  static std::shared_ptr<SdkCore> shared();
  // Tests only, by convention: a new core (default server, no observer) on next use, and none of
  // the interfaces installParts and loadHook registered below it.
  static void resetForTesting();
  ~SdkCore() override;

  // The program-load steps: the parts' pages and upward interfaces, the init-state observer,
  // then startUp. The host calls it once, before it hands the process over to the engine.
  static void loadHook();

  void setDelegate(const std::shared_ptr<SdkDelegate>& delegate) { delegate_ = delegate; }
  std::shared_ptr<SdkDelegate> delegate() const { return delegate_.lock(); }
  void clearDelegate() { delegate_.reset(); }

  void setServer(std::shared_ptr<CoreServer> server) { server_ = std::move(server); }
  const std::shared_ptr<CoreServer>& server() const { return server_; }
  // What ends the process when a closing notice is confirmed (the application's terminate).
  void setExitHandler(std::function<void(int status)> handler) { exit_ = std::move(handler); }
  // Ends the process through that handler (a confirmed closing notice, a pushed exit button).
  void exitApp(int status) {
    if (exit_) exit_(status);
  }

  // The login controller starts the payment flow's attachment after every login.
  PaymentCoordinator& payments() { return *payment_; }

  // ---- start-up (StartupSequence) ----
  void registerInitObserver();
  void startUp();
  static void preloadTables();
  void initialize();
  void handleInitFailure(const platform::Error& error);
  double nextInitRetryDelay() const;
  void startPushWhenLoggedIn();

  // ---- login and the game's calls (LoginController, PaymentCoordinator) ----
  void login();
  void startLoginFlow();
  void handleLoginSuccess(const platform::Dict& answer);
  void logout();
  void pay(const PayRequest& request, bool webInitiated);
  void reportRole(const RoleInfo& role);
  void handleLaunch(const platform::Dict& launchOptions, const platform::Value& connectionOptions);
  bool handleOpenUrl(const std::string& url, const platform::Dict& options, const platform::Value& contexts);

  // ---- the login and account pages' delegate (LoginController, account_operations.cpp) ----
  void guestLoginFromPage(Completion completion) override;
  void facebookLoginFromPage(Completion completion) override;
  void vkLoginFromPage(Completion completion) override;
  void partnerLoginFromPage() override;
  void registerAccount(const std::string& name, const std::string& password, Completion completion) override;
  void loginAccount(const std::string& name, const std::string& password, Completion completion) override;
  void switchAccount(const std::string& userId, Completion completion) override;
  void deleteSavedAccount(const std::string& userId) override;
  void requestCode(const std::string& codeType, const std::string& phone, const std::string& areaCode,
                   FlagCompletion completion) override;
  void loginWithPhone(const std::string& phone, const std::string& code, const std::string& areaCode,
                      Completion completion) override;
  void loginLinkedAccount(const LinkedAccountChoice& choice, const std::string& accountName) override;
  void cancelLinkedAccountChoice() override {}
  void resetPasswordByPhone(const std::string& phone, const std::string& code, const std::string& areaCode,
                            const std::string& newPassword, NameCompletion completion) override;
  void changePasswordFromPage(const std::string& oldPassword, const std::string& newPassword,
                              FlagCompletion completion) override;
  void bindPhoneFromPage(const std::string& phone, const std::string& code, const std::string& areaCode,
                         FlagCompletion completion) override;
  // The server error as the player reads it: its message, then its code.
  static std::string failureMessage(const platform::Error& error);

  // ---- web pages' delegate: script actions go to the script bridge unchanged ----
  void dispatchAction(const platform::web::WebViewPtr& webView, const std::string& name,
                      const platform::Value& argument) override;

  // ---- payment-flow delegate (PaymentCoordinator) ----
  void onPaySucceeded(bool webInitiated, const PayRequest& request);
  void onPayFailed(bool webInitiated, const std::string& message);
  void onPayCancelled(bool webInitiated);

  // ---- services ----
  void openLink(const std::string& text);
  void openUserCenterWithParam(const std::string& text);
  void resetPurchasesAndLogout();
  bool isFacebookBound() const;
  bool isVkBound() const;
  void shareLinkToFacebook(const std::string& link);
  void sharePhotoToFacebook(const std::string& imageUrl);
  void openFacebookPage();
  void openVkCommunity();
  void openFacebookFriendFinder();
  void bindFacebook(BindCompletion completion);
  void bindVk(BindCompletion completion);
  void logFacebookEvent(const std::string& name, const platform::Dict& params);
  void logAppsFlyerEvent(const std::string& name, const platform::Dict& params);
  void logFirebaseEvent(const std::string& name, const platform::Dict& params);
  void logExtraEvent(const std::string& name, const platform::Dict& params);
  void showRewardedAd(const Text& tag, std::function<void(bool rewarded)> completion);
  void sendServerEvent(const Text& type, const Text& content);
  void requestServerText(const Text& first, const Text& second, const Text& item, TextCompletion completion);

  // ---- pages (through the page router) ----
  void openBindPhonePage(const platform::Value& first, const platform::Value& second);
  void openWebPage(const std::string& url);
  void openChannelPage(const platform::Value& data, const std::shared_ptr<PageDelegate>& delegate);
  void openPasswordPage(const platform::Value& data);
  void openNoticePage(const platform::Value& data);
  void openNoticePageModal(const platform::Value& data);
  void openCredentialsCard(const platform::Value& data);
  void closeSdkWindow();

  // ---- partner channel (LoginController, PaymentCoordinator, PartnerChannel) ----
  bool tryPartnerLogin();
  void partnerLogin();
  void partnerLogout();
  // The payment flow asks this with the order answer's payment-type text before it buys.
  bool payViaPartnerIfEligible(const std::string& paymentType, const PayRequest& request);
  void partnerPay(const PayRequest& request);
  void partnerReportRole(const RoleInfo& role);

  // The server layer's host: alerts through the widgets, log out and the card through the core.
  class Host : public WidgetApiHost {
   public:
    void logout() override;
    void openCredentialsCard(const platform::Dict& credentials) override;
  };

 private:
  SdkCore();
  void roleReported(const RoleInfo& role);
  void dispatchOwnAction(const std::string& action, const std::string& url);

  std::weak_ptr<SdkDelegate> delegate_;
  std::shared_ptr<CoreServer> server_;
  std::function<void(int)> exit_;
  std::shared_ptr<StartupSequence> startup_;
  std::shared_ptr<LoginController> login_;
  std::shared_ptr<PaymentCoordinator> payment_;
};

}  // namespace sdk
