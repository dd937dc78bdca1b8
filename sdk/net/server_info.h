// The server's self-description from the init answer; shown on the diagnostics page only.
#pragma once

#include "sdk/resources/record.h"

namespace sdk {

struct ServerInfo : RecordOf<ServerInfo> {
  static constexpr const char* kTypeName = "ServerInfo";
  static constexpr const char* kKeyMapEntry = "keyMapServerInfo";
  Text serverInfoA;
  Text serverInfoB;
  Text serverTime;
  Text serverVersion;
  static void describe(Fields<ServerInfo>& f) {
    f.add("serverInfoA", &ServerInfo::serverInfoA)
        .add("serverInfoB", &ServerInfo::serverInfoB)
        .add("serverTime", &ServerInfo::serverTime)
        .add("serverVersion", &ServerInfo::serverVersion);
  }
};

}  // namespace sdk
