/*
 * Sends each event as one JSON line to a single process-wide target, with one mutex over both the
 * change of file and the writing, so a line never lands half in each.
 */
#include "engine/event_log.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"

namespace engine {

EventLog& EventLog::shared() {
  static EventLog log;
  return log;
}

bool EventLog::open(const std::string& path, std::string* error) {
  std::lock_guard lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (path.empty()) return true;
  std::string parent = platform::files::parentPath(path);
  if (!parent.empty()) platform::files::makeDirectories(parent);
  file_ = std::fopen(path.c_str(), "we");
  if (!file_) {
    if (error) *error = "cannot write the events file " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void EventLog::close() {
  std::lock_guard lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void EventLog::write(const std::string& name, const platform::Dict& fields) {
  platform::Dict line;
  line.set("event", name);
  for (auto& [k, v] : fields) line.set(k, v);
  // Rounded to milliseconds: 1.23456 gives round(1234.56) = 1235, then 1.235.
  double t = platform::MainLoop::shared().now();
  line.set("time", std::round(t * 1000) / 1000);
  std::string text = platform::Value(std::move(line)).toJson() + "\n";
  // Taken only after the time is read and the text built, so lines from two threads can land
  // slightly out of time order.
  std::lock_guard lock(mutex_);
  std::FILE* out = file_ ? file_ : stdout;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

}  // namespace engine
