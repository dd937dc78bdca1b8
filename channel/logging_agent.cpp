/*
 * Logs the calls it gets through note and answers on the spot. Initialisation, login and logout go
 * back through ChannelAgentEvent inside the call itself, so on the main thread the receiver has
 * run before the QB_ call returns. Payment, role reports and the user center are logged and send
 * no event. Both application hooks return true, whereas the base class declines a URL with false.
 */
#include "channel/logging_agent.h"

#include <cstdio>

#include "channel/channel_agent_event.h"
#include "channel/channel_tools.h"
#include "platform/foundation/console.h"

namespace channel {

namespace {
void note(const std::string& line) {
  platform::consoleLog(std::string("[") + kLoggingAgentClass + "] " + line);
}
}  // namespace

platform::Value LoggingAgent::QB_InitUrl() {
  platform::Value url = ChannelTools::findValue("Velmora_InitUrl");
  note("QB_InitUrl -> " + url.description());
  return url;
}

void LoggingAgent::QB_initialize() {
  note("QB_initialize");
  ChannelAgentEvent::initialized(true);
}

// The text is only logged; the account sent back is the same whatever it says. Logging comes
// first, so the call's line precedes those the receiver may write.
void LoggingAgent::QB_login(const std::string& text) {
  note("QB_login: " + text);
  ChannelAgentEvent::login(ChannelTools::getJSONStringFromDictionary(
      platform::Dict{{"uid", "10000001"}, {"name", "Logging Agent"}}));
}

void LoggingAgent::QB_logout(const std::string& text) {
  note("QB_logout: " + text);
  // The event carries an empty text, not the one the game passed in.
  ChannelAgentEvent::logout("");
}

void LoggingAgent::QB_pay(const std::string& payJson, const std::string& orderID,
                          const std::string& productID, double amount) {
  // An amount of 6.5 becomes "6.50". snprintf cuts a longer number at 63 characters instead of
  // writing past the buffer.
  char amountText[64];
  std::snprintf(amountText, sizeof amountText, "%.2f", amount);
  note("QB_pay:orderID:productID:amount: " + payJson + " " + orderID + " " + productID + " " + amountText);
}

void LoggingAgent::QB_ReportCreateRole(const std::string& roleJson) {
  note("QB_ReportCreateRole: " + roleJson);
}
void LoggingAgent::QB_ReportEnterZone(const std::string& roleJson) {
  note("QB_ReportEnterZone: " + roleJson);
}
void LoggingAgent::QB_ReportLevelUp(const std::string& roleJson) {
  note("QB_ReportLevelUp: " + roleJson);
}
void LoggingAgent::QB_ReportLoginRole(const std::string& roleJson) {
  note("QB_ReportLoginRole: " + roleJson);
}
void LoggingAgent::QB_openUserCenter(const std::string& param) {
  note("QB_openUserCenter: " + param);
}

bool LoggingAgent::applicationDidFinishLaunchingWithOptions(platform::ui::Application&,
                                                            const platform::Dict& launchOptions) {
  note("application:didFinishLaunchingWithOptions: " + platform::Value(launchOptions).toJson());
  return true;
}

bool LoggingAgent::applicationOpenUrlOptions(platform::ui::Application&, const std::string& url,
                                             const platform::Dict& options) {
  note("application:openURL:options: " + url + " " + platform::Value(options).toJson());
  return true;
}

}  // namespace channel
