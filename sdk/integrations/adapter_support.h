// Small helpers the adapters share: reading their arguments, which arrive as Values in the order
// of the operation (an absent argument is an absent Value), and the string table's texts.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/value.h"
#include "sdk/config/sdk_config.h"
#include "sdk/integrations/adapter_registry.h"

namespace sdk::adapter_support {

inline const Value& arg(const AdapterArgs& args, std::size_t i) {
  return i < args.size() ? args[i] : Value::absent();
}
// The text an argument carries; empty for anything else (the outside clients take texts).
inline std::string text(const AdapterArgs& args, std::size_t i) {
  return arg(args, i).textOr();
}
inline double number(const AdapterArgs& args, std::size_t i) {
  return arg(args, i).doubleOr(0);
}
// A dictionary argument; empty when the argument is absent or not a dictionary.
inline platform::Dict dict(const AdapterArgs& args, std::size_t i) {
  const platform::Dict* d = arg(args, i).dict();
  return d ? *d : platform::Dict();
}
// Sets `key` only when the argument is a text: an absent id leaves its entry out.
inline void setText(platform::Dict& d, const std::string& key, const AdapterArgs& args, std::size_t i) {
  if (const std::string* t = arg(args, i).text()) d.set(key, Value(*t));
}
// {key: user id} (or nothing without one) with the supplied parameters added over it.
inline platform::Dict userIdWithParameters(const std::string& key, const Value& userId,
                                           const Value& parameters) {
  platform::Dict d;
  if (const std::string* t = userId.text()) d.set(key, Value(*t));
  if (const platform::Dict* p = parameters.dict())
    for (const auto& [k, v] : *p) d.set(k, v);
  return d;
}
inline std::shared_ptr<StringTable> strings() {
  return SdkConfig::shared().stringTable();
}

}  // namespace sdk::adapter_support
