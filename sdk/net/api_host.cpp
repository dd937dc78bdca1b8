#include "sdk/net/api_host.h"

#include <mutex>

#include "sdk/log/log.h"

namespace sdk {

namespace {

void note(const std::string& what, const std::string& detail) {
  static const std::string kFormat = "%@ (nothing registered to show it): %@";
  Log::logLine(LogLevel::kDetail, __FILE__, "ApiHost", __LINE__, 0, &kFormat, {Value(what), Value(detail)});
}

std::mutex gMutex;
// The local static is built on first call, so the slot is ready even for callers running during
// static initialisation. Touch it with gMutex held.
std::shared_ptr<ApiHost>& slot() {
  static std::shared_ptr<ApiHost> host;
  return host;
}

}  // namespace

void ApiHost::showAlert(const std::string& title, const std::string& message) {
  note("Alert", title + ": " + message);
}
void ApiHost::logout() {
  note("Logout", "requested by the server layer");
}
// The credentials themselves stay out of the log.
void ApiHost::openCredentialsCard(const platform::Dict&) {
  note("Credentials card", "requested");
}

std::shared_ptr<ApiHost> ApiHost::shared() {
  std::lock_guard lock(gMutex);
  if (!slot()) slot() = std::make_shared<ApiHost>();
  return slot();
}

void ApiHost::setShared(std::shared_ptr<ApiHost> host) {
  std::lock_guard lock(gMutex);
  slot() = std::move(host);
}

}  // namespace sdk
