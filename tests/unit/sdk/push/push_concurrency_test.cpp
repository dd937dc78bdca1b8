// Messages cross threads on their way in: the payload is parsed on the channel's queue, the main
// thread acts on the parsed JSON, and the log's queue serialises the same JSON for the line.
// Under TSan none of that may race, and every message is handled once, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/main_loop.h"
#include "platform/ui/window.h"
#include "sdk/config/sdk_config.h"
#include "sdk/log/log.h"
#include "sdk/push/push_manager.h"
#include "tests/support/scoped_sdk_state.h"
#include "tests/support/testing.h"

namespace {

using namespace sdk;
using platform::Dict;
using platform::MainLoop;
using platform::Value;

class NoticeRecorder : public PushHost {
 public:
  explicit NoticeRecorder(std::vector<std::string>& notices) : notices_(notices) {}
  void openLink(const std::string&) override {}
  void openNoticePage(const Value& data) override { notices_.push_back(data.toJson()); }
  void openWebPage(const std::string&) override {}
  void closeSdkWindow() override {}
  void terminate(int) override {}

 private:
  std::vector<std::string>& notices_;
};

// Reads each line's JSON on a queue of its own, as a format that shows it would, while the main
// thread goes on with the message.
class ReadingDestination : public LogDestination {
 public:
  ReadingDestination() : reader_("push.test.log-reader") { setMinLevel(0); }
  std::size_t drainedBytes() {
    flush();
    reader_.drain();
    return bytes_;
  }

 protected:
  void sendLines(const std::vector<Pending>& lines) override {
    for (const auto& line : lines)
      if (line.args.size() == 3) {
        std::vector<Value> args = line.args;
        reader_.async([this, args] { bytes_ += args[2].description().size(); });
      }
    LogDestination::sendLines(lines);
  }

 private:
  mutable platform::SerialQueue reader_;
  mutable std::size_t bytes_ = 0;  // the reader's only
};

TEST(PushConcurrency, MessagesParsedActedOnAndLoggedOnThreeThreads) {
  sdk_testing::ScopedSdkState state(MainLoop::ClockKind::Real);
  sdk_testing::freshDevice({}, sdk_testing::sampleBundlePath());
  auto game =
      std::make_shared<platform::ui::Window>(platform::ui::Application::shared().connectedScenes().front());
  game->makeKeyAndVisible();
  std::vector<std::string> notices;
  auto push = PushManager::shared();
  push->setHost(std::make_shared<NoticeRecorder>(notices));
  auto destination = std::make_shared<ReadingDestination>();
  Log::addDestination(destination);

  auto t = SdkConfig::shared().stringTable();
  constexpr int kMessages = 200;
  std::vector<std::string> sent;
  for (int i = 0; i < kMessages; ++i) {
    Value m(Dict{{str(t->keyPushType), str(t->pushTypeNotice)}, {"n", i}, {"pad", std::string(i * 50, 'p')}});
    sent.push_back(m.toJson());
    push->receive(platform::Bytes(sent.back().begin(), sent.back().end()), "game/all");
  }
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return notices.size() == kMessages; }, 30));
  EXPECT_EQ(notices, sent);
  EXPECT_GT(destination->drainedBytes(), 0u);
  Log::removeDestination(destination);
  Log::flush();
}

}  // namespace
