/*
 * Stores production jobs and their numbered items in SQLite, from creation through progress to an
 * end state or one that can be resumed. A job row and its item rows are written together; later
 * calls change single items, the text-call count or the job's state, and summaries count progress
 * from the item rows when they are read. Reads and state changes are bound to a scope key, while
 * item and text-call updates go by job id alone. Creating a job also prunes old finished ones of
 * the same scope. Stopping the running jobs leaves interrupted ones, which the resume look-up can
 * then find.
 */
#include "workspace/production.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "store_support.hpp"

namespace workspace {
namespace {

constexpr std::array<std::string_view, 4> kOrigins = {"single", "batch", "campaign", "recipe"};
// The setter accepts exactly these names and does not look at the state a job is in now, so which
// transitions make sense is up to the caller.
constexpr std::array<std::string_view, 5> kStates = {"running", "done", "canceled", "abandoned", "interrupted"};

// Every job read: the job's columns and the two item counts, then the read's own condition.
#define JOB_SUMMARY_SELECT                                                                             \
  "SELECT j.id, j.origin, j.state, j.total, j.text_calls, j.created_at, j.finished_at, "              \
  "(SELECT COUNT(*) FROM production_items i WHERE i.job_id = j.id AND i.state <> 'pending'), "         \
  "(SELECT COUNT(*) FROM production_items i WHERE i.job_id = j.id AND i.state = 'failed') "            \
  "FROM production_jobs j"

// The shared select is a macro because adjacent string literals join at compile time, which
// string_view constants cannot do. The two counts are worked out per read: with five items, two
// pending and one failed, the first count is 3 and the second is 1, since a failed item is also no
// longer pending.
constexpr std::string_view kReadSummary = JOB_SUMMARY_SELECT " WHERE j.scope_key = ?1 AND j.id = ?2";
constexpr std::string_view kListSummaries =
    JOB_SUMMARY_SELECT " WHERE j.scope_key = ?1 ORDER BY j.created_at DESC, j.rowid DESC LIMIT ?2";
// Takes the scope's newest interrupted job that still has a pending item. Canceled and abandoned
// jobs never match, and neither does an interrupted job whose items were all handled.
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
// The state and result columns are left out, so a new item starts with the table's defaults for
// them.
constexpr std::string_view kInsertItem =
    "INSERT INTO production_items (job_id, n, product_id, kind) VALUES (?1, ?2, ?3, ?4)";
// Finished jobs outside the scope's 40 newest (running and new ones counted); ties of one second
// are broken by insertion order, newest first.
#define PRUNED_JOBS                                                                                    \
  "SELECT id FROM production_jobs WHERE scope_key = ?1 AND state <> 'running' AND id NOT IN "          \
  "(SELECT id FROM production_jobs WHERE scope_key = ?1 ORDER BY created_at DESC, rowid DESC LIMIT ?2)"
// Both deletes bind the same scope and limit. A running job is never deleted but still takes one
// of the kept places, so a scope can hold more jobs than the limit while old ones are still
// running.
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
// Has no origin condition of its own, so it relies on the single jobs having left the running
// state before it runs.
constexpr std::string_view kInterruptOthers =
    "UPDATE production_jobs SET state = 'interrupted', finished_at = ?1 WHERE state = 'running'";

// Column numbers follow the shared select: 0 to 6 are the job's own columns, 7 is the count of
// items no longer pending and 8 the failed ones. A change to the select's order must be made here
// too.
ProductionJobSummary read_summary(detail::Row& r) {
  ProductionJobSummary s;
  s.id = r.text(0);
  s.origin = r.text(1);
  s.state = r.text(2);
  s.total = r.u32(3);
  s.text_calls = r.u32(4);
  s.created_at = r.u64(5);
  s.finished_at = r.opt_u64(6);
  s.done = r.u32(7);
  s.failed = r.u32(8);
  return s;
}

// Reads by position, in the column order of the item query. The picture, post, error, schedule and
// session columns may be null and come back as empty optionals.
ProductionItem read_item(detail::Row& r) {
  ProductionItem item;
  item.n = r.u32(0);
  item.product_id = r.text(1);
  item.kind = r.text(2);
  item.state = r.text(3);
  item.post_id = r.opt_text(4);
  item.picture = r.opt_text(5);
  item.error_code = r.opt_text(6);
  item.notes = r.text(7);
  item.scheduled_at = r.opt_u64(8);
  item.session_id = r.opt_text(9);
  return item;
}

}  // namespace

// Answers false, with nothing written, for an unknown origin, an empty id, an empty item list or
// an id already in use; errors are kept for the database itself. The size check keeps the total
// within the 32 bits it is read back into.
WsResult<bool> create_production_job(const Workspace& ws, std::string_view scope_key, std::string_view job_id,
                                     std::string_view origin, std::string_view spec,
                                     const std::vector<NewProductionItem>& items) {
  if (!detail::one_of(origin, kOrigins) || job_id.empty() || items.empty() ||
      items.size() > std::numeric_limits<std::uint32_t>::max())
    return false;
  return ws.with_conn([&](Conn& c) {
    return c.immediate([&]() -> WsResult<bool> {
      // The look-up ignores the scope, so an id used in one scope is refused in all others. It
      // runs inside the transaction, together with the insert that depends on its answer.
      auto taken = detail::row_exists(c, kJobExists, job_id);
      if (!taken) return fail(std::move(taken).error());
      if (*taken) return false;
      if (auto r = c.execute(kInsertJob, job_id, scope_key, origin, spec, static_cast<std::int64_t>(items.size()),
                             detail::now_secs());
          !r)
        return fail(std::move(r).error());
      // One statement for all items, re-bound for each.
      auto insert = c.prepare(kInsertItem);
      if (!insert) return fail(std::move(insert).error());
      // Items are numbered from 0 in the order given: three items get 0, 1 and 2. This number is
      // the key later item updates use.
      std::int64_t n = 0;
      for (const auto& item : items) {
        insert->reset();
        insert->bind_all(job_id, n++, item.product_id, item.kind);
        if (auto r = insert->run(); !r) return fail(std::move(r).error());
      }
      // Pruning comes after the insert so that the new job counts among those kept. Items must go
      // first: their delete finds the jobs through the jobs table, and once those rows were gone
      // it would match nothing and leave the items behind.
      if (auto r = c.execute(kPruneItems, scope_key, kProductionJobsKept); !r) return fail(std::move(r).error());
      if (auto r = c.execute(kPruneJobs, scope_key, kProductionJobsKept); !r) return fail(std::move(r).error());
      return true;
    });
  });
}

WsResult<std::optional<ProductionJob>> read_production_job(const Workspace& ws, std::string_view scope_key,
                                                           std::string_view job_id) {
  using Out = std::optional<ProductionJob>;
  // One lock for the three reads, so the job is seen as one consistent whole.
  return ws.with_conn([&](Conn& c) -> WsResult<Out> {
    // This is the read that checks the scope. The spec and item queries use only the job id, so
    // they must stay behind it, or a job of another scope could be read.
    auto summary = detail::query_one(c, kReadSummary, read_summary, scope_key, job_id);
    if (!summary) return fail(std::move(summary).error());
    if (!*summary) return Out();
    ProductionJob job;
    job.summary = std::move(**summary);
    auto spec = detail::query_one(c, kReadSpec, detail::first_text, job_id);
    if (!spec) return fail(std::move(spec).error());
    job.spec = spec->value_or(std::string());
    auto items = detail::query_all(c, kReadItems, read_item, job_id);
    if (!items) return fail(std::move(items).error());
    job.items = std::move(*items);
    return Out(std::move(job));
  });
}

WsResult<std::vector<ProductionJobSummary>> list_production_jobs(const Workspace& ws, std::string_view scope_key,
                                                                 std::uint32_t limit) {
  // A limit of 0 becomes 1 and a limit of 500 becomes 100.
  const auto n = static_cast<std::int64_t>(std::clamp<std::uint32_t>(limit, 1, 100));
  return ws.with_conn([&](Conn& c) { return detail::query_all(c, kListSummaries, read_summary, scope_key, n); });
}

WsResult<std::optional<ProductionJobSummary>> find_resumable_production_job(const Workspace& ws,
                                                                            std::string_view scope_key) {
  return ws.with_conn([&](Conn& c) { return detail::query_one(c, kResumable, read_summary, scope_key); });
}

// An unknown state name gives false before the database is touched; false also comes back when no
// job of this scope has the id.
WsResult<bool> set_production_job_state(const Workspace& ws, std::string_view scope_key, std::string_view job_id,
                                        std::string_view state) {
  if (!detail::one_of(state, kStates)) return false;
  std::optional<std::int64_t> finished_at;
  // Setting a job back to running passes an empty time, which clears the earlier finish time.
  if (state != "running") finished_at = detail::now_secs();
  return ws.with_conn(
      [&](Conn& c) { return detail::changed(c.execute(kSetState, scope_key, job_id, state, finished_at)); });
}

namespace detail {
// For callers that already hold the connection, such as the transaction that queues a post and
// settles its item together. All seven columns are overwritten, so an optional left empty in the
// update erases the stored value instead of keeping it.
WsResult<bool> update_production_item_locked(Conn& c, std::string_view job_id, std::uint32_t n,
                                             const ProductionItemUpdate& update) {
  // Empty notes are stored as an empty JSON array, so the column does not end up with an empty
  // string.
  const std::string_view notes = update.notes.empty() ? std::string_view("[]") : std::string_view(update.notes);
  // A scheduled time above the signed 64-bit range fails the bind with `Db`.
  return changed(c.execute(kUpdateItem, job_id, n, update.state, update.post_id, update.picture, update.error_code,
                           notes, update.scheduled_at, update.session_id));
}
}  // namespace detail

WsResult<bool> update_production_item(const Workspace& ws, std::string_view job_id, std::uint32_t n,
                                      const ProductionItemUpdate& update) {
  return ws.with_conn([&](Conn& c) { return detail::update_production_item_locked(c, job_id, n, update); });
}

// Replaces the stored count and does not add to it, so the caller passes the total so far.
WsResult<void> set_production_text_calls(const Workspace& ws, std::string_view job_id, std::uint32_t count) {
  return ws.with_conn([&](Conn& c) { return detail::done(c.execute(kSetTextCalls, job_id, count)); });
}

// Works across all scopes. The returned number covers the interrupted jobs only, not the abandoned
// single ones.
WsResult<std::uint64_t> stop_running_production_jobs(const Workspace& ws) {
  const std::int64_t now = detail::now_secs();
  return ws.with_conn([&](Conn& c) -> WsResult<std::uint64_t> {
    // The order matters: the second statement takes every job still running, so run first it would
    // mark the single jobs as interrupted and offer them for resuming.
    if (auto r = c.execute(kAbandonSingles, now); !r) return fail(std::move(r).error());
    return c.execute(kInterruptOthers, now);
  });
}

}  // namespace workspace
