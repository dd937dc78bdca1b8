#include "sdk/core/parts.h"

namespace sdk {

void installParts() {
  // Each part adds its install call here, in the order the parts are set up at program load.
}

}  // namespace sdk
