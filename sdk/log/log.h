// The log front and its destinations.
//
// Every component logs through SDK_LOG with a level mask and the name of a string-table format:
//
//   SDK_LOG(sdk::LogLevel::kDetail, "logPayVerifyStart", transactionId);
//
// The caller only filters and copies: each destination that takes the line gets it as one
// compact record in a ring of bytes of the calling thread's own (one writer, the calling thread;
// one reader, the destination's queue), its scalar and text arguments copied in, anything else
// kept as a value; the call site's texts are kept for the process (a call site passes the same
// file, function and format every time). The message is formatted, dated and scrambled on each
// destination's own serial queue; the file destination writes on a second queue of its own, so
// making the next lines overlaps writing the last ones.
//
// Order: every line of a destination takes the next number of that destination when it is
// queued, and the queue sends lines by number. So a thread's lines keep their order, and of two
// lines logged on different threads the one whose call ended before the other began comes first.
// A ring is bounded: when it is full the caller waits until the queue has taken lines out of it;
// no line is dropped. A thread that ends leaves its ring to be emptied; flush (and the program's
// exit) sends every line logged before it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/dates.h"
#include "platform/foundation/main_loop.h"
#include "platform/foundation/value.h"

namespace sdk {

using platform::Value;

// Levels are masks; a destination passes a line whose level is at least its minimum.
namespace LogLevel {
constexpr unsigned kVerbose = 1;
constexpr unsigned kDebug = 3;
constexpr unsigned kInfo = 7;
constexpr unsigned kWarning = 15;
constexpr unsigned kError = 31;
constexpr unsigned kAll = ~0u;

// The two masks the SDK logs with: a step a support agent reads in the log file, and a
// milestone that the console shows as well (the console passes errors and above).
constexpr unsigned kDetail = kInfo;
constexpr unsigned kConsole = kError;
}  // namespace LogLevel

// One text per level (1, 3, 7, 15, 31 and all-ones), from the string table's entries
// <prefix>31, <prefix>15, <prefix>7, <prefix>3, <prefix>1 and <prefix>All.
struct LogLevelTexts {
  std::string level31, level15, level7, level3, level1, levelAll;
  // The empty text for any other level.
  const std::string& forLevel(unsigned level) const;
  void fill(std::string_view entryPrefix);
};
struct LogLevelNames : LogLevelTexts {};
struct LogLevelColors : LogLevelTexts {};  // the markers a line starts with

// The zone log dates are written in: the device profile's.
std::shared_ptr<const platform::TimeZone> logDeviceZone();

class LogDestination : public std::enable_shared_from_this<LogDestination> {
 public:
  LogDestination();
  virtual ~LogDestination();
  LogDestination(const LogDestination&) = delete;
  LogDestination& operator=(const LogDestination&) = delete;

  // Set these before the destination is added; lines already queued see the old values.
  bool asynchronous() const { return asynchronous_; }
  void setAsynchronous(bool on) { asynchronous_ = on; }
  unsigned minLevel() const { return minLevel_; }
  void setMinLevel(unsigned level) { minLevel_ = level; }

  platform::SerialQueue* queue() const { return queue_.get(); }
  const std::string& queueLabel() const;

  // True exactly when minLevel <= level (unsigned); the rest is there for destinations that
  // filter on more. Runs on the calling thread, before anything is copied: the message is not
  // made yet, only its format is known.
  virtual bool shouldLog(unsigned level, std::string_view path, std::string_view function,
                         std::string_view format) const;
  // Builds the line (fmtLogLine: marker, date, function, line number, message), writes it where
  // the destination writes, and answers it. The base writes nowhere. Runs on the queue.
  virtual std::string send(unsigned level, const std::string& message, const std::string& threadLabel,
                           const std::string& path, const std::string& function, unsigned line, long context);

  // The current moment (the moment the line being sent was logged, while in send) in `format`,
  // in `zone` or the device's zone.
  std::string formatNow(const std::string& format, std::shared_ptr<const platform::TimeZone> zone = nullptr);
  // The table's text for 1, 3, 7, 15, 31 and all-ones; empty for any other level.
  std::string levelName(unsigned level) const { return levelNames_.forLevel(level); }
  std::string levelMarker(unsigned level) const { return levelMarkers_.forLevel(level); }
  const LogLevelNames& levelNames() const { return levelNames_; }
  const LogLevelColors& levelMarkers() const { return levelMarkers_; }

  // Waits until every line queued so far has been sent (and written, where a destination writes).
  virtual void flush();

  // One line as the queue sends it. The texts it points at are kept for the life of the
  // process; where they could not be, the line carries its own copies.
  struct Pending {
    struct Owned {
      std::string path, function, threadLabel, format;
    };
    unsigned level = 0;
    unsigned line = 0;
    long context = 0;
    double moment = 0;  // when it was logged
    const std::string* path = nullptr;
    const std::string* function = nullptr;     // already shortened
    const std::string* threadLabel = nullptr;  // none: the main thread
    const std::string* format = nullptr;
    std::unique_ptr<Owned> owned;  // the texts that could not be kept
    std::vector<Value> args;

    const std::string& pathText() const;
    const std::string& functionText() const;
    const std::string& threadLabelText() const;
    const std::string& formatText() const;
  };

  // The bytes one thread hands this destination (defined with the log front).
  struct Ring;

 protected:
  // Sends a batch of lines taken from the queue, in order; the base sends them one by one.
  virtual void sendLines(const std::vector<Pending>& lines);
  void sendPending(const Pending& p);
  // The formatted message of a queued line (on the queue).
  std::string messageText(const Pending& p) const;
  // Set around making a line so formatNow dates it when it was logged.
  void setSendingMoment(std::optional<double> moment) { sendingMoment_ = moment; }

  // The moment `formatNow` formats: the logged moment inside send, the loop's clock otherwise.
  double moment() const;
  std::string baseLine(unsigned level, const std::string& message, const std::string& function,
                       unsigned line);

 private:
  friend class Log;
  friend struct LogFront;
  std::atomic<bool> asynchronous_{true};
  std::atomic<unsigned> minLevel_{LogLevel::kError};
  std::unique_ptr<platform::SerialQueue> queue_;
  LogLevelNames levelNames_;
  LogLevelColors levelMarkers_;
  platform::DateFormatter formatter_;  // used on the queue only, like the cache below
  double dateCacheMs_ = 0;
  bool dateCacheValid_ = false, dateCacheable_ = false;
  std::string dateCacheText_;
  std::shared_ptr<const platform::TimeZone> deviceZone_;
  std::optional<double> sendingMoment_;  // set on the queue around send

  // The queue's side: every ring's lines, merged by number, sent in batches (on the queue).
  void sendQueued();
  // A line logged on this destination's own queue while its ring is full: the queue cannot wait
  // for itself, so the line waits here, already taken apart (queue only).
  void keepOwnLine(std::uint64_t number, Pending&& line);
  // Posts sendQueued unless a posted one has not started yet.
  void wake();
  void addRing(const std::shared_ptr<Ring>& ring);

  std::mutex ringsMutex_;
  std::vector<std::shared_ptr<Ring>> rings_;
  std::vector<std::shared_ptr<Ring>> sendingRings_;         // the queue's copy of rings_
  std::deque<std::pair<std::uint64_t, Pending>> ownLines_;  // queue only
  std::uint64_t nextToSend_ = 0;                            // queue only
  std::atomic<std::uint64_t> sentCount_{0};                 // lines sent so far, for flush to read
  std::vector<Pending> batch_;                              // queue only
  bool inSendQueued_ = false;                               // queue only
  // On cache lines of their own: every logging thread takes a number, the queue clears the flag
  // once per batch; sharing a line with the fields above would make each call wait for them.
  alignas(64) std::atomic<std::uint64_t> nextNumber_{0};
  alignas(64) std::atomic<bool> wakePosted_{false};
};

class ConsoleLogDestination : public LogDestination {
 public:
  using Output = std::function<void(const std::string& line)>;
  ConsoleLogDestination();
  std::string send(unsigned level, const std::string& message, const std::string& threadLabel,
                   const std::string& path, const std::string& function, unsigned line,
                   long context) override;
  // Where lines go instead of standard output (tests, the diagnostics page).
  void setOutput(Output output) { output_ = std::move(output); }

 private:
  Output output_;
};

// Appends lines to one file per day in the caches folder, optionally scrambled line by line.
// Paths are file paths (the platform's file URLs).
//
// Two stages: the destination's queue makes and scrambles the lines, a writer queue of its own
// appends them, so the two overlap. Lines that are ready together go to their file in one
// O_APPEND write (still whole lines, never a part of one), the file opened and closed for it;
// a line is never held back to wait for others. flush waits for both stages.
class FileLogDestination : public LogDestination {
 public:
  // `logDirectory` empty: the app's caches folder followed by "FileLogDestination".
  explicit FileLogDestination(std::string logDirectory = {});
  ~FileLogDestination() override;

  void flush() override;

  bool syncAfterWrite() const { return syncAfterWrite_; }
  void setSyncAfterWrite(bool on) { syncAfterWrite_ = on; }
  int maxAgeDays() const { return maxAgeDays_; }
  void setMaxAgeDays(int days) { maxAgeDays_ = days; }
  bool encodeLines() const { return encodeLines_; }
  void setEncodeLines(bool on) { encodeLines_ = on; }
  const std::string& logDirectory() const { return logDirectory_; }

  // One line, written (through the writer, behind the lines before it) before it answers.
  std::string send(unsigned level, const std::string& message, const std::string& threadLabel,
                   const std::string& path, const std::string& function, unsigned line,
                   long context) override;

  // Writes one line to the file: the text (scrambled when encodeLines is on) and a line end;
  // false when it is lost. A text ending in "\n" therefore leaves an empty line after it.
  bool appendText(const std::string& text, const std::string& file);
  // Appends exactly `data`, no line end of its own, making the file and its folder when they
  // are missing (also when they went since the last write); false when it is lost.
  bool appendData(std::string_view data, const std::string& file);
  std::string currentLogFile();
  // The files of the log folder (hidden ones skipped), newest creation date first.
  std::vector<std::string> logFiles() const;
  // The file's lines, decoded when encodeLines is on (undecodable lines are skipped).
  std::string readLogFile(const std::string& file) const;
  std::string allLogsText() const;
  std::string allLogsRawText() const;
  std::string logTextForDate(std::optional<platform::Date> date) const;
  // The days of the files, parsed back from their names, newest first.
  std::vector<platform::Date> logDates() const;
  // Removes files created more than maxAgeDays × 86400 seconds ago; maxAgeDays < 1 keeps all.
  void deleteOldLogs();

 private:
  // Lines ready for one file, handed to the writer together.
  struct Chunk {
    std::string file;
    std::string bytes;
    std::vector<std::size_t> lineEnds;  // so a failed write can be retried line by line
    double moment = 0;                  // of its first line: a new file's creation date
  };
  void sendLines(const std::vector<Pending>& lines) override;
  // Adds the stored form of `text` (scrambled when encodeLines is on) and a line end; false when
  // the line is dropped.
  bool addStoredLine(std::string& out, const std::string& text) const;
  void writeChunks(std::vector<Chunk>& chunks);
  bool appendTextAt(const std::string& text, const std::string& file, double moment);
  bool appendDataAt(std::string_view data, const std::string& file, double moment);
  std::string fileNameFor(double moment) const;
  std::unique_ptr<platform::SerialQueue> writer_;
  std::string logDirectory_;
  std::atomic<bool> syncAfterWrite_{false};
  std::atomic<int> maxAgeDays_{7};
  std::atomic<bool> encodeLines_{false};
  platform::DateFormatter fileNameFormatter_;  // pattern fixed at construction; const use only
  std::mutex fileCacheMutex_;
  double cachedSecond_ = 0;
  std::string cachedFile_;    // currentLogFile for cachedSecond_
  std::string existingFile_;  // the file the last append went to
};

// One argument of a log call as the caller holds it: a view, copied into the destination's ring
// before the call returns. Flags, numbers and texts are copied as bytes; any other value is kept
// as a Value (moved rather than copied when the caller passed a temporary).
class LogArg {
 public:
  enum class Kind : unsigned char { kBool, kInt, kDouble, kText, kValue, kMovableValue };
  LogArg(bool b) : kind_(Kind::kBool), int_(b) {}
  LogArg(int i) : kind_(Kind::kInt), int_(i) {}
  LogArg(long i) : kind_(Kind::kInt), int_(i) {}
  LogArg(long long i) : kind_(Kind::kInt), int_(i) {}
  LogArg(unsigned i) : kind_(Kind::kInt), int_(i) {}
  LogArg(unsigned long i) : LogArg(static_cast<unsigned long long>(i)) {}
  LogArg(unsigned long long i);  // beyond int64 a double, as Value does
  LogArg(double d) : kind_(Kind::kDouble), double_(d) {}
  LogArg(float f) : kind_(Kind::kDouble), double_(f) {}
  LogArg(const char* s) : kind_(Kind::kText), text_{s ? s : "", s ? std::char_traits<char>::length(s) : 0} {}
  LogArg(const std::string& s) : kind_(Kind::kText), text_{s.data(), s.size()} {}
  LogArg(std::string_view s) : kind_(Kind::kText), text_{s.data(), s.size()} {}
  LogArg(const Value& v) : kind_(Kind::kValue), value_(&v) {}
  LogArg(Value&& v) : kind_(Kind::kMovableValue), value_(&v) {}

  Kind kind() const { return kind_; }
  std::int64_t intValue() const { return int_; }
  double doubleValue() const { return double_; }
  std::string_view textValue() const { return {text_.data, text_.size}; }
  // For kValue and kMovableValue; a movable one may be moved from.
  Value* value() const { return const_cast<Value*>(value_); }
  Value toValue(bool move) const;

 private:
  Kind kind_;
  union {
    std::int64_t int_;
    double double_;
    struct {
      const char* data;
      std::size_t size;
    } text_;
    const Value* value_;
  };
};

class Log {
 public:
  // Queues the line on every destination that takes the level; the message is formatted there.
  // An absent format does nothing.
  static void logLine(unsigned level, const char* path, const char* function, unsigned line, long context,
                      const std::string* format, std::vector<Value> args);
  // The same with the format taken from the string table entry `formatEntry`.
  static void logEntry(unsigned level, const char* path, const char* function, unsigned line,
                       std::string_view formatEntry, std::vector<Value> args);

  // What SDK_LOG keeps per call site and thread: the site's texts, looked up and kept once, so a
  // line costs no table lookup and no comparison of texts. Valid while the log texts are the
  // ones it was filled from (their generation) and the site passes the same texts.
  struct CallSite {
    std::uint64_t generation = 0;  // none yet
    const char* rawPath = nullptr;
    const char* rawFunction = nullptr;
    const std::string* entry = nullptr;     // the kept entry name
    const std::string* format = nullptr;    // the kept format; null: the table has none
    const std::string* path = nullptr;      // kept
    const std::string* function = nullptr;  // kept, already shortened
  };
  // SDK_LOG's call: the arguments are viewed where they are and copied into each taker's ring.
  template <class... A>
  static void logAt(CallSite& site, unsigned level, const char* path, const char* function, unsigned line,
                    std::string_view formatEntry, A&&... args) {
    // One full expression: values made for the views live until the line is queued.
    logArgs(site, level, path, function, line, formatEntry, {LogArg(std::forward<A>(args))...});
  }
  static void logArgs(CallSite& site, unsigned level, const char* path, const char* function, unsigned line,
                      std::string_view formatEntry, std::initializer_list<LogArg> args);

  static bool addDestination(const std::shared_ptr<LogDestination>& destination);
  static bool removeDestination(const std::shared_ptr<LogDestination>& destination);
  static void removeAllDestinations();
  static unsigned destinationCount();
  static std::vector<std::shared_ptr<LogDestination>> destinations();
  // Waits until every destination has written what was logged so far.
  static void flush();

  // Empty on the main thread; otherwise the serial queue's label, else the thread's name.
  static std::string threadLabel();
  // "-[Core pay:]" → "-[Core pay:]()"; a name holding "(" is cut before it first, and the
  // return type in front of a compiler's full name is dropped ("void sdk::A::f(int)" → "sdk::A::f()").
  static std::string shortFunctionName(std::string_view function);

  // Start-up: a console destination for levels 31 and all-ones, a file destination keeping
  // every line scrambled, then the old files removed.
  static void configureLogging();
  static std::shared_ptr<ConsoleLogDestination> consoleDestination();
  static std::shared_ptr<FileLogDestination> fileDestination();

  // Tests only, by convention: no destinations, no configured ones, texts read again. Lines
  // already queued are written first.
  static void resetForTesting();
};

}  // namespace sdk

// The SDK's logging call: level mask, string-table format entry, arguments (anything a Value is
// made from). A statement; each expansion keeps its texts per thread.
#define SDK_LOG(level, formatEntry, ...)                                             \
  do {                                                                               \
    static thread_local ::sdk::Log::CallSite sdkLogSite_;                            \
    ::sdk::Log::logAt(sdkLogSite_, (level), __FILE__, __PRETTY_FUNCTION__, __LINE__, \
                      (formatEntry)__VA_OPT__(, ) __VA_ARGS__);                      \
  } while (0)
