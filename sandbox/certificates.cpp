/*
 * Keeps a CA pair and a server pair on disk and makes again only what no longer fits.
 * ensureCertificates settles the CA first, because the server certificate is checked against it
 * and signed with its key; a new CA therefore always brings a new server pair. Each file is
 * written under a temporary name and then renamed, key before certificate. A run that stops
 * between the two leaves a pair that does not match, which the next run notices and replaces.
 */
#include "sandbox/certificates.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "platform/foundation/files.h"

namespace sandbox {

namespace {

// One deleter serves all three handle types by overload. unique_ptr does not call it for null, so
// fclose never receives a null stream.
struct Deleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(FILE* p) const { std::fclose(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter>;
using CertPtr = std::unique_ptr<X509, Deleter>;
using FilePtr = std::unique_ptr<FILE, Deleter>;

// A missing file and an unreadable one both give null, which the caller takes as a reason to make
// a new key.
KeyPtr readKey(const std::string& path) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return nullptr;
  return KeyPtr(PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr));
}

CertPtr readCert(const std::string& path) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return nullptr;
  return CertPtr(PEM_read_X509(f.get(), nullptr, nullptr, nullptr));
}

bool writeKey(const std::string& path, EVP_PKEY* key) {
  std::string tmp = path + ".tmp";
  // Passing the mode at creation makes a new key file owner-only from its first byte; fopen would
  // leave the permissions to the umask.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  FilePtr f(::fdopen(fd, "wb"));
  // fdopen takes over the descriptor only when it succeeds, so on failure it is closed by hand.
  if (!f) {
    ::close(fd);
    return false;
  }
  bool ok = PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // Closing flushes the buffered text, so it must happen before the rename puts the file under its
  // final name.
  f.reset();
  return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

bool writeCert(const std::string& path, X509* cert) {
  std::string tmp = path + ".tmp";
  FilePtr f(std::fopen(tmp.c_str(), "wb"));
  if (!f) return false;
  bool ok = PEM_write_X509(f.get(), cert) == 1;
  f.reset();
  ::chmod(tmp.c_str(), 0644);
  return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

KeyPtr newKey() {
  return KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
}

// The context carries both certificates because values such as "hash" and "keyid:always" are
// computed from them. The subject's public key must already be set by then.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  // X509_add_ext stores a copy, so ours is freed whether or not it succeeds.
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A null issuer makes a self-signed certificate; issuerKey must then be the private half of key
// itself.
CertPtr makeCert(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey, long days,
                 bool isCa, const std::string& hostName) {
  CertPtr cert(X509_new());
  // The version field counts from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the number below 2^127, so its signed DER form needs no extra
  // leading byte.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // The start lies an hour back, so a client whose clock runs slightly behind still accepts the
  // certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("SDK Sandbox"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  // When self-signed, the issuer name is read from this certificate, so the subject has to be
  // complete before this point.
  X509* issuerCert = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert));
  bool ok = true;
  if (isCa) {
    ok &= addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE");
    ok &= addExtension(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    ok &= addExtension(cert.get(), issuerCert, NID_subject_key_identifier, "hash");
  } else {
    std::string san = "DNS:" + hostName + ",IP:127.0.0.1";
    ok &= addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:FALSE");
    ok &= addExtension(cert.get(), issuerCert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    ok &= addExtension(cert.get(), issuerCert, NID_ext_key_usage, "serverAuth");
    ok &= addExtension(cert.get(), issuerCert, NID_subject_alt_name, san.c_str());
    // Copies the key identifier from the issuer, so it depends on the subject key identifier given
    // to the CA above.
    ok &= addExtension(cert.get(), issuerCert, NID_authority_key_identifier, "keyid:always");
  }
  // Signing comes last because the signature covers all the fields and extensions set before.
  if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) return nullptr;
  return cert;
}

bool validFor(X509* cert, X509* ca, const std::string& hostName) {
  if (X509_check_host(cert, hostName.c_str(), hostName.size(), 0, nullptr) != 1) return false;
  if (X509_check_ip_asc(cert, "127.0.0.1", 0) != 1) return false;
  time_t soon = time(nullptr) + 7 * 24 * 3600;
  // The comparison gives -1 for a date at or before the limit and 0 for an unreadable one, so a
  // certificate with a week or less left is replaced in both cases.
  if (X509_cmp_time(X509_get0_notAfter(cert), &soon) <= 0) return false;
  EVP_PKEY* caKey = X509_get0_pubkey(ca);
  // Checking the signature, not just the issuer's name, rejects a certificate made by an earlier
  // CA of the same name.
  return caKey && X509_verify(cert, caKey) == 1;
}

}  // namespace

// Both out and error must be non-null. The paths are filled in before the files are read or made,
// so they are set even when a later step fails.
bool ensureCertificates(const std::string& dataDir, const std::string& hostName, CertificatePaths* out,
                        std::string* error) {
  std::string dir = platform::files::joinPath(dataDir, "tls");
  if (!platform::files::makeDirectories(dir, 0700)) {
    *error = "cannot create " + dir;
    return false;
  }
  out->caCert = platform::files::joinPath(dir, "ca.pem");
  out->caKey = platform::files::joinPath(dir, "ca-key.pem");
  out->serverCert = platform::files::joinPath(dir, "server.pem");
  out->serverKey = platform::files::joinPath(dir, "server-key.pem");

  KeyPtr caKey = readKey(out->caKey);
  CertPtr ca = readCert(out->caCert);
  bool newCa = false;
  if (!caKey || !ca || X509_check_private_key(ca.get(), caKey.get()) != 1) {
    caKey = newKey();
    if (!caKey) return *error = "cannot make the CA key", false;
    ca = makeCert(caKey.get(), "SDK Sandbox CA", nullptr, caKey.get(), 3650, true, hostName);
    if (!ca || !writeKey(out->caKey, caKey.get()) || !writeCert(out->caCert, ca.get())) {
      *error = "cannot write the CA into " + dir;
      return false;
    }
    newCa = true;
  }
  KeyPtr key = readKey(out->serverKey);
  CertPtr cert = readCert(out->serverCert);
  // The null tests must stay ahead of the two checks that use key and cert.
  if (newCa || !key || !cert || X509_check_private_key(cert.get(), key.get()) != 1 ||
      !validFor(cert.get(), ca.get(), hostName)) {
    key = newKey();
    if (!key) return *error = "cannot make the server key", false;
    cert = makeCert(key.get(), hostName, ca.get(), caKey.get(), 825, false, hostName);
    if (!cert || !writeKey(out->serverKey, key.get()) || !writeCert(out->serverCert, cert.get())) {
      *error = "cannot write the server certificate into " + dir;
      return false;
    }
  }
  return true;
}

}  // namespace sandbox
