// The web pages' native parts, without loading anything: the notice parameter forms and sizes,
// the user-center panel's geometry, the agreement documents' kinds, the password page's checks
// and outcome, and which page kinds the core registers.
#include <gtest/gtest.h>

#include <cfloat>

#include "platform/ui/window.h"
#include "sdk/core/parts.h"
#include "sdk/pages/account/account_page_links.h"
#include "sdk/pages/web/agreement_page.h"
#include "sdk/pages/web/notice_page.h"
#include "sdk/pages/web/password_page.h"
#include "sdk/pages/web/user_center_page.h"
#include "sdk/pages/web/web_page.h"
#include "sdk/ui/page_router.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_extensions.h"
#include "sdk/ui/style_factory.h"
#include "tests/unit/sdk/core/core_fixture.h"

namespace {

using platform::Dict;
using platform::Value;
using platform::ui::Rect;
using platform::ui::Size;
using sdk::NoticePage;
using sdk::UserCenterPage;

// A notice address longer than the main thread's stack allows a recursive matcher to take.
constexpr std::size_t kLongLinkLength = 40'000;

// Fixture for the web page tests. It adds one helper to the core fixture, so that the tests name
// theme entries by member instead of repeating their texts.
class WebPagesTest : public core_testing::CoreTest {
 protected:
  // Takes a pointer to a Text member of the theme and reads that member from the theme the pages
  // use. A dictionary built with this key therefore matches what the page looks up, whatever the
  // entry's text is.
  static const std::string& theme(sdk::Text sdk::UiTheme::*entry) {
    return key(sdk::StyleFactory::uiTheme().get()->*entry);
  }
};

TEST_F(WebPagesTest, NoticeParameterForms) {
  struct Case {
    Value param;
    bool opens;
  } cases[] = {
      {Value(std::string("https://sdk.sandbox.test/web/notice?topic=news")), true},
      {Value(std::string("ftp://files.test/notice.txt")), true},
      {Value(std::string("my_app://notice")), true},  // the class A-z lets the underscore through
      {Value(std::string("https://sdk.sandbox.test/web/notice ")), false},
      {Value(std::string("not an address")), false},
      {Value(std::string("1https://x.test")), false},
      {Value(std::int64_t(42)), false},
      {Value(), false},
      {Value(Dict{{"anything", Value(true)}}), true},
      {Value(std::string("Https://a.test/\tnotice")), false},
      {Value(std::string("[]^_`://a.test")), true},  // the characters between Z and a
      {Value(std::string("https:/a.test")), false},
      {Value(std::string("https://")), true},
      {Value(std::string("://a.test")), false},
      {Value(std::string("h\xC3\xA9://a.test")), false},
      {Value(std::string("https://a.test/\xC3\xA9")), true},
      // A server-sent link of any length is matched without recursing once per character.
      {Value("https://a.test/" + std::string(kLongLinkLength, 'x')), true},
      {Value("https://a.test/" + std::string(kLongLinkLength, 'x') + "\n"), false},
      {Value(std::string(kLongLinkLength, 'h') + "://a.test"), true},
  };
  // Only the presence of a result is compared here. What the dictionary holds is checked on a
  // single address below.
  for (const Case& c : cases) {
    auto notice = NoticePage::noticeDictionary(c.param);
    EXPECT_EQ(notice.has_value(), c.opens) << c.param.description();
  }
  // A bare address is wrapped into a dictionary under the theme's address key, so later code
  // handles one form only. It sets no size and no flags: both close flags read as off.
  auto made = NoticePage::noticeDictionary(Value(std::string("https://a.test/n")));
  ASSERT_TRUE(made);
  EXPECT_EQ((*made)[theme(&sdk::UiTheme::noticeUrlKey)].textOr(), "https://a.test/n");
  EXPECT_FALSE(NoticePage::flag(*made, sdk::StyleFactory::uiTheme()->noticeShowCloseKey));
  EXPECT_FALSE(NoticePage::flag(*made, sdk::StyleFactory::uiTheme()->noticeOutsideCloseKey));
  // A full-screen notice: the largest float on both sides becomes the screen.
  EXPECT_EQ(NoticePage::pageSizeFor(*made, {390, 844}), (Size{390, 844}));
}

// Width and height are settled one by one against the screen. A value that is zero, missing or
// larger than the screen's gives the screen's value for that side only, so a width of 0 with a
// height of 200 on a 390 by 844 screen becomes 390 by 200.
TEST_F(WebPagesTest, NoticeSizes) {
  // Builds the nested form that pageSizeFor reads: a dictionary of width and height stored under
  // the notice's size key. The values stay untyped so that the cases can mix doubles, integers and
  // texts.
  auto sized = [](Value w, Value h) {
    Dict size;
    size.set(theme(&sdk::UiTheme::noticeWidthKey), std::move(w));
    size.set(theme(&sdk::UiTheme::noticeHeightKey), std::move(h));
    Dict notice;
    notice.set(theme(&sdk::UiTheme::noticeSizeKey), Value(std::move(size)));
    return notice;
  };
  // The empty dictionary at the end stands for a notice without any size entry, which is a
  // different path from a size entry with zeros and must still give the full screen.
  struct Case {
    Dict notice;
    Size expected;
  } cases[] = {
      {sized(Value(300.0), Value(std::int64_t(400))), {300, 400}},
      {sized(Value(0.0), Value(200.0)), {390, 200}},                              // zero: the screen's
      {sized(Value(500.0), Value(double(FLT_MAX))), {390, 844}},                  // larger: the screen's
      {sized(Value(std::string("250")), Value(std::string("300"))), {250, 300}},  // query texts
      {Dict{}, {390, 844}},
  };
  for (const Case& c : cases) EXPECT_EQ(NoticePage::pageSizeFor(c.notice, {390, 844}), c.expected);
  // Flags as queries and dictionaries carry them.
  Dict flags{{"a", Value(true)},
             {"b", Value(std::string("true"))},
             {"c", Value(std::string("1"))},
             {"d", Value(std::int64_t(0))},
             {"e", Value(std::string("no"))}};
  // On are the boolean true and the texts "true" and "1"; off are the integer 0, the text "no" and
  // the key "f", which the dictionary does not hold. Only the first element names std::pair,
  // because the bare braces after it take their type from that one.
  for (auto [k, on] :
       {std::pair{"a", true}, {"b", true}, {"c", true}, {"d", false}, {"e", false}, {"f", false}})
    EXPECT_EQ(NoticePage::flag(flags, sdk::Text(k)), on) << k;
}

// The 360 is the panel's extent: both sides on the pad, the width on a phone in landscape, the
// height on a phone in portrait. On the pad the square is centred, (1024 - 360) / 2 = 332 and (768
// - 360) / 2 = 204. In portrait it sits at the bottom, 844 - 360 = 484.
TEST_F(WebPagesTest, UserCenterPanelGeometry) {
  Rect phonePortrait{0, 0, 390, 844}, phoneLandscape{0, 0, 844, 390}, pad{0, 0, 1024, 768};
  // The portrait bottom inset of 34 enlarges the panel to 394 and moves its top to 844 - 394 =
  // 450. In landscape the side inset counts only when the orientation is right, 360 + 47 = 407;
  // the left orientation gives 365 from the same insets. The landscape bottom inset of 21 changes
  // nothing, since the panel already takes the full height of 390.
  platform::EdgeInsets notchPortrait{47, 0, 34, 0}, notchLandscape{0, 47, 21, 47};
  struct Case {
    UserCenterPage::Geometry g;
    Rect expected;
  } cases[] = {
      {{pad, 360, true, false, platform::ui::OrientationLandscapeLeft, {}}, {332, 204, 360, 360}},
      {{phoneLandscape, 360, false, false, platform::ui::OrientationLandscapeRight, {}}, {0, 0, 360, 390}},
      {{phoneLandscape, 360, false, true, platform::ui::OrientationLandscapeRight, notchLandscape},
       {0, 0, 407, 390}},
      {{phoneLandscape, 360, false, true, platform::ui::OrientationLandscapeLeft, notchLandscape},
       {0, 0, 365, 390}},
      {{phonePortrait, 360, false, false, platform::ui::OrientationPortrait, {}}, {0, 484, 390, 360}},
      {{phonePortrait, 360, false, true, platform::ui::OrientationPortrait, notchPortrait},
       {0, 450, 390, 394}},
  };
  for (const Case& c : cases) {
    Rect r = UserCenterPage::panelFrame(c.g);
    EXPECT_EQ(r.origin.x, c.expected.origin.x);
    EXPECT_EQ(r.origin.y, c.expected.origin.y);
    EXPECT_EQ(r.size, c.expected.size) << c.g.orientation << " notch " << c.g.notch;
  }
}

// The web view starts under the bar from the page's first layout on (the page's heading would
// be hidden under the bar until some later layout otherwise), in every orientation.
TEST_F(WebPagesTest, TheUserCenterWebViewStartsUnderItsBarFromTheFirstLayout) {
  // One upright and one sideways orientation are enough to cover both panel shapes of a phone, a
  // bottom sheet and a side panel.
  for (int orientation : {platform::ui::OrientationPortrait, platform::ui::OrientationLandscapeRight}) {
    SCOPED_TRACE(orientation);
    // The orientation belongs to the shared application object and is set before the page exists,
    // so the very first layout already works with it.
    platform::ui::Application::shared().setStatusBarOrientation(orientation);
    auto page = std::make_shared<UserCenterPage>();
    page->setPageParam(Value("https://127.0.0.1:9/center"));
    sdk::Presenter::shared().presentPage(std::make_shared<sdk::SdkNavigationController>(page));
    settle();
    ASSERT_TRUE(page->webView());
    page->view()->layoutIfNeeded();  // the first layout pass of the page
    Rect bar = page->barView()->frame(), web = page->webView()->frame();
    EXPECT_DOUBLE_EQ(bar.height(), UserCenterPage::kBarHeight);
    // The web view begins exactly where the bar ends and reaches the bottom of the page's view, so
    // the two neither overlap nor leave a gap.
    EXPECT_DOUBLE_EQ(web.minY(), bar.maxY());
    EXPECT_DOUBLE_EQ(web.maxY(), page->view()->bounds().height());
    EXPECT_DOUBLE_EQ(web.width(), page->view()->bounds().width());
    // The next round presents a new page, so the window of this one is closed and the closing is
    // given time to end first.
    sdk::Presenter::shared().closeAllWindows();
    settle();
  }
  // The orientation outlives this test in the shared application object, so it is put back for the
  // tests that run after it.
  platform::ui::Application::shared().setStatusBarOrientation(platform::ui::OrientationPortrait);
}

// The marker counts only at the start of the extension of the address's last path part. It may be
// followed by more letters and a query, as in the second case, but the same letters in a directory
// name or inside the query do not make a text document.
TEST_F(WebPagesTest, AgreementDocumentKinds) {
  auto& marker = theme(&sdk::UiTheme::textDocumentMarker);
  // The addresses below are built from the marker; with an empty one the positive and negative
  // cases would no longer differ by it.
  ASSERT_FALSE(marker.empty());
  EXPECT_TRUE(sdk::AgreementPage::isTextDocument("https://a.test/doc." + marker));
  EXPECT_TRUE(sdk::AgreementPage::isTextDocument("https://a.test/doc." + marker + "x?v=1"));
  EXPECT_FALSE(sdk::AgreementPage::isTextDocument("https://a.test/doc.html"));
  EXPECT_FALSE(sdk::AgreementPage::isTextDocument("https://a.test/" + marker + ".d/doc"));
  EXPECT_FALSE(sdk::AgreementPage::isTextDocument("https://a.test/?f=doc." + marker));
}

TEST_F(WebPagesTest, TheCoreRegistersTheWebPageKindsAndTheAgreementPage) {
  // Registers the page kinds and the account page links that the rest of the test asks for. The
  // router keeps its registrations beyond one test, which is why they are reset at the end.
  sdk::installParts();
  for (auto kind : {sdk::PageKind::UserCenter, sdk::PageKind::Password, sdk::PageKind::Notice})
    EXPECT_TRUE(sdk::PageRouter::hasPage(kind)) << int(kind);
  // Starts as true, so that the false expected later can only have come from the callback.
  bool answer = true;
  // The first argument asks for a page with accepting only: false gives a decline button, true
  // leaves it out.
  auto page = sdk::AccountPageLinks::shared()->makeAgreementPage(false, [&](bool a) { answer = a; });
  auto agreement = std::dynamic_pointer_cast<sdk::AgreementPage>(page);
  ASSERT_TRUE(agreement);
  sdk::Presenter::shared().presentPage(std::make_shared<sdk::SdkNavigationController>(agreement));
  settle();
  ASSERT_TRUE(agreement->declineButton());
  ASSERT_EQ(agreement->panes().size(), 2u);
  // Index 1 is the second of the two panes. Showing a pane from code must also move the segmented
  // control, or the control and the visible document would disagree.
  agreement->showPane(1);
  EXPECT_EQ(agreement->segments()->selectedSegmentIndex(), 1);
  // Declining does two things that are checked separately: it answers the callback with false and
  // it closes the page's window.
  agreement->decline();
  settle();
  EXPECT_FALSE(answer);
  EXPECT_TRUE(sdk::Presenter::shared().windowStack().empty());
  auto acceptOnly = std::dynamic_pointer_cast<sdk::AgreementPage>(
      sdk::AccountPageLinks::shared()->makeAgreementPage(true, nullptr));
  // Called for its effect alone, so that the missing button is judged on a page whose view has
  // been asked for.
  acceptOnly->view();
  EXPECT_FALSE(acceptOnly->declineButton());
  sdk::PageRouter::resetForTesting();
}

// Stands in for the owner of the page. It records each requested change and holds back the answer,
// which lets a test look at the page while the change is pending and then choose success or
// failure.
struct PasswordDelegate : sdk::WebPageDelegate {
  std::vector<std::pair<std::string, std::string>> changes;
  // Holds the callback of the latest change only; a further submit replaces it, so a test answers
  // one change before it starts the next.
  std::function<void(bool)> done;
  void dispatchAction(const platform::web::WebViewPtr&, const std::string&, const Value&) override {}
  void changePasswordFromPage(const std::string& a, const std::string& b,
                              std::function<void(bool)> d) override {
    changes.emplace_back(a, b);
    done = std::move(d);
  }
};

// Both fields are held to the same minimum, and a text that is too short raises an alert without
// reaching the delegate. A change that was passed on closes the page only when the delegate
// reports success.
TEST_F(WebPagesTest, PasswordPageChecksLengthsAndClosesOnSuccess) {
  // The account has to be current before the page is presented, since the name field shows its
  // name.
  sdk::AccountStore::setCurrent(makeAccount("u1", "player1", "t1"));
  auto delegate = std::make_shared<PasswordDelegate>();
  auto page = std::make_shared<sdk::PasswordPage>();
  page->setPageDelegate(delegate);
  sdk::Presenter::shared().presentPage(std::make_shared<sdk::SdkNavigationController>(page));
  settle();
  EXPECT_EQ(page->nameField()->text(), "player1");
  std::size_t min = static_cast<std::size_t>(sdk::StyleFactory::uiTheme()->minCredentialLength);
  // One character below the minimum and exactly the minimum, which pins the boundary from both
  // sides.
  std::string shortText(min - 1, 'a'), okText(min, 'b');
  // Multi-byte characters count once each.
  std::string accented;
  // Builds min - 1 characters of two bytes each. With a minimum of 6 that is 5 characters in 10
  // bytes, so counting bytes would wrongly accept the text.
  for (std::size_t i = 0; i + 1 < min; ++i) accented += "\xC3\xA9";
  // The first pair fails on the current password, the other two on the new one. In each pair the
  // other field is long enough, so the alert has a single cause.
  for (auto [current, fresh] : {std::pair{shortText, okText}, {okText, shortText}, {okText, accented}}) {
    page->currentField()->setText(current);
    page->newField()->setText(fresh);
    page->submit();
    settle();
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(messageOf(alerts().back()), key(sdk::StyleFactory::uiTexts()->uiPasswordTooShort));
    // The alert is dismissed before the next pair, which again expects exactly one.
    tapTopAlert(0);
  }
  EXPECT_TRUE(delegate->changes.empty());
  page->currentField()->setText(okText);
  // The new password differs from the current one, so the check on the recorded pair would notice
  // swapped arguments.
  page->newField()->setText(okText + "2");
  page->submit();
  ASSERT_EQ(delegate->changes.size(), 1u);
  EXPECT_EQ(delegate->changes[0].second, okText + "2");
  delegate->done(false);  // a failed change leaves the page
  settle();
  EXPECT_EQ(sdk::Presenter::shared().windowStack().size(), 1u);
  // The fields still hold their texts after the failure, so the same change can be sent again
  // without typing.
  page->submit();
  delegate->done(true);
  settle();
  EXPECT_TRUE(sdk::Presenter::shared().windowStack().empty());
}

// The password page counts as the login pages do, in UTF-16 units: a character beyond the basic
// plane counts two, one of the basic plane one, whatever its bytes.
TEST_F(WebPagesTest, PasswordPageCountsLengthsAsTheLoginPagesDo) {
  sdk::AccountStore::setCurrent(makeAccount("u1", "player1", "t1"));
  auto delegate = std::make_shared<PasswordDelegate>();
  auto page = std::make_shared<sdk::PasswordPage>();
  page->setPageDelegate(delegate);
  sdk::Presenter::shared().presentPage(std::make_shared<sdk::SdkNavigationController>(page));
  settle();
  std::size_t min = static_cast<std::size_t>(sdk::StyleFactory::uiTheme()->minCredentialLength);
  // The cases below subtract up to 3 from this unsigned value, which would wrap round to a huge
  // length if it were smaller.
  ASSERT_GE(min, 3u);
  // The first character takes four bytes and two UTF-16 units, the second two bytes and one unit,
  // so byte, character and unit counts all come out differently.
  const std::string emoji = "\xF0\x9F\x98\x80", cyrillic = "\xD0\xB6";
  auto times = [](const std::string& piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  // With a minimum of 6: three emoji make 6 units and pass; four letters and an emoji make 6 and
  // pass; three letters and an emoji make 5 and fail. Five Cyrillic letters are 10 bytes but 5
  // units and fail. Five letters and the two bytes of the cut sequence make 7 and pass. The half
  // is rounded up so that an odd minimum is reached too.
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {times(emoji, (min + 1) / 2), true},
      {std::string(min - 2, 'a') + emoji, true},
      {std::string(min - 3, 'a') + emoji, false},
      {times(cyrillic, min), true},
      {times(cyrillic, min - 1), false},
      {std::string(min - 1, 'a') + "\xF0\x9F", true},  // a cut sequence: one unit a byte
  };
  const std::string okText(min, 'b');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The shared length check is asked directly and then through the page, so the two cannot drift
    // apart unnoticed.
    EXPECT_EQ(sdk::credentialTooShort(c.text), !c.accepted);
    // The current password is always long enough here, which leaves the new one to decide.
    page->currentField()->setText(okText);
    page->newField()->setText(c.text);
    delegate->changes.clear();
    page->submit();
    settle();
    if (c.accepted) {
      ASSERT_EQ(delegate->changes.size(), 1u);
      // The text arrives byte for byte, the cut sequence included: counting units must not alter
      // what is sent.
      EXPECT_EQ(delegate->changes[0].second, c.text);
      // Answering with a failure keeps the page open for the next case.
      delegate->done(false);
      settle();
    } else {
      EXPECT_TRUE(delegate->changes.empty());
      ASSERT_EQ(alerts().size(), 1u);
      tapTopAlert(0);
    }
  }
}

}  // namespace

namespace {

// The token travels only over https: an http page (or an ftp one) never sees it.
TEST_F(WebPagesTest, TheTokenHeaderGoesOnHttpsAddressesOnly) {
  const std::string& field = theme(&sdk::UiTheme::tokenHeaderField);
  ASSERT_FALSE(field.empty());
  // Without a current account there is no token to send, so even an https address gets no header.
  // This has to be checked before the account is set below.
  EXPECT_TRUE(
      sdk::WebPage::requestFor("https://sdk.sandbox.test/web/usercenter").headers.empty());  // no player
  sdk::AccountStore::setCurrent(makeAccount("u1", "player1", "secret-token"));
  struct Case {
    std::string url;
    bool sent;
  } cases[] = {{"https://sdk.sandbox.test/web/usercenter", true},
               {"http://sdk.sandbox.test/web/usercenter", false},
               {"HTTP://sdk.sandbox.test/", false},
               {"ftp://files.test/a", false}};
  for (const Case& c : cases) {
    auto request = sdk::WebPage::requestFor(c.url);
    // The timeout and the bypassed cache hold for each address, whether or not it gets the token.
    EXPECT_EQ(request.timeoutSeconds, 15);
    EXPECT_TRUE(request.ignoreCachedData);
    if (c.sent) {
      // Exactly one header is expected, so the token is neither repeated nor joined by others.
      ASSERT_EQ(request.headers.size(), 1u) << c.url;
      EXPECT_EQ(request.headers[0], (std::pair<std::string, std::string>{field, "secret-token"}));
    } else {
      EXPECT_TRUE(request.headers.empty()) << c.url;
    }
  }
}

// Every request of a page's load (the first and each redirect) is decided again: the token goes
// on https to the page's own host or one of the deployment's web hosts, nowhere else.
TEST_F(WebPagesTest, TheTokenFollowsRedirectsOnlyToThePagesHostOrTheDeploymentsWebHosts) {
  sdk::AccountStore::setCurrent(makeAccount("u1", "player1", "secret-token"));
  // The list is separated by commas. The space after the comma and the capitals are deliberate:
  // the lower-case address of the second host must still match.
  sdk::StyleFactory::uiTheme()->webTrustedHosts = sdk::Text("pay.sandbox.test, CDN.sandbox.test");
  auto request = sdk::WebPage::requestFor("https://sdk.sandbox.test/web/usercenter");
  ASSERT_EQ(request.headers.size(), 1u);
  // Checked before the loop calls it, as calling an empty function would throw instead of failing
  // one expectation.
  ASSERT_TRUE(request.sendHeadersTo);
  // Hosts are compared in full and without regard to case, and the port plays no part. A subdomain
  // of a listed host does not match, nor does a longer name that merely begins with the page's
  // host. Plain http is refused even for the page's own host.
  struct Case {
    std::string next;
    bool sent;
  } cases[] = {{"https://sdk.sandbox.test/web/other", true},
               {"https://SDK.sandbox.test:8443/x", true},
               {"http://sdk.sandbox.test/web/usercenter", false},
               {"https://another-host.test/", false},
               {"https://pay.sandbox.test/pay", true},
               {"https://cdn.sandbox.test/a", true},
               {"http://pay.sandbox.test/pay", false},
               {"https://sub.pay.sandbox.test/", false},
               {"https://sdk.sandbox.test.another-host.test/", false}};
  for (const Case& c : cases) EXPECT_EQ(request.sendHeadersTo(c.next), c.sent) << c.next;
}

// The bridge acts for documents on the origin the page opened, or on https on a deployment web
// host; the origin is the main frame's, as the web view reports it.
TEST_F(WebPagesTest, TheBridgeServesTheOpenedOriginAndTheDeploymentsWebHostsOnly) {
  sdk::StyleFactory::uiTheme()->webTrustedHosts = sdk::Text("pay.sandbox.test");
  const std::string opened = "https://sdk.sandbox.test/web/usercenter";
  // An origin is scheme, host and port together: port 443 equals the https default and a path is
  // ignored, but port 8443 on the same host is another origin. A listed host is served on any port
  // as long as it uses https. The text "null" and an empty origin match nothing.
  struct Case {
    std::string document;
    bool serves;
  } cases[] = {{"https://sdk.sandbox.test", true},
               {"https://sdk.sandbox.test:443", true},
               {"https://sdk.sandbox.test/web/shop", true},
               {"https://sdk.sandbox.test:8443", false},
               {"http://sdk.sandbox.test", false},
               {"https://another-host.test", false},
               {"https://pay.sandbox.test:9443", true},
               {"http://pay.sandbox.test", false},
               {"null", false},
               {"", false}};
  for (const Case& c : cases)
    EXPECT_EQ(sdk::WebPage::bridgeServes(opened, c.document), c.serves) << c.document;
  // Without deployment hosts only the opened origin is served.
  sdk::StyleFactory::uiTheme()->webTrustedHosts = sdk::Text();
  // The host that was served above is refused once the list is empty.
  EXPECT_FALSE(sdk::WebPage::bridgeServes(opened, "https://pay.sandbox.test"));
  // The opened origin needs no https of its own: a page opened over http is served when scheme,
  // host and port agree.
  EXPECT_TRUE(sdk::WebPage::bridgeServes("http://10.0.0.2:8080/page", "http://10.0.0.2:8080"));
}

}  // namespace
