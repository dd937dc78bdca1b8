/*
 * Keeps a registry of named agent factories and one agent slot, and forwards the game's QB_ calls
 * and the application hooks to that agent. The first forwarded call makes it: the class name comes
 * from Info.json and the factory from the registry. The slot then holds the agent until
 * resetForTesting, so a class must be registered before that first call to be used. The registry
 * has a mutex; the slot has none and belongs to the main thread.
 */
#include "channel/velmora_ios.h"

#include <map>
#include <mutex>

#include "channel/channel_agent_event.h"
#include "channel/channel_tools.h"
#include "channel/logging_agent.h"
#include "platform/foundation/console.h"

namespace channel {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, VelmoraIOS::AgentFactory> factories;
  Registry() { addBuiltIn(); }
  // Callers hold the mutex, except the constructor, when no other thread can have the registry
  // yet.
  void addBuiltIn() {
    factories[kLoggingAgentClass] = [] { return std::make_shared<LoggingAgent>(); };
  }
};

Registry& registry() {
  // Built on first use, so a static AgentClassRegistration in another source file finds it ready
  // whatever the order of static initialisation.
  static Registry r;
  return r;
}

// Main thread only, like the calls that reach it.
AgentPtr& agentSlot() {
  static AgentPtr a;
  return a;
}

}  // namespace

void VelmoraIOS::registerAgentClass(const std::string& className, AgentFactory factory) {
  if (className.empty() || !factory) return;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.factories[className] = std::move(factory);
}

bool VelmoraIOS::isAgentClassRegistered(const std::string& className) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.factories.count(className) > 0;
}

std::string VelmoraIOS::agentClassName() {
  platform::Value named = ChannelTools::findValue(kAgentClassInfoKey);
  // A missing key, a value that is not text and an empty text all lead to the default name.
  if (const std::string* text = named.text(); text && !text->empty()) return *text;
  return kDefaultAgentClass;
}

AgentPtr VelmoraIOS::agent() {
  auto& slot = agentSlot();
  if (slot) return slot;
  std::string name = agentClassName();
  // The factory is copied out and called after the lock is released; one that registers a class
  // itself would otherwise lock the same mutex twice.
  AgentFactory factory;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.factories.find(name);
    if (it != r.factories.end()) factory = it->second;
  }
  if (factory) slot = factory();
  // Also reached when the factory returns null. The fallback is stored like a real agent, so the
  // message appears once and a class registered later is not taken up.
  if (!slot) {
    platform::consoleLog("VelmoraIOS: no agent class named \"" + name +
                         "\" is registered; the game's channel calls go nowhere");
    slot = std::make_shared<QB_DelegateEvent>();
  }
  return slot;
}

AgentPtr VelmoraIOS::currentAgent() {
  return agentSlot();
}

bool VelmoraIOS::applicationDidFinishLaunchingWithOptions(platform::ui::Application& app,
                                                          const platform::Dict& launchOptions) {
  return agent()->applicationDidFinishLaunchingWithOptions(app, launchOptions);
}

bool VelmoraIOS::applicationOpenUrlOptions(platform::ui::Application& app, const std::string& url,
                                           const platform::Dict& options) {
  return agent()->applicationOpenUrlOptions(app, url, options);
}

platform::Value VelmoraIOS::QB_InitUrl() {
  return agent()->QB_InitUrl();
}
void VelmoraIOS::QB_initialize() {
  agent()->QB_initialize();
}
void VelmoraIOS::QB_login(const std::string& text) {
  agent()->QB_login(text);
}
void VelmoraIOS::QB_logout(const std::string& text) {
  agent()->QB_logout(text);
}
void VelmoraIOS::QB_pay(const std::string& payJson, const std::string& orderID, const std::string& productID,
                        double amount) {
  agent()->QB_pay(payJson, orderID, productID, amount);
}
void VelmoraIOS::QB_ReportCreateRole(const std::string& roleJson) {
  agent()->QB_ReportCreateRole(roleJson);
}
void VelmoraIOS::QB_ReportEnterZone(const std::string& roleJson) {
  agent()->QB_ReportEnterZone(roleJson);
}
void VelmoraIOS::QB_ReportLevelUp(const std::string& roleJson) {
  agent()->QB_ReportLevelUp(roleJson);
}
void VelmoraIOS::QB_ReportLoginRole(const std::string& roleJson) {
  agent()->QB_ReportLoginRole(roleJson);
}
void VelmoraIOS::QB_openUserCenter(const std::string& param) {
  agent()->QB_openUserCenter(param);
}

// Classes registered by static objects are forgotten too, and those constructors do not run again:
// a test that needs such a class has to register it itself.
void VelmoraIOS::resetForTesting() {
  agentSlot().reset();
  ChannelAgentEvent::setReceiver(nullptr);
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.factories.clear();
  r.addBuiltIn();
}

}  // namespace channel
