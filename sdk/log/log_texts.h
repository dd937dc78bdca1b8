// The log's texts (line and date formats, level names and markers, the formats callers name by
// entry) come from the string table. The log reads them through a provider so it does not
// depend on who keeps the table: by default the resource loader's string table; the SDK's
// configuration installs its own table, tests install theirs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sdk/resources/tables.h"

namespace sdk {

class LogTexts {
 public:
  using Provider = std::function<std::shared_ptr<const StringTable>()>;

  // The texts in use, read from the provider on first use and kept.
  static std::shared_ptr<const LogTexts> current();
  // Replaces the provider and drops the kept texts (the next use reads them again).
  static void setProvider(Provider provider);
  // Drops the kept texts; the provider stays (the configuration calls it when its string table
  // is replaced).
  static void reset();
  // Counts the times the kept texts were dropped (from 1), so callers that keep what they looked
  // up know when to look again. Read it before current().
  static std::uint64_t generation();

  explicit LogTexts(std::shared_ptr<const StringTable> table);

  // The text entry of that name; nullptr when the table has no such text (or it is absent).
  const std::string* text(std::string_view entry) const;
  // The entry's text or an empty text.
  const std::string& textOr(std::string_view entry) const;
  const StringTable* table() const { return table_.get(); }

 private:
  std::shared_ptr<const StringTable> table_;
  std::unordered_map<std::string, std::string, platform::StringHash, std::equal_to<>> texts_;
};

}  // namespace sdk
