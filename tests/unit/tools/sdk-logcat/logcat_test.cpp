// sdk-logcat against files written by an independent implementation of the stored-line rule
// (fixtures/make_logcat_fixture.py) and against the SDK's own file destination.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "platform/foundation/files.h"
#include "tests/unit/sdk/log/log_test_support.h"

namespace {

namespace files = platform::files;
using ::testing::HasSubstr;
using ::testing::Not;

// The status stays -1 when the tool did not exit by itself, for example when a signal ended it, so
// it can't be mistaken for a real exit status.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Quotes one argument for the shell. Nothing is special inside single quotes except the quote
// itself, which is written by closing, escaping and reopening: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the tool to its end with both streams caught in files of a new folder. Since stdout is a
// file and no terminal, --color auto gives no colour here. A run that hangs is ended by timeout
// after 20 seconds and then shows status 124.
ToolRun logcat(const std::vector<std::string>& args) {
  std::string dir = sdk_testing::makeTempDir("logcat-run");
  std::string cmd = "timeout 20 " + quote(SDK_LOGCAT_TOOL);
  for (auto& a : args) cmd += " " + quote(a);
  cmd += " >" + quote(dir + "/out") + " 2>" + quote(dir + "/err");
  ToolRun r;
  int rc = std::system(cmd.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = files::readText(dir + "/out").value_or("");
  r.err = files::readText(dir + "/err").value_or("");
  return r;
}

const std::string kFixture = sdk_testing::sourcePath("tests/unit/tools/sdk-logcat/fixtures/logcat");

TEST(Logcat, DecodesIndependentlyWrittenFilesOldestFirst) {
  ToolRun r = logcat({kFixture});
  EXPECT_EQ(r.status, 2) << "a line did not decode";
  EXPECT_THAT(r.err, HasSubstr("1 line did not decode"));
  auto alpha = r.out.find("first day alpha");
  auto gamma = r.out.find("second day ERROR gamma");
  ASSERT_NE(alpha, std::string::npos) << r.out;
  ASSERT_NE(gamma, std::string::npos);
  EXPECT_LT(alpha, gamma) << "the older day first";
  EXPECT_THAT(r.out, HasSubstr("second day Привет")) << "UTF-8 survives";
  EXPECT_THAT(r.out, HasSubstr("Request https://s.test/x\n{\n  a: 1\n}\n")) << "one entry may span lines";
  EXPECT_THAT(r.out, Not(HasSubstr("@@"))) << "bad lines only with --show-bad";
  EXPECT_THAT(r.out, Not(HasSubstr("\033["))) << "no colour into a file";
}

TEST(Logcat, Filters) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> present, absent;
  };
  // The two --grep cases differ only in -i: the stored text says ERROR, so the lower-case search
  // finds it only when case is ignored. With --max 1 only the first line of the oldest file may
  // appear.
  const Case cases[] = {
      {{"--date", "2026-01-02"}, {"second day Привет", "gamma"}, {"first day"}},
      {{"--level", "[E]"}, {"order 77 failed", "gamma"}, {"alpha", "Привет"}},
      {{"--grep", "second day error"}, {}, {"gamma"}},
      {{"--grep", "second day error", "-i"}, {"gamma"}, {"Привет", "alpha"}},
      {{"--show-bad"}, {"?? @@ not a stored line @@", "alpha"}, {}},
      {{"--max", "1"}, {"alpha"}, {"order 77"}},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    args.push_back(kFixture);
    ToolRun r = logcat(args);
    // The first argument labels a failure, so the message tells which option was being tried.
    for (auto& p : c.present) EXPECT_THAT(r.out, HasSubstr(p)) << c.args[0];
    for (auto& a : c.absent) EXPECT_THAT(r.out, Not(HasSubstr(a))) << c.args[0];
  }
  ToolRun raw = logcat({"--raw", kFixture + "/2026-01-01.log"});
  // If the fixture can't be read, "?" stands against an empty output, so the comparison fails
  // instead of passing on two empty texts.
  EXPECT_EQ(raw.out, files::readText(kFixture + "/2026-01-01.log").value_or("?"));
  // With --raw nothing is decoded, so no line can count as bad and the status is 0.
  EXPECT_EQ(raw.status, 0);
}

TEST(Logcat, BadUsageSaysWhy) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Wrong options and a search that finds no files share exit status 1; only the message on stderr
  // tells them apart.
  const Case cases[] = {
      {{}, "name a log folder"},
      {{"--date", "01/02/2026", kFixture}, "yyyy-MM-dd"},
      {{"--bogus", kFixture}, "unknown option --bogus"},
      {{"/no/such/folder"}, "no such file or folder"},
      {{"--date", "2030-01-01", kFixture}, "no log files for that day"},
  };
  for (const auto& c : cases) {
    ToolRun r = logcat(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }
  EXPECT_THAT(logcat({"--help"}).out, HasSubstr("--follow"));
}

class LogcatDeviceTest : public sdk_testing::LogFixture {};

TEST_F(LogcatDeviceTest, ReadsTheSdksOwnFilesOfADevice) {
  sdk::Log::configureLogging();
  // Swallows the console copy of the log lines; the test looks only at the files.
  sdk::Log::consoleDestination()->setOutput([](const std::string&) {});
  log(7, "info line %d", {platform::Value(1)});
  log(31, "error line %@", {platform::Value("x")});
  // The tool is a separate process that sees only what has reached the disk, so this must come
  // before the first run.
  sdk::Log::flush();
  // The day comes from the main loop's wall time, not from the system clock that the tool's
  // --today uses.
  std::string day = platform::dates::format(platform::MainLoop::shared().wallTime(), "yyyy-MM-dd", "UTC");

  ToolRun all = logcat({"--device", env().deviceDir(), "--date", day});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_THAT(all.out, HasSubstr("info line 1"));
  EXPECT_THAT(all.out, HasSubstr("error line x"));

  // With the app, levels can be named by number; "7+" takes 7 and above.
  ToolRun errors = logcat({"--device", env().deviceDir(), "--app", env().appDir(), "--level", "31"});
  EXPECT_THAT(errors.out, HasSubstr("error line x"));
  EXPECT_THAT(errors.out, Not(HasSubstr("info line")));
  ToolRun upFrom7 = logcat({"--device", env().deviceDir(), "--app", env().appDir(), "--level", "7+"});
  EXPECT_THAT(upFrom7.out, HasSubstr("info line 1"));
  EXPECT_THAT(upFrom7.out, HasSubstr("error line x"));

  // The colour must be forced because the output goes to a file. Level 31 is shown in bold red,
  // and only the marker is wrapped, with the reset right after it.
  ToolRun colored = logcat({"--device", env().deviceDir(), "--app", env().appDir(), "--color", "always"});
  EXPECT_THAT(colored.out, HasSubstr("\033[1;31m" + texts().textOr("logLevelMarker31") + "\033[0m"));
}

TEST_F(LogcatDeviceTest, PlainFilesAreShownAsStoredWithANote) {
  std::string dir = sdk_testing::makeTempDir("logcat-plain");
  auto file = std::make_shared<sdk::FileLogDestination>(dir);
  // Line encoding is not switched on here, so the text is expected in the file as given, and the
  // tool must recognise that and say so on stderr.
  ASSERT_TRUE(file->appendText("plain one", files::joinPath(dir, "2026-01-01.log")));
  ToolRun r = logcat({dir});
  EXPECT_EQ(r.out, "plain one\n");
  EXPECT_THAT(r.err, HasSubstr("not scrambled"));
  EXPECT_EQ(r.status, 0);
}

TEST_F(LogcatDeviceTest, FollowPrintsLinesAsTheyArrive) {
  std::string dir = sdk_testing::makeTempDir("logcat-follow");
  auto file = std::make_shared<sdk::FileLogDestination>(dir);
  // Makes this a scrambled file, so following is tested together with decoding.
  file->setEncodeLines(true);
  std::string path = file->currentLogFile();
  ASSERT_TRUE(file->appendText("early", path));
  // --max ends the run once the lines appended after the start have been printed.
  std::string cmd = "timeout 20 " + quote(SDK_LOGCAT_TOOL) + " --follow --max 3 " + quote(dir);
  // The output is a pipe, so a line gets here only when the tool flushes after each batch.
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  auto readLine = [&] {
    char buf[512];
    // When the tool ends early, fgets gives null and the empty text fails the comparison.
    return std::fgets(buf, sizeof buf, p) ? std::string(buf) : std::string();
  };
  // Reading this line first proves that the tool has started and passed it, so the next append is
  // seen by following and not by the first read.
  EXPECT_EQ(readLine(), "early\n");
  ASSERT_TRUE(file->appendText("later", path));
  EXPECT_EQ(readLine(), "later\n");
  // This file does not exist when the tool starts; it must be found by the repeated folder scan.
  std::string tomorrow = files::joinPath(dir, "2099-12-31.log");
  ASSERT_TRUE(file->appendText("next file", tomorrow));
  EXPECT_EQ(readLine(), "next file\n");
  // The third line reaches --max 3, so the tool ends by itself. A run cut off by timeout would
  // give 124 here.
  EXPECT_EQ(WEXITSTATUS(pclose(p)), 0);
}

}  // namespace
