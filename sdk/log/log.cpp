#include "sdk/log/log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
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
  // Only the queue reads the moment it set: other threads ask for the clock.
  if (queue_->isCurrent() && sendingMoment_) return *sendingMoment_;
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

namespace {
// Tags of copied arguments; anything else (lists, dictionaries, bytes, dates, errors, objects)
// stays a Value in the line's own list.
enum class ArgTag : char { kAbsent, kNull, kFalse, kTrue, kInt, kDouble, kText, kKept };
constexpr std::size_t kSegmentLines = 256;
constexpr std::size_t kMaxSpareSegments = 32;

template <class T>
void putRaw(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
template <class T>
T getRaw(std::string_view& in) {
  T v{};
  if (in.size() < sizeof v) {
    in = {};
    return v;
  }
  std::memcpy(&v, in.data(), sizeof v);
  in.remove_prefix(sizeof v);
  return v;
}
}  // namespace

void LogDestination::copyArgs(Pending& p, Segment& into) {
  std::string& out = into.bytes;
  std::size_t start = out.size();
  std::vector<Value> kept;
  for (auto& a : p.args) {
    switch (a.kind()) {
      case Value::Kind::Absent:
        out.push_back(char(ArgTag::kAbsent));
        break;
      case Value::Kind::Null:
        out.push_back(char(ArgTag::kNull));
        break;
      case Value::Kind::Bool:
        out.push_back(char(a.boolOr() ? ArgTag::kTrue : ArgTag::kFalse));
        break;
      case Value::Kind::Int:
        out.push_back(char(ArgTag::kInt));
        putRaw(out, a.intOr());
        break;
      case Value::Kind::Double:
        out.push_back(char(ArgTag::kDouble));
        putRaw(out, a.doubleOr());
        break;
      case Value::Kind::Text: {
        const std::string& t = *a.text();
        out.push_back(char(ArgTag::kText));
        putRaw(out, static_cast<std::uint64_t>(t.size()));
        out += t;
        break;
      }
      default:
        out.push_back(char(ArgTag::kKept));
        kept.push_back(std::move(a));
    }
  }
  p.args = std::move(kept);  // the caller's list is freed with the caller's line
  p.copiedArgs = true;
  p.argOffset = static_cast<std::uint32_t>(start);
  p.argSize = static_cast<std::uint32_t>(out.size() - start);
}

LogDestination::Pending::Pending(const Pending& o)
    : level(o.level),
      line(o.line),
      context(o.context),
      moment(o.moment),
      path(o.path),
      function(o.function),
      threadLabel(o.threadLabel),
      owned(o.owned ? std::make_unique<Owned>(*o.owned) : nullptr),
      message(o.message),
      format(o.format),
      args(o.args),
      copiedArgs(o.copiedArgs),
      argOffset(o.argOffset),
      argSize(o.argSize) {}

namespace {
const std::string kNoText;
}

const std::string& LogDestination::Pending::pathText() const {
  return path ? *path : owned ? owned->path : kNoText;
}
const std::string& LogDestination::Pending::functionText() const {
  return function ? *function : owned ? owned->function : kNoText;
}
const std::string& LogDestination::Pending::threadLabelText() const {
  return threadLabel ? *threadLabel : owned ? owned->threadLabel : kNoText;
}

std::string LogDestination::messageText(const Pending& p) const {
  if (p.message) return p.message->text();
  if (!p.copiedArgs) return formatWithValues(p.format, p.args);
  std::vector<Value> args;
  std::string_view in =
      sendingBytes_.substr(std::min<std::size_t>(p.argOffset, sendingBytes_.size()), p.argSize);
  std::size_t kept = 0;
  while (!in.empty()) {
    auto tag = static_cast<ArgTag>(in.front());
    in.remove_prefix(1);
    switch (tag) {
      case ArgTag::kAbsent:
        args.emplace_back();
        break;
      case ArgTag::kNull:
        args.push_back(Value::null());
        break;
      case ArgTag::kFalse:
      case ArgTag::kTrue:
        args.emplace_back(tag == ArgTag::kTrue);
        break;
      case ArgTag::kInt:
        args.emplace_back(static_cast<long long>(getRaw<std::int64_t>(in)));
        break;
      case ArgTag::kDouble:
        args.emplace_back(getRaw<double>(in));
        break;
      case ArgTag::kText: {
        auto n = static_cast<std::size_t>(getRaw<std::uint64_t>(in));
        n = std::min(n, in.size());
        args.emplace_back(in.substr(0, n));
        in.remove_prefix(n);
        break;
      }
      case ArgTag::kKept:
        args.push_back(kept < p.args.size() ? p.args[kept++] : Value());
        break;
    }
  }
  return formatWithValues(p.format, args);
}

void LogDestination::sendPending(const Pending& p) {
  sendingMoment_ = p.moment;
  send(p.level, messageText(p), p.threadLabelText(), p.pathText(), p.functionText(), p.line, p.context);
  sendingMoment_.reset();
}

void LogDestination::sendLines(const std::vector<Pending>& lines) {
  for (const auto& p : lines) sendPending(p);
}

void LogDestination::sendBatch() {
  {
    std::lock_guard lock(pendingMutex_);
    sending_.swap(pending_);
  }
  for (auto& segment : sending_) {
    sendingBytes_ = segment.bytes;
    sendLines(segment.lines);
    sendingBytes_ = {};
    segment.lines.clear();
    segment.bytes.clear();
  }
  std::lock_guard lock(pendingMutex_);
  // Segments go back with their storage, a few of them: a burst does not keep its peak for ever.
  for (auto& segment : sending_) {
    if (spare_.size() >= kMaxSpareSegments) break;
    spare_.push_back(std::move(segment));
  }
  sending_.clear();
}

void LogDestination::dispatch(Pending&& line) {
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
    if (post || pending_.back().lines.size() >= kSegmentLines) {
      if (spare_.empty()) {
        pending_.emplace_back();
        pending_.back().lines.reserve(kSegmentLines);
      } else {
        // The segment sent longest ago: its memory has left the queue thread's cache, so filling
        // it does not wait for that thread.
        pending_.push_back(std::move(spare_.front()));
        spare_.pop_front();
      }
    }
    Segment& segment = pending_.back();
    if (!line.message && !line.copiedArgs) copyArgs(line, segment);
    segment.lines.push_back(std::move(line));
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

FileLogDestination::FileLogDestination(std::string logDirectory)
    : writer_(std::make_unique<platform::SerialQueue>(queueLabel() + ".writer")),
      logDirectory_(std::move(logDirectory)) {
  if (logDirectory_.empty()) {
    // Without a caches folder (no app set up) there is nowhere to write: lines are dropped
    // rather than left in whatever the working folder happens to be.
    std::string caches = platform::Environment::shared().cachesDir();
    if (!caches.empty()) logDirectory_ = files::joinPath(caches, "FileLogDestination");
  }
  fileNameFormatter_.setPattern(LogTexts::current()->textOr("fmtLogFileName"));
  fileNameFormatter_.setTimeZone(logDeviceZone());
}

FileLogDestination::~FileLogDestination() {
  // The destination's queue goes after this body: lines it still makes must find the writer.
  LogDestination::flush();
  writer_->drain();
}

void FileLogDestination::flush() {
  LogDestination::flush();  // the lines made and handed to the writer...
  writer_->drain();         // ...and written
}

std::string FileLogDestination::send(unsigned level, const std::string& message, const std::string&,
                                     const std::string&, const std::string& function, unsigned line, long) {
  std::string text = baseLine(level, message, function, line);
  if (text.empty()) return text;
  std::string file = currentLogFile();
  double at = moment();
  // Behind whatever the writer still holds, so lines keep their order.
  writer_->sync([&] { appendTextAt(text, file, at); });
  return text;
}

bool FileLogDestination::addStoredLine(std::string& out, const std::string& text) const {
  if (encodeLines()) {
    auto encoded = logcodec::encodeLine(text);
    if (!encoded) return false;  // no random key: the line is dropped rather than stored plain
    out += *encoded;
  } else {
    out += text;
  }
  out.push_back('\n');
  return true;
}

void FileLogDestination::sendLines(const std::vector<Pending>& lines) {
  std::vector<Chunk> chunks;
  for (const auto& p : lines) {
    setSendingMoment(p.moment);
    std::string text = baseLine(p.level, messageText(p), p.functionText(), p.line);
    std::string file = text.empty() ? std::string() : currentLogFile();
    setSendingMoment(std::nullopt);
    if (file.empty()) continue;
    if (chunks.empty() || chunks.back().file != file) chunks.push_back({std::move(file), {}, {}, p.moment});
    Chunk& c = chunks.back();
    if (addStoredLine(c.bytes, text)) c.lineEnds.push_back(c.bytes.size());
  }
  if (chunks.empty()) return;
  writer_->async([self = std::static_pointer_cast<FileLogDestination>(shared_from_this()),
                  chunks = std::move(chunks)]() mutable { self->writeChunks(chunks); });
}

void FileLogDestination::writeChunks(std::vector<Chunk>& chunks) {
  for (const auto& c : chunks) {
    if (c.bytes.empty() || appendDataAt(c.bytes, c.file, c.moment)) continue;
    // The write as a whole failed: each line gets its own chance, so a failure loses only the
    // lines it must.
    std::size_t start = 0;
    for (std::size_t end : c.lineEnds) {
      appendDataAt(std::string_view(c.bytes).substr(start, end - start), c.file, c.moment);
      start = end;
    }
  }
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
  return appendTextAt(text, file, moment());
}

bool FileLogDestination::appendTextAt(const std::string& text, const std::string& file, double at) {
  if (file.empty()) return false;
  // One line is the text (or its scrambled form) and a line end, written together.
  std::string line;
  line.reserve(text.size() + 1);
  if (!addStoredLine(line, text)) return false;
  return appendDataAt(line, file, at);
}

bool FileLogDestination::appendData(std::string_view data, const std::string& file) {
  return appendDataAt(data, file, moment());
}

bool FileLogDestination::appendDataAt(std::string_view data, const std::string& file, double at) {
  if (file.empty()) return false;
  bool known;
  {
    std::lock_guard lock(fileCacheMutex_);
    known = file == existingFile_;
  }
  auto create = [&] {
    if (!files::createFileIfMissing(file)) return false;
    // The age rule reads this date; it follows the app's clock rather than the file system's.
    files::setCreationDate(file, at);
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
  std::atomic<std::uint64_t> generation{0};  // counts changes of `destinations`
};

LogState& state() {
  static LogState* s = new LogState();  // lives for the process; destinations may log at exit
  return *s;
}

// Call sites pass the same file, function and format texts every time. Each text is copied
// once into a set kept for the process, and queued lines point into it: no copy, allocation or
// reference count per line. Contents are what count (a caller may pass a buffer whose address
// comes back with other contents), and the set has a cap: past it, lines carry their own copies.
constexpr std::size_t kMaxKeptTexts = 8192;

class KeptTexts {
 public:
  // The kept copy of `text`, or nullptr once the set is full.
  const std::string* keep(std::string_view text) {
    std::lock_guard lock(mutex_);
    auto it = texts_.find(text);
    if (it != texts_.end()) return &*it;
    if (texts_.size() >= kMaxKeptTexts) return nullptr;
    return &*texts_.emplace(text).first;
  }

 private:
  std::mutex mutex_;
  // Nodes keep their addresses when the set grows.
  std::unordered_set<std::string, platform::StringHash, std::equal_to<>> texts_;
};

KeptTexts& keptTexts() {
  static KeptTexts* k = new KeptTexts();  // lines queued at exit still point into it
  return *k;
}

// A thread's memory of the call-site texts it has seen: by address, checked by contents.
struct SeenText {
  const void* key = nullptr;
  const std::string* original = nullptr;  // the kept copy of what the caller passed
  const std::string* made = nullptr;      // what the line uses (the short function name)
};
constexpr std::size_t kSeenSlots = 256;  // a power of two

template <class Make>
const std::string* seenText(std::array<SeenText, kSeenSlots>& seen, std::string_view text, const void* key,
                            Make make) {
  auto& slot = seen[(reinterpret_cast<std::uintptr_t>(key) >> 4) & (kSeenSlots - 1)];
  if (slot.key == key && slot.original && *slot.original == text) return slot.made;
  const std::string* original = keptTexts().keep(text);
  const std::string* made = original ? make(*original) : nullptr;
  if (made) slot = {key, original, made};
  return made;
}

const std::string* keptFormat(const std::string& format) {
  thread_local std::array<SeenText, kSeenSlots> seen;
  return seenText(seen, format, &format, [](const std::string& s) { return &s; });
}

const std::string* keptPath(std::string_view path) {
  thread_local std::array<SeenText, kSeenSlots> seen;
  return seenText(seen, path, path.data(), [](const std::string& s) { return &s; });
}

const std::string* keptShortName(std::string_view function) {
  thread_local std::array<SeenText, kSeenSlots> seen;
  return seenText(seen, function, function.data(),
                  [](const std::string& s) { return keptTexts().keep(Log::shortFunctionName(s)); });
}

std::shared_ptr<const std::vector<std::shared_ptr<LogDestination>>> snapshot() {
  std::lock_guard lock(state().mutex);
  return state().destinations;
}

// The label of the calling thread, kept; null on the main thread (no label) and when it could not
// be kept. A thread's label seldom changes, but it may (a thread renamed, a queue's task): it
// is checked each time, which costs nothing on the main thread.
const std::string* keptThreadLabel() {
  if (MainLoop::shared().isMainThread()) return nullptr;
  std::string label = Log::threadLabel();
  thread_local const std::string* last = nullptr;
  if (!last || *last != label) last = keptTexts().keep(label);
  return last;
}

// The destination list as this thread last read it: re-read (under the lock) only when it has
// changed since, so a line costs no lock and no reference count for it. A line logged while
// another is being handed over on the same thread (a destination's filter that logs) reads its
// own copy instead, so the list in use is never replaced under it.
class CurrentDestinations {
 public:
  CurrentDestinations() {
    thread_local std::shared_ptr<const std::vector<std::shared_ptr<LogDestination>>> cached;
    thread_local std::uint64_t cachedGeneration = ~std::uint64_t{0};
    thread_local int depth = 0;
    depth_ = &depth;
    if (depth++ > 0) {
      own_ = snapshot();
      list_ = own_.get();
      return;
    }
    if (state().generation.load(std::memory_order_acquire) != cachedGeneration) {
      std::lock_guard lock(state().mutex);
      cached = state().destinations;
      cachedGeneration = state().generation.load(std::memory_order_relaxed);
    }
    list_ = cached.get();
  }
  ~CurrentDestinations() { --*depth_; }
  CurrentDestinations(const CurrentDestinations&) = delete;
  CurrentDestinations& operator=(const CurrentDestinations&) = delete;
  const std::vector<std::shared_ptr<LogDestination>>& operator*() const { return *list_; }

 private:
  int* depth_;
  const std::vector<std::shared_ptr<LogDestination>>* list_;
  std::shared_ptr<const std::vector<std::shared_ptr<LogDestination>>> own_;
};

// Replaces the destination list; callers hold the lock.
void publish(std::shared_ptr<const std::vector<std::shared_ptr<LogDestination>>> next) {
  state().destinations = std::move(next);
  state().generation.fetch_add(1, std::memory_order_release);
}

}  // namespace

void Log::logLine(unsigned level, const char* path, const char* function, unsigned line, long context,
                  const std::string* format, std::vector<Value> args) {
  if (!format) return;
  CurrentDestinations current;
  const auto& dests = *current;
  if (dests.empty()) return;
  const std::string* kept = keptFormat(*format);
  // Past the cap the message owns a copy of its format.
  LogMessage message = kept ? LogMessage(std::string_view(*kept), nullptr, std::move(args))
                            : LogMessage(*format, std::move(args));
  dispatchAll(dests, level, path, function, line, context, message);
}

void Log::logEntry(unsigned level, const char* path, const char* function, unsigned line,
                   std::string_view formatEntry, std::vector<Value> args) {
  CurrentDestinations current;
  const auto& dests = *current;
  if (dests.empty()) return;
  auto texts = LogTexts::current();
  const std::string* format = texts->text(formatEntry);
  if (!format) return;
  const std::string* kept = keptFormat(*format);
  LogMessage message = kept ? LogMessage(std::string_view(*kept), nullptr, std::move(args))
                            : LogMessage(*format, std::move(args));
  dispatchAll(dests, level, path, function, line, 0, message);
}

void Log::dispatchAll(const std::vector<std::shared_ptr<LogDestination>>& dests, unsigned level,
                      const char* path, const char* function, unsigned line, long context,
                      LogMessage& message) {
  std::string_view pathText = path ? path : "", functionText = function ? function : "";
  // The destinations that take the line; almost always one or two.
  constexpr std::size_t kInline = 8;
  LogDestination* inlineTakers[kInline];
  std::vector<LogDestination*> moreTakers;
  std::size_t count = 0;
  for (const auto& d : dests) {
    if (!d->queue() || !d->shouldLog(level, pathText, functionText, message)) continue;
    if (count < kInline)
      inlineTakers[count] = d.get();
    else
      moreTakers.push_back(d.get());
    ++count;
  }
  if (count == 0) return;
  auto taker = [&](std::size_t i) { return i < kInline ? inlineTakers[i] : moreTakers[i - kInline]; };

  LogDestination::Pending p;
  p.level = level;
  p.threadLabel = keptThreadLabel();
  p.path = keptPath(pathText);
  p.function = keptShortName(functionText);
  if (!p.path || !p.function || (!p.threadLabel && !MainLoop::shared().isMainThread()))
    p.owned = std::make_unique<LogDestination::Pending::Owned>(LogDestination::Pending::Owned{
        std::string(pathText), shortFunctionName(functionText), threadLabel()});
  p.line = line;
  p.context = context;
  p.moment = MainLoop::shared().wallTime();
  if (count == 1 && message.ownedFormat_.empty() && !message.owner_) {
    // The one destination takes the arguments themselves; the format is a kept text.
    p.format = message.format_;
    p.args = std::move(message.args_);
    taker(0)->dispatch(std::move(p));
    return;
  }
  // Several destinations share one message, formatted once by whichever sends it first.
  p.message =
      message.ownedFormat_.empty()
          ? std::make_shared<const LogMessage>(message.format_, message.owner_, std::move(message.args_))
          : std::make_shared<const LogMessage>(std::move(message.ownedFormat_), std::move(message.args_));
  for (std::size_t i = 0; i + 1 < count; ++i) taker(i)->dispatch(LogDestination::Pending(p));
  taker(count - 1)->dispatch(std::move(p));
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
  publish(std::move(next));
  return true;
}

bool Log::removeDestination(const std::shared_ptr<LogDestination>& destination) {
  std::lock_guard lock(state().mutex);
  auto& cur = *state().destinations;
  auto it = std::find(cur.begin(), cur.end(), destination);
  if (it == cur.end()) return false;
  auto next = std::make_shared<std::vector<std::shared_ptr<LogDestination>>>(cur);
  next->erase(next->begin() + (it - cur.begin()));
  publish(std::move(next));
  return true;
}

void Log::removeAllDestinations() {
  std::lock_guard lock(state().mutex);
  publish(std::make_shared<const std::vector<std::shared_ptr<LogDestination>>>());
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
  std::string out(paren == std::string_view::npos ? function : function.substr(0, paren));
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
    old = state().destinations;
    publish(std::make_shared<const std::vector<std::shared_ptr<LogDestination>>>());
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
