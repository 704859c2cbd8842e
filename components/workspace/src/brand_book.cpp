/*
 * Keeps one brand book per scope, together with a history of its recent bodies and its sync state.
 * Each save raises the local revision by one, marks the book dirty and adds a version row, then
 * prunes old versions in the same transaction. After an exchange with the server,
 * mark_brand_book_synced records what the server holds and clears the dirty flag only if no newer
 * local save has happened since.
 */
#include "workspace/brand_book.hpp"

#include <limits>

#include "store_support.hpp"

namespace workspace {
namespace {

constexpr std::string_view kReadBook =
    "SELECT body, revision, server_revision, synced_body, dirty, updated_at FROM brand_books WHERE scope_key = ?1";
constexpr std::string_view kReadRevision = "SELECT revision FROM brand_books WHERE scope_key = ?1";
// A first save starts with server revision 0 and an empty synced body. Later saves leave both
// alone, so the last synced state stays available while the local body moves on.
constexpr std::string_view kUpsertBook =
    "INSERT INTO brand_books (scope_key, body, revision, server_revision, synced_body, dirty, updated_at) "
    "VALUES (?1, ?2, ?3, 0, '', 1, ?4) "
    "ON CONFLICT (scope_key) DO UPDATE SET body = excluded.body, revision = excluded.revision, dirty = 1, "
    "updated_at = excluded.updated_at";
constexpr std::string_view kInsertVersion =
    "INSERT INTO brand_book_versions (scope_key, revision, body, created_at) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kPruneVersions =
    "DELETE FROM brand_book_versions WHERE scope_key = ?1 AND revision <= ?2";
constexpr std::string_view kReadVersion =
    "SELECT body FROM brand_book_versions WHERE scope_key = ?1 AND revision = ?2";
constexpr std::string_view kListVersions =
    "SELECT revision, created_at FROM brand_book_versions WHERE scope_key = ?1 ORDER BY revision DESC";
// If revision 7 was sent and a save made it 8 in the meantime, ?4 is 7, the test fails and the
// book stays dirty, so the newer text still counts as unsynced.
constexpr std::string_view kMarkSynced =
    "UPDATE brand_books SET server_revision = ?2, synced_body = ?3, "
    "dirty = CASE WHEN revision = ?4 THEN 0 ELSE dirty END WHERE scope_key = ?1";

}  // namespace

WsResult<std::optional<BrandBookRow>> read_brand_book(const Workspace& ws, std::string_view scope_key) {
  return ws.with_conn([&](Conn& c) {
    return detail::query_one(
        c, kReadBook,
        [](detail::Row& r) {
          // The fields are filled by position, so the column order of kReadBook and the member
          // order of BrandBookRow must stay in step.
          return BrandBookRow{r.text(0), r.i64(1), r.i64(2), r.text(3), r.flag(4), r.i64(5)};
        },
        scope_key);
  });
}

// Returns the new revision, or an empty optional if expected_revision is out of date. The check
// and the writes share one IMMEDIATE transaction, so of two programs that both expect revision 4
// one stores 5 and the other gets the empty result.
WsResult<std::optional<std::int64_t>> save_brand_book(const Workspace& ws, std::string_view scope_key,
                                                      std::string_view body, std::int64_t expected_revision) {
  using Out = std::optional<std::int64_t>;
  return ws.with_conn([&](Conn& c) {
    return c.immediate([&]() -> WsResult<Out> {
      auto current = detail::query_one(c, kReadRevision, detail::first_i64, scope_key);
      if (!current) return fail(std::move(current).error());
      // A scope without a row is at revision 0; a stale expectation is a conflict.
      if (current->value_or(0) != expected_revision) return Out();
      // The highest revision has no successor and adding 1 would overflow, so the save is refused
      // in the same way as a conflict.
      if (expected_revision == std::numeric_limits<std::int64_t>::max()) return Out();
      const std::int64_t revision = expected_revision + 1;
      const std::int64_t now = detail::now_secs();
      if (auto r = c.execute(kUpsertBook, scope_key, body, revision, now); !r) return fail(std::move(r).error());
      if (auto r = c.execute(kInsertVersion, scope_key, revision, body, now); !r) return fail(std::move(r).error());
      // The revision comes from the database and may be anywhere in the signed range: the bound
      // stops at its bottom instead of wrapping round (and deleting every version).
      constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
      // The bound itself is deleted too. If 20 versions were kept, saving revision 25 would give
      // the bound 5 and leave revisions 6 to 25.
      const std::int64_t bound =
          revision < kLowest + kBrandBookVersionsKept ? kLowest : revision - kBrandBookVersionsKept;
      if (auto r = c.execute(kPruneVersions, scope_key, bound); !r) return fail(std::move(r).error());
      return Out(revision);
    });
  });
}

// An empty optional means that this revision was never stored for the scope or has been pruned.
WsResult<std::optional<std::string>> read_brand_book_version(const Workspace& ws, std::string_view scope_key,
                                                             std::int64_t revision) {
  return ws.with_conn(
      [&](Conn& c) { return detail::query_one(c, kReadVersion, detail::first_text, scope_key, revision); });
}

WsResult<std::vector<BrandBookVersion>> list_brand_book_versions(const Workspace& ws, std::string_view scope_key) {
  return ws.with_conn([&](Conn& c) {
    return detail::query_all(
        c, kListVersions, [](detail::Row& r) { return BrandBookVersion{r.i64(0), r.i64(1)}; }, scope_key);
  });
}

// local_revision is the revision whose body was synced, not the current one. A scope without a
// book matches no row, which still counts as success.
WsResult<void> mark_brand_book_synced(const Workspace& ws, std::string_view scope_key, std::int64_t server_revision,
                                      std::string_view synced_body, std::int64_t local_revision) {
  return ws.with_conn([&](Conn& c) {
    return detail::done(c.execute(kMarkSynced, scope_key, server_revision, synced_body, local_revision));
  });
}

}  // namespace workspace
