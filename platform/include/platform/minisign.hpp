#pragma once
// Signatures of update packages in the minisign Ed25519 format, verified with OpenSSL.
//
// The configured public key is the Base64 text of a minisign public key file: two lines, an
// untrusted comment and the Base64 text of 42 bytes ("Ed", the 8-byte key id, the 32-byte key).
// A signature is the Base64 text of a minisign signature file: an untrusted comment, the Base64
// text of 74 bytes ("ED" for a BLAKE2b-512 prehash of the data or the legacy "Ed" for the data
// itself, the key id, the 64-byte signature), the trusted comment and the global signature over
// the signature and the trusted comment. Both signatures must hold.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace platform {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

// Decodes Base64 text (standard alphabet, padding required); none for anything else.
core::Result<std::string, std::string> base64_decode_strict(std::string_view text);

// The key from the Base64 text of a public key file (the form the program is configured with).
core::Result<MinisignKey, std::string> parse_minisign_key(std::string_view base64_key_file);

// Verifies `data` (its exact bytes) against the Base64 text of a signature file. On success, the
// trusted comment.
core::Result<std::string, std::string> verify_minisign(const MinisignKey& key, std::string_view data,
                                                       std::string_view base64_signature_file);

}  // namespace platform
