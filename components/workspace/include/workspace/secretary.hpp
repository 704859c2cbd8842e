#pragma once
// Secretary items: one person's list of things to do in one brand scope: the detectors'
// suggestions and the reminders and tasks the person or the assistant adds. Items are upserted by
// a de-duplication key; snoozed items wake whenever the open list is read; detector items whose
// finding went away are resolved; finished items beyond the scope's 300 most recently updated are
// pruned after each insert. Scope keys are opaque texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/workspace.hpp"

namespace workspace {

inline constexpr std::int64_t kSecretaryItemsKept = 300;

struct NewSecretaryItem {
  std::string item_type{};  // "suggestion", "reminder" or "task"
  std::string kind{};       // at most 40 characters
  std::string title_fa{};   // not blank, at most 200 characters; stored trimmed
  std::string detail_fa{};  // at most 600 characters
  std::string priority{};   // "low", "normal" or "high"
  std::optional<std::uint64_t> due_at{};
  std::string origin{};      // "user", "assistant" or "detector"
  std::string route{};       // at most 60 characters
  std::string dedupe_key{};  // not empty, at most 160 characters
};

struct SecretaryItem {
  std::string id{};
  std::string item_type{};
  std::string kind{};
  std::string title_fa{};
  std::string detail_fa{};
  std::string priority{};
  std::optional<std::uint64_t> due_at{};
  std::string state{};
  std::optional<std::uint64_t> snooze_until{};
  std::string origin{};
  std::string route{};
  std::string dedupe_key{};
  bool announced = false;
  std::uint64_t created_at = 0;
};

// Stores the item, or refreshes the open or resolved item of the same key (a resolved one opens
// again, unannounced); snoozed, done and dismissed items are left alone. The item's id, or none
// when the item fails the checks.
WsResult<std::optional<std::string>> upsert_secretary_item(const Workspace& ws, std::string_view scope_key,
                                                           const NewSecretaryItem& item);

// The same with a fresh de-duplication key ("<origin>:<uuid>"), so a new row is always made.
WsResult<std::optional<std::string>> add_secretary_item(const Workspace& ws, std::string_view scope_key,
                                                        const NewSecretaryItem& item);

// `state` is "open", "done" or "dismissed", or "snoozed" with a wake time.
WsResult<bool> set_secretary_item_state(const Workspace& ws, std::string_view scope_key, std::string_view id,
                                        std::string_view state, std::optional<std::uint64_t> snooze_until);

WsResult<bool> mark_secretary_item_announced(const Workspace& ws, std::string_view scope_key, std::string_view id);

// Wakes the snoozed items that are due, then lists the open ones: due reminders first, then by
// priority, due time, newest.
WsResult<std::vector<SecretaryItem>> list_open_secretary_items(const Workspace& ws, std::string_view scope_key);

// Resolves the open and snoozed detector items whose key is not among `current_keys`.
WsResult<std::uint32_t> resolve_stale_detector_items(const Workspace& ws, std::string_view scope_key,
                                                     const std::vector<std::string>& current_keys);

// What the secretary reads of a product, in the catalogue's order (newest first).
struct ProductFacts {
  std::string id{};
  std::string name{};
  std::string note{};
  std::string price{};
  std::optional<bool> in_stock{};
  std::optional<std::int64_t> last_posted_at{};
};
WsResult<std::vector<ProductFacts>> list_product_facts(const Workspace& ws, std::string_view scope_key);

// Moves the secretary items, brand memory facts, writing log entries and planner conversation of
// one scope key to another; rows whose move would clash with the target stay. Rows moved.
WsResult<std::uint64_t> move_scope_data(const Workspace& ws, std::string_view from_scope, std::string_view to_scope);

}  // namespace workspace
