/*
 * Makes minisign-style public keys and signatures, and gzip-compressed tar archives in memory. A
 * ReleaseSigner creates an Ed25519 key and a random 8-byte id once, and public_key and signature
 * both use them, so a signature belongs to the public key of the same object. Both results are
 * text files with base64 lines inside, encoded as a whole in base64 again.
 */
#include "testing/test_release.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>

namespace testing_support {
namespace {

std::string blake2b(std::string_view data) {
  std::string out(64, '\0');
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()), &n, EVP_blake2b512(), nullptr);
  return out;
}

}  // namespace

std::string base64(std::string_view bytes) {
  // Four characters per three bytes, rounded up: 32 bytes give 44. EVP_EncodeBlock also writes a
  // NUL, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                  static_cast<int>(bytes.size()));
  return out;
}

// Owns the key; EVP_PKEY_free accepts null, so an unset pointer is fine.
struct ReleaseSigner::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

ReleaseSigner::ReleaseSigner() : key_(std::make_unique<Key>()), key_id_(8, '\0') {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  EVP_PKEY_keygen_init(ctx);
  EVP_PKEY_keygen(ctx, &key_->pkey);
  EVP_PKEY_CTX_free(ctx);
  RAND_bytes(reinterpret_cast<unsigned char*>(key_id_.data()), 8);
}

// Defined after Key is complete, as unique_ptr needs that to delete it.
ReleaseSigner::~ReleaseSigner() = default;

std::string ReleaseSigner::sign_raw(std::string_view message) const {
  std::string sig(64, '\0');
  std::size_t n = sig.size();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // No digest is named, because Ed25519 does its own hashing and takes the message in one call.
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_->pkey);
  EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &n, reinterpret_cast<const unsigned char*>(message.data()),
                 message.size());
  EVP_MD_CTX_free(ctx);
  return sig;
}

std::string ReleaseSigner::public_key() const {
  std::string raw(32, '\0');
  std::size_t n = raw.size();
  EVP_PKEY_get_raw_public_key(key_->pkey, reinterpret_cast<unsigned char*>(raw.data()), &n);
  char hex[17];
  // The id is printed as a little-endian number, last byte first: bytes 01 to 08 give
  // 0807060504030201.
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02X", static_cast<unsigned char>(key_id_[7 - i]));
  const std::string file =
      "untrusted comment: minisign public key " + std::string(hex) + "\n" + base64("Ed" + key_id_ + raw) + "\n";
  return base64(file);
}

std::string ReleaseSigner::signature(std::string_view data, std::string_view algorithm, std::string trusted) const {
  // "ED" signs the BLAKE2b hash of the data; any other algorithm name signs the data itself. The
  // name is written into the signature as given.
  const std::string sig = sign_raw(algorithm == "ED" ? blake2b(data) : std::string(data));
  // The second signature covers the first one and the trusted comment's text, so changing either
  // breaks it.
  const std::string global = sign_raw(sig + trusted);
  const std::string file = "untrusted comment: signature from minisign secret key\n" +
                           base64(std::string(algorithm) + key_id_ + sig) + "\ntrusted comment: " + trusted + "\n" +
                           base64(global) + "\n";
  return base64(file);
}

std::string tar_gz(const std::vector<TarEntry>& entries) {
  // The compressed archive has to fit in this 1 MiB buffer.
  std::vector<char> buffer(1 << 20);
  std::size_t used = 0;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, static_cast<unsigned>(e.type));
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    if (e.type == TarEntry::kLink) archive_entry_set_symlink(entry, e.link.c_str());
    // Entries other than files carry no data, so their size must be 0 for the next header to
    // follow directly.
    archive_entry_set_size(entry, e.type == TarEntry::kFile ? static_cast<la_int64_t>(e.content.size()) : 0);
    archive_write_header(a, entry);
    if (e.type == TarEntry::kFile) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing flushes the remaining compressed bytes and brings `used` up to date, so the result is
  // read only afterwards.
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

}  // namespace testing_support
