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

struct Journal {
  std::vector<std::string> lines;
};

class Page : public ViewController {
 public:
  Page(std::string name, std::shared_ptr<Journal> j) : name_(std::move(name)), j_(std::move(j)) {}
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
  EXPECT_EQ(j->lines, (std::vector<std::string>{"B:loaded", "A:willDisappear", "B:willAppear",
                                                "A:didDisappear", "B:didAppear"}));
  j->lines.clear();
  nav->popViewController();
  EXPECT_EQ(j->lines, (std::vector<std::string>{"B:willDisappear", "A:willAppear", "B:didDisappear",
                                                "A:didAppear", "B:released"}));
  j->lines.clear();
  w->setRootViewController(nullptr);
  nav.reset();
  EXPECT_EQ(j->lines, (std::vector<std::string>{"A:willDisappear", "A:didDisappear", "A:released"}));
}

TEST_F(PagesTest, KeyboardNotificationsCarryDurationAndFinalFrame) {
  auto w = makeWindow();
  auto field = std::make_shared<TextField>();
  field->setFrame({20, 600, 350, 44});
  field->setPlaceholder("Account");
  w->addSubview(field);
  std::vector<Notification> seen;
  auto t1 = NotificationCenter::shared().addObserver(kKeyboardWillShowNotification,
                                                     [&](const Notification& n) { seen.push_back(n); });
  auto t2 = NotificationCenter::shared().addObserver(kKeyboardWillHideNotification,
                                                     [&](const Notification& n) { seen.push_back(n); });
  Automation::tap({100, 620});
  ASSERT_TRUE(field->isFirstResponder());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].payload[kKeyboardAnimationDurationKey].doubleOr(), 0.25);
  Rect kb = rectFromValue(seen[0].payload[kKeyboardFrameEndKey]);
  EXPECT_EQ(kb, Rect(0, 844 - 325, 390, 325));
  // What a page computes to move the field above the keyboard.
  Rect inWindow = field->superview()->convertRect(field->frame(), w.get());
  EXPECT_EQ(inWindow.maxY() - kb.y(), 644 - 519);

  EXPECT_TRUE(Automation::type("player1"));
  EXPECT_EQ(field->text(), "player1");
  int returns = 0;
  field->addAction(ControlEvent::EditingDidEndOnExit, [&](Control&) { ++returns; });
  Automation::pressReturn();
  EXPECT_EQ(returns, 1);
  field->setSecureTextEntry(true);
  EXPECT_EQ(Automation::textOf(*field),
            "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
  w->endEditing(true);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].name, kKeyboardWillHideNotification);
  EXPECT_FALSE(field->isFirstResponder());
}

class Rows : public TableViewDataSource, public TableViewDelegate {
 public:
  std::vector<std::string> names{"alice", "bob", "carol"};
  std::vector<std::string> events;
  bool editable = true;
  int numberOfRows(TableView&, int) override { return int(names.size()); }
  TableViewCellPtr cellForRow(TableView& t, const IndexPath& ip) override {
    auto c = t.dequeueReusableCell("Row");
    c->textLabel()->setText(names[std::size_t(ip.row)]);
    return c;
  }
  bool canEditRow(TableView&, const IndexPath&) override { return editable; }
  void commitDelete(TableView& t, const IndexPath& ip) override {
    events.push_back("delete:" + names[std::size_t(ip.row)]);
    names.erase(names.begin() + ip.row);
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
  EXPECT_EQ(rows->events, (std::vector<std::string>{"select:1", "deselect:1", "select:2"}));
  EXPECT_TRUE(table->cellForRow({0, 2})->isSelected());
  EXPECT_FALSE(table->cellForRow({0, 1})->isSelected());

  rows->events.clear();
  rows->editable = false;
  Automation::drag({{300, 122}, {150, 122}});  // row 0: no swipe actions when editing is refused
  EXPECT_FALSE(table->swipedRow());
  rows->editable = true;
  Automation::drag({{300, 166}, {150, 166}});  // row 1
  ASSERT_TRUE(table->swipedRow());
  EXPECT_EQ(table->swipedRow()->row, 1);
  EXPECT_TRUE(Automation::tapText("Delete"));
  EXPECT_EQ(rows->events, (std::vector<std::string>{"delete:bob"}));
  w->layoutIfNeeded();
  EXPECT_EQ(table->numberOfRows(0), 2);
  EXPECT_FALSE(Automation::findByText("bob"));
}

TEST_F(PagesTest, SystemRequestsAreRecorded) {
  auto& app = Application::shared();
  EXPECT_TRUE(app.openURL("https://example.test/a?b=1"));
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
  loop().runUntilIdle();
  EXPECT_EQ(app.records("haptic").size(), 1u);
  EXPECT_EQ(app.records("review").size(), 1u);
  // The fresh app has no Info dictionary with the photo permission key: the save is refused.
  EXPECT_EQ(saved, Environment::shared().info().contains("NSPhotoLibraryAddUsageDescription"));
  Value dump = Automation::dumpTree();
  EXPECT_EQ(dump["system"].list()->size(), 4u);
}

}  // namespace
}  // namespace platform::ui
