/*
 * Implements a single-line text field, the keyboard state that follows its focus, and a search bar
 * built around one field. A touch leads to becomeFirstResponder, which makes the current holder
 * resign, records the new owner, runs the callbacks and posts the keyboard notifications;
 * resignFirstResponder goes the other way. All fields share the keyboard record in Application:
 * owner, shown flag, hand-over flag and generation. Callbacks may move the focus themselves, so
 * state is set before they run and checked again afterwards.
 */
#include "platform/ui/text_field.h"

#include <cairo.h>

#include <algorithm>

#include "platform/foundation/main_loop.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/cairo_support.h"
#include "platform/ui/symbols.h"
#include "platform/ui/window.h"

namespace platform::ui {

namespace {
void postKeyboard(const char* name) {
  Dict info{{kKeyboardAnimationDurationKey, Keyboard::kAnimationDuration},
            {kKeyboardFrameEndKey, rectToValue(Keyboard::frameOnScreen())}};
  // When hiding, the end frame lies just below the screen: a 320-point keyboard on a 1024-point
  // high screen goes from y 704 to y 1024.
  if (std::string(name) == kKeyboardWillHideNotification) {
    Rect f = Keyboard::frameOnScreen();
    info.set(kKeyboardFrameEndKey, rectToValue(f.offsetBy(0, f.height())));
  }
  NotificationCenter::shared().post(name, Value(std::move(info)));
}
}  // namespace

// Heights are fixed for each device kind and orientation, and a square screen counts as portrait.
// The bottom safe area is added just for the portrait phone.
Rect Keyboard::frameOnScreen() {
  Rect s = Screen::main().bounds();
  double h;
  if (Application::shared().isPad())
    h = s.width() > s.height() ? 398 : 320;
  else
    h = s.width() > s.height() ? 209 : 291 + Screen::main().safeAreaInsets().bottom;
  return {0, s.height() - h, s.width(), h};
}

bool Keyboard::isVisible() {
  return Application::shared().isKeyboardShown();
}

TextField::TextField() {
  setBackgroundColor(Color::clear());
}
// The last shared owner is gone by now, so the weak keyboard owner no longer locks and
// hideUnownedKeyboard finds the keyboard free.
TextField::~TextField() {
  // Released while editing (its window dropped without being hidden): the keyboard goes down
  // with it rather than stay up with nobody to type into.
  if (editing_) hideUnownedKeyboard();
}

// Sends no event, unlike insertText, deleteBackward and clear; code that sets the text and needs
// listeners told must do so itself.
void TextField::setText(std::string t) {
  text_ = std::move(t);
}

// The view's own frame size is kept; layoutSubviews only places it. The old view is removed before
// the pointer is replaced, and null leaves the side empty.
void TextField::setLeftView(ViewPtr v, ViewMode mode) {
  if (left_) left_->removeFromSuperview();
  left_ = std::move(v);
  leftMode_ = mode;
  if (left_) addSubview(left_);
  setNeedsLayout();
}

void TextField::setRightView(ViewPtr v, ViewMode mode) {
  if (right_) right_->removeFromSuperview();
  right_ = std::move(v);
  rightMode_ = mode;
  if (right_) addSubview(right_);
  setNeedsLayout();
}

bool TextField::showsView(ViewMode m) const {
  switch (m) {
    case ViewMode::Never:
      return false;
    case ViewMode::Always:
      return true;
    case ViewMode::WhileEditing:
      return editing_;
    case ViewMode::UnlessEditing:
      return !editing_;
  }
  return false;
}

bool TextField::showsClearButton() const {
  return !text_.empty() && showsView(clearButtonMode);
}

// Sits 7 points in from the right view or the edge. In a field 300 wide and 36 high without a
// right view, x is 300 − 19 − 7 = 274 and y is 18 − 9.5 = 8.5.
Rect TextField::clearButtonRect() const {
  double right = bounds().maxX() - (right_ && showsView(rightMode_) ? right_->frame().width() : 0);
  double side = 19;
  return {right - side - 7, bounds().midY() - side / 2, side, side};
}

Rect TextField::textRect() const {
  double x0 =
      left_ && showsView(leftMode_) ? left_->frame().maxX() : (borderStyle == BorderStyle::None ? 0 : 7);
  double x1 =
      bounds().maxX() - (right_ && showsView(rightMode_) ? right_->frame().width()
                                                         : (borderStyle == BorderStyle::None ? 0 : 7));
  // clearButtonRect already allows for the right view, so it replaces x1 outright. In the
  // 300-point example the text ends at 270, and with a border and no left view it is 270 − 7 = 263
  // wide.
  if (showsClearButton()) x1 = clearButtonRect().minX() - 4;
  return {x0, 0, std::max(0.0, x1 - x0), bounds().height()};
}

// Side views are shown or hidden here, so a change of editing state has to request a layout for
// the WhileEditing and UnlessEditing modes to take effect.
void TextField::layoutSubviews() {
  View::layoutSubviews();
  if (left_) {
    left_->setHidden(!showsView(leftMode_));
    Rect f = left_->frame();
    left_->setFrame({0, (bounds().height() - f.height()) / 2, f.width(), f.height()});
  }
  if (right_) {
    right_->setHidden(!showsView(rightMode_));
    Rect f = right_->frame();
    right_->setFrame(
        {bounds().maxX() - f.width(), (bounds().height() - f.height()) / 2, f.width(), f.height()});
  }
}

std::string TextField::displayedText() const {
  if (!secure_) return text_;
  std::string dots;
  // One dot for each code point, not for each byte: "aé" is three bytes but shows two dots.
  int n = byteToCharacterIndex(text_, text_.size());
  for (int i = 0; i < n; ++i) dots += "\xE2\x80\xA2";  // •
  return dots;
}

Size TextField::intrinsicContentSize() const {
  // Leaves 7 points above and below the line: a line height of 20.2 gives 34.2, rounded up to 35.
  return {-1, std::ceil(lineHeight(font) + 14)};
}

void TextField::draw(DrawContext& ctx) const {
  cairo_t* cr = ctx.cr;
  if (borderStyle == BorderStyle::RoundedRect) {
    // The inset is half the line width, so the whole stroke falls inside the bounds; the square
    // border below does the same with 0.5. The path is kept after filling so the stroke can reuse
    // it.
    detail::roundedRectPath(cr, bounds().insetBy(0.25, 0.25), 5);
    detail::setColor(cr, Color::white());
    cairo_fill_preserve(cr);
    detail::setColor(cr, Color::gray(0.8));
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);
  } else if (borderStyle == BorderStyle::Line) {
    cairo_rectangle(cr, 0.5, 0.5, bounds().width() - 1, bounds().height() - 1);
    detail::setColor(cr, Color::black());
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }
  Rect r = textRect();
  bool placeholderShown = text_.empty();
  std::string shown = placeholderShown ? placeholder_ : displayedText();
  Color color = placeholderShown ? placeholderColor
                                 : (isEnabled() ? textColor : textColor.withAlpha(textColor.a * 0.55));
  cairo_save(cr);
  cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
  cairo_clip(cr);
  TextLayout l(shown, font, r.width(), 1, LineBreakMode::Clip, textAlignment);
  Size s = l.usedSize();
  // A 300-point text in a 263-point box starts 37 points left of the box, and the clip hides its
  // beginning.
  double x = r.x();
  // While editing, the end of a long text stays in view.
  if (!placeholderShown && editing_ && s.width > r.width() && textAlignment == TextAlignment::Left)
    x -= s.width - r.width();
  if (!shown.empty()) detail::drawTextLayout(cr, l, {x, r.midY() - s.height / 2}, color);
  if (editing_) {
    double caretX =
        placeholderShown
            ? r.x()
            : std::min(r.maxX() - 1, x + (textAlignment == TextAlignment::Left ? s.width : r.width()));
    if (textAlignment == TextAlignment::Center && placeholderShown) caretX = r.midX();
    detail::setColor(cr, tintColor());
    double lh = lineHeight(font);
    cairo_rectangle(cr, caretX + 0.5, r.midY() - lh / 2, 2, lh);
    cairo_fill(cr);
  }
  cairo_restore(cr);
  // Drawn after the restore because the button lies outside the text's clip.
  if (showsClearButton()) {
    if (auto icon = systemSymbol("xmark.circle.fill", 17, FontWeight::Regular, ctx.scale))
      detail::drawImage(cr, *icon->tinted(Color::rgb(60, 60, 67, 0.3)), clearButtonRect(),
                        ContentMode::ScaleAspectFit);
  }
}

bool TextField::canBecomeFirstResponder() const {
  return isEnabled() && !isHidden();
}

bool TextField::becomeFirstResponder() {
  if (editing_) return true;
  if (!canBecomeFirstResponder()) return false;
  Window* w = windowPointer();
  if (!w) return false;
  if (shouldBeginEditing && !shouldBeginEditing(*this)) return false;
  // Keeps the field alive while the callbacks below run. It requires the field to be held by a
  // shared_ptr.
  auto self = std::static_pointer_cast<TextField>(shared_from_this());
  // The keyboard moves from whoever has it (a field of this window or of another one) to this
  // field without going down in between.
  std::vector<std::shared_ptr<View>> holders;
  // There can be two holders, this window's first responder and the keyboard's owner in another
  // window. When they are the same view it is listed once, so it is not asked to resign twice.
  if (auto other = w->firstResponder(); other && other.get() != this) holders.push_back(other);
  if (auto owner = Application::shared().keyboardOwner();
      owner && owner.get() != this && (holders.empty() || holders.front() != owner))
    holders.push_back(owner);
  for (auto& h : holders) {
    // The flag stops the resigning field from hiding the keyboard. It is cleared before the result
    // is checked, so a refusal does not leave it set.
    Application::shared().keyboard_.handingOver = true;
    bool resigned = h->resignFirstResponder();
    Application::shared().keyboard_.handingOver = false;
    if (!resigned) return false;
  }
  if (editing_) return true;  // an end-editing callback of the old field focused this one
  w = windowPointer();
  if (!w) {  // an end-editing callback took this field out of its window
    hideUnownedKeyboard();
    return false;
  }
  // Window, field and keyboard record all name this field before the first callback runs, so a
  // callback that asks about focus sees the new state.
  w->setFirstResponder(self);
  editing_ = true;
  Application::shared().keyboard_.owner = self;
  setNeedsLayout();
  sendActions(ControlEvent::EditingDidBegin);
  if (didBeginEditing) didBeginEditing(*this);
  // A begin callback may have ended editing or focused another field. That call has handled the
  // keyboard itself, so nothing more is posted here.
  if (!editing_ || Application::shared().keyboardOwner().get() != this) return editing_;
  // "Will show" on every change of focus too, as the phone does: pages that move their content
  // out of the keyboard's way look at the new first responder (already this field).
  auto& kb = Application::shared().keyboard_;
  kb.shown = true;
  // Each show or hide takes a new number, and the delayed "did" notification is posted only if its
  // number is still current. If show 4 is followed by hide 5 before the animation ends, the timer
  // of 4 stays silent. The lambda captures just the number, so the field may be gone by then.
  std::uint64_t generation = ++kb.generation;
  postKeyboard(kKeyboardWillShowNotification);
  MainLoop::shared().postAfter(Keyboard::kAnimationDuration, [generation] {
    auto& now = Application::shared().keyboard_;
    if (now.shown && now.generation == generation)
      NotificationCenter::shared().post(kKeyboardDidShowNotification);
  });
  return true;
}

bool TextField::resignFirstResponder() {
  if (!editing_) return true;
  auto keep = shared_from_this();
  // Cleared before the callbacks, so a nested call to resign returns at once.
  editing_ = false;
  if (Window* w = windowPointer(); w && w->firstResponder().get() == this) w->setFirstResponder(nullptr);
  // A field left editing in an application that has since been replaced (tests) owns nothing.
  bool owned = Application::shared().keyboardOwner().get() == this;
  // The owner is released before the callbacks and the keyboard is hidden after them. A callback
  // that focuses another field thus sets a new owner, and the keyboard stays up.
  if (owned) Application::shared().keyboard_.owner.reset();
  setNeedsLayout();
  sendActions(ControlEvent::EditingDidEnd);
  if (didEndEditing) didEndEditing(*this);
  if (owned) hideUnownedKeyboard();
  return true;
}

void TextField::hideUnownedKeyboard() {
  // Not while the keyboard is being handed to another field, nor once an end-editing callback
  // has focused one.
  auto& kb = Application::shared().keyboard_;
  if (!kb.shown || kb.handingOver || kb.owner.lock()) return;
  kb.shown = false;
  std::uint64_t generation = ++kb.generation;
  postKeyboard(kKeyboardWillHideNotification);
  MainLoop::shared().postAfter(Keyboard::kAnimationDuration, [generation] {
    auto& now = Application::shared().keyboard_;
    if (!now.shown && now.generation == generation)
      NotificationCenter::shared().post(kKeyboardDidHideNotification);
  });
}

void TextField::insertText(const std::string& s) {
  if (!editing_ || s.empty()) return;
  // Text is added at the end, so the proposed change is an empty range there. Positions and
  // lengths passed to the callback are in bytes.
  if (shouldChangeCharacters && !shouldChangeCharacters(*this, text_.size(), 0, s)) return;
  text_ += s;
  sendActions(ControlEvent::EditingChanged);
}

// Removes one code point by stepping back over continuation bytes. In "aé" the cut moves from byte
// 2 to byte 1, and the callback is asked about two bytes from there.
void TextField::deleteBackward() {
  if (!editing_ || text_.empty()) return;
  std::size_t cut = text_.size() - 1;
  while (cut > 0 && (static_cast<unsigned char>(text_[cut]) & 0xC0) == 0x80) --cut;
  if (shouldChangeCharacters && !shouldChangeCharacters(*this, cut, text_.size() - cut, "")) return;
  text_.erase(cut);
  sendActions(ControlEvent::EditingChanged);
}

// The primary action is sent whatever shouldReturn answers; its answer only decides whether
// EditingDidEndOnExit follows. The field is kept alive because a handler may release it.
void TextField::pressReturn() {
  if (!editing_) return;
  auto keep = shared_from_this();
  bool ok = shouldReturn ? shouldReturn(*this) : true;
  sendActions(ControlEvent::PrimaryActionTriggered);
  if (ok) sendActions(ControlEvent::EditingDidEndOnExit);
}

void TextField::clear() {
  if (shouldClear && !shouldClear(*this)) return;
  text_.clear();
  sendActions(ControlEvent::EditingChanged);
}

void TextField::touchesEnded(const std::vector<Touch>& t) {
  // Read before the base class handles the touch, since that may end the tracking.
  bool was = isTracking();
  Control::touchesEnded(t);
  if (!was || t.empty() || !isEnabled()) return;
  Point p = t.front().locationIn(this);
  if (!bounds().contains(p)) return;
  // The touch area is 8 points larger on each side, 35 instead of 19 across. Clearing returns
  // early, so it does not give focus to a field that lacks it.
  if (showsClearButton() && clearButtonRect().insetBy(-8, -8).contains(p)) {
    clear();
    return;
  }
  becomeFirstResponder();
}

// ---- search bar ----

SearchBar::SearchBar() {
  setBackgroundColor(Color::clear());
  field_ = std::make_shared<TextField>();
  field_->setBackgroundColor(Color::rgb(118, 118, 128, 0.12));
  field_->setCornerRadius(10);
  field_->font = Font::system(17);
  field_->returnKeyType = ReturnKeyType::Search;
  field_->clearButtonMode = ViewMode::WhileEditing;
  field_->autocorrection = false;
  auto glass = std::make_shared<ImageView>(systemSymbol("magnifyingglass", 17));
  glass->contentMode = ContentMode::Center;
  glass->setTintColor(Color::rgb(60, 60, 67, 0.6));
  glass->setFrame({0, 0, 32, 36});
  field_->setLeftView(glass);
  field_->placeholderColor = Color::rgb(60, 60, 67, 0.6);
  addSubview(field_);
  // The handlers hold a plain pointer: shared_from_this does not work inside a constructor, and a
  // shared pointer stored in the bar's own field would keep both alive forever.
  auto* self = this;
  field_->addAction(ControlEvent::EditingChanged, [self](Control&) {
    if (self->textDidChange) self->textDidChange(*self, self->field_->text());
  });
  field_->addAction(ControlEvent::PrimaryActionTriggered, [self](Control&) {
    if (self->searchButtonClicked) self->searchButtonClicked(*self);
  });
  setFrame({0, 0, Screen::main().bounds().width(), 56});
}

// The field's setText is silent, so the bar reports the change itself. A textDidChange handler
// therefore also runs for text set by code and must not set it again unconditionally.
void SearchBar::setText(std::string t) {
  field_->setText(std::move(t));
  if (textDidChange) textDidChange(*this, field_->text());
}

void SearchBar::layoutSubviews() {
  View::layoutSubviews();
  // Leaves 8 points on each side and centres the 36-point field: a bar 320 wide and 56 high gives
  // a field 304 wide at y 10. A bar narrower than 16 gives width 0, not a negative one.
  field_->setFrame({8, (bounds().height() - 36) / 2, std::max(0.0, bounds().width() - 16), 36});
}

}  // namespace platform::ui
