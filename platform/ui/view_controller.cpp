/*
 * Takes pages through loading, appearing, modal presentation and navigation, and builds the alert
 * and share sheets presented this way. A page's view is made on first use by view(); showing a
 * page wraps the change to the view tree in a begin and an end appearance call, and the stored
 * appearance state decides which callbacks run. The navigation container puts the top page's view
 * under its bar and passes its own transitions on to that page. Ownership runs downwards, from
 * presenter to presented page and from stack to pages, while links upwards are weak, so a
 * controller must already be held by a shared_ptr when those links are made.
 */
#include "platform/ui/view_controller.h"

#include <algorithm>
#include <atomic>

#include "platform/foundation/main_loop.h"
#include "platform/ui/controls.h"
#include "platform/ui/services.h"
#include "platform/ui/symbols.h"

namespace platform::ui {

// ---- bar button items ----

BarButtonItem::BarButtonItem(std::string title, std::function<void()> a)
    : action(std::move(a)), title_(std::move(title)) {}
// Only Done and Cancel get a text here. Refresh, Action, Bookmarks, Add and Close keep an empty
// title because updateNavigationBar gives them a symbol instead.
BarButtonItem::BarButtonItem(SystemItem item, std::function<void()> a) : action(std::move(a)), system_(item) {
  switch (item) {
    case SystemItem::Done:
      title_ = "Done";
      break;
    case SystemItem::Cancel:
      title_ = "Cancel";
      break;
    default:
      break;
  }
}

// ---- view controller ----

namespace {
std::atomic<long> gLivePages{0};
}

long ViewController::liveCount() {
  return gLivePages.load();
}

ViewController::ViewController() {
  ++gLivePages;
}
// The view can outlive its page, since a superview or a caller may still hold it, so its link back
// is dropped here.
ViewController::~ViewController() {
  --gLivePages;
  if (view_) view_->controller_.reset();
}

// loading_ guards against re-entry: a call made from inside loadView returns whatever setView has
// stored so far, which is null before that. The flag is cleared before viewDidLoad, when the view
// is already in place, so that hook may call view() freely.
ViewPtr ViewController::view() {
  if (!view_ && !loading_) {
    loading_ = true;
    loadView();
    // A loadView override that sets no view still ends up with a plain one the size of the screen,
    // so callers can use the result without a null check.
    if (!view_) setView(std::make_shared<View>(Screen::main().bounds()));
    loading_ = false;
    viewDidLoad();
  }
  return view_;
}

// The old view loses its link first, so it no longer names this page as its controller. The new
// link is empty if no shared_ptr owns the page yet, as in a constructor.
void ViewController::setView(const ViewPtr& v) {
  if (view_) view_->controller_.reset();
  view_ = v;
  if (v) v->controller_ = weak_from_this();
}

void ViewController::loadView() {
  auto v = std::make_shared<View>(Screen::main().bounds());
  v->setBackgroundColor(Color::white());
  setView(v);
}

// The title lives in the navigation item, which the bar reads only when it is rebuilt, hence the
// refresh.
void ViewController::setTitle(std::string t) {
  navigationItem_.title = std::move(t);
  if (auto nav = navigationController()) nav->updateNavigationBar();
}

// The search starts at the parent, so a navigation controller asked for its own container finds an
// outer one or null, not itself. The nearest one wins.
std::shared_ptr<NavigationController> ViewController::navigationController() const {
  for (auto p = parent_.lock(); p; p = p->parent_.lock())
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
  return nullptr;
}

// The page sits between its root view and that view's parent in the chain. Answering the root view
// itself would send touches round in a circle.
Responder* ViewController::nextResponder() const {
  return view_ ? view_->superviewPointer() : nullptr;
}

// A repeated call in the same direction returns early, and so does not reach the presented page
// either. A call in the opposite direction is accepted halfway through a transition. The state is
// set before the hook runs, so code called from the hook sees the new one.
void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
  if (appearing) {
    if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing) return;
    // Loads the view first, so viewDidLoad has run before viewWillAppear on a first showing.
    view();
    appearance_ = Appearance::Appearing;
    viewWillAppear(animated);
  } else {
    if (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing) return;
    appearance_ = Appearance::Disappearing;
    viewWillDisappear(animated);
  }
  if (presented_) presented_->beginAppearanceTransition(appearing, animated);
}

// Finishes whichever transition is under way and does nothing to this page when there is none, so
// an extra end call sends no second callback. It is passed to the presented page in either case.
void ViewController::endAppearanceTransition() {
  if (appearance_ == Appearance::Appearing) {
    appearance_ = Appearance::Appeared;
    viewDidAppear(false);
  } else if (appearance_ == Appearance::Disappearing) {
    appearance_ = Appearance::Disappeared;
    viewDidDisappear(false);
  }
  if (presented_) presented_->endAppearanceTransition();
}

// A null page or the page itself is ignored, and then the completion is not called either. In the
// other cases the completion is posted to the main loop rather than called from here.
void ViewController::present(const std::shared_ptr<ViewController>& vc, bool,
                             std::function<void()> completion) {
  if (!vc || vc.get() == this) return;
  // Present over whatever this page already shows.
  ViewController* host = this;
  while (host->presented_) host = host->presented_.get();
  // The host must already be in a window, which supplies both the parent and the frame for the new
  // view. Without one no link is made and only the completion is posted.
  auto w = host->view()->window();
  if (!w) {
    if (completion) MainLoop::shared().post(completion);
    return;
  }
  // The host owns the presented page and the link back is weak, so the two do not keep each other
  // alive. Both are set before the view loads, so its loading code can already rely on them.
  host->presented_ = vc;
  vc->presenting_ = host->weak_from_this();
  auto v = vc->view();
  v->setFrame(w->bounds());
  bool coversHost = vc->modalPresentationStyle == ModalPresentationStyle::FullScreen;
  if (coversHost) host->beginAppearanceTransition(false, false);
  vc->beginAppearanceTransition(true, false);
  w->addSubview(v);
  if (coversHost) {
    // The covered view is hidden but stays in the tree, so dismiss only has to unhide it. Other
    // presentation styles leave the host visible underneath.
    host->view()->setHidden(true);
    host->endAppearanceTransition();
  }
  // For a full-screen page the host's end call has already been forwarded here through presented_,
  // so this one finds the transition finished. For the other styles this is the call that sends
  // viewDidAppear.
  vc->endAppearanceTransition();
  if (completion) MainLoop::shared().post(completion);
}

void ViewController::dismiss(bool, std::function<void()> completion) {
  // Dismissing a presented page, or (on the presenter) the page it presents.
  std::shared_ptr<ViewController> target = presented_ ? presented_ : shared_from_this();
  // A page that presents nothing and was not presented has no host, so there is nothing to take
  // down and only the completion is posted.
  auto host = target->presenting_.lock();
  if (!host) {
    if (completion) MainLoop::shared().post(completion);
    return;
  }
  if (target->presented_) target->presented_->dismiss(false, nullptr);
  bool covered = target->modalPresentationStyle == ModalPresentationStyle::FullScreen;
  target->beginAppearanceTransition(false, false);
  if (covered) host->beginAppearanceTransition(true, false);
  if (target->isViewLoaded()) {
    // Editing ends while the view is still in the tree, before it is cut off from its window.
    target->view()->endEditing(true);
    target->view()->removeFromSuperview();
  }
  if (covered && host->isViewLoaded()) host->view()->setHidden(false);
  target->endAppearanceTransition();
  if (covered) host->endAppearanceTransition();
  target->presenting_.reset();
  // dismiss may be running on the very page that is going away, and the host's reference can be
  // the last one elsewhere. The local references hold the page until this function returns.
  auto keep = target;
  host->presented_.reset();
  if (completion) MainLoop::shared().post(completion);
}

// ---- navigation ----

// The container's own view: its layout pass lays the pages out again, so a container resized
// (a rotation, a window of another size) resizes its pages with it.
class NavigationContainerView : public View {
 public:
  // The owner is weak because the controller owns this view; a strong reference would keep both
  // alive for good.
  NavigationContainerView(const Rect& frame, std::weak_ptr<NavigationController> owner)
      : View(frame), owner_(std::move(owner)) {}
  void layoutSubviews() override {
    View::layoutSubviews();
    if (auto nav = owner_.lock()) nav->layoutChildren();
  }

 private:
  std::weak_ptr<NavigationController> owner_;
};

NavigationController::NavigationController(const ViewControllerPtr& root) : pendingRoot_(root) {}

void NavigationController::adoptRoot() {
  // Still being constructed (or not owned by a shared_ptr): a push now could not link the page
  // back to its container, and a subclass's push would not run yet.
  if (!pendingRoot_ || weak_from_this().expired()) return;
  // The pending root must be empty before the push: pushViewController and topViewController both
  // come back to adoptRoot, and the empty pointer is what ends that recursion.
  auto root = std::move(pendingRoot_);
  pendingRoot_.reset();
  pushViewController(root, false);
}

// Reading the stack may change it: the first read after the controller is owned pushes the pending
// root, so callers do not see an empty stack in its place. That is why the const is cast away.
const std::vector<ViewControllerPtr>& NavigationController::viewControllers() const {
  const_cast<NavigationController*>(this)->adoptRoot();
  return stack_;
}

ViewControllerPtr NavigationController::topViewController() const {
  const auto& stack = viewControllers();
  return stack.empty() ? nullptr : stack.back();
}

// Pages get the full bounds and so run underneath the bar; the bar's height is not subtracted
// here.
Rect NavigationController::frameForChild(ViewController&) const {
  if (!isViewLoaded()) return Screen::main().bounds();
  return const_cast<NavigationController*>(this)->view()->bounds();
}

void NavigationController::loadView() {
  auto v = std::make_shared<NavigationContainerView>(
      Screen::main().bounds(), std::static_pointer_cast<NavigationController>(shared_from_this()));
  v->setBackgroundColor(Color::white());
  // Must come before show and layoutChildren. Both call view(), which during loading only returns
  // what setView has stored.
  setView(v);
  bar_ = std::make_shared<View>();
  bar_->setBackgroundColor(Color::rgb(249, 249, 249, 0.94));
  // The bar has to exist before the first layout, since layoutChildren uses bar_ without a check
  // once the view is loaded.
  v->addSubview(bar_);
  // A page pushed before a shared_ptr owned this controller got an empty parent link; ownership is
  // certain by now, so the links are made again.
  for (auto& vc : stack_) vc->parent_ = weak_from_this();
  if (!stack_.empty()) show(nullptr, stack_.back());
  adoptRoot();  // pushed now that the view exists, so the push shows it
  updateNavigationBar();
}

// Runs on each layout pass of the container and after each change of pages or bar. The bar grows
// by the top safe area inset, so its background also fills the strip above its items.
void NavigationController::layoutChildren() {
  if (!isViewLoaded()) return;
  auto v = view();
  double top = v->safeAreaInsets().top;
  bar_->setFrame({0, 0, v->bounds().width(), top + kBarHeight});
  bar_->setHidden(barHidden_);
  // Only pages whose view sits directly in the container are resized. Covered pages are out of the
  // tree and get their frame when show brings them back.
  for (auto& vc : stack_)
    if (vc->isViewLoaded() && vc->view()->superviewPointer() == v.get())
      vc->view()->setFrame(frameForChild(*vc));
  v->bringSubviewToFront(bar_);
  // Bar items are built with their top at 0. Centring them at top + kBarHeight / 2 makes an item
  // of full bar height run from the safe area's edge to the bar's lower edge.
  for (auto& sub : bar_->subviews()) sub->setCenter({sub->center().x, top + kBarHeight / 2});
}

// Swaps two pages; either may be null, for a first page or an emptied stack. While the container
// is off screen no callbacks go out, and the top page gets them later through the container's own
// begin and end calls.
void NavigationController::show(const ViewControllerPtr& from, const ViewControllerPtr& to) {
  auto v = view();
  if (to) to->view();  // the arriving page is loaded before anyone is told it moves
  // Read once, so that each begin call below has its matching end call even if a hook changes the
  // state in between.
  bool visible = isOnScreen();
  if (visible && from) from->beginAppearanceTransition(false, false);
  if (visible && to) to->beginAppearanceTransition(true, false);
  if (from && from->isViewLoaded()) from->view()->removeFromSuperview();
  // Index 0 puts the page behind the bar.
  if (to) v->insertSubview(to->view(), 0);
  updateNavigationBar();
  // updateNavigationBar returns before its own layout call when the stack is empty, so layout is
  // asked for here as well.
  layoutChildren();
  if (visible && from) from->endAppearanceTransition();
  if (visible && to) to->endAppearanceTransition();
}

void NavigationController::pushViewController(const ViewControllerPtr& vc, bool) {
  adoptRoot();
  // A page can be on the stack only once; pushing it again, or pushing null, changes nothing.
  if (!vc || std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) return;
  // Taken before push_back, since afterwards the top would be the new page.
  auto from = topViewController();
  stack_.push_back(vc);
  vc->parent_ = weak_from_this();
  if (isViewLoaded()) show(from, vc);
}

// The root page cannot be popped: with fewer than two pages the answer is null and the stack stays
// as it is.
ViewControllerPtr NavigationController::popViewController(bool) {
  adoptRoot();
  if (stack_.size() < 2) return nullptr;
  auto top = stack_.back();
  stack_.pop_back();
  if (isViewLoaded()) {
    if (top->isViewLoaded()) top->view()->endEditing(true);
    show(top, stack_.back());
  }
  // Cleared only after show, so the leaving page can still reach its navigation controller from
  // its disappearance callbacks.
  top->parent_.reset();
  return top;
}

void NavigationController::popToRootViewController(bool animated) {
  adoptRoot();
  if (stack_.size() < 2) return;
  // The argument refers to an element inside stack_. The callee erases only what comes after that
  // element, so the erase does not move it.
  popToViewController(stack_.front(), animated);
}

void NavigationController::popToViewController(const ViewControllerPtr& vc, bool) {
  adoptRoot();
  auto it = std::find(stack_.begin(), stack_.end(), vc);
  if (it == stack_.end() || vc == stack_.back()) return;
  auto top = stack_.back();
  // Copies keep the removed pages alive until their parent links are cleared. With A, B, C, D on
  // the stack and A as the goal, B, C and D are removed but only D takes part in the transition,
  // because B and C were not showing.
  std::vector<ViewControllerPtr> removed(it + 1, stack_.end());
  stack_.erase(it + 1, stack_.end());
  if (isViewLoaded()) show(top, vc);
  for (auto& r : removed) r->parent_.reset();
}

void NavigationController::setViewControllers(std::vector<ViewControllerPtr> vcs, bool) {
  // Must come before topViewController, which would otherwise push the pending root onto the
  // stack.
  pendingRoot_.reset();  // replaced before it was ever shown
  auto from = topViewController();
  // Old links are cleared before the new ones are set, so a page found in both lists keeps a
  // parent. The other order would leave it without one.
  for (auto& old : stack_) old->parent_.reset();
  stack_ = std::move(vcs);
  for (auto& vc : stack_) vc->parent_ = weak_from_this();
  // If the same page stays on top, nothing moves and no callbacks are sent, even when the pages
  // beneath it changed.
  if (isViewLoaded() && from != topViewController()) show(from, topViewController());
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
  barHidden_ = hidden;
  if (isViewLoaded()) layoutChildren();
}

void NavigationController::updateNavigationBar() {
  if (!bar_) return;
  // Works on a copy, because each removal changes the bar's own list of subviews during the loop.
  for (auto& s : std::vector<ViewPtr>(bar_->subviews())) s->removeFromSuperview();
  auto top = topViewController();
  if (!top) return;
  auto& item = top->navigationItem();
  double w = isViewLoaded() ? view()->bounds().width() : Screen::main().bounds().width();
  auto title = std::make_shared<Label>(item.title);
  title->setFont(Font::system(17, FontWeight::Semibold));
  title->setTextAlignment(TextAlignment::Center);
  // Leaves 88 points free on each side for buttons: a width of 390 gives a title 214 wide. The
  // maximum with 0 prevents a negative width on a bar narrower than 176.
  title->setFrame({88, 0, std::max(0.0, w - 176), kBarHeight});
  bar_->addSubview(title);
  auto makeButton = [&](const BarButtonItemPtr& it) {
    auto b = std::make_shared<Button>(Button::Type::System);
    std::string symbol;
    switch (it->systemItem()) {
      case BarButtonItem::SystemItem::Refresh:
        symbol = "arrow.clockwise";
        break;
      case BarButtonItem::SystemItem::Action:
        symbol = "square.and.arrow.up";
        break;
      case BarButtonItem::SystemItem::Bookmarks:
        symbol = "book";
        break;
      case BarButtonItem::SystemItem::Add:
        symbol = "plus";
        break;
      case BarButtonItem::SystemItem::Close:
        symbol = "xmark";
        break;
      default:
        break;
    }
    if (!symbol.empty())
      b->setImage(systemSymbol(symbol, 20));
    else
      b->setTitle(it->title());
    if (it->systemItem() == BarButtonItem::SystemItem::Done)
      b->titleLabel()->setFont(Font::system(17, FontWeight::Semibold));
    b->setAccessibilityIdentifier(it->accessibilityIdentifier);
    // The button does not keep its item alive; a tap after the item has gone does nothing. During
    // a tap the locked pointer holds the item, so its action may replace the bar's items while it
    // runs.
    std::weak_ptr<BarButtonItem> weak = it;
    b->addAction(ControlEvent::TouchUpInside, [weak](Control&) {
      if (auto i = weak.lock(); i && i->action) i->action();
    });
    b->sizeToFit();
    Rect f = b->frame();
    // Short titles and symbols are widened to at least 44 points, which gives them a usable touch
    // area.
    b->setFrame({0, 0, std::max(f.width(), 44.0), kBarHeight});
    // Remembered so that an action sheet given this item can place its popover beside the button.
    it->view_ = b;
    bar_->addSubview(b);
    return b;
  };
  double x = 8;
  for (auto& it : item.leftItems) {
    auto b = makeButton(it);
    b->setFrame({x, 0, b->frame().width(), kBarHeight});
    x += b->frame().width();
  }
  // Right items are placed from the edge inwards, so the first in the list is the outermost. With
  // w = 390 and widths 44 and 60, r starts at 382 and the buttons land at 338 and 278.
  double r = w - 8;
  for (auto& it : item.rightItems) {
    auto b = makeButton(it);
    r -= b->frame().width();
    b->setFrame({r, 0, b->frame().width(), kBarHeight});
  }
  if (isViewLoaded()) layoutChildren();
}

void NavigationController::beginAppearanceTransition(bool appearing, bool animated) {
  // Read before the base call, which changes the state. Without it a repeated call, which the base
  // ignores, would still be passed on to the top page.
  bool changes = appearing ? !isOnScreen() : isOnScreen();
  ViewController::beginAppearanceTransition(appearing, animated);
  if (changes)
    if (auto top = topViewController()) top->beginAppearanceTransition(appearing, animated);
}

void NavigationController::endAppearanceTransition() {
  ViewController::endAppearanceTransition();
  if (auto top = topViewController()) top->endAppearanceTransition();
}

bool NavigationController::shouldAutorotate() const {
  auto top = topViewController();
  return top ? top->shouldAutorotate() : true;
}

unsigned NavigationController::supportedInterfaceOrientations() const {
  auto top = topViewController();
  return top ? top->supportedInterfaceOrientations() : OrientationMaskAllButUpsideDown;
}

// ---- alerts and action sheets ----

AlertController::AlertController(std::string title, std::string message, Style style)
    : title_(std::move(title)), message_(std::move(message)), style_(style) {
  // present and dismiss hide and restore the host only for FullScreen, so with this style the page
  // below stays visible through the dimmed background.
  modalPresentationStyle = ModalPresentationStyle::OverFullScreen;
}

// Buttons are made once, in loadView, so an action added after the view has loaded gets no button.
void AlertController::addAction(std::string title, ActionStyle style, std::function<void()> handler) {
  actions_.push_back({std::move(title), style, std::move(handler)});
}

// The handler is copied and the page held before dismissing, which may drop the last other
// reference. The handler runs after the host has let go of this page, so it can present another
// one from there. An index out of range is ignored.
void AlertController::chooseAction(std::size_t index) {
  if (index >= actions_.size()) return;
  auto handler = actions_[index].handler;
  auto self = shared_from_this();
  dismiss(false, nullptr);
  if (handler) handler();
}

// Builds the card from the top down with y as the height used so far, and places the card last,
// when its height is known. In an alert with a title 20 high, a message 32 high and two actions, y
// goes 19 + 20 = 39, then 75, then 94 with the lower margin, and 138 after the button row.
void AlertController::loadView() {
  Rect screen = Screen::main().bounds();
  auto root = std::make_shared<View>(screen);
  root->setBackgroundColor(Color::gray(0, 0.2));
  setView(root);
  auto card = std::make_shared<View>();
  card->setBackgroundColor(Color::rgb(242, 242, 247, 0.98));
  card->setCornerRadius(14);
  card->setClipsToBounds(true);
  root->addSubview(card);
  bool sheet = style_ == Style::ActionSheet;
  // A sheet keeps 8 points free on each side up to a width of 380: a screen of 375 gives 359, one
  // of 430 gives 380.
  double width = sheet ? std::min(screen.width() - 16, 380.0) : 270;
  double y = 0;
  auto addLabel = [&](const std::string& text, Font font, Color color, double top) {
    // An empty text takes no room at all, not even its top margin; the message then uses the
    // title's margin of 19 instead of the gap of 4.
    if (text.empty()) return;
    auto l = std::make_shared<Label>(text);
    l->setFont(font);
    l->setTextColor(color);
    l->setNumberOfLines(0);
    l->setTextAlignment(TextAlignment::Center);
    Size s = l->sizeThatFits({width - 32, 1e9});
    l->setFrame({16, y + top, width - 32, s.height});
    card->addSubview(l);
    y += top + s.height;
  };
  Color titleColor = sheet ? Color::secondaryLabel() : Color::label();
  addLabel(title_, sheet ? Font::system(13, FontWeight::Semibold) : Font::system(17, FontWeight::Semibold),
           titleColor, 19);
  addLabel(message_, Font::system(13), sheet ? Color::secondaryLabel() : Color::label(),
           title_.empty() ? 19 : 4);
  if (!title_.empty() || !message_.empty()) y += 19;
  const double rowH = sheet ? 57 : 44;
  bool sideBySide = !sheet && actions_.size() == 2;
  std::vector<std::size_t> order;
  // A sheet's Cancel actions are left out of the card, because Cancel gets a card of its own
  // further down.
  for (std::size_t i = 0; i < actions_.size(); ++i)
    if (!(sheet && actions_[i].style == ActionStyle::Cancel)) order.push_back(i);
  auto makeActionButton = [&](std::size_t i, const Rect& f, View* parent) {
    auto b = std::make_shared<Button>();
    b->setTitle(actions_[i].title);
    Color c = actions_[i].style == ActionStyle::Destructive ? Color::systemRed() : Color::systemBlue();
    b->setTitleColor(c);
    b->setBackgroundImage(Image::solidColor(Color::gray(0.82, 0.6)), ControlStateHighlighted);
    b->titleLabel()->setFont(Font::system(sheet ? 20 : 17, actions_[i].style == ActionStyle::Cancel
                                                               ? FontWeight::Semibold
                                                               : FontWeight::Regular));
    b->setFrame(f);
    // The tag and the closure carry the index in actions_, not the row, so leaving Cancel out of
    // the rows does not shift which handler runs.
    b->setTag(int(i));
    // Weak because the page owns its view, the view owns the button and the button owns this
    // closure; a strong pointer would close the circle.
    std::weak_ptr<ViewController> weak = weak_from_this();
    b->addAction(ControlEvent::TouchUpInside, [weak, i](Control&) {
      if (auto self = std::static_pointer_cast<AlertController>(weak.lock())) self->chooseAction(i);
    });
    parent->addSubview(b);
    // The hairline lies just above the button. For the separate Cancel card that is at -0.5,
    // outside the card, where clipping hides it.
    auto line = std::make_shared<View>(Rect(f.x(), f.y() - 0.5, f.width(), 0.5));
    line->setBackgroundColor(Color::separator());
    parent->addSubview(line);
  };
  if (sideBySide) {
    makeActionButton(0, {0, y, width / 2, rowH}, card.get());
    makeActionButton(1, {width / 2, y, width / 2, rowH}, card.get());
    auto v = std::make_shared<View>(Rect(width / 2 - 0.25, y, 0.5, rowH));
    v->setBackgroundColor(Color::separator());
    card->addSubview(v);
    y += rowH;
  } else {
    for (auto i : (sheet ? order : [&] {
           std::vector<std::size_t> all;
           for (std::size_t k = 0; k < actions_.size(); ++k) all.push_back(k);
           return all;
         }())) {
      makeActionButton(i, {0, y, width, rowH}, card.get());
      y += rowH;
    }
  }
  double cardH = y;
  if (!sheet) {
    card->setFrame({(screen.width() - width) / 2, (screen.height() - cardH) / 2, width, cardH});
    return;
  }
  EdgeInsets safe = Screen::main().safeAreaInsets();
  bool pad = Application::shared().isPad();
  // A bar button item takes precedence over sourceView. If the chosen one yields no view, the
  // sheet comes up from the bottom even on a pad.
  std::shared_ptr<View> anchor = barButtonItem ? barButtonItem->view() : sourceView.lock();
  if (pad && anchor) {
    // A popover beside its anchor instead of a sheet from the bottom.
    Rect a = anchor->convertRectToScreen(sourceRect.isEmpty() ? anchor->bounds() : sourceRect);
    // Centres the popover on its anchor but keeps it 8 points from the sides: on a 1024 wide
    // screen with width 380, an anchor centred at 1000 gives 810, cut to 636. The clamp's limits
    // cannot cross, since a sheet is at least 16 points narrower than the screen.
    double x = std::clamp(a.midX() - width / 2, 8.0, screen.width() - width - 8);
    double top = a.maxY() + 8;
    // Moves above the anchor when there is no room below. With height 768, a bottom inset of 20,
    // an anchor from 700 to 740 and a card 200 high, 748 + 200 passes 748, so top becomes 492.
    if (top + cardH > screen.height() - safe.bottom) top = std::max(8.0, a.minY() - 8 - cardH);
    card->setFrame({x, top, width, cardH});
    root->setBackgroundColor(Color::gray(0, 0.05));
    // Returns before the Cancel card is built, so a popover shows no Cancel button.
    return;
  }
  // Stacks upwards from the bottom edge. With height 844 and an inset of 34, bottom is 810, the
  // Cancel card starts at 753 and the main card ends at 745, which leaves a gap of 8. Without a
  // Cancel action cancelH stays 0 and the main card ends at 810.
  double bottom = screen.height() - std::max(8.0, safe.bottom);
  double cancelH = 0;
  for (std::size_t i = 0; i < actions_.size(); ++i)
    if (actions_[i].style == ActionStyle::Cancel) {
      auto cancel = std::make_shared<View>();
      cancel->setBackgroundColor(Color::white());
      cancel->setCornerRadius(14);
      cancel->setClipsToBounds(true);
      cancel->setFrame({(screen.width() - width) / 2, bottom - rowH, width, rowH});
      root->addSubview(cancel);
      makeActionButton(i, {0, 0, width, rowH}, cancel.get());
      cancelH = rowH + 8;
      // Only the first Cancel action gets a button in a sheet.
      break;
    }
  card->setFrame({(screen.width() - width) / 2, bottom - cancelH - cardH, width, cardH});
}

// ---- share sheet ----

ActivityViewController::ActivityViewController(List items) : items_(std::move(items)) {
  modalPresentationStyle = ModalPresentationStyle::OverFullScreen;
}

void ActivityViewController::viewDidAppear(bool) {
  // viewDidAppear can run more than once for the same page, but the share is recorded only the
  // first time.
  if (recorded_) return;
  recorded_ = true;
  Application::shared().record("share", Value(items_));
}

// An empty activity means the sheet was closed, and the completion then receives false. The
// callback is copied and the page held first, because dismissing may release the page; the
// callback runs after the dismissal.
void ActivityViewController::choose(const std::string& activity) {
  if (activity == "copy") {
    std::string text;
    // Copied texts are joined with nothing between them, unlike the preview, which puts each item
    // on its own line.
    for (auto& v : items_) text += v.isText() ? *v.text() : v.description();
    Pasteboard::general().setString(text);
  }
  auto done = completion;
  auto self = shared_from_this();
  dismiss(false, nullptr);
  if (done) done(activity, !activity.empty());
}

void ActivityViewController::loadView() {
  Rect screen = Screen::main().bounds();
  auto root = std::make_shared<View>(screen);
  root->setBackgroundColor(Color::gray(0, 0.2));
  setView(root);
  EdgeInsets safe = Screen::main().safeAreaInsets();
  // Content ends at 200, where the Close row from 150 with height 50 stops, so 20 points stay free
  // above the bottom safe area.
  double h = 220 + safe.bottom;
  auto sheet = std::make_shared<View>(Rect(0, screen.height() - h, screen.width(), h));
  sheet->setBackgroundColor(Color::groupedBackground());
  sheet->setCornerRadius(12);
  // The sheet touches the bottom of the screen, so only its upper corners are rounded.
  sheet->setMaskedCorners(CornerTopLeft | CornerTopRight);
  root->addSubview(sheet);
  std::string summary;
  for (auto& v : items_) {
    if (!summary.empty()) summary += "\n";
    summary += v.isText() ? *v.text() : v.description();
  }
  auto preview = std::make_shared<Label>(summary);
  preview->setNumberOfLines(3);
  preview->setFont(Font::system(15));
  preview->setFrame({20, 20, screen.width() - 40, 60});
  sheet->addSubview(preview);
  // Weak for the same reason as in the alert: the rows belong to the page's own view and must not
  // keep the page alive.
  std::weak_ptr<ViewController> weak = weak_from_this();
  auto addRow = [&](const std::string& title, const std::string& activity, double y) {
    auto b = std::make_shared<Button>();
    b->setTitle(title);
    b->setTitleColor(Color::label());
    b->setBackgroundImage(Image::solidColor(Color::white()));
    b->setBackgroundImage(Image::solidColor(Color::gray(0.85)), ControlStateHighlighted);
    b->setCornerRadius(10);
    b->setClipsToBounds(true);
    b->setFrame({16, y, screen.width() - 32, 50});
    b->addAction(ControlEvent::TouchUpInside, [weak, activity](Control&) {
      if (auto self = std::static_pointer_cast<ActivityViewController>(weak.lock())) self->choose(activity);
    });
    sheet->addSubview(b);
  };
  addRow("Copy", "copy", 92);
  addRow("Close", "", 150);
}

}  // namespace platform::ui
