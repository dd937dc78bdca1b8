/*
 * Turns a bundle folder into an open shared library and looks up its exported symbols. The
 * constructor settles the library and principal class names once, from the folder name and then
 * Info.json. load() opens the file built from those names and keeps the handle that symbol()
 * needs, so lookups answer null until load() has succeeded. Two free functions describe the
 * running program itself, independent of any bundle.
 */
#include "platform/foundation/loadable_bundle.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/foundation/files.h"
#include "platform/foundation/value.h"

namespace platform {

namespace {

std::string stripExtension(const std::string& name) {
  auto dot = name.rfind('.');
  // Only the last extension goes: "Game.framework" gives "Game", "a.b.framework" gives "a.b". A
  // leading dot is part of the name, so ".hidden" stays whole.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// A file name from Info.json must stay inside the bundle folder.
bool isPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

std::shared_ptr<LoadableBundle> LoadableBundle::bundleWithPath(const std::string& path) {
  if (path.empty() || !files::isDirectory(path)) return nullptr;
  return std::shared_ptr<LoadableBundle>(new LoadableBundle(path));
}

LoadableBundle::LoadableBundle(std::string path) : path_(std::move(path)) {
  while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
  executable_ = stripExtension(files::fileName(path_));
  principalClass_ = executable_;
  if (auto text = files::readText(files::joinPath(path_, "Info.json"))) {
    Value info = Value::parseJson(*text);
    if (auto* exe = info["CFBundleExecutable"].text(); exe && isPlainFileName(*exe)) {
      // Both names change here, so a renamed executable also renames the principal class unless
      // NSPrincipalClass overrides it below.
      executable_ = *exe;
      principalClass_ = *exe;
    }
    if (auto* cls = info["NSPrincipalClass"].text(); cls && !cls->empty()) principalClass_ = *cls;
  }
}

LoadableBundle::~LoadableBundle() {
  // The library stays: code and objects of it may be alive anywhere in the process.
}

std::string LoadableBundle::executablePath() const {
  return files::joinPath(path_, executable_);
}

bool LoadableBundle::isLoaded() const {
  if (handle_) return true;
  // RTLD_NOLOAD opens nothing new; it yields a handle only when the library is already in the
  // process.
  void* h = ::dlopen(executablePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return false;
  ::dlclose(h);  // drops the reference RTLD_NOLOAD took
  return true;
}

bool LoadableBundle::load(std::string* error) {
  if (handle_) return true;
  std::string file = executablePath();
  if (!files::exists(file)) {
    if (error) *error = "no library at " + file;
    return false;
  }
  ::dlerror();
  handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    // Reading dlerror() also clears it, so the message is fetched once and kept.
    const char* why = ::dlerror();
    if (error) *error = why ? why : "the library could not be loaded";
    return false;
  }
  return true;
}

std::string LoadableBundle::principalClassName() const {
  return principalClass_;
}

void* LoadableBundle::symbol(const std::string& name) const {
  // A null handle means RTLD_DEFAULT to glibc's dlsym, which would search the whole program
  // instead of this library.
  if (!handle_ || name.empty()) return nullptr;
  return ::dlsym(handle_, name.c_str());
}

const void* executableImageHeader() {
  // The first object the dynamic linker lists is the program itself; its ELF header is mapped
  // at the start of the loadable segment that covers file offset 0.
  const void* header = nullptr;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) -> int {
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& ph = info->dlpi_phdr[i];
          if (ph.p_type == PT_LOAD && ph.p_offset == 0) {
            *static_cast<const void**>(out) = reinterpret_cast<const void*>(info->dlpi_addr + ph.p_vaddr);
            break;
          }
        }
        // A nonzero result ends the iteration.
        return 1;  // the program only
      },
      &header);
  if (header && std::memcmp(header, ELFMAG, SELFMAG) != 0) header = nullptr;
  return header;
}

std::string executablePath() {
  char buffer[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, std::size_t(n));
}

}  // namespace platform
