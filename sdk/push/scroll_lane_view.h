// Strips of moving passes over the game. A ScrollLaneView queues its items and, every 0.45 s
// while started, moves the first waiting one into the first lane where it can follow the pass
// last started there without catching up with it; each pass slides from the right edge until
// it is fully off the left edge and then leaves the strip. MarqueeView is the strip of pushed
// banner messages (one lane, passes one after another); MarqueeItem shows one message's text.
//
// Main thread only: the tick and each pass's hold check are timers of the main loop, and the
// movement is an animation on its clock, so in tests the whole run is virtual time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/main_loop.h"
#include "platform/ui/controls.h"
#include "sdk/push/push_records.h"

namespace sdk {

class ScrollLaneView;

// One moving pass.
class ScrollItem : public platform::ui::View {
 public:
  enum State { Moving = 0, Idle = 1, Holding = 2 };

  ScrollItem();
  ~ScrollItem() override;
  std::string className() const override { return "ScrollItem"; }

  platform::ui::Size size{200, 40};
  double duration = 4.0;  // seconds from entering at the right edge until fully off the left one
  int laneCount = 3;      // what the strip adopts when this item is next in line
  double laneGap = 0;
  double holdDuration = 0;  // pause at the left edge
  int state = Idle;
  bool held = false;
  PushMessagePtr message;

 private:
  friend class ScrollLaneView;
  platform::TimerHandle holdTimer_;
  platform::TimerHandle resumeTimer_;
  platform::TimerHandle stateTimer_;
};

using ScrollItemPtr = std::shared_ptr<ScrollItem>;

// What a strip tells its owner.
class ScrollLaneDelegate {
 public:
  virtual ~ScrollLaneDelegate() = default;
  virtual void scrollLaneWillShow(ScrollLaneView& strip, ScrollItem& item) {}
  virtual void scrollLaneDidEnd(ScrollLaneView& strip, ScrollItem& item) {}
  virtual void scrollLaneTapped(ScrollLaneView& strip, ScrollItem& item) {}
  virtual void scrollLaneAllDone(ScrollLaneView& strip) {}
};

class ScrollLaneView : public platform::ui::View {
 public:
  static constexpr double kTickInterval = 0.45;
  static constexpr double kHoldCheckInterval = 0.01;

  ScrollLaneView();
  ~ScrollLaneView() override;
  std::string className() const override { return "ScrollLaneView"; }

  // Queues the items in arrival order; they count as pending until their pass ends.
  void enqueue(const std::vector<ScrollItemPtr>& items);
  // When stopped: starts ticking (the first tick at once). Otherwise nothing.
  void start();
  // Takes the waiting items `which` picks out of the queue (passes already moving finish) and
  // answers how many went; they no longer count as pending. No delegate event is sent, also
  // when nothing is left: the caller decides what an emptied strip means.
  int dropQueued(const std::function<bool(const ScrollItem&)>& which);

  int laneCount() const { return static_cast<int>(lanes_.size()); }
  // Grows the lanes with empty slots or drops the last ones.
  void setLaneCount(int count);
  double laneGap() const { return laneGap_; }
  void setLaneGap(double gap) { laneGap_ = gap; }

  const std::vector<ScrollItemPtr>& queue() const { return queue_; }
  const std::vector<ScrollItemPtr>& running() const { return running_; }
  const std::vector<ScrollItemPtr>& lanes() const { return lanes_; }
  int pending() const { return pending_; }
  bool stopped() const { return stopped_; }

  void setDelegate(std::weak_ptr<ScrollLaneDelegate> delegate) { delegate_ = std::move(delegate); }

  // Whether `c` may start in the lane whose last pass is `p` without catching up with it.
  bool mayFollow(const ScrollItem& p, const ScrollItem& c) const;

  // Only the passes take touches (where they are shown); the rest of the strip lets them through
  // to the game.
  platform::ui::ViewPtr hitTest(platform::ui::Point p) override;
  void touchesEnded(const std::vector<platform::ui::Touch>& touches) override;

 protected:
  void addPending(int n) { pending_ += n; }

 private:
  void tick();
  void startMovement(const ScrollItemPtr& item);
  void holdCheck(const ScrollItemPtr& item);
  void endPass(const ScrollItemPtr& item);

  std::vector<ScrollItemPtr> queue_;
  std::vector<ScrollItemPtr> running_;
  std::vector<ScrollItemPtr> lanes_;
  double laneGap_ = 0;
  int pending_ = 0;
  bool stopped_ = true;
  std::weak_ptr<ScrollLaneDelegate> delegate_;
  platform::TimerHandle tickTimer_;
};

using ScrollLaneViewPtr = std::shared_ptr<ScrollLaneView>;

// A pass showing a pushed message's text.
class MarqueeItem : public ScrollItem {
 public:
  explicit MarqueeItem(const PushMessagePtr& message);
  std::string className() const override { return "MarqueeItem"; }
  const platform::ui::LabelPtr& label() const { return label_; }
  void layoutSubviews() override;

  // A pass shows at most this much of the text (cut at a character boundary, with an
  // ellipsis): the text comes from outside, and measuring and drawing grow with its length — a
  // line of megabytes would freeze the game for seconds and could never be read anyway.
  static constexpr std::size_t kMaxTextBytes = 1024;
  static std::string shownText(const PushMessage& message);

  // The shown text measured on one line with the message's font: width and height.
  static platform::ui::Size textSize(const PushMessage& message);
  static platform::ui::Font fontOf(const PushMessage& message);

 private:
  platform::ui::LabelPtr label_;
};

// The strip of pushed banner messages.
class MarqueeView : public ScrollLaneView {
 public:
  // A single message asks for at most this many passes: the count comes from outside and each
  // pass is a view of its own.
  static constexpr std::int64_t kMaxPassesPerMessage = 100;

  std::string className() const override { return "MarqueeView"; }
  // Queues `repeatCount` passes of the message (none when it is 0 or less).
  void setMessage(const PushMessagePtr& message);
};

using MarqueeViewPtr = std::shared_ptr<MarqueeView>;

}  // namespace sdk
