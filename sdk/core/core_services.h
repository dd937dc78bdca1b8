// What the core reaches in the parts that plug into it: the server operations it calls, and the
// payment flow, the integration manager, the script bridge, the push channel and the partner,
// social and ad plug-ins. Each of those registers its hooks in CoreServices when it is set up;
// a hook left empty means the part is not there, and the core then does what its absence means
// (no payment can start, no integration claims a URL, no plug-in signs in).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/value.h"
#include "sdk/core/core_records.h"

namespace sdk {

// The server operations the core calls; the default sends them through SdkApi. Tests put a
// recording one in its place.
class CoreServer {
 public:
  using Success = std::function<void(const platform::Dict& answer)>;
  using Failure = std::function<void(const platform::Error& error)>;
  virtual ~CoreServer() = default;

  virtual void initialize(Success success, Failure failure) = 0;
  // The token login of the current account.
  virtual void tokenLogin(Success success, Failure failure) = 0;
  virtual void guestLogin(Success success, Failure failure) = 0;
  virtual void partnerLogin(const Text& first, const Text& second, Success success, Failure failure) = 0;
  virtual void bindFacebook(const Text& userId, const Text& token, const Text& authToken, const Text& nonce,
                            Success success, Failure failure) = 0;
  virtual void bindVk(const Text& userId, const Text& token, Success success, Failure failure) = 0;
  virtual void reportRole(const platform::Dict& role, Success success, Failure failure) = 0;
  virtual void sendEvent(const Text& type, const Text& content) = 0;
  virtual void serverText(const Text& first, const Text& second, const platform::List& items, Success success,
                          Failure failure) = 0;
  // The account operations behind the login pages; passwords arrive hashed.
  virtual void registerByName(const std::string& name, const std::string& passwordHash, Success success,
                              Failure failure) = 0;
  virtual void loginByName(const std::string& name, const std::string& passwordHash, Success success,
                           Failure failure) = 0;
  virtual void facebookLogin(const Text& userId, const Text& token, const Text& authToken, const Text& nonce,
                             Success success, Failure failure) = 0;
  virtual void vkLogin(const Text& userId, const Text& token, Success success, Failure failure) = 0;
  virtual void sendCode(const std::string& codeType, const std::string& phone, const std::string& areaCode,
                        Success success, Failure failure) = 0;
  // accountName: the one of a phone's linked accounts to log in; absent on the first try.
  virtual void phoneLogin(const std::string& phone, const std::string& code, const std::string& areaCode,
                          const Text& accountName, Success success, Failure failure) = 0;
  virtual void resetPassword(const std::string& phone, const std::string& code, const std::string& areaCode,
                             const std::string& newPasswordHash, Success success, Failure failure) = 0;
  virtual void changePassword(const std::string& oldPasswordHash, const std::string& newPasswordHash,
                              Success success, Failure failure) = 0;
  virtual void bindPhone(const std::string& phone, const std::string& code, const std::string& areaCode,
                         Success success, Failure failure) = 0;

  static std::shared_ptr<CoreServer> sdkApiServer();
};

// Outcome of a social sign-in by a plug-in.
struct SocialSignIn {
  bool cancelled = false;
  std::string error;  // not empty: failed with this description
  Text userId, token, authToken, nonce;
};

struct CoreServices {
  // ---- payment flow ----
  // Takes the request and the web flag; answers through the payment-flow delegate of the core.
  std::function<void(const PayRequest& request, bool webInitiated)> startPayment;
  // Attaches to the purchase engine and resumes unfinished purchases.
  std::function<void()> attachPaymentFlow;
  std::function<void()> resetPurchases;

  // ---- integration manager ----
  std::function<void()> paymentStarts;
  std::function<void(const Text& orderId, const Text& currency, double amount)> purchaseDone;
  std::function<void(const platform::Dict& launchOptions, const platform::Value& connectionOptions)> launch;
  std::function<bool(const std::string& url, const platform::Dict& options, const platform::Value& contexts)>
      openUrl;
  // Kind: "facebook", "appsflyer", "firebase", "extra".
  std::function<void(const std::string& kind, const std::string& name, const platform::Dict& params)>
      logEvent;

  // ---- script bridge: an action of the SDK's own URL scheme ----
  std::function<void(const std::string& action, const std::string& url)> scriptAction;

  // ---- push channel ----
  std::function<void()> startPush;
  std::function<void()> pushLoggedOut;

  // ---- partner plug-in ----
  std::function<void(std::function<void(const Text& first, const Text& second)> done)> partnerLogin;
  std::function<void()> partnerLogout;
  std::function<void(const PayRequest& request)> partnerPay;
  std::function<void(const RoleInfo& role)> partnerReportRole;

  // ---- social and ad plug-ins ----
  std::function<void(std::function<void(const SocialSignIn&)> done)> facebookSignIn;
  std::function<void(std::function<void(const SocialSignIn&)> done)> vkSignIn;
  std::function<void(const std::string& link)> facebookShareLink;
  std::function<void(const std::string& imageUrl)> facebookSharePhoto;
  std::function<void(const std::string& pageId)> facebookOpenPage;
  std::function<void(std::function<void(const std::string& error)> done)> facebookFriendFinder;
  std::function<void(const std::string& communityId)> vkOpenCommunity;
  std::function<void(const std::string& json, std::function<void(bool rewarded)> done)> showRewardedAd;

  // Main thread. The parts fill their own hooks; tests replace the whole set.
  static CoreServices& shared();
  static void resetForTesting();
};

}  // namespace sdk
