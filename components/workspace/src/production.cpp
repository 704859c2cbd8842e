#include "workspace/production.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "core/text.hpp"
#include "store_support.hpp"

namespace workspace {
namespace {

using detail::Res;
using detail::Row;

constexpr std::array<std::string_view, 4> kOrigins = {"single", "batch", "campaign", "recipe"};
constexpr std::array<std::string_view, 5> kStates = {"running", "done", "canceled", "abandoned", "interrupted"};

// Every job read: the job's columns and the two item counts, then the read's own condition.
#define JOB_SUMMARY_SELECT                                                                             \
  "SELECT j.id, j.origin, j.state, j.total, j.text_calls, j.created_at, j.finished_at, "              \
  "(SELECT COUNT(*) FROM production_items i WHERE i.job_id = j.id AND i.state <> 'pending'), "         \
  "(SELECT COUNT(*) FROM production_items i WHERE i.job_id = j.id AND i.state = 'failed') "            \
  "FROM production_jobs j"

constexpr std::string_view kReadSummary = JOB_SUMMARY_SELECT " WHERE j.scope_key = ?1 AND j.id = ?2";
constexpr std::string_view kListSummaries =
    JOB_SUMMARY_SELECT " WHERE j.scope_key = ?1 ORDER BY j.created_at DESC, j.rowid DESC LIMIT ?2";
constexpr std::string_view kResumable =
    JOB_SUMMARY_SELECT " WHERE j.scope_key = ?1 AND j.state = 'interrupted' AND EXISTS "
    "(SELECT 1 FROM production_items i WHERE i.job_id = j.id AND i.state = 'pending') "
    "ORDER BY j.created_at DESC, j.rowid DESC LIMIT 1";
#undef JOB_SUMMARY_SELECT

constexpr std::string_view kReadSpec = "SELECT spec FROM production_jobs WHERE id = ?1";
constexpr std::string_view kReadItems =
    "SELECT n, product_id, kind, state, post_id, picture, error_code, notes, scheduled_at, session_id "
    "FROM production_items WHERE job_id = ?1 ORDER BY n";
constexpr std::string_view kJobExists = "SELECT 1 FROM production_jobs WHERE id = ?1";
constexpr std::string_view kInsertJob =
    "INSERT INTO production_jobs (id, scope_key, origin, spec, state, total, created_at) "
    "VALUES (?1, ?2, ?3, ?4, 'running', ?5, ?6)";
constexpr std::string_view kInsertItem =
    "INSERT INTO production_items (job_id, n, product_id, kind) VALUES (?1, ?2, ?3, ?4)";
// Finished jobs outside the scope's 40 newest (running and new ones counted); ties of one second
// are broken by insertion order, newest first.
#define PRUNED_JOBS                                                                                    \
  "SELECT id FROM production_jobs WHERE scope_key = ?1 AND state <> 'running' AND id NOT IN "          \
  "(SELECT id FROM production_jobs WHERE scope_key = ?1 ORDER BY created_at DESC, rowid DESC LIMIT ?2)"
constexpr std::string_view kPruneItems = "DELETE FROM production_items WHERE job_id IN (" PRUNED_JOBS ")";
constexpr std::string_view kPruneJobs = "DELETE FROM production_jobs WHERE id IN (" PRUNED_JOBS ")";
#undef PRUNED_JOBS
constexpr std::string_view kSetState =
    "UPDATE production_jobs SET state = ?3, finished_at = ?4 WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kUpdateItem =
    "UPDATE production_items SET state = ?3, post_id = ?4, picture = ?5, error_code = ?6, notes = ?7, "
    "scheduled_at = ?8, session_id = ?9 WHERE job_id = ?1 AND n = ?2";
constexpr std::string_view kSetTextCalls = "UPDATE production_jobs SET text_calls = ?2 WHERE id = ?1";
constexpr std::string_view kAbandonSingles =
    "UPDATE production_jobs SET state = 'abandoned', finished_at = ?1 WHERE state = 'running' AND origin = 'single'";
constexpr std::string_view kInterruptOthers =
    "UPDATE production_jobs SET state = 'interrupted', finished_at = ?1 WHERE state = 'running'";

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& words, std::string_view w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

Res<ProductionJobSummary> read_summary(const Row& r) {
  ProductionJobSummary s;
  s.id = r.text(0);
  s.origin = r.text(1);
  s.state = r.text(2);
  auto total = r.u32(3);
  auto text_calls = r.u32(4);
  auto created = r.u64(5);
  auto finished = r.opt_u64(6);
  auto done = r.u32(7);
  auto failed = r.u32(8);
  if (!total) return core::unexpected(std::move(total).error());
  if (!text_calls) return core::unexpected(std::move(text_calls).error());
  if (!created) return core::unexpected(std::move(created).error());
  if (!finished) return core::unexpected(std::move(finished).error());
  if (!done) return core::unexpected(std::move(done).error());
  if (!failed) return core::unexpected(std::move(failed).error());
  s.total = *total;
  s.text_calls = *text_calls;
  s.created_at = *created;
  s.finished_at = *finished;
  s.done = *done;
  s.failed = *failed;
  return s;
}

Res<ProductionItem> read_item(const Row& r) {
  auto n = r.u32(0);
  if (!n) return core::unexpected(std::move(n).error());
  auto scheduled = r.opt_u64(8);
  if (!scheduled) return core::unexpected(std::move(scheduled).error());
  return ProductionItem{*n,           r.text(1),       r.text(2), r.text(3), r.opt_text(4), r.opt_text(5),
                        r.opt_text(6), r.text(7), *scheduled, r.opt_text(9)};
}

}  // namespace

core::Result<bool, WorkspaceError> create_production_job(const Workspace& ws, std::string_view scope_key,
                                                         std::string_view job_id, std::string_view origin,
                                                         std::string_view spec,
                                                         const std::vector<NewProductionItem>& items) {
  if (!one_of(kOrigins, origin) || job_id.empty() || items.empty() ||
      items.size() > std::numeric_limits<std::uint32_t>::max())
    return false;
  return detail::locked(ws, [&](sqlite3* db) -> Res<bool> {
    auto tx = detail::Tx::begin(db);
    if (!tx) return core::unexpected(std::move(tx).error());
    auto taken = detail::first_row(db, kJobExists, [](const Row&) -> Res<bool> { return true; }, job_id);
    if (!taken) return core::unexpected(std::move(taken).error());
    if (*taken) return false;
    if (auto r = detail::exec(db, kInsertJob, job_id, scope_key, origin, spec, static_cast<std::int64_t>(items.size()),
                              core::unix_now());
        !r)
      return core::unexpected(std::move(r).error());
    std::int64_t n = 0;
    for (const auto& item : items) {
      if (auto r = detail::exec(db, kInsertItem, job_id, n++, item.product_id, item.kind); !r)
        return core::unexpected(std::move(r).error());
    }
    if (auto r = detail::exec(db, kPruneItems, scope_key, kProductionJobsKept); !r)
      return core::unexpected(std::move(r).error());
    if (auto r = detail::exec(db, kPruneJobs, scope_key, kProductionJobsKept); !r)
      return core::unexpected(std::move(r).error());
    if (auto r = tx->commit(); !r) return core::unexpected(std::move(r).error());
    return true;
  });
}

core::Result<std::optional<ProductionJob>, WorkspaceError> read_production_job(const Workspace& ws,
                                                                               std::string_view scope_key,
                                                                               std::string_view job_id) {
  using Out = std::optional<ProductionJob>;
  return detail::locked(ws, [&](sqlite3* db) -> Res<Out> {
    auto summary = detail::first_row(db, kReadSummary, read_summary, scope_key, job_id);
    if (!summary) return core::unexpected(std::move(summary).error());
    if (!*summary) return Out();
    ProductionJob job;
    job.summary = std::move(**summary);
    auto spec = detail::first_row(db, kReadSpec, [](const Row& r) -> Res<std::string> { return r.text(0); }, job_id);
    if (!spec) return core::unexpected(std::move(spec).error());
    job.spec = spec->value_or(std::string());
    auto walked = detail::each_row(
        db, kReadItems,
        [&](const Row& r) -> Res<void> {
          auto item = read_item(r);
          if (!item) return core::unexpected(std::move(item).error());
          job.items.push_back(std::move(*item));
          return {};
        },
        job_id);
    if (!walked) return core::unexpected(std::move(walked).error());
    return Out(std::move(job));
  });
}

core::Result<std::vector<ProductionJobSummary>, WorkspaceError> list_production_jobs(const Workspace& ws,
                                                                                     std::string_view scope_key,
                                                                                     std::uint32_t limit) {
  const auto n = static_cast<std::int64_t>(std::clamp<std::uint32_t>(limit, 1, 100));
  return detail::locked(ws, [&](sqlite3* db) -> Res<std::vector<ProductionJobSummary>> {
    std::vector<ProductionJobSummary> out;
    auto walked = detail::each_row(
        db, kListSummaries,
        [&](const Row& r) -> Res<void> {
          auto s = read_summary(r);
          if (!s) return core::unexpected(std::move(s).error());
          out.push_back(std::move(*s));
          return {};
        },
        scope_key, n);
    if (!walked) return core::unexpected(std::move(walked).error());
    return out;
  });
}

core::Result<std::optional<ProductionJobSummary>, WorkspaceError> find_resumable_production_job(
    const Workspace& ws, std::string_view scope_key) {
  return detail::locked(ws, [&](sqlite3* db) { return detail::first_row(db, kResumable, read_summary, scope_key); });
}

core::Result<bool, WorkspaceError> set_production_job_state(const Workspace& ws, std::string_view scope_key,
                                                            std::string_view job_id, std::string_view state) {
  if (!one_of(kStates, state)) return false;
  std::optional<std::int64_t> finished_at;
  if (state != "running") finished_at = core::unix_now();
  return detail::locked(ws, [&](sqlite3* db) -> Res<bool> {
    auto r = detail::exec(db, kSetState, scope_key, job_id, state, finished_at);
    if (!r) return core::unexpected(std::move(r).error());
    return *r > 0;
  });
}

core::Result<bool, WorkspaceError> update_production_item(const Workspace& ws, std::string_view job_id,
                                                          std::uint32_t n, const ProductionItemUpdate& update) {
  std::optional<std::int64_t> scheduled_at;
  if (update.scheduled_at) {
    if (*update.scheduled_at > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return core::unexpected(detail::db_error("scheduled_at out of range"));
    scheduled_at = static_cast<std::int64_t>(*update.scheduled_at);
  }
  const std::string_view notes = update.notes.empty() ? std::string_view("[]") : std::string_view(update.notes);
  return detail::locked(ws, [&](sqlite3* db) -> Res<bool> {
    auto r = detail::exec(db, kUpdateItem, job_id, static_cast<std::int64_t>(n), update.state, update.post_id,
                          update.picture, update.error_code, notes, scheduled_at, update.session_id);
    if (!r) return core::unexpected(std::move(r).error());
    return *r > 0;
  });
}

core::Result<void, WorkspaceError> set_production_text_calls(const Workspace& ws, std::string_view job_id,
                                                             std::uint32_t count) {
  return detail::locked(ws, [&](sqlite3* db) -> Res<void> {
    auto r = detail::exec(db, kSetTextCalls, job_id, static_cast<std::int64_t>(count));
    if (!r) return core::unexpected(std::move(r).error());
    return {};
  });
}

core::Result<std::uint64_t, WorkspaceError> stop_running_production_jobs(const Workspace& ws) {
  const std::int64_t now = core::unix_now();
  return detail::locked(ws, [&](sqlite3* db) -> Res<std::uint64_t> {
    if (auto r = detail::exec(db, kAbandonSingles, now); !r) return core::unexpected(std::move(r).error());
    auto r = detail::exec(db, kInterruptOthers, now);
    if (!r) return core::unexpected(std::move(r).error());
    return static_cast<std::uint64_t>(*r);
  });
}

}  // namespace workspace
