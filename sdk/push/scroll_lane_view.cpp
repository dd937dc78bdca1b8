#include "sdk/push/scroll_lane_view.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "platform/ui/animation.h"
#include "platform/ui/text.h"
#include "sdk/ui/style_extensions.h"

namespace sdk {

using platform::MainLoop;
using platform::ui::Animator;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Size;
using platform::ui::Transform;

// ---------------- ScrollItem ----------------

ScrollItem::ScrollItem() = default;

ScrollItem::~ScrollItem() {
  holdTimer_.cancel();
  resumeTimer_.cancel();
  stateTimer_.cancel();
}

// ---------------- ScrollLaneView ----------------

ScrollLaneView::ScrollLaneView() {
  setHitTestsDisplayedPositions(true);
  setLaneCount(1);
}

ScrollLaneView::~ScrollLaneView() {
  tickTimer_.cancel();
}

void ScrollLaneView::enqueue(const std::vector<ScrollItemPtr>& items) {
  for (const auto& item : items) {
    if (!item) continue;
    queue_.push_back(item);
    ++pending_;
  }
}

void ScrollLaneView::start() {
  if (!stopped_) return;
  stopped_ = false;
  tick();
}

int ScrollLaneView::dropQueued(const std::function<bool(const ScrollItem&)>& which) {
  auto gone =
      std::remove_if(queue_.begin(), queue_.end(), [&](const ScrollItemPtr& item) { return which(*item); });
  const int n = static_cast<int>(queue_.end() - gone);
  queue_.erase(gone, queue_.end());
  pending_ = std::max(0, pending_ - n);
  return n;
}

void ScrollLaneView::setLaneCount(int count) {
  lanes_.resize(static_cast<std::size_t>(std::max(0, count)));
}

bool ScrollLaneView::mayFollow(const ScrollItem& p, const ScrollItem& c) const {
  if (p.state == ScrollItem::Holding) return false;
  const double W = bounds().width();
  const Rect shown = p.displayedFrame();
  const double px = shown.x();
  const double wP = p.bounds().width();
  const double wC = c.bounds().width() > 0 ? c.bounds().width() : c.size.width;
  if (px > W - wP || shown.width() == 0) return false;
  if (wP > wC) return true;
  const double dP = p.duration, dC = c.duration;
  // A pass that takes no time is gone at once.
  if (dP <= 0) return true;
  // Where p will be when c's front edge reaches the left edge, measured against p's width.
  return px + (dC / dP) * (-W / (W + wC)) * (W + wP) < -wP;
}

void ScrollLaneView::tick() {
  // The delegate may drop the strip while a pass starts: keep it for the length of the tick.
  auto self = std::static_pointer_cast<ScrollLaneView>(shared_from_this());
  if (!queue_.empty()) {
    ScrollItemPtr c = queue_.front();
    const double W = bounds().width();
    c->setTransform(Transform::identity());
    c->setFrame({W, 0, c->size.width, c->size.height});
    laneGap_ = c->laneGap;
    setLaneCount(c->laneCount);
    int lane = -1;
    for (std::size_t k = 0; k < lanes_.size(); ++k) {
      if (!lanes_[k] || mayFollow(*lanes_[k], *c)) {
        lane = static_cast<int>(k);
        break;
      }
    }
    if (lane >= 0) {
      queue_.erase(queue_.begin());
      if (c->superviewPointer() != this) addSubview(c);
      Rect f = c->frame();
      f.origin.y = (c->bounds().height() + laneGap_) * lane;
      c->setFrame(f);
      lanes_[static_cast<std::size_t>(lane)] = c;
      if (auto d = delegate_.lock()) d->scrollLaneWillShow(*this, *c);
      running_.push_back(c);
      startMovement(c);
    }
  }
  std::weak_ptr<ScrollLaneView> weak = self;
  tickTimer_ = MainLoop::shared().postAfter(kTickInterval, [weak] {
    if (auto strip = weak.lock()) strip->tick();
  });
}

void ScrollLaneView::startMovement(const ScrollItemPtr& item) {
  item->state = ScrollItem::Moving;
  std::weak_ptr<ScrollLaneView> weakStrip = std::static_pointer_cast<ScrollLaneView>(shared_from_this());
  std::weak_ptr<ScrollItem> weakItem = item;
  item->holdTimer_ = MainLoop::shared().repeating(kHoldCheckInterval, [weakStrip, weakItem] {
    auto strip = weakStrip.lock();
    auto it = weakItem.lock();
    if (strip && it) strip->holdCheck(it);
  });
  platform::ui::AnimationOptions o;
  o.duration = item->duration;
  o.curve = platform::ui::AnimationCurve::Linear;
  o.allowUserInteraction = true;
  const double distance = item->bounds().width() + bounds().width();
  Animator::animate(
      o, [&] { item->setTransform(Transform::translation(-distance, 0)); },
      // Weak: the animation system must not be what keeps a pass alive.
      [weakStrip, weakItem](bool) {
        auto it = weakItem.lock();
        if (!it) return;
        it->state = ScrollItem::Moving;
        it->holdTimer_.cancel();
        if (auto strip = weakStrip.lock()) strip->endPass(it);
      });
}

void ScrollLaneView::holdCheck(const ScrollItemPtr& item) {
  if (item->holdDuration <= 0) return;
  item->state = ScrollItem::Holding;
  if (item->held || item->displayedFrame().x() > -1) return;
  item->held = true;
  Animator::pause(*item);
  std::weak_ptr<ScrollItem> weak = item;
  item->resumeTimer_ = MainLoop::shared().postAfter(item->holdDuration, [weak] {
    if (auto it = weak.lock()) Animator::resume(*it);
  });
  const double w = item->bounds().width(), W = bounds().width();
  const double free = item->holdDuration - (w + W > 0 ? w * item->duration / (w + W) : 0);
  item->stateTimer_ = MainLoop::shared().postAfter(std::max(0.0, free), [weak] {
    if (auto it = weak.lock()) it->state = ScrollItem::Moving;
  });
}

void ScrollLaneView::endPass(const ScrollItemPtr& item) {
  auto self = std::static_pointer_cast<ScrollLaneView>(shared_from_this());
  item->removeFromSuperview();
  running_.erase(std::remove(running_.begin(), running_.end(), item), running_.end());
  auto d = delegate_.lock();
  if (d) d->scrollLaneDidEnd(*this, *item);
  int before = pending_--;
  if (before <= 1) {
    pending_ = 0;
    if (d) d->scrollLaneAllDone(*this);
  }
}

platform::ui::ViewPtr ScrollLaneView::hitTest(Point p) {
  auto hit = View::hitTest(p);
  if (hit.get() == this) return nullptr;
  return hit;
}

void ScrollLaneView::touchesEnded(const std::vector<platform::ui::Touch>& touches) {
  if (touches.empty()) return;
  Point p = convertFromScreen(touches.front().screenLocation);
  auto children = subviews();  // the delegate may change them
  for (const auto& child : children) {
    auto item = std::dynamic_pointer_cast<ScrollItem>(child);
    if (!item || child->isHidden()) continue;
    if (item->displayedFrame().contains(p)) {
      if (auto d = delegate_.lock()) d->scrollLaneTapped(*this, *item);
      return;
    }
  }
}

// ---------------- MarqueeItem ----------------

platform::ui::Font MarqueeItem::fontOf(const PushMessage& message) {
  // A size the text cannot be drawn with gets the system's usual one.
  double size = message.fontSize > 0 && message.fontSize < 1000 ? message.fontSize : 17;
  return platform::ui::Font::system(size);
}

std::string MarqueeItem::shownText(const PushMessage& message) {
  const std::string& text = str(message.text);
  if (text.size() <= kMaxTextBytes) return text;
  static constexpr std::string_view kEllipsis = "\u2026";
  std::size_t cut = kMaxTextBytes - kEllipsis.size();
  // Back to the first byte of a character: a cut inside one would leave invalid UTF-8.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + std::string(kEllipsis);
}

Size MarqueeItem::textSize(const PushMessage& message) {
  auto font = fontOf(message);
  const std::string text = shownText(message);
  double width = platform::ui::measureLineWidth(text, font);
  double height =
      std::max(platform::ui::lineHeight(font),
               // Unlimited width: an infinite one lays the text out unwrapped (a huge finite width
               // would overflow the layout's integer units).
               platform::ui::measureWrappedHeight(text, font, std::numeric_limits<double>::infinity()));
  return {width, height};
}

MarqueeItem::MarqueeItem(const PushMessagePtr& m) {
  message = m;
  label_ = std::make_shared<platform::ui::Label>(m ? shownText(*m) : std::string());
  if (m) {
    label_->setFont(fontOf(*m));
    label_->setNumberOfLines(0);
    if (auto c = colorFromHex(m->textColor)) label_->setTextColor(*c);
    auto bg = colorFromHex(m->backgroundColor).value_or(platform::ui::Color::clear());
    bg.a = std::clamp(m->backgroundAlpha, 0.0, 1.0);
    setBackgroundColor(bg);
  }
  setCornerRadius(2);
  setClipsToBounds(true);
  addSubview(label_);
}

void MarqueeItem::layoutSubviews() {
  ScrollItem::layoutSubviews();
  label_->setFrame({4, 0, std::max(0.0, bounds().width() - 4), bounds().height()});
}

// ---------------- MarqueeView ----------------

void MarqueeView::setMessage(const PushMessagePtr& message) {
  if (!message || message->repeatCount <= 0) return;
  Size text = MarqueeItem::textSize(*message);
  std::vector<ScrollItemPtr> items;
  std::int64_t count = std::min(message->repeatCount, kMaxPassesPerMessage);
  for (std::int64_t i = 0; i < count; ++i) {
    auto item = std::make_shared<MarqueeItem>(message);
    item->duration = message->duration;
    item->laneCount = 1;
    item->laneGap = 6;
    item->holdDuration = std::numeric_limits<double>::min();
    item->size = {text.width + 8, text.height + 4};
    items.push_back(std::move(item));
  }
  enqueue(items);
}

}  // namespace sdk
