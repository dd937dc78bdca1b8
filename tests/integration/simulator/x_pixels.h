// Reading a window's pixels back from the X server, apart from the tests themselves: Xlib's
// macros (None, Always, Bool, ...) clash with the toolkit's and GoogleTest's names.
#pragma once

#include <memory>

#include "platform/graphics/image.h"

namespace sim_testing {

// The window's pixels as the X server has them (opaque), as an image of `scale` pixels per
// point; null when the display or the window cannot be read.
std::shared_ptr<platform::graphics::Image> grabWindow(unsigned long windowId, double scale);

// Whether a window shown above `windowId` (later in the root's stacking order) covers part of
// it: the pointer's clicks and the pixels there would be that window's.
bool coveredByAnotherWindow(unsigned long windowId);

}  // namespace sim_testing
