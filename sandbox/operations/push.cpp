// Push settings: the broker and topics a logged-in device subscribes to.
#include "sandbox/operations/operations.h"

namespace sandbox {

Reply Server::Impl::pushSettings(Call& c) {
  const Value push = expandValue(setting("push"), c.baseUrl);
  std::string userId = c.session["user_id"].textOr();
  auto fill = [&](const std::string& s) {
    return ops::fillPlaceholders(s, {{"{userId}", userId}, {"{deviceId}", c.deviceId}});
  };
  List topics;
  if (const List* l = push["topics"].list()) {
    for (const auto& tp : *l) {
      topics.push_back(Dict{{tableText("keyPushTopic"), fill(tp["topic"].textOr())},
                            {tableText("keyPushQos"), tp["qos"].intOr(0)},
                            {tableText("keyPushTopicType"), tp["type"].textOr()}});
    }
  }
  Dict cfg{{"host", push["host"].textOr("127.0.0.1")},
           {"port", push["port"].description()},
           {"userName", push["userName"].textOr()},
           {"password", push["password"].textOr()},
           {"clientId", fill(push["clientId"].textOr("sdk-{userId}-{deviceId}"))},
           {"keepAlive", push["keepAlive"].intOr(60)},
           {"topics", topics}};
  return Reply::ok(Dict{{tableText("keyPushConfig"), table.toWire("PushConfig", cfg)}});
}

}  // namespace sandbox
