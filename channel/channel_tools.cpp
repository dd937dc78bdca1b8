/*
 * Wraps the platform's JSON reader and writer and the environment's info table, so that a failure
 * comes back as an absent optional, an empty text or a default Value.
 */
#include "channel/channel_tools.h"

#include "platform/device/environment.h"

namespace channel {

std::optional<platform::Dict> ChannelTools::getDictionaryFromJSONString(const std::string& json) {
  platform::Value doc = platform::Value::parseJson(json);
  // The parsed document is local, so its dictionary can be moved out.
  if (platform::Dict* d = doc.dict()) return std::move(*d);
  return std::nullopt;
}

std::string ChannelTools::getJSONStringFromDictionary(const platform::Dict& dict) {
  platform::Value json = platform::Value(dict).toJsonChecked();
  const std::string* text = json.text();
  return text ? *text : std::string();
}

platform::Value ChannelTools::findValue(const std::string& key) {
  if (const platform::Value* v = platform::Environment::shared().info().find(key)) return *v;
  return {};
}

}  // namespace channel
