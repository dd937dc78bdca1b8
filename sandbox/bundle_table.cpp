/*
 * Finds a deployment's string table on disk and translates records between their field names and
 * the keys that table prescribes. load searches the given folder and then its *.bundle subfolders,
 * and the dictionary it finds ends up in entries_, which the lookups only read. toWire writes
 * through setAtPath and fromWire reads through valueAtPath; both take their path from fieldKey, so
 * one key map serves both directions. A type or field without a mapping falls back to its own
 * name.
 */
#include "sandbox/bundle_table.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/foundation/files.h"

namespace sandbox {

namespace {

// Bundle files are plain JSON or scrambled: 16 key bytes, then data XOR key[i mod 16].
Value readJsonFile(const std::string& path) {
  auto bytes = platform::files::readFile(path);
  // A missing file, one over 32 MiB and one that does not parse all give the same empty Value, so
  // the caller simply moves on to the next file.
  if (!bytes || bytes->size() > (32u << 20)) return {};
  Value v = Value::parseJson(*bytes);
  // Only a dictionary or list counts as plain JSON; a bare scalar falls through to the
  // unscrambling attempt.
  if (v.isDict() || v.isList()) return v;
  if (bytes->size() <= 16) return {};
  platform::Bytes plain(bytes->begin() + 16, bytes->end());
  // The key index counts from the start of the data, not of the file: file byte 16 uses key byte
  // 0, and file byte 33 (i = 17) uses key byte 1.
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] ^= (*bytes)[i % 16];
  v = Value::parseJson(plain);
  return (v.isDict() || v.isList()) ? v : Value();
}

bool looksLikeStringTable(const Value& v) {
  return v.isDict() && v["codeSuccess"].isText() && v["keyCode"].isText();
}

// The first match in directory order wins, and subfolders are not entered.
std::optional<Dict> findStringTable(const std::string& folder) {
  for (const auto& name : platform::files::listDirectory(folder)) {
    std::string path = platform::files::joinPath(folder, name);
    if (platform::files::isDirectory(path)) continue;
    Value v = readJsonFile(path);
    if (looksLikeStringTable(v)) return *v.dict();
  }
  return std::nullopt;
}

// The size test comes first because the unsigned subtraction would wrap around for a string
// shorter than the suffix.
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Record fields that hold records of their own, so the mapping can use their key maps too.
const std::map<std::pair<std::string, std::string>, std::string>& nestedTypes() {
  // Keyed by owner type and field; the value names the type whose key map applies one level down.
  // AccountInfo leads to itself, so the recursion in toWire ends only where the data stops
  // nesting.
  static const std::map<std::pair<std::string, std::string>, std::string> t = {
      {{"FeatureConfig", "themeColors"}, "ThemeColors"},
      {{"FeatureConfig", "floatingBall"}, "FloatingBallConfig"},
      {{"FeatureConfig", "socialIds"}, "SocialIds"},
      {{"FeatureConfig", "serviceLinks"}, "ServiceLinks"},
      {{"OrderResult", "channels"}, "PayChannel"},
      {{"AccountInfo", "linkedAccounts"}, "AccountInfo"},
  };
  return t;
}

}  // namespace

// Walks dictionaries only, so a list on the way gives the absent value. The result refers into
// root and is valid no longer than root is.
const Value& valueAtPath(const Value& root, std::string_view path) {
  const Value* cur = &root;
  while (true) {
    auto dot = path.find('.');
    std::string_view part = path.substr(0, dot);
    const Dict* d = cur->dict();
    if (!d) return Value::absent();
    const Value* next = d->find(part);
    if (!next) return Value::absent();
    cur = next;
    if (dot == std::string_view::npos) return *cur;
    path.remove_prefix(dot + 1);
  }
}

// Creates the dictionaries missing on the way: "a.b.c" on an empty root gives
// {"a":{"b":{"c":value}}}.
void setAtPath(Dict& root, std::string_view path, Value value) {
  Dict* cur = &root;
  while (true) {
    auto dot = path.find('.');
    if (dot == std::string_view::npos) {
      cur->set(std::string(path), std::move(value));
      return;
    }
    std::string part(path.substr(0, dot));
    Value* next = cur->find(part);
    // A value that is not a dictionary is replaced here: after "a" = 1, setting "a.b" = 2 leaves
    // {"a":{"b":2}}.
    if (!next || !next->isDict()) next = &cur->set(part, Dict{});
    cur = next->dict();
    path.remove_prefix(dot + 1);
  }
}

std::optional<BundleTable> BundleTable::load(const std::string& dir, std::string* error) {
  // The folder itself is tried first, so a table lying directly in it wins over one in a *.bundle
  // subfolder.
  std::vector<std::string> candidates{dir};
  for (const auto& name : platform::files::listDirectory(dir)) {
    if (endsWith(name, ".bundle")) candidates.push_back(platform::files::joinPath(dir, name));
  }
  for (const auto& folder : candidates) {
    if (!platform::files::isDirectory(folder)) continue;
    if (auto table = findStringTable(folder)) {
      BundleTable t = fromDict(std::move(*table));
      t.bundlePath_ = folder;
      return t;
    }
  }
  if (error) *error = "no string table (a JSON object with codeSuccess and keyCode) found in " + dir;
  return std::nullopt;
}

BundleTable BundleTable::fromDict(Dict entries) {
  BundleTable t;
  t.entries_ = std::move(entries);
  return t;
}

// Numbers are answered too, in their printed form; entries of other kinds give the fallback.
std::string BundleTable::text(std::string_view entry, std::string fallback) const {
  const Value* v = entries_.find(entry);
  if (v && v->isText()) return *v->text();
  if (v && (v->isInt() || v->isDouble())) return v->description();
  return fallback;
}

bool BundleTable::has(std::string_view entry) const {
  return entries_.contains(entry);
}

std::int64_t BundleTable::integer(std::string_view entry, std::int64_t fallback) const {
  const Value* v = entries_.find(entry);
  if (!v) return fallback;
  if (v->isNumber()) return v->intOr(fallback);
  if (v->isText()) {
    try {
      // stoll reads leading digits, so "42abc" gives 42; text without a number or out of range
      // throws and gives the fallback.
      return std::stoll(*v->text());
    } catch (...) {
      return fallback;
    }
  }
  return fallback;
}

// Tries the names in order and skips an entry that is not a dictionary. The result refers into
// entries_ or to a static empty map, so it must not outlive the table.
const Dict& BundleTable::keyMapFor(std::string_view typeName) const {
  static const Dict empty;
  std::string type(typeName);
  std::string lower = type;
  if (!lower.empty()) lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
  // Deployments name a few maps after the answer section rather than the record type.
  static const std::map<std::string, std::string, std::less<>> aliases = {{"ApiPathTable", "keyMapApiPaths"}};
  std::string alias = aliases.count(type) ? aliases.at(type) : std::string();
  for (const std::string& name : {"keyMap" + type, lower + "KeyMap", alias}) {
    if (name.empty()) continue;
    const Value* v = entries_.find(name);
    if (v && v->isDict()) return *v->dict();
  }
  return empty;
}

std::string BundleTable::fieldKey(std::string_view typeName, std::string_view field) const {
  const Value& key = keyMapFor(typeName)[field];
  return key.isText() && !key.text()->empty() ? *key.text() : std::string(field);
}

Dict BundleTable::toWire(std::string_view typeName, const Dict& fields) const {
  Dict out;
  for (const auto& [field, value] : fields) {
    // A field without a value is left out of the result instead of being sent as null.
    if (value.isNone()) continue;
    Value v = value;
    auto nested = nestedTypes().find({std::string(typeName), field});
    if (nested != nestedTypes().end()) {
      if (v.isDict()) {
        v = toWire(nested->second, *v.dict());
      } else if (v.isList()) {
        // Elements that are not dictionaries pass through unchanged and keep their place in the
        // list.
        List l;
        for (const auto& e : *v.list())
          l.push_back(e.isDict() ? Value(toWire(nested->second, *e.dict())) : e);
        v = std::move(l);
      }
    }
    // The keys of this table are data, not field names, so they stay as they are and only the
    // records behind them are mapped.
    if (typeName == "FeatureConfig" && field == "loginMethodTable" && v.isDict()) {
      Dict table;
      for (const auto& [type, method] : *v.dict()) {
        table.set(type, method.isDict() ? Value(toWire("LoginMethod", *method.dict())) : method);
      }
      v = std::move(table);
    }
    std::string key = fieldKey(typeName, field);
    // Linked accounts mapped to another key are also stored under "accounts". This copy has to be
    // made before the next statement moves v away.
    if (typeName == "AccountInfo" && field == "linkedAccounts" && key != "accounts")
      setAtPath(out, "accounts", v);
    setAtPath(out, key, std::move(v));
  }
  return out;
}

const Value& BundleTable::fromWire(std::string_view typeName, const Value& wire,
                                   std::string_view field) const {
  return valueAtPath(wire, fieldKey(typeName, field));
}

// Works in one pass and does not expand inserted text again. With x = "1", "a${x}b" becomes "a1b";
// an unknown name stays as written, and so does everything from an unclosed "${" on.
std::string BundleTable::expand(std::string_view in) const {
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    auto start = in.find("${", i);
    if (start == std::string_view::npos) break;
    auto end = in.find('}', start + 2);
    if (end == std::string_view::npos) break;
    out.append(in.substr(i, start - i));
    std::string_view name = in.substr(start + 2, end - start - 2);
    if (has(name))
      out += text(name);
    else
      out.append(in.substr(start, end - start + 1));
    i = end + 1;
  }
  out.append(in.substr(i));
  return out;
}

}  // namespace sandbox
