/*
 * Wraps the VK ID library in a table of class-level operations, which a static object at the end
 * registers. One process-wide wrapper links the steps of a sign-in: vkLogin puts the caller's
 * completion into it, and the library's result takes that completion out and calls it with four
 * values. setupVk adds the same wrapper to the library as an observer.
 */
#include "sdk/integrations/vk/vk_adapter.h"

#include <mutex>

#include "platform/security/crypto.h"
#include "platform/services/vk_id_client.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "sdk/integrations/adapter_support.h"
#include "sdk/log/log_format.h"

namespace sdk {

namespace {

using namespace adapter_support;
using platform::services::VkAuthResult;
using platform::services::VkId;

// Keeps the completion of the sign-in under way and observes the library for the app.
class VkWrapper : public platform::services::VkIdObserver {
 public:
  // The sign-in's result arrives through the callback given to authorize, so nothing is left to do
  // here.
  void didCompleteAuth(const VkAuthResult&) override {}

  void setCompletion(Value completion) {
    std::lock_guard lock(mutex_);
    completion_ = std::move(completion);
  }
  // The kept completion, once: a later answer finds none.
  Value takeCompletion() {
    std::lock_guard lock(mutex_);
    Value c = std::move(completion_);
    completion_ = Value();
    return c;
  }

 private:
  std::mutex mutex_;
  Value completion_;
};

// Guards the slot's pointer only; the completion inside is guarded by the wrapper's own mutex.
std::mutex gWrapperMutex;
std::shared_ptr<VkWrapper>& wrapperSlot() {
  // Never freed, so the slot can still be used while statics are being destroyed.
  static auto* slot = new std::shared_ptr<VkWrapper>();
  return *slot;
}
std::shared_ptr<VkWrapper> wrapper() {
  std::lock_guard lock(gWrapperMutex);
  auto& w = wrapperSlot();
  if (!w) w = std::make_shared<VkWrapper>();
  return w;
}

// Takes the completion out before calling it, so no lock is held during the call and the
// completion may start another sign-in. Success for user id 42 with token "t" gives false, "42",
// "t" and "".
void answer(const std::shared_ptr<VkWrapper>& w, const VkAuthResult& r) {
  Value completion = w->takeCompletion();
  switch (r.kind) {
    case VkAuthResult::Kind::Success:
      AdapterBlock::call(completion,
                         {Value(false), Value(std::to_string(r.userId)), Value(r.accessToken), Value("")});
      break;
    case VkAuthResult::Kind::Cancelled:
      AdapterBlock::call(completion, {Value(true), Value(""), Value(""), Value("")});
      break;
    case VkAuthResult::Kind::FlowEnded:
      AdapterBlock::call(completion, {Value(false), Value(""), Value(""), Value("Conf flow ended")});
      break;
    case VkAuthResult::Kind::Failed:
      AdapterBlock::call(
          completion, {Value(false), Value(""), Value(""), Value("Auth failed with error: " + r.errorText)});
      break;
  }
}

}  // namespace

void VkAdapter::resetForTesting() {
  std::lock_guard lock(gWrapperMutex);
  wrapperSlot().reset();
}

std::shared_ptr<AdapterClass> VkAdapter::makeClass() {
  auto cls = std::make_shared<AdapterClass>(kClassName);
  cls->classOperation("sdkVersion", 0, [](const AdapterArgs&) { return Value(VkId::sdkVersion()); });
  cls->classOperation("setupVk", 2, [](const AdapterArgs& a) {
    VkId::shared().configure(text(a, 0), text(a, 1));
    VkId::shared().addObserver(wrapper());
    return Value();
  });
  cls->classOperation("vkLogin", 2, [](const AdapterArgs& a) {
    auto w = wrapper();
    w->setCompletion(arg(a, 1));
    // The callback does not keep the wrapper alive: an answer that comes after the wrapper is gone
    // is dropped.
    std::weak_ptr<VkWrapper> weak = w;
    VkId::shared().authorize(platform::crypto::uuidString(),
                             ObjectBox<platform::ui::ViewController>::unwrap(arg(a, 0)),
                             [weak](const VkAuthResult& r) {
                               if (auto self = weak.lock()) answer(self, r);
                             });
    return Value();
  });
  cls->classOperation("openUrl", 3, [](const AdapterArgs& a) {
    VkId::shared().openUrl(text(a, 1));
    return Value(true);
  });
  cls->classOperation("openVkClub", 1, [](const AdapterArgs& a) {
    auto t = strings();
    Value args[] = {Value(text(a, 0))};
    auto& app = platform::ui::Application::shared();
    std::string appLink = formatWithValues(str(t->fmtVkClubAppLink), args);
    // The web link is the fallback, used when the app link's text is empty or the platform does
    // not open it.
    if (appLink.empty() || !app.openURL(appLink))
      app.openURL(formatWithValues(str(t->fmtVkClubWebLink), args));
    return Value();
  });
  return cls;
}

namespace {
const AdapterRegistration kRegistration(VkAdapter::makeClass(), VkAdapter::resetForTesting);
}  // namespace

}  // namespace sdk
