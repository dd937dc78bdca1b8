// Reports and events: role reports, attribution data and the game's server events, stored for
// the admin API.
#include "sandbox/operations/operations.h"

namespace sandbox {

Reply Server::Impl::reportRole(Call& c) {
  Value body(c.body);
  Dict role;
  for (const char* f : {"zoneName", "zoneId", "roleId", "roleName", "roleLevel", "roleExtra"}) {
    const Value& v = table.fromWire("RoleInfo", body, f);
    if (!v.isNone()) role.set(f, v);
  }
  if (isBlank(role["roleId"]) || isBlank(role["zoneId"]))
    return Reply::error("role report needs a zone and a role");
  store.query("INSERT INTO roles(user_id, data, created) VALUES(?,?,?)",
              {c.session["user_id"], Value(role).toJson(), ops::now()});
  return Reply::ok();
}

Reply Server::Impl::storeAttribution(Call& c) {
  const Value& data = c.body[tableText("keyAttribution")];
  store.query("INSERT INTO attribution(device_id, user_id, data, created) VALUES(?,?,?,?)",
              {c.deviceId, ops::userOrNull(c), data.toJson(), ops::now()});
  return Reply::ok();
}

Reply Server::Impl::storeServerEvent(Call& c) {
  const Value& list = c.body[tableText("keyResultList")];
  store.query("INSERT INTO events(device_id, user_id, type, content, created) VALUES(?,?,?,?,?)",
              {c.deviceId, ops::userOrNull(c), list[tableText("keyEventType")].description(),
               list[tableText("keyEventContent")].description(), ops::now()});
  return Reply::ok();
}

}  // namespace sandbox
