#pragma once
// The description cache of a photo folder: what a vision model said each photo shows, kept by the
// catalogue's analysis per brand scope and folder, read back by the backdrop prompt writer.

#include <map>
#include <string>
#include <string_view>

#include "records/photo_facts.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// "catalog_described:" + scope key + ":" + the lower-case SHA-256 hex of the folder text.
std::string described_cache_key(std::string_view scope_key, std::string_view folder);
// The folder's cache by relative path; empty when the row is missing or does not read.
std::map<std::string, Described> read_described_cache(const workspace::Workspace& ws, std::string_view scope_key,
                                                      std::string_view folder);

}  // namespace studio
