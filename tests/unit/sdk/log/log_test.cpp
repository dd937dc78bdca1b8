/*
 * Checks the log from the call site to what its destinations store or print: levels, line format,
 * scrambling, daily files and their deletion, labels, and delivery through the queues. Lines are
 * handed to destinations that send them later on a queue, so nearly every test logs, flushes and
 * only then reads. The first tests use the configured file and console destinations under a manual
 * clock. The later ones add small destinations that record, block, log again or flush inside send,
 * to test order, waiting and loss. Expected lines are mostly built from the string table, so its
 * wording can change without breaking them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/foundation/base64.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/thread_name.h"
#include "sdk/log/log_line_codec.h"
#include "tests/unit/sdk/log/log_test_support.h"

namespace {

using platform::MainLoop;
using platform::Value;
using sdk::FileLogDestination;
using sdk::Log;
namespace files = platform::files;
using ::testing::HasSubstr;

// Tests that need the standard file and console destinations call configure first; the others add
// their own destinations and never touch the console members.
class LogTest : public sdk_testing::LogFixture {
 protected:
  // configureLogging with the console's lines collected instead of printed.
  void configure() {
    // Has to run before the test logs its first line: a console line sent before setOutput would
    // be missing from the collected ones.
    Log::configureLogging();
    Log::consoleDestination()->setOutput([this](const std::string& line) {
      std::lock_guard lock(consoleMutex);
      console.push_back(line);
    });
  }
  // Flushes so that queued lines are on disk, then joins the decoded text of the log files. These
  // come newest first, so with files of several days the result is not in order of time.
  std::vector<std::string> fileLines() {
    Log::flush();
    auto file = Log::fileDestination();
    std::string all;
    for (auto& f : file->logFiles()) all += file->readLogFile(f);
    return lines(all);
  }
  // Flushes before taking the lock. The output callback needs the same mutex, so flushing while
  // holding it could leave the flush waiting for a line that waits for the lock. Returns a copy,
  // which later lines cannot change.
  std::vector<std::string> consoleLines() {
    Log::flush();
    std::lock_guard lock(consoleMutex);
    return console;
  }

  // Guards console, which the output callback may fill from another thread than the one that reads
  // it.
  std::mutex consoleMutex;
  std::vector<std::string> console;
};

TEST_F(LogTest, EachDestinationTakesTheLevelsFromItsMinimumUp) {
  struct Case {
    unsigned level;
    bool toConsole;
  };
  // The console's minimum lies above 15 and lets 31 through, while the file takes even level 1.
  const Case cases[] = {{1, false},  {3, false}, {7, false},
                        {15, false}, {31, true}, {sdk::LogLevel::kAll, true}};
  configure();
  for (const auto& c : cases) log(c.level, "level %u", {Value(c.level)});
  auto file = fileLines();
  auto con = consoleLines();
  ASSERT_EQ(file.size(), std::size(cases)) << "the file keeps every level";
  // Moves on only for a case the console should show, while the file is read at the case's own
  // index. A surplus console line leaves this index short of the size at the end.
  std::size_t consoleIndex = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string message = "level " + std::to_string(cases[i].level);
    EXPECT_THAT(file[i], HasSubstr(message));
    if (cases[i].toConsole) {
      ASSERT_LT(consoleIndex, con.size());
      EXPECT_THAT(con[consoleIndex++], HasSubstr(message));
    }
  }
  EXPECT_EQ(consoleIndex, con.size()) << "the console shows only 31 and all-ones";
}

TEST_F(LogTest, FileLineCarriesMarkerDateFunctionAndLine) {
  configure();
  MainLoop::shared().advance(3723.25);  // 01:02:03.250 on the first day of the manual clock
  std::string format = "paid %@ for %ld coins";
  Log::logLine(7, "/src/pay.cpp", "-[Core pay:]", 42, 0, &format, {Value("order-1"), Value(500)});
  auto file = Log::fileDestination();
  // Built from the same clock the log reads. The clock stands still unless a test advances it, so
  // the date here equals the one in the line.
  std::string date =
      platform::dates::format(MainLoop::shared().wallTime(), texts().textOr("fmtLogDate"), "UTC");
  // In the order the line format takes them: marker, date, function, line number, message. The
  // function has gained its "()" and the number is passed as text.
  std::vector<Value> args{Value(file->levelMarker(7)), Value(date), Value("-[Core pay:]()"), Value("42"),
                          Value("paid order-1 for 500 coins")};
  EXPECT_EQ(fileLines(), std::vector<std::string>{sdk::formatWithValues(texts().textOr("fmtLogLine"), args)});
  EXPECT_EQ(file->levelMarker(7), texts().textOr("logLevelMarker7"));
  EXPECT_EQ(file->levelName(sdk::LogLevel::kAll), texts().textOr("logLevelNameAll"));
  EXPECT_EQ(file->levelName(8), "") << "levels outside the table have no name";
}

TEST_F(LogTest, EntryFormatsComeFromTheStringTable) {
  configure();
  SDK_LOG(7, "logPayVerifyStart", "tx-9");
  SDK_LOG(7, "noSuchEntryInTheTable", "tx-10");
  SDK_LOG(7, "logPayOrderFromRequest");
  auto out = fileLines();
  // Three calls but two lines: the key that is not in the table yields nothing, so out[1] belongs
  // to the third call.
  ASSERT_EQ(out.size(), 2u) << "a missing format logs nothing";
  EXPECT_THAT(out[1], HasSubstr(texts().textOr("logPayOrderFromRequest")));
  std::vector<Value> args{Value("tx-9")};
  EXPECT_THAT(out[0], HasSubstr(sdk::formatWithValues(texts().textOr("logPayVerifyStart"), args)));
  // gtest puts the test's name into the class it generates, so the name shows up in the function
  // part of the line.
  EXPECT_THAT(out[0], HasSubstr("EntryFormatsComeFromTheStringTable"));
  // Level 31 would pass both destinations, so the missing format alone keeps this line out.
  Log::logLine(31, "f", "g", 1, 0, nullptr, {Value(1)});
  EXPECT_EQ(fileLines().size(), 2u) << "an absent format logs nothing";
}

TEST_F(LogTest, ScrambledLinesDifferButReadBackEqual) {
  configure();
  log(7, "same message");
  log(7, "same message");
  auto file = Log::fileDestination();
  Log::flush();
  auto stored = rawLines(file->currentLogFile());
  ASSERT_EQ(stored.size(), 2u);
  // Text, level and clock are the same for both calls, so without a key of its own each stored
  // line would equal the other.
  EXPECT_NE(stored[0], stored[1]) << "each line has its own key";
  for (auto& s : stored) {
    EXPECT_TRUE(platform::base64::decode(s).has_value()) << s;
    EXPECT_EQ(s.find("same message"), std::string::npos);
  }
  auto back = fileLines();
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0], back[1]);
  EXPECT_THAT(back[0], HasSubstr("same message"));
  // The raw text keeps the stored lines scrambled, one physical line each, so the count is 1 + 2 +
  // 1 = 4.
  EXPECT_EQ(lines(file->allLogsRawText()).size(), 1u + 2u + 1u) << "header, two stored lines, separator";
}

TEST_F(LogTest, UndecodableLinesAreSkippedWhenReading) {
  auto file = std::make_shared<FileLogDestination>();
  file->setEncodeLines(true);
  std::string path = file->currentLogFile();
  ASSERT_TRUE(file->appendText("first", path));
  // appendData stores its bytes unscrambled even with encoding on, which is how broken lines get
  // into the file. This one fails as base64; the next decodes to the 5 bytes of "short", too few
  // for the key. Both are left out while the lines around them are read.
  ASSERT_TRUE(file->appendData("not base64 !!\n", path));
  ASSERT_TRUE(
      file->appendData(platform::base64::encode(std::string("short")) + "\n", path));  // no 16-byte key
  ASSERT_TRUE(file->appendText("second", path));
  EXPECT_EQ(file->readLogFile(path), "first\nsecond\n");
  // A file that is not there reads like an empty one, so callers get no separate sign of it.
  EXPECT_EQ(file->readLogFile(path + ".missing"), "");
}

TEST_F(LogTest, AppendDataWritesExactlyItsBytesAndAppendTextEndsEachLine) {
  auto file = std::make_shared<FileLogDestination>();
  std::string path = file->currentLogFile();
  struct Case {
    bool text;  // appendText, else appendData
    const char* input;
    const char* written;
  } cases[] = {
      {true, "plain", "plain\n"},
      {true, "ends in a line end\n", "ends in a line end\n\n"},  // the empty line stays
      {true, "", "\n"},
      {false, "raw", "raw"},
      {false, " tail\n", " tail\n"},
      {false, "\n\n", "\n\n"},
  };
  // The cases append to one file, so the expected text grows with them: after the second case it
  // is "plain\nends in a line end\n\n".
  std::string expected;
  for (const auto& c : cases) {
    ASSERT_TRUE(c.text ? file->appendText(c.input, path) : file->appendData(c.input, path)) << c.input;
    expected += c.written;
    // "?" stands in for a file that cannot be read; it equals none of the expected texts, so a
    // failed read fails the check.
    EXPECT_EQ(files::readText(path).value_or("?"), expected) << c.input;
  }
  // Scrambled, the empty line is stored and read back too.
  auto scrambled = std::make_shared<FileLogDestination>(sdk_testing::makeTempDir("log-lines"));
  scrambled->setEncodeLines(true);
  std::string other = scrambled->currentLogFile();
  ASSERT_TRUE(scrambled->appendText("two\nlines\n", other));
  // The whole text is scrambled as one unit, so the line ends inside it do not split the stored
  // line. Reading gives it back with the one line end that appendText adds.
  EXPECT_EQ(rawLines(other).size(), 1u);
  EXPECT_EQ(scrambled->readLogFile(other), "two\nlines\n\n");
}

TEST_F(LogTest, ARemovedLogFolderIsMadeAgainForTheNextLine) {
  configure();
  auto file = Log::fileDestination();
  log(7, "before");
  // Nothing may still be queued when the folder goes, or "before" could be written into the new
  // one and spoil the count below.
  Log::flush();
  ASSERT_TRUE(files::isDirectory(file->logDirectory()));
  // The system purges the caches folder while the app runs; then the file goes by itself.
  ASSERT_TRUE(files::removeAll(env().cachesDir()));
  log(7, "after the purge");
  Log::flush();
  auto written = fileLines();
  // "before" went with the folder, so a single line shows that the file was started afresh.
  ASSERT_EQ(written.size(), 1u);
  EXPECT_THAT(written[0], HasSubstr("after the purge"));
  ASSERT_TRUE(files::removeFile(file->currentLogFile()));
  log(7, "after the file went");
  Log::flush();
  written = fileLines();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_THAT(written[0], HasSubstr("after the file went"));
  // The file made again needs a creation date as well, since old logs are deleted by that date.
  EXPECT_TRUE(files::creationDate(file->currentLogFile()));
}

TEST_F(LogTest, OneFilePerDayInTheCachesFolder) {
  configure();
  auto file = Log::fileDestination();
  EXPECT_EQ(file->logDirectory(), files::joinPath(env().cachesDir(), "FileLogDestination"));
  log(7, "day one");
  // Written out before the clock moves, so that the line is stored while it is still day one.
  Log::flush();
  // Taken before the clock advances, as it serves below to ask for the first day's file.
  double dayOne = MainLoop::shared().wallTime();
  MainLoop::shared().advance(86400);
  log(7, "day two");
  Log::flush();
  auto logFiles = file->logFiles();
  ASSERT_EQ(logFiles.size(), 2u);
  EXPECT_EQ(logFiles[0], file->currentLogFile()) << "newest first";
  auto dates = file->logDates();
  ASSERT_EQ(dates.size(), 2u);
  EXPECT_GT(dates[0].secondsSince1970, dates[1].secondsSince1970);
  EXPECT_THAT(file->logTextForDate(platform::Date{dayOne}), HasSubstr("day one"));
  EXPECT_THAT(file->logTextForDate(platform::Date{dayOne}), ::testing::Not(HasSubstr("day two")));
  EXPECT_EQ(file->logTextForDate(std::nullopt), "");
  std::string all = file->allLogsText();
  // Compares positions in the joined text: the later day has to start earlier in it.
  EXPECT_LT(all.find("day two"), all.find("day one")) << "newest file first";
  std::vector<Value> header{Value(files::fileName(logFiles[0]))};
  EXPECT_THAT(all, HasSubstr(sdk::formatWithValues(texts().textOr("fmtLogFileHeader"), header)));
}

TEST_F(LogTest, FileDaysFollowTheDevicesTimeZone) {
  platform::DeviceProfile p;
  p.timeZone = "Asia/Tokyo";  // 2026-01-01 00:00 UTC is 09:00 there; 15 hours later is the 2nd
  // Replaces the device the fixture set up with one in the new zone. The log is reset afterwards
  // so that it keeps nothing from the earlier device.
  sdk_testing::freshDevice(p, sdk_testing::sampleBundlePath());
  sdk::Log::resetForTesting();
  auto file = std::make_shared<FileLogDestination>();
  std::string before = file->currentLogFile();
  // 09:00 plus 15 hours less a second is 23:59:59 in Tokyo, still the first day. One second more
  // is midnight and a new file name, though in UTC it is only 15:00 of the same day.
  MainLoop::shared().advance(15 * 3600 - 1);
  EXPECT_EQ(file->currentLogFile(), before);
  MainLoop::shared().advance(1);
  EXPECT_NE(file->currentLogFile(), before);
}

TEST_F(LogTest, OldFilesGoByCreationDate) {
  struct Case {
    int maxAgeDays;
    double ageSeconds;
    bool kept;
  };
  // A file goes only when its age is greater than the limit: 604800 seconds stay with 7 days,
  // 604801 go. With a limit of 0 or less even a file 365 days old stays.
  const Case cases[] = {
      {7, 7 * 86400.0, true},       // exactly the limit stays
      {7, 7 * 86400.0 + 1, false},  // a second more goes
      {7, 3 * 86400.0, true},      {1, 86400.0 + 1, false}, {0, 365 * 86400.0, true},  // 0 turns deletion off
      {-1, 365 * 86400.0, true},
  };
  MainLoop::shared().advance(400 * 86400.0);  // room to date files into the past
  double now = MainLoop::shared().wallTime();
  for (const auto& c : cases) {
    auto dest = std::make_shared<FileLogDestination>(sdk_testing::makeTempDir("log-age"));
    dest->setMaxAgeDays(c.maxAgeDays);
    std::string path = files::joinPath(dest->logDirectory(), "old.log");
    // The file has to exist before its creation date can be moved back, so it is written first.
    ASSERT_TRUE(dest->appendText("line", path));
    ASSERT_TRUE(files::setCreationDate(path, now - c.ageSeconds));
    // Today's file lies in the same folder and must outlive the deletion, whatever the limit is.
    std::string fresh = dest->currentLogFile();
    ASSERT_TRUE(dest->appendText("today", fresh));
    dest->deleteOldLogs();
    EXPECT_EQ(files::exists(path), c.kept) << "maxAgeDays " << c.maxAgeDays << " age " << c.ageSeconds;
    EXPECT_TRUE(files::exists(fresh));
  }
}

TEST_F(LogTest, ShortFunctionNames) {
  // Arguments, return type, trailing const and lambda part are dropped and "()" is put at the end.
  // Looking for the last space is not enough to find the name: "operator std::string" has one
  // inside it, and the return type of rows() has one between its template brackets.
  const std::pair<const char*, const char*> cases[] = {
      {"-[Core pay:]", "-[Core pay:]()"},
      {"-[Core login]", "-[Core login]()"},
      // One form whatever the function returns, also with no return type at all.
      {"void sdk::SdkCore::login(int, bool)", "sdk::SdkCore::login()"},
      {"void sdk::ApiRequest::sendChain()", "sdk::ApiRequest::sendChain()"},
      {"sdk::ApiRequest::ApiRequest(std::string)", "sdk::ApiRequest::ApiRequest()"},
      {"static std::shared_ptr<sdk::SdkCore> sdk::SdkCore::shared()", "sdk::SdkCore::shared()"},
      {"std::map<std::string, int> sdk::A::table() const", "sdk::A::table()"},
      {"const std::vector<std::pair<int, int> >& sdk::A::rows()", "sdk::A::rows()"},
      {"sdk::Pay::run()::<lambda(int)>", "sdk::Pay::run()"},
      {"void sdk::Pay::run()::<lambda(int)>", "sdk::Pay::run()"},
      {"bool sdk::Text::operator==(const sdk::Text&) const", "sdk::Text::operator==()"},
      {"sdk::Text::operator bool() const", "sdk::Text::operator bool()"},
      {"sdk::Text::operator std::string() const", "sdk::Text::operator std::string()"},
      {"", "()"},
  };
  for (auto& [in, out] : cases) EXPECT_EQ(Log::shortFunctionName(in), out) << in;
}

TEST_F(LogTest, ThreadLabels) {
  EXPECT_EQ(Log::threadLabel(), "") << "main thread";
  std::string onQueue, onThread;
  {
    platform::SerialQueue q("sdk.test.queue");
    // sync returns once the task has run, so onQueue is filled before the queue goes out of scope.
    q.sync([&] { onQueue = Log::threadLabel(); });
  }
  std::thread t([&] {
    // Set inside the new thread because the call names the thread it runs on. The join below makes
    // onThread ready to read.
    platform::setCurrentThreadName("worker-7");
    onThread = Log::threadLabel();
  });
  t.join();
  EXPECT_EQ(onQueue, "sdk.test.queue");
  EXPECT_EQ(onThread, "worker-7");
}

TEST_F(LogTest, DestinationSetAndQueueLabels) {
  auto a = std::make_shared<FileLogDestination>();
  auto b = std::make_shared<sdk::ConsoleLogDestination>();
  EXPECT_TRUE(Log::addDestination(a));
  // The same object counts once; a second destination of the same class would be a different one.
  EXPECT_FALSE(Log::addDestination(a)) << "no duplicates";
  EXPECT_TRUE(Log::addDestination(b));
  EXPECT_EQ(Log::destinationCount(), 2u);
  EXPECT_TRUE(Log::removeDestination(a));
  EXPECT_FALSE(Log::removeDestination(a));
  EXPECT_EQ(Log::destinationCount(), 1u);
  EXPECT_NE(a->queueLabel(), b->queueLabel()) << "each label holds a fresh UUID";
  // From here on the defaults of a new file destination: minimum 31, queued, 7 days, plain text,
  // no sync after each write. Tests that log at level 7 therefore lower the minimum, and those
  // about scrambling turn encoding on.
  EXPECT_EQ(a->minLevel(), 31u);
  EXPECT_TRUE(a->asynchronous());
  EXPECT_EQ(a->maxAgeDays(), 7);
  EXPECT_FALSE(a->encodeLines());
  EXPECT_FALSE(a->syncAfterWrite());
}

TEST_F(LogTest, RemovingAllDestinationsStopsEveryFileFromGrowing) {
  configure();
  auto extra = std::make_shared<FileLogDestination>(sdk_testing::makeTempDir("log-extra"));
  extra->setMinLevel(0);
  Log::addDestination(extra);
  log(sdk::LogLevel::kAll, "before");
  Log::flush();
  // One size per log file of both destinations. A file that grows or a file that is added makes
  // the list differ from the earlier one.
  auto sizes = [&] {
    std::vector<std::size_t> out;
    for (auto& d : {Log::fileDestination(), extra})
      for (auto& f : d->logFiles()) out.push_back(files::readFile(f)->size());
    return out;
  };
  auto before = sizes();
  ASSERT_EQ(before.size(), 2u);
  Log::removeAllDestinations();
  EXPECT_EQ(Log::destinationCount(), 0u);
  log(sdk::LogLevel::kAll, "after");
  SDK_LOG(31, "logPayVerifyStart", "x");
  // The two are flushed directly because they are no longer in the log's own set. A line wrongly
  // queued for them would be on disk before the sizes are compared.
  Log::fileDestination()->flush();
  extra->flush();
  EXPECT_EQ(sizes(), before);
}

TEST_F(LogTest, SynchronousDestinationHasWrittenWhenTheCallReturns) {
  auto file = std::make_shared<FileLogDestination>();
  // With this off the line is written inside the logging call. The test reads the file without a
  // flush, since flushing would hide a line that was still queued.
  file->setAsynchronous(false);
  file->setMinLevel(0);
  file->setSyncAfterWrite(true);
  Log::addDestination(file);
  log(7, "at once");
  EXPECT_THAT(file->readLogFile(file->currentLogFile()), HasSubstr("at once"));
}

TEST_F(LogTest, WriteFailureLosesOnlyThatLine) {
  std::string blocker = files::joinPath(sdk_testing::makeTempDir("log-blocked"), "file");
  ASSERT_TRUE(files::writeFileAtomically(blocker, std::string_view("x")));
  // The folder cannot be made: its path runs through a file.
  auto file = std::make_shared<FileLogDestination>(files::joinPath(blocker, "logs"));
  EXPECT_FALSE(file->appendText("lost", file->currentLogFile()));
  // An empty path is refused with false as well, like a folder that cannot be made.
  EXPECT_FALSE(file->appendText("lost", ""));
  // A folder that does not exist lists as empty rather than failing.
  EXPECT_TRUE(file->logFiles().empty());
}

}  // namespace

namespace {

TEST_F(LogTest, LinesStillQueuedAtExitAreWritten) {
  // The fast style runs the statement in a forked child that already has dir. The threadsafe style
  // would start the test again in the child, where mkdtemp makes another folder, and the parent
  // would find this one empty.
  GTEST_FLAG_SET(death_test_style, "fast");
  // Not a folder of the test support: the child's own exit would remove those.
  std::string templ = (std::filesystem::temp_directory_path() / "log-exit-XXXXXX").string();
  ASSERT_TRUE(mkdtemp(templ.data()));
  std::string dir = templ;
  // The child leaves through std::exit with no flush, so whatever is still queued has to be
  // written during the exit itself. The checks after this run in the parent, on the files the
  // child left.
  EXPECT_EXIT(
      {
        auto file = std::make_shared<sdk::FileLogDestination>(dir);
        file->setMinLevel(0);
        Log::addDestination(file);
        for (int i = 0; i < 200; ++i) log(7, "line %d", {Value(i)});
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  auto found = files::listDirectory(dir);
  ASSERT_EQ(found.size(), 1u);
  auto stored = rawLines(files::joinPath(dir, found[0]));
  // Encoding is off by default, so the stored lines are plain and can be searched as they are.
  ASSERT_EQ(stored.size(), 200u);
  EXPECT_THAT(stored.back(), HasSubstr("line 199"));
  files::removeAll(dir);
}

}  // namespace

namespace {

// Keeps what send was given.
class RecordingDestination : public sdk::LogDestination {
 public:
  // Joins path, function, line number and message with bars so that one comparison covers them
  // all. Level and thread label are left out.
  std::string send(unsigned level, const std::string& message, const std::string& threadLabel,
                   const std::string& path, const std::string& function, unsigned line, long) override {
    std::lock_guard lock(mutex);
    seen.push_back(path + "|" + function + "|" + std::to_string(line) + "|" + message);
    return message;
  }
  std::mutex mutex;
  std::vector<std::string> seen;
};

TEST_F(LogTest, CallerTextsMayGoOnceTheCallReturns) {
  auto rec = std::make_shared<RecordingDestination>();
  rec->setMinLevel(0);
  Log::addDestination(rec);
  for (int i = 0; i < 3; ++i) {
    // Each text has its own heap buffer that is freed at the end of the round, so a log that kept
    // only the pointers would read freed memory.
    auto path = std::make_unique<std::string>("/src/file" + std::to_string(i) + ".cpp");
    auto function = std::make_unique<std::string>("-[Core step" + std::to_string(i) + ":]");
    auto format = std::make_unique<std::string>("step %d");
    Log::logLine(7, path->c_str(), function->c_str(), 10 + i, 0, format.get(), {Value(i)});
  }  // the caller's buffers are gone before the queue sends
  // Waits for the queue, after which seen can be read here without the lock.
  rec->flush();
  EXPECT_EQ(rec->seen, (std::vector<std::string>{"/src/file0.cpp|-[Core step0:]()|10|step 0",
                                                 "/src/file1.cpp|-[Core step1:]()|11|step 1",
                                                 "/src/file2.cpp|-[Core step2:]()|12|step 2"}));
}

// Call sites that make their texts on the fly (more of them than the log keeps) still get lines
// with their own texts, and texts that come back at an address once used for others are not
// taken for those.
TEST_F(LogTest, EveryLineCarriesItsOwnCallerTextsBeyondTheKeptOnes) {
  auto rec = std::make_shared<RecordingDestination>();
  rec->setMinLevel(0);
  Log::addDestination(rec);
  constexpr int kLines = 9000;
  // Declared outside the loop so that their buffers are reused: the same address can hold another
  // text on the next round, and an address alone does not identify a text.
  std::string path, function, format;
  for (int i = 0; i < kLines; ++i) {
    // The same buffers every time, new contents each time.
    path = "/src/made" + std::to_string(i) + ".cpp";
    function = "-[Made step" + std::to_string(i) + ":]";
    format = "made %d " + std::to_string(i);
    Log::logLine(7, path.c_str(), function.c_str(), 1, 0, &format, {Value(i)});
  }
  rec->flush();
  ASSERT_EQ(rec->seen.size(), std::size_t(kLines));
  // Takes the first lines, one in the middle, the neighbours 8191 and 8192, and the last. For 4000
  // the format is "made %d 4000", which gives "made 4000 4000".
  for (int i : {0, 1, 4000, 8191, 8192, 8999}) {
    std::string n = std::to_string(i);
    EXPECT_EQ(rec->seen[i], "/src/made" + n + ".cpp|-[Made step" + n + ":]()|1|made " + n + " " + n);
  }
}

}  // namespace

namespace {

// Keeps the messages it was given, in order.
class MessageDestination : public sdk::LogDestination {
 public:
  // Runs for the queue while the test may be reading, hence the lock around seen.
  std::string send(unsigned, const std::string& message, const std::string&, const std::string&,
                   const std::string&, unsigned, long) override {
    std::lock_guard lock(mutex);
    seen.push_back(message);
    return message;
  }
  // Flushes before it locks: send needs the same mutex, so holding it during the flush would make
  // the two wait for each other. Returns a copy.
  std::vector<std::string> messages() {
    flush();
    std::lock_guard lock(mutex);
    return seen;
  }
  std::mutex mutex;
  std::vector<std::string> seen;
};

// The minimum of 0 lets every level through; the caller keeps the pointer to read the messages
// from later.
std::shared_ptr<MessageDestination> addMessageDestination() {
  auto d = std::make_shared<MessageDestination>();
  d->setMinLevel(0);
  Log::addDestination(d);
  return d;
}

// Every kind of argument reaches the queue as the value it was: flags, numbers and short texts as
// bytes, long texts and containers as values. With two destinations the first gets copies and the
// second may take the caller's values themselves; both must read the same.
TEST_F(LogTest, ArgumentsOfEveryKindReachTheQueueAsTheyWere) {
  auto first = addMessageDestination();
  auto second = addMessageDestination();
  const platform::Dict dict{{"gems", Value(100)}};
  const std::string longText(5000, 'y');
  // Covers the unset value and null, both flags, a negative and the largest unsigned number,
  // empty, short and 5000-character texts, and containers, one of them nested.
  const Value cases[] = {
      Value(),
      Value::null(),
      Value(true),
      Value(false),
      Value(-7),
      Value(std::numeric_limits<unsigned long long>::max()),
      Value(2.5),
      Value(""),
      Value("short"),
      Value(longText),
      Value(platform::List{Value(1), Value("two"), Value(platform::List{})}),
      Value(dict),
      Value(platform::Bytes{1, 2, 3}),
  };
  const std::string format = "[%@]";
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    Log::logLine(7, __FILE__, "f", 1, 0, &format, {c});
    // Formatted right here from the caller's value, without the queue, so a difference can only
    // come from the way through the log.
    expected.push_back(sdk::formatWithValues(format, std::vector<Value>{c}));
  }
  EXPECT_EQ(first->messages(), expected);
  EXPECT_EQ(second->messages(), expected);
}

// A call site passes texts, numbers and values as it has them; the line reads as if each had been
// made a Value.
TEST_F(LogTest, CallSitesPassTheirArgumentsAsTheyHaveThem) {
  auto d = addMessageDestination();
  const std::string id = "com.example.gems.100";
  std::string payload = "order-20260101-000123";
  const char* none = nullptr;
  SDK_LOG(7, "logIapPurchased", id, payload.c_str(), 3);
  SDK_LOG(7, "logIapPurchased", Value(id), std::string_view(payload), 4u);
  // A null C string logs as an empty text, as the third expected line shows with Value(""). The
  // temporary string is gone once the statement ends, so the log needs its content by then.
  SDK_LOG(7, "logIapPurchased", std::string("moved"), none, static_cast<std::int64_t>(-5));
  SDK_LOG(7, "logIapPurchased", Value(platform::List{Value(1)}), 1.5, true);
  const std::string& format = texts().textOr("logIapPurchased");
  auto made = [&](std::vector<Value> args) { return sdk::formatWithValues(format, args); };
  EXPECT_EQ(d->messages(), (std::vector<std::string>{
                               made({Value(id), Value(payload), Value(3)}),
                               made({Value(id), Value(payload), Value(4)}),
                               made({Value("moved"), Value(""), Value(-5)}),
                               made({Value(platform::List{Value(1)}), Value(1.5), Value(true)}),
                           }));
}

TEST_F(LogTest, ALineBiggerThanARingHoldsArrivesWhole) {
  auto d = addMessageDestination();
  std::vector<Value> args;
  std::string format;
  // 200 texts of 1500 characters make 300,000 characters in a single line, each text with its own
  // letter by position so that a swap or a gap shows.
  for (int i = 0; i < 200; ++i) {
    args.emplace_back(std::string(1500, static_cast<char>('a' + i % 26)));
    format += "%@,";
  }
  Log::logLine(7, __FILE__, "f", 1, 0, &format, args);
  // A short line after the big one shows that the destination carries on and keeps the order.
  log(7, "after");
  auto seen = d->messages();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], sdk::formatWithValues(format, args));
  EXPECT_EQ(seen[1], "after");
}

// Sends nothing until it is opened.
class GatedDestination : public MessageDestination {
 public:
  // Holds back this line and those queued behind it. The gate's mutex is released before the base
  // class takes its own, so the two are never held together. Because open is tested as well, a
  // gate opened before the wait starts is not missed.
  std::string send(unsigned level, const std::string& message, const std::string& threadLabel,
                   const std::string& path, const std::string& function, unsigned line,
                   long context) override {
    std::unique_lock lock(gateMutex);
    gate.wait(lock, [&] { return open; });
    lock.unlock();
    return MessageDestination::send(level, message, threadLabel, path, function, line, context);
  }
  // The gate stays open for good, so later lines pass without waiting.
  void openGate() {
    std::lock_guard lock(gateMutex);
    open = true;
    gate.notify_all();
  }
  std::mutex gateMutex;
  std::condition_variable gate;
  bool open = false;
};

// While the queue cannot send, a thread that logs more than its ring holds waits for room rather
// than dropping lines or growing without bound; once the queue sends again every line arrives.
TEST_F(LogTest, ACallerWaitsForRoomWhenItsRingIsFullAndNoLineIsLost) {
  constexpr int kLines = 6000;  // some 1.2 MB of records: far more than a ring
  auto d = std::make_shared<GatedDestination>();
  d->setMinLevel(0);
  Log::addDestination(d);
  std::atomic<bool> finished{false};
  // Logs from its own thread because it is expected to block; the test's thread must stay free to
  // open the gate.
  std::thread writer([&] {
    std::string format = "line %d %@";
    for (int i = 0; i < kLines; ++i)
      Log::logLine(7, __FILE__, "f", 1, 0, &format, {Value(i), Value(std::string(150, 'z'))});
    finished = true;
  });
  // Time for the writer to fill its ring while the gate is shut.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(finished) << "the ring is bounded: the caller waits for the queue";
  // Has to come before the join: with the gate shut the writer would never finish and the join
  // would never return.
  d->openGate();
  writer.join();
  auto seen = d->messages();
  ASSERT_EQ(seen.size(), std::size_t(kLines));
  for (int i = 0; i < kLines; ++i)
    ASSERT_EQ(seen[i], "line " + std::to_string(i) + " " + std::string(150, 'z'));
}

// A destination whose sending logs into itself: its queue must not wait for itself when its own
// ring is full.
class EchoingDestination : public MessageDestination {
 public:
  // Only "burst" sets off the echoes; their own messages differ from it, so they do not set off
  // more. They are logged on the thread that should be emptying the ring, where waiting for room
  // would never end.
  std::string send(unsigned level, const std::string& message, const std::string& threadLabel,
                   const std::string& path, const std::string& function, unsigned line,
                   long context) override {
    if (message == "burst") {
      std::string format = "echo %d %@";
      for (int i = 0; i < kEchoes; ++i)
        Log::logLine(7, __FILE__, "echo", 1, 0, &format, {Value(i), Value(std::string(150, 'e'))});
    }
    return MessageDestination::send(level, message, threadLabel, path, function, line, context);
  }
  static constexpr int kEchoes = 3000;
};

TEST_F(LogTest, AQueueLoggingIntoItsOwnDestinationBeyondItsRingKeepsEveryLine) {
  auto d = std::make_shared<EchoingDestination>();
  d->setMinLevel(0);
  Log::addDestination(d);
  log(7, "burst");
  // The flush inside messages has to cover the echoes too, although they are logged while "burst"
  // is being sent.
  auto seen = d->messages();
  ASSERT_EQ(seen.size(), std::size_t(EchoingDestination::kEchoes + 1));
  // The echoes are logged before "burst" is recorded, yet come after it: they are queued behind
  // the line being sent, not sent from within it.
  EXPECT_EQ(seen[0], "burst");
  for (int i = 0; i < EchoingDestination::kEchoes; ++i)
    ASSERT_EQ(seen[i + 1], "echo " + std::to_string(i) + " " + std::string(150, 'e'));
}

// A destination that flushes from inside its own send (a console whose output waits for the
// log): the flush returns at once on the queue, and the batch being sent stays as it was.
class FlushingDestination : public MessageDestination {
 public:
  std::string send(unsigned level, const std::string& message, const std::string& threadLabel,
                   const std::string& path, const std::string& function, unsigned line,
                   long context) override {
    // Flushes before its own line is recorded. If this flush sent the lines waiting behind, they
    // would land in seen ahead of this one.
    flush();
    return MessageDestination::send(level, message, threadLabel, path, function, line, context);
  }
};

TEST_F(LogTest, ADestinationFlushingFromItsOwnSendKeepsEveryLineInOrder) {
  auto d = std::make_shared<FlushingDestination>();
  d->setMinLevel(0);
  Log::addDestination(d);
  std::vector<std::string> expected;
  for (int i = 0; i < 600; ++i) {
    log(7, "line %d", {Value(i)});
    expected.push_back("line " + std::to_string(i));
  }
  // Comparing the whole list catches a lost line, a repeated one and a changed order alike.
  EXPECT_EQ(d->messages(), expected);
}

}  // namespace
