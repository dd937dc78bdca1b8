// Self-sizing rows: multi-line cells, the cell's insets and the Value1 width share.
#include <gtest/gtest.h>

#include "platform/ui/render.h"
#include "platform/ui/scroll_view.h"
#include "tests/unit/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

using TableRowsTest = UiTest;

class Notes : public TableViewDataSource, public TableViewDelegate {
 public:
  std::vector<std::string> texts;
  std::vector<std::string> details;  // Value1 rows when not empty
  std::vector<int> selected;
  int numberOfRows(TableView&, int) override { return int(texts.size()); }
  TableViewCellPtr cellForRow(TableView& t, const IndexPath& ip) override {
    auto c = t.dequeueReusableCell(details.empty() ? "note" : "pair");
    c->textLabel()->setText(texts[std::size_t(ip.row)]);
    c->textLabel()->setNumberOfLines(0);
    if (!details.empty()) {
      c->detailTextLabel()->setText(details[std::size_t(ip.row)]);
      c->detailTextLabel()->setNumberOfLines(0);
    }
    return c;
  }
  void didSelectRow(TableView&, const IndexPath& ip) override { selected.push_back(ip.row); }
};

std::string words(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? " word" : "Word") + std::to_string(i);
  return s;
}

struct Table {
  WindowPtr window;
  TableViewPtr table;
  std::shared_ptr<Notes> notes = std::make_shared<Notes>();
};

Table makeTable(WindowPtr w, double height = 600) {
  Table t;
  t.window = std::move(w);
  t.table = std::make_shared<TableView>();
  t.table->setFrame({0, 100, 390, height});
  t.table->registerCell(
      "note", [] { return std::make_shared<TableViewCell>(TableViewCell::Style::Default, "note"); });
  t.table->registerCell("pair",
                        [] { return std::make_shared<TableViewCell>(TableViewCell::Style::Value1, "pair"); });
  t.table->rowHeight = TableView::kAutomaticHeight;
  t.table->dataSource = t.notes;
  t.table->delegate = t.notes;
  t.window->addSubview(t.table);
  return t;
}

TEST_F(TableRowsTest, MultiLineRowsSizeToTheirTextAndStayContiguous) {
  auto t = makeTable(makeWindow());
  for (int i = 0; i < 40; ++i) t.notes->texts.push_back(words(i % 4 == 0 ? 30 : 1));
  t.window->layoutIfNeeded();
  double line = std::ceil(lineHeight(Font::system(17)));
  Rect shortRow = t.table->rectForRow({0, 1});
  Rect longRow = t.table->rectForRow({0, 0});
  EXPECT_EQ(shortRow.height(), 44);  // one line plus insets is under the minimum
  EXPECT_GE(longRow.height(), 4 * line + 22);
  for (int r = 0; r + 1 < 12; ++r)
    EXPECT_DOUBLE_EQ(t.table->rectForRow({0, r + 1}).minY(), t.table->rectForRow({0, r}).maxY()) << r;
  // The label fits its text: nothing is cut off.
  auto cell = t.table->cellForRow({0, 0});
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->frame(), longRow);
  EXPECT_GE(cell->textLabel()->frame().height(),
            cell->textLabel()->sizeThatFits({cell->textLabel()->frame().width(), 1e9}).height);
  // A tap near the bottom of a tall row hits that row, not the next one.
  Point p = t.table->convertToScreen({200, longRow.maxY() - 5});
  EXPECT_TRUE(Automation::tap(p));
  EXPECT_EQ(t.notes->selected, std::vector<int>{0});

  // Rows are measured as they come into view; at the end the content height is theirs.
  for (int i = 0; i < 20; ++i) {
    t.table->setContentOffset({0, t.table->maximumOffset().y});
    t.window->layoutIfNeeded();
  }
  double sum = 0;
  for (int r = 0; r < 40; ++r) sum += t.table->rectForRow({0, r}).height();
  EXPECT_DOUBLE_EQ(t.table->contentSize().height, sum);
  EXPECT_GT(sum, 40 * 44 + 10 * 3 * line);
  EXPECT_EQ(t.table->cellForRow({0, 39})->frame().maxY(), sum);
}

TEST_F(TableRowsTest, InsetsWidthShareAndWidthChangesShapeTheRows) {
  auto t = makeTable(makeWindow());
  t.notes->texts = {"Key", words(3)};
  t.notes->details = {words(12), "short"};
  t.table->registerCell("pair", [] {
    auto c = std::make_shared<TableViewCell>(TableViewCell::Style::Value1, "pair");
    c->contentInsets = {20, 16, 20, 12};
    c->textLabelWidthFraction = 0.6;
    return c;
  });
  t.window->layoutIfNeeded();
  auto first = t.table->cellForRow({0, 0});
  ASSERT_TRUE(first);
  double w = 390 - 16 - 12;
  EXPECT_NEAR(first->textLabel()->frame().width(), w * 0.6, 0.01);
  EXPECT_NEAR(first->detailTextLabel()->frame().maxX(), 390 - 12, 0.01);
  EXPECT_EQ(first->textLabel()->frame().minY(), 20);  // inside the top inset
  // The value wraps in its 40 % and decides the row's height, insets included.
  double valueHeight =
      first->detailTextLabel()->sizeThatFits({first->detailTextLabel()->frame().width(), 1e9}).height;
  EXPECT_GT(valueHeight, 2 * lineHeight(Font::system(17)));
  EXPECT_EQ(t.table->rectForRow({0, 0}).height(), std::ceil(valueHeight + 40));

  // Wider: the same text takes fewer lines and the row shrinks.
  double before = t.table->rectForRow({0, 0}).height();
  t.table->setFrame({0, 100, 844, 300});
  t.window->layoutIfNeeded();
  EXPECT_LT(t.table->rectForRow({0, 0}).height(), before);

  // A fixed row height still wins for rows that ask for it.
  t.table->rowHeight = 30;
  t.table->reloadData();
  t.window->layoutIfNeeded();
  EXPECT_EQ(t.table->rectForRow({0, 0}).height(), 30);
  EXPECT_TRUE(Renderer::renderScreen(1));
}

}  // namespace
}  // namespace platform::ui
