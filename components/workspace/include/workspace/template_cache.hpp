#pragma once
// Template cache heads: which installed package version each template of a scope points at. A
// head moves only by compare-and-set: the caller names the head it read (generation and version
// key), and the move or clear happens only while the stored head still equals it, inside one
// IMMEDIATE transaction, so two installs or withdrawals never overwrite each other unnoticed, not
// even from two programs on the same workspace. Every change raises the head's generation by one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/workspace.hpp"

namespace workspace {

inline constexpr std::size_t kTemplateIdMaxBytes = 128;

// A head as read, and the head a caller expects. No version key: the template was withdrawn.
struct CacheHead {
  std::uint64_t generation = 0;
  std::optional<std::string> version_key{};
  friend bool operator==(const CacheHead&, const CacheHead&) = default;
};

struct CacheHeadRow {
  std::string template_id{};
  std::uint64_t generation = 0;
  std::optional<std::string> version_key{};
  std::optional<std::uint64_t> revision{};  // of the version the head points at
};

// None when the scope has no head row for the template.
WsResult<std::optional<CacheHead>> read_template_cache_head(const Workspace& ws, std::string_view scope_key,
                                                            std::string_view template_id);

// Every head of the scope, by template id.
WsResult<std::vector<CacheHeadRow>> list_template_cache_heads(const Workspace& ws, std::string_view scope_key);

// Records the version and points the head at it. False when the arguments are malformed (scope and
// version keys must be 64 lower-case hex characters, the template id 1 to 128 bytes, the revision
// positive), when the stored head differs from `expected` (none: no head row may exist), when the
// revision is older than the newest recorded one or names another key, or when the generation
// cannot advance. True without a write when the head already points at the version.
WsResult<bool> move_template_cache_head(const Workspace& ws, std::string_view scope_key, std::string_view template_id,
                                        std::int64_t revision, std::string_view version_key,
                                        const std::optional<CacheHead>& expected);

// Points the head at no version, under the same compare-and-set rule.
WsResult<bool> clear_template_cache_head(const Workspace& ws, std::string_view scope_key, std::string_view template_id,
                                         const std::optional<CacheHead>& expected);

// The highest revision the scope has recorded for the template, whether or not its head points at
// it (a withdrawn template keeps its versions); none before its first install.
WsResult<std::optional<std::uint64_t>> newest_template_cache_revision(const Workspace& ws, std::string_view scope_key,
                                                                      std::string_view template_id);

// True when the scope has recorded the version of the template (a head that moved to it records it,
// and the record stays after the head moves on).
WsResult<bool> template_cache_version_recorded(const Workspace& ws, std::string_view scope_key,
                                               std::string_view template_id, std::string_view version_key);

// Every version key the workspace knows, in any scope: recorded (a head moved to it once) or
// named by a head.
WsResult<std::vector<std::string>> known_template_cache_versions(const Workspace& ws);

// True when the scope has a head row for the template (cleared heads count).
WsResult<bool> template_cache_head_exists(const Workspace& ws, std::string_view scope_key,
                                          std::string_view template_id);

}  // namespace workspace
