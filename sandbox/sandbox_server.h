// The publisher sandbox server: the SDK's HTTPS server protocol on one port, an admin API for
// tests and demos on a second, loopback-only port.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/foundation/value.h"

namespace sandbox {

struct Options {
  std::string bundleDir;   // app folder or resource bundle folder
  std::string dataDir;     // database, certificates
  std::string configPath;  // JSON configuration; empty: built-in defaults
  int port = -1;           // -1: from the configuration (0 there too: a free port)
  int adminPort = -1;
  std::string hostName;  // served name; empty: from the configuration
  std::string webDir;    // web page folder; empty: from the configuration or the source tree
};

class Server {
 public:
  explicit Server(Options options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Loads everything, binds both ports and starts serving. False with a message on failure.
  bool start(std::string* error);
  // Stops both listeners and waits for their threads. Safe to call more than once.
  void stop();
  // Stops both listeners and waits at most `grace` for the connections being served. False when
  // some are still busy then (a client that stalls mid-request): their threads keep the server,
  // so the caller ends the process without destroying it (its acknowledged writes are
  // committed). The program does this on SIGTERM.
  bool stopWithin(std::chrono::milliseconds grace);

  int port() const;
  int adminPort() const;
  // https://<host name>:<port>
  std::string baseUrl() const;
  std::string adminUrl() const;
  std::string caCertPath() const;
  // The file holding the admin API's bearer token.
  std::string adminTokenPath() const;
  // The one JSON line printed when the server is ready.
  std::string readyLine() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace sandbox
