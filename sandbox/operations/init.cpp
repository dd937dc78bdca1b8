// Device initialisation: the device's id and signing key, the path table and the sections the
// SDK keeps for the rest of its process.
#include "sandbox/operations/operations.h"

namespace sandbox {

Reply Server::Impl::initDevice(Call& c) {
  const BundleTable& t = table;
  std::string deviceId = c.deviceId;
  // A device keeps the id this server gave it; anything else (an advertising id, a random
  // id of a fresh install) gets a new server id.
  if (deviceId.empty() || deviceId.size() > 128 ||
      !store.one("SELECT 1 AS x FROM devices WHERE device_id = ?", {deviceId}).isDict()) {
    deviceId = "D" + randomHex(12);
  }
  std::string signKey = randomHex(16);
  Value info = valueAtPath(Value(c.body), tableText("keyDevice") + "." + tableText("keyExtra"));
  store.query(
      "INSERT INTO devices(device_id, app_key, sign_key, info, created, updated) VALUES(?,?,?,?,?,?) "
      "ON CONFLICT(device_id) DO UPDATE SET app_key = excluded.app_key, sign_key = excluded.sign_key, "
      "info = excluded.info, updated = excluded.updated",
      {deviceId, c.appKey, signKey, info.isNone() ? Value::null() : Value(info.toJson()), ops::now(),
       ops::now()});

  Dict data;
  Dict paths;
  for (const auto& [name, value] : t.entries()) {
    if (name.rfind("path", 0) != 0 || !value.isText() || value.text()->empty()) continue;
    const std::string& p = *value.text();
    paths.set(name, p.rfind("http", 0) == 0 ? p : c.baseUrl + p);
  }
  data.set(tableText("keyApiPaths"), t.toWire("ApiPathTable", paths));
  data.set(tableText("sdkSchemePrefix"), Dict{{tableText("keySignKey"), signKey}});
  data.set(tableText("keyDevice"), Dict{{tableText("keyId"), deviceId}});

  Value feature = expandValue(setting("featureConfig"), c.baseUrl);
  Dict featureWire = feature.isDict() ? t.toWire("FeatureConfig", *feature.dict()) : Dict{};
  data.set(tableText("keyFeatureConfig"), featureWire);

  Value serverInfo = expandValue(setting("serverInfo"), c.baseUrl);
  Dict si = serverInfo.isDict() ? *serverInfo.dict() : Dict{};
  if (!si.contains("serverTime")) si.set("serverTime", std::to_string(nowSeconds()));
  if (!si.contains("serverVersion")) si.set("serverVersion", "sdk-sandbox 1");
  data.set(tableText("keyServerInfo"), t.toWire("ServerInfo", si));
  Value keys = expandValue(setting("integrationKeys"), c.baseUrl);
  data.set(tableText("keyIntegrationKeys"),
           keys.isDict() ? t.toWire("IntegrationKeys", *keys.dict()) : Dict{});
  data.set(tableText("keyNoticeList"), configuredNotices("notices.init", c.baseUrl));
  return Reply::ok(std::move(data));
}

}  // namespace sandbox
