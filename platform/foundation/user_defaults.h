// User defaults: the app's persistent key-value preferences.
//
// One JSON file (an object of Values) at a given path, read on first use. Every change is
// written at once, atomically, so a crash never leaves half a file. Registered defaults are the
// fallbacks of a read (the device's languages and locale among them); they are never written.
// All operations are thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace platform {

class UserDefaults {
 public:
  // Defaults kept in `path`; an empty path keeps them in memory only.
  explicit UserDefaults(std::string path = {});
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // The app's defaults; Environment::setUp points them at
  // <container>/Library/Preferences/<bundle id>.json.
  static UserDefaults& standard();
  // Points standard() at `path` and forgets what it had read and registered (tests, set-up).
  static void resetStandard(std::string path = {});

  std::string path() const;

  // The stored value, else the registered default; absent when neither exists.
  Value value(std::string_view key) const;
  bool contains(std::string_view key) const;  // stored or registered
  // Stores a value (absent or null removes the key). Values that JSON cannot carry (objects,
  // errors, also nested) are refused; bytes read back as Base64 text and dates as seconds, as
  // JSON carries them. False when refused or the file could not be written
  // (the value is then still kept in memory for this run).
  bool set(std::string_view key, Value value);
  // Removes a stored value (a registered default stays visible); false only when the file
  // could not be written.
  bool remove(std::string_view key);

  // Typed reads: the fallback when the value is missing or not of a fitting kind. Numbers
  // convert between integer, double and bool; texts are not parsed.
  std::optional<std::string> text(std::string_view key) const;
  bool boolValue(std::string_view key, bool fallback = false) const;
  std::int64_t integer(std::string_view key, std::int64_t fallback = 0) const;
  double doubleValue(std::string_view key, double fallback = 0) const;
  bool setText(std::string_view key, std::string_view value) { return set(key, Value(value)); }
  bool setBool(std::string_view key, bool value) { return set(key, Value(value)); }
  bool setInteger(std::string_view key, std::int64_t value) {
    return set(key, Value(static_cast<long long>(value)));
  }
  bool setDouble(std::string_view key, double value) { return set(key, Value(value)); }

  // Fallback values for reads; later registrations replace earlier ones key by key.
  void registerDefaults(const Dict& defaults);
  // Stored values merged over the registered ones.
  Dict dictionaryRepresentation() const;
  // Forgets what was read, so the next use reads the file again (it may have been replaced or
  // deleted from outside, e.g. by a reinstall).
  void reload();

 private:
  void loadLocked() const;
  bool flushLocked() const;

  mutable std::mutex mutex_;
  std::string path_;
  mutable bool loaded_ = false;
  mutable Dict values_;
  Dict registered_;
};

}  // namespace platform
