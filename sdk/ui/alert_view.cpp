/*
 * Builds a modal alert, hands it to the presenter from the main loop and reports the tapped button
 * once the alert has faded out. Both showAlert overloads end in one posted task, which lets make
 * assemble the labels and buttons and presents the view at alpha 0. Layout then sizes the card
 * from its texts, didMoveToWindow runs the fade-in, and a tap runs the fade-out that ends in the
 * completion. Two one-way flags, fadedIn_ and closing_, keep each fade from running twice.
 */
#include "sdk/ui/alert_view.h"

#include <limits>
#include <optional>

#include "platform/foundation/main_loop.h"
#include "platform/foundation/weak_target.h"
#include "platform/ui/animation.h"
#include "platform/ui/window.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_extensions.h"
#include "sdk/ui/style_factory.h"

namespace sdk {

using namespace platform::ui;
using platform::MainLoop;

namespace {

const Color kLightGray = Color::gray(2.0 / 3);
constexpr double kSideInset = 16;
constexpr double kOuterGap = 20;
constexpr double kLabelGap = 10;

LabelPtr makeAlertLabel(const std::string& text, Font font) {
  auto label = std::make_shared<Label>(text);
  label->setTextColor(Color::white());
  label->setFont(font);
  label->setTextAlignment(TextAlignment::Center);
  // Zero means no limit on lines, so a long text wraps and grows downwards; layoutSubviews counts
  // on this when it measures the height at a fixed width.
  label->setNumberOfLines(0);
  label->setLineBreakMode(LineBreakMode::WordWrap);
  return label;
}

}  // namespace

AlertView::AlertView() {
  setBackgroundColor(Color::black().withAlpha(0.5));
  card_ = std::make_shared<View>();
  card_->setCornerRadius(8);
  card_->setClipsToBounds(true);
  addSubview(card_);
  buttonStack_ = std::make_shared<StackView>();
  // Two buttons side by side share 270 less the 1 of spacing, so each is 134.5 wide.
  buttonStack_->distribution = StackView::Distribution::FillEqually;
  buttonStack_->spacing = 1;  // the card colour shows through as a divider
  card_->addSubview(buttonStack_);
}

std::shared_ptr<AlertView> AlertView::make(const std::string& title, const std::string& message,
                                           const std::vector<std::string>& buttonTitles,
                                           Completion completion) {
  auto alert = std::make_shared<AlertView>();
  alert->setFrame(Screen::main().bounds());
  alert->completion_ = std::move(completion);
  auto primary = StyleFactory::primaryColor();
  if (primary) alert->card_->setBackgroundColor(*primary);
  if (!title.empty()) {
    alert->titleLabel_ = makeAlertLabel(title, Font::bold(18));
    alert->card_->addSubview(alert->titleLabel_);
  }
  if (!message.empty()) {
    alert->messageLabel_ = makeAlertLabel(message, Font::system(15));
    alert->card_->addSubview(alert->messageLabel_);
  }
  // Must agree with layoutSubviews, which gives exactly two buttons the height of a single row.
  alert->buttonStack_->axis =
      buttonTitles.size() == 2 ? StackView::Axis::Horizontal : StackView::Axis::Vertical;
  for (std::size_t i = 0; i < buttonTitles.size(); ++i) {
    auto button = std::make_shared<Button>(Button::Type::Custom);
    button->setTitle(buttonTitles[i]);
    button->titleLabel()->setFont(Font::system(17));
    if (primary) button->setTitleColor(*primary);
    button->setTitleColor(kLightGray, ControlStateHighlighted);
    button->setBackgroundColor(Color::white());
    // The tag carries the list index to buttonTapped, which passes it to the completion.
    button->setTag(static_cast<int>(i));
    // The alert owns the button and the button owns this action, so a strong reference back to the
    // alert would keep both alive for good.
    button->addAction(ControlEvent::TouchUpInside,
                      platform::weakTarget(alert, [](AlertView& a, Control& c) { a.buttonTapped(c); }));
    alert->buttons_.push_back(button);
    alert->buttonStack_->addArrangedSubview(button);
  }
  return alert;
}

namespace {

// Built and presented on the main loop; an absent title list means the one confirm button (the
// texts are read there, where the tables live). One post per call keeps alerts in call order.
void showOnMain(std::string title, std::string message, std::optional<std::vector<std::string>> buttonTitles,
                AlertView::Completion completion) {
  MainLoop::shared().post([title = std::move(title), message = std::move(message),
                           buttonTitles = std::move(buttonTitles),
                           completion = std::move(completion)]() mutable {
    // Only an absent list gets the confirm button; an empty list from the caller stays empty.
    if (!buttonTitles) buttonTitles = std::vector<std::string>{str(StyleFactory::uiTexts()->txtConfirm)};
    auto alert = AlertView::make(title, message, *buttonTitles, std::move(completion));
    alert->setAlpha(0);  // faded in once it is in its window
    Presenter::shared().presentView(alert);
  });
}

}  // namespace

void AlertView::showAlert(const std::string& title, const std::string& message,
                          const std::vector<std::string>& buttonTitles, Completion completion) {
  showOnMain(title, message, buttonTitles, std::move(completion));
}

void AlertView::showAlert(const std::string& title, const std::string& message, Completion completion) {
  showOnMain(title, message, std::nullopt, std::move(completion));
}

void AlertView::layoutSubviews() {
  View::layoutSubviews();
  const double inner = kCardWidth - 2 * kSideInset;
  const double unlimited = std::numeric_limits<double>::infinity();
  double y = 0;
  // An absent label adds neither its gap nor a height, so what follows moves up.
  auto place = [&](const LabelPtr& label, double gap) {
    if (!label) return;
    double h = label->sizeThatFits({inner, unlimited}).height;
    y += gap;
    label->setFrame({kSideInset, y, inner, h});
    y += h;
  };
  place(titleLabel_, kOuterGap);
  place(messageLabel_, titleLabel_ ? kLabelGap : kOuterGap);
  // With a title 22 high and a message 36 high, y runs 20, 42, 52, 88 and ends at 108; two buttons
  // then make the card 148 high.
  y += kOuterGap;

  std::size_t n = buttons_.size();
  // Three stacked buttons take 3 * 40 + 2 * 1 = 122. The n > 0 test matters because n is unsigned
  // and n - 1 would wrap for an empty list.
  double stackHeight = 0;
  if (n == 2)
    stackHeight = kButtonHeight;
  else if (n > 0)
    stackHeight = n * kButtonHeight + (n - 1) * buttonStack_->spacing;
  buttonStack_->setFrame({0, y, kCardWidth, stackHeight});
  double cardHeight = y + stackHeight;

  Rect b = bounds();
  card_->setFrame({b.midX() - kCardWidth / 2, b.midY() - cardHeight / 2, kCardWidth, cardHeight});
}

void AlertView::didMoveToWindow() {
  // Faded in when it reaches its window, so an alert that waited for the app to become active
  // still fades in where it is seen.
  if (fadedIn_ || !windowPointer()) return;
  fadedIn_ = true;
  setAlpha(0);
  Animator::animate(kFadeDuration, [this] { setAlpha(1); });
}

void AlertView::buttonTapped(Control& button) {
  // A second tap during the fade would start another fade-out, whose end would close one more
  // window.
  if (closing_) return;
  closing_ = true;
  setUserInteractionEnabled(false);
  int index = button.tag();
  // Keeps the alert alive until the fade ends, even if its window lets go of it earlier.
  auto self = std::static_pointer_cast<AlertView>(shared_from_this());
  Animator::animate(
      kFadeDuration, [this] { setAlpha(0); },
      [self, index](bool) {
        // Whatever window is on top goes, not necessarily this alert's.
        Presenter::shared().closeTopWindow();
        // Runs after the close, so a window the completion opens is not the one closed. Moving the
        // callback out frees its captures when this call ends.
        if (auto completion = std::move(self->completion_)) completion(index);
      });
}

}  // namespace sdk
