#include "platform/ui/app_calls.h"

#include <map>
#include <memory>

#include "platform/ui/main_thread_check.h"

namespace platform::ui {

namespace {
std::map<std::string, AppCalls::Handler>& handlers() {
  // Never destroyed: handlers may hold pages and views, which must not go at exit.
  static auto* h = new std::map<std::string, AppCalls::Handler>();
  return *h;
}
}  // namespace

void AppCalls::add(const std::string& name, Handler handler) {
  detail::requireMainThread("AppCalls::add");
  if (handler)
    handlers()[name] = std::move(handler);
  else
    handlers().erase(name);
}

std::vector<std::string> AppCalls::names() {
  std::vector<std::string> out;
  for (const auto& [name, handler] : handlers()) out.push_back(name);
  return out;
}

bool AppCalls::call(const std::string& name, const List& args, Done done) {
  detail::requireMainThread("AppCalls::call");
  auto it = handlers().find(name);
  if (it == handlers().end()) return false;
  // A copy: the handler may register or remove calls while it runs.
  Handler handler = it->second;
  // Shared because std::function may copy the lambda; a first reply through one copy must also
  // silence the others.
  auto once = std::make_shared<Done>(std::move(done));
  handler(args, [once](const Value& result) {
    if (!*once) return;
    // Emptied before it runs, so a reply made from inside the callback is dropped.
    auto f = std::move(*once);
    *once = nullptr;
    f(result);
  });
  return true;
}

void AppCalls::resetForTesting() {
  handlers().clear();
}

}  // namespace platform::ui
