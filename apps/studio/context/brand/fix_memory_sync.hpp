#pragma once
// The fix memory shared between a brand's PCs through the cloud: a run reads the cloud document,
// writes the entries this PC lacks into the local table as "synced", and writes back the union of
// this PC's lessons and the cloud's (the newest 500, at most 262144 bytes) when it differs and the
// person may edit the brand book. One switch for all brands turns sharing off.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "json/engine.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "models/host.hpp"
#include "pelmora/fix_memory.hpp"
#include "context/brand/fix_memory_switch.hpp"
#include "workspace/fix_memory.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// What the last run did for one brand scope.
struct FixSyncState {
  std::optional<std::int64_t> at;
  std::optional<std::uint64_t> revision;
  bool unavailable = false;
  std::uint64_t pulled = 0;
  bool pushed = false;
  std::optional<std::string> error;
  friend bool operator==(const FixSyncState&, const FixSyncState&) = default;
};

struct FixSyncView {
  bool on = true;
  std::optional<FixSyncState> state;
  std::uint64_t own = 0;
  std::uint64_t synced = 0;
};

inline constexpr std::size_t kMaxFixPushEntries = 500;

// "fix_memory_sync_state:" + scope key.
std::string fix_sync_state_key(std::string_view scope_key);
bool fix_memory_sync_enabled(const workspace::Workspace& ws);

// One run; never fails (the outcome is stored as the scope's FixSyncState). Gives the notice with
// the number of entries written from the cloud, when there were any.
std::optional<std::string> run_fix_memory_sync(const workspace::Workspace& ws, const Secrets& secrets,
                                               models::RoutingHost& host);
// Starts run_background_fix_memory_sync and returns at once.
void schedule_fix_memory_sync(AppHandle& app);
// A run, then "pelmora-notice" (with a notice) and "image-engine".
void run_background_fix_memory_sync(AppHandle& app);

core::Result<FixSyncView, CommandError> build_fix_sync_view(const workspace::Workspace& ws);
// A run now, then "pelmora-notice" with its notice; the view after it.
core::Result<FixSyncView, CommandError> fix_memory_sync_now(AppHandle& app, workspace::Workspace& ws, Secrets& secrets,
                                                            models::RoutingHost& host);
// Stores the switch for all brands; turned on, a run follows.
core::Result<FixSyncView, CommandError> fix_memory_sync_set(AppHandle& app, workspace::Workspace& ws, Secrets& secrets,
                                                            models::RoutingHost& host, bool on);
core::Result<FixSyncView, CommandError> fix_memory_sync_view(workspace::Workspace& ws);

// The row as a document entry: the model family cut to 60 characters; scope and origin dropped.
pelmora::FixEntry fix_entry_from_row(const workspace::FixMemoryEntry& row);
// Writes the cloud entries that differ from this PC's copy (never over a "local" row); gives how
// many were written.
std::uint64_t merge_cloud_fix_memory(const workspace::Workspace& ws, std::string_view scope_key,
                                     const pelmora::FixMemoryDoc& doc);
// This PC's rows, then the cloud's entries of other ids; newest first (equal times by id), the
// first 500, and as many as fit in 262144 bytes of compact JSON.
pelmora::FixMemoryDoc build_fix_push_doc(const std::optional<pelmora::FixMemoryDoc>& cloud,
                                         const std::vector<workspace::FixMemoryEntry>& rows);

}  // namespace studio

template <>
struct pjson::Describe<studio::FixSyncState> {
  using R = studio::FixSyncState;
  static constexpr auto desc = pjson::record<R>(
      "FixSyncState", pjson::Unknown::Skip, pjson::fld<&R::at>("at", pjson::optional),
      pjson::fld<&R::revision>("revision", pjson::optional),
      pjson::fld<&R::unavailable>("unavailable", pjson::defaulted),
      pjson::fld<&R::pulled>("pulled", pjson::defaulted, pjson::usize),
      pjson::fld<&R::pushed>("pushed", pjson::defaulted), pjson::fld<&R::error>("error", pjson::optional));
};

template <>
struct pjson::Describe<studio::FixSyncView> {
  using R = studio::FixSyncView;
  static constexpr auto desc = pjson::record<R>(
      "FixSyncView", pjson::Unknown::Skip, pjson::fld<&R::on>("on"), pjson::fld<&R::state>("state", pjson::optional),
      pjson::fld<&R::own>("own"), pjson::fld<&R::synced>("synced"));
};
