/*
 * Registers the six RoleInfo members under their names, so generic record code can reach them.
 */
#include "sdk/core/core_records.h"

namespace sdk {

void RoleInfo::describe(Fields<RoleInfo>& f) {
  using T = RoleInfo;
  f.add("zoneId", &T::zoneId).add("zoneName", &T::zoneName).add("roleId", &T::roleId);
  f.add("roleName", &T::roleName).add("roleLevel", &T::roleLevel).add("roleExtra", &T::roleExtra);
}

}  // namespace sdk
