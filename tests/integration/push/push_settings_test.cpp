// The push channel's settings requests against the sandbox server, through the real server API:
// a request the server refuses ends, so the next start asks again.
#include <gtest/gtest.h>

#include "platform/foundation/main_loop.h"
#include "sdk/push/push_manager.h"
#include "tests/integration/api/sandbox_api_fixture.h"

namespace {

using platform::Dict;
using sdk::PushManager;

class PushSettingsTest : public api_testing::SandboxApiTest {};

TEST_F(PushSettingsTest, AFetchTheServerRefusedDoesNotStopTheNextStart) {
  initialize();
  loginDemo();
  clearRequests();
  arm(Dict{{"kind", "refusal"}, {"operation", "pathPushConfig"}});
  PushManager::shared()->start();
  loop().runFor(5);
  EXPECT_EQ(requests("pathPushConfig").size(), 1u);
  EXPECT_EQ(PushManager::shared()->client(), nullptr);  // the channel stays unstarted

  // A later start (the next login's notice, a reconnect) asks the server again and connects.
  PushManager::shared()->start();
  ASSERT_TRUE(loop().runUntil([] { return PushManager::shared()->client() != nullptr; }, 30));
  EXPECT_EQ(requests("pathPushConfig").size(), 2u);
  PushManager::shared()->disconnect();
}

}  // namespace
