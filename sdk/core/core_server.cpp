#include "sdk/core/core_server.h"

#include "sdk/net/sdk_api.h"

namespace sdk {

using platform::Dict;
using platform::List;

namespace {

class SdkApiServer : public CoreServer {
 public:
  void initialize(Success s, Failure f) override { SdkApi::make()->initialize(std::move(s), std::move(f)); }
  void tokenLogin(Success s, Failure f) override { SdkApi::make()->refreshToken(std::move(s), std::move(f)); }
  void guestLogin(Success s, Failure f) override { SdkApi::make()->guestLogin(std::move(s), std::move(f)); }
  void partnerLogin(const Text& a, const Text& b, Success s, Failure f) override {
    SdkApi::make()->partnerLoginRequest(a, b, std::move(s), std::move(f));
  }
  void bindFacebook(const Text& id, const Text& token, const Text& auth, const Text& nonce, Success s,
                    Failure f) override {
    SdkApi::make()->bindFacebookRequest(id, token, auth, nonce, std::move(s), std::move(f));
  }
  void bindVk(const Text& id, const Text& token, Success s, Failure f) override {
    SdkApi::make()->bindVkRequest(id, token, std::move(s), std::move(f));
  }
  void reportRole(const Dict& role, Success s, Failure f) override {
    SdkApi::make()->reportRoleRequest(role, std::move(s), std::move(f));
  }
  void sendEvent(const Text& type, const Text& content) override {
    SdkApi::make()->sendEventRequest(type, content);
  }
  void serverText(const Text& a, const Text& b, const List& items, Success s, Failure f) override {
    SdkApi::make()->serverTextRequest(a, b, items, std::move(s), std::move(f));
  }
  void registerByName(const std::string& name, const std::string& hash, Success s, Failure f) override {
    SdkApi::make()->registerByName(name, hash, std::move(s), std::move(f));
  }
  void loginByName(const std::string& name, const std::string& hash, Success s, Failure f) override {
    SdkApi::make()->loginByName(name, hash, std::move(s), std::move(f));
  }
  void facebookLogin(const Text& id, const Text& token, const Text& auth, const Text& nonce, Success s,
                     Failure f) override {
    SdkApi::make()->facebookLoginRequest(id, token, auth, nonce, std::move(s), std::move(f));
  }
  void vkLogin(const Text& id, const Text& token, Success s, Failure f) override {
    SdkApi::make()->vkLoginRequest(id, token, std::move(s), std::move(f));
  }
  void sendCode(const std::string& type, const std::string& phone, const std::string& area, Success s,
                Failure f) override {
    SdkApi::make()->sendCode(type, phone, area, std::move(s), std::move(f));
  }
  void phoneLogin(const std::string& phone, const std::string& code, const std::string& area,
                  const Text& name, Success s, Failure f) override {
    SdkApi::make()->phoneLogin(phone, code, area, name, std::move(s), std::move(f));
  }
  void resetPassword(const std::string& phone, const std::string& code, const std::string& area,
                     const std::string& hash, Success s, Failure f) override {
    SdkApi::make()->resetPassword(phone, code, area, hash, std::move(s), std::move(f));
  }
  void changePassword(const std::string& oldHash, const std::string& newHash, Success s, Failure f) override {
    SdkApi::make()->changePassword(oldHash, newHash, std::move(s), std::move(f));
  }
  void bindPhone(const std::string& phone, const std::string& code, const std::string& area, Success s,
                 Failure f) override {
    SdkApi::make()->bindPhone(phone, code, area, std::move(s), std::move(f));
  }
};

}  // namespace

std::shared_ptr<CoreServer> CoreServer::sdkApiServer() {
  return std::make_shared<SdkApiServer>();
}

}  // namespace sdk
