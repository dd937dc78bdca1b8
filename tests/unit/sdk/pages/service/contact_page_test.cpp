// The contact page: what its rows and footer show, where each tap goes with and without a
// configured value, and the hidden corners that open the diagnostics entries after their taps.
#include "sdk/pages/service/contact_page.h"

#include <gtest/gtest.h>

#include "sdk/net/common_params.h"
#include "sdk/pages/service/service_page_links.h"
#include "tests/unit/sdk/pages/service/service_page_fixture.h"

namespace {

using namespace sdk;
using service_testing::ServicePageTest;

// Swaps the shared links for a recorder, so a tap that would leave the page ends up in the vectors
// below, where a test can inspect it. Tests call configure before openPage, so the page is built
// with the values already in place.
class ContactPageTest : public ServicePageTest {
 protected:
  void SetUp() override {
    ServicePageTest::SetUp();
    ServicePageLinks::setShared(std::make_shared<RecordingLinks>(*this));
  }
  // What the page asked of the links, kept in the fixture.
  class RecordingLinks : public ServicePageLinks {
   public:
    explicit RecordingLinks(ContactPageTest& test) : test_(test) {}
    void openLink(const std::string& link) override { test_.links.push_back(link); }
    void openDiagnostics(const platform::ui::ViewControllerPtr& from) override {
      test_.diagnosticsFrom.push_back(from);
    }
    void openLogViewer(const platform::ui::ViewControllerPtr& from) override {
      test_.logViewerFrom.push_back(from);
    }

   private:
    // A reference to the running test, so the recorder may only be called while that test object
    // is alive.
    ContactPageTest& test_;
  };
  static void configure(const std::string& a, const std::string& b, const std::string& support) {
    // Works on a copy, so the other feature settings survive and the shared object is not edited
    // in place.
    auto f = std::make_shared<FeatureConfig>(*SdkConfig::shared().featureConfig());
    // Starts from fresh ids, so nothing carries over from an earlier case. An empty argument
    // leaves its field unset instead of storing an empty string.
    auto ids = std::make_shared<SocialIds>();
    if (!a.empty()) ids->contactA = a;
    if (!b.empty()) ids->contactB = b;
    if (!support.empty()) ids->supportUrl = support;
    f->socialIds = ids;
    SdkConfig::shared().setFeatureConfig(f);
  }
  ContactPagePtr openPage() {
    auto page = std::make_shared<ContactPage>();
    present(page);
    return page;
  }

  std::vector<std::string> links;
  std::vector<platform::ui::ViewControllerPtr> diagnosticsFrom, logViewerFrom;
};

TEST_F(ContactPageTest, RowsShowTheConfiguredValuesAndTheFooterTheSdkVersion) {
  configure("help@example.test", "velmora_help", "https://help.example.test/");
  // Copied for the same reason as in configure: only the version changes.
  auto common = std::make_shared<CommonParams>(*SdkConfig::shared().commonParams());
  common->sdkVersion = "3.1.4";
  SdkConfig::shared().setCommonParams(common);
  auto page = openPage();
  EXPECT_EQ(page->titleLabel()->text(), str(texts().txtContactTitle));
  EXPECT_EQ(page->valueLabelA()->text(), "help@example.test");
  EXPECT_EQ(page->valueLabelB()->text(), "velmora_help");
  EXPECT_EQ(page->supportButton()->currentTitle(), str(texts().txtSupportButton));
  EXPECT_EQ(page->footerLabel()->text(), "SDK 3.1.4");
}

TEST_F(ContactPageTest, TapsOpenTheFormattedLinkOrToastWhatIsMissing) {
  struct Case {
    const char* label;
    std::string a, b, support;
    // Picks the control from a page passed in, since each case opens its own page after this table
    // is built.
    std::function<platform::ui::ButtonPtr(ContactPage&)> control;
    std::string link;  // opened, or empty: the toast instead
    // A pointer to member, so the wording is looked up in the current texts when the check runs.
    Text UiTexts::*missing;
  };
  // The "empty" cases fill in other fields, so a row that read the wrong one would open a link
  // instead of showing its toast: "row A empty" still has "chat" for row B.
  const Case cases[] = {
      {"row A", "help@example.test", "", "", [](ContactPage& p) { return p.rowA(); },
       "mailto:help@example.test", &UiTexts::txtContactAMissing},
      {"row A empty", "", "chat", "x", [](ContactPage& p) { return p.rowA(); }, "",
       &UiTexts::txtContactAMissing},
      {"row B", "", "velmora_help", "", [](ContactPage& p) { return p.rowB(); }, "https://t.me/velmora_help",
       &UiTexts::txtContactBMissing},
      {"row B empty", "a@b.test", "", "x", [](ContactPage& p) { return p.rowB(); }, "",
       &UiTexts::txtContactBMissing},
      // The support address is opened as it stands.
      {"support", "", "", "https://help.example.test/faq?lang=en",
       [](ContactPage& p) { return p.supportButton(); }, "https://help.example.test/faq?lang=en",
       &UiTexts::txtSupportMissing},
      {"support empty", "a@b.test", "chat", "", [](ContactPage& p) { return p.supportButton(); }, "",
       &UiTexts::txtSupportMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears the previous case's page and lets its pending work run out before the new values go
    // in.
    Presenter::shared().closeAllWindows();
    settle();
    links.clear();
    configure(c.a, c.b, c.support);
    auto page = openPage();
    ASSERT_TRUE(tap(c.control(*page)));
    // A turn and not a settle: settling would run through the toast's two seconds and leave
    // nothing to check.
    turn();
    if (c.link.empty()) {
      EXPECT_TRUE(links.empty());
      ASSERT_EQ(toasts().size(), 1u);
      EXPECT_EQ(toasts()[0], str(texts().*c.missing));
    } else {
      // Comparing the whole list also fails if one tap opens the link twice.
      EXPECT_EQ(links, std::vector<std::string>{c.link});
      EXPECT_TRUE(toasts().empty());
    }
    settle();  // the toast goes after its two seconds
    EXPECT_TRUE(toasts().empty());
  }
}

TEST_F(ContactPageTest, HiddenCornersOpenTheirEntryOnlyAfterTheThemesTapCount) {
  auto page = openPage();
  const int needed = ContactPage::tapsNeeded();
  // With a count of 1 the loop below would not run at all, and nothing would show that early taps
  // are ignored.
  ASSERT_GT(needed, 1);
  // Invisible, yet real touches reach them.
  EXPECT_EQ(page->diagnosticsCorner()->backgroundColor().a, 0);
  // If the count were 5, four taps open nothing, the fifth opens the page, and four more leave the
  // total at one.
  for (int i = 0; i < needed - 1; ++i) ASSERT_TRUE(tap(page->diagnosticsCorner()));
  EXPECT_TRUE(diagnosticsFrom.empty());
  ASSERT_TRUE(tap(page->diagnosticsCorner()));
  ASSERT_EQ(diagnosticsFrom.size(), 1u);
  // The page passes itself as the controller to open from.
  EXPECT_EQ(diagnosticsFrom[0], page);
  EXPECT_TRUE(logViewerFrom.empty());
  // The count starts again.
  for (int i = 0; i < needed - 1; ++i) tap(page->diagnosticsCorner());
  EXPECT_EQ(diagnosticsFrom.size(), 1u);

  for (int i = 0; i < needed; ++i) ASSERT_TRUE(tap(page->logViewerCorner()));
  ASSERT_EQ(logViewerFrom.size(), 1u);
  EXPECT_EQ(logViewerFrom[0], page);
  // Bottom left and bottom right of the card.
  auto card = page->view()->screenFrame();
  // Screen frames on both sides keep the comparison valid however deeply the corners are nested in
  // the card.
  EXPECT_DOUBLE_EQ(page->logViewerCorner()->screenFrame().minX(), card.minX());
  EXPECT_DOUBLE_EQ(page->diagnosticsCorner()->screenFrame().maxX(), card.maxX());
  EXPECT_DOUBLE_EQ(page->diagnosticsCorner()->screenFrame().maxY(), card.maxY());
}

TEST_F(ContactPageTest, WithoutATapCountTheHiddenEntriesStayClosed) {
  // Zero switches the hidden entries off; it does not mean that they open without taps.
  StyleFactory::uiTheme()->diagnosticsTapCount = 0;
  EXPECT_EQ(ContactPage::tapsNeeded(), 0);
  auto page = openPage();
  for (int i = 0; i < 20; ++i) {
    tap(page->diagnosticsCorner());
    tap(page->logViewerCorner());
  }
  EXPECT_TRUE(diagnosticsFrom.empty());
  EXPECT_TRUE(logViewerFrom.empty());
}

TEST_F(ContactPageTest, WithoutHooksTheTapsDoNothing) {
  // Replaces the recorder installed in SetUp, leaving the page with no links object to call.
  ServicePageLinks::setShared(nullptr);
  // Row A gets a value so that its tap heads for the link and not for the missing-value toast.
  configure("help@example.test", "", "");
  auto page = openPage();
  // The tap still reports success, because the touch reaches the row even though nothing handles
  // the link.
  EXPECT_TRUE(tap(page->rowA()));
  for (int i = 0; i < ContactPage::tapsNeeded(); ++i) tap(page->diagnosticsCorner());
  settle();
  EXPECT_TRUE(alerts().empty());
}

}  // namespace
