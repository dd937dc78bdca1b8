/*
 * Sends each line to the installed sink or to standard output, with one mutex covering the choice,
 * the write and any change of sink. Formatted lines are built before the lock is taken and then
 * follow the same path.
 */
#include "platform/foundation/console.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace platform {

namespace {
std::mutex& consoleMutex() {
  static std::mutex m;
  return m;
}
ConsoleSink& consoleSink() {
  static ConsoleSink s;
  return s;
}
}  // namespace

void consoleLog(std::string_view line) {
  // One lock for the sink and the write: lines from several threads stay whole and in order.
  std::lock_guard lock(consoleMutex());
  if (auto& sink = consoleSink()) {
    sink(std::string(line));
    return;
  }
  std::string out(line);
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void consoleLogf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The measuring pass consumes its argument list, so the second pass needs the untouched
  // original.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (n > 0) {
    // The extra byte holds the terminating null, which the text leaves out. An empty or failed
    // format skips this and logs an empty line.
    std::vector<char> buffer(std::size_t(n) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    text.assign(buffer.data(), std::size_t(n));
  }
  va_end(args);
  consoleLog(text);
}

void setConsoleSink(ConsoleSink sink) {
  std::lock_guard lock(consoleMutex());
  consoleSink() = std::move(sink);
}

}  // namespace platform
