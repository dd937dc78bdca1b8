// A small set of named symbol images, drawn with vector paths as template images (they take
// the tint of the view showing them): chevron.left, chevron.right, chevron.down, xmark,
// xmark.circle.fill, checkmark, magnifyingglass, arrow.clockwise, square.and.arrow.up, book,
// plus, minus, person.circle, envelope, phone, bubble.left, questionmark.circle, headphones,
// info.circle, gear, eye, eye.slash, doc.on.doc, trash.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/graphics.h"
#include "platform/ui/text.h"

namespace platform::ui {

// Absent for an unknown name. `scale` 0: the screen's.
std::shared_ptr<Image> systemSymbol(const std::string& name, double pointSize = 17,
                                    FontWeight weight = FontWeight::Regular, double scale = 0);
const std::vector<std::string>& systemSymbolNames();

}  // namespace platform::ui
