// The host takes its own options off the command line; the engine gets the rest unchanged.
#include "host/host_options.h"

#include <gtest/gtest.h>

namespace {

// Puts a program name in front, since readHostOptions takes an argc/argv pair. The name comes back
// as the first engine argument, so each expected engine list starts with it. The vector is a copy,
// so the case tables stay unchanged.
host::HostOptions read(std::vector<const char*> args) {
  args.insert(args.begin(), "velmora-host");
  return host::readHostOptions(int(args.size()), args.data());
}

TEST(HostOptions, TheHostsOwnOptionsAreTakenAndTheRestGoesToTheEngine) {
  struct Case {
    std::vector<const char*> args;
    bool interactive;
    std::string profile;
    std::vector<std::string> engine;
  } cases[] = {
      {{"--device", "/d", "--interactive"}, true, "", {"velmora-host", "--device", "/d"}},
      {{"--profile", "tablet", "--scenario", "s.jsonl"},
       false,
       "tablet",
       {"velmora-host", "--scenario", "s.jsonl"}},
      {{"--profile=phone", "--interactive", "--events", "e"},
       true,
       "phone",
       {"velmora-host", "--events", "e"}},
      // A value of the engine's options is passed on as it stands.
      {{"--scenario", "--interactive"}, false, "", {"velmora-host", "--scenario", "--interactive"}},
      {{"--bogus"}, false, "", {"velmora-host", "--bogus"}},
  };
  for (const auto& c : cases) {
    auto o = read(c.args);
    // This holds for --bogus too: an option the host does not know is no error here, it only moves
    // on to the engine list.
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.interactive, c.interactive);
    EXPECT_EQ(o.profile, c.profile);
    EXPECT_EQ(o.engineArguments, c.engine);
  }
}

TEST(HostOptions, TheScreenshotFolderIsReadForTheWindowAndAProfileNeedsAName) {
  EXPECT_EQ(read({"--screenshots", "/shots"}).screenshotsDir, "/shots");
  EXPECT_EQ(read({"--screenshots=/s2"}).screenshotsDir, "/s2");
  // A missing value and an empty one after the equals sign are both errors, but only the first has
  // its wording fixed here.
  EXPECT_EQ(read({"--profile"}).error, "--profile needs a value");
  EXPECT_NE(read({"--profile="}).error, "");
  EXPECT_TRUE(read({"--help"}).help);
}

}  // namespace
