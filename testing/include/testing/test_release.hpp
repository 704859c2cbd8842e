#pragma once
// Releases made for tests of the self-update: a minisign key pair of the test's own (its public key
// file in the configured Base64 form, and signature files of any data) and packages written as
// gzip-compressed tar archives.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

std::string base64(std::string_view bytes);

// An Ed25519 minisign key pair made for the test.
class ReleaseSigner {
 public:
  ReleaseSigner();
  ~ReleaseSigner();
  ReleaseSigner(const ReleaseSigner&) = delete;
  ReleaseSigner& operator=(const ReleaseSigner&) = delete;

  // The Base64 text of the public key file: the configured form, 152 characters.
  std::string public_key() const;
  // The Base64 text of a signature file for `data` ("ED": prehashed; "Ed": the data itself).
  std::string signature(std::string_view data, std::string_view algorithm = "ED",
                        std::string trusted = "timestamp:1700000000\tfile:pelmora.tar.gz") const;

 private:
  std::string sign_raw(std::string_view message) const;
  struct Key;
  std::unique_ptr<Key> key_;
  std::string key_id_;
};

// One entry of a test archive; `type` and `mode` as libarchive's AE_IF* and permission bits.
struct TarEntry {
  static constexpr int kFile = 0100000;
  static constexpr int kDir = 0040000;
  static constexpr int kLink = 0120000;
  TarEntry(std::string n, std::string c, int t = kFile, int m = 0644, std::string l = {})
      : name(std::move(n)), content(std::move(c)), type(t), mode(m), link(std::move(l)) {}
  std::string name;
  std::string content;
  int type;
  int mode;
  std::string link;
};

// A gzip-compressed tar archive of `entries` (at most 1 MiB).
std::string tar_gz(const std::vector<TarEntry>& entries);

}  // namespace testing_support
