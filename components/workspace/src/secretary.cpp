/*
 * Keeps a scope's list of suggestions, reminders and tasks, along with the moving of a scope's
 * data and a product listing. Items are matched by a dedupe key: an upsert refreshes, reopens or
 * leaves alone the item it finds, and inserts one only when there is none. A detector is expected
 * to upsert what it sees and then pass its current keys to the stale sweep, which resolves the
 * rest. Listing has a side effect, as it first reopens items whose snooze has run out.
 */
#include "workspace/secretary.hpp"

#include <unordered_set>

#include "core/text.hpp"
#include "store_support.hpp"

namespace workspace {
namespace {

constexpr std::string_view kFind = "SELECT id, state FROM secretary_items WHERE scope_key = ?1 AND dedupe_key = ?2";
constexpr std::string_view kRefresh =
    "UPDATE secretary_items SET title_fa = ?2, detail_fa = ?3, priority = ?4, route = ?5, due_at = ?6, "
    "updated_at = ?7 WHERE id = ?1";
// Differs from the refresh in setting the state to open and clearing the announced mark, so a
// matter that comes back can be announced again.
constexpr std::string_view kReopen =
    "UPDATE secretary_items SET title_fa = ?2, detail_fa = ?3, priority = ?4, route = ?5, due_at = ?6, "
    "updated_at = ?7, state = 'open', announced = 0 WHERE id = ?1";
constexpr std::string_view kInsert =
    "INSERT INTO secretary_items (id, scope_key, item_type, kind, title_fa, detail_fa, priority, due_at, origin, "
    "route, dedupe_key, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12)";
// Removes only closed items, but open and snoozed ones also fill the newest places counted by the
// limit.
constexpr std::string_view kPrune =
    "DELETE FROM secretary_items WHERE scope_key = ?1 AND state IN ('done', 'dismissed', 'resolved') "
    "AND id NOT IN (SELECT id FROM secretary_items WHERE scope_key = ?1 ORDER BY updated_at DESC, rowid DESC "
    "LIMIT ?2)";
// An item without a snooze time never matches, because comparing null is not true in SQL. The
// setter therefore refuses a snooze without a time.
constexpr std::string_view kWake =
    "UPDATE secretary_items SET state = 'open', updated_at = ?2 WHERE scope_key = ?1 AND state = 'snoozed' "
    "AND snooze_until <= ?2";
// Reminders already due come first, then priority, then the nearest due time, then the newest. At
// time 1000 a low reminder due at 900 stands before a high task due at 800. The large constant is
// the highest signed 64-bit value and puts items without a due time last within their priority.
constexpr std::string_view kListOpen =
    "SELECT id, item_type, kind, title_fa, detail_fa, priority, due_at, state, snooze_until, origin, route, "
    "dedupe_key, announced, created_at FROM secretary_items WHERE scope_key = ?1 AND state = 'open' ORDER BY "
    "(item_type = 'reminder' AND due_at IS NOT NULL AND due_at <= ?2) DESC, "
    "CASE priority WHEN 'high' THEN 0 WHEN 'normal' THEN 1 ELSE 2 END, "
    "COALESCE(due_at, 9223372036854775807), created_at DESC, rowid DESC";
constexpr std::string_view kDetectorItems =
    "SELECT id, dedupe_key FROM secretary_items WHERE scope_key = ?1 AND origin = 'detector' "
    "AND state IN ('open', 'snoozed')";
constexpr std::string_view kResolve = "UPDATE secretary_items SET state = 'resolved', updated_at = ?2 WHERE id = ?1";
constexpr std::string_view kSetState =
    "UPDATE secretary_items SET state = ?3, snooze_until = ?4, updated_at = ?5 WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kAnnounced = "UPDATE secretary_items SET announced = 1 WHERE scope_key = ?1 AND id = ?2";
// A row that would break a uniqueness rule in the target scope is skipped and stays under the old
// key. The chat session carries the scope in its id as well, so moving from a to b turns plan:a
// into plan:b; other sessions of the scope are not moved.
constexpr std::string_view kMoves[] = {
    "UPDATE OR IGNORE secretary_items SET scope_key = ?2 WHERE scope_key = ?1",
    "UPDATE OR IGNORE brand_memory SET scope_key = ?2 WHERE scope_key = ?1",
    "UPDATE OR IGNORE writing_log SET scope_key = ?2 WHERE scope_key = ?1",
    "UPDATE OR IGNORE chat_sessions SET id = 'plan:' || ?2, scope_key = ?2 WHERE scope_key = ?1 AND id = 'plan:' || ?1",
};

constexpr std::string_view kProductFacts =
    "SELECT id, name, note, price, in_stock, last_posted_at FROM products WHERE scope_key = ?1 "
    "ORDER BY created_at DESC, rowid ASC";

std::size_t chars(std::string_view s) { return core::scalar_count(s); }

// Lengths are counted in Unicode characters, not bytes, so 200 two-byte letters still fit as a
// title. The title is measured before trimming: 198 letters with three spaces around them make 201
// and are refused.
bool valid_item(const NewSecretaryItem& i) {
  using detail::one_of;
  return one_of(i.item_type, {"suggestion", "reminder", "task"}) && one_of(i.priority, {"low", "normal", "high"}) &&
         one_of(i.origin, {"user", "assistant", "detector"}) && !core::trim_white_space(i.title_fa).empty() &&
         chars(i.title_fa) <= 200 && chars(i.detail_fa) <= 600 && chars(i.route) <= 60 && !i.dedupe_key.empty() &&
         chars(i.dedupe_key) <= 160 && chars(i.kind) <= 40;
}

SecretaryItem read_item(detail::Row& r) {
  return SecretaryItem{r.text(0),     r.text(1), r.text(2),  r.text(3),  r.text(4),  r.text(5), r.opt_u64(6),
                       r.text(7),     r.opt_u64(8), r.text(9), r.text(10), r.text(11), r.flag(12), r.u64(13)};
}

}  // namespace

// Gives the id of the item that holds the key, new or old, or an empty optional when the input is
// not valid. Type, kind and origin of an existing item are never changed.
WsResult<std::optional<std::string>> upsert_secretary_item(const Workspace& ws, std::string_view scope_key,
                                                           const NewSecretaryItem& item) {
  using Out = std::optional<std::string>;
  if (!valid_item(item)) return Out();
  const auto title = core::trim_white_space(item.title_fa);
  return ws.with_conn([&](Conn& c) -> WsResult<Out> {
    using Found = std::pair<std::string, std::string>;
    auto found = detail::query_one(
        c, kFind, [](detail::Row& r) { return Found{r.text(0), r.text(1)}; }, scope_key, item.dedupe_key);
    if (!found) return fail(std::move(found).error());
    if (*found) {
      auto& [id, state] = **found;
      const bool open = state == "open";
      // Items that are done, dismissed or snoozed are left as they are, so repeating the same
      // finding does not bring back what the user has put away. Their id is still returned.
      if (open || state == "resolved") {
        if (auto r = c.execute(open ? kRefresh : kReopen, id, title, item.detail_fa, item.priority, item.route,
                               item.due_at, detail::now_secs());
            !r)
          return fail(std::move(r).error());
      }
      return Out(std::move(id));
    }
    std::string id = "i" + core::uuid_v4();
    if (auto r = c.execute(kInsert, id, scope_key, item.item_type, item.kind, title, item.detail_fa, item.priority,
                           item.due_at, item.origin, item.route, item.dedupe_key, detail::now_secs());
        !r)
      return fail(std::move(r).error());
    // Pruning is needed only on this path, as a refresh or reopening adds no row.
    if (auto r = c.execute(kPrune, scope_key, kSecretaryItemsKept); !r) return fail(std::move(r).error());
    return Out(std::move(id));
  });
}

WsResult<std::optional<std::string>> add_secretary_item(const Workspace& ws, std::string_view scope_key,
                                                        const NewSecretaryItem& item) {
  NewSecretaryItem copy = item;
  // A fresh random key means the look-up finds no match and a new item is added each time, even
  // for the same title. A key set by the caller is ignored.
  copy.dedupe_key = item.origin + ":" + core::uuid_v4();
  return upsert_secretary_item(ws, scope_key, copy);
}

WsResult<bool> set_secretary_item_state(const Workspace& ws, std::string_view scope_key, std::string_view id,
                                        std::string_view state, std::optional<std::uint64_t> snooze_until) {
  const bool accepted =
      detail::one_of(state, {"open", "done", "dismissed"}) || (state == "snoozed" && snooze_until);
  if (!accepted) return false;
  return ws.with_conn([&](Conn& c) {
    return detail::changed(c.execute(kSetState, scope_key, id, state, snooze_until, detail::now_secs()));
  });
}

WsResult<bool> mark_secretary_item_announced(const Workspace& ws, std::string_view scope_key, std::string_view id) {
  return ws.with_conn([&](Conn& c) { return detail::changed(c.execute(kAnnounced, scope_key, id)); });
}

WsResult<std::vector<SecretaryItem>> list_open_secretary_items(const Workspace& ws, std::string_view scope_key) {
  const std::int64_t now = detail::now_secs();
  return ws.with_conn([&](Conn& c) -> WsResult<std::vector<SecretaryItem>> {
    // Waking comes before the select so that an item whose snooze has just ended appears in this
    // same list. Both statements use one time, so they agree on what is due.
    if (auto r = c.execute(kWake, scope_key, now); !r) return fail(std::move(r).error());
    return detail::query_all(c, kListOpen, read_item, scope_key, now);
  });
}

// With open detector items a, b and c and the current keys a and c, only b is resolved and the
// result is 1. An empty key list resolves all open and snoozed detector items of the scope; items
// from users or the assistant are not touched.
WsResult<std::uint32_t> resolve_stale_detector_items(const Workspace& ws, std::string_view scope_key,
                                                     const std::vector<std::string>& current_keys) {
  // Holds views into the caller's strings, not copies, which is fine as long as the set does not
  // outlive the call.
  const std::unordered_set<std::string_view> current(current_keys.begin(), current_keys.end());
  return ws.with_conn([&](Conn& c) -> WsResult<std::uint32_t> {
    std::vector<std::string> stale;
    {
      auto st = c.prepare(kDetectorItems);
      if (!st) return fail(std::move(st).error());
      st->bind_all(scope_key);
      // A row that does not read is skipped; a failing scan ends early with what it found.
      for (;;) {
        auto has = st->step();
        if (!has || !*has) break;
        auto id = st->text(0);
        auto key = st->text_view(1);
        if (!id || !key) continue;
        if (!current.contains(*key)) stale.push_back(std::move(*id));
      }
    }
    std::uint32_t resolved = 0;
    for (const auto& id : stale) {
      auto n = c.execute(kResolve, id, detail::now_secs());
      if (!n) return fail(std::move(n).error());
      resolved += static_cast<std::uint32_t>(*n);
    }
    return resolved;
  });
}

WsResult<std::uint64_t> move_scope_data(const Workspace& ws, std::string_view from_scope, std::string_view to_scope) {
  // Without this check the updates would match the scope's own rows and count them as moved.
  if (from_scope == to_scope) return std::uint64_t{0};
  return ws.with_conn([&](Conn& c) -> WsResult<std::uint64_t> {
    std::uint64_t moved = 0;
    for (const auto sql : kMoves) {
      auto n = c.execute(sql, from_scope, to_scope);
      if (!n) return fail(std::move(n).error());
      moved += *n;
    }
    return moved;
  });
}

WsResult<std::vector<ProductFacts>> list_product_facts(const Workspace& ws, std::string_view scope_key) {
  std::vector<ProductFacts> out;
  auto read = ws.with_conn([&](Conn& c) {
    return detail::each_row(
        c, kProductFacts,
        [&](detail::Row& r) {
          // A null stock value stays unknown and does not become out of stock: null gives an empty
          // optional, 0 gives false and any other number true.
          const auto stock = r.opt_i64(4);
          out.push_back(ProductFacts{r.text(0), r.text(1), r.text(2), r.text(3),
                                     stock ? std::optional<bool>(*stock != 0) : std::nullopt, r.opt_i64(5)});
        },
        scope_key);
  });
  if (!read) return fail(std::move(read).error());
  return out;
}

}  // namespace workspace
