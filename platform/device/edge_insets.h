// Distances from the four edges of a rectangle, in points: the screen's safe area, a view's
// margins.
#pragma once

namespace platform {

struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

}  // namespace platform
