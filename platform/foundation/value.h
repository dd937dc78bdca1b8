// Value: the platform's object graph (what the phone platform would call a property list with
// extras). Every structured datum that crosses a module boundary is a Value: JSON documents,
// notification payloads, page parameters, error user info.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

class Value;
struct Error;

using Bytes = std::vector<std::uint8_t>;
using List = std::vector<Value>;

// Opaque reference to a live object carried inside a Value (a web view in a page parameter, a
// completion in a notice dictionary, a record in a mapped list). Compared by identity.
class Object {
 public:
  virtual ~Object() = default;
  virtual std::string description() const;
};
using ObjectRef = std::shared_ptr<Object>;

// A point in time as seconds since 1970-01-01 00:00:00 UTC.
struct Date {
  double secondsSince1970 = 0;
  bool operator==(const Date&) const = default;
};

// Heterogeneous string hashing so lookups by string_view do not allocate.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Insertion-ordered dictionary from text to Value. Setting an existing key replaces its value
// in place (the key keeps its position). Large dictionaries keep a hash index so lookups stay
// O(1); small ones are scanned, which is faster for the typical ten-key JSON object.
class Dict {
 public:
  using Entry = std::pair<std::string, Value>;

  Dict() = default;
  Dict(std::initializer_list<Entry> entries);
  Dict(const Dict& other);
  Dict(Dict&& other) noexcept = default;
  Dict& operator=(const Dict& other);
  Dict& operator=(Dict&& other) noexcept = default;
  ~Dict();

  std::size_t size() const;
  bool empty() const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Pointer to the value under key, or nullptr.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // The value under key; an absent Value when missing.
  const Value& operator[](std::string_view key) const;

  // Inserts or replaces; answers the stored value.
  Value& set(std::string key, Value value);
  // Removes key; answers whether it was there.
  bool erase(std::string_view key);
  void clear();
  void reserve(std::size_t n);

  // (Defined after Value: a pair holding a Value needs Value complete.)
  std::vector<Entry>::const_iterator begin() const;
  std::vector<Entry>::const_iterator end() const;
  std::vector<Entry>::iterator begin();
  std::vector<Entry>::iterator end();
  const std::vector<Entry>& entries() const { return entries_; }

  // Order-insensitive equality (two JSON objects with the same members are equal).
  bool operator==(const Dict& other) const;

 private:
  std::ptrdiff_t indexOf(std::string_view key) const;
  void rebuildIndex();

  std::vector<Entry> entries_;
  std::unique_ptr<std::unordered_map<std::string, std::size_t, StringHash, std::equal_to<>>> index_;
};

class Value {
 public:
  enum class Kind { Absent, Null, Bool, Int, Double, Text, Bytes, List, Dict, Date, Error, Object };

  Value() = default;  // absent
  static Value null() {
    Value v;
    v.v_ = nullptr;
    return v;
  }

  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned long i);       // beyond int64 becomes a double
  Value(unsigned long long i);  // beyond int64 becomes a double
  Value(double d) : v_(d) {}
  Value(float f) : v_(static_cast<double>(f)) {}
  Value(const char* s) : v_(std::string(s ? s : "")) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Bytes b) : v_(std::move(b)) {}
  Value(List l) : v_(std::move(l)) {}
  Value(Dict d) : v_(std::move(d)) {}
  Value(Date d) : v_(d) {}
  Value(Error e);
  Value(ObjectRef o) : v_(std::move(o)) {}
  template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
  Value(std::shared_ptr<T> o) : v_(ObjectRef(std::move(o))) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isAbsent() const { return kind() == Kind::Absent; }
  bool isNull() const { return kind() == Kind::Null; }
  // Absent or null: "nothing there".
  bool isNone() const { return isAbsent() || isNull(); }
  bool isBool() const { return kind() == Kind::Bool; }
  bool isInt() const { return kind() == Kind::Int; }
  bool isDouble() const { return kind() == Kind::Double; }
  bool isNumber() const { return isInt() || isDouble() || isBool(); }
  bool isText() const { return kind() == Kind::Text; }
  bool isBytes() const { return kind() == Kind::Bytes; }
  bool isList() const { return kind() == Kind::List; }
  bool isDict() const { return kind() == Kind::Dict; }
  bool isDate() const { return kind() == Kind::Date; }
  bool isError() const { return kind() == Kind::Error; }
  bool isObject() const { return kind() == Kind::Object; }
  explicit operator bool() const { return !isNone(); }

  // Typed access: nullptr when the value is of another kind.
  const std::string* text() const { return std::get_if<std::string>(&v_); }
  std::string* text() { return std::get_if<std::string>(&v_); }
  const platform::Bytes* bytes() const { return std::get_if<platform::Bytes>(&v_); }
  const platform::List* list() const { return std::get_if<platform::List>(&v_); }
  platform::List* list() { return std::get_if<platform::List>(&v_); }
  const platform::Dict* dict() const { return std::get_if<platform::Dict>(&v_); }
  platform::Dict* dict() { return std::get_if<platform::Dict>(&v_); }
  const platform::Date* date() const { return std::get_if<platform::Date>(&v_); }
  const platform::Error* error() const;
  const ObjectRef* object() const { return std::get_if<ObjectRef>(&v_); }
  template <class T>
  std::shared_ptr<T> objectAs() const {
    auto o = object();
    return o ? std::dynamic_pointer_cast<T>(*o) : nullptr;
  }

  // Lenient reads: the fallback when the value is not of a fitting kind. Numbers convert
  // between integer, double and bool; texts are not parsed (use the record mapping for that).
  std::string textOr(std::string fallback = {}) const;
  std::int64_t intOr(std::int64_t fallback = 0) const;
  double doubleOr(double fallback = 0) const;
  bool boolOr(bool fallback = false) const;

  // Member of a dictionary / element of a list; an absent Value when there is none.
  const Value& operator[](std::string_view key) const;
  const Value& operator[](const char* key) const { return (*this)[std::string_view(key)]; }
  const Value& at(std::size_t index) const;
  // Value at a dotted key path ("a.b.c"); absent when any part is missing.
  const Value& atPath(std::string_view dottedPath) const;

  // Human-readable form, used by log formats' object placeholder and wherever a number becomes
  // text: texts as they are, numbers as the platform writes them (whole ones in plain digits,
  // "12" and "100000000000000000000", others in their shortest form), containers as compact
  // JSON, bytes as <hex>, errors with domain, code and message.
  std::string description() const;

  // JSON. Parsing never throws: invalid input (bad syntax, bad UTF-8, out-of-range numbers,
  // nesting deeper than 512, a tree that would take more memory than its budget) answers an
  // error value (domain "JSON"). Integers that fit int64 stay integers; other numbers are doubles.
  // The budget is what the values may allocate: by default twice the text, at least 64 MiB, so
  // a big answer of tiny elements fails instead of taking twenty times its size.
  static Value parseJson(std::string_view text);
  static Value parseJson(std::string_view text, std::size_t memoryBudget);
  static Value parseJson(const platform::Bytes& bytes);
  // Serialises as UTF-8 JSON. Absent members are left out, absent at top level writes null;
  // bytes as Base64 text, dates as seconds, errors and objects as their description;
  // non-finite doubles as null.
  std::string toJson(bool pretty = false) const;
  // The platform's strict writer: only null, booleans, finite numbers, texts, lists and
  // dictionaries. Anything else anywhere inside (a non-finite number, bytes, a date, an error,
  // an object) answers an error value (domain "JSON", code kJsonWriteInvalidCode) that says what
  // and where, and nothing is written; otherwise a text value holding the JSON.
  Value toJsonChecked(bool pretty = false) const;
  static constexpr std::int64_t kJsonWriteInvalidCode = -2;

  bool operator==(const Value& other) const;

  static const Value& absent();

 private:
  using Storage = std::variant<std::monostate, std::nullptr_t, bool, std::int64_t, double, std::string,
                               platform::Bytes, platform::List, platform::Dict, platform::Date,
                               std::shared_ptr<const platform::Error>, ObjectRef>;
  Storage v_;
};

inline std::size_t Dict::size() const {
  return entries_.size();
}
inline bool Dict::empty() const {
  return entries_.empty();
}
inline void Dict::reserve(std::size_t n) {
  entries_.reserve(n);
}
inline std::vector<Dict::Entry>::const_iterator Dict::begin() const {
  return entries_.begin();
}
inline std::vector<Dict::Entry>::const_iterator Dict::end() const {
  return entries_.end();
}
inline std::vector<Dict::Entry>::iterator Dict::begin() {
  return entries_.begin();
}
inline std::vector<Dict::Entry>::iterator Dict::end() {
  return entries_.end();
}

// An error: domain, signed code, message, optional user information.
struct Error {
  std::string domain;
  std::int64_t code = 0;
  std::string message;
  Dict userInfo;

  std::string description() const;
  bool operator==(const Error& other) const = default;
};

// The blank test: absent, null, not a text, or a text of only spaces and line breaks.
bool isBlank(const Value& v);
bool isBlank(std::string_view s);

}  // namespace platform
