#include "sdk/log/log.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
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
// Arguments

LogArg::LogArg(unsigned long long i) {
  if (i > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) {
    kind_ = Kind::kDouble;
    double_ = static_cast<double>(i);
  } else {
    kind_ = Kind::kInt;
    int_ = static_cast<std::int64_t>(i);
  }
}

Value LogArg::toValue(bool move) const {
  switch (kind_) {
    case Kind::kBool:
      return Value(int_ != 0);
    case Kind::kInt:
      return Value(static_cast<long long>(int_));
    case Kind::kDouble:
      return Value(double_);
    case Kind::kText:
      return Value(textValue());
    case Kind::kValue:
      return *value_;
    case Kind::kMovableValue:
      return move ? std::move(*value()) : *value_;
  }
  return Value();
}

// Matches exact values, not ranges: a level of 5 finds no case and gives the empty text.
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

// Entry names are the prefix and suffix joined: "logLevelMarker" and "15" look up
// "logLevelMarker15".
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
  // The UUID tells the queues of two destinations apart; threadLabel reports this label for lines
  // logged from the queue itself.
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

bool LogDestination::shouldLog(unsigned level, std::string_view, std::string_view, std::string_view) const {
  return minLevel() <= level;
}

double LogDestination::moment() const {
  // Only the queue reads the moment it set: other threads ask for the clock.
  if (queue_->isCurrent() && sendingMoment_) return *sendingMoment_;
  return MainLoop::shared().wallTime();
}

// Uses the formatter and the cached text without a lock, which relies on running on the
// destination's queue, as sendPending does. Times 12.3456 and 12.3459 both give 12345 ms, so the
// second call returns the cached text.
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
    // Finds the longest run of S in the pattern. "ss.SSS" gives 3 and may be cached; "ss.SSSS"
    // gives 4, finer than the millisecond key, so each call formats anew.
    std::size_t run = 0, longest = 0;
    for (char c : format) longest = std::max(longest, run = c == 'S' ? run + 1 : 0);
    dateCacheable_ = longest <= 3;
  }
  dateCacheText_ = formatter_.format(t);
  dateCacheMs_ = ms;
  dateCacheValid_ = dateCacheable_;
  return dateCacheText_;
}

// The format text has to expect marker, date, function, line number and message in this order. A
// missing format gives an empty line, which the file destination does not write.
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
  // Every line whose call has returned has its number: when the queue has sent as many, there
  // is nothing to wait for but the tasks already queued.
  if (nextNumber_.load() == sentCount_.load(std::memory_order_acquire)) {
    queue_->drain();
    return;
  }
  queue_->sync([this] { sendQueued(); });
}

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
const std::string& LogDestination::Pending::formatText() const {
  return format ? *format : owned ? owned->format : kNoText;
}

std::string LogDestination::messageText(const Pending& p) const {
  return formatWithValues(p.formatText(), p.args);
}

void LogDestination::sendPending(const Pending& p) {
  sendingMoment_ = p.moment;
  send(p.level, messageText(p), p.threadLabelText(), p.pathText(), p.functionText(), p.line, p.context);
  sendingMoment_.reset();
}

void LogDestination::sendLines(const std::vector<Pending>& lines) {
  for (const auto& p : lines) sendPending(p);
}

ConsoleLogDestination::ConsoleLogDestination() = default;

// Takes three values, without function and line number. When output_ is set it receives the line
// instead of stdout, without a line end.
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

// Newest first by creation date, with equal dates ordered by path, descending. A file without a
// date counts as 0 and sorts behind the dated ones.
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

// The encodeLines() setting at the time of reading decides how the file is read. Each encoded line
// is decoded by itself, so one that does not decode is skipped and the rest still come out. A last
// line without a line end is read as well.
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

// Joins the files newest first, each under a header with its file name. A file that yields no text
// is left out together with its header.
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

// Has the layout of allLogsText, but encoded lines stay as they are stored.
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

// Rebuilds the file name from the date with the formatter used for writing, so any moment that
// formats to the same name finds the same file.
std::string FileLogDestination::logTextForDate(std::optional<platform::Date> date) const {
  if (!date || logDirectory_.empty()) return {};
  return readLogFile(files::joinPath(logDirectory_, fileNameFor(date->secondsSince1970)));
}

// Dates come from the file names, not the recorded creation dates, and a name the pattern cannot
// parse is left out. logFiles orders by creation date, hence the second sort.
std::vector<platform::Date> FileLogDestination::logDates() const {
  std::vector<platform::Date> out;
  for (const auto& file : logFiles())
    if (auto t = fileNameFormatter_.parse(files::fileName(file))) out.push_back(platform::Date{*t});
  std::sort(out.begin(), out.end(), [](auto a, auto b) { return a.secondsSince1970 > b.secondsSince1970; });
  return out;
}

// An age below 1 turns deletion off. With 7 days the cutoff lies 604800 seconds back. A file whose
// creation date cannot be read is kept.
void FileLogDestination::deleteOldLogs() {
  int days = maxAgeDays();
  if (days < 1) return;
  double cutoff = MainLoop::shared().wallTime() - static_cast<double>(days) * 86400.0;
  for (const auto& file : logFiles()) {
    auto created = files::creationDate(file);
    if (created && *created < cutoff && files::removeFile(file)) {
      std::lock_guard lock(fileCacheMutex_);
      // Once forgotten, the file goes through create again on the next write to it, which records
      // a new creation date.
      if (existingFile_ == file) existingFile_.clear();
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The rings: one per thread and destination, one writer (the thread) and one reader (the queue)

namespace {

constexpr std::size_t kRingBytes = 128 * 1024;  // some 900 lines of a few short arguments
// Longer texts are kept as values, so one line never takes a large part of a ring.
constexpr std::size_t kMaxCopiedText = 2048;
// A line whose record would be bigger (very many arguments) is handed over in one allocation.
constexpr std::size_t kMaxRecordBytes = kRingBytes / 4;
static_assert((kRingBytes & (kRingBytes - 1)) == 0 && (kMaxRecordBytes & (kMaxRecordBytes - 1)) == 0,
              "ring sizes are powers of two");
constexpr std::size_t kBatchLines = 256;
constexpr std::size_t kCacheLine = 64;
constexpr std::size_t kPrefetchBytes = 8 * kCacheLine;  // a few lines of a few arguments

// Asks for a cache line to be owned by this core (not only read, which would still make the
// write wait for the other core to give it up).
inline void prefetchForWriting(const void* p) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p, 1, 3);
#endif
}
// A full ring: the caller first yields to the queue, then sleeps in short steps until there is room.
constexpr int kSpinsBeforeSleeping = 64;
constexpr auto kFullRingSleep = std::chrono::microseconds(50);

enum class RecordKind : std::uint32_t {
  kLine,     // header, then the arguments
  kSkip,     // the rest of the ring is unused; the next record starts at its beginning
  kBoxed,    // header, then the address of a Pending made on the heap
  kRemoved,  // a record already taken apart (a ring emptied while it is destroyed)
};

struct RecordHeader {
  std::uint32_t size;  // of the whole record, a multiple of kRecordAlign
  RecordKind kind;
  std::uint64_t number;  // the line's place among the destination's lines
  double moment;
  std::int64_t context;
  const std::string* path;
  const std::string* function;
  const std::string* threadLabel;
  const std::string* format;
  std::uint32_t level;
  std::uint32_t line;
  std::uint32_t argsEnd;  // where the arguments end, from the record's start
  std::uint32_t unused;
};
constexpr std::size_t kRecordAlign = 8;
static_assert(alignof(Value) <= kRecordAlign && alignof(RecordHeader) <= kRecordAlign);
static_assert(sizeof(RecordHeader) % kRecordAlign == 0);
// A skip record may be as short as its size and kind: the rest of the header is read only for
// the others.
constexpr std::size_t kSkipBytes = sizeof(std::uint32_t) + sizeof(RecordKind);
static_assert(kSkipBytes == kRecordAlign);

RecordHeader readHeader(const char* at) {
  RecordHeader h{};
  std::memcpy(&h, at, kSkipBytes);
  if (h.kind != RecordKind::kSkip) std::memcpy(&h, at, sizeof h);
  return h;
}

// Tags of the arguments in a record.
enum class ArgTag : unsigned char { kAbsent, kNull, kFalse, kTrue, kInt, kDouble, kText, kValue };

constexpr std::size_t alignUp(std::size_t n) {
  return (n + kRecordAlign - 1) & ~(kRecordAlign - 1);
}

// Writes the arguments of a record, or with no output only counts their bytes; the same code
// does both so the count is exact.
class ArgWriter {
 public:
  explicit ArgWriter(char* out, std::size_t start) : out_(out), at_(start), complete_(start) {}
  std::size_t end() const { return at_; }
  std::size_t complete() const { return complete_; }  // the end of the last whole argument

  void add(const LogArg& a, bool mayMove) {
    put(a, mayMove);
    complete_ = at_;
  }

 private:
  void put(const LogArg& a, bool mayMove) {
    switch (a.kind()) {
      case LogArg::Kind::kBool:
        tag(a.intValue() ? ArgTag::kTrue : ArgTag::kFalse);
        return;
      case LogArg::Kind::kInt:
        tag(ArgTag::kInt);
        raw(a.intValue());
        return;
      case LogArg::Kind::kDouble:
        tag(ArgTag::kDouble);
        raw(a.doubleValue());
        return;
      case LogArg::Kind::kText:
        text(a.textValue(), nullptr);
        return;
      case LogArg::Kind::kValue:
      case LogArg::Kind::kMovableValue:
        value(*a.value(), mayMove && a.kind() == LogArg::Kind::kMovableValue);
        return;
    }
  }
  void tag(ArgTag t) {
    if (out_) out_[at_] = static_cast<char>(t);
    ++at_;
  }
  template <class T>
  void raw(T v) {
    if (out_) std::memcpy(out_ + at_, &v, sizeof v);
    at_ += sizeof v;
  }
  void text(std::string_view t, Value* movable) {
    if (t.size() > kMaxCopiedText) {
      keep(movable ? std::move(*movable) : Value(t));
      return;
    }
    tag(ArgTag::kText);
    raw(static_cast<std::uint32_t>(t.size()));
    if (out_) std::memcpy(out_ + at_, t.data(), t.size());
    at_ += t.size();
  }
  void value(Value& v, bool mayMove) {
    switch (v.kind()) {
      case Value::Kind::Absent:
        return tag(ArgTag::kAbsent);
      case Value::Kind::Null:
        return tag(ArgTag::kNull);
      case Value::Kind::Bool:
        return tag(v.boolOr() ? ArgTag::kTrue : ArgTag::kFalse);
      case Value::Kind::Int:
        tag(ArgTag::kInt);
        return raw(static_cast<std::int64_t>(v.intOr()));
      case Value::Kind::Double:
        tag(ArgTag::kDouble);
        return raw(v.doubleOr());
      case Value::Kind::Text:
        return text(*v.text(), mayMove ? &v : nullptr);
      default:
        // Lists, dictionaries, bytes, dates, errors, objects: formatted as values on the queue.
        keep(mayMove ? std::move(v) : Value(v));
    }
  }
  void keep(Value&& v) {
    tag(ArgTag::kValue);
    at_ = alignUp(at_);
    if (out_) new (out_ + at_) Value(std::move(v));
    at_ += sizeof(Value);
  }
  char* out_;
  std::size_t at_;
  std::size_t complete_;
};

std::size_t argBytes(const LogArg* args, std::size_t count) {
  ArgWriter counter(nullptr, sizeof(RecordHeader));
  for (std::size_t i = 0; i < count; ++i) {
    // Counting never moves; a text kept as a value takes the same room either way.
    const LogArg& a = args[i];
    if (a.kind() == LogArg::Kind::kMovableValue)
      counter.add(LogArg(static_cast<const Value&>(*a.value())), false);
    else
      counter.add(a, false);
  }
  return counter.end() - sizeof(RecordHeader);
}

template <class T>
T readRaw(const char*& in) {
  T v;
  std::memcpy(&v, in, sizeof v);
  in += sizeof v;
  return v;
}

// Takes a record apart into `out` and destroys what it kept; `out` null only destroys.
void takeRecord(char* record, LogDestination::Pending* out) {
  RecordHeader h;
  std::memcpy(&h, record, sizeof h);
  if (h.kind == RecordKind::kBoxed) {
    LogDestination::Pending* boxed;
    std::memcpy(&boxed, record + sizeof h, sizeof boxed);
    if (out) *out = std::move(*boxed);
    delete boxed;
    return;
  }
  if (out) {
    out->level = h.level;
    out->line = h.line;
    out->context = static_cast<long>(h.context);
    out->moment = h.moment;
    out->path = h.path;
    out->function = h.function;
    out->threadLabel = h.threadLabel;
    out->format = h.format;
    out->owned.reset();
    out->args.clear();
  }
  const char* in = record + sizeof h;
  const char* end = record + h.argsEnd;
  while (in < end) {
    auto tag = static_cast<ArgTag>(*in++);
    switch (tag) {
      case ArgTag::kAbsent:
        if (out) out->args.emplace_back();
        break;
      case ArgTag::kNull:
        if (out) out->args.push_back(Value::null());
        break;
      case ArgTag::kFalse:
      case ArgTag::kTrue:
        if (out) out->args.emplace_back(tag == ArgTag::kTrue);
        break;
      case ArgTag::kInt: {
        auto v = readRaw<std::int64_t>(in);
        if (out) out->args.emplace_back(static_cast<long long>(v));
        break;
      }
      case ArgTag::kDouble: {
        auto v = readRaw<double>(in);
        if (out) out->args.emplace_back(v);
        break;
      }
      case ArgTag::kText: {
        auto n = readRaw<std::uint32_t>(in);
        if (out) out->args.emplace_back(std::string_view(in, n));
        in += n;
        break;
      }
      case ArgTag::kValue: {
        in = record + alignUp(static_cast<std::size_t>(in - record));
        auto* v = std::launder(reinterpret_cast<Value*>(const_cast<char*>(in)));
        if (out) out->args.push_back(std::move(*v));
        v->~Value();
        in += sizeof(Value);
        break;
      }
    }
  }
}

}  // namespace

struct LogDestination::Ring {
  explicit Ring(std::size_t bytes)
      : capacity(bytes), words(new std::uint64_t[bytes / sizeof(std::uint64_t)]) {}
  ~Ring() {
    // Lines nobody will send (the destination went first) still free what they kept.
    std::uint64_t h = head.load(std::memory_order_acquire);
    while (read < h) {
      char* record = at(read);
      RecordHeader header = readHeader(record);
      if (header.kind != RecordKind::kSkip) takeRecord(record, nullptr);
      read += header.size;
    }
  }
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  char* at(std::uint64_t position) {
    return reinterpret_cast<char*>(words.get()) + (position & (capacity - 1));
  }

  const std::size_t capacity;  // a power of two
  std::unique_ptr<std::uint64_t[]> words;
  // The writer's side: where its published records end, and the reader's position as it last
  // read it (so a call looks at the reader's cache line only when the ring seems full).
  alignas(64) std::atomic<std::uint64_t> head{0};
  std::uint64_t knownTail = 0;
  std::uint64_t prefetched = 0;  // the writer has asked for the lines before this
  // The reader's side: the records before `tail` are free again; `read` is where it reads.
  alignas(64) std::atomic<std::uint64_t> tail{0};
  std::uint64_t read = 0;
  std::uint64_t knownHead = 0;      // the writer's head as the reader last read it
  std::atomic<bool> closed{false};  // the thread has ended or stopped writing here
};

void LogDestination::addRing(const std::shared_ptr<Ring>& ring) {
  std::lock_guard lock(ringsMutex_);
  rings_.push_back(ring);
}

void LogDestination::wake() {
  if (wakePosted_.exchange(true)) return;
  queue_->async([self = shared_from_this()] { self->sendQueued(); });
}

void LogDestination::keepOwnLine(std::uint64_t number, Pending&& line) {
  ownLines_.emplace_back(number, std::move(line));
  wake();
}

void LogDestination::sendQueued() {
  // Called again from inside a send (a destination that flushes or writes synchronously from
  // its own queue): the batch being sent must not change under it. The lines go with the
  // running pass, as a drain on the queue itself returns at once.
  if (inSendQueued_) return;
  inSendQueued_ = true;
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{inSendQueued_};
  {
    std::lock_guard lock(ringsMutex_);
    sendingRings_ = rings_;
  }
  auto sendBatch = [this] {
    if (batch_.empty()) return;
    sendLines(batch_);
    batch_.clear();
    sentCount_.store(nextToSend_, std::memory_order_release);
  };
  for (;;) {
    // The source whose next line has the lowest number.
    Ring* best = nullptr;
    bool bestOwn = false;
    std::uint64_t bestNumber = ~std::uint64_t{0};
    for (const auto& ring : sendingRings_) {
      // The writer's head is read again only once the lines known are taken: each read of it
      // costs the writer its cache line.
      if (ring->read == ring->knownHead) ring->knownHead = ring->head.load();
      while (ring->read < ring->knownHead) {
        RecordHeader header = readHeader(ring->at(ring->read));
        if (header.kind != RecordKind::kSkip) {
          if (header.number < bestNumber) {
            bestNumber = header.number;
            best = ring.get();
          }
          break;
        }
        ring->read += header.size;
        ring->tail.store(ring->read, std::memory_order_release);
      }
    }
    if (!ownLines_.empty() && ownLines_.front().first < bestNumber) {
      bestNumber = ownLines_.front().first;
      bestOwn = true;
    }
    if (!best && !bestOwn) {
      // Going idle. A writer takes its number (an atomic step every thread sees in one order)
      // before it publishes and then looks at the flag: either the count read here includes
      // its number, and the queue waits for the line, or the writer sees the cleared flag and
      // posts again. So the writer needs no other barrier.
      wakePosted_.store(false);
      if (nextNumber_.load() == nextToSend_ || wakePosted_.exchange(true)) break;
      std::this_thread::yield();
      std::lock_guard lock(ringsMutex_);
      sendingRings_ = rings_;
      continue;
    }
    if (bestNumber != nextToSend_) {
      // An earlier line is still being written by its thread (between taking its number and
      // publishing it), possibly into a ring made since: look again in a moment.
      sendBatch();
      std::this_thread::yield();
      std::lock_guard lock(ringsMutex_);
      sendingRings_ = rings_;
      continue;
    }
    Pending& p = batch_.emplace_back();
    if (bestOwn) {
      p = std::move(ownLines_.front().second);
      ownLines_.pop_front();
    } else {
      char* record = best->at(best->read);
      RecordHeader header;
      std::memcpy(&header, record, sizeof header);
      takeRecord(record, &p);
      best->read += header.size;
      best->tail.store(best->read, std::memory_order_release);
    }
    ++nextToSend_;
    if (batch_.size() >= kBatchLines) sendBatch();
  }
  sendBatch();
  // Rings of threads that ended go once they are empty.
  std::lock_guard lock(ringsMutex_);
  std::erase_if(rings_, [](const std::shared_ptr<Ring>& r) {
    return r->closed.load(std::memory_order_acquire) && r->read == r->head.load(std::memory_order_acquire);
  });
  sendingRings_.clear();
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

// A published list is not changed in place, so callers can walk it without the lock while another
// thread adds or removes destinations.
std::shared_ptr<const std::vector<std::shared_ptr<LogDestination>>> snapshot() {
  std::lock_guard lock(state().mutex);
  return state().destinations;
}

// The label of the calling thread, kept; null on the main thread (no label) and when it could not
// be kept. A thread's label seldom changes, but it may (a thread renamed, a queue's task): it
// is checked each time, which costs nothing on the main thread.
const std::string* keptThreadLabel(bool mainThread) {
  if (mainThread) return nullptr;
  std::string label = Log::threadLabel();
  thread_local const std::string* last = nullptr;
  if (!last || *last != label) last = keptTexts().keep(label);
  return last;
}

using DestinationList = std::vector<std::shared_ptr<LogDestination>>;

// Replaces the destination list; callers hold the lock.
void publish(std::shared_ptr<const DestinationList> next) {
  state().destinations = std::move(next);
  state().generation.fetch_add(1, std::memory_order_release);
}

// A line's texts: kept ones, or (past the cap) the line's own copies.
struct LineTexts {
  const std::string* path = nullptr;
  const std::string* function = nullptr;
  const std::string* format = nullptr;
  std::string_view rawPath, rawFunction, rawFormat;  // what the caller passed
  bool allKept() const { return path && function && format; }
};

}  // namespace

// The calling thread's side of the log: the destination list as it last read it and its ring for
// each of those destinations.
struct LogFront {
  struct ThreadState {
    std::shared_ptr<const DestinationList> list;
    std::uint64_t generation = ~std::uint64_t{0};
    std::vector<std::shared_ptr<LogDestination::Ring>> rings;  // by the list's index; made on first use
    int depth = 0;
    ~ThreadState() {
      gone() = true;
      // The rings stay with their destinations until they are empty: a thread that ends keeps
      // its lines.
      for (auto& r : rings)
        if (r) r->closed.store(true, std::memory_order_release);
    }
  };

  // Set once the thread's state is destroyed (the thread is ending, or the program exiting on
  // it): lines logged after that still reach their destinations, through rings of their own.
  static bool& gone() {
    thread_local bool g = false;
    return g;
  }
  static ThreadState* thread() {
    if (gone()) return nullptr;
    thread_local ThreadState t;
    return &t;
  }

  // The destination list re-read (under the lock) only when it has changed, so a line costs no
  // lock and no reference count for it. A line logged while another is being handed over on the
  // same thread (a destination's filter that logs) reads its own copy instead, so the list in
  // use is never replaced under it.
  class Current {
   public:
    Current() : t_(thread()) {
      if (!t_) {
        own_ = snapshot();
        list_ = own_.get();
        return;
      }
      if (t_->depth++ > 0) {
        if (state().generation.load(std::memory_order_acquire) != t_->generation) {
          own_ = snapshot();
          list_ = own_.get();
        } else {
          list_ = t_->list.get();
        }
        return;
      }
      if (state().generation.load(std::memory_order_acquire) != t_->generation) refresh();
      list_ = t_->list.get();
    }
    ~Current() {
      if (t_) --t_->depth;
    }
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;
    const DestinationList& operator*() const { return *list_; }

    // This thread's ring for the list's i-th destination, made when first needed; null for a
    // line logged inside another one with a list changed since (it gets a ring of its own).
    std::shared_ptr<LogDestination::Ring>* ring(std::size_t i) {
      if (!t_) return nullptr;
      if (own_) {
        for (std::size_t k = 0; t_->list && k < t_->list->size(); ++k)
          if ((*t_->list)[k] == (*list_)[i]) return slot(k);
        return nullptr;
      }
      return slot(i);
    }

   private:
    std::shared_ptr<LogDestination::Ring>* slot(std::size_t k) {
      auto& r = t_->rings[k];
      if (!r) {
        r = std::make_shared<LogDestination::Ring>(kRingBytes);
        (*t_->list)[k]->addRing(r);
      }
      return &r;
    }
    void refresh() {
      std::shared_ptr<const DestinationList> next;
      std::uint64_t generation;
      {
        std::lock_guard lock(state().mutex);
        next = state().destinations;
        generation = state().generation.load(std::memory_order_relaxed);
      }
      // Rings of destinations still there are kept; the others are left to be emptied.
      std::vector<std::shared_ptr<LogDestination::Ring>> rings(next->size());
      for (std::size_t k = 0; t_->list && k < t_->list->size(); ++k) {
        if (!t_->rings[k]) continue;
        auto found = std::find(next->begin(), next->end(), (*t_->list)[k]);
        if (found != next->end())
          rings[found - next->begin()] = std::move(t_->rings[k]);
        else
          t_->rings[k]->closed.store(true, std::memory_order_release);
      }
      t_->list = std::move(next);
      t_->rings = std::move(rings);
      t_->generation = generation;
    }
    ThreadState* t_;
    const DestinationList* list_;
    std::shared_ptr<const DestinationList> own_;
  };

  static LogDestination::Pending makePending(unsigned level, const LineTexts& texts, unsigned line,
                                             long context, double moment, const std::string* threadLabel,
                                             bool ownLabel, const LogArg* args, std::size_t count,
                                             bool mayMove) {
    LogDestination::Pending p;
    p.level = level;
    p.line = line;
    p.context = context;
    p.moment = moment;
    p.path = texts.path;
    p.function = texts.function;
    p.format = texts.format;
    p.threadLabel = threadLabel;
    if (!texts.allKept() || ownLabel) {
      p.path = p.function = p.format = p.threadLabel = nullptr;
      p.owned = std::make_unique<LogDestination::Pending::Owned>(LogDestination::Pending::Owned{
          std::string(texts.rawPath), Log::shortFunctionName(texts.rawFunction),
          ownLabel      ? Log::threadLabel()
          : threadLabel ? *threadLabel
                        : std::string(),
          std::string(texts.rawFormat)});
    }
    p.args.reserve(count);
    for (std::size_t i = 0; i < count; ++i) p.args.push_back(args[i].toValue(mayMove));
    return p;
  }

  // Copies one line into `ring` for `d`, waiting for room when the ring is full.
  static void push(LogDestination& d, LogDestination::Ring& ring, unsigned level, const LineTexts& texts,
                   unsigned line, long context, double moment, const std::string* threadLabel, bool ownLabel,
                   const LogArg* args, std::size_t count, bool mayMove) {
    std::size_t bytes = argBytes(args, count);
    bool boxed = !texts.allKept() || ownLabel || sizeof(RecordHeader) + bytes > kMaxRecordBytes;
    std::size_t size = alignUp(sizeof(RecordHeader) + (boxed ? sizeof(void*) : bytes));

    std::uint64_t position = ring.head.load(std::memory_order_relaxed);
    std::size_t offset = position & (ring.capacity - 1);
    std::size_t skip = offset + size > ring.capacity ? ring.capacity - offset : 0;
    for (int spins = 0; position + skip + size - ring.knownTail > ring.capacity; ++spins) {
      ring.knownTail = ring.tail.load(std::memory_order_acquire);
      if (position + skip + size - ring.knownTail <= ring.capacity) break;
      if (d.queue()->isCurrent()) {
        // The queue cannot wait for itself: its line waits beside the ring, in its place.
        auto p =
            makePending(level, texts, line, context, moment, threadLabel, ownLabel, args, count, mayMove);
        d.keepOwnLine(d.nextNumber_.fetch_add(1), std::move(p));
        return;
      }
      d.wake();
      if (spins < kSpinsBeforeSleeping)
        std::this_thread::yield();
      else
        std::this_thread::sleep_for(kFullRingSleep);
    }
    if (skip) {
      RecordHeader h{};
      h.size = static_cast<std::uint32_t>(skip);
      h.kind = RecordKind::kSkip;
      std::memcpy(ring.at(position), &h, kSkipBytes);
      position += skip;
    }
    char* record = ring.at(position);
    // Whatever may fail comes before the number: the queue waits for every number it has
    // counted, so a number taken is always published.
    LogDestination::Pending* box = nullptr;
    if (boxed)
      box = new LogDestination::Pending(
          makePending(level, texts, line, context, moment, threadLabel, ownLabel, args, count, mayMove));
    RecordHeader h;
    h.size = static_cast<std::uint32_t>(size);
    h.kind = boxed ? RecordKind::kBoxed : RecordKind::kLine;
    // Taken before the line's bytes are written: the atomic step waits for the caller's earlier
    // stores, and those of the last line have long reached memory, while these would not have.
    h.number = d.nextNumber_.fetch_add(1);
    h.moment = moment;
    h.context = context;
    h.path = texts.path;
    h.function = texts.function;
    h.threadLabel = threadLabel;
    h.format = texts.format;
    h.level = level;
    h.line = line;
    h.argsEnd = static_cast<std::uint32_t>(sizeof h);
    h.unused = 0;
    if (box) {
      std::memcpy(record + sizeof h, &box, sizeof box);
    } else {
      ArgWriter writer(record, sizeof h);
      try {
        for (std::size_t i = 0; i < count; ++i) writer.add(args[i], mayMove);
      } catch (...) {
        // A value could not be copied (no memory): the line goes with the arguments before it.
        h.argsEnd = static_cast<std::uint32_t>(writer.complete());
        std::memcpy(record, &h, sizeof h);
        ring.head.store(position + size, std::memory_order_release);
        throw;
      }
      h.argsEnd = static_cast<std::uint32_t>(writer.end());
    }
    std::memcpy(record, &h, sizeof h);
    ring.head.store(position + size, std::memory_order_release);
    if (!d.wakePosted_.load()) d.wake();
    // The queue has read the bytes the next line goes into: asking for them now lets taking them
    // back from its core overlap the caller's own work instead of stalling the next line.
    // Only the lines not asked for by an earlier line.
    std::uint64_t end = position + size + kPrefetchBytes;
    for (std::uint64_t at = std::max(ring.prefetched, position + size); at < end; at += kCacheLine)
      prefetchForWriting(ring.at(at));
    ring.prefetched = end & ~std::uint64_t{kCacheLine - 1};
  }

  static void write(Current& current, unsigned level, const LineTexts& texts, unsigned line, long context,
                    const LogArg* args, std::size_t count) {
    const auto& dests = *current;
    if (dests.empty()) return;
    // The destinations that take the line; almost always one or two.
    constexpr std::size_t kInline = 8;
    std::size_t inlineTakers[kInline];
    std::vector<std::size_t> moreTakers;
    std::size_t takers = 0;
    for (std::size_t i = 0; i < dests.size(); ++i) {
      const auto& d = dests[i];
      if (!d->queue() || !d->shouldLog(level, texts.rawPath, texts.rawFunction, texts.rawFormat)) continue;
      if (takers < kInline)
        inlineTakers[takers] = i;
      else
        moreTakers.push_back(i);
      ++takers;
    }
    if (takers == 0) return;
    MainLoop& loop = MainLoop::shared();
    bool mainThread = loop.isMainThread();
    const std::string* threadLabel = keptThreadLabel(mainThread);
    bool ownLabel = !threadLabel && !mainThread;
    double moment = loop.wallTime();
    for (std::size_t n = 0; n < takers; ++n) {
      std::size_t i = n < kInline ? inlineTakers[n] : moreTakers[n - kInline];
      LogDestination& d = *dests[i];
      bool last = n + 1 == takers;  // only the last taker may move the caller's values
      if (!d.asynchronous()) {
        auto p = makePending(level, texts, line, context, moment, threadLabel, ownLabel, args, count, last);
        // Behind every line already queued, so the order of lines holds across the two modes.
        auto self = d.shared_from_this();
        d.queue()->sync([self, &p] {
          self->sendQueued();
          self->sendPending(p);
        });
        continue;
      }
      auto* ring = current.ring(i);
      if (ring) {
        push(d, **ring, level, texts, line, context, moment, threadLabel, ownLabel, args, count, last);
      } else {
        auto once = std::make_shared<LogDestination::Ring>(kMaxRecordBytes);  // room for any one record
        d.addRing(once);
        push(d, *once, level, texts, line, context, moment, threadLabel, ownLabel, args, count, last);
        once->closed.store(true, std::memory_order_release);
      }
    }
  }

  // The arguments of a list as views that may move its values.
  static void writeList(Current& current, unsigned level, const LineTexts& texts, unsigned line, long context,
                        std::vector<Value>& args) {
    constexpr std::size_t kInline = 8;
    if (args.size() <= kInline) {
      alignas(LogArg) unsigned char storage[kInline * sizeof(LogArg)];
      auto* views = reinterpret_cast<LogArg*>(storage);
      for (std::size_t i = 0; i < args.size(); ++i) new (views + i) LogArg(std::move(args[i]));
      write(current, level, texts, line, context, views, args.size());
      return;
    }
    std::vector<LogArg> views;
    views.reserve(args.size());
    for (auto& a : args) views.emplace_back(std::move(a));
    write(current, level, texts, line, context, views.data(), views.size());
  }

  static LineTexts textsFor(const char* path, const char* function, const std::string& format) {
    LineTexts t;
    t.rawPath = path ? path : "";
    t.rawFunction = function ? function : "";
    t.rawFormat = format;
    t.format = keptFormat(format);
    t.path = keptPath(t.rawPath);
    t.function = keptShortName(t.rawFunction);
    return t;
  }
};

void Log::logLine(unsigned level, const char* path, const char* function, unsigned line, long context,
                  const std::string* format, std::vector<Value> args) {
  if (!format) return;
  LogFront::Current current;
  if ((*current).empty()) return;
  LogFront::writeList(current, level, LogFront::textsFor(path, function, *format), line, context, args);
}

void Log::logEntry(unsigned level, const char* path, const char* function, unsigned line,
                   std::string_view formatEntry, std::vector<Value> args) {
  LogFront::Current current;
  if ((*current).empty()) return;
  auto texts = LogTexts::current();
  const std::string* format = texts->text(formatEntry);
  if (!format) return;
  LogFront::writeList(current, level, LogFront::textsFor(path, function, *format), line, 0, args);
}

void Log::logArgs(CallSite& site, unsigned level, const char* path, const char* function, unsigned line,
                  std::string_view formatEntry, std::initializer_list<LogArg> args) {
  LogFront::Current current;
  if ((*current).empty()) return;
  std::uint64_t generation = LogTexts::generation();
  if (site.generation != generation || site.rawPath != path || site.rawFunction != function || !site.entry ||
      *site.entry != formatEntry) {
    auto texts = LogTexts::current();
    const std::string* format = texts->text(formatEntry);
    LineTexts t;
    if (format) t = LogFront::textsFor(path, function, *format);
    const std::string* entry = keptTexts().keep(formatEntry);
    if (!format || (t.allKept() && entry)) {
      site = {generation, path, function, entry, format ? t.format : nullptr, t.path, t.function};
    } else {
      // Past the cap of kept texts the line carries its own copies; nothing is remembered.
      site = {};
      LogFront::write(current, level, t, line, 0, args.begin(), args.size());
      return;
    }
  }
  if (!site.format) return;
  LineTexts t;
  t.path = site.path;
  t.function = site.function;
  t.format = site.format;
  t.rawPath = *site.path;
  t.rawFunction = path ? std::string_view(path) : std::string_view();
  t.rawFormat = *site.format;
  LogFront::write(current, level, t, line, 0, args.begin(), args.size());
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

// Waits without holding the state mutex: queued work that logs needs that mutex, and holding it
// here could block both sides.
void Log::flush() {
  for (const auto& d : *snapshot()) d->flush();
}

// The main thread gives an empty label; the thread's own name serves only when no queue label is
// found.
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

// Each destination gets its settings before it joins the list, because from then on other threads
// may log to it. The file's minimum of 0 lets every level through. Old files are deleted here, not
// while lines are written.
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
