/*
 * Checks minisign signatures with OpenSSL's Ed25519 and BLAKE2b. A key or signature arrives as
 * Base64 of a whole text file, whose own lines again hold Base64, so both are decoded twice. The
 * key parsed here is what the verification takes, and the trusted comment is handed out only after
 * the signature of the data and the one covering that comment have both matched. Failures come
 * back as error texts.
 */
#include "platform/minisign.hpp"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "core/try.hpp"

namespace platform {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const noexcept { EVP_MD_CTX_free(c); }
};

bool base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The lines of a small text file; the last line may end without a line feed. "\r\n" is accepted.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The lines are views into the caller's text, which must outlive them. A final line feed adds no
  // empty line: "a\nb\n" gives "a" and "b".
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// True only for a match: a malformed key, a signature of another length and an OpenSSL error all
// count as no match.
bool ed25519_verify(const std::array<std::uint8_t, 32>& public_key, std::string_view signature,
                    std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx || signature.size() != 64) return false;
  // No digest is named because Ed25519 does its own hashing; OpenSSL then takes the message only
  // in one call, not in pieces.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // OpenSSL returns 0 or a negative number on failure, so the result is compared with 1 rather
  // than used as a truth value.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

core::Result<std::string, std::string> blake2b512(std::string_view data) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::string digest(64, '\0');
  unsigned int length = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &length) != 1 || length != 64) {
    return core::unexpected(std::string("the BLAKE2b digest failed"));
  }
  return digest;
}

}  // namespace

core::Result<std::string, std::string> base64_decode_strict(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return core::unexpected(std::string("not Base64 text"));
  std::size_t padding = 0;
  if (text.back() == '=') ++padding;
  // A "=" is accepted only in the last two places and only as an unbroken tail: in "ab=c" the
  // padding counts as 1, the loop still covers the "=", and the text is refused.
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  // EVP_DecodeBlock skips white space around its input, so the characters are checked before it
  // sees them.
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    if (!base64_char(text[i])) return core::unexpected(std::string("not Base64 text"));
  }
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0 || static_cast<std::size_t>(n) != out.size()) return core::unexpected(std::string("not Base64 text"));
  // EVP_DecodeBlock turns padding into zero bytes and counts them. "TQ==" decodes to 3 bytes, and
  // taking off the 2 for padding leaves "M".
  out.resize(out.size() - padding);
  return out;
}

core::Result<MinisignKey, std::string> parse_minisign_key(std::string_view base64_key_file) {
  auto file = base64_decode_strict(base64_key_file);
  if (!file) return core::unexpected(std::string("the public key is not Base64 text"));
  // These views point into `file`, which therefore has to stay alive and unchanged until the last
  // use of `lines`.
  const auto lines = lines_of(*file);
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) {
    return core::unexpected(std::string("the public key is not a minisign key file"));
  }
  auto raw = base64_decode_strict(lines[1]);
  // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the public key; the copies
  // below rely on this size.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") {
    return core::unexpected(std::string("the public key is not an Ed25519 minisign key"));
  }
  MinisignKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.public_key.begin());
  return key;
}

core::Result<std::string, std::string> verify_minisign(const MinisignKey& key, std::string_view data,
                                                       std::string_view base64_signature_file) {
  auto file = base64_decode_strict(base64_signature_file);
  if (!file) return core::unexpected(std::string("the signature is not Base64 text"));
  const auto lines = lines_of(*file);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrusted)) {
    return core::unexpected(std::string("the signature is not a minisign signature file"));
  }
  auto sig = base64_decode_strict(lines[1]);
  auto global = base64_decode_strict(lines[3]);
  // The first signature is 2 bytes of algorithm, 8 of key id and 64 of Ed25519 signature, 74 in
  // all; the second is the bare 64.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) {
    return core::unexpected(std::string("the signature is not a minisign signature file"));
  }
  const std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed") return core::unexpected(std::string("the signature's algorithm is unknown"));
  // Comparing the ids first gives a wrong key its own message instead of a failed match.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), reinterpret_cast<const std::uint8_t*>(sig->data()) + 2)) {
    return core::unexpected(std::string("the signature was made with another key"));
  }
  const std::string_view signature = std::string_view(*sig).substr(10, 64);
  bool valid = false;
  // "ED" signs the 64-byte BLAKE2b digest of the data, "Ed" the data itself.
  if (algorithm == "ED") {
    const auto digest = PELMORA_TRY(blake2b512(data));
    valid = ed25519_verify(key.public_key, signature, digest);
  } else {
    valid = ed25519_verify(key.public_key, signature, data);
  }
  if (!valid) return core::unexpected(std::string("the signature does not match the data"));

  const std::string_view trusted = lines[2].substr(kTrusted.size());
  // The second signature covers the 64 raw signature bytes followed by the comment without its
  // prefix, which ties the comment to this one signature: moved to another file, it no longer
  // matches.
  std::string signed_comment(signature);
  signed_comment.append(trusted);
  if (!ed25519_verify(key.public_key, *global, signed_comment)) {
    return core::unexpected(std::string("the trusted comment's signature does not match"));
  }
  return std::string(trusted);
}

}  // namespace platform
