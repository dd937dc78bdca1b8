/*
 * Implements the dynamic Value, its insertion-ordered Dict, and their conversions to numbers and
 * readable text. Dict keeps its entries in a vector and, once it is large enough, a hash index
 * from key to position, which every change of positions must keep in step. Lookups that miss
 * return one shared absent value instead of failing, so they can be chained. Conversions fall back
 * to the caller's default when the kind does not fit.
 */
#include "platform/foundation/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace platform {

namespace {
// Below this many entries a linear scan beats hashing.
constexpr std::size_t kIndexThreshold = 16;
}  // namespace

std::string Object::description() const {
  char buf[40];
  std::snprintf(buf, sizeof buf, "<Object %p>", static_cast<const void*>(this));
  return buf;
}

// ---- Dict ----

Dict::Dict(std::initializer_list<Entry> entries) {
  entries_.reserve(entries.size());
  // Going through set() keeps keys unique: a repeated key keeps its first position and takes the
  // last value.
  for (const auto& e : entries) set(e.first, e.second);
}

Dict::Dict(const Dict& other) : entries_(other.entries_) {
  if (other.index_) rebuildIndex();
}

Dict& Dict::operator=(const Dict& other) {
  if (this != &other) {
    entries_ = other.entries_;
    index_.reset();
    // The index is built from this dictionary's own entries; the old one was dropped because its
    // positions described the previous contents.
    if (entries_.size() >= kIndexThreshold) rebuildIndex();
  }
  return *this;
}

Dict::~Dict() = default;

// Returns the position in entries_, or -1. When an index exists it is trusted alone, so an entry
// missing from it would not be found.
std::ptrdiff_t Dict::indexOf(std::string_view key) const {
  if (index_) {
    auto it = index_->find(key);
    return it == index_->end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
  }
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].first == key) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

void Dict::rebuildIndex() {
  index_ = std::make_unique<std::unordered_map<std::string, std::size_t, StringHash, std::equal_to<>>>();
  index_->reserve(entries_.size() * 2);
  for (std::size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].first, i);
}

// The pointer refers into the entry vector, so adding or erasing entries can invalidate it.
const Value* Dict::find(std::string_view key) const {
  auto i = indexOf(key);
  return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].second;
}

Value* Dict::find(std::string_view key) {
  auto i = indexOf(key);
  return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].second;
}

const Value& Dict::operator[](std::string_view key) const {
  const Value* v = find(key);
  return v ? *v : Value::absent();
}

// Replaces in place when the key exists, keeping its position, and appends otherwise. The returned
// reference is valid until entries are next added or erased.
Value& Dict::set(std::string key, Value value) {
  auto i = indexOf(key);
  if (i >= 0) {
    auto& slot = entries_[static_cast<std::size_t>(i)].second;
    slot = std::move(value);
    return slot;
  }
  // Must precede the append: the key is moved away there, and the size before it is the new
  // entry's position.
  if (index_) index_->emplace(key, entries_.size());
  entries_.emplace_back(std::move(key), std::move(value));
  // The 16th entry triggers the first build, which also covers the 15 before it.
  if (!index_ && entries_.size() >= kIndexThreshold) rebuildIndex();
  return entries_.back().second;
}

bool Dict::erase(std::string_view key) {
  auto i = indexOf(key);
  if (i < 0) return false;
  entries_.erase(entries_.begin() + i);
  // Erasing shifts every later entry down by one, so the stored positions are stale. The index is
  // rebuilt, or dropped when 15 or fewer entries remain.
  if (index_) {
    if (entries_.size() >= kIndexThreshold)
      rebuildIndex();
    else
      index_.reset();
  }
  return true;
}

void Dict::clear() {
  entries_.clear();
  index_.reset();
}

// Order does not matter: with equal sizes and unique keys, finding each entry in the other
// dictionary is enough.
bool Dict::operator==(const Dict& other) const {
  if (size() != other.size()) return false;
  for (const auto& [k, v] : entries_) {
    const Value* o = other.find(k);
    if (!o || !(*o == v)) return false;
  }
  return true;
}

// ---- Value ----

Value::Value(unsigned long i) : Value(static_cast<unsigned long long>(i)) {}

// Values above the signed 64-bit maximum are kept as doubles and may be rounded:
// 18446744073709551615 becomes 18446744073709551616.
Value::Value(unsigned long long i) {
  if (i <= static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()))
    v_ = static_cast<std::int64_t>(i);
  else
    v_ = static_cast<double>(i);
}

Value::Value(Error e) : v_(std::make_shared<const Error>(std::move(e))) {}

const Error* Value::error() const {
  auto p = std::get_if<std::shared_ptr<const Error>>(&v_);
  return p ? p->get() : nullptr;
}

// One static instance, so the lookups that return references always have something that outlives
// the call.
const Value& Value::absent() {
  static const Value kAbsent;
  return kAbsent;
}

std::string Value::textOr(std::string fallback) const {
  if (auto s = text()) return *s;
  return fallback;
}

std::int64_t Value::intOr(std::int64_t fallback) const {
  switch (kind()) {
    case Kind::Int:
      return std::get<std::int64_t>(v_);
    case Kind::Bool:
      return std::get<bool>(v_) ? 1 : 0;
    case Kind::Double: {
      double d = std::get<double>(v_);
      if (!std::isfinite(d)) return fallback;
      // Both bounds are 2^63 in size. Casting a double outside the integer range is undefined, so
      // such values are clamped first; others lose their fraction toward zero, 2.9 to 2 and -2.9
      // to -2.
      if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
      if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
      return static_cast<std::int64_t>(d);
    }
    default:
      return fallback;
  }
}

double Value::doubleOr(double fallback) const {
  switch (kind()) {
    case Kind::Int:
      return static_cast<double>(std::get<std::int64_t>(v_));
    case Kind::Double:
      return std::get<double>(v_);
    case Kind::Bool:
      return std::get<bool>(v_) ? 1.0 : 0.0;
    default:
      return fallback;
  }
}

bool Value::boolOr(bool fallback) const {
  switch (kind()) {
    case Kind::Bool:
      return std::get<bool>(v_);
    case Kind::Int:
      return std::get<std::int64_t>(v_) != 0;
    case Kind::Double:
      // NaN compares unequal to zero and therefore reads as true.
      return std::get<double>(v_) != 0.0;
    default:
      return fallback;
  }
}

const Value& Value::operator[](std::string_view key) const {
  if (auto d = dict()) return (*d)[key];
  return absent();
}

const Value& Value::at(std::size_t index) const {
  if (auto l = list(); l && index < l->size()) return (*l)[index];
  return absent();
}

// Follows dictionary keys separated by dots. For "a.b", "a" must hold a dictionary, in which "b"
// is looked up. A key that itself contains a dot cannot be reached this way, and an empty path
// looks up the empty key.
const Value& Value::atPath(std::string_view path) const {
  const Value* cur = this;
  while (true) {
    auto dot = path.find('.');
    const Value& next = (*cur)[path.substr(0, dot)];
    if (dot == std::string_view::npos) return next;
    if (!next.isDict()) return absent();
    cur = &next;
    path.remove_prefix(dot + 1);
  }
}

bool Value::operator==(const Value& other) const {
  if (kind() != other.kind()) {
    // 1 and 1.0 are the same number.
    if ((isInt() && other.isDouble()) || (isDouble() && other.isInt())) return doubleOr() == other.doubleOr();
    return false;
  }
  switch (kind()) {
    case Kind::Error:
      // Errors are held by shared pointer, so comparing the variants would compare addresses; this
      // compares the contents.
      return *error() == *other.error();
    default:
      return v_ == other.v_;
  }
}

namespace {
// Two lower-case digits per byte between angle brackets: the bytes 0F A0 give "<0fa0>", and no
// bytes give "<>".
std::string hexOf(const Bytes& b) {
  static const char* kHex = "0123456789abcdef";
  std::string s;
  s.reserve(b.size() * 2 + 2);
  s.push_back('<');
  for (auto c : b) {
    s.push_back(kHex[c >> 4]);
    s.push_back(kHex[c & 15]);
  }
  s.push_back('>');
  return s;
}

// A number's text as the platform writes it: whole numbers in plain digits, however large ("12",
// "100000000000000000000"), never "12.0" or "1e+20"; other numbers in their shortest form that
// reads back the same ("2.5").
std::string numberText(double d) {
  if (!std::isfinite(d) || d != std::trunc(d)) return Value(d).toJson(false);
  // The shortest digits that read back as d, then the exponent spelled out as zeros.
  char buf[40];
  // For 120 this writes "1.2e+02": the digits are "12", the exponent is 2, and 2 - (2 - 1) = 1
  // zero is appended. For 1e20 the single digit "1" gets 20 zeros.
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);  // the sign stays in front
  std::string_view exp = sci.substr(e + 1);
  // from_chars does not accept a leading plus sign, so it is removed first.
  if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
  // The minus sign sits in digits but is not a digit, so it is left out of the count.
  std::size_t significant = digits.size() - (digits[0] == '-' ? 1 : 0);
  int zeros = exponent - static_cast<int>(significant - 1);
  if (zeros > 0) digits.append(static_cast<std::size_t>(zeros), '0');
  return digits;
}

}  // namespace

// Text is returned bare, without quotes. Kinds not listed here use their compact JSON form.
std::string Value::description() const {
  switch (kind()) {
    case Kind::Absent:
      return "(absent)";
    case Kind::Null:
      return "null";
    case Kind::Text:
      return *text();
    case Kind::Bytes:
      return hexOf(*bytes());
    case Kind::Error:
      return error()->description();
    case Kind::Object: {
      auto& o = *object();
      // An object value may hold a null pointer, which is written as "null".
      return o ? o->description() : "null";
    }
    case Kind::Double:
      return numberText(doubleOr());
    default:
      return toJson(false);
  }
}

std::string Error::description() const {
  std::string s = "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + message + "\"";
  // The user info is appended only when there is some, as JSON.
  if (!userInfo.empty()) s += " UserInfo=" + Value(userInfo).toJson(false);
  return s;
}

// Only these four ASCII characters count as blank, so the answer does not depend on the locale; an
// empty text is blank.
bool isBlank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return false;
  return true;
}

// A value that is not text counts as blank, so the number 5 does too.
bool isBlank(const Value& v) {
  auto s = v.text();
  return !s || isBlank(std::string_view(*s));
}

}  // namespace platform
