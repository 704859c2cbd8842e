/*
 * Builds the settings key for a folder's photo descriptions and reads the map stored under it,
 * treating a failed read like a missing row.
 */
#include "context/photo/described_cache.hpp"

#include "core/text.hpp"
#include "workspace/settings.hpp"

namespace studio {

std::string described_cache_key(std::string_view scope_key, std::string_view folder) {
  // Hashing turns a folder text of any length into exactly 64 characters of the key.
  return "catalog_described:" + std::string(scope_key) + ":" + core::sha256_hex(folder);
}

std::map<std::string, Described> read_described_cache(const workspace::Workspace& ws, std::string_view scope_key,
                                                      std::string_view folder) {
  auto stored = workspace::get_setting<std::map<std::string, Described>>(ws, described_cache_key(scope_key, folder));
  if (!stored || !*stored) return {};
  return std::move(**stored);
}

}  // namespace studio
