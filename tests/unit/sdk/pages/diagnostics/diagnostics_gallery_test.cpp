// Pictures of the two support pages on a phone in portrait, for review:
// <build>/ui-screenshots/log-viewer.png (a day of decoded lines, scrolled to the end) and
// diagnostics-page.png (the configuration snapshot over the contact card), plus the day sheet.
// The checks look where the pages' rules decide the picture.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/files.h"
#include "platform/ui/render.h"
#include "sdk/pages/diagnostics/diagnostics_page.h"
#include "sdk/pages/diagnostics/log_viewer.h"
#include "tests/unit/sdk/pages/diagnostics/diagnostics_fixture.h"

namespace {

using namespace sdk;
using namespace platform::ui;
using diagnostics_testing::DiagnosticsFixture;

class DiagnosticsGallery : public DiagnosticsFixture {
 protected:
  std::shared_ptr<Image> shoot(const std::string& name) {
    settle();
    auto shot = Renderer::renderScreen(kScale);
    EXPECT_TRUE(shot);
    if (!shot) return nullptr;
    std::string dir = std::string(SDK_BINARY_DIR) + "/ui-screenshots";
    platform::files::makeDirectories(dir);
    EXPECT_TRUE(shot->writePng(dir + "/" + name + ".png"));
    return shot;
  }
  // Whether any pixel of the screen rectangle is darker than `level`.
  static bool hasDark(const Image& shot, const Rect& r, double level = 0.4) {
    for (double y = r.minY(); y < r.maxY(); y += 0.5)
      for (double x = r.minX(); x < r.maxX(); x += 0.5) {
        Color c = shot.colorAt(int(x * kScale), int(y * kScale));
        if (c.r < level && c.g < level && c.b < level) return true;
      }
    return false;
  }
  static constexpr double kScale = 2;
};

TEST_F(DiagnosticsGallery, LogViewer) {
  std::string format = "%@ request %@ answered %@";
  for (int i = 0; i < 40; ++i)
    Log::logLine(i % 7 == 0 ? LogLevel::kError : LogLevel::kInfo, __FILE__, "-[SdkApi send:]", 100 + i, 0,
                 &format,
                 {platform::Value(i % 2 ? "POST" : "GET"),
                  platform::Value("/api/v1/step" + std::to_string(i)), platform::Value(200)});
  Log::flush();
  auto viewer = LogViewer::showFromViewController(host_);
  settle();
  auto shot = shoot("log-viewer");
  ASSERT_TRUE(shot);
  // The last line is on screen and drawn.
  auto tv = viewer->textView();
  EXPECT_NE(tv->visibleText().find("step39"), std::string::npos);
  // Drawn from the top of the view down, not only where the end was measured.
  Rect f = tv->screenFrame();
  for (double y = f.minY() + 8; y + 40 < f.maxY() - 8; y += 40)
    EXPECT_TRUE(hasDark(*shot, {f.minX(), y, f.width(), 40})) << "nothing drawn at y " << y;

  viewer->chooseLogDate();
  shoot("log-viewer-days");
}

TEST_F(DiagnosticsGallery, DiagnosticsPage) {
  auto page = DiagnosticsPage::present(host_);
  settle();
  auto shot = shoot("diagnostics-page");
  ASSERT_TRUE(shot);
  // The rows' keys are drawn inside the page.
  EXPECT_TRUE(hasDark(*shot, page->tableView()->screenFrame(), 0.5));
  // Drill into the app's information.
  page->selectRow({0, 0});
  shoot("diagnostics-page-app");
}

}  // namespace
