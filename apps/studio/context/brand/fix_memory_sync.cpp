/*
 * Keeps a brand's fix memory in step between the local workspace and a cloud document. One attempt
 * fetches the cloud copy, merges its entries into the local store, builds a combined document from
 * local rows and cloud entries, and uploads it only if it differs and pushing is allowed. The
 * upload names the revision it was based on, and one kind of failure asks for a fresh attempt.
 * Progress and errors are collected in a FixSyncState, and the commands answer with a view built
 * from the workspace after the sync.
 */
#include "context/brand/fix_memory_sync.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "context/brand/brand_book_sync.hpp"
#include "context/common/access.hpp"
#include "context/brand/brand_book.hpp"
#include "context/common/cloud_context.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "lib/errors/workspace.hpp"
#include "lib/managed_state.hpp"
#include "pelmora/reading.hpp"
#include "workspace/settings.hpp"
#include "lib/native_events.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

constexpr std::string_view kSwitchKey = kFixMemorySwitchKey;

std::string code_of(pelmora::ClientErrorKind kind) { return client_error_code(kind); }

std::string pulled_notice(std::uint64_t n) {
  return std::to_string(n) + " اصلاح تازه از رایانه\u200cهای دیگر برند به حافظهٔ اصلاح\u200cهای این رایانه اضافه شد.";
}

// Leaves out the id and creation time, which the merge passes to the store separately.
workspace::FixMemoryFields fields_of(const pelmora::FixEntry& e) {
  return {e.model_family, e.cause, e.action, e.flaw, e.prompt_before, e.prompt_after, e.outcome};
}

// With no cloud document, an empty push counts as no difference, so an empty memory does not
// create one. Entries are compared in order, so the same entries in another order count as a
// change.
bool differs(const pelmora::FixMemoryDoc& push, const std::optional<pelmora::FixMemoryDoc>& cloud) {
  if (!cloud) return !push.entries.empty();
  return push.version != cloud->version || push.entries != cloud->entries;
}

using Step = SyncStep;

// Holds references only, so it must not outlive the call that creates it. The state belongs to the
// caller and carries the outcome.
struct Run {
  const workspace::Workspace& ws;
  const pelmora::CloudClient& client;
  const std::string& scope;
  bool can_push;
  FixSyncState& state;

  // Done means that no further attempt is wanted, not that the sync worked; the caller tells the
  // two apart by the state.
  Step attempt(bool last) {
    auto answer = get_document(client, pelmora::fix_memory_url(client), state);
    if (!answer) return Step::Done;
    std::optional<std::uint64_t> revision;
    std::optional<pelmora::FixMemoryDoc> cloud;
    if (!read_answer(*answer, revision, cloud)) {
      state.error = code_of(pelmora::ClientErrorKind::InvalidResponse);
      return Step::Done;
    }
    state.revision = revision;
    // Runs before the can_push check, so a computer that may not push still receives entries. The
    // count is added to, not set, so a repeated attempt keeps what an earlier one pulled.
    if (cloud) state.pulled += merge_cloud_fix_memory(ws, scope, *cloud);

    // Listed after the merge, so the rows already include what was just stored. If the listing
    // fails, the push is built from the cloud entries alone.
    auto rows = workspace::list_fix_memory_for_upload(ws, scope, 2000);
    const pelmora::FixMemoryDoc push =
        build_fix_push_doc(cloud, rows ? *rows : std::vector<workspace::FixMemoryEntry>{});
    if (!differs(push, cloud) || !can_push) return Step::Done;
    if (!pelmora::check_fix_memory_doc(push)) {
      state.error = code_of(pelmora::ClientErrorKind::InvalidOrigin);
      return Step::Done;
    }

    nlohmann::json body = nlohmann::json::object();
    // The revision is set here, because read_answer returns false without one.
    body["expected_revision"] = *revision;
    body["memory"] = pjson::to_value(push);
    auto put = put_document(client, pelmora::fix_memory_url(client), body);
    if (!put) {
      // The one upload failure that can lead to another attempt, which starts over from the fetch
      // and so works with a new revision and document. On the last attempt it ends without an
      // error being set here.
      if (put.error() == pelmora::ClientErrorKind::ConnectionGone) return last ? Step::Done : Step::Again;
      state.error = code_of(put.error());
      return Step::Done;
    }
    const auto written = put_revision(client, *put, *revision);
    if (!written) {
      state.error = code_of(pelmora::ClientErrorKind::InvalidResponse);
      return Step::Done;
    }
    state.revision = written;
    state.pushed = true;
    return Step::Done;
  }

  // The answer's revision and document (none while the brand has none); false when it is refused.
  bool read_answer(const nlohmann::json& answer, std::optional<std::uint64_t>& revision,
                   std::optional<pelmora::FixMemoryDoc>& cloud) const {
    if (!answer.is_object() || !pelmora::belongs_to_current_brand(client, answer)) return false;
    revision = document_revision(pelmora::member(answer, "revision"));
    const nlohmann::json* memory = pelmora::member(answer, "memory");
    if (!revision || memory == nullptr) return false;
    // A null memory is a valid answer, meaning the brand has no document yet: cloud stays empty
    // and the revision is still used for the first upload. An absent memory was refused above.
    if (memory->is_null()) return true;
    auto doc = pjson::from_value<pelmora::FixMemoryDoc>(*memory);
    if (!doc || !pelmora::check_fix_memory_doc(*doc)) return false;
    cloud = std::move(*doc);
    return true;
  }
};

void emit_notice(AppHandle& app, const std::optional<std::string>& notice) {
  if (notice) emit_event(app, events::pelmora_notice, {*notice});
}

}  // namespace

// The prefix is repeated in run_fix_memory_sync, and the view reads the state under this key, so
// keep the two equal.
std::string fix_sync_state_key(std::string_view scope_key) { return "fix_memory_sync_state:" + std::string(scope_key); }

bool fix_memory_sync_enabled(const workspace::Workspace& ws) {
  auto stored = workspace::get_setting<FixSyncSetting>(ws, kSwitchKey);
  return !stored || !*stored || (*stored)->on;
}

// Used both for uploading and for comparing rows with cloud entries, so both see the same clamping
// and shortening. A negative time becomes 0 first; cast directly, -1 would wrap to the largest
// unsigned value and sort as the newest entry.
pelmora::FixEntry fix_entry_from_row(const workspace::FixMemoryEntry& row) {
  return {row.id,
          static_cast<std::uint64_t>(std::max<std::int64_t>(row.created_at, 0)),
          std::string(core::truncate_scalars(row.model_family, 60)),
          row.cause,
          row.action,
          row.flaw,
          row.prompt_before,
          row.prompt_after,
          row.outcome};
}

std::uint64_t merge_cloud_fix_memory(const workspace::Workspace& ws, std::string_view scope_key,
                                     const pelmora::FixMemoryDoc& doc) {
  auto rows = workspace::list_fix_memory(ws, scope_key, 200);
  // The keys and pointers refer into rows, which must stay unchanged while the map is in use. If
  // the listing failed the map is empty and each entry goes to the store.
  std::unordered_map<std::string_view, const workspace::FixMemoryEntry*> by_id;
  if (rows)
    for (const auto& row : *rows) by_id.emplace(row.id, &row);
  std::uint64_t written = 0;
  for (const pelmora::FixEntry& entry : doc.entries) {
    if (const auto it = by_id.find(entry.id); it != by_id.end()) {
      // A local row wins over a cloud entry with the same id, and an equal synced row is left
      // alone, so repeating a sync does not count it again. With five entries, one local and two
      // unchanged, at most two are written.
      if (it->second->origin == "local" || fix_entry_from_row(*it->second) == entry) continue;
    }
    auto stored = workspace::store_synced_fix_memory(ws, scope_key, entry.id, fields_of(entry),
                                                     static_cast<std::int64_t>(entry.created_at));
    if (stored && *stored) ++written;
  }
  return written;
}

pelmora::FixMemoryDoc build_fix_push_doc(const std::optional<pelmora::FixMemoryDoc>& cloud,
                                         const std::vector<workspace::FixMemoryEntry>& rows) {
  pelmora::FixMemoryDoc doc;
  doc.entries.reserve(rows.size() + (cloud ? cloud->entries.size() : 0));
  std::unordered_set<std::string_view> ids;
  // Rows go in first, so for an id found on both sides the row's version is kept and the cloud
  // adds only ids the rows lack.
  for (const auto& row : rows) {
    doc.entries.push_back(fix_entry_from_row(row));
    ids.insert(row.id);
  }
  if (cloud)
    for (const pelmora::FixEntry& entry : cloud->entries)
      if (ids.insert(entry.id).second) doc.entries.push_back(entry);

  // Newest first, with ties ordered by id, so both cuts below drop the oldest entries and the
  // order does not depend on which side an entry came from.
  std::stable_sort(doc.entries.begin(), doc.entries.end(), [](const pelmora::FixEntry& a, const pelmora::FixEntry& b) {
    if (a.created_at != b.created_at) return a.created_at > b.created_at;
    return a.id < b.id;
  });
  if (doc.entries.size() > kMaxFixPushEntries) doc.entries.resize(kMaxFixPushEntries);

  // The compact text is {"version":1,"entries":[e1,e2,…]}: each entry is measured once, and the
  // tail is dropped until the sum fits.
  static const std::size_t frame = pjson::to_text(pelmora::FixMemoryDoc{}).size();
  std::vector<std::size_t> sizes;
  sizes.reserve(doc.entries.size());
  std::size_t total = frame;
  std::string scratch;
  for (const pelmora::FixEntry& entry : doc.entries) {
    scratch.clear();
    (void)pjson::append_text(entry, scratch);
    sizes.push_back(scratch.size());
    // Entries after the first also cost a comma: entries of 100 and 50 bytes add 100 and 51, and
    // dropping the second takes 51 off again.
    total += scratch.size() + (sizes.size() > 1 ? 1 : 0);
  }
  while (!sizes.empty() && total > pelmora::kFixMemoryMaxBytes) {
    total -= sizes.back() + (sizes.size() > 1 ? 1 : 0);
    sizes.pop_back();
  }
  doc.entries.resize(sizes.size());
  return doc;
}

std::optional<std::string> run_fix_memory_sync(const workspace::Workspace& ws, const Secrets& secrets,
                                               models::RoutingHost& host) {
  if (!fix_memory_sync_enabled(ws)) return std::nullopt;
  auto done = run_document_sync<FixSyncState>(
      ws, secrets, host, "fix memory", "fix_memory_sync_state:",
      [&](const pelmora::CloudClient& client, const std::string& scope, bool can_push, FixSyncState& state, bool last) {
        return Run{ws, client, scope, can_push, state}.attempt(last);
      });
  // Only pulled entries give a notice; a sync that just pushed, or that pulled nothing and failed,
  // returns none.
  if (!done || done->second.pulled == 0) return std::nullopt;
  return pulled_notice(done->second.pulled);
}

void run_background_fix_memory_sync(AppHandle& app) {
  auto ws = app.state().try_get_shared<workspace::Workspace>();
  auto secrets = app.state().try_get_shared<Secrets>();
  auto host = app.state().try_get_shared<models::RoutingHost>();
  if (!ws || !secrets || !host) return;
  emit_notice(app, run_fix_memory_sync(*ws, *secrets, *host));
  // Sent after each completed run, even when nothing was pulled and no notice went out.
  emit_event(app, events::image_engine);
}

void schedule_fix_memory_sync(AppHandle& app) {
  auto* syncs = app.state().try_get<BackgroundSyncs>();
  if (syncs == nullptr) return;
  // The task captures the app by reference, so the app has to outlive it.
  syncs->start([&app] { run_background_fix_memory_sync(app); });
}

core::Result<FixSyncView, CommandError> build_fix_sync_view(const workspace::Workspace& ws) {
  auto ctx = PELMORA_TRY(current_cloud_context(ws));
  const auto scope = build_scope_key(ctx.origin, ctx.tenant_id, ctx.brand_id);
  if (!scope) return core::unexpected(CommandError(ipc::IpcError::BrandUnavailable));
  auto rows = workspace::list_fix_memory(ws, *scope, 200);
  if (!rows) return core::unexpected(workspace_error_to_ipc(std::move(rows).error()));
  FixSyncView view;
  view.on = fix_memory_sync_enabled(ws);
  if (auto stored = workspace::get_setting<FixSyncState>(ws, fix_sync_state_key(*scope)); stored && *stored)
    view.state = std::move(**stored);
  // Counts only the rows listed here, requested with 200 rather than the 2000 used for uploading;
  // a row with another origin is in neither count.
  for (const auto& row : *rows) {
    if (row.origin == "local") ++view.own;
    if (row.origin == "synced") ++view.synced;
  }
  return view;
}

core::Result<FixSyncView, CommandError> fix_memory_sync_now(AppHandle& app, workspace::Workspace& ws, Secrets& secrets,
                                                            models::RoutingHost& host) {
  // A failed sync does not fail this command, since the run returns only a notice; the view is
  // built either way.
  emit_notice(app, run_fix_memory_sync(ws, secrets, host));
  return build_fix_sync_view(ws);
}

core::Result<FixSyncView, CommandError> fix_memory_sync_set(AppHandle& app, workspace::Workspace& ws, Secrets& secrets,
                                                            models::RoutingHost& host, bool on) {
  // The switch must be stored before the sync, which reads it back and would return at once if it
  // were still off. A failed write ends the command without syncing.
  if (auto w = workspace::set_setting(ws, kSwitchKey, FixSyncSetting{on}); !w)
    return core::unexpected(workspace_error_to_ipc(std::move(w).error()));
  if (on) emit_notice(app, run_fix_memory_sync(ws, secrets, host));
  return build_fix_sync_view(ws);
}

core::Result<FixSyncView, CommandError> fix_memory_sync_view(workspace::Workspace& ws) { return build_fix_sync_view(ws); }

}  // namespace studio
