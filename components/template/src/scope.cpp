// The brand scope of the template cache and the version key of a package.

#include <array>

#include "core/text.hpp"
#include "json/engine.hpp"
#include "pelmora/client.hpp"
#include "pelmora/reading.hpp"
#include "template/cache.hpp"
#include "template/checks.hpp"
#include "workspace/keys.hpp"

namespace tmpl {

namespace {

using K = CacheError::Kind;

}  // namespace

bool is_scope_id(std::string_view id) noexcept { return pelmora::is_plain_cloud_id(id); }

std::string template_sha256_hex(std::string_view bytes) { return core::sha256_hex(bytes); }

// The ids are checked before the key is built from them, so a scope that exists has a parsed
// origin and plain ids.
CacheResult<CacheScope> build_cache_scope(std::string_view server, std::string_view tenant_id,
                                          std::string_view brand_id) {
  auto origin = pelmora::parse_server_origin(server);
  if (!origin || !is_scope_id(tenant_id) || !is_scope_id(brand_id)) return core::unexpected(cache_error(K::InvalidCacheScope));
  // Must be built before the next line moves the origin away.
  std::string key = workspace::brand_scope_key(*origin, tenant_id, brand_id);
  return CacheScope{std::move(*origin), std::string(tenant_id), std::string(brand_id), std::move(key)};
}

// The key hashes the manifest as written back, not the bytes received, so packages differing only
// in JSON whitespace share a version.
CacheResult<TemplateVersion> template_version(const CacheScope& scope, std::string_view bytes) {
  auto manifest = template_manifest_parse(bytes);
  if (!manifest) return core::unexpected(cache_error(K::InvalidCachePackage));
  // A manifest that fails the check for this tenant and brand gets the same error as one that does
  // not parse.
  if (!check_manifest_usable(*manifest, scope.tenant_id, scope.brand_id))
    return core::unexpected(cache_error(K::InvalidCachePackage));
  std::string canonical = write_manifest_json(*manifest);
  // Hashing the parts as a JSON array keeps their borders: "ab", "c" and "a", "bc" give different
  // keys, where plain joining would not.
  const std::array<std::string, 3> parts{scope.scope_key, manifest->template_id, template_sha256_hex(canonical)};
  auto key_text = pjson::try_to_text(parts);
  if (!key_text) return core::unexpected(cache_error(K::CacheStorage));
  std::string version_key = template_sha256_hex(*key_text);
  return TemplateVersion{std::move(*manifest), std::move(canonical), std::move(version_key)};
}

}  // namespace tmpl
