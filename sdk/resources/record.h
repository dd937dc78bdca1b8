// Records: plain field sets filled from JSON dictionaries and turned back into them by one
// generic mapping (record_mapping.h). A record type declares its fields once:
//
//   struct LoginMethod : sdk::RecordOf<LoginMethod> {
//     static constexpr const char* kTypeName = "LoginMethod";
//     static constexpr const char* kKeyMapEntry = "keyMapLoginMethod";  // optional
//     sdk::Text type;
//     bool enabled = false;
//     static void describe(sdk::Fields<LoginMethod>& f) {
//       f.add("type", &LoginMethod::type).add("enabled", &LoginMethod::enabled);
//     }
//   };
//
// Field kinds follow the member's C++ type:
//   Text (optional text) "NSString"     bool "BOOL"        std::int64_t "NSInteger"
//   std::int32_t "int"                  double "double"    float "float"
//   NumberValue "NSNumber"              ListValue "NSArray" DictValue "NSDictionary"
//   std::shared_ptr<R> (R a record) → R's type name        platform::Value → no type name
// A list field may name the record type of its elements: f.list<Element>("items", &T::items).
// A derived record passes its base as the second template argument: RecordOf<UiTheme, TableModel>;
// its own fields come first, then the base's.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/foundation/value.h"

namespace sdk {

using platform::Dict;
using platform::List;
using platform::Value;

// An optional text: absent differs from empty (absent members are left out of dictionaries).
using Text = std::optional<std::string>;
// The text, or an empty text when absent.
inline const std::string& str(const Text& t) {
  static const std::string kEmpty;
  return t ? *t : kEmpty;
}

// Value-typed fields that only take one kind of value; the wrapper keeps the field kind visible
// to the declaration. Absent until set.
struct NumberValue {
  Value value;  // an integer, double or bool when set
};
struct ListValue {
  Value value;  // a list when set
  const List& items() const {
    static const List kEmpty;
    auto l = value.list();
    return l ? *l : kEmpty;
  }
};
struct DictValue {
  Value value;  // a dictionary when set
  const Dict& entries() const {
    static const Dict kEmpty;
    auto d = value.dict();
    return d ? *d : kEmpty;
  }
};

class Record;
struct RecordType;

enum class FieldKind { Text, Bool, Int64, Int32, Double, Float, Number, Record, List, Dict, Any };

struct FieldInfo {
  std::string name;
  FieldKind kind;
  // "NSString", "BOOL", "NSInteger", "int", "double", "float", "NSNumber", "NSArray",
  // "NSDictionary", or the record type's name; absent for Any.
  std::optional<std::string> typeName;
  // Reads the field; absent when the field holds nothing (an absent text, an unset value).
  std::function<Value(const Record&)> get;
  // Stores a value; answers false and leaves the field as it was when the value's kind does
  // not fit the field (a dictionary for a text field, a list for a record field).
  std::function<bool(Record&, const Value&)> set;
  // For record fields: the field's record type (resolved on use, so a type may hold itself).
  const RecordType& (*recordType)() = nullptr;
};

struct RecordType {
  std::string name;
  const RecordType* base = nullptr;
  std::vector<FieldInfo> ownFields;
  // Name of the string-table entry holding this type's key map; empty when it has none.
  std::string keyMapEntry;
  // Field name → element record type, for list fields (resolved on use, so a type may list
  // itself).
  std::vector<std::pair<std::string, const RecordType& (*)()>> listElementTypes;
  std::function<std::shared_ptr<Record>()> create;

  // Own fields first, then each base's, a name that occurs twice taken once.
  const std::vector<const FieldInfo*>& fields() const;
  const FieldInfo* field(std::string_view fieldName) const;
  const RecordType* listElementType(std::string_view fieldName) const;
  bool isKindOf(const RecordType& other) const;

  mutable std::vector<const FieldInfo*> allFields_;  // built once (see fields())
  mutable std::once_flag allFieldsOnce_;
};

// Types by name, for list element types and nested records named in tables.
namespace records {
void registerType(const RecordType& type);
const RecordType* findType(std::string_view name);
}  // namespace records

class Record : public platform::Object {
 public:
  virtual const RecordType& recordType() const = 0;
  virtual std::shared_ptr<Record> clone() const = 0;
  std::string description() const override;  // the record's dictionary form as JSON
};

template <class T>
class Fields;

namespace detail {
template <class T>
struct IsSharedRecord : std::false_type {};
template <class R>
struct IsSharedRecord<std::shared_ptr<R>> : std::bool_constant<std::is_base_of_v<Record, R>> {};

bool fitsNumber(const Value& v);
}  // namespace detail

template <class T, class Base = Record>
class RecordOf : public Base {
 public:
  static const RecordType& staticType() {
    static const RecordType* t = [] {
      auto* rt = new RecordType();  // lives for the process, like the types themselves
      rt->name = T::kTypeName;
      if constexpr (!std::is_same_v<Base, Record>) rt->base = &Base::staticType();
      if constexpr (requires { T::kKeyMapEntry; }) rt->keyMapEntry = T::kKeyMapEntry;
      rt->create = [] { return std::static_pointer_cast<Record>(std::make_shared<T>()); };
      Fields<T> f(*rt);
      T::describe(f);
      records::registerType(*rt);
      return rt;
    }();
    return *t;
  }
  const RecordType& recordType() const override { return staticType(); }
  std::shared_ptr<Record> clone() const override { return std::make_shared<T>(static_cast<const T&>(*this)); }
};

template <class T>
class Fields {
 public:
  explicit Fields(RecordType& type) : type_(type) {}

  template <class M>
  Fields& add(std::string name, M T::*member) {
    FieldInfo fi;
    fi.name = std::move(name);
    if constexpr (std::is_same_v<M, Text>) {
      fi.kind = FieldKind::Text;
      fi.typeName = "NSString";
      fi.get = [member](const Record& r) {
        auto& v = self(r).*member;
        return v ? Value(*v) : Value();
      };
      fi.set = [member](Record& r, const Value& v) {
        auto s = v.text();
        if (!s) return false;
        self(r).*member = *s;
        return true;
      };
    } else if constexpr (std::is_same_v<M, bool>) {
      fi.kind = FieldKind::Bool;
      fi.typeName = "BOOL";
      fi.get = [member](const Record& r) { return Value(self(r).*member); };
      fi.set = [member](Record& r, const Value& v) {
        if (!detail::fitsNumber(v)) return false;
        self(r).*member = v.boolOr();
        return true;
      };
    } else if constexpr (std::is_same_v<M, std::int64_t> || std::is_same_v<M, std::int32_t>) {
      fi.kind = std::is_same_v<M, std::int64_t> ? FieldKind::Int64 : FieldKind::Int32;
      fi.typeName = std::is_same_v<M, std::int64_t> ? "NSInteger" : "int";
      fi.get = [member](const Record& r) { return Value(static_cast<long long>(self(r).*member)); };
      fi.set = [member](Record& r, const Value& v) {
        if (!detail::fitsNumber(v)) return false;
        self(r).*member = static_cast<M>(v.intOr());
        return true;
      };
    } else if constexpr (std::is_same_v<M, double> || std::is_same_v<M, float>) {
      fi.kind = std::is_same_v<M, double> ? FieldKind::Double : FieldKind::Float;
      fi.typeName = std::is_same_v<M, double> ? "double" : "float";
      fi.get = [member](const Record& r) { return Value(static_cast<double>(self(r).*member)); };
      fi.set = [member](Record& r, const Value& v) {
        if (!detail::fitsNumber(v)) return false;
        self(r).*member = static_cast<M>(v.doubleOr());
        return true;
      };
    } else if constexpr (std::is_same_v<M, NumberValue>) {
      fi.kind = FieldKind::Number;
      fi.typeName = "NSNumber";
      fi.get = [member](const Record& r) { return (self(r).*member).value; };
      fi.set = [member](Record& r, const Value& v) {
        if (!detail::fitsNumber(v)) return false;
        (self(r).*member).value = v;
        return true;
      };
    } else if constexpr (std::is_same_v<M, ListValue>) {
      fi.kind = FieldKind::List;
      fi.typeName = "NSArray";
      fi.get = [member](const Record& r) { return (self(r).*member).value; };
      fi.set = [member](Record& r, const Value& v) {
        if (!v.isList()) return false;
        (self(r).*member).value = v;
        return true;
      };
    } else if constexpr (std::is_same_v<M, DictValue>) {
      fi.kind = FieldKind::Dict;
      fi.typeName = "NSDictionary";
      fi.get = [member](const Record& r) { return (self(r).*member).value; };
      fi.set = [member](Record& r, const Value& v) {
        if (!v.isDict()) return false;
        (self(r).*member).value = v;
        return true;
      };
    } else if constexpr (std::is_same_v<M, Value>) {
      fi.kind = FieldKind::Any;
      fi.get = [member](const Record& r) { return self(r).*member; };
      fi.set = [member](Record& r, const Value& v) {
        self(r).*member = v;
        return true;
      };
    } else if constexpr (detail::IsSharedRecord<M>::value) {
      using R = typename M::element_type;
      fi.kind = FieldKind::Record;
      fi.typeName = std::string(R::kTypeName);
      fi.recordType = &R::staticType;
      fi.get = [member](const Record& r) {
        auto& p = self(r).*member;
        return p ? Value(std::static_pointer_cast<platform::Object>(p)) : Value();
      };
      fi.set = [member](Record& r, const Value& v) {
        auto p = v.objectAs<R>();
        if (!p) return false;
        self(r).*member = std::move(p);
        return true;
      };
    } else {
      static_assert(sizeof(M) == 0, "unsupported record field type");
    }
    type_.ownFields.push_back(std::move(fi));
    return *this;
  }

  // A list field whose dictionary elements become records of type E.
  template <class E>
  Fields& list(std::string name, ListValue T::*member) {
    type_.listElementTypes.emplace_back(name, &E::staticType);
    return add(std::move(name), member);
  }

 private:
  static T& self(Record& r) { return static_cast<T&>(r); }
  static const T& self(const Record& r) { return static_cast<const T&>(r); }
  RecordType& type_;
};

// Records of type R inside a list value (elements of other kinds are skipped).
template <class R>
std::vector<std::shared_ptr<R>> recordsIn(const ListValue& list) {
  std::vector<std::shared_ptr<R>> out;
  for (const auto& v : list.items())
    if (auto r = v.objectAs<R>()) out.push_back(std::move(r));
  return out;
}

}  // namespace sdk
