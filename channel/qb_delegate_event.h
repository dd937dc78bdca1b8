// VelmoraIOS, the game's channel framework (a stand-in of the real one): the base class of the
// object that receives the game's channel calls. The channel framework makes one such agent per
// process, of the class the app names (see velmora_ios.h), and hands it every QB_ call of the
// game and the application's launch and open-URL hooks. Each operation does nothing here; an
// agent overrides those it serves.
//
// Names follow the framework's selectors: QB_pay:orderID:productID:amount: is QB_pay(payJson,
// orderID, productID, amount); application:didFinishLaunchingWithOptions: is
// applicationDidFinishLaunchingWithOptions(app, launchOptions).
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/value.h"

namespace platform::ui {
class Application;
}

namespace channel {

class QB_DelegateEvent : public std::enable_shared_from_this<QB_DelegateEvent> {
 public:
  virtual ~QB_DelegateEvent() = default;

  // The game's initialisation URL (an Info.json value through ChannelTools::findValue).
  virtual platform::Value QB_InitUrl() { return {}; }
  virtual void QB_initialize() {}
  virtual void QB_login(const std::string& text) {}
  virtual void QB_logout(const std::string& text) {}
  virtual void QB_pay(const std::string& payJson, const std::string& orderID, const std::string& productID,
                      double amount) {}
  virtual void QB_ReportCreateRole(const std::string& roleJson) {}
  virtual void QB_ReportEnterZone(const std::string& roleJson) {}
  virtual void QB_ReportLevelUp(const std::string& roleJson) {}
  virtual void QB_ReportLoginRole(const std::string& roleJson) {}
  // The game's user-center button. Not part of the bridge's table: an agent that has no user
  // center leaves it doing nothing.
  virtual void QB_openUserCenter(const std::string& param) {}

  // The application delegate's hooks, as the game's application controller receives them.
  virtual bool applicationDidFinishLaunchingWithOptions(platform::ui::Application& app,
                                                        const platform::Dict& launchOptions) {
    return true;
  }
  virtual bool applicationOpenUrlOptions(platform::ui::Application& app, const std::string& url,
                                         const platform::Dict& options) {
    return false;
  }
};

using AgentPtr = std::shared_ptr<QB_DelegateEvent>;

}  // namespace channel
