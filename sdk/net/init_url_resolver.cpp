/*
 * Builds the address of the initialisation request from one process-wide host list and index. The
 * list is read from the string table on first use and then kept.
 */
#include "sdk/net/init_url_resolver.h"

#include "sdk/config/sdk_config.h"
#include "sdk/log/log_format.h"

namespace sdk {

InitUrlResolver& InitUrlResolver::shared() {
  static InitUrlResolver instance;
  return instance;
}

void InitUrlResolver::resetForTesting() {
  shared() = InitUrlResolver();
}

const std::vector<std::string>& InitUrlResolver::hosts() {
  if (!loaded_) {
    loaded_ = true;
    hosts_ = {str(SdkConfig::shared().stringTable()->initHost)};
  }
  return hosts_;
}

std::string InitUrlResolver::initUrl() {
  const auto& h = hosts();
  if (hostIndex_ < 0 || hostIndex_ >= static_cast<int>(h.size())) hostIndex_ = 0;
  Value host(h[hostIndex_]);
  return formatWithValues(str(SdkConfig::shared().stringTable()->fmtInitUrl), {&host, 1});
}

void InitUrlResolver::nextHost() {
  // With one host the index goes from 0 to 1 and back to 0.
  if (++hostIndex_ >= static_cast<int>(hosts().size())) hostIndex_ = 0;
}

}  // namespace sdk
