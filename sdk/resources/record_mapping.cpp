/*
 * Converts between JSON dictionaries and records by walking the field list of a record type.
 * Inward, fromDictionary creates the record, takes the type's cached plan (key paths split, nested
 * types resolved), reads each value along its path and converts it before the field's setter gets
 * it; nested dictionaries and list elements come back through the same function. Outward,
 * toDictionary reads the key map directly and rebuilds nested dictionaries from dotted paths. The
 * key map source, the generation counter and the plan cache are shared by the whole process, and a
 * plan is reused only while its key map address and generation both still match.
 */
#include "sdk/resources/record_mapping.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "sdk/resources/resource_loader.h"

namespace sdk::mapping {

namespace {

// keyMap hands this out by reference, so it has to outlive the call.
const Dict& emptyDict() {
  static const Dict kEmpty;
  return kEmpty;
}

// ---- key maps ----

struct KeyMapState {
  std::mutex mutex;
  std::shared_ptr<const KeyMapSource> source;  // none: the loader's string table
};
KeyMapState& keyMapState() {
  // Never deleted, so the mutex stays usable for code that runs while static objects are being
  // destroyed.
  static auto* s = new KeyMapState();
  return *s;
}

// Copies the source pointer under the lock but calls it after the lock is released. A slow source
// then holds up no other thread, a source that itself calls setKeyMapSource does not deadlock, and
// the copy keeps the function alive if it is replaced meanwhile. The returned dictionary is
// borrowed, not owned.
const Dict* lookUpKeyMap(std::string_view entryName) {
  std::shared_ptr<const KeyMapSource> source;
  {
    auto& s = keyMapState();
    std::lock_guard lock(s.mutex);
    source = s.source;
  }
  if (source) return (*source)(entryName);
  return ResourceLoader::stringTableObject()[entryName].dict();
}

// ---- per-type plans ----
//
// What fromDictionary needs per field (the key path, split once, and the resolved types) only
// changes with the key map, so it is kept per type for the key map it was built from.

struct FieldPlan {
  const FieldInfo* field;
  std::string keyPath;
  std::vector<std::string_view> parts;      // into keyPath; empty when it has no dots
  const RecordType* recordType = nullptr;   // named by the field's type name
  const RecordType* elementType = nullptr;  // of list fields
};

// Not modified once cached, so threads can read it without a lock. A null keyMap means that the
// field names themselves serve as the keys.
struct Plan {
  const Dict* keyMap = nullptr;
  std::uint64_t generation = 0;
  std::vector<FieldPlan> fields;
};

std::atomic<std::uint64_t> gGeneration{1};

struct PlanCache {
  std::mutex mutex;
  std::unordered_map<const RecordType*, std::shared_ptr<const Plan>> plans;
};
PlanCache& planCache() {
  static auto* c = new PlanCache();
  return *c;
}

// The field's own accessor wins over the lookup by type name. Null is an ordinary result and makes
// convertResolved leave a dictionary as it is.
const RecordType* namedRecordType(const FieldInfo& f) {
  if (f.recordType) return &f.recordType();  // also registers the type on first use
  if (!f.typeName) return nullptr;
  return records::findType(*f.typeName);
}

std::shared_ptr<const Plan> buildPlan(const RecordType& type, const Dict* km, std::uint64_t generation) {
  auto plan = std::make_shared<Plan>();
  plan->keyMap = km;
  plan->generation = generation;
  for (const FieldInfo* f : type.fields()) {
    // The field name is the default key; a missing, non-text or empty key map entry leaves it in
    // place.
    FieldPlan fp{f, f->name, {}, nullptr, nullptr};
    if (km)
      if (auto path = (*km)[f->name].text(); path && !path->empty()) fp.keyPath = *path;
    fp.recordType = namedRecordType(*f);
    fp.elementType = type.listElementType(f->name);
    plan->fields.push_back(std::move(fp));
  }
  // Split after the moves above so the views point at the stored texts.
  for (auto& fp : plan->fields) {
    if (fp.keyPath.find('.') == std::string::npos) continue;
    std::string_view rest = fp.keyPath;
    while (true) {
      // For "a.b.c" this yields a, b and c: at the last part find returns npos, substr takes the
      // whole rest and the loop ends.
      auto dot = rest.find('.');
      fp.parts.push_back(rest.substr(0, dot));
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
  }
  return plan;
}

// Returns the cached plan if it was built from the same key map address in the same generation,
// else builds a new one. The address alone would not reveal a dictionary that was edited in place.
std::shared_ptr<const Plan> planFor(const RecordType& type) {
  const Dict* km = type.keyMapEntry.empty() ? nullptr : lookUpKeyMap(type.keyMapEntry);
  auto generation = gGeneration.load(std::memory_order_acquire);
  auto& cache = planCache();
  {
    std::lock_guard lock(cache.mutex);
    auto it = cache.plans.find(&type);
    if (it != cache.plans.end() && it->second->keyMap == km && it->second->generation == generation)
      return it->second;
  }
  // Built without holding the lock, since resolving field types runs code outside this cache. Two
  // threads may therefore build the same plan; the later store wins, and the shared_ptr each
  // caller holds keeps its plan alive while it iterates.
  auto plan = buildPlan(type, km, generation);
  std::lock_guard lock(cache.mutex);
  cache.plans[&type] = plan;
  return plan;
}

// Opens every part but the last as a dictionary: for a.b.c it enters a, then b, and reads c. A
// step that is missing or is no dictionary ends the walk with the absent value. The result is a
// reference that may point into d, so d must outlive its use.
const Value& valueAt(const Dict& d, const FieldPlan& fp) {
  if (fp.parts.empty()) return d[fp.keyPath];
  const Dict* cur = &d;
  for (std::size_t i = 0; i + 1 < fp.parts.size(); ++i) {
    cur = (*cur)[fp.parts[i]].dict();
    if (!cur) return Value::absent();
  }
  return (*cur)[fp.parts.back()];
}

// A dictionary becomes a record when a type with a create function is known, else it passes
// through unchanged. In a list with an element type only the dictionary elements are converted and
// the others copied, so length and order are kept. Everything else, a list without an element type
// included, goes on to convertScalar.
Value convertResolved(const Value& value, const std::optional<std::string>& typeName,
                      const RecordType* recordType, const RecordType* elementType) {
  if (value.isDict()) {
    if (!recordType || !recordType->create) return value;
    auto r = fromDictionary(*recordType, value);
    return r ? Value(std::static_pointer_cast<platform::Object>(r)) : Value();
  }
  if (auto l = value.list(); l && elementType) {
    List out;
    out.reserve(l->size());
    for (const auto& e : *l) {
      if (e.isDict()) {
        auto r = fromDictionary(*elementType, e);
        out.push_back(r ? Value(std::static_pointer_cast<platform::Object>(r)) : Value());
      } else {
        out.push_back(e);
      }
    }
    return Value(std::move(out));
  }
  return convertScalar(value, typeName);
}

// ---- text to number, the way the platform's text reads them ----

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view skipSpaces(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  return s;
}

// Decides by the first character left after spaces, one sign and leading zeros: "-007" is reduced
// to "7" and is true, "0" is reduced to nothing and is false, "no" is false.
bool boolOfText(std::string_view text) {
  std::string_view s = skipSpaces(text);
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  while (!s.empty() && s.front() == '0') s.remove_prefix(1);
  if (!s.empty()) {
    char c = s.front();
    if (c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9')) return true;
  }
  std::string lower;
  lower.reserve(text.size());
  for (char c : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return lower == "yes" || lower == "true";
}

// The leading integer; 0 when none; clamped to the 64-bit range.
std::int64_t leadingInteger(std::string_view text) {
  std::string_view s = skipSpaces(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    unsigned digit = static_cast<unsigned>(c - '0');
    // Tested before multiplying, because a magnitude that had already wrapped around could not be
    // told from a valid one.
    if (magnitude > (UINT64_MAX - digit) / 10) {
      overflow = true;
      break;
    }
    magnitude = magnitude * 10 + digit;
  }
  // The negative range reaches one further: 9223372036854775808 is clamped to INT64_MAX without a
  // sign, but with a minus it is exactly INT64_MIN.
  const std::uint64_t limit = negative ? static_cast<std::uint64_t>(INT64_MAX) + 1 : INT64_MAX;
  if (overflow || magnitude > limit) return negative ? INT64_MIN : INT64_MAX;
  // Negated as unsigned, since the magnitude of INT64_MIN has no positive signed counterpart to
  // negate.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// The leading decimal number; 0 when none.
double leadingDouble(std::string_view text) {
  std::string_view s = skipSpaces(text);
  // from_chars accepts a leading minus but rejects a plus.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double d = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity, underflow as zero, like the platform's reader.
    bool negative = !s.empty() && s.front() == '-';
    std::string_view digits = negative ? s.substr(1) : s;
    auto e = digits.find_first_of("eE");
    // from_chars reports both directions with the same error and leaves d untouched, so the
    // exponent's sign tells them apart: 1e-400 gives 0, 1e999 gives infinity.
    bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
    if (tiny) return negative ? -0.0 : 0.0;
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  if (ec != std::errc()) return 0;
  (void)ptr;
  return d;
}

// What a default number formatter reads: the whole text as one decimal number, else nothing.
Value numberOfText(std::string_view text) {
  std::string_view s = skipSpaces(text);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  if (s.empty()) return Value(0);
  std::string_view body = s;
  if (body.front() == '+') body.remove_prefix(1);
  if (body.empty()) return Value(0);
  std::int64_t i = 0;
  auto ri = std::from_chars(body.data(), body.data() + body.size(), i);
  if (ri.ec == std::errc() && ri.ptr == body.data() + body.size()) return Value(static_cast<long long>(i));
  double d = 0;
  auto rd = std::from_chars(body.data(), body.data() + body.size(), d, std::chars_format::fixed);
  // from_chars also reads "inf" and "nan"; isfinite turns those into 0.
  if (rd.ec == std::errc() && rd.ptr == body.data() + body.size() && std::isfinite(d)) return Value(d);
  return Value(0);
}

// Booleans are written as 1 or 0 and do not go through description().
std::string textOfNumber(const Value& v) {
  if (v.isBool()) return v.boolOr() ? "1" : "0";
  return v.description();
}

// The reverse of valueAt, creating the dictionaries it passes through. Storing 5 at "a.b" gives
// {"a": {"b": 5}}, and a later "a.c" joins the same inner dictionary. If "a" already holds
// something other than a dictionary, that value is replaced.
void storeAtPath(Dict& out, std::string_view key, Value value) {
  if (key.find('.') == std::string_view::npos) {
    out.set(std::string(key), std::move(value));
    return;
  }
  Dict* cur = &out;
  while (true) {
    auto dot = key.find('.');
    std::string_view part = key.substr(0, dot);
    if (dot == std::string_view::npos) {
      cur->set(std::string(part), std::move(value));
      return;
    }
    Value* slot = cur->find(part);
    if (!slot || !slot->isDict()) slot = &cur->set(std::string(part), Value(Dict{}));
    cur = slot->dict();
    key.remove_prefix(dot + 1);
  }
}

// Turns a record, or the records directly inside a list, into dictionaries, recursing through
// toDictionary. Lists within lists are not searched, and other values are returned as they are.
Value dictionaryForm(const Value& v) {
  if (auto r = v.objectAs<Record>()) return Value(toDictionary(*r));
  if (auto l = v.list()) {
    List out;
    out.reserve(l->size());
    for (const auto& e : *l) {
      if (auto r = e.objectAs<Record>())
        out.push_back(Value(toDictionary(*r)));
      else
        out.push_back(e);
    }
    return Value(std::move(out));
  }
  return v;
}

}  // namespace

// Fields whose value is missing keep whatever create() gave them, so defaults survive partial
// input. A type without a create function yields null even for a valid dictionary.
std::shared_ptr<Record> fromDictionary(const RecordType& type, const Value& value) {
  const Dict* d = value.dict();
  if (!d || !type.create) return nullptr;
  auto record = type.create();
  auto plan = planFor(type);
  for (const auto& fp : plan->fields) {
    const Value& raw = valueAt(*d, fp);
    if (raw.isNone()) continue;
    // Texts for text fields are by far the most common: skip the conversion copy.
    if (fp.field->kind == FieldKind::Text && raw.isText()) {
      fp.field->set(*record, raw);
      continue;
    }
    Value converted = convertResolved(raw, fp.field->typeName, fp.recordType, fp.elementType);
    if (!converted.isAbsent()) fp.field->set(*record, converted);
  }
  return record;
}

// Elements that are not dictionaries are dropped, so the result can be shorter than the list and
// its indexes need not match; list fields, converted by convertResolved, keep such elements.
std::vector<std::shared_ptr<Record>> fromArray(const RecordType& type, const Value& value) {
  std::vector<std::shared_ptr<Record>> out;
  if (auto l = value.list())
    for (const auto& e : *l)
      if (e.isDict())
        if (auto r = fromDictionary(type, e)) out.push_back(std::move(r));
  return out;
}

// Fields without a value are left out entirely. The rest are stored in field order, which matters
// when two key paths overlap, because storeAtPath may replace what an earlier field stored.
Dict toDictionary(const Record& record) {
  const RecordType& type = record.recordType();
  const Dict& km = keyMap(type);
  Dict out;
  out.reserve(type.fields().size());
  for (const FieldInfo* f : type.fields()) {
    Value v = f->get(record);
    if (v.isNone()) continue;
    std::string_view key = f->name;
    if (auto mapped = km[f->name].text(); mapped && !mapped->empty()) key = *mapped;
    storeAtPath(out, key, dictionaryForm(v));
  }
  return out;
}

std::vector<std::string> fieldNames(const RecordType& type) {
  std::vector<std::string> names;
  for (const FieldInfo* f : type.fields()) names.push_back(f->name);
  return names;
}

// The result is empty both for an unknown field and for a field declared without a type name.
std::optional<std::string> fieldTypeName(const RecordType& type, std::string_view fieldName) {
  const FieldInfo* f = type.field(fieldName);
  return f ? f->typeName : std::nullopt;
}

Value convertValue(const Value& value, std::string_view fieldName, std::string_view /*keyPath*/,
                   const std::optional<std::string>& typeName, const RecordType& owner,
                   const Dict& /*source*/) {
  const RecordType* recordType = nullptr;
  if (value.isDict() && typeName) {
    const FieldInfo* f = owner.field(fieldName);
    // Resolved only for dictionaries, as convertResolved does not look at the record type
    // otherwise. The field's accessor comes first, then the type name passed in.
    recordType = f && f->recordType ? &f->recordType() : records::findType(*typeName);
  }
  return convertResolved(value, typeName, recordType, owner.listElementType(fieldName));
}

// Text is parsed according to the type name, and text with no name or an unlisted one stays text.
// Numbers change only when the field wants NSString; they are not narrowed to int or turned into
// BOOL here.
Value convertScalar(const Value& value, const std::optional<std::string>& typeName) {
  if (auto t = value.text()) {
    if (!typeName) return value;
    const std::string& n = *typeName;
    if (n == "NSString") return value;
    if (n == "BOOL") return Value(boolOfText(*t));
    if (n == "NSInteger") return Value(static_cast<long long>(leadingInteger(*t)));
    if (n == "int") {
      auto i = leadingInteger(*t);
      // Clamped rather than truncated: "3000000000" becomes 2147483647 and does not wrap to a
      // negative number.
      return Value(static_cast<long long>(i > INT32_MAX ? INT32_MAX : i < INT32_MIN ? INT32_MIN : i));
    }
    if (n == "double" || n == "float") return Value(leadingDouble(*t));
    if (n == "NSNumber") return numberOfText(*t);
    return value;
  }
  if (value.isNumber()) {
    if (typeName && *typeName == "NSString") return Value(textOfNumber(value));
    return value;
  }
  return value;
}

Value valueForKey(const Record& record, std::string_view fieldName) {
  const FieldInfo* f = record.recordType().field(fieldName);
  return f ? f->get(record) : Value();
}

// Passes the value to the setter without convertScalar, so the caller has to supply one that fits
// the field.
void setValueForKey(Record& record, std::string_view fieldName, const Value& value) {
  if (const FieldInfo* f = record.recordType().field(fieldName)) f->set(record, value);
}

void setKeyMapSource(KeyMapSource source) {
  {
    auto& s = keyMapState();
    std::lock_guard lock(s.mutex);
    // An empty function is stored as a null pointer, which is what lookUpKeyMap tests before
    // falling back to the string table; calling an empty std::function would throw.
    s.source = source ? std::make_shared<const KeyMapSource>(std::move(source)) : nullptr;
  }
  keyMapsChanged();
}

// Makes all cached plans stale without touching the cache: planFor finds the old generation and
// rebuilds a type's plan at its next use.
void keyMapsChanged() {
  gGeneration.fetch_add(1, std::memory_order_acq_rel);
}

const Dict& keyMap(const RecordType& type) {
  if (type.keyMapEntry.empty()) return emptyDict();
  const Dict* km = lookUpKeyMap(type.keyMapEntry);
  return km ? *km : emptyDict();
}

}  // namespace sdk::mapping
