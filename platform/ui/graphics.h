// The toolkit draws with the types of platform/graphics (points, sizes, rectangles, colours,
// transforms and images). These declarations let toolkit code and its users name them as the
// toolkit's own, as phone UI code names the graphics framework's types.
#pragma once

#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

namespace platform::ui {

using graphics::Color;
using graphics::Image;
using graphics::ImagePtr;
using graphics::Point;
using graphics::Rect;
using graphics::Size;
using graphics::Transform;

}  // namespace platform::ui
