// SDK-scheme URLs and script-message bodies come from outside: another app opens a URL of the
// game (handleOpenUrl, sender unknown) and any page the web view shows posts messages. The
// action parser, the link chain an outside URL leads through and the core's handleOpenUrl must
// hold up against any text, and nothing an outside URL asks may delete the account or reset the
// purchases without the player's confirmation (nobody confirms here).
//
// Input: the first byte chooses the way in: even, the rest is an outside URL given to
// handleOpenUrl; odd, the rest is "name\nbody" dispatched as a page's script message. The
// parsing pieces run on the rest every time.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device/environment.h"
#include "platform/foundation/main_loop.h"
#include "sdk/core/sdk_core.h"
#include "sdk/pages/web/notice_page.h"
#include "sdk/pages/web/script_actions.h"
#include "sdk/ui/loading_view.h"
#include "sdk/ui/page_router.h"
#include "sdk/ui/presenter.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/scoped_sdk_state.h"

using platform::Value;

namespace {

// The longest input checked against std::regex, which recurses once per character.
constexpr std::size_t kRegexCheckLength = 256;
// How deep an outside URL's links are followed (the core's own limit).
constexpr int kMaxNesting = 8;

// The script bridge's host as the core's own is for links (they reach the core's openLink);
// every other operation is only recorded, so no server, page or plug-in is reached.
class RecordingHost : public sdk::ScriptActionsHost {
 public:
  std::vector<std::string> calls;
  void openPasswordPage(const Value&) override { calls.push_back("password"); }
  void openBindPhonePage(const Value&, const Value&) override { calls.push_back("bindPhone"); }
  void logout() override { calls.push_back("logout"); }
  void openLink(const std::string& link) override {
    calls.push_back("link");
    sdk::SdkCore::shared()->openLink(link);
  }
  void openUserCenter(const std::string&) override { calls.push_back("userCenter"); }
  void openUserCenterWithParam(const std::string&) override { calls.push_back("userCenterParam"); }
  void openNoticePage(const Value&) override { calls.push_back("notice"); }
  void resetPurchasesAndLogout() override { calls.push_back("resetPurchases"); }
  void deleteAccount(std::function<void(const platform::Error*)>) override {
    calls.push_back("deleteAccount");
  }
  void payFromWeb(const sdk::WebPayRequest&) override { calls.push_back("pay"); }
  void shareLinkToFacebook(const std::string&) override { calls.push_back("shareLink"); }
  void sharePhotoToFacebook(const std::string&) override { calls.push_back("sharePhoto"); }
  void openFacebookPage() override { calls.push_back("facebookPage"); }
  void bindFacebook(std::function<void(const std::string&)>) override { calls.push_back("bindFacebook"); }
  void openFacebookFriendFinder() override { calls.push_back("friendFinder"); }
};

bool called(const std::vector<std::string>& calls, const char* name) {
  for (const auto& c : calls)
    if (c == name) return true;
  return false;
}

void checkPieces(const std::string& text) {
  std::string host = sdk::ScriptActions::hostOf(text);
  FUZZ_CHECK(host.size() <= text.size());
  if (auto reached = sdk::ScriptActions::actionReachedBy(text, kMaxNesting)) {
    FUZZ_CHECK(reached->nesting >= 0 && reached->nesting <= kMaxNesting);
    if (!reached->name.empty()) {
      FUZZ_CHECK(sdk::ScriptActions::isOwnScheme(reached->url));
      FUZZ_CHECK(sdk::ScriptActions::hostOf(reached->url) == reached->name);
    }
    if (reached->nesting == 0 && !reached->name.empty()) FUZZ_CHECK(reached->url == text);
  }
  (void)sdk::ScriptActions::userCenterAddressIn(text);
  (void)sdk::ScriptActions::payRequestFromBody(Value(text));
  (void)sdk::ScriptActions::scriptWithText("f('%@')", text);
  // The notice address test matches as the pattern always did, without its recursion.
  bool address = sdk::NoticePage::isAddressText(text);
  if (text.size() <= kRegexCheckLength) {
    static const std::regex pattern("[a-zA-z]+://[^\\s]*");
    FUZZ_CHECK(address == std::regex_match(text, pattern));
  }
}

// What an input may leave behind: the core, its pages and alerts, and the loop's tasks (run to
// the end, on the manual clock). The tables and the loop stay for the run, as in the app: a
// reset loop or reloaded tables are kept by the test resets for what still points at them, and
// would pile up over millions of inputs.
void resetCore() {
  platform::MainLoop::shared().runUntilIdle();
  sdk::PageRouter::resetForTesting();
  sdk::Presenter::resetForTesting();
  sdk::LoadingView::resetForTesting();
  sdk::SdkCore::resetForTesting();
  platform::MainLoop::shared().runUntilIdle();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sdk_testing::ScopedSdkState::resetAll();
  platform::Environment::setUpFresh({}, std::string(SDK_SOURCE_DIR) + "/bundle");
  platform::Environment::removeFreshFoldersAtExit();
  sdk::SdkCore::preloadTables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  resetCore();
  checkPieces(text);
  auto host = std::make_shared<RecordingHost>();
  sdk::ScriptActions::setHost(host);
  if (data[0] % 2 == 0) {
    FUZZ_CHECK(sdk::SdkCore::shared()->handleOpenUrl(text, {}, Value()));
    platform::MainLoop::shared().runUntilIdle();
    // Nobody answered an alert: what cannot be undone did not run.
    FUZZ_CHECK(!called(host->calls, "deleteAccount"));
    FUZZ_CHECK(!called(host->calls, "resetPurchases"));
  } else {
    auto cut = text.find('\n');
    std::string name = text.substr(0, cut);
    Value body = cut == std::string::npos ? Value() : Value(text.substr(cut + 1));
    sdk::SdkCore::shared()->dispatchAction(nullptr, name, body);
    platform::MainLoop::shared().runUntilIdle();
  }
  resetCore();
  return 0;
}
