// The channel page over a stand-in game: selection, header, pay button, close, badge
// highlighting. Pictures of the page go to <build>/ui-screenshots/channel-page-*.png for review.
#include "sdk/pages/channel/channel_page.h"

#include <gtest/gtest.h>

#include "platform/foundation/files.h"
#include "platform/ui/render.h"
#include "sdk/resources/record_mapping.h"
#include "sdk/ui/page_router.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_factory.h"
#include "tests/unit/sdk/ui/widget_test_support.h"

using namespace sdk;
using namespace platform::ui;

namespace {

// Keeps the names of the chosen channels in order and counts the closings, so a test can check
// that one callback came exactly once and that the other did not come.
class RecordingChannelDelegate : public ChannelPageDelegate {
 public:
  std::vector<std::string> chosen;
  int closed = 0;
  void onChannelChosen(const PayChannel& channel) override { chosen.push_back(str(channel.channelName)); }
  void onChannelPageClosed() override { ++closed; }
};

class ChannelPageTest : public widget_testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    game_->setBackgroundColor(Color::rgb(70, 140, 90));
    // The factory keeps the page it makes, which gives the tests access to the page the router
    // opened. It captures this fixture, so TearDown resets the router before the fixture is gone.
    PageRouter::registerPage(PageKind::Channel, [this] {
      page = std::make_shared<ChannelPage>();
      return page;
    });
    delegate = std::make_shared<RecordingChannelDelegate>();
  }
  void TearDown() override {
    PageRouter::resetForTesting();
    WidgetTest::TearDown();
  }
  static std::string marked(const std::string& inner) {
    auto theme = StyleFactory::uiTheme();
    return str(theme->badgeHighlightStart) + inner + str(theme->badgeHighlightEnd);
  }
  // Header and promo texts are set on each channel, even with header false, so showsHeader alone
  // decides whether the page has a header. The name also serves as the type.
  static PayChannelPtr channel(const std::string& name, const std::string& amount, Text badge, bool header) {
    auto c = std::make_shared<PayChannel>();
    c->channelName = name;
    c->channelType = name;
    c->amount = amount;
    c->badgeText = badge;
    c->showsHeader = header;
    c->headerText = "Pay on the web";
    c->promoText = "Bonus gems";
    return c;
  }
  // The channels travel as a list of object values inside the order, and the order itself is the
  // router's parameter. A second call in the same test puts the new page into the page member.
  void open(std::vector<PayChannelPtr> channels) {
    auto order = std::make_shared<OrderResult>();
    order->amount = "9.99";
    order->serverOrderId = "S-1";
    List list;
    for (auto& c : channels) list.push_back(Value(std::static_pointer_cast<platform::Object>(c)));
    order->channels.value = Value(std::move(list));
    PageRouter::openPage(PageKind::Channel, Value(std::static_pointer_cast<platform::Object>(order)),
                         delegate);
    settle();
    ASSERT_TRUE(page);
    layout();
  }
  static void layout() {
    for (auto& w : Presenter::shared().windowStack()) w->layoutIfNeeded();
  }
  // Lays out before asking the table for its rows. An entry is null if the row's cell is not a
  // ChannelCell, so callers check entries before using them.
  std::vector<ChannelCellPtr> cells() {
    layout();
    std::vector<ChannelCellPtr> out;
    for (int i = 0; i < page->channelTable()->numberOfRows(0); ++i)
      out.push_back(std::dynamic_pointer_cast<ChannelCell>(page->channelTable()->cellForRow({0, i})));
    return out;
  }
  void screenshot(const std::string& name) {
    settle();
    auto shot = Renderer::renderScreen(2);
    ASSERT_TRUE(shot);
    std::string dir = std::string(SDK_BINARY_DIR) + "/ui-screenshots";
    platform::files::makeDirectories(dir);
    EXPECT_TRUE(shot->writePng(dir + "/channel-page-" + name + ".png"));
  }

  std::shared_ptr<ChannelPage> page;
  std::shared_ptr<RecordingChannelDelegate> delegate;
};

TEST_F(ChannelPageTest, TwoChannelsStartOnTheFirstAndPayWithTheOneChosen) {
  open({channel("App Store", "0.99", std::nullopt, false),
        channel("Web payment", "0.89", "Save " + marked("10%") + " on the web", true)});
  auto texts = StyleFactory::uiTexts();
  EXPECT_EQ(page->selectedIndex(), 0u);
  EXPECT_EQ(page->payButton()->currentTitle(), str(texts->txtPayButton) + " 0.99");
  EXPECT_FALSE(page->closeButton()->isHidden());
  EXPECT_EQ(page->headerView(), nullptr);
  auto rows = cells();
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_TRUE(rows[0] && rows[1]);
  EXPECT_TRUE(rows[0]->isSelected());
  // The selected row is the one with a border; the other card has none.
  EXPECT_EQ(rows[0]->cardView()->borderWidth(), 1);
  EXPECT_EQ(rows[1]->cardView()->borderWidth(), 0);
  EXPECT_TRUE(rows[0]->badgeLabel()->isHidden());
  EXPECT_FALSE(rows[1]->badgeLabel()->isHidden());
  // Without a badge the name sits in the middle; with one it moves up beside the icon's top.
  EXPECT_NEAR(rows[0]->nameLabel()->frame().midY(), rows[0]->cardView()->bounds().midY(), 1);
  EXPECT_LT(rows[1]->nameLabel()->frame().midY(), rows[1]->cardView()->bounds().midY());
  screenshot("two-channels");

  ASSERT_TRUE(Automation::tap(centerOnScreen(rows[1])));
  settle();
  layout();
  EXPECT_EQ(page->selectedIndex(), 1u);
  EXPECT_EQ(page->payButton()->currentTitle(), str(texts->txtPayButton) + " 0.89");
  rows = cells();
  EXPECT_FALSE(rows[0]->isSelected());
  EXPECT_TRUE(rows[1]->isSelected());
  auto header = page->headerView();
  ASSERT_TRUE(header);
  EXPECT_EQ(header->frame().height(), ChannelPage::kHeaderHeight);
  // Collects only the labels that are direct subviews, in subview order, so the comparison below
  // fixes their order as well as their texts.
  std::vector<std::string> captions;
  for (auto& v : header->subviews())
    if (auto l = std::dynamic_pointer_cast<Label>(v)) captions.push_back(l->text());
  EXPECT_EQ(captions, (std::vector<std::string>{str(texts->txtChannelHeaderA), str(texts->txtChannelHeaderB),
                                                "Pay on the web", "Bonus gems"}));
  screenshot("header");

  // Back to a channel without header: the header goes.
  ASSERT_TRUE(Automation::tap(centerOnScreen(cells()[0])));
  settle();
  EXPECT_EQ(page->headerView(), nullptr);
  // Selects the second channel again, so that paying is tested after the header has come, gone and
  // come back.
  ASSERT_TRUE(Automation::tap(centerOnScreen(cells()[1])));
  settle();

  ASSERT_TRUE(Automation::tap(centerOnScreen(page->payButton())));
  settle();
  // Paying reports the channel and takes the window away, but does not count as closing: closed
  // stays 0.
  EXPECT_EQ(delegate->chosen, std::vector<std::string>{"Web payment"});
  EXPECT_EQ(delegate->closed, 0);
  EXPECT_TRUE(Presenter::shared().windowStack().empty());
}

// Every row is as far from the card's left edge as from its right one, whatever the theme's
// margin and name size (the sample's and others, either one larger).
TEST_F(ChannelPageTest, RowsAreInsetEquallyOnBothSides) {
  auto theme = StyleFactory::uiTheme();
  const double margin = theme->pageMargin, font = theme->channelNameFontSize;
  struct Case {
    double margin, font;
  } cases[] = {{margin, font}, {16, 15}, {8, 20}, {12, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.margin) + " / " + std::to_string(c.font));
    theme->pageMargin = c.margin;
    theme->channelNameFontSize = c.font;
    open({channel("App Store", "0.99", std::nullopt, false), channel("Web payment", "0.89", "-10%", true)});
    for (const auto& row : cells()) {
      ASSERT_TRUE(row);
      Rect card = row->cardView()->convertRect(row->cardView()->bounds(), page->view().get());
      double left = card.minX(), right = page->view()->bounds().width() - card.maxX();
      EXPECT_NEAR(left, right, 1e-9);
      EXPECT_GT(left, 0);
    }
    Presenter::shared().closeAllWindows();
    settle();
    page.reset();
  }
  theme->pageMargin = margin;
  theme->channelNameFontSize = font;
}

TEST_F(ChannelPageTest, ClosingReportsOnceAndThePageSpansThePhonesWidth) {
  open({channel("App Store", "0.99", std::nullopt, false)});
  Rect frame = page->view()->screenFrame();
  auto theme = StyleFactory::uiTheme();
  Rect screen = Screen::main().bounds();
  // In portrait the theme's extent is the page's height, and the width is the screen's less one
  // margin on either side. The landscape half below checks the same rule with the axes swapped.
  EXPECT_NEAR(frame.height(), theme->channelPageExtent, 0.5);
  EXPECT_NEAR(frame.width(), screen.width() - 2 * theme->pageMargin, 0.5);
  ASSERT_TRUE(Automation::tap(centerOnScreen(page->closeButton())));
  settle();
  EXPECT_EQ(delegate->closed, 1);
  EXPECT_TRUE(delegate->chosen.empty());
  EXPECT_TRUE(Presenter::shared().windowStack().empty());

  // In landscape the page spans the height and is the extent wide.
  Application::shared().setStatusBarOrientation(3);
  settle();
  open({channel("App Store", "0.99", std::nullopt, false)});
  frame = page->view()->screenFrame();
  // The screen's bounds are read again after the turn, since the height and centre checks below
  // need those of the rotated screen.
  screen = Screen::main().bounds();
  EXPECT_NEAR(frame.width(), theme->channelPageExtent, 0.5);
  EXPECT_NEAR(frame.height(), screen.height() - 2 * theme->pageMargin, 0.5);
  EXPECT_NEAR(frame.midX(), screen.midX(), 0.5);
  screenshot("landscape");
  Application::shared().setStatusBarOrientation(1);
}

TEST_F(ChannelPageTest, BadgeMarkersHighlightTheirPart) {
  auto theme = StyleFactory::uiTheme();
  const std::string start = str(theme->badgeHighlightStart), end = str(theme->badgeHighlightEnd);
  Color primary = *StyleFactory::primaryColor();
  // The badge goes in with its markers; shown is the text without them, and highlighted is the
  // part expected in bold. For "Get 20% more" with 20% marked, that is characters 4 up to 7. A
  // lone start marker is removed too, but highlights nothing.
  struct Case {
    const char* name;
    std::string badge;
    std::string shown;
    std::string highlighted;  // "" for none
  } cases[] = {
      {"both markers", "Get " + start + "20%" + end + " more", "Get 20% more", "20%"},
      {"highlight occurs earlier", "20% off: " + start + "20%" + end, "20% off: 20%", "20%"},
      {"no markers", "Plain text", "Plain text", ""},
      {"empty highlight", "A" + start + end + "B", "AB", ""},
      {"lone start marker", "Only " + start + "one", "Only one", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AttributedString a = ChannelCell::badgeText(c.badge);
    EXPECT_EQ(a.text(), c.shown);
    // Joins the text of all bold runs. No bold run gives "", which matches the cases without a
    // highlight, while bolding both places in "20% off: 20%" would give "20%20%" and fail.
    std::string bold;
    for (const auto& run : a.runs()) {
      if (run.attributes.font && run.attributes.font->weight == FontWeight::Bold) {
        // A run's end is exclusive, so its length is end minus start.
        bold += a.text().substr(run.start, run.end - run.start);
        EXPECT_EQ(run.attributes.color, primary);
      }
    }
    EXPECT_EQ(bold, c.highlighted);
    if (!c.highlighted.empty()) {
      // The runs cover the text from its first character, including plain text ahead of the
      // highlight.
      EXPECT_EQ(a.runs().front().start, 0u);
      // The bold run must match this range exactly. In "20% off: 20%" the markers stood around the
      // second 20%, at 9 to 12, but the range found is 0 to 3, and that is where the bold is
      // expected.
      auto [from, to] = a.rangeOf(c.highlighted);
      bool found = false;
      for (const auto& run : a.runs())
        found |= run.start == from && run.end == to && run.attributes.font->weight == FontWeight::Bold;
      EXPECT_TRUE(found);  // its first occurrence in the cleaned text
    }
  }
  // Shows a marked badge and a plain one side by side for the picture; the texts themselves were
  // checked above.
  open({channel("App Store", "0.99", "Bonus " + start + "+20%" + end + " gems", false),
        channel("Web payment", "0.89", "No markers here", true)});
  screenshot("badge");
}

}  // namespace
