#pragma once
// Production jobs: long production runs recorded with one item per product, so that a closed
// program can be recovered from. The job's plan (`spec`) and an item's `notes` are the callers'
// JSON texts, stored unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/workspace.hpp"

namespace workspace {

// Jobs that are not running and not among a scope's newest this many are deleted on creation.
inline constexpr std::int64_t kProductionJobsKept = 40;

struct ProductionJobSummary {
  std::string id;
  std::string origin;
  std::string state;
  std::uint32_t total = 0;
  std::uint32_t done = 0;    // items whose state is not "pending" (failed ones included)
  std::uint32_t failed = 0;  // items whose state is "failed"
  std::uint32_t text_calls = 0;
  std::uint64_t created_at = 0;
  std::optional<std::uint64_t> finished_at;
};

struct ProductionItem {
  std::uint32_t n = 0;
  std::string product_id;
  std::string kind;
  std::string state;
  std::optional<std::string> post_id;
  std::optional<std::string> picture;
  std::optional<std::string> error_code;
  std::string notes;
  std::optional<std::uint64_t> scheduled_at;
  std::optional<std::string> session_id;
};

struct ProductionJob {
  ProductionJobSummary summary;
  std::string spec;
  std::vector<ProductionItem> items;
};

struct NewProductionItem {
  std::string product_id;
  std::string kind;
};

struct ProductionItemUpdate {
  std::string state;
  std::optional<std::string> post_id;
  std::optional<std::string> picture;
  std::optional<std::string> error_code;
  std::string notes;  // empty is stored as "[]"
  std::optional<std::uint64_t> scheduled_at;
  std::optional<std::string> session_id;
};

// False for an origin other than "single", "batch", "campaign" or "recipe", an empty id, no
// items, or an id already taken in any scope.
WsResult<bool> create_production_job(const Workspace& ws, std::string_view scope_key,
                                                         std::string_view job_id, std::string_view origin,
                                                         std::string_view spec,
                                                         const std::vector<NewProductionItem>& items);

WsResult<std::optional<ProductionJob>> read_production_job(const Workspace& ws,
                                                                               std::string_view scope_key,
                                                                               std::string_view job_id);

// Newest first; the limit counts as 1..100.
WsResult<std::vector<ProductionJobSummary>> list_production_jobs(const Workspace& ws,
                                                                                     std::string_view scope_key,
                                                                                     std::uint32_t limit);

// The newest interrupted job of the scope that still has a pending item.
WsResult<std::optional<ProductionJobSummary>> find_resumable_production_job(
    const Workspace& ws, std::string_view scope_key);

// False for a word other than the five job states, or when no job row changed.
WsResult<bool> set_production_job_state(const Workspace& ws, std::string_view scope_key,
                                                            std::string_view job_id, std::string_view state);

WsResult<bool> update_production_item(const Workspace& ws, std::string_view job_id,
                                                          std::uint32_t n, const ProductionItemUpdate& update);

WsResult<void> set_production_text_calls(const Workspace& ws, std::string_view job_id,
                                                             std::uint32_t count);

// Start-up recovery over every scope: running "single" jobs become "abandoned", other running jobs
// "interrupted". Returns the number of interrupted jobs.
WsResult<std::uint64_t> stop_running_production_jobs(const Workspace& ws);

}  // namespace workspace
