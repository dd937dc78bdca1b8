// The resource bundle beside the program and the tables read from it. Every file is parsed once
// per process (on first use) and kept; records are built from the kept objects on each request,
// so callers keep the records they need.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"
#include "platform/graphics/image.h"
#include "sdk/resources/record_mapping.h"

namespace sdk {

// The bundle marker: its type name is the bundle's base name, recorded when the program loads.
struct SdkResources {
  static constexpr const char* kTypeName = "SdkResources";
};

// The recorded bundle name (until the runtime configuration holds it as resourceBundleName).
struct ResourceBundle {
  static std::string name();
  static void setName(std::string name);
};

class ResourceLoader {
 public:
  // The string table's file name inside the bundle.
  static constexpr const char* kStringTableFileName = "SdkStrings.json";

  // <app>/<bundle name>.bundle, absent when it does not exist.
  static std::optional<std::string> bundlePath();
  // The file's JSON, plain or scrambled; absent when it cannot be read or parsed either way.
  static Value readJsonFile(const std::string& path);
  // The first supported language found inside the device's first preferred language, else
  // the first supported language; empty pieces of the list are no language, and a list of
  // none gives the empty text.
  static std::string pickLanguage();

  template <class T>
  static std::shared_ptr<T> loadStringTableAs() {
    return filled<T>(stringTableObject());
  }
  template <class T>
  static std::shared_ptr<T> loadLocalizedTableAs() {
    return filled<T>(localizedObject());
  }
  template <class T>
  static std::vector<std::shared_ptr<T>> loadListAs() {
    return mapping::fromArray<T>(listObject());
  }

  // The named bundle image, plain or scrambled; absent when there is none.
  static platform::graphics::ImagePtr bundleImage(const std::optional<std::string>& name);

  // The kept objects (absent when missing or unreadable).
  static const Value& stringTableObject();
  static const Value& localizedObject();  // key → text in the chosen language
  static const Value& listObject();

  // Tests only, by convention: forget the kept objects, and read another bundle folder from now on (absent:
  // the app's bundle again). Not for use while other threads read tables.
  static void resetForTesting();
  static void setBundlePathForTesting(std::optional<std::string> path);

 private:
  template <class T>
  static std::shared_ptr<T> filled(const Value& object) {
    auto r = mapping::fromDictionary<T>(object);
    return r ? r : std::make_shared<T>();  // a missing file gives a table of empty entries
  }
};

}  // namespace sdk
