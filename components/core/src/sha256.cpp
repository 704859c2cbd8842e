/*
 * Hashes bytes with SHA-256 piece by piece: update() feeds one OpenSSL digest context owned
 * through state_, and finish_hex() closes it, returns lower-case hex and leaves the object ready
 * for a new message.
 */
#include "core/sha256.hpp"

#include <openssl/evp.h>

#include <array>

#include "core/text.hpp"

namespace core {

struct Sha256::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  State() { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

void Sha256::update(const void* data, std::size_t size) {
  if (size > 0) EVP_DigestUpdate(state_->ctx, data, size);
}

std::string Sha256::finish_hex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(state_->ctx, md.data(), &len);
  // Starts a new digest, since a finalized context takes no more updates until it is initialised
  // again.
  EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr);
  return hex_lower(std::string_view(reinterpret_cast<const char*>(md.data()), len));
}

}  // namespace core
