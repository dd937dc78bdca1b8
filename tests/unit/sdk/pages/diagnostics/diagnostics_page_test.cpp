// The diagnostics page pushed on a card page's stack: sections and their key order, what rows
// show, drilling into dictionaries and lists, copying a value, the configuration snapshot and
// the page's frame.
#include "sdk/pages/diagnostics/diagnostics_page.h"

#include <gtest/gtest.h>

#include "platform/device/environment.h"
#include "platform/ui/services.h"
#include "sdk/config/config_records.h"
#include "sdk/config/sdk_config.h"
#include "sdk/ui/style_factory.h"
#include "sdk/ui/toast.h"
#include "tests/unit/sdk/pages/diagnostics/diagnostics_fixture.h"

namespace {

using namespace sdk;
using namespace platform::ui;
using diagnostics_testing::DiagnosticsFixture;
using platform::Dict;
using platform::List;
using platform::Value;

// Shared helpers for pushing a page, finding rows and reading back what the stack holds. A test
// opens a page, selects a row through rowOf, then compares top() with the page it opened: a
// different page means the row drilled down, the same one means it did not.
class DiagnosticsPageTest : public DiagnosticsFixture {
 protected:
  // Settling after the push lets queued work on the main loop finish, so callers can inspect the
  // page straight away.
  DiagnosticsPagePtr open(const Dict& dict, const std::string& title = "") {
    auto page = DiagnosticsPage::present(host_, Value(dict), title);
    settle();
    return page;
  }
  // The cast gives null when the top controller is some other type, so a page that failed to open
  // shows up as null rather than as the wrong object.
  DiagnosticsPagePtr top() const {
    return std::dynamic_pointer_cast<DiagnosticsPage>(nav_->topViewController());
  }
  // A key's position in the section's sorted keys is its row number, so tests need not hard-code
  // the order: with keys {"Host", "version"}, "version" gives {0, 1}. The check is an EXPECT
  // because gtest's ASSERT macros cannot be used in a function that returns a value.
  static IndexPath rowOf(const DiagnosticsPage& page, const std::string& key, int section = 0) {
    auto keys = page.sectionKeys(static_cast<std::size_t>(section));
    auto it = std::find(keys.begin(), keys.end(), key);
    EXPECT_NE(it, keys.end()) << key;
    return {section, static_cast<int>(it - keys.begin())};
  }
  // Searches only the direct subviews of each window, in window order, so back() is the last toast
  // found in the last window that has one.
  std::vector<std::shared_ptr<Toast>> toasts() const {
    std::vector<std::shared_ptr<Toast>> out;
    for (auto& w : Application::shared().windows())
      for (auto& v : w->subviews())
        if (auto t = std::dynamic_pointer_cast<Toast>(v)) out.push_back(t);
    return out;
  }
};

TEST_F(DiagnosticsPageTest, SectionsKeepTheirTitlesAndSortKeysIgnoringCase) {
  // "_" sorts before "a" but after "A" in ASCII, so "_id" coming first shows that keys are
  // compared in lower case. "Alpha" and "alpha" tie when case is ignored, and the expected list
  // pins which of them goes first.
  auto page = open({{"beta", 1}, {"Alpha", 2}, {"gamma", 3}, {"alpha", 4}, {"_id", 5}}, "first");
  EXPECT_EQ(nav_->topViewController(), page);
  page->addSection(Value(Dict{{"z", 1}}), "second");
  // No settle comes before this count: a section added on the main thread is in place when
  // addSection returns, unlike one added from another thread.
  ASSERT_EQ(page->sectionCount(), 2u);
  EXPECT_EQ(page->sectionTitle(0), "first");
  EXPECT_EQ(page->sectionTitle(1), "second");
  EXPECT_EQ(page->sectionKeys(0), (std::vector<std::string>{"_id", "Alpha", "alpha", "beta", "gamma"}));
  auto& table = *page->tableView();
  EXPECT_EQ(table.style(), TableView::Style::Grouped);
  EXPECT_EQ(table.numberOfSections(), 2);
  EXPECT_EQ(table.numberOfRows(0), 5);
  EXPECT_EQ(page->titleForHeader(table, 1), "second");
}

TEST_F(DiagnosticsPageTest, AnythingButADictionaryAddsNoSection) {
  auto page = open({{"a", 1}});
  const std::pair<const char*, Value> cases[] = {
      {"list", Value(List{Value(1)})}, {"text", Value("text")}, {"number", Value(7)}, {"absent", Value()},
      {"null", Value::null()},
  };
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name);
    page->addSection(value, "ignored");
    // The count stays at the one section the page opened with. Page and table are both checked,
    // since a refused value must not leave the two disagreeing.
    EXPECT_EQ(page->sectionCount(), 1u);
    EXPECT_EQ(page->tableView()->numberOfSections(), 1);
  }
  // An empty dictionary is a dictionary: an empty section.
  page->addSection(Value(Dict{}), "empty");
  EXPECT_EQ(page->sectionCount(), 2u);
}

TEST_F(DiagnosticsPageTest, RowsShowScalarsAndMarkWhatDrillsDown) {
  auto page = open({{"count", 42}, {"name", "ann"}, {"nested", Dict{{"x", 1}}}, {"items", List{Value(1)}}});
  page->view()->layoutIfNeeded();
  // Rows that drill down give their key this share of the width from the theme; scalar rows leave
  // the fraction at 0.
  double share = StyleFactory::uiTheme()->diagContainerKeyShare;
  struct Case {
    std::string key, detail;
    bool drills;
  } cases[] = {{"count", "42", false}, {"name", "ann", false}, {"nested", "", true}, {"items", "", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto cell = page->cellForRow(*page->tableView(), rowOf(*page, c.key));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), DiagnosticsPage::kCellIdentifier);
    EXPECT_EQ(cell->textLabel()->text(), c.key);
    EXPECT_EQ(cell->textLabel()->numberOfLines(), 0);
    // A container's detail text is empty: its contents are reached through the disclosure
    // indicator instead of being summarised in the row.
    EXPECT_EQ(cell->detailTextLabel()->text(), c.detail);
    EXPECT_EQ(cell->accessoryType,
              c.drills ? TableViewCell::Accessory::DisclosureIndicator : TableViewCell::Accessory::None);
    EXPECT_DOUBLE_EQ(cell->textLabelWidthFraction, c.drills ? share : 0);
  }
}

TEST_F(DiagnosticsPageTest, AListOfElevenOpensUnderIndexKeysInTextOrder) {
  List items;
  // Eleven items is the shortest list with a two-digit index, where text order and numeric order
  // part: "[10]" comes before "[1]" because "0" sorts before "]". Each value is ten times its
  // index, so a value tells which item a row really shows.
  for (int i = 0; i < 11; ++i) items.push_back(Value(i * 10));
  auto page = open({{"items", items}});
  page->selectRow(rowOf(*page, "items"));
  auto list = top();
  ASSERT_TRUE(list);
  ASSERT_NE(list, page);
  // The two diagnostics pages and the one controller beneath them.
  EXPECT_EQ(nav_->viewControllers().size(), 3u);
  ASSERT_EQ(list->sectionCount(), 1u);
  EXPECT_EQ(list->sectionTitle(0), "items (Array)");
  EXPECT_EQ(list->sectionKeys(0), (std::vector<std::string>{"[0]", "[10]", "[1]", "[2]", "[3]", "[4]", "[5]",
                                                            "[6]", "[7]", "[8]", "[9]"}));
  // Row 1 holds key "[10]", so its value is item 10, which is 100. Looking the value up by row
  // number instead of by key would give 10.
  EXPECT_EQ(list->rowValue({0, 1}), Value(100));
  EXPECT_FALSE(page->tableView()->indexPathForSelectedRow());
}

TEST_F(DiagnosticsPageTest, ADictionaryOpensAsTheOnlySectionOfANewPage) {
  auto page = open({{"server", Dict{{"version", "2.1"}, {"Host", "a.test"}}}});
  page->selectRow(rowOf(*page, "server"));
  auto inner = top();
  ASSERT_TRUE(inner);
  ASSERT_NE(inner, page);
  // A dictionary's page takes the bare key as its section title, while a list's adds " (Array)".
  EXPECT_EQ(inner->sectionTitle(0), "server");
  EXPECT_EQ(inner->sectionKeys(0), (std::vector<std::string>{"Host", "version"}));
  // Back returns to the outer page, and the inner one is freed.
  std::weak_ptr<DiagnosticsPage> weak = inner;
  inner->onBack();
  // The test's own pointer has to go before the expiry check, or it would keep the page alive by
  // itself.
  inner.reset();
  settle();
  EXPECT_EQ(top(), page);
  EXPECT_TRUE(weak.expired());
}

TEST_F(DiagnosticsPageTest, SelectingAValueCopiesItsTextAndShowsTheToast) {
  auto page = open({{"count", 42}, {"ratio", 0.5}, {"name", "ann"}, {"on", true}});
  struct Case {
    std::string key, copied;
  } cases[] = {{"count", "42"}, {"ratio", "0.5"}, {"name", "ann"}, {"on", Value(true).description()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Pasteboard::general().setString("");
    // Selecting the row in the table first gives didSelectRow a selection to clear; otherwise the
    // check that nothing stays selected could pass without any deselecting.
    page->tableView()->selectRow(rowOf(*page, c.key));
    page->didSelectRow(*page->tableView(), rowOf(*page, c.key));
    EXPECT_EQ(Pasteboard::general().string(), c.copied);
    EXPECT_FALSE(page->tableView()->indexPathForSelectedRow());
    EXPECT_EQ(top(), page);  // the page stays
  }
  // One turn without moving the clock: the toast is up, its two seconds not gone.
  auto& loop = platform::MainLoop::shared();
  loop.setAutoAdvance(false);
  loop.runUntilIdle();
  // The loop is shared, so its clock is set moving again at once; later settling relies on that to
  // get past timers such as the toast's.
  loop.setAutoAdvance(true);
  auto shown = toasts();
  // Four values were copied above, so only the presence of a toast is required, and the last one
  // found is read.
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back()->messageLabel()->text(), txt(texts()->txtCopied));
}

TEST_F(DiagnosticsPageTest, TheConfigurationSnapshotMasksTheVkClientSecret) {
  auto keys = std::make_shared<IntegrationKeys>();
  keys->vkClientSecret = "s3cr3t-vk";
  keys->vkClientId = "51234";
  SdkConfig::shared().setIntegrationKeys(keys);
  auto theme = StyleFactory::uiTheme();
  // The snapshot is built from the shared configuration, so the keys have to be set before this
  // call.
  Dict snapshot = DiagnosticsPage::configurationSnapshot();
  const Dict* integrations = snapshot[txt(theme->diagSectionIntegrations)].dict();
  ASSERT_NE(integrations, nullptr);
  // Guards against an empty result: without a visible client id, the loop below would also pass if
  // the integrations entry held nothing.
  bool clientIdShown = false;
  for (const auto& [key, value] : *integrations) {
    // Every entry is compared, not one named key, so the secret is caught under whatever key it
    // might appear.
    EXPECT_NE(value.textOr(), "s3cr3t-vk") << key;
    clientIdShown = clientIdShown || value.textOr() == "51234";
  }
  EXPECT_TRUE(clientIdShown);
}

TEST_F(DiagnosticsPageTest, TheConfigurationSnapshotHasItsSixEntries) {
  auto theme = StyleFactory::uiTheme();
  auto server = std::make_shared<ServerInfo>();
  server->serverVersion = "9.9";
  SdkConfig::shared().setServerInfo(server);
  // With neither value nor title, present shows the configuration snapshot as a single untitled
  // section.
  auto page = DiagnosticsPage::present(host_);
  settle();
  ASSERT_EQ(page->sectionCount(), 1u);
  EXPECT_EQ(page->sectionTitle(0), "");
  std::vector<std::string> want{txt(theme->diagSectionApp),      txt(theme->diagSectionServer),
                                txt(theme->diagSectionCommon),   txt(theme->diagSectionDevice),
                                txt(theme->diagSectionFeatures), txt(theme->diagSectionIntegrations)};
  // The titles come from the theme, so their sorted order is not known here. They go through the
  // page's own sortedKeys, and the value 1 is only a filler. want keeps its listed order, which
  // the index lookups below depend on: 0 is the app, 1 the server.
  EXPECT_EQ(page->sectionKeys(0), DiagnosticsPage::sortedKeys([&] {
              Dict d;
              for (auto& k : want) d.set(k, 1);
              return d;
            }()));
  Value app = page->rowValue(rowOf(*page, want[0]));
  ASSERT_TRUE(app.isDict());
  EXPECT_EQ(app["CFBundleIdentifier"], platform::Environment::shared().info()["CFBundleIdentifier"]);
  for (std::size_t i = 1; i < want.size(); ++i)
    EXPECT_TRUE(page->rowValue(rowOf(*page, want[i])).isDict()) << want[i];
  // Drilling into the server's entry shows the record's fields.
  page->selectRow(rowOf(*page, want[1]));
  auto inner = top();
  ASSERT_NE(inner, page);
  bool found = false;
  // Searches by value, so the test does not depend on what the record's version field is called in
  // the dictionary.
  for (auto& key : inner->sectionKeys(0)) found |= inner->rowValue(rowOf(*inner, key)) == Value("9.9");
  EXPECT_TRUE(found);
}

TEST_F(DiagnosticsPageTest, FillsTheWindowInsideItsSafeAreaWithAMargin) {
  auto page = open({{"a", 1}});
  auto window = nav_->view()->window();
  ASSERT_TRUE(window);
  platform::graphics::EdgeInsets safe = window->safeAreaInsets();
  Rect frame = page->view()->frame();
  Rect bounds = window->bounds();
  // The margin is added to the safe area on each side: in a window 390 wide with no side insets,
  // the page runs from x = 10 to x = 380.
  EXPECT_DOUBLE_EQ(frame.minX(), safe.left + 10);
  EXPECT_DOUBLE_EQ(frame.minY(), safe.top + 10);
  EXPECT_DOUBLE_EQ(frame.maxX(), bounds.width() - safe.right - 10);
  EXPECT_DOUBLE_EQ(frame.maxY(), bounds.height() - safe.bottom - 10);
  // The table starts below the back button and reaches the page's bottom.
  page->view()->layoutIfNeeded();
  EXPECT_GE(page->tableView()->frame().minY(), page->backButton()->frame().maxY());
  // Compared with the height and not with maxY, because the table's frame is measured from the
  // page's own top, not the window's.
  EXPECT_DOUBLE_EQ(page->tableView()->frame().maxY(), frame.height());
}

// The heading names what the page shows, and the rows end as far from the card's right edge as
// they start from its left one (values, chevrons and separators alike).
TEST_F(DiagnosticsPageTest, TitledAndItsRowsInsetEvenly) {
  auto root = open({{"Server", Value(Dict{{"version", "9.9"}})}, {"name", "a long value that wraps"}});
  ASSERT_TRUE(root->titleLabel());
  EXPECT_EQ(root->titleLabel()->text(), sdk::str(sdk::StyleFactory::uiTexts()->txtDiagnosticsTitle));
  // Two empty strings would satisfy the comparison above, so the text is also required to be
  // there.
  EXPECT_FALSE(root->titleLabel()->text().empty());
  root->view()->layoutIfNeeded();
  Rect title = root->titleLabel()->frame();
  EXPECT_GE(title.minX(), root->backButton()->frame().maxX());
  EXPECT_LE(title.maxX(), root->closeButton()->frame().minX());
  // Centred on the whole page, not merely in the space between the two buttons.
  EXPECT_NEAR(title.midX(), root->view()->bounds().midX(), 1e-9);

  root->tableView()->layoutIfNeeded();
  // Taken from the table rather than built through the page, because the label frames checked
  // below need a cell that has its real width.
  auto cell = root->tableView()->cellForRow(rowOf(*root, "name"));
  ASSERT_TRUE(cell);
  cell->layoutIfNeeded();
  double width = cell->bounds().width();
  EXPECT_DOUBLE_EQ(cell->textLabel()->frame().minX(), 16);
  // The gap on the right is what remains after the value's edge: in a cell 350 wide the value must
  // end at 334.
  EXPECT_DOUBLE_EQ(width - cell->detailTextLabel()->frame().maxX(), 16);
  EXPECT_DOUBLE_EQ(cell->separatorLeftInset, 16);
  EXPECT_DOUBLE_EQ(cell->separatorRightInset, 16);

  root->selectRow(rowOf(*root, "Server"));
  auto inner = top();
  ASSERT_NE(inner, root);
  inner->view()->layoutIfNeeded();
  // A page opened by drilling down is headed by the key it came from, not by the general title.
  EXPECT_EQ(inner->titleLabel()->text(), "Server");
}

}  // namespace
