// A mosquitto broker run beside a test: loopback only, no anonymous clients, one user from a
// password file made with mosquitto_passwd, no persistence. It runs as a ChildProcess, so it
// goes when the test does, even a test that crashes. stop() and start() again keep the port
// and the password file, so a test can make the broker go away and come back.
#pragma once

#include <string>

#include "tests/support/child_process.h"

namespace sdk_testing {

class MosquittoBroker {
 public:
  // A free loopback port is picked at the first start.
  explicit MosquittoBroker(std::string userName = "sdk-push", std::string password = "broker-secret");
  ~MosquittoBroker();
  MosquittoBroker(const MosquittoBroker&) = delete;
  MosquittoBroker& operator=(const MosquittoBroker&) = delete;

  // Starts the broker and waits (at most 10 s) until it takes connections. False with the reason.
  bool start(std::string* error = nullptr);
  void stop();
  bool running() const { return child_.running(); }

  // The port is known before the first start too (it is reserved when the object is made).
  int port() const { return port_; }
  const std::string& host() const { return host_; }
  const std::string& userName() const { return userName_; }
  const std::string& password() const { return password_; }

  // Publishes a message with mosquitto_pub as the broker's user (payload taken from a file, so
  // any bytes go through), `repeat` times over one connection. True when mosquitto_pub succeeded.
  bool publish(const std::string& topic, const std::string& payload, int qos = 0, bool retain = false,
               int repeat = 1) const;

  // True when the programs are installed (tests skip otherwise, naming the package).
  static bool available();

 private:
  std::string dir_, host_ = "127.0.0.1", userName_, password_;
  int port_ = 0;
  ChildProcess child_;
};

}  // namespace sdk_testing
