#include "tests/support/https_test_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/testing.h"

namespace sdk_testing {

namespace {

// The issuer goes into the context because "keyid" is copied from the issuer's subject key
// identifier. "hash" is computed from the certificate's own public key, which must therefore be
// set already.
bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  // The certificate takes its own copy, so the extension is freed on success and failure alike.
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

X509* newCertificate(EVP_PKEY* key, const std::string& commonName) {
  X509* cert = X509_new();
  // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear the serial fits eight bytes in DER; otherwise a leading zero byte would
  // be added to keep it positive.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  // Starting an hour in the past tolerates small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  return cert;
}

std::string toPem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  // The data still belongs to the BIO, so it is copied before the BIO is freed.
  std::string pem(data, static_cast<size_t>(n));
  BIO_free(bio);
  return pem;
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName) {
  key_ = EVP_EC_gen("P-256");
  cert_ = newCertificate(key_, commonName);
  X509_set_issuer_name(cert_, X509_get_subject_name(cert_));
  addExtension(cert_, cert_, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert_, cert_, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(cert_, cert_, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers the names and extensions set above.
  X509_sign(cert_, key_, EVP_sha256());
  pem_ = toPem(cert_);
  pemPath_ = makeTempDir("test-ca") + "/ca.pem";
  std::ofstream(pemPath_) << pem_;
}

TestCertificateAuthority::~TestCertificateAuthority() {
  X509_free(cert_);
  EVP_PKEY_free(key_);
}

// On success the caller owns both the certificate and the key; on failure neither output is
// touched.
bool TestCertificateAuthority::issue(const std::vector<std::string>& dnsNames,
                                     const std::vector<std::string>& ipAddresses, X509** certificate,
                                     EVP_PKEY** key) const {
  EVP_PKEY* leafKey = EVP_EC_gen("P-256");
  if (!leafKey) return false;
  X509* leaf = newCertificate(leafKey, dnsNames.empty() ? "localhost" : dnsNames.front());
  X509_set_issuer_name(leaf, X509_get_subject_name(cert_));
  std::string san;
  for (const auto& n : dnsNames) san += (san.empty() ? "DNS:" : ",DNS:") + n;
  for (const auto& ip : ipAddresses) san += (san.empty() ? "IP:" : ",IP:") + ip;
  bool ok = addExtension(leaf, cert_, NID_basic_constraints, "critical,CA:FALSE") &&
            addExtension(leaf, cert_, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
            addExtension(leaf, cert_, NID_ext_key_usage, "serverAuth") &&
            addExtension(leaf, cert_, NID_authority_key_identifier, "keyid") &&
            (san.empty() || addExtension(leaf, cert_, NID_subject_alt_name, san)) &&
            X509_sign(leaf, key_, EVP_sha256()) > 0;
  if (!ok) {
    X509_free(leaf);
    EVP_PKEY_free(leafKey);
    return false;
  }
  *certificate = leaf;
  *key = leafKey;
  return true;
}

HttpsTestServer::HttpsTestServer(std::vector<std::string> dnsNames)
    : ca_(std::make_unique<TestCertificateAuthority>()) {
  ca_->issue(dnsNames, {"127.0.0.1"}, &cert_, &key_);
  server_ = std::make_unique<httplib::SSLServer>(cert_, key_);
  // Short keep-alive so stop() never waits on an idle client connection for long.
  server_->set_keep_alive_timeout(1);
  server_->set_payload_max_length(64u << 20);
}

HttpsTestServer::~HttpsTestServer() {
  stop();
  server_.reset();
  X509_free(cert_);
  EVP_PKEY_free(key_);
}

bool HttpsTestServer::start() {
  if (!server_->is_valid()) return false;
  // Binding happens before the thread starts, so the port is already known when listening begins.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return false;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Polls up to 2000 times, 1 ms apart, so a server that never comes up fails after roughly two
  // seconds.
  for (int i = 0; i < 2000 && !server_->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return server_->is_running();
}

void HttpsTestServer::stop() {
  // Once joined, the thread is no longer joinable, so a repeated call, such as the destructor's,
  // does nothing.
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

void HttpsTestServer::applyTo(platform::DeviceProfile& profile, const std::string& nameAndPort) const {
  profile.hostMap.set(nameAndPort, hostPort());
  profile.trustedCertificates.push_back(caPath());
}

}  // namespace sdk_testing
