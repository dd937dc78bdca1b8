// The game engine framework's public interface, as the host sees it: the engine ships as the
// shared library Frameworks/UnityFramework.framework/UnityFramework of the app folder, and its
// principal class UnityFramework offers the class operation getInstance as the exported C
// function UnityFramework_getInstance.
//
//   auto* ufw = UnityFramework_getInstance();
//   if (!ufw->appController()) ufw->setExecuteHeader(platform::executableImageHeader());
//   return ufw->runUIApplicationMainWithArgc(argc, argv);
#pragma once

namespace platform::ui {
class ApplicationDelegate;
}

namespace engine {

class UnityFramework {
 public:
  // The game's application controller while the application runs; null before.
  virtual platform::ui::ApplicationDelegate* appController() const = 0;
  // The host program's image header (its ELF header in memory); the engine checks it is one.
  virtual void setExecuteHeader(const void* header) = 0;
  // Reads the engine's command line, launches the game through the platform's application main
  // and runs it until it ends; answers the exit status (0, 1 for a failed scenario step, 2 for a
  // bad command line or scenario).
  virtual int runUIApplicationMainWithArgc(int argc, char** argv) = 0;

 protected:
  ~UnityFramework() = default;  // the instance lives for the process
};

}  // namespace engine

// The principal class's getInstance: the one engine object of the process.
extern "C" engine::UnityFramework* UnityFramework_getInstance();
using UnityFrameworkGetInstanceFunction = engine::UnityFramework*();
