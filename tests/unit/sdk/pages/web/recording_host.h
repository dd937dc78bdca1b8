// A script-actions host that records what the actions asked of the core, and keeps the
// completions for the test to answer.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"
#include "sdk/pages/web/script_actions.h"

namespace web_testing {

using platform::Value;

struct RecordingHost : sdk::ScriptActionsHost {
  std::vector<std::string> calls;
  std::vector<Value> values;
  std::vector<sdk::WebPayRequest> pays;
  std::function<void(const platform::Error*)> deleteDone;
  std::function<void(const std::string&)> bindDone;

  int count(const std::string& call) const {
    int n = 0;
    for (auto& c : calls) n += c == call;
    return n;
  }
  // The value of the newest call of that name (absent when there is none).
  Value last(const std::string& call) const {
    for (std::size_t i = calls.size(); i-- > 0;)
      if (calls[i] == call) return values[i];
    return {};
  }
  void note(std::string call, Value v = {}) {
    calls.push_back(std::move(call));
    values.push_back(std::move(v));
  }
  void openPasswordPage(const Value& w) override { note("password", w); }
  void openBindPhonePage(const Value& a, const Value& b) override {
    note("bindPhone", Value(platform::List{a, b}));
  }
  void logout() override { note("logout"); }
  // Set it to pass links on as the core does (its own-scheme links run their action at once).
  std::function<void(const std::string&)> passLinksOn;
  void openLink(const std::string& t) override {
    note("link", Value(t));
    if (passLinksOn) passLinksOn(t);
  }
  void openUserCenter(const std::string& u) override { note("userCenter", Value(u)); }
  void openUserCenterWithParam(const std::string& t) override { note("userCenterParam", Value(t)); }
  void openNoticePage(const Value& d) override { note("notice", d); }
  void resetPurchasesAndLogout() override { note("reset"); }
  void deleteAccount(std::function<void(const platform::Error*)> done) override {
    note("delete");
    deleteDone = std::move(done);
  }
  void payFromWeb(const sdk::WebPayRequest& r) override {
    note("pay");
    pays.push_back(r);
  }
  void shareLinkToFacebook(const std::string& l) override { note("shareLink", Value(l)); }
  void sharePhotoToFacebook(const std::string& i) override { note("sharePhoto", Value(i)); }
  void openFacebookPage() override { note("facebookPage"); }
  void bindFacebook(std::function<void(const std::string&)> done) override {
    note("bindFacebook");
    bindDone = std::move(done);
  }
  void openFacebookFriendFinder() override { note("friendFinder"); }
};

}  // namespace web_testing
