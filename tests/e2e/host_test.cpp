// The host program on a fresh device: scenarios through the demo game and the channel
// framework's logging agent, the event stream, screenshots and UI dumps, and the ways a start
// can fail.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/files.h"
#include "platform/foundation/value.h"
#include "platform/graphics/image.h"
#include "tests/support/child_process.h"
#include "tests/support/testing.h"

namespace {

using platform::Dict;
using platform::List;
using platform::Value;
namespace files = platform::files;

// Unlike e2e_testing::HostRun, this keeps standard output as raw lines, so a test can check that
// nothing was printed, or that each printed line is itself an event.
struct HostRun {
  // The default stays in place unless run() sees a normal exit, so a test that expects 1 or 2
  // cannot mistake a crash for an ordinary refusal.
  int exitStatus = -1;  // -1 when the program did not exit normally (a crash, a signal)
  std::string stderrText;
  std::vector<std::string> stdoutLines;
};

// Each test gets its own temporary root, and everything the host reads or writes lies below it. A
// test builds the app with makeApp(), then starts the host through run(), or directly when it must
// act while the host is alive.
class HostTest : public ::testing::Test {
 protected:
  // Only the root is created here. `app` and `device` are just paths: makeApp() fills the first,
  // and the second is left for the host to make, which is what gives every test a fresh device.
  void SetUp() override {
    root = sdk_testing::makeTempDir("host-e2e");
    app = files::joinPath(root, "app");
    device = files::joinPath(root, "device");
  }

  // An app folder from a bundle folder laid out like bundle/, with the engine, and the channel's
  // logging agent as its agent (the bridge comes with the SDK).
  void makeApp(const std::string& bundleDir, const std::string& agentClass = "VelmoraLoggingAgent") {
    // The target must not hold an earlier copy: std::filesystem::copy without an overwrite option
    // reports an error for a file that already exists. A test that builds the app again removes
    // the folder first.
    files::makeDirectories(app);
    std::error_code ec;
    std::filesystem::copy(files::joinPath(bundleDir, "SdkResources.bundle"),
                          files::joinPath(app, "SdkResources.bundle"),
                          std::filesystem::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    auto info = Value::parseJson(*files::readText(files::joinPath(bundleDir, "Info.json")));
    ASSERT_TRUE(info.isDict());
    // The agent class is replaced only in the app's copy of Info.json; the bundle in the source
    // tree stays as it was, and the other keys are carried over.
    info.dict()->set("Velmora_AgentClass", agentClass);
    ASSERT_TRUE(files::writeFileAtomically(files::joinPath(app, "Info.json"), info.toJson(true)));
    installEngine(VELMORA_ENGINE);
  }
  // May be called again on a finished app. Removing a name that does not exist is no error, while
  // create_symlink throws if the name is taken, so the old link has to go first. The engine is
  // linked, not copied.
  void installEngine(const std::string& library) {
    std::string dir = files::joinPath(app, "Frameworks/UnityFramework.framework");
    files::makeDirectories(dir);
    std::filesystem::remove(files::joinPath(dir, "UnityFramework"));
    std::filesystem::create_symlink(library, files::joinPath(dir, "UnityFramework"));
  }
  std::string writeScenario(const std::string& text) {
    std::string path = files::joinPath(root, "scenario.jsonl");
    files::writeFileAtomically(path, text);
    return path;
  }

  // Runs the host with `args` to its end; standard error goes to a file the run reads back.
  HostRun run(const std::vector<std::string>& args, double timeout = 60) {
    // The shell takes the host's path as $0 and the arguments as "$@", so they need no quoting of
    // their own. Because of exec the host replaces the shell, and the status collected below is
    // the host's, not the shell's.
    std::string errPath = files::joinPath(root, "stderr.txt");
    std::vector<std::string> command{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>'" + errPath + "'", VELMORA_HOST};
    command.insert(command.end(), args.begin(), args.end());
    sdk_testing::ChildProcess child;
    std::string error;
    HostRun r;
    EXPECT_TRUE(child.start(command, &error)) << error;
    while (auto line = child.readLine(timeout)) r.stdoutLines.push_back(*line);
    // Standard output is read to its end before the wait. `timeout` limits the silence before each
    // line and then the wait, so it is no limit for the whole run: a host that keeps printing may
    // take longer than 60 seconds.
    int status = child.wait(timeout);
    if (status >= 0 && WIFEXITED(status)) r.exitStatus = WEXITSTATUS(status);
    r.stderrText = files::readText(errPath).value_or("");
    return r;
  }

  // Splits the file by hand so that a last line without a newline still counts, while a final
  // newline adds no empty entry: for "{}\n" the end is 2, the next start is 3, the size, and the
  // loop stops. A blank line in between fails the test. A missing file gives an empty list without
  // a failure, so callers check the size.
  std::vector<Dict> readEvents(const std::string& path) {
    std::vector<Dict> out;
    auto text = files::readText(path);
    if (!text) return out;
    std::size_t start = 0;
    while (start < text->size()) {
      std::size_t end = text->find('\n', start);
      if (end == std::string::npos) end = text->size();
      Value v = Value::parseJson(text->substr(start, end - start));
      EXPECT_TRUE(v.isDict()) << "not an event line: " << text->substr(start, end - start);
      if (v.isDict()) out.push_back(*v.dict());
      start = end + 1;
    }
    return out;
  }
  static std::vector<Dict> named(const std::vector<Dict>& events, const std::string& name) {
    std::vector<Dict> out;
    for (auto& e : events)
      if (e["event"] == Value(name)) out.push_back(e);
    return out;
  }

  std::string root, app, device;
};

// Every view of a dump, depth first.
void collectViews(const Value& view, std::vector<const Value*>& out) {
  // The pointers lead into the parsed dump, so the Value it came from must outlive `out`. The view
  // passed in is added as well, ahead of its subviews.
  out.push_back(&view);
  if (const List* subs = view["subviews"].list())
    for (auto& s : *subs) collectViews(s, out);
}

// Adds the parameter to the fixture by a second base, so the tests that need no parameter can go
// on using HostTest with TEST_F.
class HostScenarioTest : public HostTest, public ::testing::WithParamInterface<const char*> {};

// One long scenario is played to its end, and then its traces are compared with each other: the
// event file, the console lines of the logging agent, the result of each step, the screenshot and
// the view dump. The parameter is a bundle folder relative to the source tree.
TEST_P(HostScenarioTest, PlaysAScenarioOnAFreshDevice) {
  std::string bundle = sdk_testing::sourcePath(GetParam());
  makeApp(bundle);
  std::string initUrl =
      Value::parseJson(*files::readText(files::joinPath(bundle, "Info.json")))["Velmora_InitUrl"].textOr();
  // An empty address would make the later comparison with the QB_InitUrl result prove nothing.
  ASSERT_FALSE(initUrl.empty());
  std::string scenario = writeScenario(R"(# the game's main window through the logging agent
{"step": "waitEvent", "event": "initialized", "timeout": 20}
{"step": "call", "name": "QB_InitUrl"}
{"step": "tap", "id": "game.login", "note": "log in"}
{"step": "waitEvent", "event": "login"}
{"step": "waitView", "text": "Logged in as Logging Agent · uid 10000001"}
{"step": "tap", "text": "Report role"}
{"step": "waitEvent", "event": "console", "contains": "QB_ReportEnterZone"}
{"step": "openUrl", "url": "velmora-demo://gift?id=9"}
{"step": "screenshot", "name": "main"}
{"step": "dump", "name": "tree"}
{"step": "quit"}
)");
  std::string events = files::joinPath(root, "events.jsonl");
  std::string shots = files::joinPath(root, "shots");
  HostRun r = run({"--app", app, "--device", device, "--scenario", scenario, "--events", events,
                   "--screenshots", shots, "--launch-url", "velmora-demo://launch"});
  ASSERT_EQ(r.exitStatus, 0) << r.stderrText;
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(r.stdoutLines.empty()) << r.stdoutLines.front();  // every line went to the events file

  auto all = readEvents(events);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front()["event"], Value("launch"));
  EXPECT_EQ(all.front()["device"], Value(std::filesystem::absolute(device).string()));
  EXPECT_NE(all.front()["host"].textOr().find("ELF64"), std::string::npos);  // the host's own header
  EXPECT_EQ(all.back()["event"], Value("exit"));
  EXPECT_EQ(all.back()["status"], Value(0));
  for (auto& e : all) EXPECT_TRUE(e["time"].isNumber()) << Value(e).toJson();

  ASSERT_EQ(named(all, "initialized").size(), 1u);
  EXPECT_EQ(named(all, "initialized")[0]["success"], Value(true));
  auto logins = named(all, "login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0]["account"], Value(Dict{{"uid", "10000001"}, {"name", "Logging Agent"}}));
  std::vector<std::string> console;
  for (auto& e : named(all, "console")) console.push_back(e["text"].textOr());
  // Looks for a part of a line, so the texts below may stop early: "QB_login: " matches whatever
  // argument follows, and the QB_ReportEnterZone text covers only the start of the logged
  // dictionary, with RoleID as its first key.
  auto logged = [&](const std::string& part) {
    for (auto& c : console)
      if (c.find(part) != std::string::npos) return true;
    return false;
  };
  // The launch hooks reached the agent, with the launch URL in the options and then opened.
  EXPECT_TRUE(
      logged("application:didFinishLaunchingWithOptions: "
             "{\"UIApplicationLaunchOptionsURLKey\":\"velmora-demo://launch\"}"));
  EXPECT_TRUE(logged("application:openURL:options: velmora-demo://launch"));
  EXPECT_TRUE(logged("application:openURL:options: velmora-demo://gift?id=9"));
  EXPECT_TRUE(logged("QB_login: "));
  EXPECT_TRUE(logged("QB_ReportEnterZone: {\"RoleID\":\"10001\""));

  auto steps = named(all, "step");
  ASSERT_EQ(steps.size(), 11u);
  EXPECT_EQ(steps[1]["result"], Value(initUrl));  // QB_InitUrl answers the app's Info.json value
  EXPECT_EQ(steps[2]["line"], Value(4));
  EXPECT_EQ(steps[2]["note"], Value("log in"));
  EXPECT_EQ(named(all, "finished")[0]["status"], Value(0));

  // The screenshot: the device's screen at its scale, the game's dark background at the top and
  // the log-in button's blue where the dump says it is.
  std::string png = files::joinPath(shots, "main.png");
  EXPECT_EQ(steps[8]["path"], Value(png));
  auto shot = platform::graphics::Image::fromFile(png);
  ASSERT_TRUE(shot);
  // The screen is 390 by 844 points at scale 3, which makes an image of 1170 by 2532 pixels.
  EXPECT_EQ(shot->pixelWidth(), 390 * 3);
  EXPECT_EQ(shot->pixelHeight(), 844 * 3);
  auto dump = Value::parseJson(*files::readText(files::joinPath(shots, "tree.json")));
  const List* windows = dump["windows"].list();
  ASSERT_TRUE(windows);
  ASSERT_EQ(windows->size(), 1u);
  // The fallback of -1 makes a missing level fail instead of passing for level 0.
  EXPECT_EQ((*windows)[0]["level"].doubleOr(-1), 0);
  EXPECT_EQ((*windows)[0]["key"], Value(true));
  std::vector<const Value*> views;
  // The window itself heads the list, so it too must have the class, frame, hidden and alpha
  // checked below.
  collectViews((*windows)[0], views);
  const Value* login = nullptr;
  const Value* status = nullptr;
  for (auto* v : views) {
    EXPECT_TRUE((*v)["class"].isText());
    EXPECT_TRUE((*v)["frame"].isDict());
    EXPECT_TRUE((*v)["hidden"].isBool());
    EXPECT_TRUE((*v)["alpha"].isNumber());
    if ((*v)["identifier"] == Value("game.login")) login = v;
    if ((*v)["identifier"] == Value("game.status")) status = v;
  }
  ASSERT_TRUE(login && status);
  EXPECT_EQ((*login)["class"], Value("Button"));
  EXPECT_EQ((*login)["text"], Value("Log in"));
  // This text replaced the "Logged in as" line the scenario waited for, so the role report had its
  // effect in the game's window and not just in the agent's log.
  EXPECT_EQ((*status)["text"].textOr(), "Role reported: Aria, level 12, Emberfall");
  const Value& f = (*login)["frame"];
  // The dump gives points and the image has pixels, hence the factor 3. The sample lies 12 points
  // inside the left edge at half the height: a frame at x 20, y 100 with height 44 would be read
  // at pixel (96, 366).
  auto blue = shot->colorAt(int((f["x"].doubleOr() + 12) * 3),
                            int((f["y"].doubleOr() + f["height"].doubleOr() / 2) * 3));
  EXPECT_GT(blue.b, 0.8) << blue.hex();
  // The limit on red is needed as well, because white or light grey would also pass the check for
  // blue.
  EXPECT_LT(blue.r, 0.4) << blue.hex();
  auto top = shot->colorAt(10, 10);
  EXPECT_LT(top.r + top.g + top.b, 0.6) << top.hex();
}

// Test names must be unique within a suite, and every index but 0 is called "Alt", so a third
// bundle needs a name of its own here.
INSTANTIATE_TEST_SUITE_P(Bundles, HostScenarioTest, ::testing::Values("bundle", "tests/fixtures/bundle-alt"),
                         [](const auto& info) { return std::string(info.index == 0 ? "Sample" : "Alt"); });

// The scenario has no quit step: the host is expected to end with status 0 after the last line has
// been played. Since each line must parse as a dictionary, any plain text the host printed to
// standard output would fail the test.
TEST_F(HostTest, WithoutAnEventsFileEveryLineOnStandardOutputIsAnEvent) {
  makeApp(sdk_testing::sampleBundlePath());
  std::string scenario = writeScenario(
      "{\"step\": \"waitEvent\", \"event\": \"initialized\", \"timeout\": 20}\n"
      "{\"step\": \"tap\", \"id\": \"game.logout\"}\n"
      "{\"step\": \"waitEvent\", \"event\": \"logout\"}\n");
  HostRun r = run({"--app", app, "--device", device, "--scenario", scenario});
  ASSERT_EQ(r.exitStatus, 0) << r.stderrText;
  std::vector<std::string> kinds;
  for (auto& line : r.stdoutLines) {
    Value v = Value::parseJson(line);
    ASSERT_TRUE(v.isDict()) << line;
    kinds.push_back(v["event"].textOr());
  }
  // Only the presence of each kind is checked, not the order or the number.
  for (const char* kind : {"launch", "initialized", "console", "logout", "finished", "exit"})
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << kind;
  // The default screenshot folder is the device's, and the device folder was made.
  EXPECT_TRUE(files::isDirectory(files::joinPath(device, "apps")));
}

// The tap waits just 0.3 seconds for a view that does not exist. The first line leaves the only
// "step" event, the second leaves "failed" instead, and the quit on the third is never reached.
TEST_F(HostTest, AFailingStepEndsTheRunWithItsReasonAndStatus1) {
  makeApp(sdk_testing::sampleBundlePath());
  std::string scenario = writeScenario(
      "{\"step\": \"waitEvent\", \"event\": \"initialized\", \"timeout\": 20}\n"
      "{\"step\": \"tap\", \"id\": \"game.buyEverything\", \"timeout\": 0.3}\n"
      "{\"step\": \"quit\"}\n");
  std::string events = files::joinPath(root, "events.jsonl");
  HostRun r = run({"--app", app, "--device", device, "--scenario", scenario, "--events", events});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.stderrText.find("scenario line 2 (tap) failed: no view with identifier \"game.buyEverything\""),
            std::string::npos)
      << r.stderrText;
  auto all = readEvents(events);
  auto failed = named(all, "failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["line"], Value(2));
  EXPECT_EQ(named(all, "step").size(), 1u);
  EXPECT_EQ(all.back()["status"], Value(1));
}

TEST_F(HostTest, ABadScenarioIsRefusedBeforeTheGameStarts) {
  makeApp(sdk_testing::sampleBundlePath());
  std::string scenario = writeScenario(
      "{\"step\": \"tap\", \"id\": \"game.login\"}\n"
      "{\"step\": \"tapp\", \"id\": \"game.login\"}\n"
      "{\"step\": \"wait\"}\n");
  std::string events = files::joinPath(root, "events.jsonl");
  HostRun r = run({"--app", app, "--device", device, "--scenario", scenario, "--events", events});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_NE(r.stderrText.find(scenario + ":2: unknown step \"tapp\""), std::string::npos) << r.stderrText;
  EXPECT_NE(r.stderrText.find(scenario + ":3: wait: needs \"seconds\""), std::string::npos) << r.stderrText;
  // The launch event would have created this file, so its absence shows that the game was not
  // started.
  EXPECT_FALSE(files::exists(events));

  // The option is misspelt on purpose.
  HostRun bad = run({"--app", app, "--device", device, "--scenarion", scenario});
  EXPECT_EQ(bad.exitStatus, 2);
  EXPECT_NE(bad.stderrText.find("unknown option --scenarion"), std::string::npos) << bad.stderrText;
  HostRun help = run({"--app", app, "--device", device, "--help"});
  EXPECT_EQ(help.exitStatus, 0);
  ASSERT_FALSE(help.stdoutLines.empty());
  // rfind with position 0 can match only at the start, so this checks the beginning of the line.
  EXPECT_EQ(help.stdoutLines[0].rfind("usage: velmora-host", 0), 0u);
}

// Each case damages a complete app in one way, going from no framework folder to a library that
// loads but lacks the expected class, and `says` is the part of the message that tells these
// stages apart.
TEST_F(HostTest, AnEngineThatCannotBeLoadedDoesNotStartTheGame) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* says;
  } cases[] = {
      {"NoFrameworks", [&] { std::filesystem::remove_all(files::joinPath(app, "Frameworks")); },
       "there is no engine framework at"},
      {"NoLibrary",
       [&] {
         std::filesystem::remove(files::joinPath(app, "Frameworks/UnityFramework.framework/UnityFramework"));
       },
       "no library at"},
      {"NotALibrary",
       [&] {
         // At this point the path is a link made by installEngine(). Removing it deletes the link
         // and leaves the built engine alone; the script then takes its place as a regular file.
         std::string lib = files::joinPath(app, "Frameworks/UnityFramework.framework/UnityFramework");
         std::filesystem::remove(lib);
         files::writeFileAtomically(lib, std::string("#!/bin/sh\necho not an engine\n"), 0755);
       },
       "cannot be loaded"},
      {"NotAnEngine", [&] { installEngine(NOT_AN_ENGINE); },
       "no principal class UnityFramework with getInstance"},
  };
  for (const auto& c : cases) {
    // Every case starts from a whole app again, otherwise the damage of the one before would
    // remain and makeApp() would meet its own earlier copies.
    std::filesystem::remove_all(app);
    makeApp(sdk_testing::sampleBundlePath());
    c.prepare();
    HostRun r = run({"--app", app, "--device", device});
    EXPECT_EQ(r.exitStatus, 1) << c.name << ": " << r.stderrText;  // an ordinary end, no crash
    EXPECT_NE(r.stderrText.find(c.says), std::string::npos) << c.name << ": " << r.stderrText;
    EXPECT_NE(r.stderrText.find("the game does not start"), std::string::npos) << c.name;
    EXPECT_TRUE(r.stdoutLines.empty()) << c.name;
  }
  HostRun noApp = run({"--app", files::joinPath(root, "missing-app"), "--device", device});
  EXPECT_EQ(noApp.exitStatus, 1);
  EXPECT_NE(noApp.stderrText.find("there is no app folder"), std::string::npos) << noApp.stderrText;
}

// Starts the host itself because run() returns only after the host has ended, and this test has to
// send a signal in between. Without a scenario nothing else ends the game.
TEST_F(HostTest, SigtermEndsTheGameThroughItsTerminationHooks) {
  makeApp(sdk_testing::sampleBundlePath());
  std::string events = files::joinPath(root, "events.jsonl");
  sdk_testing::ChildProcess child;
  ASSERT_TRUE(child.start({VELMORA_HOST, "--app", app, "--device", device, "--events", events}));
  // Wait until the game runs: its initialised event is in the file.
  bool ready = false;
  // Up to 2000 tries with pauses of 10 ms, so about 20 seconds. The file may not exist yet, or may
  // end in a half-written line, which is why its text is searched and not parsed with
  // readEvents().
  for (int i = 0; i < 2000 && !ready; ++i) {
    ready = files::readText(events).value_or("").find("\"initialized\"") != std::string::npos;
    if (!ready) usleep(10000);
  }
  ASSERT_TRUE(ready);
  int status = child.stop(SIGTERM);
  // A normal exit shows that the host handled the signal: the default action of SIGTERM would end
  // the process without one. The status follows the shell's convention, 128 + 15 = 143.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  auto all = readEvents(events);
  ASSERT_GE(all.size(), 2u);
  // The size check above keeps this index valid. The terminating state must come directly before
  // the exit event, so the hooks have run by the time the host reports its end.
  EXPECT_EQ(all[all.size() - 2]["state"], Value("terminating"));
  EXPECT_EQ(all.back()["event"], Value("exit"));
}

}  // namespace
