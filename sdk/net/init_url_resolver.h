// The address of the initialisation request: the bundle's init host in the init URL format.
// An init failure moves to the next host (there is one today, so it comes back to it).
#pragma once

#include <string>
#include <vector>

namespace sdk {

class InitUrlResolver {
 public:
  static InitUrlResolver& shared();
  // Tests only, by convention: the host list is read again and the first host is current.
  static void resetForTesting();

  const std::vector<std::string>& hosts();
  int hostIndex() const { return hostIndex_; }
  std::string initUrl();
  void nextHost();

 private:
  InitUrlResolver() = default;
  std::vector<std::string> hosts_;
  bool loaded_ = false;
  int hostIndex_ = 0;
};

}  // namespace sdk
