#include "testing/test_tls.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace testing_support {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test TLS: ") + what);
}

// `value` uses OpenSSL's configuration syntax. The certificate serves as both issuer and subject,
// and X509_add_ext copies the extension, so it is freed here.
void add_ext(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

}  // namespace

TestTls make_test_tls(const std::filesystem::path& dir) { return make_test_tls(dir, {}); }

TestTls make_test_tls(const std::filesystem::path& dir, const std::vector<std::string>& hosts) {
  // Smart pointers free the key and certificate when a later check throws.
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  check(key != nullptr, "key");
  std::unique_ptr<X509, void (*)(X509*)> cert(X509_new(), X509_free);
  check(cert != nullptr, "certificate");
  // X.509 versions count from zero, so 2 means version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Validity starts an hour ago, which tolerates small clock differences, and ends a day from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("pelmora test"), -1, -1,
                             0);
  // Issuer equals subject, and with CA:TRUE a client can use this certificate as its own trust
  // root.
  X509_set_issuer_name(cert.get(), name);
  add_ext(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  std::string names = "IP:127.0.0.1,DNS:localhost";
  for (const auto& h : hosts) names += ",DNS:" + h;
  add_ext(cert.get(), NID_subject_alt_name, names.c_str());
  // Signing comes last because the signature covers every field and extension set above.
  check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

  TestTls out{dir / "cert.pem", dir / "key.pem"};
  // The folder must already exist, as fopen does not create it.
  FILE* f = std::fopen(out.cert.c_str(), "wb");
  check(f != nullptr, "write cert");
  PEM_write_X509(f, cert.get());
  std::fclose(f);
  f = std::fopen(out.key.c_str(), "wb");
  check(f != nullptr, "write key");
  PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  return out;
}

}  // namespace testing_support
