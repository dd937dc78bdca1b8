// Calls an app offers its automation scenarios beside taps and the game's own calls: the host
// registers what a game developer's test harness may trigger directly (a rewarded ad, say),
// and the automation runner calls them by name. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace platform::ui {

class AppCalls {
 public:
  // Runs once with the call's result (any value; absent for none).
  using Done = std::function<void(const Value& result)>;
  using Handler = std::function<void(const List& args, Done done)>;

  // Registers (or, with an empty handler, removes) the call `name`.
  static void add(const std::string& name, Handler handler);
  static std::vector<std::string> names();
  // False when no call of that name is registered (`done` is then not called).
  static bool call(const std::string& name, const List& args, Done done);
  static void resetForTesting();
};

}  // namespace platform::ui
