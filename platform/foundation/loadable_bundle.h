// Loadable bundles: a folder holding a shared library that the program opens at run time, as
// the phone opens an app's embedded frameworks. The host loads the game engine this way.
//
//   <Name>.framework/
//     <Name>          the shared library (or the name Info.json gives as CFBundleExecutable)
//     Info.json       optional: CFBundleExecutable, NSPrincipalClass
//
// A library exposes its classes to the loader by C entry points: the class operation `op` of
// class `Cls` is the exported function `Cls_op` (the engine's "UnityFramework_getInstance").
#pragma once

#include <memory>
#include <string>

namespace platform {

class LoadableBundle {
 public:
  // The bundle in `path`; null when there is no such folder.
  static std::shared_ptr<LoadableBundle> bundleWithPath(const std::string& path);
  ~LoadableBundle();
  LoadableBundle(const LoadableBundle&) = delete;
  LoadableBundle& operator=(const LoadableBundle&) = delete;

  const std::string& bundlePath() const { return path_; }
  // The library's file: <path>/<CFBundleExecutable>, or <path>/<folder name without extension>.
  std::string executablePath() const;

  // True once the library is open in this process (by this bundle or by anyone else).
  bool isLoaded() const;
  // Opens the library, resolving every symbol it needs now, so a library that does not fit the
  // program fails here with the loader's reason instead of later. False with `error` set when the
  // file is missing or cannot be loaded. Loading twice is harmless. The library stays loaded for
  // the rest of the process.
  bool load(std::string* error = nullptr);

  // The principal class: Info.json's NSPrincipalClass, else the executable's name.
  std::string principalClassName() const;
  // A class operation of the principal class (see above) as a function pointer of type F, or
  // null when the bundle is not loaded or exports no such operation.
  template <class F>
  F* principalClassOperation(const std::string& operation) const {
    return reinterpret_cast<F*>(symbol(principalClassName() + "_" + operation));
  }
  // Any exported symbol of the loaded library, or null.
  void* symbol(const std::string& name) const;

 private:
  explicit LoadableBundle(std::string path);
  std::string path_;
  std::string executable_;
  std::string principalClass_;
  void* handle_ = nullptr;
};

// The image header of the running program (its ELF header, as mapped in memory): what the
// host hands the engine so it knows the executable it runs in.
const void* executableImageHeader();
// The file of the running program, resolved (empty when it cannot be read).
std::string executablePath();

}  // namespace platform
