// Small readers the files of the core share: the configuration's two text tables, a table
// entry as a key, the blank test, and the failure text the player reads. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/error.h"
#include "sdk/config/sdk_config.h"

namespace sdk::core_support {

inline std::shared_ptr<StringTable> strings() {
  return SdkConfig::shared().stringTable();
}
inline std::shared_ptr<LocalizedTexts> texts() {
  return SdkConfig::shared().localizedTexts();
}
inline const std::string& k(const Text& entry) {
  return str(entry);
}
// Absent, or only spaces and line breaks.
bool blank(const Text& t);
// fmtErrorWithCode with the error's message (its description when it has none) and its code.
std::string errorMessage(const platform::Error& e);

}  // namespace sdk::core_support
