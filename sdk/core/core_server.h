// The server operations the core calls, as one interface so that tests can answer them.
// Everything else below the core (the payment flow, the integration manager, the plug-in
// proxies, the push channel, the page router, the script bridge) the core calls directly.
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/value.h"
#include "sdk/resources/record.h"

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

}  // namespace sdk
