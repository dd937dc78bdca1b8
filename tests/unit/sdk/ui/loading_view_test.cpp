// The loading indicator: its box layout and the setText width rule, the shared indicator on the
// key window, in-view indicators, and touches held back while it shows.
#include "sdk/ui/loading_view.h"

#include <gtest/gtest.h>

#include "platform/ui/render.h"
#include "platform/ui/text.h"
#include "sdk/ui/style_factory.h"
#include "tests/unit/sdk/ui/widget_test_support.h"

namespace {

using namespace sdk;
using namespace platform::ui;

// Drives LoadingView both through its static show and hide calls and through instances built
// directly. The static calls only queue their work, so a test runs the main loop with turn() or
// settle() before it looks at the result. A directly built view needs layoutIfNeeded() before its
// frames mean anything. The base fixture supplies game_, the key window that receives the shared
// indicator and hosts the views under test.
class LoadingViewTest : public widget_testing::WidgetTest {};

TEST_F(LoadingViewTest, BoxWidthFollowsTheTextWithinLimits) {
  auto theme = StyleFactory::uiTheme();
  double keyWidth = game_->bounds().width();
  Font font = Font::system(14);
  // The string grows until it measures 50 points more than the window, so it hits the upper limit
  // whatever the font's metrics are.
  std::string wide;
  while (measureLineWidth(wide, font) < keyWidth + 50) wide += "wide text ";
  std::string medium = "A text that needs more room";
  // The middle case has to land strictly between both limits; otherwise it would be clamped and
  // the plain "text plus 16" rule would go unchecked.
  ASSERT_GT(measureLineWidth(medium, font) + 16, 120);
  ASSERT_LT(measureLineWidth(medium, font) + 16, keyWidth);
  struct Case {
    std::string text;
    double width;
  } cases[] = {{"", 120}, {"OK", 120}, {medium, measureLineWidth(medium, font) + 16}, {wide, keyWidth}};
  auto view = std::make_shared<LoadingView>(Screen::main().bounds());
  game_->addSubview(view);
  // One view serves all the cases, so setText has to resize a box that has already been laid out.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    view->setText(c.text);
    view->layoutIfNeeded();
    Rect box = view->boxView()->frame();
    EXPECT_DOUBLE_EQ(box.width(), c.width);
    EXPECT_DOUBLE_EQ(box.height(), theme->loadingBoxSize);
    EXPECT_EQ(box.center(), view->bounds().center());
    EXPECT_EQ(view->textLabel()->text(), c.text);
  }
}

TEST_F(LoadingViewTest, SpinnerAndTextAreSpacedInTheBox) {
  auto theme = StyleFactory::uiTheme();
  auto view = std::make_shared<LoadingView>(Screen::main().bounds());
  view->setText("Loading");
  view->layoutIfNeeded();
  EXPECT_TRUE(view->isHidden());  // until started
  EXPECT_EQ(view->boxView()->backgroundColor(), Color::black().withAlpha(0.5));
  EXPECT_DOUBLE_EQ(view->boxView()->cornerRadius(), 2);
  // The spinner and label frames are in the box's own coordinates, so they are compared with its
  // bounds and not its frame.
  Rect box = view->boxView()->bounds();
  Rect spin = view->spinner()->frame(), text = view->textLabel()->frame();
  EXPECT_EQ(view->spinner()->style(), ActivityIndicatorView::Style::Large);
  EXPECT_EQ(view->spinner()->color, *StyleFactory::primaryColor());
  EXPECT_DOUBLE_EQ(spin.minY(), theme->loadingSpacing);
  EXPECT_DOUBLE_EQ(spin.midX(), box.midX());
  EXPECT_DOUBLE_EQ(text.minY(), spin.maxY() + theme->loadingSpacing);
  EXPECT_DOUBLE_EQ(text.minX(), theme->pageMargin);
  EXPECT_DOUBLE_EQ(text.maxX(), box.width() - theme->pageMargin);

  // Starting and stopping switch visibility together with the spinner, so callers need no separate
  // setHidden.
  view->startAnimating();
  EXPECT_FALSE(view->isHidden());
  EXPECT_TRUE(view->spinner()->isAnimating());
  view->stopAnimating();
  EXPECT_TRUE(view->isHidden());
  EXPECT_FALSE(view->spinner()->isAnimating());
}

TEST_F(LoadingViewTest, TheSharedIndicatorIsReusedUntilHidden) {
  LoadingView::hideGlobal();  // without one: nothing
  settle();
  EXPECT_FALSE(LoadingView::globalLoading());

  LoadingView::showGlobal();
  EXPECT_FALSE(LoadingView::globalLoading());  // on the next turn
  turn();
  auto shared = LoadingView::globalLoading();
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->superview(), game_);
  EXPECT_EQ(shared->frame().size, Screen::main().bounds().size);
  EXPECT_EQ(shared->textLabel()->text(), str(StyleFactory::uiTexts()->txtLoading));
  EXPECT_FALSE(shared->isHidden());

  // Another key window: the same indicator stays where it was, with the new text.
  auto other = std::make_shared<Window>(Application::shared().connectedScenes().front());
  // With `other` as key window, an indicator built anew would land there; the unchanged pointer
  // and superview show that only the text was updated.
  other->makeKeyAndVisible();
  LoadingView::showGlobal("Paying");
  turn();
  EXPECT_EQ(LoadingView::globalLoading(), shared);
  EXPECT_EQ(shared->superview(), game_);
  EXPECT_EQ(shared->textLabel()->text(), "Paying");

  // Touches under it are held back.
  int taps = 0;
  auto button = std::make_shared<Button>();
  button->setFrame({0, 0, 390, 200});
  button->addAction(ControlEvent::TouchUpInside, [&](Control&) { ++taps; });
  // Index 0 puts the button beneath the indicator, which therefore gets the touch first.
  game_->insertSubview(button, 0);
  // Hidden so that the tap reaches game_ and is not caught by this window.
  other->setHidden(true);
  Automation::tap({100, 100});
  EXPECT_EQ(taps, 0);

  LoadingView::hideGlobal();
  turn();
  EXPECT_FALSE(LoadingView::globalLoading());
  EXPECT_FALSE(shared->superview());
  EXPECT_FALSE(shared->spinner()->isAnimating());
  // The same tap now counts, which proves that the earlier zero came from the indicator and not
  // from a misplaced button.
  Automation::tap({100, 100});
  EXPECT_EQ(taps, 1);
}

TEST_F(LoadingViewTest, InViewIndicatorsCoverTheirHostAndGoTogether) {
  auto host = std::make_shared<View>(Rect{20, 100, 300, 200});
  auto inner = std::make_shared<View>(Rect{0, 0, 100, 100});
  host->addSubview(inner);
  game_->addSubview(host);
  LoadingView::hideIn(host);  // nothing there: nothing happens
  // Unlike showGlobal, each showIn call adds another indicator, and one hideIn removes them all.
  LoadingView::showIn(host);
  LoadingView::showIn(host, std::string("Second"));
  LoadingView::showIn(inner);
  settle();
  std::vector<LoadingViewPtr> found;
  // The host also holds `inner`, so indicators are picked out by type. `found` keeps them alive
  // for the checks made after hideIn.
  for (auto& v : host->subviews())
    if (auto l = std::dynamic_pointer_cast<LoadingView>(v)) found.push_back(l);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->frame(), (Rect{0, 0, 300, 200}));
  EXPECT_EQ(found[0]->textLabel()->text(), str(StyleFactory::uiTexts()->txtLoading));
  EXPECT_EQ(found[1]->textLabel()->text(), "Second");
  EXPECT_FALSE(found[0]->isHidden());

  LoadingView::hideIn(host);
  settle();
  EXPECT_FALSE(found[0]->superview() || found[1]->superview());
  EXPECT_TRUE(found[0]->isHidden());
  // Only direct subviews: the inner view keeps its own.
  ASSERT_EQ(inner->subviews().size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<LoadingView>(inner->subviews()[0]));

  // A host gone before the turn: nothing.
  auto gone = std::make_shared<View>(Rect{0, 0, 10, 10});
  LoadingView::showIn(gone);
  // Drops the test's only reference while the show is still queued. No expectation follows: the
  // test passes by getting through settle().
  gone.reset();
  settle();
}

// A host that gets its size only after the indicator is shown (a pager's pane laid out later)
// still has the box in its middle, inside its bounds, and not at its origin over its neighbour.
TEST_F(LoadingViewTest, AnInViewIndicatorFollowsItsHostsLaterSize) {
  auto pager = std::make_shared<View>(Rect{20, 100, 600, 300});
  auto first = std::make_shared<View>(), second = std::make_shared<View>();
  pager->addSubview(first);
  pager->addSubview(second);
  game_->addSubview(pager);
  // Neither pane has a frame yet, so the indicator starts out in a host without a size.
  LoadingView::showIn(second);
  settle();
  first->setFrame({0, 0, 300, 300});
  second->setFrame({300, 0, 300, 300});
  game_->layoutIfNeeded();
  LoadingViewPtr loading;
  for (auto& v : second->subviews())
    if (auto l = std::dynamic_pointer_cast<LoadingView>(v)) loading = l;
  ASSERT_TRUE(loading);
  loading->layoutIfNeeded();
  EXPECT_EQ(loading->frame(), second->bounds());
  // Converted to the pane's coordinates, where the middle of a 300 point side is 150. A box at
  // least 120 wide left centred on the origin would start at -60 or less.
  Rect box = loading->convertRect(loading->boxView()->frame(), second.get());
  EXPECT_NEAR(box.midX(), 150, 1e-9);
  EXPECT_NEAR(box.midY(), 150, 1e-9);
  EXPECT_GE(box.minX(), 0) << "the box sticks out of its pane";
}

TEST_F(LoadingViewTest, ShownAndHiddenAHundredTimesLeavesNothingBehind) {
  // One round before the baseline, so that whatever a first use leaves in place is already
  // counted.
  LoadingView::showGlobal();
  LoadingView::hideGlobal();
  settle();
  long views = View::liveCount();
  auto host = std::make_shared<View>(Rect{0, 0, 200, 200});
  game_->addSubview(host);
  for (int i = 0; i < 100; ++i) {
    LoadingView::showGlobal();
    LoadingView::showIn(host);
    // Without this turn, the hide would be queued before the indicators had been created.
    settle();
    LoadingView::hideGlobal();
    LoadingView::hideIn(host);
    settle();
  }
  // The host was made after the baseline, so it must go too before the counts can match.
  host->removeFromSuperview();
  host.reset();
  EXPECT_EQ(View::liveCount(), views);
}

}  // namespace
