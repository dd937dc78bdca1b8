// The script bridge's dispatch table and parsing, without a web view: each action name reaches
// its effect through a recording host, blank and unknown names and empty queries do nothing,
// the user-center address and the pay body are read as pages send them, and an own-scheme URL
// from outside the app deletes the account only after the player confirms.
#include "sdk/pages/web/script_actions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/url.h"
#include "sdk/account/account_store.h"
#include "sdk/core/parts.h"
#include "sdk/pages/web/web_page_delegate.h"
#include "sdk/ui/page_router.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_factory.h"
#include "tests/unit/sdk/core/core_fixture.h"
#include "tests/unit/sdk/pages/web/recording_host.h"

namespace {

using platform::Dict;
using platform::Value;
using sdk::ScriptActions;
using web_testing::RecordingHost;

// Puts a RecordingHost between the script bridge and the core. Tests dispatch an action by its
// string-table entry through run(), then read host->calls and host->values, or call a completion
// the host kept. The fixture holds the host itself, so a test can clear its records between steps.
class ScriptActionsTest : public core_testing::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    host = std::make_shared<RecordingHost>();
    ScriptActions::setHost(host);
  }
  // Takes a pointer to a StringTable member, so tests name the entry and the action's text comes
  // from the configured table instead of a literal.
  const std::string& action(sdk::Text sdk::StringTable::*entry) { return key(strings().*entry); }
  // Builds prefix, "://", action name and, only when the query is not empty, "?" and the query.
  // The query goes in exactly as given, so a value holding reserved characters must already be
  // percent-encoded by the caller.
  std::string url(sdk::Text sdk::StringTable::*entry, const std::string& query = {}) {
    return key(strings().sdkSchemePrefix) + "://" + action(entry) + (query.empty() ? "" : "?" + query);
  }
  // Dispatches with no page (nullptr) and the full URL as the body, since actions read their query
  // from there. Settling afterwards lets posted work finish, so callers can assert straight away.
  void run(sdk::Text sdk::StringTable::*entry, const std::string& query = {}) {
    ScriptActions::dispatchAction(nullptr, action(entry), Value(url(entry, query)));
    settle();
  }
  // One key=value pair, without any encoding of the value.
  std::string q(const sdk::Text& keyEntry, const std::string& value) { return key(keyEntry) + "=" + value; }

  std::shared_ptr<RecordingHost> host;
};

TEST_F(ScriptActionsTest, EachActionNameReachesItsHostOperation) {
  using S = sdk::StringTable;
  std::string link = "https%3A%2F%2Fexample.test%2Fa";
  struct Case {
    sdk::Text S::*entry;
    std::string query;
    std::string call;
    std::string value;  // the text the host got, when it gets one
  } cases[] = {
      {&S::actOpenPasswordPage, "", "password", ""},
      {&S::actOpenCodePage, "", "bindPhone", ""},
      {&S::actLogout, "", "logout", ""},
      {&S::actOpenLink, q(strings().keyQueryLink, link), "link", "https://example.test/a"},
      {&S::actResetPurchases, "", "reset", ""},
      {&S::actDeleteAccount, "", "delete", ""},
      {&S::actShareFacebook, q(strings().keyQueryLink, link), "shareLink", "https://example.test/a"},
      {&S::actShareFacebook, q(strings().keyQueryImage, "https://example.test/p.png"), "sharePhoto",
       "https://example.test/p.png"},
      {&S::actOpenFacebookPage, "", "facebookPage", ""},
      {&S::actBindFacebook, "", "bindFacebook", ""},
      {&S::actFriendFinder, "", "friendFinder", ""},
  };
  for (const Case& c : cases) {
    // One host serves every row. Both lists are cleared together because they run in parallel:
    // values[i] belongs to calls[i].
    host->calls.clear();
    host->values.clear();
    run(c.entry, c.query);
    // Comparing the whole list also catches an action that reaches a second operation, and it
    // guards the values[0] read below.
    ASSERT_EQ(host->calls, std::vector<std::string>{c.call}) << action(c.entry);
    if (!c.value.empty()) {
      EXPECT_EQ(host->values[0].textOr(), c.value) << action(c.entry);
    }
  }
}

TEST_F(ScriptActionsTest, BlankUnknownAndQuerylessCallsDoNothing) {
  using S = sdk::StringTable;
  // The last name is a real action name with one letter added, so matching by prefix would log out
  // here and fail the test.
  for (std::string name : std::vector<std::string>{"", "   ", "noSuchAction", action(&S::actLogout) + "X"})
    ScriptActions::dispatchAction(nullptr, name, Value(std::string("vlmsdk://x")));
  // Actions that read a query do nothing without one.
  run(&S::actOpenLink);
  run(&S::actShareFacebook);
  run(&S::actOpenNotice);
  // A query without either value shares nothing.
  run(&S::actShareFacebook, "other=1");
  settle();
  EXPECT_TRUE(host->calls.empty());
  // Nothing may show up on screen either, such as an alert about the unknown name.
  EXPECT_TRUE(sdk::Presenter::shared().windowStack().empty());
}

TEST_F(ScriptActionsTest, ConfirmLogoutLogsOutOnlyOnTheFirstButton) {
  run(&sdk::StringTable::actConfirmLogout);
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(messageOf(alerts().back()), key(sdk::StyleFactory::uiTexts()->txtLogoutQuestion));
  // The second button declines. Nothing reaches the host, so the question is raised again to try
  // the first button.
  tapTopAlert(1);
  EXPECT_TRUE(host->calls.empty());
  run(&sdk::StringTable::actConfirmLogout);
  tapTopAlert(0);
  EXPECT_EQ(host->calls, std::vector<std::string>{"logout"});
}

TEST_F(ScriptActionsTest, DeletionLogsOutOnSuccessAndShowsTheCodedErrorOnFailure) {
  run(&sdk::StringTable::actDeleteAccount);
  // The host only stores the completion, so the test plays the server's part. Calling an empty
  // std::function would throw, hence the assert first.
  ASSERT_TRUE(host->deleteDone);
  platform::Error e{"SdkServer", 1000, "refused", {}};
  host->deleteDone(&e);
  settle();
  ASSERT_EQ(alerts().size(), 1u);
  // The error's message and code are joined: "refused" and 1000 give "refused (1000)".
  EXPECT_EQ(messageOf(alerts().back()), "refused (1000)");
  EXPECT_EQ(host->calls, std::vector<std::string>{"delete"});
  // Dismisses the error, so the final check for no alerts speaks only about the successful second
  // run.
  tapTopAlert(0);
  run(&sdk::StringTable::actDeleteAccount);
  host->deleteDone(nullptr);
  settle();
  // The list was not cleared: the first "delete" is the refused one, and "logout" follows only the
  // second.
  EXPECT_EQ(host->calls, (std::vector<std::string>{"delete", "delete", "logout"}));
  EXPECT_TRUE(alerts().empty());
}

// The address starts at a fixed offset, whatever the first four characters are. "url=" and "abcd"
// are both cut off, and when nothing is left after them the configured userCenterUrl is opened.
TEST_F(ScriptActionsTest, OpenUserCenterTakesTheDecodedAddressAfterFourCharacters) {
  struct Case {
    std::string query;
    std::string opened;
  } cases[] = {
      {"url=https%3A%2F%2Fsdk.sandbox.test%2Fweb%2Fusercenter%3Fa%3D1",
       "https://sdk.sandbox.test/web/usercenter?a=1"},
      {"abcdhttps://x.test/y", "https://x.test/y"},
      {"abcd", "https://center.test/home"},  // four characters: the configured address
      {"", "https://center.test/home"},
  };
  // Works on a copy and gives it a new ServiceLinks object, so the configuration the copy came
  // from keeps its own links.
  auto features = std::make_shared<sdk::FeatureConfig>(*config().featureConfig());
  features->serviceLinks = std::make_shared<sdk::ServiceLinks>();
  features->serviceLinks->userCenterUrl = "https://center.test/home";
  config().setFeatureConfig(features);
  for (const Case& c : cases) {
    host->calls.clear();
    host->values.clear();
    run(&sdk::StringTable::actOpenUserCenter, c.query);
    ASSERT_EQ(host->calls, std::vector<std::string>{"userCenter"}) << c.query;
    EXPECT_EQ(host->values[0].textOr(), c.opened) << c.query;
  }
}

TEST_F(ScriptActionsTest, OpenNoticeOpensForItsKindAndClosesTheTopPageOtherwise) {
  run(&sdk::StringTable::actOpenNotice,
      q(strings().keyQueryNoticeKind, key(strings().noticeKindValue)) + "&url=u");
  ASSERT_EQ(host->calls, std::vector<std::string>{"notice"});
  auto d = host->values[0].dict();
  ASSERT_TRUE(d);
  // The host receives the whole query as a dictionary, the kind included, not just the address.
  EXPECT_EQ((*d)["url"].textOr(), "u");
  EXPECT_EQ((*d)[key(strings().keyQueryNoticeKind)].textOr(), key(strings().noticeKindValue));

  sdk::AlertView::showAlert("a", "first", {"x"});
  sdk::AlertView::showAlert("b", "second", {"x"});
  settle();
  ASSERT_EQ(alerts().size(), 2u);
  // A kind other than noticeKindValue closes only the topmost window: "second" goes and "first"
  // stays.
  run(&sdk::StringTable::actOpenNotice, q(strings().keyQueryNoticeKind, "other"));
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(messageOf(alerts().back()), "first");
  // Still the one call from the first notice, so closing a page does not go through the host.
  EXPECT_EQ(host->calls.size(), 1u);
}

TEST_F(ScriptActionsTest, MessagesUnderTheHandlerNames) {
  auto& payName = key(strings().payHandlerName);
  auto& centerName = key(strings().userCenterHandlerName);
  auto km = strings().payRequestKeyMap;
  // Under a handler name the body is the message text itself, not an action URL, and it is handed
  // on unchanged.
  ScriptActions::dispatchAction(nullptr, centerName, Value(std::string("shop")));
  std::string body = "{\"product_id\":\"gems.100\",\"amount\":\"0.99\",\"game_order_id\":\"G-1\"}";
  ScriptActions::dispatchAction(nullptr, payName, Value(body));
  // Not JSON, not an object, not a text: ignored.
  for (Value bad : {Value(std::string("{not json")), Value(std::string("[1,2]")), Value(std::string("")),
                    Value(Dict{{"product_id", Value(std::string("x"))}}), Value()})
    ScriptActions::dispatchAction(nullptr, payName, bad);
  // Exactly two calls: none of the five bad bodies added one. The dictionary has a proper key but
  // is still refused, because the pay body must arrive as JSON text.
  ASSERT_EQ(host->calls, (std::vector<std::string>{"userCenterParam", "pay"}));
  EXPECT_EQ(host->values[0].textOr(), "shop");
  // The request is read from pays, because the "pay" note itself carries no value.
  ASSERT_EQ(host->pays.size(), 1u);
  EXPECT_EQ(sdk::str(host->pays[0].productId), "gems.100");
  EXPECT_EQ(sdk::str(host->pays[0].amount), "0.99");
  EXPECT_EQ(sdk::str(host->pays[0].gameOrderId), "G-1");
}

TEST_F(ScriptActionsTest, BindFacebookAnswersWithAlertOrToast) {
  run(&sdk::StringTable::actBindFacebook);
  // A non-empty answer is a failure text and is shown as it is; the empty answer further down
  // counts as success and must raise no alert.
  host->bindDone("already linked");
  settle();
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(messageOf(alerts().back()), "already linked");
  tapTopAlert(0);
  run(&sdk::StringTable::actBindFacebook);
  host->bindDone("");
  turn();
  EXPECT_TRUE(alerts().empty());
}

TEST_F(ScriptActionsTest, ScriptTextsCannotEndTheirString) {
  // The text has a quote, a backslash, a line break and a closing script tag. The first two gain a
  // backslash, the break becomes \n, and "<" becomes \x3c. Unescaped, the quote would end the
  // JavaScript string, the break would be a syntax error, and the tag could end an enclosing
  // script element.
  std::string script = ScriptActions::scriptWithText("f('%@');", "a'b\\c\n</script>");
  EXPECT_EQ(script, "f('a\\'b\\\\c\\n\\x3c/script>');");
}

TEST_F(ScriptActionsTest, UserInformationCarriesTheDeviceAndSevenAccountValues) {
  auto a = makeAccount("u-7", "player7", "tok-7");
  a->phone = "5550100";
  a->loginType = 2;
  a->facebookBound = true;
  sdk::AccountStore::setCurrent(a);
  // Parsed back from JSON, so the checks depend on the fields and not on their order or spacing.
  Value info = Value::parseJson(ScriptActions::userInformationJson());
  ASSERT_TRUE(info.dict());
  auto theme = sdk::StyleFactory::uiTheme();
  const Value& user = (*info.dict())[key(strings().keyUserInfo)];
  ASSERT_TRUE(user.dict());
  // Pins the size of the account record: a value added or dropped fails here, even one that is not
  // read below.
  EXPECT_EQ(user.dict()->size(), 7u);
  EXPECT_EQ((*user.dict())[key(strings().keyId)].textOr(), "u-7");
  EXPECT_EQ((*user.dict())[key(strings().keyAccountName)].textOr(), "player7");
  EXPECT_EQ((*user.dict())[key(strings().keyToken)].textOr(), "tok-7");
  EXPECT_EQ((*user.dict())[key(theme->keyUserPhone)].textOr(), "5550100");
  // The fallback of -1 cannot equal 2, so a missing login type fails instead of passing by
  // default.
  EXPECT_EQ((*user.dict())[key(theme->keyUserLoginType)].intOr(-1), 2);
  EXPECT_TRUE((*user.dict())[key(theme->keyUserFacebookBound)].intOr(0));
  EXPECT_GT(info.dict()->size(), 1u);  // the device record's own fields
}

// The core's own-scheme URLs reach the bridge; from outside the app, what cannot be undone
// waits for the player.
TEST_F(ScriptActionsTest, OutsideUrlsDeleteOnlyAfterConfirmation) {
  // This sets the parts' own host, so it has to run before the recording host is put back.
  sdk::installParts();
  ScriptActions::setHost(host);  // the parts' host replaced by the recording one
  // Links go on to the core as with the parts' host, so a wrapped action runs where it would.
  host->passLinksOn = [](const std::string& link) { sdk::SdkCore::shared()->openLink(link); };
  // The URL counts as handled although the deletion is still only a question on screen.
  EXPECT_TRUE(core()->handleOpenUrl(url(&sdk::StringTable::actDeleteAccount), {}, Value()));
  EXPECT_TRUE(core()->handleOpenUrl(url(&sdk::StringTable::actResetPurchases), {}, Value()));
  settle();
  EXPECT_TRUE(host->calls.empty());
  ASSERT_EQ(alerts().size(), 2u);
  // Alerts stack, so the reset question, opened second, is on top and is answered first.
  tapTopAlert(1);  // reset: cancelled
  tapTopAlert(0);  // deletion: confirmed
  EXPECT_EQ(host->calls, std::vector<std::string>{"delete"});
  // Other actions run at once.
  core()->handleOpenUrl(url(&sdk::StringTable::actLogout), {}, Value());
  settle();
  EXPECT_EQ(host->calls, (std::vector<std::string>{"delete", "logout"}));

  // A deletion wrapped in a link action waits too; a link to anything else opens at once.
  host->calls.clear();
  // The whole deletion URL is encoded to travel as a single query value inside the link action's
  // URL.
  std::string wrapped = platform::urlEncodeComponent(url(&sdk::StringTable::actDeleteAccount));
  core()->handleOpenUrl(url(&sdk::StringTable::actOpenLink, q(strings().keyQueryLink, wrapped)), {}, Value());
  settle();
  // Not even "link" is recorded: the wrapped action is recognised before the link reaches the
  // host.
  EXPECT_TRUE(host->calls.empty());
  ASSERT_EQ(alerts().size(), 1u);
  tapTopAlert(1);
  EXPECT_TRUE(host->calls.empty());
  // Declining is not remembered: the same URL asks again, and this time it is confirmed.
  core()->handleOpenUrl(url(&sdk::StringTable::actOpenLink, q(strings().keyQueryLink, wrapped)), {}, Value());
  settle();
  tapTopAlert(0);
  // The confirmation runs the deletion it asked about, not the link around it again.
  EXPECT_EQ(host->calls, (std::vector<std::string>{"delete"}));
  host->calls.clear();
  core()->handleOpenUrl(
      url(&sdk::StringTable::actOpenLink, q(strings().keyQueryLink, "https%3A%2F%2Fexample.test%2Fa")), {},
      Value());
  settle();
  EXPECT_TRUE(alerts().empty());
  // An ordinary web address needs no question and arrives as a single "link" call.
  EXPECT_EQ(host->calls, std::vector<std::string>{"link"});
}

}  // namespace
