#pragma once
// Brand book store: one book per brand scope with a numbered revision for every local save, the
// 20 newest revisions kept for restoring, and the state of the book's sync with the cloud. Bodies
// are the callers' JSON texts, stored and returned unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/workspace.hpp"

namespace workspace {

// Books keep this many newest revisions for restoring.
inline constexpr std::int64_t kBrandBookVersionsKept = 20;

struct BrandBookRow {
  std::string body;
  std::int64_t revision = 0;
  std::int64_t server_revision = 0;
  std::string synced_body;
  bool dirty = false;
  std::int64_t updated_at = 0;
};

struct BrandBookVersion {
  std::int64_t revision = 0;
  std::int64_t created_at = 0;
};

WsResult<std::optional<BrandBookRow>> read_brand_book(const Workspace& ws,
                                                                           std::string_view scope_key);

// Stores `body` as the next revision when `expected_revision` is still the scope's current one (0
// before the first save). Returns the new revision, or none on a conflict (nothing written).
WsResult<std::optional<std::int64_t>> save_brand_book(const Workspace& ws,
                                                                          std::string_view scope_key,
                                                                          std::string_view body,
                                                                          std::int64_t expected_revision);

WsResult<std::optional<std::string>> read_brand_book_version(const Workspace& ws,
                                                                                 std::string_view scope_key,
                                                                                 std::int64_t revision);

// Newest revision first.
WsResult<std::vector<BrandBookVersion>> list_brand_book_versions(const Workspace& ws,
                                                                                     std::string_view scope_key);

// Records a finished sync: always stores the server revision and the synced body, and clears
// `dirty` only when no save happened since the sync read `local_revision`.
WsResult<void> mark_brand_book_synced(const Workspace& ws, std::string_view scope_key,
                                                          std::int64_t server_revision,
                                                          std::string_view synced_body,
                                                          std::int64_t local_revision);

}  // namespace workspace
