#pragma once
// The team sync ledger: per scope, kind ("recipe", "product", "profile") and local id, the server
// revision and content digest of a shared document at its last synchronisation; and the shareable
// view of a local product.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "workspace/catalog.hpp"
#include "workspace/workspace.hpp"

namespace workspace {

struct TeamSyncEntry {
  std::string local_id{};
  std::int64_t revision = 0;
  std::string hash{};
};

// Inserts the entry or replaces its revision and hash.
WsResult<void> upsert_team_sync(const Workspace& ws, std::string_view scope_key, std::string_view kind,
                                std::string_view local_id, std::int64_t revision, std::string_view hash);

// The kind's entries, in no particular order.
WsResult<std::vector<TeamSyncEntry>> list_team_sync(const Workspace& ws, std::string_view scope_key,
                                                    std::string_view kind);

WsResult<void> delete_team_sync(const Workspace& ws, std::string_view scope_key, std::string_view kind,
                                std::string_view local_id);

// The shared part of the scope's product of that id, or none.
WsResult<std::optional<SharedProduct>> shared_product(const Workspace& ws, std::string_view scope_key,
                                                      std::string_view product_id);

// The shared part of every product of the scope, with its id, in no particular order.
WsResult<std::vector<std::pair<std::string, SharedProduct>>> shared_products(const Workspace& ws,
                                                                            std::string_view scope_key);

}  // namespace workspace
