// The web pages on real web views (WebKitGTK under Xvfb) against the sandbox's pages, on the
// manual clock: the page's buttons run the script actions through the SDK scheme and the two
// script messages, as a player's taps would. The actions' effects on the core are recorded by
// a host; those on the page (scripts run back into it, snapshots, closing pages) are read from
// the page and the SDK's windows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/files.h"
#include "platform/ui/render.h"
#include "platform/ui/text_view.h"
#include "platform/ui/window.h"
#include "platform/web/web_view.h"
#include "sdk/core/parts.h"
#include "sdk/core/sdk_core.h"
#include "sdk/pages/web/agreement_page.h"
#include "sdk/pages/web/notice_page.h"
#include "sdk/pages/web/script_actions.h"
#include "sdk/pages/web/user_center_page.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/loading_view.h"
#include "sdk/ui/page_router.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_factory.h"
#include "tests/integration/api/sandbox_api_fixture.h"
#include "tests/support/loopback.h"
#include "tests/support/web_test_support.h"
#include "tests/unit/sdk/pages/web/recording_host.h"

namespace {

using platform::Dict;
using platform::Value;
using platform::ui::Rect;
using platform::web::WebViewPtr;
using sdk::Presenter;
using sdk_testing::runWebUntil;

class WebPagesSandboxTest : public api_testing::SandboxApiTest {
 protected:
  void SetUp() override {
    SandboxApiTest::SetUp();
    SKIP_WITHOUT_WEB_VIEW();
    // Real time here: closing an SDK window spins the loop for a moment, which on the manual
    // clock would wait for the test's own wait on the web view (counted as work in flight).
    platform::MainLoop::resetForTesting(platform::MainLoop::ClockKind::Real, true);
    game_ =
        std::make_shared<platform::ui::Window>(platform::ui::Application::shared().connectedScenes().front());
    game_->makeKeyAndVisible();
    sdk::installParts();
    recorder = std::make_shared<web_testing::RecordingHost>();
    sdk::ScriptActions::setHost(recorder);
    initialize();
    loginDemo();
    // WebKit reaches the sandbox by its address (the device's host map is the SDK's own).
    base = "https://127.0.0.1:" + std::to_string(sandbox().port());
  }
  void TearDown() override {
    Presenter::shared().closeAllWindows();
    loop().runUntilIdle();
    game_.reset();
    SandboxApiTest::TearDown();
  }

  // The web page of the top SDK window.
  template <class Page = sdk::WebPage>
  std::shared_ptr<Page> topPage() {
    auto top = Presenter::shared().topWindow();
    auto nav =
        top ? std::dynamic_pointer_cast<sdk::SdkNavigationController>(top->rootViewController()) : nullptr;
    return nav && nav->topViewController() ? std::dynamic_pointer_cast<Page>(nav->topViewController())
                                           : nullptr;
  }
  // Runs `script` in the view and answers its value.
  Value eval(const WebViewPtr& web, const std::string& script) {
    bool done = false;
    Value result;
    web->evaluateJavaScript(script, [&](const Value& v, const platform::Error* e) {
      result = e ? Value() : v;
      done = true;
    });
    EXPECT_TRUE(runWebUntil([&] { return done; })) << script;
    return result;
  }
  // Opens the user center at the sandbox's page and waits until its finish scripts ran.
  std::shared_ptr<sdk::UserCenterPage> openUserCenter() {
    sdk::SdkCore::shared()->openWebPage(base + "/web/usercenter");
    std::shared_ptr<sdk::UserCenterPage> page;
    runWebUntil([&] { return (page = topPage<sdk::UserCenterPage>()) != nullptr; });
    if (!page) return nullptr;
    EXPECT_TRUE(waitFinished(page->webView()));
    return page;
  }
  bool waitFinished(const WebViewPtr& web) {
    return runWebUntil(
        [&] {
          bool done = false;
          bool ran = false;
          web->evaluateJavaScript("String(window.sdkFinished)", [&](const Value& v, const platform::Error*) {
            ran = v.textOr() == "1,2,3";
            done = true;
          });
          runWebUntil([&] { return done; }, 5);
          return ran;
        },
        20);
  }
  std::string pageLog(const WebViewPtr& web) {
    return eval(web, "document.getElementById('log').textContent").textOr();
  }
  bool waitLog(const WebViewPtr& web, const std::string& text) {
    return runWebUntil([&] { return pageLog(web).find(text) != std::string::npos; }, 10);
  }
  bool waitCall(const std::string& call, int count = 1) {
    return runWebUntil([&] { return recorder->count(call) >= count; }, 10);
  }
  void screenshot(const std::string& name) {
    loop().runUntilIdle();
    auto shot = platform::ui::Renderer::renderScreen(2);
    ASSERT_TRUE(shot);
    std::string dir = std::string(SDK_BINARY_DIR) + "/ui-screenshots";
    platform::files::makeDirectories(dir);
    EXPECT_TRUE(shot->writePng(dir + "/" + name + ".png"));
  }

  std::shared_ptr<web_testing::RecordingHost> recorder;
  std::string base;
  platform::ui::WindowPtr game_;
};

// Every action of the table, from the sandbox's user center, reaches its effect.
TEST_F(WebPagesSandboxTest, EveryActionReachesItsEffect) {
  auto page = openUserCenter();
  ASSERT_TRUE(page);
  auto web = page->webView();
  screenshot("web-user-center");

  // Actions that answer into the page.
  struct PageCase {
    std::string script, logged;
  } pageCases[] = {
      {"Sandbox.run('actSendToken')", "token received ("},
      {"Sandbox.run('actSendUserInfo')", "user info: {"},
      {"Sandbox.run('actSendUserCenterUrl')", "user center address: http"},
      {"Sandbox.run('actSaveScreenshot')", "screenshot saved: yes"},
  };
  for (const PageCase& c : pageCases) {
    eval(web, c.script);
    EXPECT_TRUE(waitLog(web, c.logged)) << c.script << "\n" << pageLog(web);
  }
  EXPECT_NE(pageLog(web).find("\"" + key(strings().keyToken) + "\":\""), std::string::npos);

  // Actions that ask the core, through the page's buttons and the script messages.
  struct CoreCase {
    std::string script, call, value;
  } coreCases[] = {
      {"Sandbox.run('actOpenPasswordPage')", "password", ""},
      {"Sandbox.run('actOpenCodePage')", "bindPhone", ""},
      {"Sandbox.run('actLogout')", "logout", ""},
      {"document.getElementById('openLink').click()", "link", base + "/web/agreement.html"},
      {"Sandbox.run('actResetPurchases')", "reset", ""},
      {"Sandbox.run('actDeleteAccount')", "delete", ""},
      {"document.getElementById('openNotice').click()", "notice", ""},
      {"document.getElementById('shareLink').click()", "shareLink", base + "/web/shop"},
      {"document.getElementById('shareImage').click()", "sharePhoto", base + "/web/share.png"},
      {"Sandbox.run('actOpenFacebookPage')", "facebookPage", ""},
      {"Sandbox.run('actBindFacebook')", "bindFacebook", ""},
      {"Sandbox.run('actFriendFinder')", "friendFinder", ""},
      {"document.getElementById('shop').click()", "userCenterParam", "shop"},
      {"document.getElementById('buy').click()", "pay", ""},
      {"document.getElementById('reopen').click()", "userCenter", base + "/web/usercenter"},
  };
  for (const CoreCase& c : coreCases) {
    eval(web, c.script);
    ASSERT_TRUE(waitCall(c.call)) << c.script;
    if (!c.value.empty()) {
      EXPECT_EQ(recorder->last(c.call).textOr(), c.value) << c.script;
    }
  }
  // The calling web view travels with the password and code pages.
  EXPECT_EQ(sdk::WebViewRef::of(recorder->last("password")), web);
  Value noticeValue = recorder->last("notice");
  auto notice = noticeValue.dict();
  ASSERT_TRUE(notice);
  EXPECT_EQ((*notice)["url"].textOr(), base + "/web/notice?topic=news");
  ASSERT_EQ(recorder->pays.size(), 1u);
  EXPECT_EQ(sdk::str(recorder->pays[0].productId), "gems.100");
  EXPECT_EQ(sdk::str(recorder->pays[0].amount), "0.99");
  // actOpenUserCenter closed every SDK page first.
  web.reset();
  page.reset();
  EXPECT_TRUE(runWebUntil([] { return Presenter::shared().windowStack().empty(); }));
}

TEST_F(WebPagesSandboxTest, ClosingActionsAndTheLogoutQuestion) {
  struct Case {
    std::string script;
    std::size_t windowsLeft;
  } cases[] = {
      {"Sandbox.run('actCloseTopPage')", 1},
      {"Sandbox.run('actCloseTopPage2')", 1},
      {"Sandbox.run('actCloseAllPages')", 0},
      {"document.getElementById('otherNotice').click()", 1},  // a notice of another kind closes the top
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(openUserCenter());
    auto page = openUserCenter();
    ASSERT_TRUE(page);
    ASSERT_EQ(Presenter::shared().windowStack().size(), 2u);
    eval(page->webView(), c.script);
    EXPECT_TRUE(runWebUntil([&] { return Presenter::shared().windowStack().size() == c.windowsLeft; }))
        << c.script;
    Presenter::shared().closeAllWindows();
    loop().runUntilIdle();
  }
  auto page = openUserCenter();
  ASSERT_TRUE(page);
  eval(page->webView(), "Sandbox.run('actConfirmLogout')");
  ASSERT_TRUE(runWebUntil([] {
    auto top = Presenter::shared().topWindow();
    return top && std::dynamic_pointer_cast<sdk::AlertView>(top->rootViewController()->view());
  }));
  EXPECT_EQ(recorder->count("logout"), 0);
}

TEST_F(WebPagesSandboxTest, SdkSchemeNavigationStaysOnThePageAndDialogsGetFixedAnswers) {
  auto page = openUserCenter();
  ASSERT_TRUE(page);
  auto web = page->webView();
  std::string before = web->url();
  eval(web,
       "window.marker = 42; location.href = '" + key(strings().sdkSchemePrefix) + "://noSuchAction?x=1'");
  loop().runUntilIdle();
  runWebUntil([] { return false; }, 0.5);
  EXPECT_EQ(web->url(), before);
  EXPECT_EQ(eval(web, "window.marker").intOr(0), 42);  // the same document: nothing was loaded
  EXPECT_TRUE(recorder->calls.empty());
  Value answers = eval(web, "JSON.stringify([confirm('sure?'), prompt('name?', 'x'), confirm('again?')])");
  EXPECT_EQ(answers.textOr(), "[true,\"" + key(sdk::StyleFactory::uiTheme()->promptAnswer) + "\",true]");
  // The user script ran at document end, the finish scripts after the load, in order.
  EXPECT_EQ(eval(web, "String(window.sdkUserScript)").textOr(), "true");
  EXPECT_EQ(eval(web, "String(window.sdkFinished)").textOr(), "1,2,3");
}

TEST_F(WebPagesSandboxTest, APaymentBodyThatIsNotJsonIsIgnored) {
  auto page = openUserCenter();
  ASSERT_TRUE(page);
  for (std::string body : {"'not json'", "'[1,2]'", "'{\"product_id\": '", "({product_id: 'gems.100'})"})
    eval(page->webView(), "Sandbox.post('pay', " + body + ")");
  // (the page stays open: the web view is closed with it at the end)
  eval(page->webView(), "Sandbox.post('pay', JSON.stringify({product_id: 'gems.500', amount: '4.99'}))");
  ASSERT_TRUE(waitCall("pay"));
  EXPECT_EQ(recorder->count("pay"), 1);
  EXPECT_EQ(sdk::str(recorder->pays[0].productId), "gems.500");
}

// The bridge serves the origin the page opened: once the page has gone to another site (the
// same sandbox under the name the device maps, another origin to the browser), neither its
// own-scheme navigations nor its script messages act.
TEST_F(WebPagesSandboxTest, APageThatWentToAnotherSiteLosesTheBridge) {
  auto page = openUserCenter();
  ASSERT_TRUE(page);
  auto web = page->webView();
  eval(web, "location.href = 'https://" + sandbox().hostName() + "/web/usercenter'");
  // The new document is there once its own scripts answer with its host.
  auto onHost = [&](const std::string& host) {
    return runWebUntil([&] { return eval(web, "window.Sandbox ? location.host : ''").textOr() == host; }, 20);
  };
  ASSERT_TRUE(onHost(sandbox().hostName())) << web->url();
  ASSERT_TRUE(waitFinished(web));
  struct Case {
    std::string script, call;
  } cases[] = {
      {"Sandbox.run('actLogout')", "logout"},
      {"Sandbox.run('actDeleteAccount')", "delete"},
      {"document.getElementById('buy').click()", "pay"},
      {"document.getElementById('reopen').click()", "userCenter"},
  };
  for (const Case& c : cases) eval(web, c.script);
  // Long enough for any of them to have arrived (they arrive within milliseconds when served).
  runWebUntil([] { return false; }, 1.5);
  for (const Case& c : cases) EXPECT_EQ(recorder->count(c.call), 0) << c.script;
  // Back on the opened origin the same page acts again.
  eval(web, "location.href = '" + base + "/web/usercenter'");
  ASSERT_TRUE(onHost(base.substr(std::string("https://").size()))) << web->url();
  ASSERT_TRUE(waitFinished(web));
  eval(web, "Sandbox.run('actLogout')");
  EXPECT_TRUE(waitCall("logout"));
}

TEST_F(WebPagesSandboxTest, NoticeParameterForms) {
  auto core = sdk::SdkCore::shared();
  std::string address = base + "/web/notice?topic=news";
  // An address text: a full-screen notice without a close button.
  core->openNoticePage(Value(address));
  std::shared_ptr<sdk::NoticePage> notice;
  ASSERT_TRUE(runWebUntil([&] { return (notice = topPage<sdk::NoticePage>()) != nullptr; }));
  ASSERT_TRUE(waitFinished(notice->webView()));
  EXPECT_EQ(notice->view()->frame().size, Presenter::shared().topWindow()->bounds().size);
  EXPECT_FALSE(notice->closeButtonShown());
  screenshot("web-notice");
  notice.reset();
  Presenter::shared().closeAllWindows();
  loop().runUntilIdle();

  // The address followed by a space: an empty page.
  core->openNoticePage(Value(address + " "));
  ASSERT_TRUE(runWebUntil([&] { return (notice = topPage<sdk::NoticePage>()) != nullptr; }));
  runWebUntil([] { return false; }, 0.5);
  EXPECT_FALSE(notice->notice());
  EXPECT_TRUE(notice->webView()->url().empty());
  notice.reset();
  Presenter::shared().closeAllWindows();
  loop().runUntilIdle();

  // A dictionary: its size, its close button, a touch outside closes.
  auto theme = sdk::StyleFactory::uiTheme();
  Dict size{{key(theme->noticeWidthKey), Value(300.0)}, {key(theme->noticeHeightKey), Value(400.0)}};
  Dict param{{key(theme->noticeUrlKey), Value(address)},
             {key(theme->noticeSizeKey), Value(size)},
             {key(theme->noticeShowCloseKey), Value(true)},
             {key(theme->noticeOutsideCloseKey), Value(true)}};
  core->openNoticePage(Value(param));
  ASSERT_TRUE(runWebUntil([&] { return (notice = topPage<sdk::NoticePage>()) != nullptr; }));
  ASSERT_TRUE(waitFinished(notice->webView()));
  EXPECT_EQ(notice->view()->frame().size, (platform::ui::Size{300, 400}));
  EXPECT_TRUE(notice->closeButtonShown());
  notice->onTouchOutside({});
  notice.reset();
  EXPECT_TRUE(runWebUntil([] { return Presenter::shared().windowStack().empty(); }));
}

TEST_F(WebPagesSandboxTest, TheNoticeCallbackLearnsWhetherTheHostConfirmed) {
  auto theme = sdk::StyleFactory::uiTheme();
  std::string scheme = key(theme->webSchemePrefix);
  struct Case {
    std::string host;
    bool confirmed;
  } cases[] = {{key(theme->noticeConfirmHost), true}, {"dismiss", false}};
  for (const Case& c : cases) {
    std::vector<bool> answers;
    Dict param{
        {key(theme->noticeUrlKey), Value(base + "/web/notice?topic=news")},
        {key(theme->noticeCallbackKey),
         Value(std::make_shared<sdk::NoticeCallback>([&answers](bool ok) { answers.push_back(ok); }))}};
    sdk::SdkCore::shared()->openNoticePage(Value(param));
    std::shared_ptr<sdk::NoticePage> notice;
    ASSERT_TRUE(runWebUntil([&] { return (notice = topPage<sdk::NoticePage>()) != nullptr; }));
    ASSERT_TRUE(waitFinished(notice->webView()));
    eval(notice->webView(), "location.href = '" + scheme + "://" + c.host + "'");
    ASSERT_TRUE(runWebUntil([&] { return !answers.empty(); })) << c.host;
    EXPECT_EQ(answers, std::vector<bool>{c.confirmed});
    notice.reset();
    EXPECT_TRUE(runWebUntil([] { return Presenter::shared().windowStack().empty(); }));
  }
}

// A page's own close (the user center's close actions, a notice's answer button) takes down the
// page's own window, also when an alert has come over it meanwhile: the alert stays on top.
TEST_F(WebPagesSandboxTest, APagesOwnCloseClosesItsWindowNotTheAlertOverIt) {
  auto theme = sdk::StyleFactory::uiTheme();
  std::vector<bool> answers;
  auto openNotice = [&]() -> WebViewPtr {
    Dict param{
        {key(theme->noticeUrlKey), Value(base + "/web/notice?topic=news")},
        {key(theme->noticeCallbackKey),
         Value(std::make_shared<sdk::NoticeCallback>([&answers](bool ok) { answers.push_back(ok); }))}};
    sdk::SdkCore::shared()->openNoticePage(Value(param));
    std::shared_ptr<sdk::NoticePage> notice;
    if (!runWebUntil([&] { return (notice = topPage<sdk::NoticePage>()) != nullptr; })) return nullptr;
    EXPECT_TRUE(waitFinished(notice->webView()));
    return notice->webView();
  };
  auto openCenter = [&]() -> WebViewPtr {
    auto page = openUserCenter();
    return page ? page->webView() : nullptr;
  };
  struct Case {
    const char* name;
    std::function<WebViewPtr()> open;
    std::string script;
  } cases[] = {
      {"closeTopPage", openCenter, "Sandbox.run('actCloseTopPage')"},
      {"closeTopPage2", openCenter, "Sandbox.run('actCloseTopPage2')"},
      {"a notice of another kind", openCenter, "document.getElementById('otherNotice').click()"},
      {"the notice's answer", openNotice,
       "location.href = '" + key(theme->webSchemePrefix) + "://" + key(theme->noticeConfirmHost) + "'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebViewPtr web = c.open();
    ASSERT_TRUE(web);
    auto pageWindow = Presenter::shared().topWindow();
    sdk::AlertView::showAlert("Notice", "Over the page");
    ASSERT_TRUE(runWebUntil([&] { return Presenter::shared().windowStack().size() == 2; }));
    auto alertWindow = Presenter::shared().topWindow();
    eval(web, c.script);
    EXPECT_TRUE(runWebUntil([&] { return Presenter::shared().windowStack().size() == 1; }));
    EXPECT_EQ(Presenter::shared().topWindow(), alertWindow);
    EXPECT_TRUE(pageWindow->isHidden());
    web.reset();
    pageWindow.reset();
    Presenter::shared().closeAllWindows();
    loop().runUntilIdle();
  }
  EXPECT_EQ(answers, std::vector<bool>{true});
}

// While the second document (a web page) is still loading, its loading box stays inside its own
// pane: the text pane beside it shows no part of it.
TEST_F(WebPagesSandboxTest, TheLoadingBoxOfTheWebDocumentStaysInItsPane) {
  sdk_testing::LoopbackListener silent;  // takes connections and never answers: the load goes on
  ASSERT_TRUE(silent.listening());
  auto theme = sdk::StyleFactory::uiTheme();
  theme->agreementDocument1 = base + "/web/agreement." + key(theme->textDocumentMarker);
  theme->agreementDocument2 = "https://127.0.0.1:" + std::to_string(silent.port()) + "/agreement.html";
  auto page = sdk::AgreementPage::make(false, [](bool) {});
  ASSERT_TRUE(page);
  Presenter::shared().presentPage(std::make_shared<sdk::SdkNavigationController>(page));
  // The indicator goes up on the turn after the pane is made; its place is checked at once,
  // while the load is surely still going.
  std::shared_ptr<sdk::LoadingView> loading;
  ASSERT_TRUE(runWebUntil([&] {
    if (!page->isViewLoaded() || page->panes().size() < 2) return false;
    for (auto& v : page->panes().at(1)->subviews())
      if (auto l = std::dynamic_pointer_cast<sdk::LoadingView>(v)) loading = l;
    return loading != nullptr;
  }));
  page->view()->layoutIfNeeded();
  auto web = page->panes().at(1);
  loading->layoutIfNeeded();
  Rect box = loading->convertRect(loading->boxView()->frame(), page->pager().get());
  Rect pane = web->frame();
  EXPECT_GE(box.minX(), pane.minX()) << "the box reaches into the text pane";
  EXPECT_NEAR(box.midX(), pane.midX(), 1);
  screenshot("web-agreement-loading");
  Presenter::shared().closeAllWindows();
  loop().runUntilIdle();
}

TEST_F(WebPagesSandboxTest, TheAgreementPageShowsBothDocuments) {
  // The documents on the sandbox, by its address.
  auto theme = sdk::StyleFactory::uiTheme();
  theme->agreementDocument1 = base + "/web/agreement." + key(theme->textDocumentMarker);
  theme->agreementDocument2 = base + "/web/agreement.html";
  bool answer = false;
  auto page = sdk::AgreementPage::make(false, [&](bool a) { answer = a; });
  ASSERT_TRUE(page);
  Presenter::shared().presentPage(std::make_shared<sdk::SdkNavigationController>(page));
  // The text document, downloaded through the device's network (its host map reaches the sandbox).
  auto text = [&] { return std::dynamic_pointer_cast<platform::ui::TextView>(page->panes().at(0)); };
  ASSERT_TRUE(runWebUntil([&] { return page->isViewLoaded() && text() && !text()->text().empty(); }, 20));
  page->view()->layoutIfNeeded();
  EXPECT_GT(text()->frame().width(), 100)
      << "pane " << text()->frame().width() << "x" << text()->frame().height();
  EXPECT_GT(page->pager()->bounds().width(), 100);
  // The text pane fills the pager from its first layout on and has its lines laid out.
  EXPECT_GT(text()->frame().height(), 100);
  EXPECT_GT(text()->laidOutParagraphCount(), 0u);
  EXPECT_FALSE(text()->visibleText().empty());
  screenshot("web-agreement");
  page->accept();
  EXPECT_TRUE(answer);
  page.reset();
  EXPECT_TRUE(runWebUntil([] { return Presenter::shared().windowStack().empty(); }));
}

}  // namespace
