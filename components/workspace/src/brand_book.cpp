#include "workspace/brand_book.hpp"

#include <limits>

#include "core/text.hpp"
#include "store_support.hpp"

namespace workspace {
namespace {

using detail::Res;
using detail::Row;

constexpr std::string_view kReadBook =
    "SELECT body, revision, server_revision, synced_body, dirty, updated_at FROM brand_books WHERE scope_key = ?1";
constexpr std::string_view kReadRevision = "SELECT revision FROM brand_books WHERE scope_key = ?1";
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
constexpr std::string_view kMarkSynced =
    "UPDATE brand_books SET server_revision = ?2, synced_body = ?3, "
    "dirty = CASE WHEN revision = ?4 THEN 0 ELSE dirty END WHERE scope_key = ?1";

Res<std::int64_t> read_i64(const Row& r) { return r.i64(0); }
Res<std::string> read_text(const Row& r) { return r.text(0); }

}  // namespace

core::Result<std::optional<BrandBookRow>, WorkspaceError> read_brand_book(const Workspace& ws,
                                                                           std::string_view scope_key) {
  return detail::locked(ws, [&](sqlite3* db) {
    return detail::first_row(
        db, kReadBook,
        [](const Row& r) -> Res<BrandBookRow> {
          return BrandBookRow{r.text(0), r.i64(1), r.i64(2), r.text(3), r.i64(4) != 0, r.i64(5)};
        },
        scope_key);
  });
}

core::Result<std::optional<std::int64_t>, WorkspaceError> save_brand_book(const Workspace& ws,
                                                                          std::string_view scope_key,
                                                                          std::string_view body,
                                                                          std::int64_t expected_revision) {
  using Out = std::optional<std::int64_t>;
  return detail::locked(ws, [&](sqlite3* db) -> Res<Out> {
    auto tx = detail::Tx::begin(db);
    if (!tx) return core::unexpected(std::move(tx).error());
    auto current = detail::first_row(db, kReadRevision, read_i64, scope_key);
    if (!current) return core::unexpected(std::move(current).error());
    // A scope without a row is at revision 0.
    if (current->value_or(0) != expected_revision) return Out();
    if (expected_revision == std::numeric_limits<std::int64_t>::max()) return Out();
    const std::int64_t revision = expected_revision + 1;
    const std::int64_t now = core::unix_now();
    if (auto r = detail::exec(db, kUpsertBook, scope_key, body, revision, now); !r)
      return core::unexpected(std::move(r).error());
    if (auto r = detail::exec(db, kInsertVersion, scope_key, revision, body, now); !r)
      return core::unexpected(std::move(r).error());
    if (auto r = detail::exec(db, kPruneVersions, scope_key, revision - kBrandBookVersionsKept); !r)
      return core::unexpected(std::move(r).error());
    if (auto r = tx->commit(); !r) return core::unexpected(std::move(r).error());
    return Out(revision);
  });
}

core::Result<std::optional<std::string>, WorkspaceError> read_brand_book_version(const Workspace& ws,
                                                                                 std::string_view scope_key,
                                                                                 std::int64_t revision) {
  return detail::locked(ws, [&](sqlite3* db) { return detail::first_row(db, kReadVersion, read_text, scope_key, revision); });
}

core::Result<std::vector<BrandBookVersion>, WorkspaceError> list_brand_book_versions(const Workspace& ws,
                                                                                     std::string_view scope_key) {
  return detail::locked(ws, [&](sqlite3* db) -> Res<std::vector<BrandBookVersion>> {
    std::vector<BrandBookVersion> out;
    auto walked = detail::each_row(
        db, kListVersions,
        [&](const Row& r) -> Res<void> {
          out.push_back({r.i64(0), r.i64(1)});
          return {};
        },
        scope_key);
    if (!walked) return core::unexpected(std::move(walked).error());
    return out;
  });
}

core::Result<void, WorkspaceError> mark_brand_book_synced(const Workspace& ws, std::string_view scope_key,
                                                          std::int64_t server_revision,
                                                          std::string_view synced_body,
                                                          std::int64_t local_revision) {
  return detail::locked(ws, [&](sqlite3* db) -> Res<void> {
    auto r = detail::exec(db, kMarkSynced, scope_key, server_revision, synced_body, local_revision);
    if (!r) return core::unexpected(std::move(r).error());
    return {};
  });
}

}  // namespace workspace
