/*
 * Records the revision and hash last synced for each local item, and reads products in the form
 * that is shared with a team. Entries are keyed by scope, kind and local id, so the same id may
 * occur under different kinds. A single product comes through `get_product`, while a whole scope
 * is read with one statement and its colours are decoded afterwards.
 */
#include "workspace/team_sync.hpp"

#include "store_support.hpp"

namespace workspace {
namespace {

// Needs a unique key over the three conflict columns. Syncing an item again replaces its revision
// and hash without comparing them, so a lower revision also overwrites a higher one.
constexpr std::string_view kUpsert =
    "INSERT INTO team_sync (scope_key, kind, local_id, revision, hash) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT (scope_key, kind, local_id) DO UPDATE SET revision = excluded.revision, hash = excluded.hash";
// The column order must match the indexes read in `list_team_sync`; the rows come in no promised
// order.
constexpr std::string_view kList = "SELECT local_id, revision, hash FROM team_sync WHERE scope_key = ?1 AND kind = ?2";
constexpr std::string_view kDelete = "DELETE FROM team_sync WHERE scope_key = ?1 AND kind = ?2 AND local_id = ?3";
// `shared_products` reads these columns by position, from 0 for `id` to 9 for `in_stock`, so both
// must change together.
constexpr std::string_view kShared =
    "SELECT id, name, category, colors, details, note, price, old_price, price_note, in_stock FROM products "
    "WHERE scope_key = ?1";

}  // namespace

WsResult<void> upsert_team_sync(const Workspace& ws, std::string_view scope_key, std::string_view kind,
                                std::string_view local_id, std::int64_t revision, std::string_view hash) {
  return ws.with_conn(
      [&](Conn& c) { return detail::done(c.execute(kUpsert, scope_key, kind, local_id, revision, hash)); });
}

WsResult<std::vector<TeamSyncEntry>> list_team_sync(const Workspace& ws, std::string_view scope_key,
                                                    std::string_view kind) {
  return ws.with_conn([&](Conn& c) {
    return detail::query_all(
        c, kList, [](detail::Row& r) { return TeamSyncEntry{r.text(0), r.i64(1), r.text(2)}; }, scope_key, kind);
  });
}

WsResult<void> delete_team_sync(const Workspace& ws, std::string_view scope_key, std::string_view kind,
                                std::string_view local_id) {
  // The count is dropped, so deleting an entry that does not exist succeeds.
  return ws.with_conn([&](Conn& c) { return detail::done(c.execute(kDelete, scope_key, kind, local_id)); });
}

WsResult<std::optional<SharedProduct>> shared_product(const Workspace& ws, std::string_view scope_key,
                                                      std::string_view product_id) {
  auto product = get_product(ws, scope_key, product_id);
  if (!product) return fail(std::move(product).error());
  // A product that is not found is an empty result, not an error.
  if (!*product) return std::optional<SharedProduct>();
  auto& p = **product;
  return std::optional<SharedProduct>(SharedProduct{std::move(p.name), std::move(p.category), std::move(p.colors),
                                                    std::move(p.details), std::move(p.note), std::move(p.price),
                                                    std::move(p.old_price), std::move(p.price_note), p.in_stock});
}

WsResult<std::vector<std::pair<std::string, SharedProduct>>> shared_products(const Workspace& ws,
                                                                            std::string_view scope_key) {
  // One statement for the whole scope: a team sync pass reads every product and nothing else of them.
  std::vector<std::pair<std::string, SharedProduct>> out;
  // Runs parallel to `out`: entry i holds the raw colours of product i, so the row callback must
  // add to both.
  std::vector<std::string> colors_text;
  auto read = ws.with_conn([&](Conn& c) {
    return detail::each_row(
        c, kShared,
        [&](detail::Row& r) {
          SharedProduct p{r.text(1), r.text(2), {}, r.text(4), r.text(5), r.text(6), r.text(7), r.text(8)};
          // NULL leaves `in_stock` as `SharedProduct` initialises it; otherwise 0 is false and any
          // other number is true.
          if (auto stock = r.opt_i64(9)) p.in_stock = *stock != 0;
          out.emplace_back(r.text(0), std::move(p));
          colors_text.push_back(r.text(3));
        },
        scope_key);
  });
  if (!read) return fail(std::move(read).error());
  // Decoding happens after `with_conn` has returned, so JSON parsing does not hold up other users
  // of the connection. One malformed list fails the whole call, and no partial result is returned.
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto colors = detail::read_json<std::vector<std::string>>(colors_text[i]);
    if (!colors) return fail(std::move(colors).error());
    out[i].second.colors = std::move(*colors);
  }
  return out;
}

}  // namespace workspace
