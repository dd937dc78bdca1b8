// Image views and buttons showing a picture from a web address (through ImageLoader, so the
// picture is downloaded once and cached in memory and on disk).
//
// While the picture loads the view keeps what it shows. When it cannot be had, the placeholder
// is shown (or no image when none is given): the placeholder is for failures only, not a
// loading picture. A later call for the same view (or the same button state) replaces an
// earlier one still loading, so a reused view never ends up with a stale picture. A picture
// already in the memory cache is set at once, inside the call. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/image_loader.h"

namespace platform::ui {

// `completion`, when given, runs after the view was updated, with the image (null on failure);
// it does not run when a later call replaced this one or the view is gone.
void setImageWithUrl(const ImageViewPtr& view, const std::string& url, ImagePtr placeholder = nullptr,
                     ImageLoader::Completion completion = nullptr);
void setImageWithUrl(const ButtonPtr& button, const std::string& url, unsigned state = ControlStateNormal,
                     ImagePtr placeholder = nullptr);

}  // namespace platform::ui
