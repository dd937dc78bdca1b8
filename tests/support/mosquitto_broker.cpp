#include "tests/support/mosquitto_broker.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/loopback.h"
#include "tests/support/testing.h"

namespace sdk_testing {

namespace {

constexpr const char* kBroker = "/usr/sbin/mosquitto";
constexpr const char* kPasswd = "/usr/bin/mosquitto_passwd";
constexpr const char* kPub = "/usr/bin/mosquitto_pub";

bool accepts(int port) {
  int fd = connectLoopback(port);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Runs a program to its end; true when it exited with 0.
bool runToEnd(const std::vector<std::string>& args) {
  ChildProcess child;
  if (!child.start(args)) return false;
  // Reading the output away keeps a full pipe from blocking the child. The loop ends when the
  // output does, or after 10 s without a line.
  while (child.readLine(10)) {
  }
  int status = child.wait(10);
  // A negative status means nothing ran, so it is ruled out before the wait macros look at it.
  return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

MosquittoBroker::MosquittoBroker(std::string userName, std::string password)
    : dir_(makeTempDir("mosquitto")), userName_(std::move(userName)), password_(std::move(password)) {
  port_ = unusedLoopbackPort();
}

MosquittoBroker::~MosquittoBroker() {
  stop();
}

bool MosquittoBroker::available() {
  return access(kBroker, X_OK) == 0 && access(kPasswd, X_OK) == 0 && access(kPub, X_OK) == 0;
}

bool MosquittoBroker::start(std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  if (running()) return true;
  if (!available()) return fail("mosquitto is not installed (packages mosquitto, mosquitto-clients)");
  if (port_ == 0) return fail("no free loopback port");
  std::string passwords = dir_ + "/passwords";
  if (access(passwords.c_str(), F_OK) != 0) {
    // The password stays off the command line: written as user:password to a file of the
    // owner's, which mosquitto_passwd -U hashes in place.
    int fd = ::open(passwords.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string line = userName_ + ":" + password_ + "\n";
    bool written = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0) ::close(fd);
    if (!written || !runToEnd({kPasswd, "-U", passwords})) return fail("mosquitto_passwd failed");
  }
  std::string config = dir_ + "/mosquitto.conf";
  {
    std::ofstream out(config);
    // Running as root the broker would switch to the user "mosquitto", who cannot read our
    // folder; staying the test's user is what the test wants anyway.
    out << "user root\n"
        << "listener " << port_ << " " << host_ << "\n"
        << "allow_anonymous false\n"
        << "password_file " << passwords << "\n"
        << "persistence false\n"
        << "log_dest stderr\n"
        << "log_type error\n";
    if (!out) return fail("cannot write " + config);
  }
  std::string why;
  if (!child_.start({kBroker, "-c", config}, &why)) return fail(why);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (accepts(port_)) return true;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child_.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid != 0) {
      child_.stop();
      return fail("mosquitto ended at start (port taken?)");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  child_.stop();
  return fail("mosquitto did not take connections within 10 s");
}

void MosquittoBroker::stop() {
  child_.stop(SIGTERM, 5);
}

bool MosquittoBroker::publish(const std::string& topic, const std::string& payload, int qos, bool retain,
                              int repeat) const {
  // Shared by all brokers in the process, so a payload file name is not used twice.
  static int counter = 0;
  std::string file = dir_ + "/payload-" + std::to_string(++counter);
  {
    std::ofstream out(file, std::ios::binary);
    out.write(payload.data(), static_cast<std::streamsize>(payload.size()));
    if (!out) return false;
  }
  std::vector<std::string> args = {
      kPub,       "-h", host_, "-p", std::to_string(port_), "-u", userName_, "-P", password_, "-V",
      "mqttv311", "-t", topic, "-q", std::to_string(qos),   "-f", file};
  if (retain) args.push_back("-r");
  if (repeat > 1) {
    args.insert(args.end(), {"--repeat", std::to_string(repeat), "--repeat-delay", "0"});
  }
  bool ok = runToEnd(args);
  // Removed after the run, since mosquitto_pub reads the payload from it.
  unlink(file.c_str());
  return ok;
}

}  // namespace sdk_testing
