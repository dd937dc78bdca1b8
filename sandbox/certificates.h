// The sandbox's own certificate authority and server certificate, made on first run into the
// data folder and reused afterwards (a device trusts the CA once).
#pragma once

#include <string>

namespace sandbox {

struct CertificatePaths {
  std::string caCert;
  std::string caKey;
  std::string serverCert;
  std::string serverKey;
};

// Makes or reuses the files under dataDir/tls. The server certificate is made again when it
// does not cover hostName and 127.0.0.1 or is close to expiry. Answers false with a message.
bool ensureCertificates(const std::string& dataDir, const std::string& hostName, CertificatePaths* out,
                        std::string* error);

}  // namespace sandbox
