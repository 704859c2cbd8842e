#pragma once
// Brand memory (short facts learned about a brand's taste, found again by full-text search with a
// ranking of its own) and the writing log (texts a model wrote until the person approves, edits or
// drops them). Both are kept per scope key, which the store treats as opaque text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/workspace.hpp"

namespace workspace {

inline constexpr std::int64_t kBrandMemoryFactsKept = 2000;
inline constexpr std::int64_t kWritingLogEntriesKept = 500;

struct BrandFact {
  std::string kind;
  std::string tag;
  std::string text;
  std::string detail;
  std::string source_ref;
  std::optional<std::string> dedupe;
};

struct BrandMemoryEntry {
  std::string id;
  std::string kind;
  std::string tag;
  std::string text;
  std::string detail;
  std::uint32_t weight = 0;
  std::uint32_t uses = 0;
  bool hidden = false;
  std::string origin;
  std::int64_t created_at = 0;
  std::int64_t last_used_at = 0;
};

struct WritingLogEntry {
  std::string id;
  std::string purpose;
  std::string network;
  std::string format;
  std::string product_id;
  std::string generated;
  std::string final_text;
  std::string outcome;
  std::int64_t created_at = 0;
};

// True for the seven kinds of fact.
bool is_brand_fact_kind(std::string_view kind) noexcept;

// Stores a new fact or strengthens the same one (same scope, kind and dedupe key). Returns its id,
// or none when the fact is not valid (nothing written).
WsResult<std::optional<std::string>> remember_brand_fact(const Workspace& ws,
                                                                             std::string_view scope_key,
                                                                             const BrandFact& fact);

// Up to `limit` (1..20) visible facts matching `query`, best first. Empty `kinds` means all kinds;
// an empty `preferred_tag` gives no tag bonus.
WsResult<std::vector<BrandMemoryEntry>> search_brand_memory(
    const Workspace& ws, std::string_view scope_key, std::string_view query,
    const std::vector<std::string>& kinds, std::string_view preferred_tag, std::uint32_t limit);

// Newest visible facts of exactly `kind` (and `tag` unless empty), limit 1..20.
WsResult<std::vector<BrandMemoryEntry>> recent_brand_memory(const Workspace& ws,
                                                                                std::string_view scope_key,
                                                                                std::string_view kind,
                                                                                std::string_view tag,
                                                                                std::uint32_t limit);

// Newest facts of `kind` (all kinds when none or empty), hidden ones only when asked, limit 1..500.
WsResult<std::vector<BrandMemoryEntry>> list_brand_memory(
    const Workspace& ws, std::string_view scope_key, std::optional<std::string_view> kind, bool include_hidden,
    std::uint32_t limit);

// False when the scope has no fact with that id.
WsResult<bool> set_brand_memory_hidden(const Workspace& ws, std::string_view scope_key,
                                                           std::string_view id, bool hidden);

// Counts one use of each fact, in order, without a transaction: the first failure ends the call
// and the earlier updates stay.
WsResult<void> mark_brand_memory_used(const Workspace& ws, std::string_view scope_key,
                                                          const std::vector<std::string>& ids);

// Stores a pending entry (generated text cut to 3000 characters) and keeps the scope's 500 newest.
WsResult<std::string> log_writing(const Workspace& ws, std::string_view scope_key,
                                                      std::string_view purpose, std::string_view network,
                                                      std::string_view format, std::string_view product_id,
                                                      std::string_view generated);

// `outcome` must be "approved", "edited" or "dropped"; false otherwise or when no entry changed.
WsResult<bool> set_writing_outcome(const Workspace& ws, std::string_view scope_key,
                                                       std::string_view id, std::string_view final_text,
                                                       std::string_view outcome);

// Pending entries of `purpose` written in the last `max_age_secs` seconds, newest first, at most 60.
WsResult<std::vector<WritingLogEntry>> pending_writings(const Workspace& ws,
                                                                           std::string_view scope_key,
                                                                           std::string_view purpose,
                                                                           std::int64_t max_age_secs);

// Edited entries of `purpose` from the last `days` days, newest first, at most 200.
WsResult<std::vector<WritingLogEntry>> edited_writings(const Workspace& ws,
                                                                           std::string_view scope_key,
                                                                           std::string_view purpose,
                                                                           std::int64_t days);

}  // namespace workspace
