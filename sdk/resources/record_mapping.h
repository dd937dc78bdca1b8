// The generic mapping between records and JSON dictionaries, driven by each record type's
// field list, key map (a dictionary entry of the string table: field name → key path, dots
// selecting nested dictionaries) and list element types.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/resources/record.h"

namespace sdk::mapping {

// Absent (nullptr) unless the value is a dictionary.
std::shared_ptr<Record> fromDictionary(const RecordType& type, const Value& value);
template <class T>
std::shared_ptr<T> fromDictionary(const Value& value) {
  return std::static_pointer_cast<T>(fromDictionary(T::staticType(), value));
}

// Records of the dictionary elements of a list, in order; empty unless the value is a list.
std::vector<std::shared_ptr<Record>> fromArray(const RecordType& type, const Value& value);
template <class T>
std::vector<std::shared_ptr<T>> fromArray(const Value& value) {
  std::vector<std::shared_ptr<T>> out;
  for (auto& r : fromArray(T::staticType(), value)) out.push_back(std::static_pointer_cast<T>(std::move(r)));
  return out;
}

Dict toDictionary(const Record& record);

std::vector<std::string> fieldNames(const RecordType& type);
std::optional<std::string> fieldTypeName(const RecordType& type, std::string_view fieldName);

// One value for one field (see the record type's declarations for what fits where).
Value convertValue(const Value& value, std::string_view fieldName, std::string_view keyPath,
                   const std::optional<std::string>& typeName, const RecordType& owner, const Dict& source);
// Texts and numbers to the field's type.
Value convertScalar(const Value& value, const std::optional<std::string>& typeName);

// Read and write a field by name; writing a name the record does not have is ignored.
Value valueForKey(const Record& record, std::string_view fieldName);
void setValueForKey(Record& record, std::string_view fieldName, const Value& value);

// The key map of a type: the dictionary held by its key-map entry in the string table, or an
// empty dictionary. Where the maps come from is pluggable (the resource loader installs the
// string table; tests install their own).
using KeyMapSource = std::function<const Dict*(std::string_view entryName)>;
// An empty source restores the default (the resource loader's string table).
void setKeyMapSource(KeyMapSource source);
// Drops what was cached per type for the current key maps (the loader calls it when its string
// table is reset; a source that changes its dictionaries in place calls it too).
void keyMapsChanged();
const Dict& keyMap(const RecordType& type);

}  // namespace sdk::mapping
