#pragma once
// A throw-away certificate authority for tests of TLS clients: one self-signed certificate for
// 127.0.0.1, localhost and any fixture host names, written as PEM files into a folder the test owns.
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct TestTls {
  std::filesystem::path cert;  // also the trust root a client injects
  std::filesystem::path key;
};

// Writes cert.pem and key.pem into `dir`; throws when OpenSSL fails.
TestTls make_test_tls(const std::filesystem::path& dir);

// The same, the certificate also naming each of `hosts` (fixture host names that a pinned
// network sends to 127.0.0.1).
TestTls make_test_tls(const std::filesystem::path& dir, const std::vector<std::string>& hosts);

}  // namespace testing_support
