/*
 * Stores lessons about fixes as a row in fix_memory plus a row of search terms in fix_memory_fts
 * under the same rowid, and lists or searches them within one scope. Both ways of storing validate
 * first, then look the lesson up by id and scope and write it inside an immediate transaction, so
 * the row and its index entry change together. A lesson's origin, "local" or "synced", decides
 * whether it is offered for upload and whether a lesson from the cloud may replace it.
 */
#include "workspace/fix_memory.hpp"

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "store_support.hpp"
#include "workspace/memory_text.hpp"

namespace workspace {
namespace {

constexpr std::size_t kMaxId = 200;
constexpr std::size_t kMaxField = 1200;
constexpr std::uint32_t kMaxList = 200;
constexpr std::uint32_t kMaxUploadList = 2000;
constexpr std::array<std::string_view, 5> kActions = {"edit", "recut", "color", "recompose", "regenerate"};
constexpr std::array<std::string_view, 3> kOutcomes = {"pending", "kept", "rejected"};

// read_entry reads these columns by position, so a column added or moved here must be added or
// moved there too.
#define FIX_MEMORY_COLUMNS \
  "m.id, m.scope_key, m.model_family, m.cause, m.action, m.flaw, m.prompt_before, m.prompt_after, m.outcome, " \
  "m.origin, m.created_at"

// Lessons with the same created_at are ordered by rowid, highest first, which keeps the cut at
// LIMIT stable.
constexpr std::string_view kList =
    "SELECT " FIX_MEMORY_COLUMNS " FROM fix_memory m WHERE m.scope_key = ?1 "
    "ORDER BY m.created_at DESC, m.rowid DESC LIMIT ?2";
// The index has no scope of its own, so the scope is checked on the joined row. bm25 gives better
// matches smaller values, so ascending order puts the best first.
constexpr std::string_view kSearch =
    "SELECT " FIX_MEMORY_COLUMNS " FROM fix_memory m JOIN fix_memory_fts f ON f.rowid = m.rowid "
    "WHERE f.text MATCH ?1 AND m.scope_key = ?2 ORDER BY bm25(fix_memory_fts) LIMIT ?3";
#undef FIX_MEMORY_COLUMNS

constexpr std::string_view kFind = "SELECT rowid, origin FROM fix_memory WHERE id = ?1 AND scope_key = ?2";
constexpr std::string_view kUpdate =
    "UPDATE fix_memory SET model_family = ?2, cause = ?3, action = ?4, flaw = ?5, prompt_before = ?6, "
    "prompt_after = ?7, outcome = ?8 WHERE rowid = ?1";
constexpr std::string_view kReindex = "UPDATE fix_memory_fts SET text = ?2 WHERE rowid = ?1";
constexpr std::string_view kInsert =
    "INSERT INTO fix_memory (id, scope_key, created_at, model_family, cause, action, flaw, prompt_before, "
    "prompt_after, outcome, origin) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
// Ties the index row to the lesson through last_insert_rowid(), so it has to run straight after
// kInsert on the same connection.
constexpr std::string_view kIndexNew = "INSERT INTO fix_memory_fts (rowid, text) VALUES (last_insert_rowid(), ?1)";
constexpr std::string_view kMarkSynced = "UPDATE fix_memory SET origin = 'synced', created_at = ?2 WHERE rowid = ?1";

// Lengths are counted in Unicode scalars, not bytes. The free texts may be empty, but the action
// and the outcome must be words from their lists, so an empty one fails.
bool valid_lesson(std::string_view id, const FixMemoryFields& f) {
  if (id.empty() || core::scalar_count(id) > kMaxId) return false;
  for (const std::string* t : {&f.model_family, &f.cause, &f.action, &f.flaw, &f.prompt_before, &f.prompt_after,
                               &f.outcome}) {
    if (core::scalar_count(*t) > kMaxField) return false;
  }
  return detail::one_of(f.action, kActions) && detail::one_of(f.outcome, kOutcomes);
}

// The unstemmed terms of the six indexed texts (the outcome is not indexed).
std::string index_text(const FixMemoryFields& f) {
  // The spaces keep the last word of one field from merging with the first word of the next; the 5
  // in the reserve is for them.
  std::string all;
  all.reserve(f.model_family.size() + f.cause.size() + f.action.size() + f.flaw.size() + f.prompt_before.size() +
              f.prompt_after.size() + 5);
  all.append(f.model_family).append(" ").append(f.cause).append(" ").append(f.action).append(" ");
  all.append(f.flaw).append(" ").append(f.prompt_before).append(" ").append(f.prompt_after);
  return joined_search_terms(all, false);
}

FixMemoryEntry read_entry(detail::Row& r) {
  return FixMemoryEntry{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.text(5),
                        r.text(6), r.text(7), r.text(8), r.text(9), r.i64(10)};
}

struct Existing {
  std::int64_t rowid = 0;
  std::string origin;
};

WsResult<std::optional<Existing>> find_lesson(Conn& c, std::string_view scope_key, std::string_view id) {
  return detail::query_one(c, kFind, [](detail::Row& r) { return Existing{r.i64(0), r.text(1)}; }, id, scope_key);
}

// Inserts the lesson (with `origin` and `created_at`) or replaces the texts of the `existing` one
// (which keeps both), together with its index row. Returns the lesson's rowid.
WsResult<std::int64_t> write_lesson(Conn& c, const std::optional<Existing>& existing, std::string_view scope_key,
                                    std::string_view id, const FixMemoryFields& f, std::string_view origin,
                                    std::int64_t created_at) {
  const std::string index = index_text(f);
  // The update leaves `origin` and `created_at` unused: a synced lesson saved again here stays
  // synced, and so stays out of the upload list.
  if (existing) {
    if (auto r = c.execute(kUpdate, existing->rowid, f.model_family, f.cause, f.action, f.flaw, f.prompt_before,
                           f.prompt_after, f.outcome);
        !r)
      return fail(std::move(r).error());
    if (auto r = c.execute(kReindex, existing->rowid, index); !r) return fail(std::move(r).error());
    return existing->rowid;
  }
  if (auto r = c.execute(kInsert, id, scope_key, created_at, f.model_family, f.cause, f.action, f.flaw,
                         f.prompt_before, f.prompt_after, f.outcome, origin);
      !r)
    return fail(std::move(r).error());
  // Taken before the index insert, which is an insert too and may change what the connection
  // reports as its last rowid.
  const std::int64_t rowid = c.last_insert_rowid();
  if (auto r = c.execute(kIndexNew, index); !r) return fail(std::move(r).error());
  return rowid;
}

WsResult<std::vector<FixMemoryEntry>> newest(const Workspace& ws, std::string_view scope_key, std::uint32_t limit) {
  return ws.with_conn(
      [&](Conn& c) { return detail::query_all(c, kList, read_entry, scope_key, static_cast<std::int64_t>(limit)); });
}

}  // namespace

WsResult<std::vector<FixMemoryEntry>> list_fix_memory(const Workspace& ws, std::string_view scope_key,
                                                      std::uint32_t limit) {
  if (limit == 0) return std::vector<FixMemoryEntry>();
  return newest(ws, scope_key, std::min(limit, kMaxList));
}

WsResult<std::vector<FixMemoryEntry>> list_fix_memory_for_upload(const Workspace& ws, std::string_view scope_key,
                                                                 std::uint32_t limit) {
  if (limit == 0) return std::vector<FixMemoryEntry>();
  // The limit applies to the newest lessons read, before the filter. With a limit of 50 and 30
  // pending or synced lessons among those 50, 20 are returned, even if older ones would qualify.
  auto all = newest(ws, scope_key, std::min(limit, kMaxUploadList));
  if (!all) return all;
  std::erase_if(*all, [](const FixMemoryEntry& e) {
    return e.origin != "local" || (e.outcome != "kept" && e.outcome != "rejected");
  });
  return all;
}

// False means the lesson was refused by validation and nothing was written; database failures come
// back as errors.
WsResult<bool> save_fix_memory(const Workspace& ws, std::string_view scope_key, std::string_view id,
                               const FixMemoryFields& fields) {
  if (!valid_lesson(id, fields)) return false;
  return ws.with_conn([&](Conn& c) {
    // The lookup and the write share one transaction, so no other connection can add the same
    // lesson between them.
    return c.immediate([&]() -> WsResult<bool> {
      auto existing = find_lesson(c, scope_key, id);
      if (!existing) return fail(std::move(existing).error());
      auto written = write_lesson(c, *existing, scope_key, id, fields, "local", detail::now_secs());
      if (!written) return fail(std::move(written).error());
      return true;
    });
  });
}

WsResult<std::vector<FixMemoryEntry>> search_fix_memory(const Workspace& ws, std::string_view scope_key,
                                                        std::string_view query, std::string_view model_family,
                                                        std::string_view cause, std::uint32_t limit) {
  using Out = std::vector<FixMemoryEntry>;
  const auto terms = search_terms(query);
  // A query without usable terms ends here, before a MATCH expression is built from nothing.
  if (terms.empty()) return Out();
  const std::string match = fix_memory_match_query(terms);
  // More rows may be read than kept, to make up for those the filters below drop: a limit of 8
  // reads 8 and keeps 5, and 20 reads 10 and keeps 5. Up to 5 both numbers are equal, so a dropped
  // row is not replaced; 0 counts as 1.
  const auto read_limit = static_cast<std::int64_t>(std::clamp<std::uint32_t>(limit, 1, 10));
  const std::size_t keep = std::clamp<std::uint32_t>(limit, 1, 5);
  Out out;
  auto walked = ws.with_conn([&](Conn& c) {
    return detail::each_row(
        c, kSearch,
        [&](detail::Row& r) {
          if (out.size() >= keep) return;
          auto e = read_entry(r);
          // An empty value on either side matches anything: a lesson stored without a model family
          // suits every family, and the cause works the same way.
          if (!model_family.empty() && !e.model_family.empty() && e.model_family != model_family) return;
          if (!cause.empty() && !e.cause.empty() && e.cause != cause) return;
          out.push_back(std::move(e));
        },
        match, scope_key, read_limit);
  });
  if (!walked) return fail(std::move(walked).error());
  return out;
}

// False covers both a lesson that fails validation and one whose id already belongs to a local
// lesson in this scope.
WsResult<bool> store_synced_fix_memory(const Workspace& ws, std::string_view scope_key, std::string_view id,
                                       const FixMemoryFields& fields, std::int64_t created_at) {
  if (!valid_lesson(id, fields)) return false;
  // The origin check, the write and the "synced" mark are one IMMEDIATE transaction, so a failure
  // can never leave a lesson from the cloud stored as a local one.
  return ws.with_conn([&](Conn& c) {
    return c.immediate([&]() -> WsResult<bool> {
      auto existing = find_lesson(c, scope_key, id);
      if (!existing) return fail(std::move(existing).error());
      if (*existing && (*existing)->origin == "local") return false;  // a lesson learned here stays
      auto rowid = write_lesson(c, *existing, scope_key, id, fields, "synced", created_at);
      if (!rowid) return fail(std::move(rowid).error());
      // Needed for a lesson that was already synced: write_lesson keeps its old created_at, and
      // this sets the one passed in. For a new row it repeats the values just inserted.
      if (auto r = c.execute(kMarkSynced, *rowid, created_at); !r) return fail(std::move(r).error());
      return true;
    });
  });
}

}  // namespace workspace
