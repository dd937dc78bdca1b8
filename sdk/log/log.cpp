#include "sdk/log/log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "platform/device/environment.h"
#include "platform/foundation/files.h"
#include "platform/foundation/thread_name.h"
#include "platform/security/crypto.h"
#include "sdk/log/log_format.h"
#include "sdk/log/log_line_codec.h"
#include "sdk/log/log_texts.h"

namespace sdk {

using platform::DateFormatter;
using platform::MainLoop;
using platform::TimeZone;
namespace files = platform::files;

// ---------------------------------------------------------------------------------------------
// Messages

LogMessage::LogMessage(std::string format, std::vector<Value> args)
    : ownedFormat_(std::move(format)), format_(ownedFormat_), args_(std::move(args)) {}

LogMessage::LogMessage(std::string_view format, std::shared_ptr<const void> owner, std::vector<Value> args)
    : owner_(std::move(owner)), format_(format), args_(std::move(args)) {}

const std::string& LogMessage::text() const {
  std::call_once(once_, [this] { text_ = formatWithValues(format_, args_); });
  return text_;
}

const std::string& LogLevelTexts::forLevel(unsigned level) const {
  static const std::string kNone;
  switch (level) {
    case 31:
      return level31;
    case 15:
      return level15;
    case 7:
      return level7;
    case 3:
      return level3;
    case 1:
      return level1;
    case LogLevel::kAll:
      return levelAll;
    default:
      return kNone;
  }
}

void LogLevelTexts::fill(std::string_view prefix) {
  auto texts = LogTexts::current();
  auto entry = [&](const char* suffix) { return texts->textOr(std::string(prefix) + suffix); };
  level31 = entry("31");
  level15 = entry("15");
  level7 = entry("7");
  level3 = entry("3");
  level1 = entry("1");
  levelAll = entry("All");
}

std::shared_ptr<const TimeZone> logDeviceZone() {
  // The device profile names the zone; an unknown name falls back to the platform default.
  const std::string& name = platform::Environment::shared().profile().timeZone;
  if (!name.empty())
    if (auto z = TimeZone::named(name)) return z;
  return TimeZone::defaultZone();
}

// ---------------------------------------------------------------------------------------------
// Destinations

LogDestination::LogDestination() {
  auto texts = LogTexts::current();
  std::string label = formatWithValues(texts->textOr("fmtLogQueueLabel"),
                                       std::vector<Value>{Value(platform::crypto::uuidString())});
  queue_ = std::make_unique<platform::SerialQueue>(std::move(label));
  levelNames_.fill("logLevelName");
  levelMarkers_.fill("logLevelMarker");
  deviceZone_ = logDeviceZone();
}

LogDestination::~LogDestination() = default;

const std::string& LogDestination::queueLabel() const {
  return queue_->label();
}

bool LogDestination::shouldLog(unsigned level, std::string_view, std::string_view, const LogMessage&) const {
  return minLevel() <= level;
}

double LogDestination::moment() const {
  if (sendingMoment_ && queue_->isCurrent()) return *sendingMoment_;
  return MainLoop::shared().wallTime();
}

std::string LogDestination::formatNow(const std::string& format, std::shared_ptr<const TimeZone> zone) {
  if (!zone) zone = deviceZone_;
  double t = moment();
  // Lines come in bursts: within one millisecond a pattern that is no finer than milliseconds
  // gives the same text.
  double ms = std::floor(t * 1000.0);
  bool sameInput = zone == formatter_.timeZone() && format == formatter_.pattern();
  if (sameInput && ms == dateCacheMs_ && dateCacheValid_) return dateCacheText_;
  if (!sameInput) {
    formatter_.setTimeZone(zone);
    formatter_.setPattern(format);
    std::size_t run = 0, longest = 0;
    for (char c : format) longest = std::max(longest, run = c == 'S' ? run + 1 : 0);
    dateCacheable_ = longest <= 3;
  }
  dateCacheText_ = formatter_.format(t);
  dateCacheMs_ = ms;
  dateCacheValid_ = dateCacheable_;
  return dateCacheText_;
}

std::string LogDestination::baseLine(unsigned level, const std::string& message, const std::string& function,
                                     unsigned line) {
  auto texts = LogTexts::current();
  const std::string* fmt = texts->text("fmtLogLine");
  if (!fmt) return {};
  std::vector<Value> args{Value(levelMarker(level)), Value(formatNow(texts->textOr("fmtLogDate"))),
                          Value(function), Value(std::to_string(line)), Value(message)};
  return formatWithValues(*fmt, args);
}

std::string LogDestination::send(unsigned level, const std::string& message, const std::string&,
                                 const std::string&, const std::string& function, unsigned line, long) {
  return baseLine(level, message, function, line);
}

void LogDestination::flush() {
  queue_->drain();
}

void LogDestination::sendPending(const Pending& p) {
  sendingMoment_ = p.moment;
  static const std::string kNoPath;
  send(p.level, p.message->text(), p.threadLabel, p.path ? *p.path : kNoPath,
       p.function ? *p.function : kNoPath, p.line, p.context);
  sendingMoment_.reset();
}

void LogDestination::sendBatch() {
  {
    std::lock_guard lock(pendingMutex_);
    sending_.swap(pending_);
  }
  for (const auto& p : sending_) sendPending(p);
  // Kept with its capacity: the next swap hands it to the loggers.
  sending_.clear();
}

void LogDestination::dispatch(Pending line) {
  if (!asynchronous()) {
    // Behind any batch already queued, so the order of lines holds across the two modes.
    auto self = shared_from_this();
    queue_->sync([self, &line] { self->sendPending(line); });
    return;
  }
  bool post;
  {
    std::lock_guard lock(pendingMutex_);
    post = pending_.empty();
    pending_.push_back(std::move(line));
  }
  if (post) queue_->async([self = shared_from_this()] { self->sendBatch(); });
}

ConsoleLogDestination::ConsoleLogDestination() = default;

std::string ConsoleLogDestination::send(unsigned level, const std::string& message, const std::string&,
                                        const std::string&, const std::string&, unsigned, long) {
  auto texts = LogTexts::current();
  const std::string* fmt = texts->text("fmtConsoleLine");
  if (!fmt) return {};
  std::vector<Value> args{Value(levelMarker(level)), Value(formatNow(texts->textOr("fmtLogDate"))),
                          Value(message)};
  std::string text = formatWithValues(*fmt, args);
  if (output_) {
    output_(text);
  } else {
    std::string out = text + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  }
  return text;
}

FileLogDestination::FileLogDestination(std::string logDirectory) : logDirectory_(std::move(logDirectory)) {
  if (logDirectory_.empty()) {
    // Without a caches folder (no app set up) there is nowhere to write: lines are dropped
    // rather than left in whatever the working folder happens to be.
    std::string caches = platform::Environment::shared().cachesDir();
    if (!caches.empty()) logDirectory_ = files::joinPath(caches, "FileLogDestination");
  }
  fileNameFormatter_.setPattern(LogTexts::current()->textOr("fmtLogFileName"));
  fileNameFormatter_.setTimeZone(logDeviceZone());
}

std::string FileLogDestination::send(unsigned level, const std::string& message, const std::string&,
                                     const std::string&, const std::string& function, unsigned line, long) {
  std::string text = baseLine(level, message, function, line);
  if (!text.empty()) appendText(text, currentLogFile());
  return text;
}

std::string FileLogDestination::fileNameFor(double moment) const {
  return fileNameFormatter_.format(moment);
}

std::string FileLogDestination::currentLogFile() {
  if (logDirectory_.empty()) return {};
  double now = moment();
  // Busy moments write many lines a second; a name pattern without fractions of a second gives
  // the same name for the whole second.
  bool cacheable = fileNameFormatter_.pattern().find('S') == std::string::npos;
  double second = std::floor(now);
  std::lock_guard lock(fileCacheMutex_);
  if (!cacheable || second != cachedSecond_ || cachedFile_.empty()) {
    cachedFile_ = files::joinPath(logDirectory_, fileNameFor(now));
    cachedSecond_ = second;
  }
  return cachedFile_;
}

bool FileLogDestination::appendText(const std::string& text, const std::string& file) {
  if (file.empty()) return false;
  // One line is the text (or its scrambled form) and a line end, written together.
  std::string line;
  if (encodeLines()) {
    auto encoded = logcodec::encodeLine(text);
    if (!encoded) return false;  // no random key: the line is dropped rather than stored plain
    line = std::move(*encoded);
  } else {
    line.reserve(text.size() + 1);
    line.append(text);
  }
  line.push_back('\n');
  return appendData(line, file);
}

bool FileLogDestination::appendData(std::string_view data, const std::string& file) {
  if (file.empty()) return false;
  bool known;
  {
    std::lock_guard lock(fileCacheMutex_);
    known = file == existingFile_;
  }
  auto create = [&] {
    if (!files::createFileIfMissing(file)) return false;
    // The age rule reads this date; it follows the app's clock rather than the file system's.
    files::setCreationDate(file, moment());
    return true;
  };
  if (!known && !files::exists(file) && !create()) return false;
  // One O_APPEND write of exactly these bytes: a reader never sees half a line and concurrent
  // writers never interleave inside one.
  bool ok = files::appendBytes(file, data, syncAfterWrite());
  // The folder went since the last line (the caches folder was purged): make it again, so
  // this line is not lost.
  if (!ok && known && !files::exists(file) && create()) ok = files::appendBytes(file, data, syncAfterWrite());
  std::lock_guard lock(fileCacheMutex_);
  // A file deleted behind our back is made again by the append itself, only without its
  // recorded creation date; one check per file is enough.
  existingFile_ = ok ? file : std::string();
  return ok;
}

std::vector<std::string> FileLogDestination::logFiles() const {
  std::vector<std::pair<double, std::string>> found;
  if (logDirectory_.empty() || !files::isDirectory(logDirectory_)) return {};
  for (const auto& name : files::listDirectory(logDirectory_)) {
    if (name.empty() || name[0] == '.') continue;
    std::string path = files::joinPath(logDirectory_, name);
    if (files::isDirectory(path)) continue;
    found.emplace_back(files::creationDate(path).value_or(0), path);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second > b.second;
  });
  std::vector<std::string> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

std::string FileLogDestination::readLogFile(const std::string& file) const {
  auto text = files::readText(file);
  if (!text) return {};
  if (!encodeLines()) return *text;
  std::string out;
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string_view piece(text->data() + start, end - start);
    if (!piece.empty())
      if (auto line = logcodec::decodeLine(piece)) {
        out += *line;
        out += '\n';
      }
    start = end + 1;
  }
  return out;
}

std::string FileLogDestination::allLogsText() const {
  const std::string& header = LogTexts::current()->textOr("fmtLogFileHeader");
  std::string out;
  for (const auto& file : logFiles()) {
    std::string text = readLogFile(file);
    if (text.empty()) continue;
    out += formatWithValues(header, std::vector<Value>{Value(files::fileName(file))});
    out += text;
    out += '\n';
  }
  return out;
}

std::string FileLogDestination::allLogsRawText() const {
  const std::string& header = LogTexts::current()->textOr("fmtLogFileHeader");
  std::string out;
  for (const auto& file : logFiles()) {
    auto text = files::readText(file);
    if (!text || text->empty()) continue;
    out += formatWithValues(header, std::vector<Value>{Value(files::fileName(file))});
    out += *text;
    out += '\n';
  }
  return out;
}

std::string FileLogDestination::logTextForDate(std::optional<platform::Date> date) const {
  if (!date || logDirectory_.empty()) return {};
  return readLogFile(files::joinPath(logDirectory_, fileNameFor(date->secondsSince1970)));
}

std::vector<platform::Date> FileLogDestination::logDates() const {
  std::vector<platform::Date> out;
  for (const auto& file : logFiles())
    if (auto t = fileNameFormatter_.parse(files::fileName(file))) out.push_back(platform::Date{*t});
  std::sort(out.begin(), out.end(), [](auto a, auto b) { return a.secondsSince1970 > b.secondsSince1970; });
  return out;
}

void FileLogDestination::deleteOldLogs() {
  int days = maxAgeDays();
  if (days < 1) return;
  double cutoff = MainLoop::shared().wallTime() - static_cast<double>(days) * 86400.0;
  for (const auto& file : logFiles()) {
    auto created = files::creationDate(file);
    if (created && *created < cutoff && files::removeFile(file)) {
      std::lock_guard lock(fileCacheMutex_);
      if (existingFile_ == file) existingFile_.clear();
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The front

namespace {

struct LogState {
  std::mutex mutex;
  // Copy-on-write so logging threads take the lock only to copy a pointer.
  std::shared_ptr<const std::vector<std::shared_ptr<LogDestination>>> destinations =
      std::make_shared<const std::vector<std::shared_ptr<LogDestination>>>();
  std::shared_ptr<ConsoleLogDestination> console;
  std::shared_ptr<FileLogDestination> file;
};

LogState& state() {
  static LogState* s = new LogState();  // lives for the process; destinations may log at exit
  return *s;
}

// Call sites pass the same file and function literals every time; their texts (the function's
// short form) are made once per thread and shared by the lines. The text is compared too, since
// a caller may pass a buffer whose address comes back with other contents.
template <class Make>
std::shared_ptr<const std::string> cachedText(
    std::unordered_map<const char*, std::pair<std::string, std::shared_ptr<const std::string>>>& cache,
    const char* text, Make make) {
  const char* key = text ? text : "";
  if (cache.size() > 4096) cache.clear();
  auto& slot = cache[key];
  if (!slot.second || slot.first != key) {
    slot.first = key;
    slot.second = std::make_shared<const std::string>(make(key));
  }
  return slot.second;
}

using TextCache = std::unordered_map<const char*, std::pair<std::string, std::shared_ptr<const std::string>>>;

std::shared_ptr<const std::string> cachedShortName(const char* function) {
  thread_local TextCache cache;
  return cachedText(cache, function, [](const char* f) { return Log::shortFunctionName(f); });
}

std::shared_ptr<const std::string> cachedPath(const char* path) {
  thread_local TextCache cache;
  return cachedText(cache, path, [](const char* p) { return std::string(p); });
}

std::shared_ptr<const std::vector<std::shared_ptr<LogDestination>>> snapshot() {
  std::lock_guard lock(state().mutex);
  return state().destinations;
}

}  // namespace

void Log::logLine(unsigned level, const char* path, const char* function, unsigned line, long context,
                  const std::string* format, std::vector<Value> args) {
  if (!format) return;
  auto dests = snapshot();
  if (dests->empty()) return;
  // Callers log the same few formats over and over: a per-thread copy of each is shared by the
  // messages (checked by content, since the caller's string may change or go).
  thread_local std::unordered_map<const std::string*, std::shared_ptr<const std::string>> formats;
  if (formats.size() > 256) formats.clear();
  auto& kept = formats[format];
  if (!kept || *kept != *format) kept = std::make_shared<const std::string>(*format);
  std::string_view text(*kept);
  dispatchAll(*dests, level, path, function, line, context,
              std::make_shared<const LogMessage>(text, kept, std::move(args)));
}

void Log::logEntry(unsigned level, const char* path, const char* function, unsigned line,
                   std::string_view formatEntry, std::vector<Value> args) {
  auto dests = snapshot();
  if (dests->empty()) return;
  auto texts = LogTexts::current();
  const std::string* format = texts->text(formatEntry);
  if (!format) return;
  dispatchAll(*dests, level, path, function, line, 0,
              std::make_shared<const LogMessage>(*format, std::move(texts), std::move(args)));
}

void Log::dispatchAll(const std::vector<std::shared_ptr<LogDestination>>& dests, unsigned level,
                      const char* path, const char* function, unsigned line, long context,
                      std::shared_ptr<const LogMessage> message) {
  std::string label;
  std::shared_ptr<const std::string> shortName, pathText;
  bool prepared = false;
  double moment = 0;
  for (const auto& d : dests) {
    if (!d->queue() || !d->shouldLog(level, path ? path : "", function ? function : "", *message)) continue;
    if (!prepared) {
      label = threadLabel();
      shortName = cachedShortName(function);
      pathText = cachedPath(path);
      moment = MainLoop::shared().wallTime();
      prepared = true;
    }
    d->dispatch({level, message, label, pathText, shortName, line, context, moment});
  }
}

bool Log::addDestination(const std::shared_ptr<LogDestination>& destination) {
  if (!destination) return false;
  // Lines still queued when the program ends are written before the statics they use go
  // (handlers registered now run before the destructors of what was built earlier).
  static std::once_flag atExit;
  std::call_once(atExit, [] { std::atexit([] { Log::flush(); }); });
  std::lock_guard lock(state().mutex);
  auto& cur = *state().destinations;
  if (std::find(cur.begin(), cur.end(), destination) != cur.end()) return false;
  auto next = std::make_shared<std::vector<std::shared_ptr<LogDestination>>>(cur);
  next->push_back(destination);
  state().destinations = std::move(next);
  return true;
}

bool Log::removeDestination(const std::shared_ptr<LogDestination>& destination) {
  std::lock_guard lock(state().mutex);
  auto& cur = *state().destinations;
  auto it = std::find(cur.begin(), cur.end(), destination);
  if (it == cur.end()) return false;
  auto next = std::make_shared<std::vector<std::shared_ptr<LogDestination>>>(cur);
  next->erase(next->begin() + (it - cur.begin()));
  state().destinations = std::move(next);
  return true;
}

void Log::removeAllDestinations() {
  std::lock_guard lock(state().mutex);
  state().destinations = std::make_shared<const std::vector<std::shared_ptr<LogDestination>>>();
}

unsigned Log::destinationCount() {
  return static_cast<unsigned>(snapshot()->size());
}

std::vector<std::shared_ptr<LogDestination>> Log::destinations() {
  return *snapshot();
}

void Log::flush() {
  for (const auto& d : *snapshot()) d->flush();
}

std::string Log::threadLabel() {
  if (MainLoop::shared().isMainThread()) return {};
  std::string label = platform::SerialQueue::currentLabel();
  if (!label.empty()) return label;
  return platform::currentThreadName();
}

std::string Log::shortFunctionName(std::string_view function) {
  auto paren = function.find('(');
  std::string_view name = paren == std::string_view::npos ? function : function.substr(0, paren);
  // The compiler's full name starts with the return type for most functions and without one for
  // constructors, destructors and conversions: the type is dropped, so a function reads the same
  // in every line whatever it returns. The type ends at the last space outside brackets (a
  // method name such as -[Core pay:] keeps its own) and before an operator's name.
  std::size_t end = std::min(name.size(), name.find("operator"));
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t i = 0; i < end; ++i) {
    char c = name[i];
    if (c == '<' || c == '[' || c == '(')
      ++depth;
    else if ((c == '>' || c == ']' || c == ')') && depth > 0)
      --depth;
    else if (c == ' ' && depth == 0)
      start = i + 1;
  }
  std::string out(name.substr(start));
  out += "()";
  return out;
}

void Log::configureLogging() {
  removeAllDestinations();
  auto console = std::make_shared<ConsoleLogDestination>();
  console->setMinLevel(LogLevel::kError);
  addDestination(console);
  auto file = std::make_shared<FileLogDestination>();
  file->setMinLevel(0);
  file->setMaxAgeDays(7);
  file->setEncodeLines(true);
  addDestination(file);
  {
    std::lock_guard lock(state().mutex);
    state().console = console;
    state().file = file;
  }
  file->deleteOldLogs();
}

std::shared_ptr<ConsoleLogDestination> Log::consoleDestination() {
  std::lock_guard lock(state().mutex);
  return state().console;
}

std::shared_ptr<FileLogDestination> Log::fileDestination() {
  std::lock_guard lock(state().mutex);
  return state().file;
}

void Log::resetForTesting() {
  std::shared_ptr<const std::vector<std::shared_ptr<LogDestination>>> old;
  std::shared_ptr<ConsoleLogDestination> console;
  std::shared_ptr<FileLogDestination> file;
  {
    std::lock_guard lock(state().mutex);
    old = std::exchange(state().destinations,
                        std::make_shared<const std::vector<std::shared_ptr<LogDestination>>>());
    console = std::exchange(state().console, nullptr);
    file = std::exchange(state().file, nullptr);
  }
  // Lines already queued are written before the destinations go.
  for (const auto& d : *old) d->flush();
  if (console) console->flush();
  if (file) file->flush();
  LogTexts::reset();
}

}  // namespace sdk
