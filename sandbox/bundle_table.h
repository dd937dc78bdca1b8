// The deployment's string table as the sandbox reads it: the raw dictionary of the bundle's
// string-table file, looked up by entry name. Every JSON key, answer code, server path and
// header the SDK uses comes from here, so a bundle with other values works unchanged.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace sandbox {

using platform::Dict;
using platform::List;
using platform::Value;

class BundleTable {
 public:
  // dir: an app folder (holding a *.bundle folder) or the resource bundle folder itself.
  // Answers an error text when no string table is found.
  static std::optional<BundleTable> load(const std::string& dir, std::string* error);
  static BundleTable fromDict(Dict entries);

  const Dict& entries() const { return entries_; }
  const std::string& bundlePath() const { return bundlePath_; }
  // Text of an entry; the fallback when the entry is missing or not a text.
  std::string text(std::string_view entry, std::string fallback = {}) const;
  bool has(std::string_view entry) const;
  std::int64_t integer(std::string_view entry, std::int64_t fallback = 0) const;
  // The key map of a record type, looked up under the names a deployment may use
  // ("keyMapAccountInfo", "accountInfoKeyMap"); an empty map when there is none, so fields
  // then travel under their own names.
  const Dict& keyMapFor(std::string_view typeName) const;
  // Wire key path of one field of a record type.
  std::string fieldKey(std::string_view typeName, std::string_view field) const;

  // Record mapping in both directions, over dotted key paths.
  // fields (by field name) -> wire dictionary.
  Dict toWire(std::string_view typeName, const Dict& fields) const;
  // One field read from a wire dictionary.
  const Value& fromWire(std::string_view typeName, const Value& wire, std::string_view field) const;

  // Replaces ${entry} with the entry's text, so configuration can refer to deployment values.
  std::string expand(std::string_view text) const;

 private:
  Dict entries_;
  std::string bundlePath_;
};

// Dotted-path helpers shared by the mapping and the handlers.
const Value& valueAtPath(const Value& root, std::string_view dottedPath);
void setAtPath(Dict& root, std::string_view dottedPath, Value value);

}  // namespace sandbox
