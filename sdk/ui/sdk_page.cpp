/*
 * Gives the SDK's pages their common card: back and close buttons, a centred frame, and a lift
 * when the keyboard would cover the field being edited. The navigation container dims what lies
 * behind, decides whether a pushed page shows its back button, and passes touches beside the card
 * to the page on top. Closing goes through the presenter, while going back pops the container
 * until its first page is reached. Page and container take the card's frame from the same
 * calculation, and showing and hiding the keyboard move the same view. The device queries at the
 * end stand apart from the pages.
 */
#include "sdk/ui/sdk_page.h"

#include <algorithm>
#include <atomic>

#include "platform/foundation/weak_target.h"
#include "platform/ui/animation.h"
#include "platform/ui/layout.h"
#include "platform/ui/text.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_factory.h"

namespace sdk {

using platform::weakTarget;
using platform::ui::Animator;
using platform::ui::Button;
using platform::ui::ButtonPtr;
using platform::ui::Rect;
using platform::ui::Touch;
using platform::ui::Transform;
using platform::ui::ViewPtr;

namespace {
// The gap left between a field that had to move and the keyboard's top.
constexpr double kKeyboardGap = 10;
constexpr double kNavButtonFontSize = 22;
// Opacity of the black the container lays around the card.
constexpr double kDimAlpha = 0.3;

ButtonPtr makeNavButton(const Text& title) {
  auto button = std::make_shared<Button>(Button::Type::Custom);
  button->setTitle(str(title));
  if (auto c = StyleFactory::navButtonColor()) button->setTitleColor(*c);
  button->titleLabel()->setFont(platform::ui::Font::system(kNavButtonFontSize));
  return button;
}
}  // namespace

// ---- SdkPage ----

SdkPage::~SdkPage() {
  // The observers go before editing ends, so a keyboard notification caused by ending it no longer
  // finds this page, which is already being destroyed.
  willShow_.reset();
  willHide_.reset();
  if (isViewLoaded()) view()->endEditing(true);
}

// Created on first request rather than in viewDidLoad, because the container sets the button's
// hidden state while pushing, possibly before the view is loaded. viewDidLoad then adds this same
// button, and the state is kept.
const ButtonPtr& SdkPage::backButton() {
  if (!backButton_) {
    backButton_ = makeNavButton(StyleFactory::uiTheme()->backButtonTitle);
    backButton_->setAccessibilityIdentifier("sdk.page.back");
  }
  return backButton_;
}

const ButtonPtr& SdkPage::closeButton() {
  if (!closeButton_) {
    closeButton_ = makeNavButton(StyleFactory::uiTheme()->closeButtonTitle);
    closeButton_->setAccessibilityIdentifier("sdk.page.close");
  }
  return closeButton_;
}

void SdkPage::viewDidLoad() {
  BasePage::viewDidLoad();
  overrideUserInterfaceStyle = platform::ui::UserInterfaceStyle::Light;
  auto v = view();
  v->setCornerRadius(2);
  v->setBackgroundColor(StyleFactory::pageBackgroundColor().value_or(platform::ui::Color::white()));

  auto theme = StyleFactory::uiTheme();
  double side = theme->navButtonSize, margin = theme->pageMargin;
  auto& back = backButton();
  auto& close = closeButton();
  v->addSubview(back);
  v->addSubview(close);
  using platform::ui::anchors;
  using platform::ui::pin;
  // Offsets grow to the right and downwards, so the close button's inset from the right edge has
  // to be negative.
  pin(back).left(anchors(v).left, margin).top(anchors(v).top, margin).size({side, side});
  pin(close).right(anchors(v).right, -margin).top(anchors(v).top, margin).size({side, side});
  close->setHidden(StyleFactory::hideCloseButton());
  // The page owns these buttons; an action holding the page strongly would form a cycle and keep
  // both alive.
  back->addAction(platform::ui::ControlEvent::TouchUpInside, weakTarget(this, &SdkPage::onBack));
  close->addAction(platform::ui::ControlEvent::TouchUpInside, weakTarget(this, &SdkPage::onClose));

  auto& center = platform::NotificationCenter::shared();
  using Delivery = platform::NotificationCenter::Delivery;
  willShow_ = center.addObserver(platform::ui::kKeyboardWillShowNotification,
                                 weakTarget(this, &SdkPage::keyboardWillShow), Delivery::MainLoop);
  willHide_ = center.addObserver(platform::ui::kKeyboardWillHideNotification,
                                 weakTarget(this, &SdkPage::keyboardWillHide), Delivery::MainLoop);
}

// Centres the card: a 300 by 200 page in an 800 by 600 container gets x = 400 - 150 = 250 and y =
// 300 - 100 = 200.
Rect SdkPage::pageFrame(const Rect& containerBounds) const {
  auto size = StyleFactory::pageSize();
  return {containerBounds.midX() - size.width / 2, containerBounds.midY() - size.height / 2, size.width,
          size.height};
}

void SdkPage::viewWillAppear(bool animated) {
  BasePage::viewWillAppear(animated);
  auto v = view();
  // Worked out again at each appearance, so the card follows a container whose size changed
  // meanwhile. Without a superview the frame is left alone.
  if (auto parent = v->superview()) v->setFrame(pageFrame(parent->bounds()));
}

void SdkPage::touchesBegan(const std::vector<Touch>& touches) {
  if (isViewLoaded()) view()->endEditing(true);
  BasePage::touchesBegan(touches);
}

// With fewer than two pages there is nothing to go back to, so back acts as close. From two pages
// on, editing ends first, then the top page is popped.
void SdkPage::onBack() {
  auto nav = navigationController();
  if (!nav || nav->viewControllers().size() < 2) {
    onClose();
    dismiss(false);
    return;
  }
  if (isViewLoaded()) view()->endEditing(true);
  nav->popViewController(false);
}

// The presenter only posts the close to its main loop, so on the main thread the pending login
// state is cleared while the window is still up. What closes is the top of the presenter's stack;
// kept windows are not on it.
void SdkPage::onClose() {
  Presenter::shared().closeTopWindow();
  StyleFactory::clearPendingLoginState();
}

void SdkPage::onTouchOutside(const std::vector<Touch>&) {
  if (isViewLoaded()) view()->endEditing(true);
}

// Returns how far to move up, or 0 when the field ends at or above the keyboard. A bottom of 500
// with the keyboard's top at 450 gives 50 + 10 = 60; a bottom of 445 gives 0, as the gap is added
// only when a move is needed.
double SdkPage::keyboardLift(double fieldBottom, double keyboardTop) {
  return keyboardTop < fieldBottom ? fieldBottom - keyboardTop + kKeyboardGap : 0;
}

namespace {
// What the keyboard avoidance moves: the container the page lives in, or the page itself.
ViewPtr movedView(SdkPage& page) {
  // Both keyboard handlers must choose their view here: the hide handler resets the transform that
  // the show handler set, and would miss it on another view.
  if (auto nav = page.navigationController()) return nav->view();
  return page.isViewLoaded() ? page.view() : nullptr;
}
}  // namespace

// Each loaded page hears this notification, so the handler first narrows it down: there must be a
// key window, its first responder must be a text field, and that field must lie inside this page's
// moved view. Only then is the lift measured and animated.
void SdkPage::keyboardWillShow(const platform::Notification& note) {
  double duration = note.payload[platform::ui::kKeyboardAnimationDurationKey].doubleOr(0);
  Rect keyboard = platform::ui::rectFromValue(note.payload[platform::ui::kKeyboardFrameEndKey]);
  auto window = Presenter::shared().keyWindow();
  if (!window) return;
  // The system's own keyboard window is not a page's to move for.
  const auto& skip = StyleFactory::uiTheme()->keyboardSkipWindowClass;
  if (skip && window->className() == *skip) return;
  auto field = std::dynamic_pointer_cast<platform::ui::TextField>(window->firstResponder());
  if (!field) return;
  auto moved = movedView(*this);
  // Only the page the field is on moves its card; pages in other windows stay where they are.
  if (!moved || !field->isDescendantOf(moved.get())) return;
  // Measured as if the card had not moved yet, so moving from one field to another (will show
  // again, without a will hide) lifts the card for the new field rather than adding up.
  Rect f = field->convertRectToScreen(field->bounds());
  // A card already lifted by 60 has ty = -60, so a field now seen at 440 counts as 440 + 60 = 500,
  // its place before the move. With the keyboard's top at 450 the lift is again 60, not 120.
  double bottom = f.maxY() - moved->transform().ty;
  double lift = keyboardLift(bottom, keyboard.y());
  if (lift <= 0) return;
  // Held weakly, so a pending animation does not keep a closed page's view alive.
  std::weak_ptr<platform::ui::View> weakMoved = moved;
  Animator::animate(duration, weakTarget(this, [weakMoved, lift](SdkPage&) {
                      if (auto m = weakMoved.lock()) m->setTransform(Transform::translation(0, -lift));
                    }));
}

void SdkPage::keyboardWillHide(const platform::Notification& note) {
  double duration = note.payload[platform::ui::kKeyboardAnimationDurationKey].doubleOr(0);
  auto moved = movedView(*this);
  // Pages that were never lifted hear the notification too; the identity test spares them an empty
  // animation.
  if (!moved || moved->transform().isIdentity()) return;
  std::weak_ptr<platform::ui::View> weakMoved = moved;
  Animator::animate(duration, weakTarget(this, [weakMoved](SdkPage&) {
                      if (auto m = weakMoved.lock()) m->setTransform(Transform::identity());
                    }));
}

// ---- SdkNavigationController ----

void SdkNavigationController::viewDidLoad() {
  NavigationController::viewDidLoad();
  interactivePopGestureEnabled = false;
  setNavigationBarHidden(true, false);
  // The presenter's windows have a clear background, so this translucent black is what dims the
  // game around the card.
  view()->setBackgroundColor(platform::ui::Color::black().withAlpha(kDimAlpha));
}

void SdkNavigationController::pushViewController(const platform::ui::ViewControllerPtr& vc, bool animated) {
  // Read before the base class adds the page: an empty list means this page becomes the first and
  // has nothing to go back to. The first push hides its button, the second shows it.
  if (auto page = std::dynamic_pointer_cast<SdkPage>(vc))
    page->backButton()->setHidden(viewControllers().empty());
  NavigationController::pushViewController(vc, animated);
}

// The first touch alone decides, converted to the page's own coordinates. Outside the card it goes
// to the page and stops here; inside, or when the top controller is not a loaded SdkPage, the base
// class handles it.
void SdkNavigationController::touchesBegan(const std::vector<Touch>& touches) {
  auto top = topViewController();
  auto page = std::dynamic_pointer_cast<SdkPage>(top);
  if (page && page->isViewLoaded() && !touches.empty()) {
    auto v = page->view();
    if (!v->pointInside(touches.front().locationIn(v.get()))) {
      page->onTouchOutside(touches);
      return;
    }
  }
  NavigationController::touchesBegan(touches);
}

// The page on top decides about rotation, so the answer can change with each push or pop; the base
// class answers only while the container is empty.
bool SdkNavigationController::shouldAutorotate() const {
  auto top = topViewController();
  return top ? top->shouldAutorotate() : NavigationController::shouldAutorotate();
}

unsigned SdkNavigationController::supportedInterfaceOrientations() const {
  auto top = topViewController();
  return top ? top->supportedInterfaceOrientations() : NavigationController::supportedInterfaceOrientations();
}

// Uses the same pageFrame as viewWillAppear, so the container's layout and the page's appearance
// agree on the card's place. Other controllers keep the frame they have.
Rect SdkNavigationController::frameForChild(platform::ui::ViewController& child) const {
  auto& self = const_cast<SdkNavigationController&>(*this);
  if (auto* page = dynamic_cast<SdkPage*>(&child)) return page->pageFrame(self.view()->bounds());
  return child.view()->frame();
}

// ---- device queries ----

namespace {
// 0 unknown, 1 phone, 2 pad.
std::atomic<int> gIdiom{0};
}  // namespace

// The toolkit is asked once and the answer cached. Two threads arriving together may both ask, but
// they store the same value, so an atomic is enough without a lock.
bool DeviceQueries::isPad() {
  int idiom = gIdiom.load();
  if (idiom == 0) {
    idiom = platform::ui::Application::shared().isPad() ? 2 : 1;
    gIdiom.store(idiom);
  }
  return idiom == 2;
}

// Not cached, because the insets belong to the current key window and can change with rotation;
// without a key window the answer is false. A top inset of 20 with no side insets gives false and
// 21 gives true, while any left or right inset is enough by itself, since in landscape the notch
// is at a side.
bool DeviceQueries::hasNotch() {
  if (platform::ui::Application::shared().idiom() != platform::ui::InterfaceIdiom::Phone) return false;
  auto window = Presenter::shared().keyWindow();
  if (!window) return false;
  auto insets = window->safeAreaInsets();
  return insets.top > 20 || insets.left > 0 || insets.right > 0;
}

void DeviceQueries::resetForTesting() {
  // Back to unknown, so the next isPad call asks the toolkit again.
  gIdiom.store(0);
}

}  // namespace sdk
