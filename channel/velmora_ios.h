// VelmoraIOS: the framework's entry. It makes the channel agent, hands it the application
// hooks, and carries the game's QB_ calls to it.
//
// The agent's class is named by the app's Info.json under "Velmora_AgentClass" ("MainAgent"
// when the key is missing); classes register a factory under their name, usually from a static
// AgentClassRegistration in the program that defines them. The framework itself registers
// "VelmoraLoggingAgent" (logging_agent.h). When no class of that name is registered the
// framework says so on the console once and the calls go nowhere.
#pragma once

#include <functional>
#include <string>

#include "channel/qb_delegate_event.h"
#include "platform/foundation/value.h"

namespace channel {

inline constexpr const char* kAgentClassInfoKey = "Velmora_AgentClass";
inline constexpr const char* kDefaultAgentClass = "MainAgent";

class VelmoraIOS {
 public:
  using AgentFactory = std::function<AgentPtr()>;
  // Any thread; a name registered again gets the new factory.
  static void registerAgentClass(const std::string& className, AgentFactory factory);
  static bool isAgentClassRegistered(const std::string& className);
  // The class the app names (Info.json), or kDefaultAgentClass.
  static std::string agentClassName();
  // The agent, made on first use (main thread) and kept for the process. Never null: without a
  // registered class it is a plain QB_DelegateEvent, which does nothing.
  static AgentPtr agent();
  // The agent if one was made.
  static AgentPtr currentAgent();

  // The application delegate's hooks; the game's application controller forwards them.
  static bool applicationDidFinishLaunchingWithOptions(platform::ui::Application& app,
                                                       const platform::Dict& launchOptions);
  static bool applicationOpenUrlOptions(platform::ui::Application& app, const std::string& url,
                                        const platform::Dict& options);

  // The game's channel calls.
  static platform::Value QB_InitUrl();
  static void QB_initialize();
  static void QB_login(const std::string& text);
  static void QB_logout(const std::string& text);
  static void QB_pay(const std::string& payJson, const std::string& orderID, const std::string& productID,
                     double amount);
  static void QB_ReportCreateRole(const std::string& roleJson);
  static void QB_ReportEnterZone(const std::string& roleJson);
  static void QB_ReportLevelUp(const std::string& roleJson);
  static void QB_ReportLoginRole(const std::string& roleJson);
  static void QB_openUserCenter(const std::string& param);

  // Tests only: forgets the agent, the game's receiver and every registration but the
  // framework's own.
  static void resetForTesting();
};

// Registers a class when the program loads: static channel::AgentClassRegistration r("MainAgent",
// [] { return std::make_shared<MainAgent>(); });
struct AgentClassRegistration {
  AgentClassRegistration(const std::string& className, VelmoraIOS::AgentFactory factory) {
    VelmoraIOS::registerAgentClass(className, std::move(factory));
  }
};

}  // namespace channel
