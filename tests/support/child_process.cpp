/*
 * Runs a single helper program as a child process and hands its standard output to the caller line
 * by line. Starting it leaves a pid and the read end of a pipe, which reading, stopping and
 * waiting all share. Stopping or waiting reaps the child, then forgets the pid and closes the
 * pipe.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace sdk_testing {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// waitpid without blocking past the deadline; the status, or nothing when still running.
std::optional<int> waitUntil(pid_t pid, Clock::time_point deadline) {
  // The child is checked before the clock, so a deadline already past still gets one look.
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return -1;  // not our child any more
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

ChildProcess::~ChildProcess() {
  stop();
}

bool ChildProcess::start(const std::vector<std::string>& args, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  if (running()) return fail("a child is running already");
  if (args.empty()) return fail("no program given");
  int pipefd[2];
  // Close-on-exec drops both pipe ends in the new program; the dup2 copy on its standard output
  // lacks the flag and survives.
  if (pipe2(pipefd, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));

  // Everything the child needs is made before fork: after it only async-signal-safe calls.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  sigset_t none;
  sigemptyset(&none);
  pid_t parent = getpid();

  pid_t pid = fork();
  if (pid < 0) {
    close(pipefd[0]);
    close(pipefd[1]);
    return fail(std::string("fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that dies after prctl, hence the comparison with the
    // pid taken before fork.
    if (getppid() != parent) _exit(127);  // the test ended before the line above
    // A blocked mask and ignored signals would outlive execv.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    dup2(pipefd[1], STDOUT_FILENO);
    execv(argv[0], argv.data());
    // A failed execv ends here although start returns true; the caller sees end of output and exit
    // code 127.
    _exit(127);
  }
  // While the parent held this end, read would never report end of file.
  close(pipefd[1]);
  pid_ = pid;
  out_ = pipefd[0];
  pending_.clear();
  return true;
}

std::optional<std::string> ChildProcess::readLine(double timeoutSeconds) {
  auto deadline = after(timeoutSeconds);
  for (;;) {
    // Buffered lines come first, even with a zero timeout: after one read of "a\nb\n", the second
    // call returns "b" without polling.
    if (auto nl = pending_.find('\n'); nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    if (out_ < 0) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char buf[4096];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      closeOutput();  // the child closed its output (it ended)
      return std::nullopt;
    }
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

// Returns the raw waitpid status, so exit code 3 arrives as 768.
int ChildProcess::stop(int sig, double graceSeconds) {
  if (!running()) return -1;
  kill(pid_, sig);
  auto status = waitUntil(pid_, after(graceSeconds));
  if (!status) {
    kill(pid_, SIGKILL);
    status = waitUntil(pid_, after(10));
  }
  pid_ = -1;
  closeOutput();
  return status.value_or(-1);
}

int ChildProcess::wait(double timeoutSeconds) {
  if (!running()) return -1;
  auto status = waitUntil(pid_, after(timeoutSeconds));
  if (!status) return stop();
  pid_ = -1;
  closeOutput();
  return *status;
}

void ChildProcess::closeOutput() {
  if (out_ >= 0) close(out_);
  out_ = -1;
}

}  // namespace sdk_testing
