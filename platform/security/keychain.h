// The device keychain: generic-password items grouped by service, each item a piece of data
// under an account name (the key).
//
// Stored under the device's keychain folder, one file per service, readable by the owner only
// (0600) and replaced atomically on every change, so a crash leaves the old or the new items,
// never half of them. The folder lives outside the app container, so items survive a reinstall.
// Service names are encoded into file names: any text (slashes, "..", control characters) stays
// a single file inside the folder.
//
// Opening a folder (the constructor, setFolder) tightens an existing folder to the owner only
// and removes the temporary files of writes that were killed half-way (see
// files::removeStaleTemporaryFiles: their writer is gone, or they are over an hour old).
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/value.h"

namespace platform {

class Keychain {
 public:
  // A keychain in `folder` (made on the first write, mode 0700; opened as above when it exists).
  explicit Keychain(std::string folder = {});
  Keychain(const Keychain&) = delete;
  Keychain& operator=(const Keychain&) = delete;

  // The device's keychain; Environment::setUp points it at <device>/keychain. Until then it has
  // no folder: reads find nothing and writes fail.
  static Keychain& shared();

  void setFolder(std::string folder);
  std::string folder() const;

  // The data of an item; absent when there is none or the service file cannot be read.
  std::optional<Bytes> read(std::string_view service, std::string_view account) const;
  // The data as text (bytes are taken as UTF-8 as they are).
  std::optional<std::string> readText(std::string_view service, std::string_view account) const;

  // Adds or replaces an item; false when it could not be stored (the old items stay).
  bool write(std::string_view service, std::string_view account, const Bytes& data);
  bool writeText(std::string_view service, std::string_view account, std::string_view text);

  // Deletes an item; answers whether it was there and the change was stored. Deleting the last
  // item of a service deletes the service's file.
  bool remove(std::string_view service, std::string_view account);
  // The account names of a service, in the order they were first written.
  std::vector<std::string> accounts(std::string_view service) const;
  // Deletes every item of a service; answers whether there was anything to delete.
  bool removeService(std::string_view service);
  // The services that hold items, sorted.
  std::vector<std::string> services() const;

  // The file that holds a service's items (whether or not it exists).
  std::string pathForService(std::string_view service) const;
  // The file-name form of a service name: letters, digits, '.' and '-' as they are, any other
  // byte (and a leading '.') as %XX, the empty name as "_"; very long names end in a digest so
  // the name stays within file-system limits.
  static std::string encodeFileName(std::string_view name);

 private:
  Dict loadItems(std::string_view service) const;  // caller holds mutex_
  bool storeItems(std::string_view service, const Dict& items) const;

  mutable std::mutex mutex_;
  std::string folder_;
};

}  // namespace platform
