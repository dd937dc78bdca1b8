// Composing the screen and driving it from outside: the building blocks of screenshots, UI
// dumps and the automation runner.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/value.h"
#include "platform/ui/graphics.h"
#include "platform/ui/window.h"

namespace platform::ui {

class Renderer {
 public:
  // Every visible window composed by level at the screen's scale (layout runs first).
  static std::shared_ptr<Image> renderScreen(double scale = 0);
  static bool writeScreenshot(const std::string& path);
  // One view tree drawn alone at its own bounds.
  static std::shared_ptr<Image> renderView(View& view, double scale = 0, Rect crop = {}, bool opaque = false);
};

// `image` redrawn into a clear canvas of `size` points, placed as `mode` places it (aspect-fit
// and centred by default), at `scale` pixels per point (the screen's when 0). The result keeps
// the image's template flag, so a template icon stays one. Absent for an empty canvas or one of
// more than 16384 pixels on a side.
std::shared_ptr<Image> imageInCanvas(const Image& image, Size size,
                                     ContentMode mode = ContentMode::ScaleAspectFit, double scale = 0);

class Automation {
 public:
  // The UI tree: {"screen": {...}, "windows": [{"level", "key", "class", "frame", "views": [...]}]}
  // each view with "class", "frame" (screen points), "text", "identifier", "hidden", "alpha",
  // "subviews"; and "system": the recorded system requests. Secure text shows as bullets.
  static Value dumpTree();

  // Touch injection; each answers whether something took the touch.
  static bool tap(Point screenPoint);
  static bool tapIdentifier(const std::string& identifier);
  static bool tapText(const std::string& text);
  static void drag(const std::vector<Point>& path, int stepsPerSegment = 5);
  // The first responder's keyboard.
  static bool type(const std::string& text);
  static bool pressReturn();
  static bool pressSearch() { return pressReturn(); }

  // The visible view with this identifier (or showing this text), searched from the top window.
  static ViewPtr findByIdentifier(const std::string& identifier);
  static ViewPtr findByText(const std::string& text);
  // The top-most visible view that `match` accepts (later windows and subviews first).
  static ViewPtr findTopMost(const std::function<bool(const View&)>& match);
  // The text a view shows (labels, buttons, fields, the paragraphs on screen of a text view),
  // empty for others.
  static std::string textOf(const View& v);
};

}  // namespace platform::ui
