#include "host/main_agent.h"

#include <cstdio>
#include <optional>

#include "channel/channel_agent_event.h"
#include "channel/channel_tools.h"
#include "channel/velmora_ios.h"
#include "platform/foundation/console.h"
#include "sdk/core/sdk_facade.h"

namespace host {

using platform::Dict;
using platform::Value;

namespace {

constexpr const char* kTokenKey = "token";
constexpr const char* kMaskedToken = "****";

const Value& read(const std::optional<Dict>& dict, const char* key) {
  return dict ? (*dict)[key] : Value::absent();
}
// A value the SDK takes as a text, passed on as the game sent it: a text as it is, any other
// value as the text it stands for where a text is expected, and absent only when the game's JSON
// has no such key (a JSON null is a value, "<null>").
sdk::Text unchanged(const Value& v) {
  if (v.isAbsent()) return std::nullopt;
  return MainAgent::textForm(v);
}

}  // namespace

void MainAgent::registerClass() {
  channel::VelmoraIOS::registerAgentClass(kClassName, [] { return std::make_shared<MainAgent>(); });
}

MainAgent::MainAgent() : delegate_(std::make_shared<sdk::SdkDelegate>()) {
  // The delegate lives exactly as long as the agent (the SDK holds it weakly), so `this` is
  // valid whenever a callback runs.
  delegate_->onLoginSuccess = [this](const Dict& account) { onLoginSuccess(account); };
  delegate_->onLogout = [this] { onLogout(); };
  delegate_->onPayFinished = [this](bool ok) { onPayFinished(ok); };
  delegate_->onRoleReported = [this](bool ok) { onRoleReported(ok); };
}

std::string MainAgent::textForm(const Value& value) {
  if (value.isAbsent()) return "(null)";
  if (value.isNull()) return "<null>";
  // A JSON boolean arrives as a number, whose text is its digit.
  if (value.isBool()) return value.boolOr() ? "1" : "0";
  return value.description();
}

// Works on a copy, so onLoginSuccess can still send the real token; a dictionary without a token
// gains none.
Dict MainAgent::masked(const Dict& dict) {
  Dict out = dict;
  if (out.contains(kTokenKey)) out.set(kTokenKey, Value(kMaskedToken));
  return out;
}

Value MainAgent::QB_InitUrl() {
  return channel::ChannelTools::findValue("Velmora_InitUrl");
}

void MainAgent::QB_initialize() {
  channel::ChannelAgentEvent::initialized(true);
}

void MainAgent::QB_login(const std::string&) {
  sdk::SdkFacade::login();
}

void MainAgent::QB_logout(const std::string&) {
  // The game hears of the logout at once; the SDK's own login stays as it is.
  channel::ChannelAgentEvent::logout("");
}

void MainAgent::QB_pay(const std::string& payJson, const std::string& orderID, const std::string& productID,
                       double amount) {
  platform::consoleLog("pay:" + payJson);
  auto d = channel::ChannelTools::getDictionaryFromJSONString(payJson);
  std::string zoneId = textForm(read(d, "ZoneID"));
  std::string roleId = textForm(read(d, "RoleID"));
  sdk::Text roleName = unchanged(read(d, "RoleName"));
  sdk::Text productDesc = unchanged(read(d, "ProductDesc"));
  std::string roleLevel = textForm(read(d, "RoleLevel"));
  // An amount of 6 becomes "6.00". snprintf stops at 63 characters and the closing zero, so an
  // enormous amount is cut short and cannot overrun the buffer.
  char formatted[64];
  std::snprintf(formatted, sizeof formatted, "%.2f", amount);
  // orderID fills two arguments, the first and the sixth, after the zone.
  sdk::SdkFacade::pay(orderID, productID, std::string(formatted), productDesc, zoneId, orderID, roleId,
                      roleName, roleLevel);
}

void MainAgent::QB_ReportCreateRole(const std::string& roleJson) {
  ReportSubmitInfo(roleJson, "1");
}
void MainAgent::QB_ReportEnterZone(const std::string& roleJson) {
  ReportSubmitInfo(roleJson, "2");
}
void MainAgent::QB_ReportLevelUp(const std::string& roleJson) {
  ReportSubmitInfo(roleJson, "3");
}
void MainAgent::QB_ReportLoginRole(const std::string&) {}

void MainAgent::QB_openUserCenter(const std::string& param) {
  sdk::SdkFacade::openUserCenterWithParam(param);
}

void MainAgent::ReportSubmitInfo(const std::string& roleJson, const std::string&) {
  platform::consoleLog("submit:" + roleJson);
  auto d = channel::ChannelTools::getDictionaryFromJSONString(roleJson);
  std::string roleId = textForm(read(d, "RoleID"));
  sdk::Text roleName = unchanged(read(d, "RoleName"));
  std::string roleLevel = textForm(read(d, "RoleLevel"));
  sdk::Text zoneName = unchanged(read(d, "ZoneName"));
  std::string zoneId = textForm(read(d, "ZoneID"));
  sdk::SdkFacade::reportRole(zoneId, zoneName, roleId, roleName, roleLevel, Dict());
}

bool MainAgent::applicationDidFinishLaunchingWithOptions(platform::ui::Application&,
                                                         const Dict& launchOptions) {
  // The delegate goes in first, so a callback raised while the launch is handled already finds it.
  sdk::SdkFacade::setDelegate(delegate_);
  sdk::SdkFacade::handleLaunch(launchOptions, Value());
  return true;
}

bool MainAgent::applicationOpenUrlOptions(platform::ui::Application&, const std::string& url,
                                          const Dict& options) {
  // The result is true for every URL, whatever the SDK does with it.
  sdk::SdkFacade::handleOpenUrl(url, options, Value());
  return true;
}

void MainAgent::onLoginSuccess(const Dict& account) {
  // The console is not a place for the token.
  std::string shown = Value(masked(account)).description();
  platform::consoleLog("登录回调-登录成功 - " + shown);
  platform::consoleLog("登录回调-登录成功 - " + shown);
  Dict result;
  // Renames id to uid and copies only these three members, leaving out those that are missing or
  // none: {"id":"7","level":3} becomes {"uid":"7"}.
  for (auto [from, to] : {std::pair{"id", "uid"}, std::pair{"name", "name"}, std::pair{"token", "token"}})
    if (auto v = account.find(from); v && !v->isNone()) result.set(to, *v);
  platform::consoleLog("=====sdk_login:success|data=" +
                       channel::ChannelTools::getJSONStringFromDictionary(masked(result)));
  channel::ChannelAgentEvent::login(channel::ChannelTools::getJSONStringFromDictionary(result));
}

// QB_logout raises the same event, so the game sees no difference between its own logout and one
// from the SDK.
void MainAgent::onLogout() {
  channel::ChannelAgentEvent::logout("");
}

void MainAgent::onPayFinished(bool) {
  platform::consoleLog("支付回调");
}

// The line's format is "支付回调 %id": the flag as a number, then the letter d.
void MainAgent::onRoleReported(bool success) {
  // Success prints "支付回调 1d", failure "支付回调 0d".
  platform::consoleLog(std::string("支付回调 ") + (success ? "1" : "0") + "d");
}

}  // namespace host
