// The run's event stream: one JSON object per line, to standard output or to the --events
// file. Every line has "event" first and "time" (seconds since the program started, from the
// main loop's clock) last. Lines are written whole and flushed at once, from any thread, so a
// reader following the file (or a killed run) sees every event that happened.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/foundation/value.h"

namespace engine {

class EventLog {
 public:
  static EventLog& shared();

  // Empty path: standard output. False with `error` when the file cannot be made.
  bool open(const std::string& path, std::string* error = nullptr);
  void close();

  // Writes {"event": name, ...fields, "time": t}.
  void write(const std::string& name, const platform::Dict& fields = {});

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;  // null: standard output
};

}  // namespace engine
