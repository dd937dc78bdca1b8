// Push settings: the broker and topics a logged-in device subscribes to.
#include "sandbox/operations/operations.h"

namespace sandbox {

void Server::Impl::addPushOperations() {
  auto T = [this](const char* entry) { return table.text(entry); };

  add("pathPushConfig", Access::LoggedIn, [this, T](Call& c) {
    const Value push = expandValue(setting("push"), c.baseUrl);
    std::string userId = c.session["user_id"].textOr();
    // Topics and the client id share these placeholders, so one configured text serves all
    // players: "u/{userId}" becomes "u/42" for user id 42.
    auto fill = [&](const std::string& s) {
      return ops::fillPlaceholders(s, {{"{userId}", userId}, {"{deviceId}", c.deviceId}});
    };
    List topics;
    // Without a configured list the device gets an empty topic list, not an error.
    if (const List* l = push["topics"].list()) {
      for (const auto& tp : *l) {
        topics.push_back(Dict{{T("keyPushTopic"), fill(tp["topic"].textOr())},
                              {T("keyPushQos"), tp["qos"].intOr(0)},
                              {T("keyPushTopicType"), tp["type"].textOr()}});
      }
    }
    // The names here are internal ones, which toWire turns into the bundle's keys. Without a
    // configured client id, user 42 on device D1 gets "sdk-42-D1".
    Dict cfg{{"host", push["host"].textOr("127.0.0.1")},
             {"port", push["port"].description()},
             {"userName", push["userName"].textOr()},
             {"password", push["password"].textOr()},
             {"clientId", fill(push["clientId"].textOr("sdk-{userId}-{deviceId}"))},
             {"keepAlive", push["keepAlive"].intOr(60)},
             {"topics", topics}};
    return Reply::ok(Dict{{T("keyPushConfig"), table.toWire("PushConfig", cfg)}});
  });
}

}  // namespace sandbox
