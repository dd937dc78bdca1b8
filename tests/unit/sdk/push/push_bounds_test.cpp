// What one message, or a flood of them, may cost the game, on the manual clock: the marquee
// queue keeps a bounded number of waiting passes and strips (the oldest waiting messages go),
// a pass shows a bounded piece of its text, messages from the session are handled in order and
// not after a disconnect, and the log line's JSON is left to the log to serialise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/main_loop.h"
#include "platform/ui/window.h"
#include "sdk/config/sdk_config.h"
#include "sdk/log/log.h"
#include "sdk/push/push_manager.h"
#include "sdk/push/scroll_lane_view.h"
#include "tests/support/scoped_sdk_state.h"
#include "tests/support/testing.h"

namespace {

using namespace sdk;
using namespace platform::ui;
using platform::Dict;
using platform::MainLoop;
using platform::Value;

// The bounds as the push documentation gives them.
constexpr int kWaitingPasses = 300;
constexpr std::size_t kStrips = 8;
constexpr std::size_t kTextBytes = 1024;

class NoticeRecorder : public PushHost {
 public:
  explicit NoticeRecorder(std::vector<std::string>& notices) : notices_(notices) {}
  void openLink(const std::string&) override {}
  void openNoticePage(const Value& data) override { notices_.push_back(data["n"].textOr()); }
  void openWebPage(const std::string&) override {}
  void closeSdkWindow() override {}
  void terminate(int) override {}

 private:
  std::vector<std::string>& notices_;
};

// Keeps the arguments of each line as the caller handed them over, before any formatting.
class ArgumentsDestination : public LogDestination {
 public:
  ArgumentsDestination() { setMinLevel(0); }
  // The lines sent so far, once every line logged before the call has reached the queue.
  std::vector<std::vector<Value>> sentLines() {
    flush();
    return lines_;
  }
  void clear() {
    flush();
    lines_.clear();
  }

 protected:
  void sendLines(const std::vector<Pending>& lines) override {
    for (const auto& line : lines)
      if (line.formatText() == "Push message %@" || line.args.size() == 3) lines_.push_back(line.args);
    LogDestination::sendLines(lines);
  }

 private:
  std::vector<std::vector<Value>> lines_;  // the queue's, read after a flush
};

class PushBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk_testing::ScopedSdkState::resetAll();
    sdk_testing::freshDevice({}, sdk_testing::sampleBundlePath());
    MainLoop::shared().setAutoAdvance(false);
    game_ = std::make_shared<Window>(Application::shared().connectedScenes().front());
    game_->makeKeyAndVisible();
    PushManager::shared()->setHost(std::make_shared<NoticeRecorder>(notices_));
  }
  void TearDown() override {
    game_.reset();
    sdk_testing::ScopedSdkState::resetAll();
  }

  static PushMessagePtr marquee(const std::string& text, int repeat, double offsetY = 0) {
    auto m = std::make_shared<PushMessage>();
    m->text = text;
    m->repeatCount = repeat;
    m->duration = 4;
    m->offsetY = offsetY;
    m->fontSize = 16;
    return m;
  }
  static const std::vector<MarqueeViewPtr>& strips() { return PushManager::shared()->marquees(); }
  static int waitingPasses() {
    int n = 0;
    for (const auto& s : strips()) n += static_cast<int>(s->queue().size());
    return n;
  }
  static int passesOf(const std::string& text) {
    int n = 0;
    for (const auto& s : strips())
      for (const auto& item : s->queue())
        if (str(item->message->text) == text) ++n;
    return n;
  }
  static platform::Bytes notice(const std::string& marker) {
    auto t = SdkConfig::shared().stringTable();
    std::string json = Value(Dict{{str(t->keyPushType), str(t->pushTypeNotice)}, {"n", marker}}).toJson();
    return platform::Bytes(json.begin(), json.end());
  }

  WindowPtr game_;
  std::vector<std::string> notices_;
};

TEST_F(PushBoundsTest, AFloodOfMarqueesKeepsABoundedQueueAndTheNewestMessages) {
  struct Case {
    const char* name;
    int messages, repeat, offsets;
    std::size_t strips;  // at the end
    int waiting;         // passes waiting at the end
    int newest;          // the message whose passes all wait at the end
    int firstWaiting;    // passes of the first message still waiting
  };
  const Case cases[] = {
      {"a thousand messages of a hundred passes", 1000, 100, 1, 1, kWaitingPasses, 999, 0},
      {"a thousand one-pass messages", 1000, 1, 1, 1, kWaitingPasses, 999, 0},
      // Strips whose passes all went before any was shown go too.
      {"a thousand offsets, a hundred passes", 1000, 100, 1000, 4, kWaitingPasses, 999, 0},
      // Beyond the strips' bound a message at a new offset is dropped.
      {"a thousand offsets, one pass", 1000, 1, 1000, kStrips, 7, 7, 0},
      {"under the bound nothing goes", 3, 100, 1, 1, 299, 2, 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto push = PushManager::shared();
    push->showMarquee(marquee("m0", c.repeat));
    MainLoop::shared().advance(ScrollLaneView::kTickInterval);  // the first pass is on screen
    for (int i = 1; i < c.messages; ++i)
      push->showMarquee(marquee("m" + std::to_string(i), c.repeat, 10.0 * (i % c.offsets)));
    EXPECT_EQ(strips().size(), c.strips);
    EXPECT_EQ(waitingPasses(), c.waiting);
    EXPECT_EQ(passesOf("m" + std::to_string(c.newest)), c.repeat);
    EXPECT_EQ(passesOf("m0"), c.firstWaiting);
    // Passes on screen go on.
    ASSERT_FALSE(strips().front()->running().empty());
    EXPECT_EQ(str(strips().front()->running().front()->message->text), "m0");
    for (const auto& s : strips())
      EXPECT_EQ(s->pending(), static_cast<int>(s->queue().size() + s->running().size()));
    TearDown();
  }
  // What is left runs to its end and the strips go.
  SetUp();
  for (int i = 0; i < 1000; ++i) PushManager::shared()->showMarquee(marquee("m" + std::to_string(i), 100));
  MainLoop::shared().advance(kWaitingPasses * (4 + ScrollLaneView::kTickInterval) + 10);
  EXPECT_TRUE(strips().empty());
}

TEST_F(PushBoundsTest, APassShowsABoundedPieceOfALongText) {
  struct Case {
    const char* name;
    std::string text;
    bool cut;
  };
  const Case cases[] = {
      {"short", "Double gems this weekend!", false},
      {"exactly the bound", std::string(kTextBytes, 'a'), false},
      {"one byte over", std::string(kTextBytes + 1, 'a'), true},
      {"two-byte characters",
       [] {
         std::string s;
         for (int i = 0; i < 3000; ++i) s += "\u00e9";
         return s;
       }(),
       true},
      {"four-byte characters",
       [] {
         std::string s;
         for (int i = 0; i < 3000; ++i) s += "\U0001F680";
         return s;
       }(),
       true},
      {"ten megabytes", std::string(10 << 20, 'x'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    PushManager::shared()->showMarquee(marquee(c.text, 2));
    ASSERT_EQ(strips().size(), 1u);
    auto pass = std::dynamic_pointer_cast<MarqueeItem>(strips().front()->queue().front());
    ASSERT_TRUE(pass);
    const std::string& shown = pass->label()->text();
    EXPECT_LE(shown.size(), kTextBytes);
    if (c.cut) {
      const std::string ellipsis = "\u2026";
      ASSERT_GT(shown.size(), ellipsis.size());
      EXPECT_EQ(shown.substr(shown.size() - ellipsis.size()), ellipsis);
      std::string kept = shown.substr(0, shown.size() - ellipsis.size());
      EXPECT_EQ(c.text.compare(0, kept.size(), kept), 0);  // a prefix, cut between characters
      EXPECT_TRUE(Value::parseJson("\"" + kept + "\"").isText());
      EXPECT_GT(kept.size(), kTextBytes - 8);
    } else {
      EXPECT_EQ(shown, c.text);
    }
    // The queued message keeps no more than its pass shows.
    EXPECT_EQ(str(pass->message->text), shown);
    // One line high: the strip and the pass measure the shown text.
    EXPECT_LT(strips().front()->frame().height(), 40);
    EXPECT_DOUBLE_EQ(pass->size.height, strips().front()->frame().height());
    TearDown();
  }
}

TEST_F(PushBoundsTest, MessagesFromTheSessionKeepTheirOrderAndNoneAfterADisconnect) {
  auto push = PushManager::shared();
  for (const char* n : {"a", "b", "c"}) push->receive(notice(n), "game/all");
  MainLoop::shared().setAutoAdvance(true);
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(notices_, (std::vector<std::string>{"a", "b", "c"}));
  // Arrived, not yet handled, when the player logs out.
  push->receive(notice("late"), "game/all");
  push->disconnect();
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(notices_.size(), 3u);
  push->receive(notice("d"), "game/all");
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(notices_.back(), "d");
}

// The log line's JSON is handed to the log unserialised: serialising a large message is the
// log queue's work, and with logging off (or a format that does not show it) nobody's.
TEST_F(PushBoundsTest, TheLogSerialisesTheMessageOnlyWhenItFormatsTheLine) {
  auto destination = std::make_shared<ArgumentsDestination>();
  Log::addDestination(destination);
  auto t = SdkConfig::shared().stringTable();
  struct Case {
    const char* name;
    std::size_t padding;
    bool cut;
  };
  for (const Case& c : {Case{"small", 10, false}, Case{"a megabyte", 1 << 20, true}}) {
    SCOPED_TRACE(c.name);
    destination->clear();
    Value message(Dict{{str(t->keyPushType), "fireworks"}, {"pad", std::string(c.padding, 'p')}});
    std::string json = message.toJson();
    PushManager::shared()->handleMessage(platform::Bytes(json.begin(), json.end()), "game/all");
    auto sent = destination->sentLines();
    ASSERT_EQ(sent.size(), 1u);
    const auto& args = sent.front();
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0].textOr(), "game/all");
    EXPECT_EQ(args[1].textOr(), "fireworks");
    EXPECT_TRUE(args[2].isObject()) << "serialised on the caller's thread";
    std::string shown = args[2].description();
    if (c.cut) {
      EXPECT_LT(shown.size(), PushManager::kMaxLoggedJsonBytes + 64);
      EXPECT_EQ(json.compare(0, PushManager::kMaxLoggedJsonBytes, shown, 0, PushManager::kMaxLoggedJsonBytes),
                0);
      EXPECT_NE(shown.find(std::to_string(json.size()) + " bytes"), std::string::npos);
    } else {
      EXPECT_EQ(shown, json);
    }
  }
  // A type that is not a short text is not copied into the line either.
  destination->clear();
  std::string json = Value(Dict{{str(t->keyPushType), std::string(1 << 20, 't')}}).toJson();
  PushManager::shared()->handleMessage(platform::Bytes(json.begin(), json.end()), "game/all");
  auto sent = destination->sentLines();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent.front()[1].isObject());
  EXPECT_LT(sent.front()[1].description().size(), PushManager::kMaxLoggedJsonBytes + 64);
  Log::removeDestination(destination);
}

}  // namespace
