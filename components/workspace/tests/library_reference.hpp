/*
 * Answers the library's questions straight from library_items, library_tags and library_shoots,
 * without writing or keeping anything between calls. Most queries run through one helper that
 * prepares, binds and steps a statement and hands each row to a callback; the first error ends the
 * query and is returned. The listing builds its conditions once and uses them for both the total
 * and the page, so the two cannot disagree about what matches. Functions take a connection, and
 * the listing and both counts can also be called with a workspace, which lends its own.
 */
#pragma once
// The work library's listing and counts written as plain statements, the way the listing is
// defined: every filter condition in its fixed order, one COUNT(*) and one sorted page over
// `library_items`, a tag read per listed item, and one grouping statement each for the state and
// the tag counts. The store reads through indexes of its own instead; it must give exactly these
// rows, orders and counts. The listing tests compare the two, and the library benchmark measures
// the store against these statements on the same database.
//
// The page's items carry their keys and tags only; a test reads the rest with read_library_item.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/text.hpp"
#include "workspace/library.hpp"
#include "workspace/workspace.hpp"

namespace wsref {

using workspace::Conn;
using workspace::LibraryCounts;
using workspace::LibraryFilter;
using workspace::LibraryItem;
using workspace::LibraryPage;
using workspace::LibraryTagCount;
using workspace::Statement;
using workspace::Workspace;
using workspace::WsResult;

// Runs `sql` with `binds` (texts and integers, in order) and calls `row(st)` for every row.
using Bind = std::variant<std::string_view, std::int64_t>;

// Binds are matched to the placeholders by position, counted from 1. Text binds are views, so
// their strings must live until this returns. The Statement given to `row` stands on the current
// row; a callback that needs a value later has to copy it. An error returned by the callback ends
// the loop and is passed on.
template <class F>
WsResult<void> each(Conn& c, const std::string& sql, const std::vector<Bind>& binds, F&& row) {
  auto st = c.prepare(sql);
  if (!st) return workspace::fail(std::move(st).error());
  int i = 1;
  for (const auto& b : binds) {
    if (const auto* s = std::get_if<std::string_view>(&b)) st->bind_text(i++, *s);
    else st->bind_int64(i++, std::get<std::int64_t>(b));
  }
  for (;;) {
    auto has = st->step();
    if (!has) return workspace::fail(std::move(has).error());
    if (!*has) return {};
    if (auto r = row(*st); !r) return r;
  }
}

inline WsResult<LibraryPage> list_items(Conn& c, std::string_view scope_key, const LibraryFilter& f) {
  std::vector<Bind> binds{scope_key};
  std::string where = "i.scope_key = ?";
  // Two values give "IN (?,?)". The binds keep views of the strings in `values`, so it must be a
  // list owned by the filter, not a temporary one.
  auto in_list = [&](std::string_view column, const std::vector<std::string>& values) {
    where += std::string(" AND ") + std::string(column) + " IN (";
    for (std::size_t i = 0; i < values.size(); ++i) {
      where += i ? ",?" : "?";
      binds.emplace_back(std::string_view(values[i]));
    }
    where += ")";
  };
  if (!f.with_missing) where += " AND i.missing = 0";
  if (f.folders) {
    // A folder list that is set but empty matches nothing, whereas an empty list of states further
    // down sets no condition.
    if (f.folders->empty()) where += " AND 0";
    else in_list("i.folder", *f.folders);
  }
  // The comma joins both changes into the one statement under the `if`; with a semicolon there,
  // the value would be bound even when the condition is absent.
  if (f.shoot) where += " AND i.shoot_id = ?", binds.emplace_back(std::string_view(*f.shoot));
  if (!f.states.empty()) in_list("i.state", f.states);
  if (f.product) where += " AND i.product = ?", binds.emplace_back(std::string_view(*f.product));
  if (f.campaign) where += " AND i.campaign_id = ?", binds.emplace_back(std::string_view(*f.campaign));
  // Zero sets no condition, so items with a negative priority are listed too; a minimum of 1
  // leaves them out.
  if (f.min_priority != 0) where += " AND i.priority >= ?", binds.emplace_back(std::int64_t{f.min_priority});
  if (f.tag) {
    where += " AND EXISTS (SELECT 1 FROM library_tags t WHERE t.scope_key = i.scope_key AND t.folder = i.folder AND "
             "t.rel_path = i.rel_path AND t.tag = ?)";
    binds.emplace_back(std::string_view(*f.tag));
  }
  // Declared outside the `if` because `binds` holds a view of it until the page has been read.
  std::string pattern;
  if (f.text && !core::trim_white_space(*f.text).empty()) {
    pattern = "%";
    // The three characters special to this LIKE are escaped, so `50%` becomes `%50\%%` and matches
    // the percent sign itself. SQLite's LIKE ignores case for ASCII letters, so "img" also finds
    // IMG_12.
    for (const char ch : core::trim_white_space(*f.text)) {
      if (ch == '\\' || ch == '%' || ch == '_') pattern += '\\';
      pattern += ch;
    }
    pattern += "%";
    where += " AND i.rel_path LIKE ? ESCAPE '\\'";
    binds.emplace_back(std::string_view(pattern));
  }
  if (f.kind) where += " AND i.kind = ?", binds.emplace_back(std::string_view(*f.kind));

  // The orders as defined, each ending in the folder as well: rel_path alone does not name an item
  // when two folders hold the same path.
  std::string order = "i.priority DESC, i.taken_at = '', i.taken_at ASC, i.rel_path ASC, i.folder ASC";
  // Any other word keeps the priority order. There and under "taken", the term taken_at = '' is 0
  // for a dated item and 1 for an undated one, which puts the undated last; by text alone the
  // empty string would come first.
  if (f.order == "name") order = "i.rel_path ASC, i.folder ASC";
  if (f.order == "taken") order = "i.taken_at = '', i.taken_at ASC, i.rel_path ASC, i.folder ASC";
  if (f.order == "added") order = "i.added_at DESC, i.rel_path ASC, i.folder ASC";

  LibraryPage page;
  auto counted = each(c, "SELECT COUNT(*) FROM library_items i WHERE " + where, binds, [&](Statement& st) {
    page.total = static_cast<std::uint32_t>(std::max<std::int64_t>(0, st.i64(0).value_or(0)));
    return WsResult<void>{};
  });
  if (!counted) return workspace::fail(std::move(counted).error());
  // A copy, because the page has two placeholders more than the count: limit and offset, which
  // come last in its text.
  auto page_binds = binds;
  page_binds.emplace_back(static_cast<std::int64_t>(f.limit == 0 ? 1 : std::min<std::uint64_t>(f.limit, 500)));
  // An offset above INT64_MAX would turn negative in the cast, and SQLite reads a negative OFFSET
  // as 0: the first page would come back instead of an empty one.
  page_binds.emplace_back(static_cast<std::int64_t>(std::min<std::uint64_t>(f.offset, INT64_MAX)));
  auto listed = each(c,
                     "SELECT i.folder, i.rel_path, i.kind, i.size, i.mtime, i.taken_at, i.shoot_id, i.product, "
                     "i.campaign_id, i.priority, i.state, i.note, i.session_id, i.attempt, i.missing "
                     "FROM library_items i WHERE " + where + " ORDER BY " + order + " LIMIT ? OFFSET ?",
                     page_binds, [&](Statement& st) -> WsResult<void> {
                       LibraryItem item;
                       item.folder = st.text(0).value_or("");
                       item.rel_path = st.text(1).value_or("");
                       page.items.push_back(std::move(item));
                       return {};
                     });
  if (!listed) return workspace::fail(std::move(listed).error());
  for (auto& item : page.items) {
    auto tagged =
        each(c, "SELECT tag FROM library_tags WHERE scope_key = ?1 AND folder = ?2 AND rel_path = ?3 ORDER BY tag",
             {scope_key, item.folder, item.rel_path}, [&](Statement& st) -> WsResult<void> {
               item.tags.push_back(st.text(0).value_or(""));
               return {};
             });
    if (!tagged) return workspace::fail(std::move(tagged).error());
  }
  return page;
}

// Missing items are counted apart and are not part of `total`. A state outside the seven known
// words, such as "odd", adds to `total` and `no_product` but to no field of its own, so the fields
// can sum to less than `total`.
inline WsResult<LibraryCounts> state_counts(Conn& c, std::string_view scope_key,
                                            std::optional<std::string_view> shoot_id) {
  static const std::pair<std::string_view, std::uint32_t LibraryCounts::*> kFields[] = {
      {"raw", &LibraryCounts::raw},       {"selected", &LibraryCounts::selected},
      {"rejected", &LibraryCounts::rejected}, {"cutout", &LibraryCounts::cutout},
      {"edited", &LibraryCounts::edited}, {"templated", &LibraryCounts::templated},
      {"ready", &LibraryCounts::ready}};
  LibraryCounts out;
  // An unset shoot has to arrive as NULL, which switches the shoot condition off; an empty string
  // is a value and selects the items without a shoot. SUM adds up the 1s of the comparison, that
  // is, the rows without a product.
  auto st = c.prepare(
      "SELECT state, COUNT(*), SUM(product = '') FROM library_items WHERE scope_key = ?1 AND missing = 0 "
      "AND (?2 IS NULL OR shoot_id = ?2) GROUP BY state");
  if (!st) return workspace::fail(std::move(st).error());
  st->bind_all(scope_key, shoot_id);
  while (st->step().value_or(false)) {
    const auto state = st->text(0).value_or("");
    const auto n = static_cast<std::uint32_t>(st->i64(1).value_or(0));
    out.total += n;
    out.no_product += static_cast<std::uint32_t>(st->i64(2).value_or(0));
    for (const auto& [word, field] : kFields)
      if (word == state) out.*field += n;
  }
  auto missing = c.prepare(
      "SELECT COUNT(*) FROM library_items WHERE scope_key = ?1 AND missing != 0 AND (?2 IS NULL OR shoot_id = ?2)");
  if (!missing) return workspace::fail(std::move(missing).error());
  missing->bind_all(scope_key, shoot_id);
  if (missing->step().value_or(false)) out.missing = static_cast<std::uint32_t>(missing->i64(0).value_or(0));
  return out;
}

// Counts rows of library_tags alone, so tags on missing items are included. Equal counts are
// ordered by name, which also settles which tags fall inside the limit of 200.
inline WsResult<std::vector<LibraryTagCount>> tag_counts(Conn& c, std::string_view scope_key) {
  std::vector<LibraryTagCount> out;
  auto done = each(c,
                   "SELECT tag, COUNT(*) FROM library_tags WHERE scope_key = ?1 GROUP BY tag "
                   "ORDER BY COUNT(*) DESC, tag ASC LIMIT 200",
                   {scope_key}, [&](Statement& st) -> WsResult<void> {
                     out.push_back({st.text(0).value_or(""), static_cast<std::uint32_t>(st.i64(1).value_or(0))});
                     return {};
                   });
  if (!done) return workspace::fail(std::move(done).error());
  return out;
}

// The scope's shoots with the numbers of their present, picked and missing items, one count each.
inline WsResult<std::vector<workspace::LibraryShoot>> shoots(Conn& c, std::string_view scope_key) {
  // An item counts as selected when it is present and its state is neither raw nor rejected, so an
  // unknown state counts too. `total` includes the selected items; missing ones are in neither
  // number.
  std::vector<workspace::LibraryShoot> out;
  auto done = each(
      c,
      "SELECT s.id, s.title, s.kind, s.day, s.folder, s.sub, s.note, s.created_at, "
      "(SELECT COUNT(*) FROM library_items i WHERE i.scope_key = s.scope_key AND i.shoot_id = s.id AND i.missing = 0), "
      "(SELECT COUNT(*) FROM library_items i WHERE i.scope_key = s.scope_key AND i.shoot_id = s.id AND i.missing = 0 "
      "AND i.state NOT IN ('raw', 'rejected')), "
      "(SELECT COUNT(*) FROM library_items i WHERE i.scope_key = s.scope_key AND i.shoot_id = s.id AND i.missing != 0) "
      "FROM library_shoots s WHERE s.scope_key = ?1 ORDER BY s.day DESC, s.created_at DESC",
      {scope_key}, [&](Statement& st) -> WsResult<void> {
        workspace::LibraryShoot s;
        s.id = st.text(0).value_or("");
        s.title = st.text(1).value_or("");
        // The index jumps from 1 to 7 because columns 2 to 6 are selected but not copied into the
        // result.
        s.created_at = static_cast<std::uint64_t>(st.i64(7).value_or(0));
        s.total = static_cast<std::uint32_t>(st.i64(8).value_or(0));
        s.selected = static_cast<std::uint32_t>(st.i64(9).value_or(0));
        s.missing = static_cast<std::uint32_t>(st.i64(10).value_or(0));
        out.push_back(std::move(s));
        return {};
      });
  if (!done) return workspace::fail(std::move(done).error());
  return out;
}

// The same on a workspace's connection.
inline WsResult<LibraryPage> list_items(const Workspace& ws, std::string_view scope_key, const LibraryFilter& f) {
  // The Conn argument picks the overload that does the work, so this does not call itself.
  return ws.with_conn([&](Conn& c) { return list_items(c, scope_key, f); });
}
inline WsResult<LibraryCounts> state_counts(const Workspace& ws, std::string_view scope_key,
                                            std::optional<std::string_view> shoot_id) {
  return ws.with_conn([&](Conn& c) { return state_counts(c, scope_key, shoot_id); });
}
inline WsResult<std::vector<LibraryTagCount>> tag_counts(const Workspace& ws, std::string_view scope_key) {
  return ws.with_conn([&](Conn& c) { return tag_counts(c, scope_key); });
}

}  // namespace wsref
