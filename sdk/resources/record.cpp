#include "sdk/resources/record.h"

#include <unordered_map>

#include "sdk/resources/record_mapping.h"

namespace sdk {

const std::vector<const FieldInfo*>& RecordType::fields() const {
  std::call_once(allFieldsOnce_, [this] {
    for (const RecordType* t = this; t; t = t->base)
      for (const auto& f : t->ownFields) {
        bool seen = false;
        for (const FieldInfo* g : allFields_)
          if (g->name == f.name) {
            seen = true;
            break;
          }
        if (!seen) allFields_.push_back(&f);
      }
  });
  return allFields_;
}

const FieldInfo* RecordType::field(std::string_view fieldName) const {
  for (const FieldInfo* f : fields())
    if (f->name == fieldName) return f;
  return nullptr;
}

const RecordType* RecordType::listElementType(std::string_view fieldName) const {
  for (const RecordType* t = this; t; t = t->base)
    for (const auto& [name, resolve] : t->listElementTypes)
      if (name == fieldName) return &resolve();
  return nullptr;
}

bool RecordType::isKindOf(const RecordType& other) const {
  for (const RecordType* t = this; t; t = t->base)
    if (t == &other) return true;
  return false;
}

namespace records {
namespace {
struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, const RecordType*, platform::StringHash, std::equal_to<>> types;
};
Registry& registry() {
  static auto* r = new Registry();  // outlives every static record type
  return *r;
}
}  // namespace

void registerType(const RecordType& type) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.types.emplace(type.name, &type);
}

const RecordType* findType(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.types.find(name);
  return it == r.types.end() ? nullptr : it->second;
}
}  // namespace records

std::string Record::description() const {
  return Value(mapping::toDictionary(*this)).toJson();
}

namespace detail {
bool fitsNumber(const Value& v) {
  return v.isNumber();
}
}  // namespace detail

}  // namespace sdk
