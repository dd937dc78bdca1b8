// The alert in virtual time through touch injection: its card layout for one, two and three
// buttons, the fade in and out, the index handed to the completion, and the rule that a tap
// closes whatever window is on top.
#include "sdk/ui/alert_view.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/animation.h"
#include "platform/ui/render.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_factory.h"
#include "tests/unit/sdk/ui/widget_test_support.h"

namespace {

using namespace sdk;
using namespace platform::ui;

// Drives alerts from the call that shows them to the completion and the emptied window stack, with
// time moving only as a test lets it. A test calls showAlert, runs the loop through the base
// fixture's helpers, and then fetches the live view from the shared presenter's window stack with
// alertAt. That order matters, because the window does not exist until the loop has run. After
// turn() the fade has only begun, while after settle() it has ended, so tests of the fade use
// turn() with advance() and tests of layout use settle().
class AlertViewTest : public widget_testing::WidgetTest {
 protected:
  // The alert of the window at `index` in the stack (the top one by default).
  static AlertViewPtr alertAt(int index = -1) {
    // A negative index means the top window; any other counts from the bottom and must be in
    // range, since at() throws otherwise. An empty stack, a window without a root controller or a
    // root view of another type gives null, which is why callers assert on the result before using
    // it. Layout is forced first so that the frames read afterwards are current.
    auto stack = Presenter::shared().windowStack();
    if (stack.empty()) return nullptr;
    auto window = index < 0 ? stack.back() : stack.at(index);
    window->layoutIfNeeded();
    auto root = window->rootViewController();
    return root ? std::dynamic_pointer_cast<AlertView>(root->view()) : nullptr;
  }
};

TEST_F(AlertViewTest, LayoutByButtonCount) {
  struct Case {
    std::vector<std::string> buttons;
    bool sideBySide;
  };
  for (const Case& c : {Case{{"A"}, false}, Case{{"A", "B"}, true}, Case{{"A", "B", "C"}, false}}) {
    SCOPED_TRACE(c.buttons.size());
    AlertView::showAlert("Title", "A message", c.buttons, nullptr);
    settle();
    auto alert = alertAt();
    ASSERT_TRUE(alert);
    Rect screen = Screen::main().bounds();
    EXPECT_EQ(alert->frame(), screen);
    EXPECT_EQ(alert->backgroundColor(), Color::black().withAlpha(0.5));

    Rect card = alert->cardView()->frame();
    EXPECT_DOUBLE_EQ(card.width(), 270);
    EXPECT_NEAR(card.midX(), screen.midX(), 1e-9);
    EXPECT_NEAR(card.midY(), screen.midY(), 1e-9);
    EXPECT_EQ(alert->cardView()->backgroundColor(), *StyleFactory::primaryColor());
    EXPECT_DOUBLE_EQ(alert->cardView()->cornerRadius(), 8);

    Rect title = alert->titleLabel()->frame(), message = alert->messageLabel()->frame();
    EXPECT_EQ(title.origin, (Point{16, 20}));
    // 270 less the 16-point margin on both sides is 238.
    EXPECT_DOUBLE_EQ(title.width(), 238);
    EXPECT_DOUBLE_EQ(message.minY(), title.maxY() + 10);
    Rect stack = alert->buttonStack()->frame();
    EXPECT_DOUBLE_EQ(stack.minY(), message.maxY() + 20);
    EXPECT_DOUBLE_EQ(stack.width(), 270);
    // The button stack ends flush with the card's bottom edge, with no padding below it.
    EXPECT_DOUBLE_EQ(stack.maxY(), card.height());

    const auto& buttons = alert->buttons();
    ASSERT_EQ(buttons.size(), c.buttons.size());
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      // The button's bounds are converted into the card's coordinates, so that they can be
      // compared with the stack's frame.
      Rect f = buttons[i]->convertRect(buttons[i]->bounds(), alert->cardView().get());
      EXPECT_EQ(buttons[i]->tag(), static_cast<int>(i));
      EXPECT_EQ(buttons[i]->title(ControlStateNormal), c.buttons[i]);
      EXPECT_DOUBLE_EQ(f.height(), 40);
      if (c.sideBySide) {
        EXPECT_DOUBLE_EQ(f.minY(), stack.minY());
        // Two buttons share the width less a 1-point gap: (270 - 1) / 2 = 134.5 each, so the
        // second starts at 135.5.
        EXPECT_DOUBLE_EQ(f.width(), (270 - 1) / 2.0);
        EXPECT_DOUBLE_EQ(f.minX(), i * ((270 - 1) / 2.0 + 1));
      } else {
        EXPECT_DOUBLE_EQ(f.minX(), 0);
        EXPECT_DOUBLE_EQ(f.width(), 270);
        // Stacked rows repeat every 41 points, 40 of button and 1 of gap, so the third button
        // starts 82 points below the stack's top.
        EXPECT_DOUBLE_EQ(f.minY(), stack.minY() + i * 41);
      }
    }
    Presenter::shared().closeAllWindows();
    settle();
  }
}

TEST_F(AlertViewTest, LabelsLeftOutWhenEmpty) {
  AlertView::showAlert("", "Only a message", {"OK"}, nullptr);
  settle();
  auto alert = alertAt();
  ASSERT_TRUE(alert);
  EXPECT_FALSE(alert->titleLabel());
  // Without a title the message moves up to the title's place at 20; the 10-point gap goes with
  // the title.
  EXPECT_DOUBLE_EQ(alert->messageLabel()->frame().minY(), 20);

  // The earlier alert is still open, so this one lies above it and alertAt() returns the new one.
  AlertView::showAlert("", "", {"OK"}, nullptr);
  settle();
  alert = alertAt();
  EXPECT_FALSE(alert->titleLabel() || alert->messageLabel());
  EXPECT_DOUBLE_EQ(alert->buttonStack()->frame().minY(), 20);
  // 20 points of top margin plus one 40-point button; the 20-point gap below a message is not
  // added when there is none.
  EXPECT_DOUBLE_EQ(alert->cardView()->frame().height(), 60);

  // No buttons: nothing to tap; only a window operation takes it down.
  AlertView::showAlert("T", "M", std::vector<std::string>{}, nullptr);
  settle();
  alert = alertAt();
  EXPECT_TRUE(alert->buttons().empty());
  EXPECT_DOUBLE_EQ(alert->buttonStack()->frame().height(), 0);
}

TEST_F(AlertViewTest, OneButtonFormUsesTheConfirmText) {
  // Starts at -1 so that the 0 expected later proves that the completion ran.
  int got = -1;
  AlertView::showAlert("Title", "Message", [&](int i) { got = i; });
  settle();
  auto alert = alertAt();
  ASSERT_TRUE(alert);
  ASSERT_EQ(alert->buttons().size(), 1u);
  EXPECT_EQ(alert->buttons()[0]->title(ControlStateNormal), str(StyleFactory::uiTexts()->txtConfirm));
  ASSERT_TRUE(Automation::tap(centerOnScreen(alert->buttons()[0])));
  settle();
  EXPECT_EQ(got, 0);
  EXPECT_TRUE(Presenter::shared().windowStack().empty());
}

TEST_F(AlertViewTest, FadesInThenTapFadesOutClosesAndReportsTheIndex) {
  std::vector<int> got;
  AlertView::showAlert("T", "M", {"Zero", "One", "Two"}, [&](int i) { got.push_back(i); });
  EXPECT_TRUE(Presenter::shared().windowStack().empty());  // shown on a later turn
  turn();
  auto alert = alertAt();
  ASSERT_TRUE(alert);
  EXPECT_DOUBLE_EQ(alert->presentation().alpha, 0);
  // The fade in is about half done after 0.125 s, hence the wide tolerance, and must be complete
  // at 0.325 s.
  advance(0.125);
  EXPECT_NEAR(alert->presentation().alpha, 0.5, 0.2);
  advance(0.2);
  EXPECT_DOUBLE_EQ(alert->presentation().alpha, 1);

  ASSERT_TRUE(Automation::tap(centerOnScreen(alert->buttons()[1])));
  // A second tap while it fades changes nothing.
  Automation::tap(centerOnScreen(alert->buttons()[2]));
  advance(0.1);
  // The completion waits for the fade out: 0.1 s after the tap nothing has been reported and the
  // window is still on the stack.
  EXPECT_TRUE(got.empty());
  EXPECT_LT(alert->presentation().alpha, 1);
  EXPECT_EQ(Presenter::shared().windowStack().size(), 1u);
  advance(0.2);
  settle();
  // Comparing the whole list also shows that the second tap, on button 2, reported nothing.
  EXPECT_EQ(got, std::vector<int>{1});
  EXPECT_TRUE(Presenter::shared().windowStack().empty());
  EXPECT_TRUE(game_->isKeyWindow());
}

TEST_F(AlertViewTest, ATapClosesWhateverWindowIsOnTop) {
  std::vector<std::string> got;
  AlertView::showAlert("first", "", {"A", "B"}, [&](int i) { got.push_back("first " + std::to_string(i)); });
  AlertView::showAlert("second", "", {"C", "D"},
                       [&](int i) { got.push_back("second " + std::to_string(i)); });
  settle();
  ASSERT_EQ(Presenter::shared().windowStack().size(), 2u);
  auto first = alertAt(0), second = alertAt(1);
  EXPECT_EQ(first->titleLabel()->text(), "first");
  // The first alert's button, reached directly (the second covers it on screen).
  first->buttons()[0]->sendActions(ControlEvent::TouchUpInside);
  settle();
  // The index goes to the completion of the alert whose button was tapped, although the window
  // that closes is the other one. The second alert is gone without its completion having run.
  EXPECT_EQ(got, std::vector<std::string>{"first 0"});
  auto stack = Presenter::shared().windowStack();
  ASSERT_EQ(stack.size(), 1u);
  EXPECT_EQ(alertAt(), first);  // the second (top) window went
}

TEST_F(AlertViewTest, WaitsWhileTheAppIsNotActive) {
  Application::shared().setState(ApplicationState::Background);
  AlertView::showAlert("T", "M", {"OK"}, nullptr);
  settle();
  EXPECT_TRUE(Presenter::shared().windowStack().empty());
  Application::shared().setState(ApplicationState::Active);
  // Only turn() here: settle() would run the fade to its end, and the alpha of 0 could not be
  // seen.
  turn();
  auto alert = alertAt();
  ASSERT_TRUE(alert);
  EXPECT_DOUBLE_EQ(alert->presentation().alpha, 0);  // fades in now that it is seen
  settle();
  EXPECT_DOUBLE_EQ(alert->presentation().alpha, 1);
}

TEST_F(AlertViewTest, ShownFromAnotherThread) {
  int got = -1;
  // The thread is joined before the loop runs, so the request has been made by the time settle()
  // starts.
  std::thread([&] { AlertView::showAlert("From a thread", "", [&](int i) { got = i; }); }).join();
  settle();
  auto alert = alertAt();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->titleLabel()->text(), "From a thread");
  Automation::tap(centerOnScreen(alert->buttons()[0]));
  settle();
  EXPECT_EQ(got, 0);
}

TEST_F(AlertViewTest, OpenAndClosedAHundredTimesLeavesNothingBehind) {
  // One alert is opened and closed before counting, so that anything created once and kept is
  // already in the baseline.
  AlertView::showAlert("warm", "up", {"OK"}, nullptr);
  settle();
  Presenter::shared().closeAllWindows();
  settle();
  long views = View::liveCount(), windows = Window::liveCount(), pages = ViewController::liveCount();
  for (int i = 0; i < 100; ++i) {
    AlertView::showAlert("T", "M", {"A", "B", "C"}, [](int) {});
    settle();
    auto alert = alertAt();
    ASSERT_TRUE(alert);
    // i % 3 walks through the three buttons in turn, so closing is tried from all of them.
    Automation::tap(centerOnScreen(alert->buttons()[i % 3]));
    // Drops the test's own reference before the loop runs, so that it does not keep the view alive
    // through the close.
    alert.reset();
    settle();
  }
  EXPECT_EQ(View::liveCount(), views);
  EXPECT_EQ(Window::liveCount(), windows);
  EXPECT_EQ(ViewController::liveCount(), pages);
}

TEST_F(AlertViewTest, TheCardStaysCentredAfterARotation) {
  AlertView::showAlert("T", "M", {"OK"}, nullptr);
  settle();
  Application::shared().setStatusBarOrientation(OrientationLandscapeRight);
  settle();
  auto alert = alertAt();
  ASSERT_TRUE(alert);
  Rect screen = Screen::main().bounds();
  // Makes sure that the screen really turned; in an unchanged portrait screen the centring checks
  // below would pass without testing anything.
  ASSERT_GT(screen.width(), screen.height());
  EXPECT_EQ(alert->screenFrame(), screen);
  EXPECT_NEAR(alert->cardView()->screenFrame().midX(), screen.midX(), 1e-9);
  EXPECT_NEAR(alert->cardView()->screenFrame().midY(), screen.midY(), 1e-9);
}

}  // namespace
