// The phone row and the area-code picker: the country the locale selects, the dial code and
// full number, the row's layout, flags, the locale's sort with its own country first, search by
// name or dial code typed into the search bar, and picking a country through touch injection.
#include "sdk/ui/phone_field.h"

#include <gtest/gtest.h>

#include "platform/device/locale.h"
#include "platform/ui/render.h"
#include "sdk/ui/area_code_picker_page.h"
#include "sdk/ui/page_router.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_factory.h"
#include "tests/unit/sdk/ui/ui_test_support.h"
#include "tests/unit/sdk/ui/widget_test_support.h"

namespace {

using namespace sdk;
using namespace platform::ui;

// A page with a phone row, as the phone pages have it.
class PhonePage : public SdkPage {
 public:
  // Null until the page's view has loaded, since viewDidLoad makes it.
  PhoneFieldPtr field;
  void viewDidLoad() override {
    SdkPage::viewDidLoad();
    // shared_from_this needs the page to be owned by a shared_ptr already, which make_shared in
    // openPhonePage ensures.
    field = std::make_shared<PhoneField>(shared_from_this());
    field->setFrame({20, 80, 300, StyleFactory::uiTheme()->fieldHeight});
    view()->addSubview(field);
  }
};

// The tests use the row in two ways: alone with a null page, which is enough for titles, numbers
// and layout, and on a PhonePage opened through the router, which is needed where the picker is
// pushed and popped.
class PhoneFieldTest : public widget_testing::WidgetTest {
 protected:
  // openPhonePage registers PhonePage with the static router, so the router is reset here to keep
  // that from reaching the next test.
  void TearDown() override {
    PageRouter::resetForTesting();
    WidgetTest::TearDown();
  }
  // Starts over on a device whose locale is in `region`.
  void useRegion(const std::string& region) {
    platform::DeviceProfile profile;
    profile.region = region;
    // The old window goes before the device is set up again, and the new one comes from the scene
    // connected afterwards. Call this before making any field or picker the test relies on.
    game_.reset();
    ui_testing::useBundle(ui_testing::bothBundles().front(), "en-US", profile);
    game_ = std::make_shared<Window>(Application::shared().connectedScenes().front());
    game_->makeKeyAndVisible();
  }
  // Opens a page with a phone row in its window.
  std::shared_ptr<PhonePage> openPhonePage() {
    // Yields null when no window is up, its root is not the SDK's navigation controller or the top
    // page is another one, so callers assert the result before using it.
    PageRouter::registerPage(PageKind::BindPhone, [] { return std::make_shared<PhonePage>(); });
    PageRouter::openPage(PageKind::BindPhone, nullptr);
    settle();
    auto window = Presenter::shared().topWindow();
    if (!window) return nullptr;
    // Taps are aimed at the centers of views, so frames must be final before a test reads them.
    window->layoutIfNeeded();
    auto nav = std::dynamic_pointer_cast<SdkNavigationController>(window->rootViewController());
    return nav ? std::dynamic_pointer_cast<PhonePage>(nav->topViewController()) : nullptr;
  }
  // Keeps the list's order, so comparing the result checks sorting as well as content.
  static std::vector<std::string> names(const std::vector<CountryPtr>& list) {
    std::vector<std::string> out;
    for (auto& c : list) out.push_back(str(c->name));
    return out;
  }
  // An empty region leaves regionCode unset, which stands for a country without a code.
  static CountryPtr country(const std::string& name, const std::string& region, const std::string& dial) {
    auto c = std::make_shared<CountryRecord>();
    c->name = name;
    if (!region.empty()) c->regionCode = region;
    c->dialCode = dial;
    return c;
  }
};

TEST_F(PhoneFieldTest, TheLocaleSelectsTheCountry) {
  struct Case {
    std::string region, title, dialCode, country;
  } cases[] = {
      {"US", "+1", "+1", "United States"},
      {"fr", "+33", "+33", "France"},  // the region compares ignoring case
      {"DO", "+1 809", "+1809", "Dominican Republic"},
      {"ZZ", "+", "", ""},  // not in the list: nothing selected
      {"", "+", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.region);
    // The region is set first, because the new field already has its country when it is read
    // below.
    useRegion(c.region);
    auto field = std::make_shared<PhoneField>(nullptr);
    const auto& selected = field->areaCodeButton()->selectedCountry();
    EXPECT_EQ(selected ? str(selected->name) : "", c.country);
    EXPECT_EQ(field->areaCodeButton()->title(ControlStateNormal), c.title);
    // The title keeps the space inside a dial code and dialCode() drops it: "1 809" shows as "+1
    // 809" but gives "+1809", so the full number is "+18095550100". With no country the title is a
    // lone "+", yet the number gets no plus at all.
    EXPECT_EQ(field->dialCode(), c.dialCode);
    field->textField()->setText("5550100");
    EXPECT_EQ(field->fullNumber(), c.dialCode + "5550100");
    // Input of spaces or line breaks alone counts as empty: the result is an empty string, not a
    // bare dial code.
    for (const char* blank : {"", "   ", " \n "}) {
      field->textField()->setText(blank);
      EXPECT_EQ(field->fullNumber(), "");
    }
  }
}

TEST_F(PhoneFieldTest, TheButtonAndTheFieldShareOneBorderedRow) {
  auto theme = StyleFactory::uiTheme();
  auto field = std::make_shared<PhoneField>(nullptr);
  field->setFrame({20, 80, 300, theme->fieldHeight});
  field->layoutIfNeeded();
  const auto& button = field->areaCodeButton();
  const auto& text = field->textField();
  EXPECT_EQ(field->borderColor(), *StyleFactory::primaryColor());
  EXPECT_DOUBLE_EQ(field->borderWidth(), 0.6);
  Rect b = button->frame(), t = text->frame();
  EXPECT_EQ(b.origin, (Point{0, 0}));
  EXPECT_DOUBLE_EQ(b.height(), theme->fieldHeight);
  // The button takes the width its content needs and the text field gets the rest. A button 70
  // points wide would leave the field from 70 to 300.
  EXPECT_DOUBLE_EQ(b.width(), button->sizeThatFits({300, theme->fieldHeight}).width);
  EXPECT_LT(b.width(), 150);
  EXPECT_DOUBLE_EQ(t.minX(), b.maxX());
  EXPECT_DOUBLE_EQ(t.maxX(), 300);
  EXPECT_DOUBLE_EQ(t.height(), theme->fieldHeight);
  EXPECT_DOUBLE_EQ(text->borderWidth(), 0);
  // Each half rounds only its outer corners, so the seam between them stays square and the two
  // read as one row.
  EXPECT_EQ(text->maskedCorners(), unsigned(CornerTopRight | CornerBottomRight));
  EXPECT_EQ(button->maskedCorners(), unsigned(CornerTopLeft | CornerBottomLeft));
  EXPECT_TRUE(button->imageTrailing);
  ASSERT_TRUE(button->currentImage());
  EXPECT_EQ(button->currentImage()->size(), (Size{13, 13}));
  EXPECT_EQ(button->contentEdgeInsets, (platform::EdgeInsets{8, 12, 8, 12}));
}

// A flag is two regional indicator symbols, one per letter, counted from U+1F1E6 for A. F is five
// letters on, giving U+1F1EB, and R is seventeen on, giving U+1F1F7. Codes that are not exactly
// two letters give an empty string, and so does TW in either case.
TEST_F(PhoneFieldTest, Flags) {
  struct Case {
    Text code;
    std::string flag;
  } cases[] = {
      {"FR", "\U0001F1EB\U0001F1F7"},
      {"fr", "\U0001F1EB\U0001F1F7"},
      {"US", "\U0001F1FA\U0001F1F8"},
      {"TW", ""},
      {"tw", ""},
      {"F", ""},
      {"FRA", ""},
      {"1A", ""},
      {"", ""},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AreaCodePickerPage::flagText(c.code), c.flag) << str(c.code);
  auto tw = country("Taiwan", "TW", "886");
  // The space between flag and name stays when there is no flag, so such titles begin with a
  // space.
  EXPECT_EQ(AreaCodePickerPage::rowTitle(*tw), " Taiwan");
  EXPECT_EQ(AreaCodePickerPage::rowTitle(*country("France", "FR", "33")), "\U0001F1EB\U0001F1F7 France");
  EXPECT_EQ(AreaCodePickerPage::rowTitle(*country("Nowhere", "", "0")), " Nowhere");
  EXPECT_EQ(AreaCodePickerPage::rowDetail(*tw), "+ 886");
}

TEST_F(PhoneFieldTest, SortedInTheLocalesOrderWithItsCountryFirst) {
  // Letters with marks sort beside their base letter and case does not count (names equal but
  // for case keep one order).
  std::vector<CountryPtr> list{country("banana", "BA", "1"), country("Ärger", "AE", "2"),
                               country("Zoo", "ZO", "3"),    country("apple", "AP", "4"),
                               country("zebra", "US", "5"),  country("Apple", "AQ", "6")};
  // Plain byte order would put "Zoo" before "apple" and "Ärger" last. "zebra" leads only because
  // its region, US, is the device's; by name it would come after "banana".
  EXPECT_EQ(names(AreaCodePickerPage::sortedForLocale(list)),
            (std::vector<std::string>{"zebra", "Apple", "apple", "Ärger", "banana", "Zoo"}));

  // The bundle's list: Réunion among the R's, Curaçao among the C's.
  useRegion("RU");
  // Made after useRegion, so that its list is sorted for the new region.
  auto picker = std::make_shared<AreaCodePickerPage>();
  auto all = names(picker->allCountries());
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), "Russia");
  // A name not found gives the list's size, so the "less than" checks below fail if "Réunion" or
  // "Curaçao" is missing.
  auto at = [&](const std::string& n) { return std::find(all.begin(), all.end(), n) - all.begin(); };
  EXPECT_LT(at("Réunion"), at("Saudi Arabia"));
  EXPECT_GT(at("Réunion"), at("Portugal"));
  EXPECT_LT(at("Curaçao"), at("Dominican Republic"));
  EXPECT_GT(at("Curaçao"), at("China"));
  EXPECT_EQ(picker->shownCountries().size(), all.size());
}

// Each search filters the full list, not the previous result: "réU" still finds Réunion after
// "CHIN" has left only China.
TEST_F(PhoneFieldTest, SearchByNameOrDialCode) {
  auto picker = std::make_shared<AreaCodePickerPage>();
  auto codes = [&] {
    std::vector<std::string> out;
    for (auto& c : picker->shownCountries()) out.push_back(str(c->dialCode));
    return out;
  };
  picker->search("86");
  ASSERT_FALSE(picker->shownCountries().empty());
  for (auto& c : picker->shownCountries()) EXPECT_NE(str(c->dialCode).find("86"), std::string::npos);
  // The digits may stand anywhere in the dial code, so "86" matches China's 86 and Taiwan's 886.
  EXPECT_EQ(names(picker->shownCountries()), (std::vector<std::string>{"China", "Taiwan"}));
  picker->search("CHIN");
  EXPECT_EQ(names(picker->shownCountries()), std::vector<std::string>{"China"});
  picker->search("réU");
  EXPECT_EQ(names(picker->shownCountries()), std::vector<std::string>{"Réunion"});
  // The space is part of the match: "1 8" is found inside "1 809".
  picker->search("1 8");
  EXPECT_EQ(codes(), std::vector<std::string>{"1 809"});
  picker->search("no such place");
  EXPECT_TRUE(picker->shownCountries().empty());
  picker->search("");
  EXPECT_EQ(picker->shownCountries().size(), picker->allCountries().size());

  // A country named with the digits is found by name as well.
  auto list =
      AreaCodePickerPage::matching({country("Area 86", "XA", "999"), country("Other", "XB", "1")}, "86");
  EXPECT_EQ(names(list), std::vector<std::string>{"Area 86"});
}

TEST_F(PhoneFieldTest, PickingACountryThroughThePicker) {
  auto page = openPhonePage();
  ASSERT_TRUE(page);
  auto nav = page->navigationController();
  const auto& button = page->field->areaCodeButton();
  EXPECT_EQ(button->title(ControlStateNormal), "+1");
  ASSERT_TRUE(Automation::tap(centerOnScreen(button)));
  settle();
  auto picker = std::dynamic_pointer_cast<AreaCodePickerPage>(nav->topViewController());
  ASSERT_TRUE(picker);
  // The button itself is the picker's delegate, which is how a pick gets back to the row. The cast
  // is needed to compare addresses of the same base type, as the delegate part may lie at an
  // offset within the button.
  EXPECT_EQ(picker->pickerDelegate().get(), static_cast<AreaCodePickerDelegate*>(button.get()));
  Presenter::shared().topWindow()->layoutIfNeeded();

  // The search bar between the back and the close buttons, the table under it.
  auto v = picker->view();
  EXPECT_EQ(v->backgroundColor(), Color::white());
  Rect bar = picker->searchBar()->frame(), table = picker->tableView()->frame();
  EXPECT_DOUBLE_EQ(bar.minX(), picker->backButton()->frame().maxX());
  EXPECT_DOUBLE_EQ(bar.maxX(), picker->closeButton()->frame().minX());
  EXPECT_DOUBLE_EQ(table.minY(), bar.maxY());
  EXPECT_DOUBLE_EQ(table.maxY(), v->bounds().height());
  EXPECT_FALSE(picker->backButton()->isHidden());

  // The first row is the locale's country, with its flag.
  auto first = picker->tableView()->cellForRow({0, 0});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->textLabel()->text(), "\U0001F1FA\U0001F1F8 United States");
  EXPECT_EQ(first->detailTextLabel()->text(), "+ 1");

  // Type into the search bar, then tap the one row left.
  ASSERT_TRUE(Automation::tap(centerOnScreen(picker->searchBar()->searchField())));
  ASSERT_TRUE(Automation::type("86"));
  EXPECT_EQ(names(picker->shownCountries()), (std::vector<std::string>{"China", "Taiwan"}));
  // Typing changed the rows, so the table is laid out again before a cell is fetched and its
  // position used for a tap.
  Presenter::shared().topWindow()->layoutIfNeeded();
  // Row 1 of section 0, as China comes first in the filtered list.
  auto taiwan = picker->tableView()->cellForRow({0, 1});
  ASSERT_TRUE(taiwan);
  EXPECT_EQ(taiwan->textLabel()->text(), " Taiwan");
  // Pressing search ends editing and leaves the filtered rows in place, so the cell fetched above
  // can still be tapped.
  Automation::pressSearch();
  EXPECT_FALSE(picker->searchBar()->searchField()->isFirstResponder());
  ASSERT_TRUE(Automation::tap(centerOnScreen(taiwan)));
  settle();
  // Picking a row also closes the picker, and the same page as before is on top again.
  EXPECT_EQ(nav->topViewController(), page);
  EXPECT_EQ(button->title(ControlStateNormal), "+886");
  EXPECT_EQ(str(button->selectedCountry()->name), "Taiwan");
  page->field->textField()->setText("912345678");
  EXPECT_EQ(page->field->fullNumber(), "+886912345678");
  // The button is as wide as its new title.
  Presenter::shared().topWindow()->layoutIfNeeded();
  // The title grew from "+1" to "+886", so a width kept from the first layout would be too small.
  EXPECT_DOUBLE_EQ(button->frame().width(), button->sizeThatFits({300, 44}).width);
}

TEST_F(PhoneFieldTest, PickerOpenedAndClosedAHundredTimesLeavesNothingBehind) {
  auto page = openPhonePage();
  ASSERT_TRUE(page);
  auto nav = page->navigationController();
  const auto& button = page->field->areaCodeButton();
  // Taken with the page already open, so only what the rounds below add can change the counts.
  long views = View::liveCount(), pages = ViewController::liveCount();
  for (int i = 0; i < 100; ++i) {
    Automation::tap(centerOnScreen(button));
    settle();
    auto picker = std::dynamic_pointer_cast<AreaCodePickerPage>(nav->topViewController());
    ASSERT_TRUE(picker);
    Presenter::shared().topWindow()->layoutIfNeeded();
    // Odd rounds leave by picking a row and even ones by the back button, so both ways out are
    // checked. The picked row runs through 1, 3, 0, 2 and 4.
    if (i % 2) {
      picker->pick(static_cast<std::size_t>(i % 5));
    } else {
      Automation::tap(centerOnScreen(picker->backButton()));
    }
    // Drops the test's own reference before settling, so that it is not what keeps the picker
    // alive.
    picker.reset();
    settle();
    // Stops at the first round that fails to return, since the next tap needs the phone page on
    // top.
    ASSERT_EQ(nav->topViewController(), page);
  }
  EXPECT_EQ(View::liveCount(), views);
  EXPECT_EQ(ViewController::liveCount(), pages);
}

}  // namespace
