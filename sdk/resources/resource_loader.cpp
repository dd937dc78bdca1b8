/*
 * Finds the resource bundle, reads its JSON files and images, and keeps the parsed tables for the
 * process. The string table comes first: its entries name the files of the localized texts and the
 * list, and hold the supported languages, so loading either of those tables loads the string table
 * too. Each table sits in its own OnceValue, filled on first request and emptied by a reset. The
 * bundle's name and path override share one mutex, separate from those caches.
 */
#include "sdk/resources/resource_loader.h"

#include <atomic>
#include <mutex>

#include "platform/device/environment.h"
#include "platform/foundation/files.h"
#include "sdk/resources/data_codec.h"
#include "sdk/resources/tables.h"

namespace sdk {

namespace {

struct BundleState {
  std::mutex mutex;
  std::string name;
  std::optional<std::string> pathOverride;
};
BundleState& bundleState() {
  // Created on first call, because setName already runs during static initialization, before main.
  static auto* s = new BundleState();
  return *s;
}

// The marker records itself before main, so the bundle's name never has to be spelled out.
const bool kMarkerRecorded = (ResourceBundle::setName(SdkResources::kTypeName), true);

// A value computed once and kept; a reset keeps the old value alive (readers may still hold
// references to it or to dictionaries inside it).
class OnceValue {
 public:
  template <class Load>
  const Value& get(Load load) {
    // The usual path takes no lock; this acquire pairs with the release store below, so a thread
    // that sees the pointer also sees the finished value.
    if (const Value* v = current_.load(std::memory_order_acquire)) return *v;
    std::lock_guard lock(mutex_);
    // Another thread may have completed the load while this one waited for the mutex.
    if (const Value* v = current_.load(std::memory_order_relaxed)) return *v;
    // The load runs with the mutex held, so it must not ask for the same cache again. The
    // localized and list loads do ask for the string table; the string table's load must never ask
    // for them, or two threads could deadlock. An absent result is kept as well, so a missing file
    // is not tried again until a reset.
    kept_.push_back(std::make_unique<Value>(load()));
    current_.store(kept_.back().get(), std::memory_order_release);
    return *kept_.back();
  }
  void reset() {
    std::lock_guard lock(mutex_);
    current_.store(nullptr, std::memory_order_release);
  }

 private:
  std::mutex mutex_;
  std::atomic<const Value*> current_{nullptr};
  std::vector<std::unique_ptr<Value>> kept_;
};

OnceValue& stringTableCache() {
  static auto* c = new OnceValue();
  return *c;
}
OnceValue& localizedCache() {
  static auto* c = new OnceValue();
  return *c;
}
OnceValue& listCache() {
  static auto* c = new OnceValue();
  return *c;
}

// Empty when there is no bundle; callers take that as having no file to read.
std::string inBundle(const std::string& name) {
  auto dir = ResourceLoader::bundlePath();
  if (!dir) return {};
  return platform::files::joinPath(*dir, name);
}

// A missing table, a missing entry and an entry that is not text all give the empty text.
std::string tableText(const char* entry) {
  const Value& v = ResourceLoader::stringTableObject()[entry];
  return v.isText() ? *v.text() : std::string();
}

}  // namespace

std::string ResourceBundle::name() {
  (void)kMarkerRecorded;
  auto& s = bundleState();
  std::lock_guard lock(s.mutex);
  return s.name;
}

void ResourceBundle::setName(std::string name) {
  auto& s = bundleState();
  std::lock_guard lock(s.mutex);
  s.name = std::move(name);
}

// An override replaces the app's bundle completely: if its folder does not exist the result is
// absent, with no fallback. The lock is released before ResourceBundle::name() is called, since
// that locks the same mutex, which is not recursive.
std::optional<std::string> ResourceLoader::bundlePath() {
  std::optional<std::string> override;
  {
    auto& s = bundleState();
    std::lock_guard lock(s.mutex);
    override = s.pathOverride;
  }
  if (override) {
    if (platform::files::isDirectory(*override)) return override;
    return std::nullopt;
  }
  std::string path = platform::Environment::shared().pathForResource(ResourceBundle::name(), "bundle");
  if (path.empty()) return std::nullopt;
  return path;
}

Value ResourceLoader::readJsonFile(const std::string& path) {
  auto bytes = platform::files::readFile(path);
  if (!bytes) return Value();
  Value v = Value::parseJson(*bytes);
  // Plain JSON is tried first; only content that fails to parse goes to the codec.
  if (!v.isError() && !v.isAbsent()) return v;
  return DataCodec::unscrambleJson(bytes);
}

// Takes the first listed language that occurs anywhere in the first preferred one, so list order
// decides: with "zh,zh-Hant" a device set to "zh-Hant-TW" gets "zh". Further preferred languages
// are not consulted, and spaces around the commas are not trimmed.
std::string ResourceLoader::pickLanguage() {
  const auto& preferred = platform::Environment::shared().profile().preferredLanguages;
  std::string supported = tableText("supportedLanguages");
  std::vector<std::string> candidates;
  for (std::size_t start = 0;;) {
    auto comma = supported.find(',', start);
    std::string c = supported.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // An empty piece (",en", "en,,ru") names no language; inside any tag it would match at once.
    if (!c.empty()) candidates.push_back(std::move(c));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (candidates.empty()) return {};
  if (!preferred.empty())
    for (const auto& c : candidates)
      if (preferred.front().find(c) != std::string::npos) return c;
  return candidates.front();
}

const Value& ResourceLoader::stringTableObject() {
  return stringTableCache().get([] {
    std::string path = inBundle(kStringTableFileName);
    return path.empty() ? Value() : readJsonFile(path);
  });
}

// Reduces the file from key → language → text to key → text for one language. The language is
// picked once, at load, so a later change on the device has no effect on the kept table.
const Value& ResourceLoader::localizedObject() {
  return localizedCache().get([] {
    std::string fileName = tableText("fileLocalizedTexts");
    std::string path = fileName.empty() ? std::string() : inBundle(fileName);
    Value file = path.empty() ? Value() : readJsonFile(path);
    const Dict* byKey = file.dict();
    if (!byKey) return Value();
    std::string language = pickLanguage();
    Dict out;
    out.reserve(byKey->size());
    for (const auto& [key, texts] : *byKey) {
      const Dict* perLanguage = texts.dict();
      if (!perLanguage) continue;
      // A key without a text in the chosen language is left out; no other language stands in for
      // it.
      if (const Value* text = perLanguage->find(language)) out.set(key, *text);
    }
    return Value(std::move(out));
  });
}

const Value& ResourceLoader::listObject() {
  return listCache().get([] {
    std::string fileName = tableText("fileListTable");
    std::string path = fileName.empty() ? std::string() : inBundle(fileName);
    return path.empty() ? Value() : readJsonFile(path);
  });
}

platform::graphics::ImagePtr ResourceLoader::bundleImage(const std::optional<std::string>& name) {
  if (!name) return nullptr;
  std::string path = inBundle(*name);
  if (!platform::isBlank(std::string_view(path)))
    if (auto image = platform::graphics::Image::fromFile(path)) return image;
  // Reached when the file did not load as an ordinary image; its raw bytes, or nothing if there is
  // no path, go to the codec.
  auto bytes = path.empty() ? std::nullopt : platform::files::readFile(path);
  return DataCodec::unscrambleImage(bytes);
}

void ResourceLoader::resetForTesting() {
  stringTableCache().reset();
  localizedCache().reset();
  listCache().reset();
  // The mapping's cached plans were built from key maps in the string table, so they are dropped
  // along with it.
  mapping::keyMapsChanged();
}

void ResourceLoader::setBundlePathForTesting(std::optional<std::string> path) {
  {
    auto& s = bundleState();
    std::lock_guard lock(s.mutex);
    s.pathOverride = std::move(path);
  }
  // Runs after the new path is stored, so that the next load reads the new folder; resetting first
  // would let a load in between keep tables from the old one.
  resetForTesting();
}

}  // namespace sdk
