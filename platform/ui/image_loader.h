// Images from web addresses, downloaded once and kept: a memory cache (least recently used
// first out, bounded by pixel bytes and by count) in front of a disk cache in the app's caches
// folder (bounded by bytes, least recently used files first out).
//
// Transfers go through the platform's HTTP session, so the device's trusted certificates, host
// map and network state apply as they do to every other request. Downloads, disk reads and
// decoding run off the main thread; every result comes back on the main loop. Requests for an
// address already being fetched share the one transfer.
//
// This part needs only images and the network, not views or text; remote_image.h puts its
// results into image views and buttons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/graphics.h"

namespace platform::ui {

struct ImageCacheLimits {
  std::size_t memoryBytes = std::size_t(64) << 20;  // decoded pixels, 4 bytes each
  std::size_t memoryCount = 256;
  std::uint64_t diskBytes = std::uint64_t(128) << 20;
  // Larger answers are refused: an image cache has no use for them.
  std::size_t maximumDownloadBytes = std::size_t(16) << 20;
};

class ImageLoader {
 public:
  using Completion = std::function<void(ImagePtr image)>;  // null when the image could not be had

  using Limits = ImageCacheLimits;

  static ImageLoader& shared();
  // Tests: a new shared loader (memory cache and waiting callbacks of the old one are dropped;
  // the disk cache stays, as it would across launches).
  static void resetForTesting(Limits limits = {});

  explicit ImageLoader(Limits limits = {});
  ~ImageLoader();
  ImageLoader(const ImageLoader&) = delete;
  ImageLoader& operator=(const ImageLoader&) = delete;

  // Any thread. `completion` runs exactly once, on the main loop (never inside this call), with
  // the image from the memory cache, the disk cache or a download, in that order. Addresses
  // other than http(s) fail. A failed download is not remembered: the next call tries again.
  void loadImage(const std::string& url, Completion completion);

  // Main thread: the memory-cached image for the address, or null (no disk read, no transfer).
  ImagePtr cachedImage(const std::string& url) const;
  // Main thread: forgets the memory cache (as under memory pressure); the disk cache stays.
  void clearMemory();
  // The disk cache file of an address in the current app's caches folder (it may not exist).
  static std::string diskCachePath(const std::string& url);
  // The folder of the disk cache in the current app's caches folder.
  static std::string diskCacheFolder();

  // Pixels per point of an image from this address: 2 or 3 when the file name ends in "@2x" or
  // "@3x" before its extension, as resource files are named; 1 otherwise.
  static double scaleForUrl(const std::string& url);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform::ui
