/*
 * Wraps POSIX calls and std::filesystem into file helpers that report failure through a bool, an
 * empty optional or a shorter result. Both writeFileAtomically overloads lead to writeAtomically,
 * which fills a temporary file and renames it over the target. The temporary name carries the
 * writer's process id, and removeStaleTemporaryFiles later reads it back to find leftovers, so the
 * two must agree on its form. Appends go straight to the target instead. Creation dates are stored
 * as text in an extended attribute, with file system times as fallback.
 */
#include "platform/foundation/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace platform::files {

namespace fs = std::filesystem;

namespace {
// write() may take only part of the data, so the loop moves on by what was accepted: of 10 bytes
// with 4 taken, 6 remain. Size 0 succeeds without a call.
bool writeAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool writeAtomically(const std::string& path, const void* data, std::size_t size, unsigned mode) {
  static std::atomic<unsigned> counter{0};
  std::string parent = parentPath(path);
  if (!parent.empty() && !makeDirectories(parent)) return false;
  // The process id separates processes and the counter separates calls within one, so concurrent
  // writers of the same path don't share a temporary file. Being beside the target keeps the
  // rename within one folder.
  std::string tmp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  ::fchmod(fd, mode);  // the umask must not widen or narrow what the caller asked for
  // The data must reach storage before the rename; otherwise a crash could leave the final name on
  // incomplete contents.
  bool ok = writeAll(fd, data, size) && ::fsync(fd) == 0;
  // close() stands first so that it runs even after a failed write.
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Syncing the folder makes the rename itself durable. The result stays true if this fails,
  // because the new file is already in place.
  int dfd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}
}  // namespace

namespace {
// The writer's process id of a temporary file name "<name>.tmp-<pid>-<n>"; 0 for other names.
pid_t temporaryFileOwner(const std::string& name) {
  // The last mark counts, since the target's own name may contain ".tmp-". For "a.txt.tmp-42-7"
  // the mark is at 5, the rest is "42-7", and the answer is 42.
  auto mark = name.rfind(".tmp-");
  if (mark == std::string::npos || mark == 0) return 0;
  std::string_view rest(name);
  rest.remove_prefix(mark + 5);
  auto dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return 0;
  auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  std::string_view pid = rest.substr(0, dash), serial = rest.substr(dash + 1);
  // Nine digits at most keep the number within a 32-bit pid_t.
  if (!digits(pid) || !digits(serial) || pid.size() > 9) return 0;
  long value = std::strtol(std::string(pid).c_str(), nullptr, 10);
  return value > 0 ? static_cast<pid_t>(value) : 0;
}

// Signal 0 delivers nothing and only checks that the process exists.
bool processRuns(pid_t pid) {
  // EPERM: it runs, under another user.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}
}  // namespace

std::size_t removeStaleTemporaryFiles(const std::string& folder, double maxAgeSeconds) {
  std::size_t removed = 0;
  const pid_t self = ::getpid();
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  for (const std::string& name : listDirectory(folder)) {
    pid_t owner = temporaryFileOwner(name);
    if (owner == 0) continue;
    std::string path = joinPath(folder, name);
    struct stat st {};
    // lstat looks at a symbolic link itself, so links are skipped along with folders.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // The nanosecond part may be negative and still adds up: 10.2 minus 8.9 is 2 + (-0.7) = 1.3.
    double age =
        static_cast<double>(now.tv_sec - st.st_mtim.tv_sec) + (now.tv_nsec - st.st_mtim.tv_nsec) / 1e9;
    // This process's own files can go only by age, as another thread may still be writing one.
    bool writerGone = owner != self && !processRuns(owner);
    if ((writerGone || age > maxAgeSeconds) && ::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

std::optional<Bytes> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Bytes out;
  struct stat st {};
  // Opening a folder read-only succeeds, so folders have to be turned away here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // The size is only a hint for the allocation. Reading goes on until read() returns 0, so a file
  // that grows meanwhile is not cut at the old size.
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

std::optional<std::string> readText(const std::string& path) {
  auto b = readFile(path);
  if (!b) return std::nullopt;
  return std::string(b->begin(), b->end());
}

bool writeFileAtomically(const std::string& path, const Bytes& data, unsigned mode) {
  return writeAtomically(path, data.data(), data.size(), mode);
}

bool writeFileAtomically(const std::string& path, std::string_view data, unsigned mode) {
  return writeAtomically(path, data.data(), data.size(), mode);
}

bool appendLine(const std::string& path, std::string_view line) {
  return appendLine(path, line, false);
}

bool appendBytes(const std::string& path, std::string_view data, bool syncToStorage) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = writeAll(fd, data.data(), data.size()) && (!syncToStorage || ::fsync(fd) == 0);
  return (::close(fd) == 0) && ok;
}

// The newline joins the line in one buffer, so another appender can't get in between two separate
// appends.
bool appendLine(const std::string& path, std::string_view line, bool syncToStorage) {
  std::string buf;
  buf.reserve(line.size() + 1);
  buf.append(line);
  buf.push_back('\n');
  return appendBytes(path, buf, syncToStorage);
}

bool createFileIfMissing(const std::string& path, unsigned mode) {
  if (!makeDirectories(parentPath(path))) return false;
  // Without O_TRUNC, an existing file keeps its contents.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

namespace {
constexpr const char* kCreationDateAttribute = "user.platform.creation_date";
}

std::optional<double> creationDate(const std::string& path) {
  char buf[64];
  // One byte is held back for the terminator strtod needs. A missing attribute, or one longer than
  // 63 bytes, gives -1 and falls through to the file system's times.
  ssize_t n = ::getxattr(path.c_str(), kCreationDateAttribute, buf, sizeof buf - 1);
  if (n > 0) {
    buf[n] = 0;
    char* end = nullptr;
    double d = std::strtod(buf, &end);
    if (end && end != buf) return d;
  }
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0) {
    // The mask tells whether the file system supplied a birth time; not every one records it.
    if (sx.stx_mask & STATX_BTIME)
      return static_cast<double>(sx.stx_btime.tv_sec) + sx.stx_btime.tv_nsec / 1e9;
    return static_cast<double>(sx.stx_mtime.tv_sec) + sx.stx_mtime.tv_nsec / 1e9;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
}

bool setCreationDate(const std::string& path, double secondsSince1970) {
  char buf[64];
  // Stored as text with microseconds and without a terminator: 1.5 becomes the 8 bytes "1.500000".
  int n = std::snprintf(buf, sizeof buf, "%.6f", secondsSince1970);
  if (n <= 0) return false;
  return ::setxattr(path.c_str(), kCreationDateAttribute, buf, static_cast<std::size_t>(n), 0) == 0;
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool isDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// `mode` goes only to the last folder, and not to one that already existed at the first check.
bool makeDirectories(const std::string& path, unsigned mode) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return true;
  fs::create_directories(path, ec);
  // Another process may have made the folder meanwhile, which still counts as success.
  if (ec) return fs::is_directory(path, ec);
  ::chmod(path.c_str(), mode);
  return true;
}

bool removeFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

// A path that doesn't exist is no error, so it gives true.
bool removeAll(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  return !ec;
}

std::vector<std::string> listDirectory(const std::string& path) {
  std::vector<std::string> out;
  std::error_code ec;
  // An error partway ends the loop, and the names gathered so far are returned.
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Exactly one slash is kept at the joint: "a/" and "/b" give "a/b", as do "a" and "b".
std::string joinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  if (a.back() == '/') return a + (b.front() == '/' ? b.substr(1) : b);
  return a + (b.front() == '/' ? b : "/" + b);
}

std::string fileName(const std::string& path) {
  auto p = path.find_last_of('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

// "a/b" gives "a", "/x" gives "/", and a bare name gives an empty text, which writeAtomically
// takes as the current folder.
std::string parentPath(const std::string& path) {
  auto p = path.find_last_of('/');
  if (p == std::string::npos) return {};
  if (p == 0) return "/";
  return path.substr(0, p);
}

}  // namespace platform::files
