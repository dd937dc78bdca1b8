// The host's interactive mode against the sandbox: a click in the device window on the game's
// log-in button goes through the toolkit, the game and the SDK to the sandbox, and the login
// comes back as the game's event. The run is on the tablet profile, chosen on the command line.
// Each test process has a private X display (the CMake file runs it under scripts/with-display).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/device/device_profile.h"
#include "platform/foundation/files.h"
#include "platform/graphics/image.h"
#include "tests/e2e/host_run.h"

namespace {

namespace files = platform::files;
using platform::Value;

// xdotool's answer (its standard output), or nothing when it failed.
std::optional<std::string> xdotool(const std::string& args) {
  FILE* p = ::popen(("timeout 20 xdotool " + args + " 2>/dev/null").c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  if (::pclose(p) != 0) return std::nullopt;
  return out;
}

const Value* findIdentifier(const Value& view, const std::string& id) {
  if (view["identifier"] == Value(id)) return &view;
  if (const platform::List* subs = view["subviews"].list())
    for (auto& s : *subs)
      if (auto* found = findIdentifier(s, id)) return found;
  return nullptr;
}

TEST(HostInteractiveTest, AClickInTheDeviceWindowLogsThePlayerInThroughTheSandbox) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (Xvfb)";
  ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is missing (scripts/install-deps)";
  std::string root = sdk_testing::makeTempDir("host-interactive");
  e2e_testing::makeApp(root, sdk_testing::sourcePath("bundle"), VELMORA_ENGINE);
  auto sandbox = e2e_testing::startSandbox(root, sdk_testing::sourcePath("bundle"), /*guestAutoLogin=*/true);
  ASSERT_TRUE(sandbox);
  std::string device = e2e_testing::makeDevice(root, *sandbox);
  std::string ui = files::joinPath(root, "screenshots/ui.json");

  // The scenario only waits: the click is the test's, through the window.
  std::string scenario =
      "{\"step\": \"waitEvent\", \"event\": \"initialized\", \"timeout\": 20}\n"
      "{\"step\": \"waitView\", \"id\": \"game.login\"}\n"
      "{\"step\": \"dump\", \"name\": \"ui\"}\n"
      "{\"step\": \"waitEvent\", \"event\": \"login\", \"timeout\": 60}\n"
      "{\"step\": \"quit\"}\n";
  std::string windowId;
  bool clicked = false;
  auto run =
      e2e_testing::runHost(VELMORA_HOST, root, device, scenario,
                           [&](const platform::Dict*) {
                             if (clicked || !files::exists(ui)) return false;
                             if (windowId.empty()) {
                               auto found = xdotool("search --sync --onlyvisible --name \"Player's iPad\"");
                               if (!found || found->empty()) return false;
                               windowId = found->substr(0, found->find('\n'));
                             }
                             Value dump = Value::parseJson(*files::readText(ui));
                             const Value* button = nullptr;
                             if (const platform::List* windows = dump["windows"].list())
                               for (auto& w : *windows)
                                 if (!button) button = findIdentifier(w, "game.login");
                             if (!button) return false;
                             // At zoom 1 (the display has room), the tablet's screen sits behind the
                             // desk's margin and the bezel, 24 points each.
                             const Value& f = (*button)["frame"];
                             double bezel = 24 + 24;
                             int x = int(bezel + f["x"].doubleOr(0) + f["width"].doubleOr(0) / 2);
                             int y = int(bezel + f["y"].doubleOr(0) + f["height"].doubleOr(0) / 2);
                             clicked = xdotool("mousemove --sync --window " + windowId + " " +
                                               std::to_string(x) + " " + std::to_string(y) + " click 1")
                                           .has_value();
                             return false;
                           },
                           120, {"--interactive", "--profile", "tablet"});
  EXPECT_TRUE(clicked) << run.all();
  EXPECT_EQ(run.status, 0) << run.all();
  ASSERT_EQ(run.named("login").size(), 1u) << run.all();
  // The tablet profile went over the device's own profile, which kept its sandbox entries.
  auto profile = platform::DeviceProfile::fromValue(
      Value::parseJson(*files::readText(files::joinPath(device, "device.json"))));
  EXPECT_EQ(profile.idiom, "pad");
  EXPECT_EQ(profile.screenWidth, 820);
  EXPECT_FALSE(profile.hostMap.empty());
}

}  // namespace
