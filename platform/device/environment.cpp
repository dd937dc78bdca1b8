/*
 * Keeps the one shared description of the running app and its simulated device, and derives from
 * it the paths where platform parts store their files. setUp fills it from two folders: it reads
 * the profile and the app's info, makes the storage folders, settles the vendor id and then points
 * the keychain and the user defaults at the result. setUpFresh builds a new temporary pair of
 * folders and goes through the same setUp. The path methods compute from the current folders at
 * each call, and give empty texts while no folder is set.
 */
#include "platform/device/environment.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "platform/security/crypto.h"
#include "platform/security/keychain.h"

namespace platform {

namespace {

constexpr const char* kDefaultTestBundleId = "test.sdk.app";

List textList(const std::vector<std::string>& texts) {
  List l;
  for (const auto& t : texts) l.emplace_back(t);
  return l;
}

// A bundle id from Info.json names a folder under apps/. Usual ids are used as they are; any
// other text is encoded, so no id can reach outside apps/ or name apps/ itself.
std::string containerName(const std::string& bundleId) {
  bool plain = !bundleId.empty() && bundleId != "." && bundleId != "..";
  // The cast matters: isalnum is undefined for negative values, which is what the bytes of
  // non-ASCII text are where char is signed.
  for (char c : bundleId)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) plain = false;
  return plain ? bundleId : Keychain::encodeFileName(bundleId);
}

// A missing Info.json, or one that holds no dictionary, gives an empty dictionary, so setUp goes
// on without the app's details.
Dict loadInfo(const std::string& appDir) {
  auto text = files::readText(files::joinPath(appDir, "Info.json"));
  if (!text) return {};
  Value doc = Value::parseJson(*text);
  if (Dict* d = doc.dict()) return std::move(*d);
  return {};
}

// Serves single files as well as folders. After a failure, part of the tree may already have been
// copied.
bool copyTree(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy(
      from, to, std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
      ec);
  return !ec;
}

// The mutex guards both the list and the flag, which records that the exit handler is registered.
struct FreshRoots {
  std::mutex mutex;
  std::vector<std::string> roots;
  bool removeAtExit = false;
};

FreshRoots& freshRoots() {
  static FreshRoots* roots = new FreshRoots;  // outlives the exit handlers
  return *roots;
}

void removeFreshRoots() {
  // Being set is enough, even to an empty value, for the folders to be kept.
  if (std::getenv("SDK_KEEP_TEST_DIRS")) return;
  auto& f = freshRoots();
  std::lock_guard lock(f.mutex);
  for (const auto& root : f.roots) files::removeAll(root);
  f.roots.clear();
}

std::string makeFreshRoot() {
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  std::string templ = ((ec ? std::filesystem::path("/tmp") : tmp) / "sdk-device-XXXXXX").string();
  // mkdtemp makes the folder and writes its name over the X's in templ, so the text returned is
  // the real path.
  if (::mkdtemp(templ.data())) return templ;
  // Without a temporary folder there is nowhere sound to go; a fixed name at least keeps the
  // caller away from the working directory's own files.
  std::string fallback = "/tmp/sdk-device-" + crypto::uuidString();
  files::makeDirectories(fallback);
  return fallback;
}
}  // namespace

void Environment::removeFreshFoldersAtExit() {
  auto& f = freshRoots();
  std::lock_guard lock(f.mutex);
  // The handler is registered once, however often this is called. It reads the list at exit, so
  // roots made later are removed too.
  if (f.removeAtExit) return;
  f.removeAtExit = true;
  std::atexit(removeFreshRoots);
}

Environment& Environment::shared() {
  // setUp refills this one object in place, so references to it stay valid and show the newest
  // set-up.
  static Environment instance;
  return instance;
}

Environment& Environment::setUp(const std::string& appDirIn, const std::string& deviceDirIn) {
  Environment& env = shared();
  // An empty name would put the device's files into whatever the working folder is.
  if (appDirIn.empty() || deviceDirIn.empty()) {
    std::fprintf(stderr, "Environment: an app folder and a device folder are both needed; nothing set up\n");
    return env;
  }
  // Absolute, so the folders stay the same whatever the working folder becomes later.
  std::error_code ec;
  std::string appDir = std::filesystem::absolute(appDirIn, ec).lexically_normal().string();
  std::string deviceDir = std::filesystem::absolute(deviceDirIn, ec).lexically_normal().string();
  env.appDir_ = appDir;
  env.deviceDir_ = deviceDir;
  files::makeDirectories(appDir);
  files::makeDirectories(deviceDir);

  Value doc;
  if (auto text = files::readText(files::joinPath(deviceDir, "device.json"))) doc = Value::parseJson(*text);
  env.profile_ = DeviceProfile::fromValue(doc);
  // The container's name comes from info_, so this has to precede the caches and preferences
  // folders, the vendor id and the defaults path.
  env.info_ = loadInfo(appDir);

  files::makeDirectories(env.keychainDir(), 0700);
  for (const std::string& dir : {env.photosDir(), env.servicesDir(), env.storeDir()})
    files::makeDirectories(dir);
  files::makeDirectories(env.cachesDir());
  files::makeDirectories(env.preferencesDir());

  if (env.profile_.vendorId.empty()) {
    // One id per app, kept beside the profile so every launch of the app sees the same one.
    std::string path = files::joinPath(deviceDir, "vendor-ids.json");
    Value ids;
    if (auto text = files::readText(path)) ids = Value::parseJson(*text);
    // A file that holds no dictionary counts as empty. Otherwise the other apps' ids stay in the
    // map and are written back with the new one.
    Dict map = ids.dict() ? *ids.dict() : Dict{};
    std::string bundle = env.bundleId();
    if (const std::string* known = map[bundle].text(); known && !known->empty()) {
      env.profile_.vendorId = *known;
    } else {
      env.profile_.vendorId = crypto::uuidString();
      map.set(bundle, env.profile_.vendorId);
      files::writeFileAtomically(path, Value(std::move(map)).toJson(true));
    }
  }

  // Both stores are shared by the whole process and must leave the folders of an earlier setUp.
  // resetStandard comes before registerDefaults, so the entries land in the new standard defaults.
  Keychain::shared().setFolder(env.keychainDir());
  UserDefaults::resetStandard(env.userDefaultsPath());
  // The system's own entries of the global domain, which every app's defaults can read.
  std::string region = env.profile_.region;
  std::string lang = env.profile_.preferredLanguages.empty() ? "en" : env.profile_.preferredLanguages.front();
  // A first language of "zh-Hans" is cut to "zh" and, with region "CN", gives the locale "zh_CN";
  // without a separator the whole text stays.
  lang = lang.substr(0, lang.find_first_of("-_"));
  UserDefaults::standard().registerDefaults(
      Dict{{"AppleLanguages", textList(env.profile_.preferredLanguages)},
           {"AppleLocale", region.empty() ? lang : lang + "_" + region}});
  return env;
}

Environment& Environment::setUpFresh(const DeviceProfile& profile, const std::string& appTemplate) {
  std::string root = makeFreshRoot();
  {
    // Listing the root does not yet remove it: that happens at exit, if removeFreshFoldersAtExit
    // was called.
    auto& f = freshRoots();
    std::lock_guard lock(f.mutex);
    f.roots.push_back(root);
  }
  std::string app = files::joinPath(root, "app");
  std::string device = files::joinPath(root, "device");
  files::makeDirectories(app);
  files::makeDirectories(device);

  bool haveInfo = false;
  if (!appTemplate.empty()) {
    std::string info = files::joinPath(appTemplate, "Info.json");
    if (files::exists(info)) haveInfo = copyTree(info, files::joinPath(app, "Info.json"));
    std::string resources = files::joinPath(appTemplate, "SdkResources.bundle");
    if (files::isDirectory(resources)) copyTree(resources, files::joinPath(app, "SdkResources.bundle"));
    // The store sandbox's product catalogue, when the template has one.
    std::string products = files::joinPath(appTemplate, "StoreProducts.json");
    if (files::exists(products)) copyTree(products, files::joinPath(app, "StoreProducts.json"));
  }
  // Also reached when copying the template's Info.json failed, so the app still gets a bundle id.
  if (!haveInfo) {
    Dict info{{"CFBundleIdentifier", kDefaultTestBundleId},
              {"CFBundleShortVersionString", "1.0.0"},
              {"CFBundleVersion", "1"},
              {"CFBundleName", "SdkTest"},
              {"CFBundleDisplayName", "SDK Test"}};
    files::writeFileAtomically(files::joinPath(app, "Info.json"), Value(std::move(info)).toJson(true));
  }
  // Has to be written before setUp, which reads the profile back from this file.
  files::writeFileAtomically(files::joinPath(device, "device.json"), profile.toValue().toJson(true));
  return setUp(app, device);
}

std::string Environment::bundleId() const {
  return info_["CFBundleIdentifier"].textOr();
}

std::string Environment::pathForResource(const std::string& name, const std::string& ext) const {
  if (appDir_.empty() || name.empty()) return {};
  // Name "logo" with ext "png" looks for logo.png in the app folder; an empty result means it is
  // not there.
  std::string path = files::joinPath(appDir_, ext.empty() ? name : name + "." + ext);
  return files::exists(path) ? path : std::string();
}

std::string Environment::containerDir() const {
  if (deviceDir_.empty()) return {};
  // For device folder "/d" and bundle id "test.sdk.app" this is "/d/apps/test.sdk.app".
  return files::joinPath(files::joinPath(deviceDir_, "apps"), containerName(bundleId()));
}
std::string Environment::cachesDir() const {
  return deviceDir_.empty() ? std::string() : files::joinPath(containerDir(), "Library/Caches");
}
std::string Environment::preferencesDir() const {
  return deviceDir_.empty() ? std::string() : files::joinPath(containerDir(), "Library/Preferences");
}
std::string Environment::userDefaultsPath() const {
  return deviceDir_.empty() ? std::string()
                            : files::joinPath(preferencesDir(), containerName(bundleId()) + ".json");
}
std::string Environment::receiptPath() const {
  return deviceDir_.empty() ? std::string() : files::joinPath(containerDir(), "StoreKit/receipt");
}

namespace {
std::string deviceChild(const std::string& deviceDir, const char* name) {
  // Empty stays empty, so no path is made from the name alone.
  return deviceDir.empty() ? std::string() : files::joinPath(deviceDir, name);
}
}  // namespace

std::string Environment::keychainDir() const {
  return deviceChild(deviceDir_, "keychain");
}
std::string Environment::photosDir() const {
  return deviceChild(deviceDir_, "photos");
}
std::string Environment::servicesDir() const {
  return deviceChild(deviceDir_, "services");
}
std::string Environment::storeDir() const {
  return deviceChild(deviceDir_, "store");
}
std::string Environment::openedUrlsPath() const {
  return deviceChild(deviceDir_, "opened-urls.jsonl");
}

// Removes the app's own container, with its caches, preferences and receipt. The keychain, photos,
// services, store and vendor id lie beside apps/ and outlast it.
void Environment::deleteAppContainer() {
  std::string container = containerDir();
  if (container.empty()) return;
  files::removeAll(container);
  // The app comes back as from a fresh install: empty folders, and defaults that are read
  // again rather than kept from the old container.
  files::makeDirectories(cachesDir());
  files::makeDirectories(preferencesDir());
  UserDefaults::standard().reload();
}

}  // namespace platform
