#pragma once
// The work library: a brand's index of its own photo files, one row per file found under a granted
// folder, with a working state, marks, tags and the outputs the photo studio made from it; the
// filtered listing with counts; and the shoots that group the files. The store never touches the
// file system: the caller walks the folder and hands the result to `reconcile_library_folder`.
//
// Characters are counted as Unicode scalar values; trimming removes Unicode white space.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/workspace.hpp"

namespace workspace {

inline constexpr std::size_t kLibraryKeysMax = 500;
inline constexpr std::uint64_t kLibraryPageMax = 500;
inline constexpr std::size_t kLibraryTagCountsMax = 200;

// Names one item of a scope.
struct LibraryItemKey {
  std::string folder{};
  std::string rel_path{};
};

struct LibraryItem {
  std::string folder{};
  std::string rel_path{};
  std::string kind{};
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  std::string taken_at{};
  std::string shoot_id{};
  std::string product{};
  std::string campaign_id{};
  std::uint8_t priority = 0;
  std::string state{};
  std::string note{};
  std::string session_id{};
  std::uint32_t attempt = 0;
  bool missing = false;
  std::vector<std::string> tags{};  // ascending (binary collation)
};

// One file found by the caller's folder scan.
struct LibraryFile {
  std::string rel_path{};
  std::string taken_at{};
  std::string kind{};
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
};

struct LibraryScanCounts {
  std::uint32_t added = 0;
  std::uint32_t changed = 0;
  std::uint32_t back = 0;
  std::uint32_t missing = 0;
  friend bool operator==(const LibraryScanCounts&, const LibraryScanCounts&) = default;
};

// Absent fields leave their column alone; a present empty text clears the mark.
struct LibraryPatch {
  std::optional<std::string> state{};
  std::optional<std::uint8_t> priority{};
  std::optional<std::string> product{};
  std::optional<std::string> campaign_id{};
  std::optional<std::string> shoot_id{};
  std::optional<std::string> note{};
};

struct LibraryDerived {
  std::string id{};
  std::string folder{};
  std::string rel_path{};
  std::string kind{};
  std::string workspace_rel{};
  std::string session_id{};
  std::uint32_t attempt = 0;
  std::uint64_t made_at = 0;
};

struct NewLibraryDerived {
  std::string folder{};
  std::string rel_path{};
  std::string kind{};  // "cutout", "edit", "template" or "final"
  std::string workspace_rel{};
  std::string session_id{};
  std::uint32_t attempt = 0;
};

struct LibraryFilter {
  std::optional<std::string> shoot{};
  std::vector<std::string> states{};  // empty: any state
  std::optional<std::string> product{};
  std::optional<std::string> campaign{};
  std::uint8_t min_priority = 0;  // 0: any priority
  std::optional<std::string> tag{};
  std::optional<std::string> text{};  // a part of rel_path; blank does not filter
  std::optional<std::string> kind{};
  bool with_missing = false;
  std::string order{};  // "name", "taken", "added"; anything else: priority first
  std::uint64_t limit = 0;
  std::uint64_t offset = 0;
  std::optional<std::vector<std::string>> folders{};  // present and empty matches nothing
};

struct LibraryPage {
  std::vector<LibraryItem> items{};
  std::uint32_t total = 0;
};

struct LibraryCounts {
  std::uint32_t total = 0;
  std::uint32_t raw = 0;
  std::uint32_t selected = 0;
  std::uint32_t rejected = 0;
  std::uint32_t cutout = 0;
  std::uint32_t edited = 0;
  std::uint32_t templated = 0;
  std::uint32_t ready = 0;
  std::uint32_t no_product = 0;
  std::uint32_t missing = 0;
  friend bool operator==(const LibraryCounts&, const LibraryCounts&) = default;
};

struct LibraryTagCount {
  std::string tag{};
  std::uint32_t count = 0;
};

struct ShootSave {
  std::string title{};
  std::string kind{};  // "shoot", "event" or "catalog"
  std::string day{};   // '' or "dddd-dd-dd"
  std::string folder{};
  std::string sub{};
  std::string note{};
  std::optional<std::string> id{};  // none: create
};

struct LibraryShoot {
  std::string id{};
  std::string title{};
  std::string kind{};
  std::string day{};
  std::string folder{};
  std::string sub{};
  std::string note{};
  std::uint64_t created_at = 0;
  std::uint32_t total = 0;     // items present
  std::uint32_t selected = 0;  // present items neither "raw" nor "rejected"
  std::uint32_t missing = 0;   // items marked missing
};

// ---- items

// Compares the files found under `folder` (and under `sub` when it is not empty) with the index:
// new files are added under `shoot_id`, changed and returning ones updated, absent ones marked
// missing. All in one transaction; an unchanged folder writes nothing.
WsResult<LibraryScanCounts> reconcile_library_folder(const Workspace& ws, std::string_view scope_key,
                                                     std::string_view shoot_id, std::string_view folder,
                                                     std::string_view sub, const std::vector<LibraryFile>& files);

WsResult<std::optional<LibraryItem>> read_library_item(const Workspace& ws, std::string_view scope_key,
                                                       std::string_view folder, std::string_view rel_path);

// Applies the patch to 1 to 500 items; returns the number of rows changed (0 for invalid input).
// The state moves only among "raw", "selected" and "rejected".
WsResult<std::uint32_t> update_library_items(const Workspace& ws, std::string_view scope_key,
                                             const std::vector<LibraryItemKey>& keys, const LibraryPatch& patch);

// Adds (`on`) or removes the tag on 1 to 500 existing items; returns the tag rows added or removed.
WsResult<std::uint32_t> set_library_tag(const Workspace& ws, std::string_view scope_key,
                                        const std::vector<LibraryItemKey>& keys, std::string_view tag, bool on);

// The item's outputs, oldest first.
WsResult<std::vector<LibraryDerived>> list_library_outputs(const Workspace& ws, std::string_view scope_key,
                                                           std::string_view folder, std::string_view rel_path);

// Records an output and raises the item's state to the output's; none for invalid input or an
// unknown item.
WsResult<std::optional<std::string>> record_library_output(const Workspace& ws, std::string_view scope_key,
                                                           const NewLibraryDerived& output);

// "raw" 0, "selected" 1, "cutout" 2, "edited" 3, "templated" 4, "ready" 5; none for anything else.
std::optional<std::uint8_t> library_state_rank(std::string_view state) noexcept;

// ---- listing and counts

// The filter's page of the scope's items and the number of all matches. Every order ends in the
// relative path and then the folder, so that consecutive pages neither repeat nor skip an item.
WsResult<LibraryPage> list_library_items(const Workspace& ws, std::string_view scope_key, const LibraryFilter& filter);

// Over the whole scope, or over one shoot's items.
WsResult<LibraryCounts> library_state_counts(const Workspace& ws, std::string_view scope_key,
                                             std::optional<std::string_view> shoot_id);

// The 200 most used tags, most used first, then by tag.
WsResult<std::vector<LibraryTagCount>> library_tag_counts(const Workspace& ws, std::string_view scope_key);

// ---- shoots

// The shoot's id, or none when the input is invalid or the shoot to change does not exist.
WsResult<std::optional<std::string>> save_library_shoot(const Workspace& ws, std::string_view scope_key,
                                                        const ShootSave& shoot);

// By day (latest first, shoots without a day last), then newest first.
WsResult<std::vector<LibraryShoot>> list_library_shoots(const Workspace& ws, std::string_view scope_key);

// Unlinks the shoot's items and deletes the shoot; true when a shoot row was deleted.
WsResult<bool> delete_library_shoot(const Workspace& ws, std::string_view scope_key, std::string_view id);

namespace detail {

// Creates the indexes the listing and the counts read, where they are missing. Workspace::open
// runs it once the schema is current; when they exist it changes nothing and takes no lock.
WsResult<void> create_library_indexes(sqlite3* db);

}  // namespace detail

}  // namespace workspace
