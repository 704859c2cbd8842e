#pragma once
// A throw-away certificate authority for tests of TLS clients: one self-signed certificate for
// 127.0.0.1 and localhost, written as PEM files into a folder the test owns.
#include <filesystem>

namespace testing_support {

struct TestTls {
  std::filesystem::path cert;  // also the trust root a client injects
  std::filesystem::path key;
};

// Writes cert.pem and key.pem into `dir`; throws when OpenSSL fails.
TestTls make_test_tls(const std::filesystem::path& dir);

}  // namespace testing_support
