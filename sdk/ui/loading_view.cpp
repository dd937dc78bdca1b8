/*
 * Draws a busy indicator and shows or hides it, either as one shared view on the key window or as
 * separate views on given hosts. The four static show and hide calls post their work to the main
 * loop, and a show then sets the text before it starts the spinner. setText only works out the box
 * width and asks for layout; layoutSubviews turns that width and the theme's sizes into frames.
 * The shared view lives in one slot that showGlobal fills and hideGlobal empties.
 */
#include "sdk/ui/loading_view.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "platform/foundation/main_loop.h"
#include "platform/ui/layout.h"
#include "platform/ui/text.h"
#include "platform/ui/window.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_factory.h"

namespace sdk {

using namespace platform::ui;
using platform::MainLoop;

namespace {

// Main thread only, like the view it holds.
LoadingViewPtr& shared() {
  // Allocated once and not deleted, so no static destructor releases the view at process exit.
  static auto* view = new LoadingViewPtr();
  return *view;
}

// Only a missing text falls back to the default; an empty string that was passed in is kept.
std::string textOrDefault(const std::optional<std::string>& text) {
  return text ? *text : str(StyleFactory::uiTexts()->txtLoading);
}

}  // namespace

LoadingView::LoadingView(const Rect& frame) : View(frame) {
  setAccessibilityIdentifier("loadingView");  // scripted runs wait for it to go
  setBackgroundColor(Color::clear());
  setHidden(true);
  auto theme = StyleFactory::uiTheme();
  // Box width until the first setText; layoutSubviews takes the height from the same theme value,
  // so the box starts out square.
  boxWidth_ = theme->loadingBoxSize;
  box_ = std::make_shared<View>();
  box_->setBackgroundColor(Color::black().withAlpha(0.5));
  box_->setCornerRadius(2);
  addSubview(box_);
  spinner_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::Large);
  if (auto c = StyleFactory::primaryColor()) spinner_->color = *c;
  box_->addSubview(spinner_);
  textLabel_ = std::make_shared<Label>();
  textLabel_->setTextColor(Color::white());
  textLabel_->setFont(Font::system(14));
  textLabel_->setTextAlignment(TextAlignment::Center);
  textLabel_->setNumberOfLines(0);
  textLabel_->setLineBreakMode(LineBreakMode::WordWrap);
  box_->addSubview(textLabel_);
}

void LoadingView::setText(const std::string& text) {
  textLabel_->setText(text);
  double width = measureLineWidth(text, textLabel_->font()) + kTextPadding;
  auto key = Presenter::shared().keyWindow();
  double limit = key ? key->bounds().width() : Screen::main().bounds().width();
  // The upper limit is applied last, so it wins over the minimum: a text 90 wide gives 106 and is
  // raised to 120, but in a window 100 wide the box is 100.
  boxWidth_ = std::min(std::max(width, kMinimumBoxWidth), limit);
  setNeedsLayout();
}

void LoadingView::startAnimating() {
  setHidden(false);
  spinner_->startAnimating();
}

void LoadingView::stopAnimating() {
  spinner_->stopAnimating();
  setHidden(true);
}

void LoadingView::layoutSubviews() {
  View::layoutSubviews();
  auto theme = StyleFactory::uiTheme();
  double side = theme->loadingBoxSize, spacing = theme->loadingSpacing, margin = theme->pageMargin;
  Rect b = bounds();
  // With bounds of 320 by 480, a box width of 120 and a side of 100, the box lands at (100, 190).
  // The frames below are relative to the box.
  box_->setFrame({b.midX() - boxWidth_ / 2, b.midY() - side / 2, boxWidth_, side});
  Size spin = spinner_->intrinsicContentSize();
  spinner_->setFrame({(boxWidth_ - spin.width) / 2, spacing, spin.width, spin.height});
  // Clamped so that a box narrower than its two margins gives a zero width, not a negative one.
  double textWidth = std::max(0.0, boxWidth_ - 2 * margin);
  double textTop = spacing + spin.height + spacing;
  double h = textLabel_->sizeThatFits({textWidth, std::numeric_limits<double>::infinity()}).height;
  textLabel_->setFrame({margin, textTop, textWidth, h});
}

// ---- class-level ----

LoadingViewPtr LoadingView::globalLoading() {
  return shared();
}

void LoadingView::resetForTesting() {
  // Drops only this reference; unlike hideGlobal, it neither stops the spinner nor detaches the
  // view.
  shared().reset();
}

void LoadingView::showGlobal(std::optional<std::string> text) {
  MainLoop::shared().post([text = std::move(text)] {
    // Looked up when the posted work runs; with no key window the request is dropped, not retried.
    auto key = Presenter::shared().keyWindow();
    if (!key) return;
    auto& view = shared();
    if (!view) {
      view = std::make_shared<LoadingView>(Rect{{0, 0}, Screen::main().bounds().size});
      view->setCenter(key->bounds().center());
    }
    if (!view->superview()) key->addSubview(view);
    view->setText(textOrDefault(text));
    view->startAnimating();
  });
}

void LoadingView::hideGlobal() {
  MainLoop::shared().post([] {
    // The slot is emptied first, while the local pointer keeps the view alive through its removal.
    auto view = std::exchange(shared(), nullptr);
    if (!view) return;
    view->stopAnimating();
    view->removeFromSuperview();
  });
}

void LoadingView::showIn(const ViewPtr& host, std::optional<std::string> text) {
  if (!host) return;
  // The weak reference keeps a pending request from prolonging the host's life.
  MainLoop::shared().post([weakHost = std::weak_ptr<View>(host), text = std::move(text)] {
    auto host = weakHost.lock();
    if (!host) return;
    auto view = std::make_shared<LoadingView>(Rect{{0, 0}, host->frame().size});
    view->setCenter(host->bounds().center());
    view->setText(textOrDefault(text));
    view->startAnimating();
    host->addSubview(view);
    // It follows the host's size: a host not laid out yet (a pane of a pager that gets its frame
    // later) would otherwise keep its box at the host's origin, over whatever lies beside it.
    platform::ui::pin(view).edges(host);
  });
}

void LoadingView::hideIn(const ViewPtr& host) {
  if (!host) return;
  MainLoop::shared().post([weakHost = std::weak_ptr<View>(host)] {
    auto host = weakHost.lock();
    if (!host) return;
    // Gathered before any removal, so the host's subview list is not changed while it is being
    // walked.
    std::vector<LoadingViewPtr> found;
    for (const auto& v : host->subviews())
      if (auto l = std::dynamic_pointer_cast<LoadingView>(v)) found.push_back(l);
    for (auto& l : found) {
      l->stopAnimating();
      l->removeFromSuperview();
    }
  });
}

}  // namespace sdk
