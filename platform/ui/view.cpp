/*
 * Keeps the tree of views and works out geometry, coordinate conversion, hit testing, layout and
 * the responder chain from it. A parent owns its children through shared pointers, while a child
 * has a raw pointer back, which must change together with the parent's list. Position is stored as
 * centre, bounds and transform; the frame is derived from them. The animatable setters tell the
 * Animator before they assign. Conversions go up to the root and down again, and through the
 * screen between two windows. Layout runs from a view down to its descendants.
 */
#include "platform/ui/view.h"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <typeinfo>

#include "platform/foundation/main_loop.h"
#include "platform/ui/animation.h"
#include "platform/ui/gestures.h"
#include "platform/ui/layout.h"
#include "platform/ui/main_thread_check.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace platform::ui {

// A transformed view gets the bounding box of its four corners, taken relative to the centre. A
// 100 by 50 view centred at (100, 100) and turned by 90 degrees has the frame (75, 50, 50, 100).
Rect Presentation::frame() const {
  double w = size.width, h = size.height;
  if (transform.isIdentity()) return {center.x - w / 2, center.y - h / 2, w, h};
  Point pts[4] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {-w / 2, h / 2}, {w / 2, h / 2}};
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (auto& p : pts) {
    Point q = transform.apply(p);
    x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
  }
  return {center.x + x0, center.y + y0, x1 - x0, y1 - y0};
}

Point Touch::locationIn(const View* v) const {
  return v ? v->convertFromScreen(screenLocation) : screenLocation;
}

// The default for the four touch methods passes the event along the chain until a responder
// overrides it; at the end of the chain it is dropped.
void Responder::touchesBegan(const std::vector<Touch>& t) {
  if (auto* n = nextResponder()) n->touchesBegan(t);
}
void Responder::touchesMoved(const std::vector<Touch>& t) {
  if (auto* n = nextResponder()) n->touchesMoved(t);
}
void Responder::touchesEnded(const std::vector<Touch>& t) {
  if (auto* n = nextResponder()) n->touchesEnded(t);
}
void Responder::touchesCancelled(const std::vector<Touch>& t) {
  if (auto* n = nextResponder()) n->touchesCancelled(t);
}

#ifndef NDEBUG
void detail::requireMainThread(const char* operation) {
  if (MainLoop::shared().isMainThread()) return;
  std::fprintf(stderr, "platform/ui: %s called off the main thread; views and windows are main-thread only\n",
               operation);
  std::abort();
}
#endif

namespace {
// Atomic because neither the default constructor nor the destructor checks which thread it runs
// on.
std::atomic<long> gLiveViews{0};
}

long View::liveCount() {
  return gLiveViews.load();
}

View::View() {
  ++gLiveViews;
}
View::View(const Rect& frame) {
  ++gLiveViews;
  setFrame(frame);
}

// Subviews held elsewhere can outlive this view, so their raw back pointers are cleared here or
// they would dangle.
View::~View() {
  --gLiveViews;
  Animator::forget(this);
  for (auto& s : subviews_) s->superview_ = nullptr;
}

// Turns platform::ui::TextField into TextField. Template arguments are cut off first, since a "::"
// inside them would otherwise be taken for the last namespace separator. The demangled buffer
// comes from malloc and has to be freed.
std::string View::className() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && d) ? d : mangled;
  std::free(d);
  auto lt = name.find('<');
  std::string head = lt == std::string::npos ? name : name.substr(0, lt);
  auto colon = head.rfind("::");
  return colon == std::string::npos ? head : head.substr(colon + 2);
}

Rect View::frame() const {
  Presentation p{center_, bounds_.size, alpha_, transform_};
  return p.frame();
}

// A frame of (10, 20, 100, 50) is stored as the centre (60, 45) and the size 100 by 50. The bounds
// origin is untouched, so a scroll position survives, and a mere move requests no layout.
// willChange has to come before the assignments, while the old values are still in place.
void View::setFrame(const Rect& f) {
  detail::requireMainThread("View::setFrame");
  Size old = bounds_.size;
  if (Animator::isCapturing()) {
    Animator::willChange(*this, Animator::Property::Center);
    Animator::willChange(*this, Animator::Property::Size);
  }
  center_ = f.center();
  bounds_.size = f.size;
  if (!(old == f.size)) setNeedsLayout();
}

// A change of origin alone, as in scrolling, doesn't request layout here.
void View::setBounds(const Rect& b) {
  detail::requireMainThread("View::setBounds");
  if (Animator::isCapturing()) Animator::willChange(*this, Animator::Property::Size);
  if (!(b.size == bounds_.size)) setNeedsLayout();
  bounds_ = b;
}

void View::setCenter(Point c) {
  detail::requireMainThread("View::setCenter");
  if (Animator::isCapturing()) Animator::willChange(*this, Animator::Property::Center);
  center_ = c;
}

void View::setTransform(const Transform& t) {
  detail::requireMainThread("View::setTransform");
  if (Animator::isCapturing()) Animator::willChange(*this, Animator::Property::Transform);
  transform_ = t;
}

void View::setAlpha(double a) {
  detail::requireMainThread("View::setAlpha");
  if (Animator::isCapturing()) Animator::willChange(*this, Animator::Property::Alpha);
  alpha_ = std::clamp(a, 0.0, 1.0);
}

void View::setHidden(bool h) {
  detail::requireMainThread("View::setHidden");
  hidden_ = h;
}

// The stored values are already the final ones during an animation; what is on screen then comes
// from the Animator.
Presentation View::presentation() const {
  if (animationCount_ > 0) return Animator::presentationOf(*this);
  return {center_, bounds_.size, alpha_, transform_};
}

Color View::tintColor() const {
  for (const View* v = this; v; v = v->superview_)
    if (v->tintColor_) return *v->tintColor_;
  return Color::systemBlue();
}

ViewPtr View::viewWithTag(int tag) {
  ViewPtr found;
  forEachView(shared_from_this(), [&](const ViewPtr& v) {
    if (v->tag() == tag) {
      found = v;
      return false;
    }
    return true;
  });
  return found;
}

std::shared_ptr<View> View::superview() const {
  return superview_ ? superview_->weak_from_this().lock() : nullptr;
}

// Refuses null, the view itself and its own ancestors, because a cycle would make the walks up the
// tree endless.
void View::attach(const ViewPtr& v, std::size_t index) {
  detail::requireMainThread("adding a subview");
  if (!v || v.get() == this || isDescendantOf(v.get())) return;
  ViewPtr keep = v;
  Window* oldWindow = v->windowPointer();
  if (v->superview_) {
    auto& sibs = v->superview_->subviews_;
    sibs.erase(std::remove(sibs.begin(), sibs.end(), v), sibs.end());
  }
  // Clamped after the removal, since moving a view within the same parent shortens the list: with
  // three children, index 3 becomes 2, the end.
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + std::ptrdiff_t(index), v);
  v->superview_ = this;
  setNeedsLayout();
  v->didMoveToSuperview();
  // Sent after the links are in place, and skipped when the view moves within one window.
  if (oldWindow != v->windowPointer()) v->notifyWindowChanged();
}

void View::addSubview(const ViewPtr& v) {
  attach(v, subviews_.size());
}
void View::insertSubview(const ViewPtr& v, std::size_t index) {
  attach(v, index);
}

// attach takes v out before it inserts, which shifts later siblings down by one. To put A below C
// in A, B, C, C's index 2 becomes 1, and the result is B, A, C. With an unknown sibling v goes to
// the front.
void View::insertSubviewBelow(const ViewPtr& v, const ViewPtr& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  if (it == subviews_.end()) return addSubview(v);
  std::size_t idx = std::size_t(it - subviews_.begin());
  if (v && v->superview_ == this) {
    auto cur = std::find(subviews_.begin(), subviews_.end(), v);
    if (std::size_t(cur - subviews_.begin()) < idx) --idx;
  }
  attach(v, idx);
}

void View::insertSubviewAbove(const ViewPtr& v, const ViewPtr& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  if (it == subviews_.end()) return addSubview(v);
  std::size_t idx = std::size_t(it - subviews_.begin()) + 1;
  if (v && v->superview_ == this) {
    auto cur = std::find(subviews_.begin(), subviews_.end(), v);
    if (std::size_t(cur - subviews_.begin()) < idx) --idx;
  }
  attach(v, idx);
}

// The first responder within this subtree resigns while the view is still attached, so it can
// still find its window. keep holds the view alive after the parent's reference, possibly the last
// one, is erased.
void View::removeFromSuperview() {
  detail::requireMainThread("View::removeFromSuperview");
  if (!superview_) return;
  ViewPtr keep = shared_from_this();
  Window* oldWindow = windowPointer();
  if (oldWindow) {
    auto fr = oldWindow->firstResponder();
    if (fr && (fr.get() == this || fr->isDescendantOf(this))) fr->resignFirstResponder();
  }
  auto& sibs = superview_->subviews_;
  sibs.erase(std::remove(sibs.begin(), sibs.end(), keep), sibs.end());
  superview_->setNeedsLayout();
  superview_ = nullptr;
  didMoveToSuperview();
  if (oldWindow) notifyWindowChanged();
}

// The end of subviews_ is the front, which hitTest asks first.
void View::bringSubviewToFront(const ViewPtr& v) {
  detail::requireMainThread("View::bringSubviewToFront");
  auto it = std::find(subviews_.begin(), subviews_.end(), v);
  if (it == subviews_.end()) return;
  subviews_.erase(it);
  subviews_.push_back(v);
}

void View::sendSubviewToBack(const ViewPtr& v) {
  detail::requireMainThread("View::sendSubviewToBack");
  auto it = std::find(subviews_.begin(), subviews_.end(), v);
  if (it == subviews_.end()) return;
  subviews_.erase(it);
  subviews_.insert(subviews_.begin(), v);
}

bool View::isDescendantOf(const View* ancestor) const {
  for (const View* v = this; v; v = v->superview_)
    if (v == ancestor) return true;
  return false;
}

Window* View::windowPointer() const {
  const View* v = this;
  while (v->superview_) v = v->superview_;
  return dynamic_cast<Window*>(const_cast<View*>(v));
}

std::shared_ptr<Window> View::window() const {
  Window* w = windowPointer();
  return w ? std::static_pointer_cast<Window>(w->weak_from_this().lock()) : nullptr;
}

void View::notifyWindowChanged() {
  didMoveToWindow();
  for (auto& s : subviews_) s->notifyWindowChanged();
}

// With bounds origin (0, 50), size 100 by 100, centre (200, 200) and no transform, the point (10,
// 60) becomes (-40, -40) around the middle and (160, 160) in the parent. The bounds origin is the
// stored one even when displayed is set.
Transform View::transformToSuperview(bool displayed) const {
  Presentation p = displayed ? presentation() : Presentation{center_, bounds_.size, alpha_, transform_};
  // bounds point → centred on the bounds middle → view transform → parent coordinates
  return Transform::translation(-bounds_.origin.x - p.size.width / 2, -bounds_.origin.y - p.size.height / 2)
      .concat(p.transform)
      .concat(Transform::translation(p.center.x, p.center.y));
}

namespace {
// Maps this view's bounds coordinates to the root's (window) coordinates.
Transform toRoot(const View* v) {
  Transform t;
  // Stops before the root, whose own transform leads to the screen and is applied by rootToScreen.
  for (; v && v->superviewPointer(); v = v->superviewPointer()) t = t.concat(v->transformToSuperview());
  return t;
}
const View* rootOf(const View* v) {
  while (v && v->superviewPointer()) v = v->superviewPointer();
  return v;
}
Rect mapRect(const Transform& t, const Rect& r) {
  Point a = t.apply(r.origin), b = t.apply({r.maxX(), r.minY()}), c = t.apply({r.minX(), r.maxY()}),
        d = t.apply({r.maxX(), r.maxY()});
  double x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
  double y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
  return {x0, y0, x1 - x0, y1 - y0};
}
// The root's coordinates on the screen: windows sit at their frame origin.
Transform rootToScreen(const View* root) {
  if (!root) return {};
  return root->transformToSuperview();
}
}  // namespace

// A null target means the root's coordinates. Views under different roots share no ancestor, so
// the point goes through the screen.
Point View::convertPoint(Point p, const View* to) const {
  Point inRoot = toRoot(this).apply(p);
  if (!to) return inRoot;
  if (rootOf(to) != rootOf(this)) {
    Point s = rootToScreen(rootOf(this)).apply(inRoot);
    return to->convertFromScreen(s);
  }
  return toRoot(to).inverted().apply(inRoot);
}

Point View::convertPointFrom(Point p, const View* from) const {
  if (!from) return toRoot(this).inverted().apply(p);
  return from->convertPoint(p, this);
}

// The steps are joined into one transform and the bounding box is taken once at the end, so
// rotations that cancel out don't enlarge the rectangle.
Rect View::convertRect(const Rect& r, const View* to) const {
  Transform t = toRoot(this);
  if (to) {
    if (rootOf(to) != rootOf(this))
      t = t.concat(rootToScreen(rootOf(this)))
              .concat(rootToScreen(rootOf(to)).inverted())
              .concat(toRoot(to).inverted());
    else
      t = t.concat(toRoot(to).inverted());
  }
  return mapRect(t, r);
}

Rect View::convertRectFrom(const Rect& r, const View* from) const {
  if (!from) return mapRect(toRoot(this).inverted(), r);
  return from->convertRect(r, this);
}

Point View::convertToScreen(Point p) const {
  const View* root = rootOf(this);
  return rootToScreen(root).apply(toRoot(this).apply(p));
}

Point View::convertFromScreen(Point p) const {
  const View* root = rootOf(this);
  return toRoot(this).inverted().apply(rootToScreen(root).inverted().apply(p));
}

Rect View::convertRectToScreen(const Rect& r) const {
  return mapRect(toRoot(this).concat(rootToScreen(rootOf(this))), r);
}

bool View::pointInside(Point p) const {
  return bounds_.contains(p);
}

// Takes p in this view's bounds coordinates and answers the deepest view there, front first, or
// null. A view that is hidden, disabled, nearly transparent or under a blocking animation rules
// out its whole subtree, and children can't be hit outside their parent's bounds.
ViewPtr View::hitTest(Point p) {
  if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) return nullptr;
  if (blockingAnimationCount_ > 0) return nullptr;
  if (!pointInside(p)) return nullptr;
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    const ViewPtr& s = *it;
    // An animated child is tested where it is seen if this view asks for that, otherwise at its
    // final place.
    bool displayed = hitTestsDisplayed_ && s->animationCount_ > 0;
    Transform t = s->transformToSuperview(displayed);
    // A child scaled to nothing has no inverse to map the point with, and no area to hit.
    if (!t.isInvertible()) continue;
    if (auto hit = s->hitTest(t.inverted().apply(p))) return hit;
  }
  return shared_from_this();
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
  detail::requireMainThread("View::addGestureRecognizer");
  if (!g) return;
  g->attachTo(this);
  gestures_.push_back(g);
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
  detail::requireMainThread("View::removeGestureRecognizer");
  auto it = std::find(gestures_.begin(), gestures_.end(), g);
  if (it == gestures_.end()) return;
  (*it)->attachTo(nullptr);
  gestures_.erase(it);
}

void View::layoutIfNeeded() {
  detail::requireMainThread("View::layoutIfNeeded");
  if (needsLayout_) {
    // Cleared before the layout code runs, so that a request made during it is kept for the next
    // pass.
    needsLayout_ = false;
    if (auto vc = controller_.lock()) vc->viewWillLayoutSubviews();
    layoutSubviews();
    if (auto vc = controller_.lock()) vc->viewDidLayoutSubviews();
  }
  // A copy: layout code may add or remove views.
  auto subs = subviews_;
  // Children are visited even if this view needed no layout, so a marked view further down is
  // reached. They come after their parent, which may just have resized them.
  for (auto& s : subs) s->layoutIfNeeded();
}

void View::layoutSubviews() {
  applyLayoutRules(*this);
}

// A negative intrinsic width means there is no natural size. SearchBar's {-1, 56} therefore leaves
// the current size as it is, height included.
Size View::sizeThatFits(Size) const {
  Size s = intrinsicContentSize();
  return s.width < 0 ? bounds_.size : s;
}

void View::sizeToFit() {
  Size s = sizeThatFits({std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()});
  Rect f = frame();
  setFrame({f.origin, s});
}

// Measures how far the view reaches into the unsafe edges of the screen. With a device inset of 44
// at the top, a view starting at 20 gets 24 and one starting at 100 gets 0. Insets are capped at
// the view's own size and are zero outside a window.
EdgeInsets View::safeAreaInsets() const {
  Window* w = windowPointer();
  if (!w) return {};
  EdgeInsets device = Screen::main().safeAreaInsets();
  Rect screen = Screen::main().bounds();
  Rect inScreen = convertRectToScreen(bounds_);
  EdgeInsets e;
  e.top = std::max(0.0, screen.minY() + device.top - inScreen.minY());
  e.left = std::max(0.0, screen.minX() + device.left - inScreen.minX());
  e.bottom = std::max(0.0, inScreen.maxY() - (screen.maxY() - device.bottom));
  e.right = std::max(0.0, inScreen.maxX() - (screen.maxX() - device.right));
  e.top = std::min(e.top, bounds_.size.height);
  e.bottom = std::min(e.bottom, bounds_.size.height);
  e.left = std::min(e.left, bounds_.size.width);
  e.right = std::min(e.right, bounds_.size.width);
  return e;
}

// A view's controller sits in the chain between the view and its superview.
Responder* View::nextResponder() const {
  if (auto vc = controller_.lock()) return vc.get();
  return superview_;
}

// Answers true when there is nothing to end, otherwise whatever the first responder answers.
bool View::endEditing(bool) {
  Window* w = windowPointer();
  if (!w) return true;
  auto fr = w->firstResponder();
  if (fr && (fr.get() == this || fr->isDescendantOf(this))) return fr->resignFirstResponder();
  return true;
}

// Visits parents before children and siblings in order: children are pushed in reverse, so the
// first is popped first. A false answer ends the whole walk, not just the branch. Subviews are
// read after the visit, so changes the visitor makes to that view's children are seen.
void forEachView(const ViewPtr& root, const std::function<bool(const ViewPtr&)>& visit) {
  if (!root) return;
  std::vector<ViewPtr> stack{root};
  while (!stack.empty()) {
    ViewPtr v = stack.back();
    stack.pop_back();
    if (!visit(v)) return;
    const auto& subs = v->subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) stack.push_back(*it);
  }
}

}  // namespace platform::ui
