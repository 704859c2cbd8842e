#pragma once
// Test-only TLS: a certificate authority made for the test run, a server certificate for
// 127.0.0.1 signed by it, and a cpp-httplib HTTPS server on a free loopback port.

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace tls_fixture {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* x) const noexcept { X509_free(x); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

inline Pkey ec_key() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) throw std::runtime_error("key generation failed");
  return Pkey(key);
}

inline void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("extension failed");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

inline Cert make_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, bool ca, long serial) {
  Cert cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (ca) {
    add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
    add_ext(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
  }
  if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) throw std::runtime_error("signing failed");
  return cert;
}

// A CA and a server certificate for 127.0.0.1; the CA's certificate is written to `ca_file`.
struct TestCa {
  Pkey ca_key = ec_key();
  Cert ca_cert = make_cert(ca_key.get(), "Pelmora Test CA", nullptr, ca_key.get(), true, 1);
  Pkey server_key = ec_key();
  Cert server_cert = make_cert(server_key.get(), "127.0.0.1", ca_cert.get(), ca_key.get(), false, 2);

  void write_ca(const std::filesystem::path& ca_file) const {
    FILE* f = std::fopen(ca_file.c_str(), "w");
    if (!f) throw std::runtime_error("cannot write the CA file");
    PEM_write_X509(f, ca_cert.get());
    std::fclose(f);
  }
};

// An HTTPS server on 127.0.0.1 with the CA's server certificate.
class TlsServer {
 public:
  explicit TlsServer(const TestCa& ca) : server_(ca.server_cert.get(), ca.server_key.get()) {}
  ~TlsServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  httplib::SSLServer& http() { return server_; }
  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // The socket listens already; waiting until the accept loop runs also makes `stop` effective
    // (stopped before it runs, the loop would never end), however slowly the thread starts.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

 private:
  httplib::SSLServer server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace tls_fixture
