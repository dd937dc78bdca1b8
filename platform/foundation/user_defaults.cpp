/*
 * Keeps stored values and registered fallbacks in two dictionaries behind one mutex, and mirrors
 * the stored ones to a JSON file. Reads and changes load the file on first need, and a change
 * rewrites it whole. The mutex is not recursive: the Locked helpers expect it to be held, and a
 * method must not call another locking method while holding it. Typed reads all go through
 * value(), which hands out a copy.
 */
#include "platform/foundation/user_defaults.h"

#include "platform/foundation/files.h"

namespace platform {

namespace {

// Objects and errors have no JSON form that reads back as the same thing.
bool storable(const Value& v) {
  // Containers are searched to any depth, so a dictionary holding a list with one error in it is
  // refused as a whole.
  switch (v.kind()) {
    case Value::Kind::Object:
    case Value::Kind::Error:
      return false;
    case Value::Kind::List:
      for (const Value& e : *v.list())
        if (!storable(e)) return false;
      return true;
    case Value::Kind::Dict:
      for (const auto& [k, e] : *v.dict())
        if (!storable(e)) return false;
      return true;
    default:
      return true;
  }
}

}  // namespace

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {}

UserDefaults& UserDefaults::standard() {
  static UserDefaults instance;
  return instance;
}

// Changes the one instance in place, so references obtained from standard() stay valid. The new
// file is read at the next use, not here.
void UserDefaults::resetStandard(std::string path) {
  UserDefaults& d = standard();
  std::lock_guard lock(d.mutex_);
  d.path_ = std::move(path);
  d.loaded_ = false;
  d.values_.clear();
  d.registered_.clear();
}

std::string UserDefaults::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

void UserDefaults::loadLocked() const {
  if (loaded_) return;
  // Set before reading, so a missing or malformed file is tried once and not on every access;
  // reload() or resetStandard() allows another try.
  loaded_ = true;
  values_.clear();
  if (path_.empty()) return;
  auto text = files::readText(path_);
  if (!text) return;
  Value doc = Value::parseJson(*text);
  // An unreadable file reads as empty; the next write replaces it with a sound one.
  if (Dict* d = doc.dict()) values_ = std::move(*d);
}

bool UserDefaults::flushLocked() const {
  // Without a path there is nothing to write, and this counts as success.
  if (path_.empty()) return true;
  return files::writeFileAtomically(path_, Value(values_).toJson(true));
}

Value UserDefaults::value(std::string_view key) const {
  std::lock_guard lock(mutex_);
  loadLocked();
  // Stored values hide registered ones. The pointer is good only while the lock is held, hence the
  // copy returned.
  if (const Value* v = values_.find(key)) return *v;
  if (const Value* v = registered_.find(key)) return *v;
  return {};
}

bool UserDefaults::contains(std::string_view key) const {
  return !value(key).isAbsent();
}

bool UserDefaults::set(std::string_view key, Value value) {
  // Must come before the lock is taken, as remove() locks the same mutex.
  if (value.isNone()) return remove(key);
  if (!storable(value)) return false;
  std::lock_guard lock(mutex_);
  loadLocked();
  values_.set(std::string(key), std::move(value));
  return flushLocked();
}

bool UserDefaults::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  loadLocked();
  // A key that was not stored leaves the file untouched.
  if (!values_.erase(key)) return true;
  return flushLocked();
}

std::optional<std::string> UserDefaults::text(std::string_view key) const {
  Value v = value(key);
  if (const std::string* t = v.text()) return *t;
  return std::nullopt;
}

bool UserDefaults::boolValue(std::string_view key, bool fallback) const {
  return value(key).boolOr(fallback);
}

std::int64_t UserDefaults::integer(std::string_view key, std::int64_t fallback) const {
  return value(key).intOr(fallback);
}

double UserDefaults::doubleValue(std::string_view key, double fallback) const {
  return value(key).doubleOr(fallback);
}

void UserDefaults::registerDefaults(const Dict& defaults) {
  std::lock_guard lock(mutex_);
  for (const auto& [k, v] : defaults) registered_.set(k, v);
}

Dict UserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  loadLocked();
  // Starting from the fallbacks lets stored values overwrite them: registered a=1, b=2 with stored
  // b=3 gives a=1, b=3.
  Dict out = registered_;
  for (const auto& [k, v] : values_) out.set(k, v);
  return out;
}

void UserDefaults::reload() {
  std::lock_guard lock(mutex_);
  loaded_ = false;
  values_.clear();
}

}  // namespace platform
