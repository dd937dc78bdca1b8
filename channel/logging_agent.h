// VelmoraIOS: the framework's own agent, "VelmoraLoggingAgent", for running a game without a
// publisher SDK (the game's own tests, the channel's). It writes every call it gets as a console
// line and answers as a channel that needs no server: initialised at once, a login of a fixed
// test account ({"uid": "10000001", "name": "Logging Agent"}, no token), logout at once.
#pragma once

#include "channel/qb_delegate_event.h"

namespace channel {

inline constexpr const char* kLoggingAgentClass = "VelmoraLoggingAgent";

class LoggingAgent : public QB_DelegateEvent {
 public:
  platform::Value QB_InitUrl() override;
  void QB_initialize() override;
  void QB_login(const std::string& text) override;
  void QB_logout(const std::string& text) override;
  void QB_pay(const std::string& payJson, const std::string& orderID, const std::string& productID,
              double amount) override;
  void QB_ReportCreateRole(const std::string& roleJson) override;
  void QB_ReportEnterZone(const std::string& roleJson) override;
  void QB_ReportLevelUp(const std::string& roleJson) override;
  void QB_ReportLoginRole(const std::string& roleJson) override;
  void QB_openUserCenter(const std::string& param) override;
  bool applicationDidFinishLaunchingWithOptions(platform::ui::Application& app,
                                                const platform::Dict& launchOptions) override;
  bool applicationOpenUrlOptions(platform::ui::Application& app, const std::string& url,
                                 const platform::Dict& options) override;
};

}  // namespace channel
