// Pushed messages from the broker, every type: the payload is parsed, mapped and acted on as the
// session delivers it (badge, marquee, alert, notice, web, reconnect, review, unknown types and
// payloads that are not JSON), then the marquee strips run for a while and are drawn.
//
// Input: one or more payloads separated by NUL bytes, handled in order, so a sequence can fill
// the marquee queue. Checks: the marquee bounds hold (strips, waiting passes, text per pass)
// after every message.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/device/environment.h"
#include "platform/foundation/main_loop.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"
#include "sdk/push/push_manager.h"
#include "sdk/ui/floating_ball.h"
#include "sdk/ui/presenter.h"
#include "tests/fuzz/fuzz_check.h"

using namespace sdk;

namespace {

// The core's side does nothing; what matters is that the channel gets there without harm.
class QuietHost : public PushHost {
 public:
  void openLink(const std::string&) override {}
  void openNoticePage(const platform::Value&) override {}
  void openWebPage(const std::string&) override {}
  void closeSdkWindow() override {}
  void terminate(int) override {}
};

std::shared_ptr<platform::ui::Window> gGame;

void preparePush() {
  auto push = PushManager::shared();
  push->setHost(std::make_shared<QuietHost>());
  // A reconnect message asks for settings: no server here, so no answer.
  push->setConfigFetcher([](PushManager::ConfigAnswer, PushManager::ConfigRefused) {});
}

void checkBounds() {
  const auto& strips = PushManager::shared()->marquees();
  FUZZ_CHECK(strips.size() <= PushManager::kMaxMarqueeStrips);
  int waiting = 0;
  for (const auto& strip : strips) {
    waiting += static_cast<int>(strip->queue().size());
    for (const auto& item : strip->queue()) {
      auto pass = std::dynamic_pointer_cast<MarqueeItem>(item);
      FUZZ_CHECK(pass);
      FUZZ_CHECK(pass->label()->text().size() <= MarqueeItem::kMaxTextBytes);
    }
  }
  FUZZ_CHECK(waiting <= PushManager::kMaxWaitingPasses);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::MainLoop::resetForTesting(platform::MainLoop::ClockKind::Manual, false);
  platform::Environment::setUpFresh({}, std::string(SDK_SOURCE_DIR) + "/bundle");
  platform::Environment::removeFreshFoldersAtExit();
  platform::ui::Application::resetForTesting();
  gGame =
      std::make_shared<platform::ui::Window>(platform::ui::Application::shared().connectedScenes().front());
  gGame->makeKeyAndVisible();
  FloatingBall::show();
  preparePush();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& loop = platform::MainLoop::shared();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  bool strips = false;
  while (true) {
    std::size_t end = input.find('\0');
    std::string_view one = input.substr(0, end);
    PushManager::shared()->handleMessage(platform::Bytes(one.begin(), one.end()), "game/all");
    checkBounds();
    strips = strips || !PushManager::shared()->marquees().empty();
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  // Passes start, move and are drawn where they are; a tap lands on the first strip.
  loop.advance(1.0);
  checkBounds();
  if (strips) {
    auto shot = platform::ui::Renderer::renderScreen(1);
    FUZZ_CHECK(shot);
    const auto& all = PushManager::shared()->marquees();
    if (!all.empty()) platform::ui::Automation::tap(all.front()->screenFrame().center());
  }
  // The next input starts from an empty channel and no windows but the game's.
  PushManager::resetForTesting();
  Presenter::shared().closeAllWindows();
  loop.advance(1.0);
  preparePush();
  return 0;
}
