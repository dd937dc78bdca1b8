/*
 * Simulates a sign-in: authorize() picks an answer at once, and a delayed callback turns it into a
 * VkAuthResult for the completion and then for the observers. The credentials and observers live
 * in an Impl behind a mutex, which is released before any callback runs. configure() has to come
 * before authorize(), otherwise the result is a failure.
 */
#include "platform/services/vk_id_client.h"

#include <charconv>
#include <mutex>
#include <vector>

#include "platform/device/environment.h"
#include "platform/foundation/main_loop.h"
#include "platform/services/consent_sheet.h"
#include "platform/services/scripted_answers.h"
#include "platform/services/service_journal.h"

namespace platform::services {

namespace {
Value section() {
  return Environment::shared().profile().social["vk"];
}
ScriptedAnswers& answers() {
  static ScriptedAnswers* a = new ScriptedAnswers(section, "answers", "answer",
                                                  {"success", "cancel", "flowEnded", "error"}, "success");
  return *a;
}
std::mutex gSharedMutex;
// Guarded by gSharedMutex. A reset deletes the object, so callers have to fetch it again through
// shared() afterwards.
VkId* gShared = nullptr;
}  // namespace

struct VkId::Impl {
  mutable std::mutex mutex;
  std::string clientId, clientSecret;
  bool configured = false;
  // Weak, so registering does not keep an observer alive. There is no check for duplicates: an
  // observer added twice is told twice.
  std::vector<std::weak_ptr<VkIdObserver>> observers;
};

VkId::VkId() : impl_(std::make_shared<Impl>()) {}

VkId& VkId::shared() {
  std::lock_guard lock(gSharedMutex);
  if (!gShared) gShared = new VkId();  // lives for the process
  return *gShared;
}

void VkId::resetForTesting() {
  answers().reset();
  std::lock_guard lock(gSharedMutex);
  delete gShared;
  gShared = nullptr;
}

std::string VkId::sdkVersion() {
  return "2.2.0-standin";
}

void VkId::configure(const std::string& clientId, const std::string& clientSecret) {
  // The secret is the app's credential: the journal says whether one was given, never what it is.
  ServiceJournal::record(journal::kVk, "configure",
                         Dict{{"clientId", clientId}, {"clientSecretGiven", !clientSecret.empty()}});
  std::lock_guard lock(impl_->mutex);
  impl_->clientId = clientId;
  impl_->clientSecret = clientSecret;
  impl_->configured = true;
}

bool VkId::isConfigured() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->configured;
}

void VkId::addObserver(const std::weak_ptr<VkIdObserver>& observer) {
  ServiceJournal::record(journal::kVk, "addObserver");
  std::lock_guard lock(impl_->mutex);
  impl_->observers.push_back(observer);
}

void VkId::authorize(const std::string& requestId, const std::shared_ptr<ui::ViewController>& from,
                     Completion completion) {
  bool configured = isConfigured();
  // A scripted answer is used up only when the client is configured, so a queued answer outlasts
  // attempts made before configure().
  std::string answer = configured ? answers().next() : "notConfigured";
  ServiceJournal::record(journal::kVk, "authorize",
                         Dict{{"requestId", requestId}, {"presented", from != nullptr}, {"answer", answer}});
  // This copy is captured by deliver, so the account and error text are those of the moment of the
  // request, even if the profile changes during the delay.
  Value profile = section();
  double delay = configured ? sectionDelay(profile, "delay", 0.3) : 0;
  std::weak_ptr<Impl> weakImpl = impl_;
  auto deliver = [profile, completion, weakImpl](const std::string& answer) {
    VkAuthResult result;
    if (answer == "success") {
      result.kind = VkAuthResult::Kind::Success;
      const Value& account = profile["account"];
      // The default, kept when the profile gives no usable userId.
      result.userId = 700000001;
      if (const Value& id = account["userId"]; id.isInt()) {
        result.userId = id.intOr();
      } else if (id.text()) {
        std::int64_t parsed = 0;
        auto [end, ec] = std::from_chars(id.text()->data(), id.text()->data() + id.text()->size(), parsed);
        // The text has to be a number to its very end: "42" gives 42, while "42a", an empty text
        // or a number too big for 64 bits keeps the default.
        if (ec == std::errc() && end == id.text()->data() + id.text()->size()) result.userId = parsed;
      }
      result.accessToken = account["accessToken"].textOr();
      // Built from the final userId, so an account with userId 42 and no token gets
      // "vk-test-access-42".
      if (result.accessToken.empty()) result.accessToken = "vk-test-access-" + std::to_string(result.userId);
    } else if (answer == "cancel") {
      result.kind = VkAuthResult::Kind::Cancelled;
    } else if (answer == "flowEnded") {
      result.kind = VkAuthResult::Kind::FlowEnded;
    } else {
      // Reached by "error" and by "notConfigured"; only the former takes its text from the
      // profile.
      result.kind = VkAuthResult::Kind::Failed;
      result.errorText = answer == "notConfigured"
                             ? "VK ID is not configured"
                             : profile["error"]["message"].textOr("The authorization failed");
    }
    if (completion) completion(result);
    // The list is copied under the lock and called without it, so an observer may call
    // addObserver() from its callback. After a reset the Impl is gone and only the completion
    // hears the result.
    std::vector<std::weak_ptr<VkIdObserver>> observers;
    if (auto impl = weakImpl.lock()) {
      std::lock_guard lock(impl->mutex);
      observers = impl->observers;
    }
    for (auto& w : observers)
      if (auto o = w.lock()) o->didCompleteAuth(result);
  };
  // The sheet receives the chosen answer along with deliver, so both paths end in the same result
  // handling. An unconfigured client skips the sheet.
  if (configured && profile["consentSheet"].boolOr(false)) {
    showConsentSheet(journal::kVk, from, "VK", profile["account"]["name"].textOr(), delay, answer, deliver);
    return;
  }
  MainLoop::shared().postAfter(delay, [answer, deliver] { deliver(answer); });
}

bool VkId::openUrl(const std::string& url) {
  ServiceJournal::record(journal::kVk, "openUrl", Dict{{"url", url}});
  return true;
}

void VkId::queueSignInAnswer(const std::string& answer) {
  answers().queue(answer);
}

}  // namespace platform::services
