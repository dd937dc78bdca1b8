// The plain console log: what the phone's system log shows for an app's own lines. Programs
// write short, human-readable lines here (the channel bridge's call traces, the channel
// framework's own notes); the automation runner captures them as events.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Writes one line (a newline is added) to standard output, or hands it to the installed sink.
// Any thread; lines never interleave.
void consoleLog(std::string_view line);
// printf-style.
void consoleLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Takes the console lines instead of standard output (automation writes them as JSON events);
// an empty sink restores standard output. The sink runs on the thread that logs, one line at a
// time, and must not log itself.
using ConsoleSink = std::function<void(const std::string& line)>;
void setConsoleSink(ConsoleSink sink);

}  // namespace platform
