// A program a test runs beside itself (the sandbox server, a broker), its standard output read
// through a pipe. The child is stopped when the object goes, and gets SIGTERM when the thread
// that started it ends, so a test that crashes or is killed on a time-out leaves no server
// behind: start it from a thread that outlives it (the test's main thread).
#pragma once

#include <sys/types.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace sdk_testing {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Runs args[0] (a path) with the arguments; standard error stays the test's. False with a
  // reason when the program cannot be started, or one is running already.
  bool start(const std::vector<std::string>& args, std::string* error = nullptr);
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The next line of standard output without its end; nothing when the output ends or no whole
  // line comes within the time.
  std::optional<std::string> readLine(double timeoutSeconds);

  // Sends `sig`, waits for the exit (SIGKILL after `graceSeconds`) and answers the wait status;
  // -1 when nothing runs.
  int stop(int sig = SIGTERM, double graceSeconds = 10);
  // Waits for the child to end on its own, at most `timeoutSeconds` (then stop()); the wait status.
  int wait(double timeoutSeconds = 10);

 private:
  void closeOutput();
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;  // read but not yet returned
};

}  // namespace sdk_testing
