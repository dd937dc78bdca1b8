// The SDK server's operations. Each builds its parameters (the common identity fields plus its
// own), sends them through the request envelope to its URL from the init answer, and on success
// updates the configuration and the account store before its caller hears the answer.
// Callers make a fresh instance per call; it lives until its callbacks have run.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sdk/account/account_info.h"
#include "sdk/net/api_request.h"

namespace sdk {

class SdkApi : public ApiRequest {
 public:
  // URL kinds of pathFor.
  enum PathKind {
    kPathGuestLogin = 0,
    kPathRegister = 1,
    kPathLogin = 2,
    kPathPhoneLogin = 3,
    kPathRefreshToken = 5
  };
  // Between init (and push-settings) attempts that failed while the network was up.
  static constexpr double kFirstRetryDelay = 2;
  static constexpr double kMaxRetryDelay = 60;
  static constexpr double kOrderStateInterval = 2;

  static std::shared_ptr<SdkApi> make();

  void initialize(Success success, Failure failure);
  void registerByName(const std::string& name, const std::string& passwordHash, Success success,
                      Failure failure);
  void loginByName(const std::string& name, const std::string& passwordHash, Success success,
                   Failure failure);
  void guestLogin(Success success, Failure failure);
  void facebookLoginRequest(const Text& userId, const Text& token, const Text& authToken, const Text& nonce,
                            Success success, Failure failure);
  void vkLoginRequest(const Text& userId, const Text& token, Success success, Failure failure);
  void partnerLoginRequest(const Text& userId, const Text& token, Success success, Failure failure);
  void bindFacebookRequest(const Text& userId, const Text& token, const Text& authToken, const Text& nonce,
                           Success success, Failure failure);
  void bindVkRequest(const Text& userId, const Text& token, Success success, Failure failure);
  void refreshToken(Success success, Failure failure);
  void sendCode(const std::string& codeType, const std::string& phone, const std::string& areaCode,
                Success success, Failure failure);
  void phoneLogin(const std::string& phone, const std::string& code, const std::string& areaCode,
                  const Text& accountName, Success success, Failure failure);
  void resetPassword(const std::string& phone, const std::string& code, const std::string& areaCode,
                     const std::string& newPasswordHash, Success success, Failure failure);
  void changePassword(const std::string& oldPasswordHash, const std::string& newPasswordHash, Success success,
                      Failure failure);
  void bindPhone(const std::string& phone, const std::string& code, const std::string& areaCode,
                 Success success, Failure failure);
  void createOrder(bool web, const Dict& params, Success success, Failure failure);
  void verifyReceipt(const Dict& params, Success success, Failure failure);
  // Polls every 2 s while the order is still open (state 0), at most maxTries + 1 queries.
  void queryOrderState(bool web, const std::string& orderId, int maxTries, int tryNumber, Success success,
                       Failure failure);
  void reportRoleRequest(const Dict& params, Success success, Failure failure);
  void reportAttribution(const Dict& data);
  void sendEventRequest(const Text& type, const Text& content);
  void serverTextRequest(const Text& textA, const Text& textB, const std::optional<List>& textList,
                         Success success, Failure failure);
  // Keeps trying while the failure is not the server's refusal; a refusal ends it, told to
  // `refused` when given.
  void fetchPushConfig(Success success, Failure refused = nullptr);
  void deleteAccount(Success success, Failure failure);

  // Stamps the login time, keeps the login type of a saved account with the same name, makes
  // the account current and saves it.
  static void saveLoggedInAccount(const AccountPtr& account);
  // The login-kind URLs, built once from the path table on first use.
  static std::string pathFor(int kind);

  void handleReloginRequired(const std::string& url, const Dict& params, Success success,
                             Failure failure) override;

  // The current wait before the next init / push-settings attempt.
  static double initRetryDelay();
  static double pushConfigRetryDelay();
  // Tests only, by convention: forgets the login-kind table and the retry delays.
  static void resetForTesting();

 private:
  friend class ApiRequest;
  SdkApi() = default;
  static Dict commonDictionary();
  void loginThroughGuestPath(Dict params, std::function<void(const AccountPtr&)> adjust, Success success,
                             Failure failure);
  void attemptInitialize(Success success, Failure failure);
};

}  // namespace sdk
