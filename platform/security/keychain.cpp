#include "platform/security/keychain.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/foundation/base64.h"
#include "platform/foundation/files.h"
#include "platform/security/crypto.h"

namespace platform {

namespace {

constexpr const char* kSuffix = ".json";
constexpr unsigned kFileMode = 0600;
constexpr unsigned kFolderMode = 0700;
// Long past any write in progress: a temporary file this old is stale whoever owns its id now.
constexpr double kStaleTemporaryAge = 3600;
// Leaves room for the suffix and the temporary-file tail under the usual 255-byte name limit.
constexpr std::size_t kMaxEncodedName = 160;

bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode would not survive the JSON file.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

Bytes toBytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// What a write killed half-way leaves beside the items (a complete copy of a service's items,
// tokens included) goes when the keychain opens; a folder others could read is closed to them.
void openFolder(const std::string& folder) {
  if (folder.empty()) return;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  if ((st.st_mode & 077) != 0) ::chmod(folder.c_str(), st.st_mode & kFolderMode);
  files::removeStaleTemporaryFiles(folder, kStaleTemporaryAge);
}

}  // namespace

Keychain::Keychain(std::string folder) : folder_(std::move(folder)) {
  openFolder(folder_);
}

Keychain& Keychain::shared() {
  static Keychain instance;
  return instance;
}

void Keychain::setFolder(std::string folder) {
  std::lock_guard lock(mutex_);
  folder_ = std::move(folder);
  openFolder(folder_);
}

std::string Keychain::folder() const {
  std::lock_guard lock(mutex_);
  return folder_;
}

std::string Keychain::encodeFileName(std::string_view name) {
  if (name.empty()) return "_";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 (c == '.' && i > 0);
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  if (out.size() > kMaxEncodedName) {
    // '~' never appears in a plain encoding, so a shortened name cannot meet a full one.
    out.resize(kMaxEncodedName - 33);
    out += "~" + crypto::hex(crypto::md5(name));
  }
  return out;
}

std::string Keychain::pathForService(std::string_view service) const {
  std::lock_guard lock(mutex_);
  if (folder_.empty()) return {};
  return files::joinPath(folder_, encodeFileName(service) + kSuffix);
}

Dict Keychain::loadItems(std::string_view service) const {
  Dict items;
  if (folder_.empty()) return items;
  auto text = files::readText(files::joinPath(folder_, encodeFileName(service) + kSuffix));
  if (!text) return items;
  Value doc = Value::parseJson(*text);
  // A file that belongs to another service (a digest collision) or that is unreadable counts
  // as holding nothing; the next write replaces it.
  if (doc["service"].textOr() != service || !doc["items"].list()) return items;
  for (const Value& item : *doc["items"].list()) {
    const std::string* account = item["account"].text();
    if (!account) continue;
    if (const std::string* t = item["text"].text()) {
      items.set(*account, Value(toBytes(*t)));
    } else if (const std::string* d = item["data"].text()) {
      if (auto bytes = base64::decode(*d)) items.set(*account, Value(std::move(*bytes)));
    }
  }
  return items;
}

bool Keychain::storeItems(std::string_view service, const Dict& items) const {
  if (folder_.empty()) return false;
  std::string path = files::joinPath(folder_, encodeFileName(service) + kSuffix);
  if (items.empty()) return files::removeFile(path) || !files::exists(path);
  if (!files::makeDirectories(folder_, kFolderMode)) return false;
  List list;
  list.reserve(items.size());
  for (const auto& [account, value] : items) {
    const Bytes& data = *value.bytes();
    std::string_view asText(reinterpret_cast<const char*>(data.data()), data.size());
    // Texts stay readable in the file; anything else is kept as Base64.
    if (isValidUtf8(asText))
      list.push_back(Dict{{"account", account}, {"text", std::string(asText)}});
    else
      list.push_back(Dict{{"account", account}, {"data", base64::encode(data)}});
  }
  Value doc(Dict{{"service", std::string(service)}, {"items", std::move(list)}});
  return files::writeFileAtomically(path, doc.toJson(true), kFileMode);
}

std::optional<Bytes> Keychain::read(std::string_view service, std::string_view account) const {
  std::lock_guard lock(mutex_);
  Dict items = loadItems(service);
  const Value* v = items.find(account);
  if (!v || !v->bytes()) return std::nullopt;
  return *v->bytes();
}

std::optional<std::string> Keychain::readText(std::string_view service, std::string_view account) const {
  auto bytes = read(service, account);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

bool Keychain::write(std::string_view service, std::string_view account, const Bytes& data) {
  // Names travel as JSON text in the file; bytes that are not UTF-8 would come back altered.
  if (!isValidUtf8(service) || !isValidUtf8(account)) return false;
  std::lock_guard lock(mutex_);
  Dict items = loadItems(service);
  items.set(std::string(account), Value(data));
  return storeItems(service, items);
}

bool Keychain::writeText(std::string_view service, std::string_view account, std::string_view text) {
  return write(service, account, toBytes(text));
}

bool Keychain::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  Dict items = loadItems(service);
  if (!items.erase(account)) return false;
  return storeItems(service, items);
}

std::vector<std::string> Keychain::accounts(std::string_view service) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& entry : loadItems(service)) out.push_back(entry.first);
  return out;
}

bool Keychain::removeService(std::string_view service) {
  std::lock_guard lock(mutex_);
  if (folder_.empty()) return false;
  std::string path = files::joinPath(folder_, encodeFileName(service) + kSuffix);
  if (!files::exists(path)) return false;
  bool had = !loadItems(service).empty();
  return files::removeFile(path) && had;
}

std::vector<std::string> Keychain::services() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  if (folder_.empty()) return out;
  std::string_view suffix(kSuffix);
  for (const std::string& name : files::listDirectory(folder_)) {
    // Skips the temporary files of a write in progress (they end in ".tmp-...").
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    auto text = files::readText(files::joinPath(folder_, name));
    if (!text) continue;
    Value doc = Value::parseJson(*text);
    const std::string* service = doc["service"].text();
    if (service && encodeFileName(*service) + kSuffix == name && doc["items"].list() &&
        !doc["items"].list()->empty())
      out.push_back(*service);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace platform
