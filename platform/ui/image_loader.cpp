// The loader's state lives in a shared object that only the main thread touches. Work on the
// worker queue (disk reads and writes, decoding, the session's completions) carries copies of
// what it needs and a weak reference back, so the state is always released on the main thread
// and a loader torn down while work is out simply drops the late results.
#include "platform/ui/image_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/device/environment.h"
#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "platform/net/http_session.h"

namespace platform::ui {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderName = "ImageCache";

// A cache file is the address on the first line, then the image file's bytes. The name is a
// hash of the address; the stored address settles a collision (the other address misses).
std::uint64_t fnv1a(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string fileNameFor(const std::string& url) {
  char name[32];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(fnv1a(url)));
  return name;
}

bool isHttpUrl(const std::string& url) {
  auto starts = [&](std::string_view prefix) {
    if (url.size() <= prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    return true;
  };
  // A line break would end the stored address early; no valid address holds one.
  return (starts("http://") || starts("https://")) && url.find_first_of("\r\n") == std::string::npos;
}

std::size_t costOf(const Image& image) {
  return std::size_t(image.pixelWidth()) * std::size_t(image.pixelHeight()) * 4;
}

// Disk bookkeeping, used on the worker queue only: the byte total of the cache folder, counted
// once per folder (tests and app reinstalls change the folder under a running process).
class DiskCache {
 public:
  explicit DiskCache(std::uint64_t limit) : limit_(limit) {}

  ImagePtr read(const std::string& folder, const std::string& url, double scale) {
    std::string path = files::joinPath(folder, fileNameFor(url));
    auto bytes = files::readFile(path);
    if (!bytes) return nullptr;
    auto newline = std::find(bytes->begin(), bytes->end(), std::uint8_t('\n'));
    bool sameUrl = newline != bytes->end() &&
                   std::string(bytes->begin(), newline) == url;  // else another address's file
    if (!sameUrl) return nullptr;
    Bytes body(newline + 1, bytes->end());
    auto image = Image::fromBytes(body, scale);
    if (!image) {
      // Damaged on disk: let the download replace it.
      remove(folder, path);
      return nullptr;
    }
    stamp(path);  // recently used: evicted last
    return image;
  }

  void write(const std::string& folder, const std::string& url, const Bytes& body) {
    std::string path = files::joinPath(folder, fileNameFor(url));
    Bytes data(url.begin(), url.end());
    data.push_back('\n');
    data.insert(data.end(), body.begin(), body.end());
    count(folder);
    std::uint64_t old = sizeOf(path);
    if (!files::writeFileAtomically(path, data)) return;
    stamp(path);
    bytes_ = bytes_ - std::min(bytes_, old) + data.size();
    if (bytes_ > limit_) trim(folder);
  }

 private:
  static std::uint64_t sizeOf(const std::string& path) {
    std::error_code ec;
    auto n = fs::file_size(path, ec);
    return ec ? 0 : n;
  }

  // The file's modification time orders eviction. The file system's clock is coarse (files
  // written within a few milliseconds share a time), so each use gets a time later than the
  // one before it in this process.
  void stamp(const std::string& path) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::int64_t ns = std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    lastStamp_ = std::max(ns, lastStamp_ + 1000);
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // access time as it is
    times[1].tv_sec = time_t(lastStamp_ / 1000000000);
    times[1].tv_nsec = long(lastStamp_ % 1000000000);
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }

  void count(const std::string& folder) {
    if (folder == folder_) return;
    folder_ = folder;
    bytes_ = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file(ec)) bytes_ += sizeOf(it->path().string());
  }

  void remove(const std::string& folder, const std::string& path) {
    count(folder);
    bytes_ -= std::min(bytes_, sizeOf(path));
    files::removeFile(path);
  }

  // Least recently used files go first, until three quarters of the limit are left, so a full
  // cache does not trim on every write.
  void trim(const std::string& folder) {
    struct Entry {
      fs::file_time_type time;
      std::uint64_t size;
      std::string path;
    };
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      Entry e{it->last_write_time(ec), sizeOf(it->path().string()), it->path().string()};
      total += e.size;
      entries.push_back(std::move(e));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });
    std::uint64_t target = limit_ / 4 * 3;
    for (const auto& e : entries) {
      if (total <= target) break;
      if (files::removeFile(e.path)) total -= e.size;
    }
    bytes_ = total;
  }

  std::uint64_t limit_;
  std::string folder_;
  std::uint64_t bytes_ = 0;
  std::int64_t lastStamp_ = 0;
};

// Least recently used first out, bounded by decoded bytes and by count. Main thread only.
class MemoryCache {
 public:
  MemoryCache(std::size_t byteLimit, std::size_t countLimit)
      : byteLimit_(byteLimit), countLimit_(countLimit) {}

  ImagePtr find(const std::string& url) {
    auto it = index_.find(url);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }
  ImagePtr peek(const std::string& url) const {
    auto it = index_.find(url);
    return it == index_.end() ? nullptr : it->second->second;
  }
  void insert(const std::string& url, const ImagePtr& image) {
    erase(url);
    std::size_t cost = costOf(*image);
    if (cost > byteLimit_ || countLimit_ == 0) return;  // would push out everything else and then itself
    order_.emplace_front(url, image);
    index_[url] = order_.begin();
    bytes_ += cost;
    while (bytes_ > byteLimit_ || order_.size() > countLimit_) erase(order_.back().first);
  }
  void clear() {
    order_.clear();
    index_.clear();
    bytes_ = 0;
  }

 private:
  void erase(const std::string& url) {
    auto it = index_.find(url);
    if (it == index_.end()) return;
    bytes_ -= costOf(*it->second->second);
    order_.erase(it->second);
    index_.erase(it);
  }

  std::size_t byteLimit_, countLimit_;
  std::size_t bytes_ = 0;
  std::list<std::pair<std::string, ImagePtr>> order_;
  std::unordered_map<std::string, std::list<std::pair<std::string, ImagePtr>>::iterator> index_;
};

}  // namespace

struct ImageLoader::State : std::enable_shared_from_this<ImageLoader::State> {
  explicit State(Limits l)
      : limits(l),
        queue(std::make_shared<SerialQueue>("platform.image-cache")),
        disk(std::make_shared<DiskCache>(l.diskBytes)),
        memory(l.memoryBytes, l.memoryCount) {}

  HttpSession& httpSession() {
    if (!session) session = std::make_unique<HttpSession>(queue);
    return *session;
  }

  // Main thread from here on.
  void load(const std::string& url, Completion completion) {
    auto& loop = MainLoop::shared();
    if (!isHttpUrl(url)) {
      loop.post([completion] {
        if (completion) completion(nullptr);
      });
      return;
    }
    if (auto image = memory.find(url)) {
      loop.post([completion, image] {
        if (completion) completion(image);
      });
      return;
    }
    auto [it, first] = waiting.try_emplace(url);
    it->second.push_back(std::move(completion));
    if (!first) return;  // the transfer under way answers this one too

    std::weak_ptr<State> weak = weak_from_this();
    std::string folder = diskCacheFolder();
    double scale = scaleForUrl(url);
    queue->async([weak, disk = disk, folder, url, scale] {
      ImagePtr image = disk->read(folder, url, scale);
      MainLoop::shared().post([weak, url, image] {
        auto self = weak.lock();
        if (!self) return;
        if (image)
          self->finish(url, image);
        else
          self->download(url);
      });
    });
  }

  void download(const std::string& url) {
    std::weak_ptr<State> weak = weak_from_this();
    HttpRequest request;
    request.url = url;
    std::string folder = diskCacheFolder();
    double scale = scaleForUrl(url);
    std::size_t maximum = limits.maximumDownloadBytes;
    // Started here, on the main thread: the session reads the device profile (host map,
    // trusted certificates) on the calling thread.
    httpSession().dataTask(std::move(request),
                           [weak, disk = disk, folder, url, scale, maximum](HttpResult r) {
                             ImagePtr image;
                             const HttpResponse* response = r.response ? &*r.response : nullptr;
                             if (response && response->status >= 200 && response->status < 300 &&
                                 response->body && response->body->size() <= maximum) {
                               image = Image::fromBytes(*response->body, scale);
                               if (image) {
                                 files::makeDirectories(folder);
                                 disk->write(folder, url, *response->body);
                               }
                             }
                             MainLoop::shared().post([weak, url, image] {
                               if (auto self = weak.lock()) self->finish(url, image);
                             });
                           });
  }

  void finish(const std::string& url, const ImagePtr& image) {
    if (image) memory.insert(url, image);
    auto it = waiting.find(url);
    if (it == waiting.end()) return;
    std::vector<Completion> completions = std::move(it->second);
    waiting.erase(it);
    for (auto& c : completions)
      if (c) c(image);
  }

  Limits limits;
  std::shared_ptr<SerialQueue> queue;
  std::shared_ptr<DiskCache> disk;
  std::unique_ptr<HttpSession> session;
  MemoryCache memory;
  std::unordered_map<std::string, std::vector<Completion>> waiting;
};

namespace {
std::mutex gSharedMutex;
ImageLoader* gShared = nullptr;
}  // namespace

ImageLoader& ImageLoader::shared() {
  std::lock_guard lock(gSharedMutex);
  if (!gShared) gShared = new ImageLoader();  // lives for the process, like the other singletons
  return *gShared;
}

void ImageLoader::resetForTesting(Limits limits) {
  ImageLoader* old;
  {
    std::lock_guard lock(gSharedMutex);
    old = gShared;
    gShared = new ImageLoader(limits);
  }
  delete old;
}

ImageLoader::ImageLoader(Limits limits) : state_(std::make_shared<State>(limits)) {}

ImageLoader::~ImageLoader() {
  // Transfers still out end cancelled and the queue finishes what it holds; their results find
  // no state and are dropped.
  auto state = std::move(state_);
  state->session.reset();
  state->queue.reset();
}

void ImageLoader::loadImage(const std::string& url, Completion completion) {
  auto& loop = MainLoop::shared();
  if (loop.isMainThread()) {
    state_->load(url, std::move(completion));
    return;
  }
  std::weak_ptr<State> weak = state_;
  loop.post([weak, url, completion = std::move(completion)]() mutable {
    if (auto state = weak.lock()) state->load(url, std::move(completion));
  });
}

ImagePtr ImageLoader::cachedImage(const std::string& url) const {
  return state_->memory.peek(url);
}

void ImageLoader::clearMemory() {
  state_->memory.clear();
}

std::string ImageLoader::diskCacheFolder() {
  return files::joinPath(Environment::shared().cachesDir(), kFolderName);
}

std::string ImageLoader::diskCachePath(const std::string& url) {
  return files::joinPath(diskCacheFolder(), fileNameFor(url));
}

double ImageLoader::scaleForUrl(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  auto dot = name.rfind('.');
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  auto endsWith = [&](const char* suffix) {
    return stem.size() > 3 && stem.compare(stem.size() - 3, 3, suffix) == 0;
  };
  if (endsWith("@3x")) return 3;
  if (endsWith("@2x")) return 2;
  return 1;
}

}  // namespace platform::ui
