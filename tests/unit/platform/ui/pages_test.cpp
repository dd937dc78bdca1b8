/*
 * Exercises navigation containers, text fields with their keyboard, an editable table and recorded
 * system requests, mostly by sending taps, drags and typing through Automation. Pages and
 * observers write down what they are told, and the tests compare those lists exactly, so order
 * matters as much as content. Expected frames follow from the 390 × 844 screen. Focus, keyboard
 * and notifications go through process-wide objects, so windows and applications can affect each
 * other, which some tests check.
 */
#include <gtest/gtest.h>

#include "platform/foundation/files.h"
#include "platform/ui/render.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/services.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"
#include "tests/unit/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

using PagesTest = UiTest;

// Shared between the test and its pages, so it is still there when the last page writes its
// release line.
struct Journal {
  std::vector<std::string> lines;
};

class Page : public ViewController {
 public:
  Page(std::string name, std::shared_ptr<Journal> j) : name_(std::move(name)), j_(std::move(j)) {}
  // Safe to write here because members are destroyed only after the destructor body, so j_ still
  // holds the journal.
  ~Page() override { j_->lines.push_back(name_ + ":released"); }
  void viewDidLoad() override { j_->lines.push_back(name_ + ":loaded"); }
  void viewWillAppear(bool) override { j_->lines.push_back(name_ + ":willAppear"); }
  void viewDidAppear(bool) override { j_->lines.push_back(name_ + ":didAppear"); }
  void viewWillDisappear(bool) override { j_->lines.push_back(name_ + ":willDisappear"); }
  void viewDidDisappear(bool) override { j_->lines.push_back(name_ + ":didDisappear"); }

 private:
  std::string name_;
  std::shared_ptr<Journal> j_;
};

TEST_F(PagesTest, NavigationPushAndPopRunTheLifecycleInOrder) {
  auto j = std::make_shared<Journal>();
  auto w = makeWindow();
  auto nav = std::make_shared<NavigationController>(std::make_shared<Page>("A", j));
  nav->setNavigationBarHidden(true);
  w->setRootViewController(nav);
  EXPECT_EQ(j->lines, (std::vector<std::string>{"A:loaded", "A:willAppear", "A:didAppear"}));
  j->lines.clear();
  nav->pushViewController(std::make_shared<Page>("B", j));
  // B is loaded before A hears that it will leave, and both "will" calls come before either "did"
  // call.
  EXPECT_EQ(j->lines, (std::vector<std::string>{"B:loaded", "A:willDisappear", "B:willAppear",
                                                "A:didDisappear", "B:didAppear"}));
  j->lines.clear();
  nav->popViewController();
  // Nothing else holds B once it is off the stack, so it is released, but only after the last
  // appearance callback.
  EXPECT_EQ(j->lines, (std::vector<std::string>{"B:willDisappear", "A:willAppear", "B:didDisappear",
                                                "A:didAppear", "B:released"}));
  j->lines.clear();
  w->setRootViewController(nullptr);
  // The test's own reference is the last one to the container, and through it to A. Until this
  // line A has disappeared but still exists.
  nav.reset();
  EXPECT_EQ(j->lines, (std::vector<std::string>{"A:willDisappear", "A:didDisappear", "A:released"}));
}

TEST_F(PagesTest, KeyboardNotificationsCarryDurationAndFinalFrame) {
  auto w = makeWindow();
  auto field = std::make_shared<TextField>();
  field->setFrame({20, 600, 350, 44});
  field->setPlaceholder("Account");
  w->addSubview(field);
  // Collects both kinds of notification in one list, so its size also shows that none was sent
  // twice.
  std::vector<Notification> seen;
  auto t1 = NotificationCenter::shared().addObserver(kKeyboardWillShowNotification,
                                                     [&](const Notification& n) { seen.push_back(n); });
  auto t2 = NotificationCenter::shared().addObserver(kKeyboardWillHideNotification,
                                                     [&](const Notification& n) { seen.push_back(n); });
  // The point lies inside the field, which spans y 600 to 644.
  Automation::tap({100, 620});
  ASSERT_TRUE(field->isFirstResponder());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].payload[kKeyboardAnimationDurationKey].doubleOr(), 0.25);
  Rect kb = rectFromValue(seen[0].payload[kKeyboardFrameEndKey]);
  // A keyboard 325 high at the bottom of an 844 high screen starts at y 519.
  EXPECT_EQ(kb, Rect(0, 844 - 325, 390, 325));
  // What a page computes to move the field above the keyboard.
  Rect inWindow = field->superview()->convertRect(field->frame(), w.get());
  // The field ends at 644 and the keyboard starts at 519, so a page would have to move it up by
  // 125 points.
  EXPECT_EQ(inWindow.maxY() - kb.y(), 644 - 519);

  EXPECT_TRUE(Automation::type("player1"));
  EXPECT_EQ(field->text(), "player1");
  int returns = 0;
  field->addAction(ControlEvent::EditingDidEndOnExit, [&](Control&) { ++returns; });
  Automation::pressReturn();
  EXPECT_EQ(returns, 1);
  field->setSecureTextEntry(true);
  // Seven repeats of one mask character, one for each letter of "player1". Automation reports what
  // the field shows, while the test above read the real text.
  EXPECT_EQ(Automation::textOf(*field),
            "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
  w->endEditing(true);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].name, kKeyboardWillHideNotification);
  EXPECT_FALSE(field->isFirstResponder());
}

// A container showing its pages as cards that keep their own frame, and noting what each push saw.
class CardNavigation : public NavigationController {
 public:
  using NavigationController::NavigationController;
  std::vector<bool> pushedOntoEmpty;
  void pushViewController(const ViewControllerPtr& vc, bool animated = false) override {
    // Noted before the base call, since afterwards the stack holds the new page and would never be
    // empty.
    pushedOntoEmpty.push_back(viewControllers().empty());
    NavigationController::pushViewController(vc, animated);
  }

 protected:
  // Answering the child's present frame makes layout leave it as the page set it, where the base
  // class fills itself with the page.
  Rect frameForChild(ViewController& child) const override { return child.view()->frame(); }
};

class CardPage : public ViewController {
 public:
  void viewWillAppear(bool) override {
    auto v = view();
    // Centres a 300 × 200 card in the superview, or in the screen while there is none. On 390 ×
    // 844 this gives x 195 - 150 = 45 and y 422 - 100 = 322.
    Rect area = v->superview() ? v->superview()->bounds() : Screen::main().bounds();
    v->setFrame({area.midX() - 150, area.midY() - 100, 300, 200});
  }
};

TEST_F(PagesTest, NavigationFillsItselfWithPagesUnlessTheChildFrameHookSaysOtherwise) {
  auto w = makeWindow();
  auto plain = std::make_shared<NavigationController>(std::make_shared<CardPage>());
  w->setRootViewController(plain);
  auto pushed = std::make_shared<CardPage>();
  plain->pushViewController(pushed);
  // The page asked for a card in viewWillAppear, but the plain container's frame wins.
  EXPECT_EQ(pushed->view()->frame(), Rect(0, 0, 390, 844));
  // A rotation resizes the container, and its layout pass resizes the page with it.
  Application::shared().setStatusBarOrientation(OrientationLandscapeRight);
  w->layoutIfNeeded();
  EXPECT_EQ(plain->view()->frame(), Rect(0, 0, 844, 390));
  EXPECT_EQ(pushed->view()->frame(), Rect(0, 0, 844, 390));
  // Back to portrait before the second half, whose expected card position assumes a width of 390.
  Application::shared().setStatusBarOrientation(OrientationPortrait);

  auto w2 = makeWindow();
  auto first = std::make_shared<CardPage>();
  auto cards = std::make_shared<CardNavigation>(first);
  w2->setRootViewController(cards);
  w2->layoutIfNeeded();
  EXPECT_EQ(first->view()->frame(), Rect(45, 322, 300, 200));
  auto second = std::make_shared<CardPage>();
  cards->pushViewController(second);
  // Marks both window and container for another layout pass, so a container that ignored the hook
  // would stretch the card here.
  w2->setNeedsLayout();
  cards->view()->setNeedsLayout();
  w2->layoutIfNeeded();
  EXPECT_EQ(second->view()->frame(), Rect(45, 322, 300, 200));
  // The root page given at construction went through the same push as the one after it.
  EXPECT_EQ(cards->pushedOntoEmpty, (std::vector<bool>{true, false}));
  EXPECT_EQ(first->navigationController(), cards);
  cards->popViewController();
  EXPECT_EQ(first->view()->frame(), Rect(45, 322, 300, 200));
}

TEST_F(PagesTest, ARootPageReplacedBeforeUseIsNeverPushed) {
  auto first = std::make_shared<CardPage>();
  auto other = std::make_shared<CardPage>();
  auto cards = std::make_shared<CardNavigation>(first);
  // Replaces the constructor's page before a window has used the container, so that page must be
  // dropped without a push.
  cards->setViewControllers({other});
  auto w = makeWindow();
  w->setRootViewController(cards);
  // Stays empty because setViewControllers does not go through pushViewController, not even for
  // the new page.
  EXPECT_TRUE(cards->pushedOntoEmpty.empty());
  ASSERT_EQ(cards->viewControllers().size(), 1u);
  EXPECT_EQ(cards->topViewController(), other);
  // The replaced page was never attached to the container.
  EXPECT_FALSE(first->navigationController());
}

// Records keyboard notifications from construction on. The callbacks capture this, so the object
// must stay where it was created and must not be copied or moved.
struct KeyboardLog {
  std::vector<std::string> names;
  std::vector<Rect> responderFrames;  // the key window's first responder at each "will show"
  // Declared last and therefore destroyed first, before the lists that the callbacks fill.
  std::vector<NotificationCenter::ObserverToken> tokens;
  KeyboardLog() {
    for (const char* n : {kKeyboardWillShowNotification, kKeyboardWillHideNotification,
                          kKeyboardDidShowNotification, kKeyboardDidHideNotification})
      tokens.push_back(NotificationCenter::shared().addObserver(n, [this](const Notification& note) {
        names.push_back(note.name);
        // Frames are kept for "will show" only, so responderFrames has one entry for each of those
        // and does not line up with names.
        if (note.name != kKeyboardWillShowNotification) return;
        auto key = Application::shared().keyWindow();
        auto fr = key ? key->firstResponder() : nullptr;
        // An empty rectangle stands in when nothing has focus, so a missing responder shows up as
        // a wrong entry instead of a shorter list.
        responderFrames.push_back(fr ? fr->screenFrame() : Rect());
      }));
  }
};

TEST_F(PagesTest, MovingFocusBetweenFieldsKeepsTheKeyboardUpAndAnnouncesTheNewField) {
  auto w = makeWindow();
  auto top = std::make_shared<TextField>();
  top->setFrame({20, 100, 350, 44});
  auto bottom = std::make_shared<TextField>();
  bottom->setFrame({20, 700, 350, 44});
  w->addSubview(top);
  w->addSubview(bottom);
  KeyboardLog log;
  Automation::tap({100, 120});
  // Longer than the 0.25 s keyboard animation, so that "did show" arrives before focus moves.
  loop().advance(0.3);
  Automation::tap({100, 720});
  ASSERT_TRUE(bottom->isFirstResponder());
  EXPECT_FALSE(top->isFirstResponder());
  EXPECT_TRUE(Keyboard::isVisible());
  loop().advance(0.3);
  // Moving focus sends a second pair of show notifications with no hide between them.
  EXPECT_EQ(log.names,
            (std::vector<std::string>{kKeyboardWillShowNotification, kKeyboardDidShowNotification,
                                      kKeyboardWillShowNotification, kKeyboardDidShowNotification}));
  // The second frame is already the lower field's, so focus has moved by the time "will show" is
  // sent. A page may read the first responder in its handler.
  EXPECT_EQ(log.responderFrames, (std::vector<Rect>{Rect(20, 100, 350, 44), Rect(20, 700, 350, 44)}));
  log.names.clear();
  w->endEditing(true);
  // The keyboard counts as hidden at once, although "did hide" only follows after the clock
  // advances.
  EXPECT_FALSE(Keyboard::isVisible());
  loop().advance(0.3);
  EXPECT_EQ(log.names,
            (std::vector<std::string>{kKeyboardWillHideNotification, kKeyboardDidHideNotification}));
}

TEST_F(PagesTest, TheKeyboardIsOneForTheApplicationAndGoesWithIt) {
  auto w1 = makeWindow();
  auto a = std::make_shared<TextField>();
  a->setFrame({20, 100, 350, 44});
  w1->addSubview(a);
  auto w2 = makeWindow(WindowLevel::Alert);
  auto b = std::make_shared<TextField>();
  b->setFrame({20, 300, 350, 44});
  w2->addSubview(b);
  KeyboardLog log;
  ASSERT_TRUE(a->becomeFirstResponder());
  ASSERT_TRUE(b->becomeFirstResponder());
  // A field of another window gave the keyboard up: one field edits at a time.
  EXPECT_FALSE(a->isFirstResponder());
  EXPECT_EQ(Application::shared().keyboardOwner(), b);
  // Time has not advanced here, so no "did show" has arrived yet. The change of window sends a
  // second "will show" and no hide.
  EXPECT_EQ(log.names,
            (std::vector<std::string>{kKeyboardWillShowNotification, kKeyboardWillShowNotification}));

  // A new application (as each test gets) starts with the keyboard down, whatever was left.
  Application::resetForTesting();
  EXPECT_FALSE(Keyboard::isVisible());
  // The same log goes on listening across the application reset, so it is emptied to count only
  // the new application's notifications.
  log.names.clear();
  auto w3 = makeWindow();
  auto c = std::make_shared<TextField>();
  c->setFrame({20, 100, 350, 44});
  w3->addSubview(c);
  ASSERT_TRUE(c->becomeFirstResponder());
  EXPECT_EQ(log.names, (std::vector<std::string>{kKeyboardWillShowNotification}));
  // The field left editing in the old application gives up nothing of the new one's.
  ASSERT_TRUE(b->resignFirstResponder());
  EXPECT_TRUE(Keyboard::isVisible());
  // The old field's resignation sent no hide, since the keyboard now belongs to c.
  EXPECT_EQ(log.names.size(), 1u);
  // A field released while editing takes the keyboard down with it.
  c.reset();
  // The window holds the field as a subview, so dropping the test's own reference is not enough.
  // The window has to go too.
  w3.reset();
  EXPECT_FALSE(Keyboard::isVisible());
  EXPECT_EQ(log.names,
            (std::vector<std::string>{kKeyboardWillShowNotification, kKeyboardWillHideNotification}));
}

// Serves as both data source and delegate, so a delete changes the same names that the table reads
// its rows from.
class Rows : public TableViewDataSource, public TableViewDelegate {
 public:
  std::vector<std::string> names{"alice", "bob", "carol"};
  std::vector<std::string> events;
  bool editable = true;
  int numberOfRows(TableView&, int) override { return int(names.size()); }
  TableViewCellPtr cellForRow(TableView& t, const IndexPath& ip) override {
    // Relies on a cell registered under "Row", which the test does before attaching this object.
    auto c = t.dequeueReusableCell("Row");
    c->textLabel()->setText(names[std::size_t(ip.row)]);
    return c;
  }
  bool canEditRow(TableView&, const IndexPath&) override { return editable; }
  void commitDelete(TableView& t, const IndexPath& ip) override {
    // The name is noted before it is erased, because afterwards the same index means the next row.
    events.push_back("delete:" + names[std::size_t(ip.row)]);
    names.erase(names.begin() + ip.row);
    // The names must shrink first: when the table asks for its row count again, the answer has to
    // match the deletion, 2 after one of 3 is gone.
    t.deleteRows({ip});
  }
  void didSelectRow(TableView&, const IndexPath& ip) override {
    events.push_back("select:" + std::to_string(ip.row));
  }
  void didDeselectRow(TableView&, const IndexPath& ip) override {
    events.push_back("deselect:" + std::to_string(ip.row));
  }
};

TEST_F(PagesTest, TableSelectionAndSwipeDelete) {
  auto w = makeWindow();
  auto table = std::make_shared<TableView>(TableView::Style::Plain);
  table->setFrame({0, 100, 390, 400});
  auto rows = std::make_shared<Rows>();
  table->registerCell("Row",
                      [] { return std::make_shared<TableViewCell>(TableViewCell::Style::Default, "Row"); });
  table->dataSource = rows;
  table->delegate = rows;
  w->addSubview(table);
  w->layoutIfNeeded();
  ASSERT_EQ(table->visibleCells().size(), 3u);

  Automation::tapText("bob");
  Automation::tapText("carol");
  // Choosing another row first deselects the old one, then selects the new one.
  EXPECT_EQ(rows->events, (std::vector<std::string>{"select:1", "deselect:1", "select:2"}));
  EXPECT_TRUE(table->cellForRow({0, 2})->isSelected());
  EXPECT_FALSE(table->cellForRow({0, 1})->isSelected());

  rows->events.clear();
  rows->editable = false;
  // The table starts at y 100, so y 122 falls in its first row and y 166, used below, in its
  // second.
  Automation::drag({{300, 122}, {150, 122}});  // row 0: no swipe actions when editing is refused
  EXPECT_FALSE(table->swipedRow());
  rows->editable = true;
  Automation::drag({{300, 166}, {150, 166}});  // row 1
  // Stops the test here if no row is open, since the next line dereferences the answer.
  ASSERT_TRUE(table->swipedRow());
  EXPECT_EQ(table->swipedRow()->row, 1);
  // The tap runs through the table to commitDelete, which writes the event and removes the row.
  EXPECT_TRUE(Automation::tapText("Delete"));
  EXPECT_EQ(rows->events, (std::vector<std::string>{"delete:bob"}));
  w->layoutIfNeeded();
  EXPECT_EQ(table->numberOfRows(0), 2);
  EXPECT_FALSE(Automation::findByText("bob"));
}

TEST_F(PagesTest, SystemRequestsAreRecorded) {
  auto& app = Application::shared();
  EXPECT_TRUE(app.openURL("https://example.test/a?b=1"));
  // Refused input returns false and, as checked below, leaves no trace in the file of opened URLs.
  EXPECT_FALSE(app.openURL("not a url; rm -rf /"));
  auto lines = files::readText(Environment::shared().openedUrlsPath());
  ASSERT_TRUE(lines);
  EXPECT_NE(lines->find("\"https://example.test/a?b=1\""), std::string::npos);
  EXPECT_EQ(lines->find("rm -rf"), std::string::npos);

  ImpactFeedbackGenerator haptic(ImpactFeedbackGenerator::Style::Medium);
  haptic.prepare();
  haptic.impactOccurred();
  StoreReview::requestReview();
  bool saved = false;
  PhotoLibrary::saveImage(Image::solidColor(Color::white(), {4, 4}),
                          [&](bool ok, const Value&) { saved = ok; });
  // Lets a completion queued on the loop run before its result is read.
  loop().runUntilIdle();
  // Only one record for two calls: prepare() adds none of its own.
  EXPECT_EQ(app.records("haptic").size(), 1u);
  EXPECT_EQ(app.records("review").size(), 1u);
  // The fresh app has no Info dictionary with the photo permission key: the save is refused.
  EXPECT_EQ(saved, Environment::shared().info().contains("NSPhotoLibraryAddUsageDescription"));
  Value dump = Automation::dumpTree();
  EXPECT_EQ(dump["system"].list()->size(), 4u);
}

}  // namespace
}  // namespace platform::ui
