// sdk-logcat: prints the SDK's log files, decoding scrambled lines, oldest first.
//
// What a support agent runs on the logs a player sent, or a developer on a simulated device.
// See docs/sdk-logcat.md.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/device/device_profile.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/files.h"
#include "platform/foundation/value.h"
#include "sdk/log/log_line_codec.h"
#include "sdk/resources/resource_loader.h"

namespace {

namespace files = platform::files;
using platform::Value;

constexpr const char* kUsage = R"(usage: sdk-logcat [options] [PATH ...]

Prints the SDK's log files oldest first, decoding scrambled lines.

Where the logs are:
  PATH                 a log folder, or a single log file (any number)
  --device DIR         a device folder: the logs of its app in
                       apps/<bundle id>/Library/Caches/FileLogDestination
  --bundle-id ID       which app of the device (needed when it holds several)
  --app DIR            the app folder (or its SdkResources.bundle): its string table
                       gives the file-name date pattern and the level markers

Which lines:
  --date yyyy-MM-dd    only that day's file
  --today              only today's file (in the device's time zone, or --tz)
  --tz ZONE            time zone for --today and file days (default: the device's, else UTC)
  --level L            only lines with that level's marker: a marker text as it appears
                       in the lines (e.g. "[E]"), or with --app a level (1, 3, 7, 15, 31,
                       all) or level name; a level also takes the levels above it ("7+")
  --grep TEXT          only lines containing TEXT (plain text, not a pattern)
  -i, --ignore-case    --grep ignores case
  --max N              stop after printing N lines

How:
  -f, --follow         keep printing lines as they are appended (Ctrl-C to stop)
  --raw                print the files as stored, without decoding
  --show-bad           also print lines that do not decode, marked "?? "
  --files              list the log files found, oldest first, and stop
  --color WHEN         colour the level markers: auto (on a terminal), always, never
  -h, --help           this text

Lines that do not decode are counted and reported on standard error at the end.
Exit status: 0 when all went well, 1 on bad usage or nothing to read, 2 when some lines
did not decode.
)";

// An empty device, bundleId, app or tz means the option was not given. The optional ones keep "not
// given" apart from an empty value.
struct Options {
  std::vector<std::string> paths;
  std::string device, bundleId, app, tz;
  std::optional<std::string> date;
  bool today = false;
  std::optional<std::string> level;
  std::optional<std::string> grep;
  bool ignoreCase = false;
  // -1 means no limit; the parser refuses negative numbers, so it can't come from the command
  // line.
  long max = -1;
  bool follow = false, raw = false, showBad = false, listFiles = false;
  std::string color = "auto";
};

// What the string table of the app tells about the files, when an app is given.
struct Table {
  // Empty when the table has no such entry; dayOfName then relies on its own two date forms.
  std::string fileNamePattern;                            // fmtLogFileName
  // The table's "All" entry is kept under level ~0u, the largest unsigned value, so comparisons
  // for "this level and above" include it.
  std::vector<std::pair<unsigned, std::string>> markers;  // level → marker
  std::vector<std::pair<unsigned, std::string>> names;    // level → name
};

struct LogFile {
  std::string path;
  // Empty when the name holds no date; sorting and day selection then use the creation date
  // instead.
  std::optional<double> day;  // the file's day, from its name
  double created = 0;
};

// A signal handler may do very little, so it only sets this flag, and the follow loop looks at it
// on each pass.
volatile sig_atomic_t gStop = 0;
void onSignal(int) {
  gStop = 1;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Does not return, and callers depend on that: they use optionals and paths right after the check
// without another test.
[[noreturn]] void usageError(const std::string& message) {
  std::fprintf(stderr, "sdk-logcat: %s\n(see sdk-logcat --help)\n", message.c_str());
  std::exit(1);
}

std::optional<Table> loadTable(const std::string& app) {
  // --app may name the folder that holds the table or an app folder with the bundle inside, so
  // both places are tried in that order. A file that does not hold a dictionary is passed over.
  std::vector<std::string> candidates = {
      files::joinPath(app, sdk::ResourceLoader::kStringTableFileName),
      files::joinPath(files::joinPath(app, sdk::ResourceBundle::name() + ".bundle"),
                      sdk::ResourceLoader::kStringTableFileName),
  };
  for (const auto& path : candidates) {
    if (!files::exists(path)) continue;
    Value obj = sdk::ResourceLoader::readJsonFile(path);
    if (!obj.isDict()) continue;
    Table t;
    t.fileNamePattern = obj["fmtLogFileName"].textOr();
    const std::pair<unsigned, const char*> levels[] = {{31, "31"}, {15, "15"}, {7, "7"},
                                                       {3, "3"},   {1, "1"},   {~0u, "All"}};
    for (auto [level, suffix] : levels) {
      std::string marker = obj[std::string("logLevelMarker") + suffix].textOr();
      std::string name = obj[std::string("logLevelName") + suffix].textOr();
      // Empty texts are left out on purpose: searching a line for an empty marker succeeds at
      // position 0, so such a marker would match every line.
      if (!marker.empty()) t.markers.emplace_back(level, marker);
      if (!name.empty()) t.names.emplace_back(level, name);
    }
    return t;
  }
  return std::nullopt;
}

// The file's day from its name: through the table's pattern when there is one, else the first
// yyyy-MM-dd or yyyyMMdd in the name.
std::optional<double> dayOfName(const std::string& name, const Table* table, const platform::TimeZone& zone) {
  // A name that doesn't fit the table's pattern is not given up; it goes on to the general forms
  // below.
  if (table && !table->fileNamePattern.empty())
    if (auto t = platform::dates::parse(name, table->fileNamePattern, zone)) return t;
  // Static, so the patterns are compiled once and not for each file. The dashed form is tried
  // first: app-2026-01-02.log gives 2026, 1, 2, and app20260102.log gives the same through the
  // compact one.
  static const std::regex dashed(R"((\d{4})-(\d{2})-(\d{2}))"), compact(R"((\d{4})(\d{2})(\d{2}))");
  std::smatch m;
  if (std::regex_search(name, m, dashed) || std::regex_search(name, m, compact)) {
    platform::CivilTime c;
    c.year = std::stoi(m[1]);
    c.month = std::stoi(m[2]);
    c.day = std::stoi(m[3]);
    // Turns away digit runs that are no date, such as 20261345 with month 13; the file then counts
    // as undated.
    if (c.month >= 1 && c.month <= 12 && c.day >= 1 && c.day <= 31)
      return platform::dates::fromCivil(c, zone);
  }
  return std::nullopt;
}

std::string deviceLogFolder(const Options& o) {
  std::string apps = files::joinPath(o.device, "apps");
  if (!files::isDirectory(apps)) usageError("no apps in device folder " + o.device);
  std::string app = o.bundleId;
  if (app.empty()) {
    std::vector<std::string> found;
    for (auto& n : files::listDirectory(apps))
      if (files::isDirectory(files::joinPath(apps, n))) found.push_back(n);
    // Without --bundle-id the choice must be unambiguous: exactly one app folder is taken, and
    // several are listed for the user to pick from.
    if (found.size() != 1) {
      std::string list;
      for (auto& n : found) list += "\n  " + n;
      usageError(found.empty() ? "no apps in " + apps
                               : "the device holds several apps; pick one with --bundle-id:" + list);
    }
    app = found[0];
  }
  std::string dir = files::joinPath(files::joinPath(apps, app), "Library/Caches/FileLogDestination");
  // Lists the apps that do exist, so a mistyped --bundle-id can be corrected from the message.
  if (!files::isDirectory(dir)) {
    std::string list;
    for (auto& n : files::listDirectory(apps))
      if (files::isDirectory(files::joinPath(apps, n))) list += "\n  " + n;
    usageError("no log folder for app " + app + " (" + dir + "); the device's apps:" + list);
  }
  return dir;
}

// Looks only at the files directly in a folder and leaves out names that begin with a dot. A root
// that is itself a file is taken whatever its name. A root that doesn't exist is skipped silently,
// which lets --follow go on when a folder disappears.
std::vector<LogFile> collectFiles(const std::vector<std::string>& roots, const Table* table,
                                  const platform::TimeZone& zone) {
  std::vector<LogFile> out;
  auto add = [&](const std::string& path) {
    LogFile f;
    f.path = path;
    f.day = dayOfName(files::fileName(path), table, zone);
    // An unknown creation date becomes 0, so a file with neither date sorts to the front.
    f.created = files::creationDate(path).value_or(0);
    out.push_back(std::move(f));
  };
  for (const auto& root : roots) {
    if (files::isDirectory(root)) {
      for (const auto& name : files::listDirectory(root)) {
        if (name.empty() || name[0] == '.') continue;
        std::string p = files::joinPath(root, name);
        if (!files::isDirectory(p)) add(p);
      }
    } else if (files::exists(root)) {
      add(root);
    }
  }
  // Oldest first: by the day in the name (copies of a log bundle lose their file dates), then
  // by creation date, then by name.
  std::sort(out.begin(), out.end(), [](const LogFile& a, const LogFile& b) {
    // Undated files are placed among the dated ones by creation time. Two files of the same day,
    // such as 2026-01-01.log in two folders, are ordered by path, so the order does not depend on
    // how the folders were listed.
    double da = a.day.value_or(a.created), db = b.day.value_or(b.created);
    if (da != db) return da < db;
    return a.path < b.path;
  });
  return out;
}

// Filters, colours and counts lines for all files of a run. It keeps a reference to the options
// and a pointer to the table, so both must outlive it.
class Printer {
 public:
  Printer(const Options& o, const Table* table) : o_(o), table_(table) {
    useColor_ = o.color == "always" || (o.color == "auto" && ::isatty(STDOUT_FILENO));
    // Lowered once here; matches lowers each text the same way before comparing.
    if (o.grep) needle_ = o.ignoreCase ? lower(*o.grep) : *o.grep;
    // Must come after table_ is set, since markersFor reads it, and it may end the program with a
    // usage error. An empty list means no level filter.
    if (o.level) levelMarkers_ = markersFor(*o.level);
  }

  // One stored line; answers false once --max is reached.
  bool line(const std::string& stored, bool plainFile) {
    std::string text;
    // Such lines skip the decoder, so they never count as bad.
    if (o_.raw || plainFile) {
      text = stored;
    } else if (auto decoded = sdk::logcodec::decodeLine(stored)) {
      text = *decoded;
    } else {
      // A line that doesn't decode is counted even when it isn't shown. Shown ones bypass --level
      // and --grep, but they do count towards --max.
      ++bad_;
      if (o_.showBad) emit("?? " + stored);
      return !done();
    }
    // A decoded line may hold line breaks (a pretty-printed body): it is one entry.
    if (!matches(text)) return true;
    // Colour is added after matching, so the escape codes can't affect the filters.
    emit(colored(text));
    return !done();
  }

  long bad() const { return bad_; }
  long printed() const { return printed_; }
  bool done() const { return o_.max >= 0 && printed_ >= o_.max; }

 private:
  // The markers a --level value stands for.
  std::vector<std::string> markersFor(std::string wanted) const {
    // With a table, the value is tried as a number, then as a level name, then as a marker, and a
    // later match replaces an earlier one. Example: "7+" loses its plus, becomes level 7, and
    // takes the markers of 7, 15, 31 and "All".
    bool andAbove = !wanted.empty() && wanted.back() == '+';
    if (andAbove) wanted.pop_back();
    std::optional<unsigned> level;
    if (table_) {
      std::string l = lower(wanted);
      if (l == "all")
        level = ~0u;
      else if (!l.empty() &&
               std::all_of(l.begin(), l.end(), [](unsigned char ch) { return std::isdigit(ch) != 0; }))
        level = static_cast<unsigned>(std::stoul(l));
      for (auto& [lv, name] : table_->names)
        if (lower(name) == l) level = lv;
      for (auto& [lv, marker] : table_->markers)
        if (marker == wanted) level = lv;
    }
    // Reached without a table, or when the table doesn't know the value.
    if (!level) return {wanted};  // a marker text as it appears in the lines
    std::vector<std::string> out;
    for (auto& [lv, marker] : table_->markers)
      if (andAbove ? lv >= *level : lv == *level) out.push_back(marker);
    if (out.empty()) usageError("the app's string table has no marker for level " + wanted);
    return out;
  }

  bool matches(const std::string& text) const {
    // One of the wanted markers anywhere in the text is enough, while --grep must hold in
    // addition.
    if (!levelMarkers_.empty() &&
        std::none_of(levelMarkers_.begin(), levelMarkers_.end(),
                     [&](const std::string& m) { return text.find(m) != std::string::npos; }))
      return false;
    if (o_.grep) {
      // The conditional makes a temporary string; binding it to a const reference keeps it alive
      // to the end of the block.
      const std::string& hay = o_.ignoreCase ? lower(text) : text;
      if (hay.find(needle_) == std::string::npos) return false;
    }
    return true;
  }

  static const char* colorOf(unsigned level) {
    // Must be tested first, because ~0u is also above 31. The other steps are lower bounds, so a
    // level of 20 gets the colour of 15.
    if (level == ~0u) return "\033[35m";
    if (level >= 31) return "\033[1;31m";
    if (level >= 15) return "\033[33m";
    if (level >= 7) return "\033[32m";
    if (level >= 3) return "\033[36m";
    return "\033[2m";
  }

  std::string colored(const std::string& text) const {
    if (!useColor_) return text;
    // Markers the table names, longest first; without a table, a leading [X] token by its letter.
    if (table_) {
      // The marker that appears earliest in the text wins, and at the same position the longer
      // one. With "[E" and "[E]" both found at 0, "[E]" is coloured whole.
      std::size_t bestAt = std::string::npos, bestLen = 0;
      unsigned bestLevel = 0;
      for (auto& [lv, marker] : table_->markers) {
        auto at = text.find(marker);
        if (at != std::string::npos && (at < bestAt || (at == bestAt && marker.size() > bestLen)))
          bestAt = at, bestLen = marker.size(), bestLevel = lv;
      }
      if (bestAt == std::string::npos) return text;
      return text.substr(0, bestAt) + colorOf(bestLevel) + text.substr(bestAt, bestLen) + "\033[0m" +
             text.substr(bestAt + bestLen);
    }
    if (text.size() >= 3 && text[0] == '[') {
      auto close = text.find(']');
      // The limit keeps a long bracketed text at the start of a line from being taken for a
      // marker. "[Error] x" closes at 6, and its E gives level 31; a letter not listed gets the
      // colour of ~0u.
      if (close != std::string::npos && close < 16) {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[1])));
        unsigned lv = c == 'E' ? 31 : c == 'W' ? 15 : c == 'I' ? 7 : c == 'D' ? 3 : c == 'V' ? 1 : ~0u;
        return std::string(colorOf(lv)) + text.substr(0, close + 1) + "\033[0m" + text.substr(close + 1);
      }
    }
    return text;
  }

  // Puts back the line break that splitLines removed. Writing by size keeps zero bytes inside the
  // text, and each call counts as one printed line however many breaks the entry holds.
  void emit(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    ++printed_;
  }

  const Options& o_;
  const Table* table_;
  bool useColor_ = false;
  std::string needle_;
  std::vector<std::string> levelMarkers_;
  long bad_ = 0, printed_ = 0;
};

// Returns the complete, non-empty lines and sets consumed to just past the last line break.
// Example: "ab\n\ncd" gives "ab" and consumed 4; the empty line is dropped but passed over, and
// "cd" is left for the next read.
std::vector<std::string> splitLines(const std::string& text, std::size_t& consumed) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) break;  // a line still being written: not yet
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  consumed = start;
  return out;
}

// A file that was written with scrambling off: no line decodes, and its text is readable.
bool looksPlain(const std::vector<std::string>& lines) {
  // No lines prove nothing, so an empty set is not called plain.
  if (lines.empty()) return false;
  for (const auto& l : lines)
    if (sdk::logcodec::decodeLine(l)) return false;
  // Unreadable bytes point to damaged scrambled lines, which should be counted as bad and not
  // printed as text.
  for (const auto& l : lines)
    if (!sdk::logcodec::isValidUtf8(l)) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  // Moves the caller's index on to the value, so the loop does not read it again as an option. The
  // value is taken as it stands, even when it begins with a dash.
  auto need = [&](std::size_t& i, const std::string& flag) -> std::string {
    if (i + 1 >= args.size()) usageError(flag + " needs a value");
    return args[++i];
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--device")
      o.device = need(i, a);
    else if (a == "--bundle-id")
      o.bundleId = need(i, a);
    else if (a == "--app")
      o.app = need(i, a);
    else if (a == "--date")
      o.date = need(i, a);
    else if (a == "--today")
      o.today = true;
    else if (a == "--tz")
      o.tz = need(i, a);
    else if (a == "--level")
      o.level = need(i, a);
    else if (a == "--grep")
      o.grep = need(i, a);
    else if (a == "-i" || a == "--ignore-case")
      o.ignoreCase = true;
    else if (a == "--max") {
      std::string v = need(i, a);
      char* end = nullptr;
      o.max = std::strtol(v.c_str(), &end, 10);
      // The second test catches text after the digits, as in "10x", where parsing stops at the x.
      if (!end || *end || o.max < 0) usageError("--max needs a number");
    } else if (a == "-f" || a == "--follow")
      o.follow = true;
    else if (a == "--raw")
      o.raw = true;
    else if (a == "--show-bad")
      o.showBad = true;
    else if (a == "--files")
      o.listFiles = true;
    else if (a == "--color" || a.rfind("--color=", 0) == 0) {
      o.color = a == "--color" ? need(i, a) : a.substr(8);
      if (o.color != "auto" && o.color != "always" && o.color != "never")
        usageError("--color takes auto, always or never");
    } else if (!a.empty() && a[0] == '-' && a != "-")
      usageError("unknown option " + a);
    else
      o.paths.push_back(a);
  }
  // Both set the same wanted day below, so one would silently replace the other.
  if (o.date && o.today) usageError("--date and --today exclude each other");
  if (o.device.empty() && o.paths.empty()) usageError("name a log folder or file, or a device with --device");

  std::optional<Table> table;
  if (!o.app.empty()) {
    table = loadTable(o.app);
    if (!table) usageError("no string table in " + o.app);
  }

  // Days are the device's days: its profile names the zone.
  std::string zoneName = o.tz;
  // An explicit --tz wins over the device's profile, and UTC is used when neither names a zone.
  if (zoneName.empty() && !o.device.empty()) {
    auto text = files::readText(files::joinPath(o.device, "device.json"));
    if (text) zoneName = platform::DeviceProfile::fromValue(Value::parseJson(*text)).timeZone;
  }
  if (zoneName.empty()) zoneName = "UTC";
  auto zone = platform::TimeZone::named(zoneName);
  if (!zone) usageError("unknown time zone " + zoneName);

  std::vector<std::string> roots = o.paths;
  if (!o.device.empty()) roots.push_back(deviceLogFolder(o));
  // Checked once here because collectFiles passes over missing roots without a word.
  for (const auto& r : roots)
    if (!files::exists(r)) usageError("no such file or folder: " + r);

  // A calendar day number in the chosen zone, so a file's time of day plays no part in the
  // comparison.
  std::optional<std::int64_t> wantedDay;
  if (o.date) {
    auto t = platform::dates::parse(*o.date, "yyyy-MM-dd", *zone);
    if (!t) usageError("--date wants yyyy-MM-dd, not " + *o.date);
    wantedDay = platform::dates::dayNumber(*t, *zone);
  }
  auto nowSeconds = [] {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  // Worked out once at the start, from the system clock.
  if (o.today) wantedDay = platform::dates::dayNumber(nowSeconds(), *zone);

  // Keeps the order it is given, so the result is still oldest first. Without a wanted day
  // everything passes.
  auto select = [&](std::vector<LogFile> all) {
    if (!wantedDay) return all;
    std::vector<LogFile> out;
    for (auto& f : all) {
      double when = f.day.value_or(f.created);
      if (platform::dates::dayNumber(when, *zone) == *wantedDay) out.push_back(std::move(f));
    }
    return out;
  };

  const Table* tablePtr = table ? &*table : nullptr;
  auto logFiles = select(collectFiles(roots, tablePtr, *zone));
  if (o.listFiles) {
    for (const auto& f : logFiles) std::printf("%s\n", f.path.c_str());
    return logFiles.empty() ? 1 : 0;
  }
  // With --follow an empty start is fine, since a file may appear later.
  if (logFiles.empty() && !o.follow) {
    std::fprintf(stderr, "sdk-logcat: no log files%s\n", wantedDay ? " for that day" : "");
    return 1;
  }

  // One printer serves all files, so --max and the count of bad lines apply to the whole run.
  Printer printer(o, tablePtr);
  // How far one file has been read. The offset stands just past the last complete line, and the
  // plain-or-scrambled decision is made once and kept for later reads.
  struct Cursor {
    std::string path;
    std::size_t offset = 0;
    bool plain = false;
    bool decided = false;
  };
  std::vector<Cursor> cursors;
  // Prints what was added to a file since the last call. Answers false only when --max is reached;
  // a file that can't be read at the moment answers true and is tried again on the next pass.
  auto readNew = [&](Cursor& c) -> bool {
    auto data = files::readText(c.path);
    if (!data) return true;
    if (data->size() < c.offset) c.offset = 0;  // the file was replaced
    std::string fresh = data->substr(c.offset);
    std::size_t consumed = 0;
    auto lines = splitLines(fresh, consumed);
    // Moves on by complete lines only. After "ab\ncd" the offset is 3, and when the file has grown
    // to "ab\ncdef\n" the next read gives "cdef" whole.
    c.offset += consumed;
    if (lines.empty()) return true;
    // Waits for the first batch that has lines. Deciding only once also keeps the note from being
    // repeated.
    if (!c.decided && !o.raw) {
      c.plain = looksPlain(lines);
      c.decided = true;
      if (c.plain) std::fprintf(stderr, "sdk-logcat: %s is not scrambled; shown as stored\n", c.path.c_str());
    }
    for (const auto& l : lines)
      if (!printer.line(l, c.plain)) return false;
    // Output to a pipe or file is buffered in blocks, so without this a reader of --follow would
    // not see new lines as they arrive.
    std::fflush(stdout);
    return true;
  };

  bool more = true;
  for (const auto& f : logFiles) {
    cursors.push_back({f.path});
    // Once the limit is reached the remaining files are not read, and the follow loop below is not
    // entered.
    if (more) more = readNew(cursors.back());
  }

  if (o.follow && more) {
    // Installed only for following, so that Ctrl-C ends the loop and the final flush and the
    // report on bad lines still happen. Otherwise the signals end the program as usual.
    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);
    while (!gStop && !printer.done()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      // New files (the next day's) join in date order.
      for (auto& f : select(collectFiles(roots, tablePtr, *zone)))
        if (std::none_of(cursors.begin(), cursors.end(), [&](const Cursor& c) { return c.path == f.path; }))
          cursors.push_back({f.path});
      // Runs after the new files were added, because adding to the vector while walking it would
      // invalidate the iteration. The break leaves only this pass; done() then ends the outer
      // loop.
      for (auto& c : cursors)
        if (!readNew(c)) break;
    }
  }
  // Comes before the report, so on a terminal the summary on stderr appears after the last log
  // line.
  std::fflush(stdout);
  if (printer.bad() > 0) {
    std::fprintf(stderr, "sdk-logcat: %ld line%s did not decode%s\n", printer.bad(),
                 printer.bad() == 1 ? "" : "s",
                 o.showBad ? " (shown marked \"?? \")" : "; --show-bad shows them");
    return 2;
  }
  return 0;
}
