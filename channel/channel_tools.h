// VelmoraIOS: the JSON helpers agents use for the game's texts, and the app's Info.json lookup.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/value.h"

namespace channel {

class ChannelTools {
 public:
  // The JSON object in `json`; absent when the text is not JSON or not an object.
  static std::optional<platform::Dict> getDictionaryFromJSONString(const std::string& json);
  // Compact JSON of `dict`, members in their order; the empty text when a value has no JSON
  // form (bytes, dates, errors, objects, non-finite numbers).
  static std::string getJSONStringFromDictionary(const platform::Dict& dict);
  // The value under `key` in the app's Info.json (e.g. "Velmora_InitUrl"); absent when missing.
  static platform::Value findValue(const std::string& key);
};

}  // namespace channel
