// An HTTPS server on an ephemeral loopback port for tests, with a certificate authority and a
// server certificate made in the process. Register handlers on http() and call start(); the
// destructor stops the server. Point a device at it with applyTo(profile): a name mapped to
// hostPort(), and caPath() trusted.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/device/device_profile.h"

namespace sdk_testing {

// A throw-away certificate authority; its certificate is written as PEM to a temporary folder.
class TestCertificateAuthority {
 public:
  explicit TestCertificateAuthority(const std::string& commonName = "Test Root CA");
  ~TestCertificateAuthority();
  TestCertificateAuthority(const TestCertificateAuthority&) = delete;
  TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

  const std::string& pemPath() const { return pemPath_; }
  const std::string& pem() const { return pem_; }

  // A server certificate (serverAuth) for the DNS names and IP addresses, signed by this
  // authority. The caller owns both objects.
  bool issue(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses,
             X509** certificate, EVP_PKEY** key) const;

 private:
  X509* cert_ = nullptr;
  EVP_PKEY* key_ = nullptr;
  std::string pem_, pemPath_;
};

class HttpsTestServer {
 public:
  // Certificate names: "sdk.sandbox.test", "localhost" and 127.0.0.1 unless given.
  explicit HttpsTestServer(std::vector<std::string> dnsNames = {"sdk.sandbox.test", "localhost"});
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  httplib::Server& http() { return *server_; }
  // Binds 127.0.0.1 on a free port and serves on a thread of its own; answers false on failure.
  bool start();
  void stop();

  int port() const { return port_; }
  std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path = "/") const { return "https://" + hostPort() + path; }
  const TestCertificateAuthority& authority() const { return *ca_; }
  const std::string& caPath() const { return ca_->pemPath(); }
  // Points a device at this server: `nameAndPort` maps to hostPort() and the CA is trusted.
  void applyTo(platform::DeviceProfile& profile,
               const std::string& nameAndPort = "sdk.sandbox.test:443") const;

 private:
  std::unique_ptr<TestCertificateAuthority> ca_;
  X509* cert_ = nullptr;
  EVP_PKEY* key_ = nullptr;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace sdk_testing
