/*
 * Derives fixed-length keys from origins, tenants, brands, users and folders by hashing with
 * SHA-256, so equal inputs give equal keys. Changing a part, its order or its trimming gives a
 * different key, and rows stored under the old one are no longer found.
 */
#include "workspace/keys.hpp"

#include <array>

#include "core/text.hpp"
#include "json/engine.hpp"

namespace workspace {
namespace {

std::string digest_of_array(std::string_view a, std::string_view b, std::string_view c) {
  // The JSON quoting keeps the parts apart: "ab", "c" and "a", "bc" would be the same text if
  // simply joined.
  const std::array<std::string, 3> parts{std::string(a), std::string(b), std::string(c)};
  return core::sha256_hex(pjson::to_text(parts));
}

}  // namespace

std::string brand_scope_key(std::string_view origin, std::string_view tenant_id, std::string_view brand_id) {
  return digest_of_array(origin, tenant_id, brand_id);
}

std::string personal_scope_key(std::string_view brand_scope_key, std::string_view user_name) {
  // Names come from JSON and so are valid UTF-8; anything else is read with replacement characters.
  const std::string owned = core::is_valid_utf8(user_name) ? std::string() : core::utf8_lossy(user_name);
  const std::string_view user = core::trim_white_space(owned.empty() ? user_name : std::string_view(owned));
  // A blank name falls back to the brand's own scope.
  if (user.empty()) return std::string(brand_scope_key);
  return digest_of_array("person", brand_scope_key, user);
}

std::string access_key(std::string_view origin, std::string_view tenant_id, std::string_view user_name) {
  return digest_of_array(origin, tenant_id, user_name);
}

std::string brand_identity_key(std::string_view brand_id) { return core::sha256_hex(brand_id).substr(0, 16); }

std::string folder_digest(std::string_view folder) { return core::sha256_hex(folder); }

}  // namespace workspace
