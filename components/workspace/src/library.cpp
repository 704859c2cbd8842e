#include "workspace/library.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "core/text.hpp"
#include "library_changes.hpp"
#include "library_counts.hpp"
#include "migrations_internal.hpp"
#include "store_support.hpp"

namespace workspace {
namespace {

// The fifteen item columns, in the order every item read maps them.
#define PELMORA_LIBRARY_ITEM_COLUMNS(p)                                                                              \
  p "folder, " p "rel_path, " p "kind, " p "size, " p "mtime, " p "taken_at, " p "shoot_id, " p "product, " p \
    "campaign_id, " p "priority, " p "state, " p "note, " p "session_id, " p "attempt, " p "missing"

constexpr std::string_view kReadItem = "SELECT " PELMORA_LIBRARY_ITEM_COLUMNS("")
                                       " FROM library_items WHERE scope_key = ?1 AND folder = ?2 AND rel_path = ?3";
constexpr std::string_view kItemColumnsI = PELMORA_LIBRARY_ITEM_COLUMNS("i.");
constexpr std::string_view kItemColumnsX = PELMORA_LIBRARY_ITEM_COLUMNS("x.");
constexpr std::string_view kReadTags =
    "SELECT tag FROM library_tags WHERE scope_key = ?1 AND folder = ?2 AND rel_path = ?3 ORDER BY tag";

constexpr std::string_view kFolderRows =
    "SELECT rel_path, size, mtime, missing FROM library_items WHERE scope_key = ?1 AND folder = ?2";
// A scan's rows are staged in a temporary table and written by one statement per kind of change:
// the count triggers then run inside one statement for all of them instead of one per file (new
// files: see detail::insert_scan_rows).
constexpr std::string_view kScanStage =
    "CREATE TEMP TABLE IF NOT EXISTS pelmora_scan_rows (rel_path TEXT NOT NULL PRIMARY KEY, kind TEXT NOT NULL, "
    "size INTEGER NOT NULL, mtime INTEGER NOT NULL, taken_at TEXT NOT NULL) WITHOUT ROWID";
constexpr std::string_view kScanClear = "DELETE FROM temp.pelmora_scan_rows";
constexpr std::string_view kScanRow =
    "INSERT INTO temp.pelmora_scan_rows (rel_path, kind, size, mtime, taken_at) VALUES (?1, ?2, ?3, ?4, ?5)";
#define PELMORA_SCAN_VALUE(column) \
  "(SELECT s." column " FROM temp.pelmora_scan_rows s WHERE s.rel_path = library_items.rel_path)"
constexpr std::string_view kScanUpdate =
    "UPDATE library_items SET size = " PELMORA_SCAN_VALUE("size") ", mtime = " PELMORA_SCAN_VALUE("mtime")
    ", taken_at = coalesce(nullif(" PELMORA_SCAN_VALUE("taken_at") ", ''), taken_at), missing = 0, updated_at = ?3 "
    "WHERE scope_key = ?1 AND folder = ?2 AND rel_path IN (SELECT rel_path FROM temp.pelmora_scan_rows)";
#undef PELMORA_SCAN_VALUE
constexpr std::string_view kScanMissing =
    "UPDATE library_items SET missing = 1, updated_at = ?3 WHERE scope_key = ?1 AND folder = ?2 AND rel_path IN "
    "(SELECT rel_path FROM temp.pelmora_scan_rows)";

// The keys of a triage or a tag change, staged like a scan's rows so that one statement writes all;
// `times` is how often the list names the key.
constexpr std::string_view kKeysStage =
    "CREATE TEMP TABLE IF NOT EXISTS pelmora_keys (folder TEXT NOT NULL, rel_path TEXT NOT NULL, "
    "times INTEGER NOT NULL DEFAULT 1, PRIMARY KEY (folder, rel_path)) WITHOUT ROWID";
constexpr std::string_view kKeysClear = "DELETE FROM temp.pelmora_keys";
constexpr std::string_view kKeysRow =
    "INSERT INTO temp.pelmora_keys (folder, rel_path) VALUES (?1, ?2) "
    "ON CONFLICT (folder, rel_path) DO UPDATE SET times = times + 1";
constexpr std::string_view kStagedKeys = "(folder, rel_path) IN (SELECT folder, rel_path FROM temp.pelmora_keys)";
// The changes a triage makes, key by key of its list: a key named twice changes its row twice
// (to the same values). Without marks to set, only items whose state may change count.
constexpr std::string_view kTriageCount =
    "SELECT COALESCE(SUM(k.times), 0) FROM temp.pelmora_keys k JOIN library_items i "
    "ON i.scope_key = ?1 AND i.folder = k.folder AND i.rel_path = k.rel_path "
    "WHERE ?2 OR i.state IN ('raw', 'selected', 'rejected')";

constexpr std::string_view kItemState =
    "SELECT state FROM library_items WHERE scope_key = ?1 AND folder = ?2 AND rel_path = ?3";
constexpr std::string_view kTagOn =
    "INSERT OR IGNORE INTO library_tags (scope_key, folder, rel_path, tag) SELECT scope_key, folder, rel_path, ?2 "
    "FROM library_items WHERE scope_key = ?1 AND (folder, rel_path) IN (SELECT folder, rel_path FROM temp.pelmora_keys)";
constexpr std::string_view kTagOff =
    "DELETE FROM library_tags WHERE scope_key = ?1 AND tag = ?2 AND (folder, rel_path) IN "
    "(SELECT folder, rel_path FROM temp.pelmora_keys)";

constexpr std::string_view kListOutputs =
    "SELECT id, folder, rel_path, kind, workspace_rel, session_id, attempt, made_at FROM library_derived "
    "WHERE scope_key = ?1 AND folder = ?2 AND rel_path = ?3 ORDER BY made_at, rowid";
constexpr std::string_view kInsertOutput =
    "INSERT INTO library_derived (scope_key, id, folder, rel_path, kind, workspace_rel, session_id, attempt, made_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr std::string_view kAdvanceState =
    "UPDATE library_items SET state = ?4, session_id = CASE WHEN ?5 = '' THEN session_id ELSE ?5 END, "
    "attempt = CASE WHEN ?5 = '' THEN attempt ELSE ?6 END, updated_at = ?7 "
    "WHERE scope_key = ?1 AND folder = ?2 AND rel_path = ?3";

// The listing's own indexes, made by Workspace::open (not by a migration: the schema and its version
// stay as they are, and a file with them stays readable by every build of the schema). Each order
// of the listing has an index that walks the scope in that order and carries every filter column,
// so a page reads only index entries until it reaches its rows, and only the page's rows from the
// table. `filter` counts the broad filters (folders, missing, states, priority) as key ranges;
// `by_shoot` does the same for one shoot; `tag_items` finds a tag's items; `states` serves the
// state counts. The statements name their index (INDEXED BY), so no plan depends on statistics.
struct ListingIndex {
  std::string_view name;
  std::string_view on;
};
constexpr ListingIndex kListingIndexes[] = {
    {"pelmora_library_filter",
     "library_items (scope_key, folder, missing, state, priority, rel_path, kind, shoot_id, product, campaign_id, "
     "taken_at, added_at)"},
    {"pelmora_library_by_shoot",
     "library_items (scope_key, shoot_id, missing, state, product, folder, priority, rel_path, kind, campaign_id, "
     "taken_at, added_at)"},
    {"pelmora_library_by_priority",
     "library_items (scope_key, priority DESC, taken_at = '', taken_at, rel_path, folder, missing, state, kind, "
     "shoot_id, product, campaign_id)"},
    {"pelmora_library_by_name",
     "library_items (scope_key, rel_path, folder, missing, state, priority, kind, shoot_id, product, campaign_id, "
     "taken_at, added_at)"},
    {"pelmora_library_by_taken",
     "library_items (scope_key, taken_at = '', taken_at, rel_path, folder, missing, state, priority, kind, shoot_id, "
     "product, campaign_id)"},
    {"pelmora_library_by_added",
     "library_items (scope_key, added_at DESC, rel_path, folder, missing, state, priority, kind, shoot_id, product, "
     "campaign_id)"},
    {"pelmora_library_states", "library_items (scope_key, missing, state, product)"},
    {"pelmora_library_tag_items", "library_tags (scope_key, tag, folder, rel_path)"},
};

// The number of a product's items and of a tag's rows, up to a limit.
constexpr std::string_view kProductProbe =
    "SELECT count(*) FROM (SELECT 1 FROM library_items INDEXED BY library_items_product "
    "WHERE scope_key = ?1 AND product = ?2 LIMIT ?3)";
constexpr std::string_view kTagProbe =
    "SELECT count(*) FROM (SELECT 1 FROM library_tags INDEXED BY library_tags_tag "
    "WHERE scope_key = ?1 AND tag = ?2 LIMIT ?3)";

// State counts: the stored cells of the scope (or of one shoot), summed by state, presence and
// whether the items have a product.
constexpr std::string_view kStateCells =
    "SELECT missing, state, has_product, n FROM pelmora_count_cells WHERE scope_key = ?1";
constexpr std::string_view kShootStateCells =
    "SELECT missing, state, has_product, n FROM pelmora_count_cells INDEXED BY pelmora_count_cells_shoot "
    "WHERE scope_key = ?1 AND shoot_id = ?2";

// Tag counts: the stored per-tag totals, most used first.
constexpr std::string_view kTagCounts =
    "SELECT tag, n FROM pelmora_count_tags INDEXED BY pelmora_count_tags_by_uses WHERE scope_key = ?1 "
    "ORDER BY n DESC, tag ASC LIMIT 200";

constexpr std::string_view kInsertShoot =
    "INSERT INTO library_shoots (scope_key, id, title, kind, day, folder, sub, note, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr std::string_view kUpdateShoot =
    "UPDATE library_shoots SET title = ?3, kind = ?4, day = ?5, note = ?6 WHERE scope_key = ?1 AND id = ?2";
#define PELMORA_SHOOT_CELLS(condition)                                                                         \
  "(SELECT coalesce(sum(c.n), 0) FROM pelmora_count_cells c INDEXED BY pelmora_count_cells_shoot "             \
  "WHERE c.scope_key = s.scope_key AND c.shoot_id = s.id AND " condition ")"
constexpr std::string_view kListShoots =
    "SELECT s.id, s.title, s.kind, s.day, s.folder, s.sub, s.note, s.created_at, " PELMORA_SHOOT_CELLS(
        "c.missing = 0") ", " PELMORA_SHOOT_CELLS("c.missing = 0 AND c.state NOT IN ('raw', 'rejected')") ", "
        PELMORA_SHOOT_CELLS("c.missing = 1") " FROM library_shoots s WHERE s.scope_key = ?1 "
                                             "ORDER BY s.day DESC, s.created_at DESC";
#undef PELMORA_SHOOT_CELLS
constexpr std::string_view kUnlinkShoot =
    "UPDATE library_items SET shoot_id = '' WHERE scope_key = ?1 AND shoot_id = ?2";
constexpr std::string_view kDeleteShoot = "DELETE FROM library_shoots WHERE scope_key = ?1 AND id = ?2";

#undef PELMORA_LIBRARY_ITEM_COLUMNS

std::size_t chars(std::string_view s) noexcept { return core::scalar_count(s); }

std::uint32_t count32(std::uint64_t n) noexcept {
  return n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n);
}

LibraryItem read_item(detail::Row& r) {
  LibraryItem it;
  it.folder = r.text(0);
  it.rel_path = r.text(1);
  it.kind = r.text(2);
  it.size = r.u64_floor(3);
  it.mtime = r.i64(4);
  it.taken_at = r.text(5);
  it.shoot_id = r.text(6);
  it.product = r.text(7);
  it.campaign_id = r.text(8);
  it.priority = static_cast<std::uint8_t>(r.i64_clamped(9, 0, 3));
  it.state = r.text(10);
  it.note = r.text(11);
  it.session_id = r.text(12);
  it.attempt = r.u32_floor(13);
  it.missing = r.flag(14);
  return it;
}

// Reads the tags of every item with one statement prepared once.
WsResult<void> read_tags(Conn& c, std::string_view scope_key, std::vector<LibraryItem>& items) {
  if (items.empty()) return {};
  auto st = c.prepare(kReadTags);
  if (!st) return fail(std::move(st).error());
  for (auto& item : items) {
    st->reset();
    st->bind_all(scope_key, item.folder, item.rel_path);
    for (;;) {
      auto has = st->step();
      if (!has) return fail(std::move(has).error());
      if (!*has) break;
      auto tag = st->text(0);
      if (!tag) return fail(std::move(tag).error());
      item.tags.push_back(std::move(*tag));
    }
  }
  return {};
}

LibraryDerived read_output(detail::Row& r) {
  return LibraryDerived{r.text(0), r.text(1), r.text(2),       r.text(3),
                        r.text(4), r.text(5), r.u32_floor(6), r.u64_floor(7)};
}

WsResult<std::optional<std::string>> item_state(Conn& c, std::string_view scope_key, std::string_view folder,
                                                std::string_view rel_path) {
  return detail::query_one(c, kItemState, detail::first_text, scope_key, folder, rel_path);
}

// Stages `keys` in the temporary key table, replacing what it held.
WsResult<void> stage_keys(Conn& c, const std::vector<LibraryItemKey>& keys) {
  if (auto r = c.exec_batch(kKeysStage); !r) return r;
  if (auto r = c.exec_batch(kKeysClear); !r) return r;
  auto st = c.prepare(kKeysRow);
  if (!st) return fail(std::move(st).error());
  for (const auto& key : keys) {
    st->reset();
    st->bind_all(key.folder, key.rel_path);
    if (auto r = st->run(); !r) return r;
  }
  return {};
}

bool valid_tag(std::string_view tag) {
  if (tag.empty() || chars(tag) > 30) return false;
  std::size_t pos = 0;
  while (pos < tag.size()) {
    const char32_t c = core::next_scalar(tag, pos);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  }
  return true;
}

bool valid_patch(const LibraryPatch& p) {
  if (p.state && *p.state != "selected" && *p.state != "rejected" && *p.state != "raw") return false;
  if (p.priority && *p.priority > 3) return false;
  if (p.product && chars(core::trim_white_space(*p.product)) > 80) return false;
  if (p.campaign_id && chars(*p.campaign_id) > 80) return false;
  if (p.shoot_id && chars(*p.shoot_id) > 80) return false;
  if (p.note && chars(*p.note) > 300) return false;
  return true;
}


std::optional<std::string_view> output_state(std::string_view kind) {
  if (kind == "cutout") return "cutout";
  if (kind == "edit") return "edited";
  if (kind == "template") return "templated";
  if (kind == "final") return "ready";
  return std::nullopt;
}

bool valid_day(std::string_view day) {
  if (day.empty()) return true;
  if (day.size() != 10) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    const char c = day[i];
    if (i == 4 || i == 7) {
      if (c != '-') return false;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

bool valid_shoot(const ShootSave& s) {
  const auto title = core::trim_white_space(s.title);
  if (title.empty() || chars(title) > 80) return false;
  if (s.kind != "shoot" && s.kind != "event" && s.kind != "catalog") return false;
  return valid_day(s.day) && chars(s.folder) <= 400 && chars(s.sub) <= 300 && chars(s.note) <= 500;
}

// The LIKE pattern of a text to find anywhere in a path, with the pattern characters escaped.
std::string contains_pattern(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  out.push_back('%');
  for (const char c : text) {
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('%');
  return out;
}

using Param = std::variant<std::string_view, std::int64_t>;

void bind_params(Statement& st, const std::vector<Param>& params) {
  int i = 1;
  for (const auto& p : params) {
    if (const auto* s = std::get_if<std::string_view>(&p)) st.bind_text(i++, *s);
    else st.bind_int64(i++, std::get<std::int64_t>(p));
  }
}

// ---- listing

// How many matches a page gathers and sorts on index columns at most; above it the page walks the
// index of its order, which costs about as much as the page lies deep. A page deep among a moderate
// number of matches is gathered still. Walking for a tag costs one index seek per item passed, so
// a tag gathers more.
constexpr std::uint64_t kGatherMax = 2000;
constexpr std::uint64_t kDeepGatherMax = 8000;
constexpr std::uint64_t kTagGatherMax = 3000;
// A tag walked with its items' keys in memory has at most this many items; a larger one is
// walked checking each entry with an index seek, which its many matches keep short.
constexpr std::uint64_t kTagSetMax = 20000;
// A product with at most this many items is read through the product index and the table.
constexpr std::uint64_t kProductItemsMax = 4000;

enum class Order { Priority, Name, Taken, Added };

Order order_of(std::string_view word) {
  if (word == "name") return Order::Name;
  if (word == "taken") return Order::Taken;
  if (word == "added") return Order::Added;
  return Order::Priority;
}

// The sort order on the columns of `p` ("i." or "p."). Every order ends in rel_path and folder,
// which name one item of a scope, so pages never overlap: the same path in two folders comes in
// folder order.
std::string order_by(Order order, std::string_view p) {
  std::string out;
  auto key = [&](std::string_view column, std::string_view dir) {
    if (!out.empty()) out += ", ";
    out += p;
    out += column;
    out += dir;
  };
  switch (order) {
    case Order::Priority: key("priority", " DESC"); [[fallthrough]];
    case Order::Taken:
      key("taken_at", " = ''");
      key("taken_at", " ASC");
      break;
    case Order::Added: key("added_at", " DESC"); break;
    case Order::Name: break;
  }
  key("rel_path", " ASC");
  key("folder", " ASC");
  return out;
}

// The columns an order sorts on, as the select list of a gathering query (`i.` columns named
// after themselves).
std::string_view order_keys(Order order) {
  switch (order) {
    case Order::Name: return "i.rel_path AS rel_path, i.folder AS folder";
    case Order::Taken: return "i.taken_at AS taken_at, i.rel_path AS rel_path, i.folder AS folder";
    case Order::Added: return "i.added_at AS added_at, i.rel_path AS rel_path, i.folder AS folder";
    case Order::Priority: break;
  }
  return "i.priority AS priority, i.taken_at AS taken_at, i.rel_path AS rel_path, i.folder AS folder";
}

std::string_view order_index(Order order) {
  switch (order) {
    case Order::Name: return "pelmora_library_by_name";
    case Order::Taken: return "pelmora_library_by_taken";
    case Order::Added: return "pelmora_library_by_added";
    case Order::Priority: break;
  }
  return "pelmora_library_by_priority";
}

// The same within one shoot, for pages deep among a shoot's present items.
std::string_view shoot_order_index(Order order) {
  switch (order) {
    case Order::Name: return "pelmora_shoot_by_name";
    case Order::Taken: return "pelmora_shoot_by_taken";
    case Order::Added: return "pelmora_shoot_by_added";
    case Order::Priority: break;
  }
  return "pelmora_shoot_by_priority";
}

// Where the candidates of a listing come from.
enum class Access {
  Broad,     // the filter index: key ranges on folders, missing, states and priority
  Priority,  // the priority order's index: a key range on the priority alone
  Shoot,     // the shoot's key range
  Product,   // the product index and the table, for a product with few items
  Tag,       // the tag's items joined with the name index
  Text,      // the few items whose paths the trigram index names
};

// The WHERE text of a listing and its values, in the order of the text.
struct Where {
  std::string text;
  std::vector<Param> params;

  void add(std::string_view condition) {
    if (!text.empty()) text += " AND ";
    text += condition;
  }
  void add(std::string_view condition, Param value) {
    add(condition);
    params.push_back(value);
  }
  void add_in(std::string_view column, const std::vector<std::string>& values) {
    add(column);
    text += " IN (";
    for (std::size_t i = 0; i < values.size(); ++i) {
      text += i ? ",?" : "?";
      params.emplace_back(std::string_view(values[i]));
    }
    text += ')';
  }
};

// The filter's conditions on the items `i`. With the tag access the tag is matched by the join
// instead, and the folders on the tag rows `t`, so that only the wanted folders' tags are read.
// Only fixed fragments and the number of "?" in the IN lists enter the text; every value is bound.
Where conditions(std::string_view scope_key, const LibraryFilter& f, std::string_view pattern, Access access) {
  Where w;
  if (access == Access::Tag) {
    w.add("t.scope_key = ?", scope_key);
    w.add("t.tag = ?", std::string_view(*f.tag));
  }
  w.add("i.scope_key = ?", scope_key);
  if (!f.with_missing) w.add("i.missing = 0");
  if (f.folders) w.add_in(access == Access::Tag ? "t.folder" : "i.folder", *f.folders);
  if (f.shoot) w.add("i.shoot_id = ?", std::string_view(*f.shoot));
  if (!f.states.empty()) w.add_in("i.state", f.states);
  if (f.product) w.add("i.product = ?", std::string_view(*f.product));
  if (f.campaign) w.add("i.campaign_id = ?", std::string_view(*f.campaign));
  if (f.min_priority != 0) w.add("i.priority >= ?", static_cast<std::int64_t>(f.min_priority));
  if (f.tag && access != Access::Tag)
    w.add("EXISTS (SELECT 1 FROM library_tags t INDEXED BY pelmora_library_tag_items WHERE t.scope_key = i.scope_key "
          "AND t.tag = ? AND t.folder = i.folder AND t.rel_path = i.rel_path)",
          std::string_view(*f.tag));
  if (!pattern.empty()) w.add("i.rel_path LIKE ? ESCAPE '\\'", pattern);
  if (f.kind) w.add("i.kind = ?", std::string_view(*f.kind));
  return w;
}

// The rows a listing reads its candidates from, as a FROM text.
std::string_view source(Access access) {
  switch (access) {
    case Access::Broad: return "library_items i INDEXED BY pelmora_library_filter";
    case Access::Priority: return "library_items i INDEXED BY pelmora_library_by_priority";
    case Access::Shoot: return "library_items i INDEXED BY pelmora_library_by_shoot";
    case Access::Product: return "library_items i INDEXED BY library_items_product";
    case Access::Text: return "library_items i NOT INDEXED";  // rowid lookups only
    case Access::Tag: break;
  }
  return "library_tags t INDEXED BY pelmora_library_tag_items CROSS JOIN library_items i INDEXED BY "
         "pelmora_library_by_name ON i.scope_key = t.scope_key AND i.rel_path = t.rel_path AND i.folder = t.folder";
}

}  // namespace

namespace detail {

WsResult<void> create_library_indexes(sqlite3* db) {
  // Once they exist the indexes are only looked up, without a transaction, so opening takes no lock
  // that another program of the workspace could be holding.
  sqlite3_stmt* st = nullptr;
  constexpr const char* kHave =
      "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name GLOB 'pelmora_library_*'";
  if (sqlite3_prepare_v2(db, kHave, -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return fail(sqlite_error(db));
  }
  const bool counted = sqlite3_step(st) == SQLITE_ROW;
  const auto have = counted ? sqlite3_column_int64(st, 0) : 0;
  sqlite3_finalize(st);
  if (!counted) return fail(sqlite_error(db));
  if (have == static_cast<std::int64_t>(std::size(kListingIndexes))) return {};

  // Missing ones are made in one transaction (a new workspace makes them all).
  std::string script = "BEGIN IMMEDIATE;";
  for (const auto& index : kListingIndexes) {
    script += "CREATE INDEX IF NOT EXISTS ";
    script += index.name;
    script += " ON ";
    script += index.on;
    script += ';';
  }
  script += "COMMIT;";
  auto made = exec_script(db, script.c_str());
  if (!made) rollback_if_open(db);
  return made;
}

}  // namespace detail

// ---- items

WsResult<LibraryScanCounts> reconcile_library_folder(const Workspace& ws, std::string_view scope_key,
                                                     std::string_view shoot_id, std::string_view folder,
                                                     std::string_view sub, const std::vector<LibraryFile>& files) {
  std::string prefix;
  if (!sub.empty()) {
    auto end = sub.find_last_not_of('/');
    prefix.assign(sub.substr(0, end == std::string_view::npos ? 0 : end + 1));
    prefix.push_back('/');
  }
  struct Stored {
    std::int64_t size = 0;
    std::int64_t mtime = 0;
    bool missing = false;
    bool seen = false;
  };
  return ws.with_conn([&](Conn& c) {
    return c.immediate([&]() -> WsResult<LibraryScanCounts> {
      std::unordered_map<std::string, Stored> index;
      auto walked = detail::each_row(
          c, kFolderRows,
          [&](detail::Row& r) {
            auto path = r.text(0);
            if (!path.starts_with(prefix)) return;
            index.emplace(std::move(path), Stored{r.i64(1), r.i64(2), r.flag(3), false});
          },
          scope_key, folder);
      if (!walked) return fail(std::move(walked).error());
      const std::int64_t now = detail::now_secs();

      LibraryScanCounts counts;
      std::vector<const LibraryFile*> updates, inserts;
      for (const auto& file : files) {
        const auto size = static_cast<std::int64_t>(file.size);
        auto found = index.find(file.rel_path);
        if (found == index.end()) {
          inserts.push_back(&file);
          ++counts.added;
          continue;
        }
        Stored& row = found->second;
        row.seen = true;
        const bool changed = row.size != size || row.mtime != file.mtime;
        if (!changed && !row.missing) continue;
        updates.push_back(&file);
        if (row.missing) ++counts.back;
        else ++counts.changed;
      }
      std::vector<LibraryFile> gone;
      for (const auto& [path, row] : index)
        if (!row.seen && !row.missing) gone.push_back(LibraryFile{path, "", "", 0, 0});
      counts.missing = static_cast<std::uint32_t>(gone.size());
      std::vector<const LibraryFile*> gone_rows;
      for (const auto& g : gone) gone_rows.push_back(&g);

      // Stages `rows` and runs `apply` over them; nothing to write runs nothing.
      bool staged_table = false;
      auto write = [&](const std::vector<const LibraryFile*>& rows, auto&& apply) -> WsResult<void> {
        if (rows.empty()) return {};
        if (!staged_table) {
          if (auto r = c.exec_batch(kScanStage); !r) return r;
          staged_table = true;
        }
        if (auto r = c.exec_batch(kScanClear); !r) return r;
        auto st = c.prepare(kScanRow);
        if (!st) return fail(std::move(st).error());
        for (const auto* f : rows) {
          st->reset();
          st->bind_all(f->rel_path, f->kind, f->size, f->mtime, f->taken_at);
          if (auto r = st->run(); !r) return r;
        }
        if (auto r = apply(); !r) return fail(std::move(r).error());
        return c.exec_batch(kScanClear);
      };
      auto changes = [&](std::string_view sql) {
        return [&c, sql, &scope_key, &folder, now] { return c.execute(sql, scope_key, folder, now); };
      };
      if (auto r = write(updates, changes(kScanUpdate)); !r) return fail(std::move(r).error());
      if (auto r = write(inserts,
                         [&] { return detail::insert_scan_rows(c, scope_key, folder, shoot_id, now, inserts.size()); });
          !r)
        return fail(std::move(r).error());
      if (auto r = write(gone_rows, changes(kScanMissing)); !r) return fail(std::move(r).error());
      return counts;
    });
  });
}

WsResult<std::optional<LibraryItem>> read_library_item(const Workspace& ws, std::string_view scope_key,
                                                       std::string_view folder, std::string_view rel_path) {
  return ws.with_conn([&](Conn& c) -> WsResult<std::optional<LibraryItem>> {
    auto item = detail::query_one(c, kReadItem, read_item, scope_key, folder, rel_path);
    if (!item) return fail(std::move(item).error());
    if (!*item) return std::optional<LibraryItem>();
    std::vector<LibraryItem> one;
    one.push_back(std::move(**item));
    if (auto tags = read_tags(c, scope_key, one); !tags) return fail(std::move(tags).error());
    return std::optional<LibraryItem>(std::move(one.front()));
  });
}

WsResult<std::uint32_t> update_library_items(const Workspace& ws, std::string_view scope_key,
                                             const std::vector<LibraryItemKey>& keys, const LibraryPatch& patch) {
  if (keys.empty() || keys.size() > kLibraryKeysMax || !valid_patch(patch)) return 0u;
  // One statement for every key. Only these fixed column names enter the text; every value is bound.
  const std::string_view product =
      patch.product ? core::trim_white_space(*patch.product) : std::string_view();
  std::string others;
  std::vector<Param> values;
  auto assign = [&](std::string_view column, Param value) {
    if (!others.empty()) others += ", ";
    others += column;
    others += " = ?";
    values.push_back(value);
  };
  if (patch.priority) assign("priority", static_cast<std::int64_t>(*patch.priority));
  if (patch.product) assign("product", product);
  if (patch.campaign_id) assign("campaign_id", std::string_view(*patch.campaign_id));
  if (patch.shoot_id) assign("shoot_id", std::string_view(*patch.shoot_id));
  if (patch.note) assign("note", std::string_view(*patch.note));
  if (!patch.state && others.empty()) return 0u;
  // The state changes only on items still in "raw", "selected" or "rejected"; with nothing else
  // to set, the other items are left out.
  std::string sql = "UPDATE library_items SET ";
  std::vector<Param> params;
  if (patch.state) {
    sql += "state = CASE WHEN state IN ('raw', 'selected', 'rejected') THEN ? ELSE state END";
    params.emplace_back(std::string_view(*patch.state));
    if (!others.empty()) sql += ", ";
  }
  sql += others;
  params.insert(params.end(), values.begin(), values.end());
  sql += ", updated_at = ? WHERE scope_key = ? AND ";
  sql += kStagedKeys;
  if (others.empty()) sql += " AND state IN ('raw', 'selected', 'rejected')";
  params.emplace_back(detail::now_secs());
  params.emplace_back(scope_key);

  return ws.with_conn([&](Conn& c) {
    return c.immediate([&]() -> WsResult<std::uint32_t> {
      if (auto r = stage_keys(c, keys); !r) return fail(std::move(r).error());
      auto total = detail::query_one(c, kTriageCount, [](detail::Row& r) { return r.u64_floor(0); }, scope_key,
                                     static_cast<std::int64_t>(!others.empty()));
      if (!total) return fail(std::move(total).error());
      auto st = c.prepare(sql);
      if (!st) return fail(std::move(st).error());
      bind_params(*st, params);
      if (auto r = st->run(); !r) return fail(std::move(r).error());
      if (auto r = c.exec_batch(kKeysClear); !r) return fail(std::move(r).error());
      return count32(total->value_or(0));
    });
  });
}

WsResult<std::uint32_t> set_library_tag(const Workspace& ws, std::string_view scope_key,
                                        const std::vector<LibraryItemKey>& keys, std::string_view tag, bool on) {
  const auto trimmed = core::trim_white_space(tag);
  if (keys.empty() || keys.size() > kLibraryKeysMax || !valid_tag(trimmed)) return 0u;
  return ws.with_conn([&](Conn& c) {
    return c.immediate([&]() -> WsResult<std::uint32_t> {
      if (auto r = stage_keys(c, keys); !r) return fail(std::move(r).error());
      auto changed = c.execute(on ? kTagOn : kTagOff, scope_key, trimmed);
      if (!changed) return fail(std::move(changed).error());
      if (auto r = c.exec_batch(kKeysClear); !r) return fail(std::move(r).error());
      return count32(*changed);
    });
  });
}

WsResult<std::vector<LibraryDerived>> list_library_outputs(const Workspace& ws, std::string_view scope_key,
                                                           std::string_view folder, std::string_view rel_path) {
  return ws.with_conn(
      [&](Conn& c) { return detail::query_all(c, kListOutputs, read_output, scope_key, folder, rel_path); });
}

WsResult<std::optional<std::string>> record_library_output(const Workspace& ws, std::string_view scope_key,
                                                           const NewLibraryDerived& output) {
  const auto target = output_state(output.kind);
  if (!target || output.workspace_rel.empty() || chars(output.workspace_rel) > 300)
    return std::optional<std::string>();
  return ws.with_conn([&](Conn& c) -> WsResult<std::optional<std::string>> {
    auto state = item_state(c, scope_key, output.folder, output.rel_path);
    if (!state) return fail(std::move(state).error());
    if (!*state) return std::optional<std::string>();
    std::string id = core::uuid_v4();
    const std::int64_t now = detail::now_secs();
    if (auto r = c.execute(kInsertOutput, scope_key, id, output.folder, output.rel_path, output.kind,
                           output.workspace_rel, output.session_id, output.attempt, now);
        !r)
      return fail(std::move(r).error());
    // A state without a rank (such as "rejected") always advances.
    const auto current = library_state_rank(**state);
    if (!current || *library_state_rank(*target) > *current) {
      if (auto r = c.execute(kAdvanceState, scope_key, output.folder, output.rel_path, *target, output.session_id,
                             output.attempt, now);
          !r)
        return fail(std::move(r).error());
    }
    return std::optional<std::string>(std::move(id));
  });
}

std::optional<std::uint8_t> library_state_rank(std::string_view state) noexcept {
  static constexpr std::array<std::string_view, 6> kRanked = {"raw", "selected", "cutout", "edited", "templated",
                                                              "ready"};
  for (std::size_t i = 0; i < kRanked.size(); ++i)
    if (kRanked[i] == state) return static_cast<std::uint8_t>(i);
  return std::nullopt;
}

// ---- listing and counts

namespace {

// Runs a count statement; a negative count reads as 0.
WsResult<std::uint64_t> count_of(Conn& c, const std::string& sql, const std::vector<Param>& params) {
  auto st = c.prepare(sql);
  if (!st) return fail(std::move(st).error());
  bind_params(*st, params);
  auto has = st->step();
  if (!has) return fail(std::move(has).error());
  if (!*has) return std::uint64_t{0};
  return st->u64_floor(0);
}

// Whether a group has at most `max` rows, by a probe that stops after `max` + 1.
WsResult<bool> at_most(Conn& c, std::string_view probe, std::string_view scope_key, std::string_view value,
                       std::uint64_t max) {
  auto n = detail::query_one(c, probe, [](detail::Row& r) { return r.u64_floor(0); }, scope_key, value,
                             static_cast<std::int64_t>(max + 1));
  if (!n) return fail(std::move(n).error());
  return n->value_or(0) <= max;
}

// What a pass over the matches found: their number, and rowids (see the callers).
struct Matches {
  std::uint64_t count = 0;
  std::vector<std::int64_t> rowids;
};

// Steps the rowids `sql` yields: counts them all and keeps those at positions [from, from + n).
WsResult<Matches> matches_of(Conn& c, const std::string& sql, const std::vector<Param>& params, std::uint64_t from,
                             std::uint64_t n) {
  auto st = c.prepare(sql);
  if (!st) return fail(std::move(st).error());
  bind_params(*st, params);
  Matches out;
  for (;; ++out.count) {
    auto has = st->step();
    if (!has) return fail(std::move(has).error());
    if (!*has) return out;
    if (out.count < from || out.count - from >= n) continue;
    auto id = st->i64(0);
    if (!id) return fail(std::move(id).error());
    out.rowids.push_back(*id);
  }
}

// The text of "rowid IN (?,…)" with one "?" per rowid, and the rowids as values.
void add_rowids(Where& w, std::string_view column, const std::vector<std::int64_t>& rowids) {
  w.add(column);
  w.text += " IN (";
  for (std::size_t k = 0; k < rowids.size(); ++k) {
    w.text += k ? ",?" : "?";
    w.params.emplace_back(rowids[k]);
  }
  w.text += ')';
}

// Runs a page statement whose values are `params`, then `tail` (LIMIT and OFFSET, or nothing),
// and reads its rows and their tags.
WsResult<void> read_page(Conn& c, std::string_view scope_key, const std::string& sql, const std::vector<Param>& params,
                         std::initializer_list<std::int64_t> tail, std::vector<LibraryItem>& items) {
  auto st = c.prepare(sql);
  if (!st) return fail(std::move(st).error());
  bind_params(*st, params);
  int next = static_cast<int>(params.size()) + 1;
  for (const auto v : tail) st->bind_int64(next++, v);
  for (;;) {
    auto has = st->step();
    if (!has) return fail(std::move(has).error());
    if (!*has) break;
    detail::Row row(*st);
    items.push_back(read_item(row));
    if (row.error()) return fail(std::move(*row.error()));
  }
  return read_tags(c, scope_key, items);
}

// The number of the filter's matches from the stored cells: those of its tag or of its product
// when it names one, else the scope's. None for what the cells cannot tell: a text to find, or a
// tag together with a product.
WsResult<std::optional<std::uint64_t>> stored_total(Conn& c, std::string_view scope_key, const LibraryFilter& f,
                                                    bool has_text) {
  const bool product = f.product && !f.product->empty();
  if (has_text || (f.tag && product)) return std::optional<std::uint64_t>();
  Where w;
  std::string_view table = "pelmora_count_cells";
  w.add("scope_key = ?", scope_key);
  if (f.tag) {
    table = "pelmora_count_tag_cells";
    w.add("tag = ?", std::string_view(*f.tag));
  } else if (product) {
    table = "pelmora_count_products";
    w.add("product = ?", std::string_view(*f.product));
  }
  if (!f.with_missing) w.add("missing = 0");
  if (f.folders) w.add_in("folder", *f.folders);
  if (f.shoot) w.add("shoot_id = ?", std::string_view(*f.shoot));
  if (!f.states.empty()) w.add_in("state", f.states);
  if (f.product && !product) w.add("has_product = 0");
  if (f.campaign) w.add("campaign_id = ?", std::string_view(*f.campaign));
  if (f.min_priority != 0) w.add("priority >= ?", static_cast<std::int64_t>(f.min_priority));
  if (f.kind) w.add("kind = ?", std::string_view(*f.kind));
  auto n = count_of(c, "SELECT coalesce(sum(n), 0) FROM " + std::string(table) + " WHERE " + w.text, w.params);
  if (!n) return fail(std::move(n).error());
  return std::optional<std::uint64_t>(*n);
}

// A text that many paths hold is counted by a pass over every item the other filters leave, and
// paging on through its matches asks for the same number again. The last such number is kept for
// each connection while no other connection committed since (the data version). Rows this
// connection writes afterwards are followed (detail::mark_library_changes): the number is
// brought up to date by counting those rows alone, as they were and as they are; where they are
// not known (too many), by counting again. A connection opened where a closed one was is told
// apart by a temporary table only the first one made. Inside a transaction nothing is kept: a
// rollback would undo rows the number already counts.
struct CountMemo {
  std::string query;
  std::int64_t data_version = 0;
  std::int64_t changes = 0;
  std::uint64_t n = 0;
};
std::mutex count_memo_mutex;
std::unordered_map<sqlite3*, CountMemo> count_memos;
constexpr std::size_t kCountMemosMax = 64;

constexpr std::string_view kMemoMark = "CREATE TEMP TABLE IF NOT EXISTS pelmora_count_memo (x INTEGER)";

// The query text and its values as one key.
std::string memo_key(const std::string& sql, const std::vector<Param>& params) {
  std::string key = sql;
  for (const auto& p : params) {
    key.push_back('\0');
    if (const auto* s = std::get_if<std::string_view>(&p)) {
      key += std::to_string(s->size());
      key.push_back(':');
      key += *s;
    } else {
      key += std::to_string(std::get<std::int64_t>(p));
    }
  }
  return key;
}

// `n` matches at the mark, brought up to date with the rows written since: those that matched
// then leave it, those that match now join it. None when the rows are not known.
WsResult<std::optional<std::uint64_t>> followed_count(Conn& c, std::uint64_t n, const std::string& where,
                                                      const std::vector<Param>& params) {
  auto staged = detail::stage_library_changes(c);
  if (!staged) return fail(std::move(staged).error());
  if (!*staged) return std::optional<std::uint64_t>();
  if ((*staged)->empty()) return std::optional<std::uint64_t>(n);
  auto then = count_of(c, "SELECT COUNT(*) FROM temp.pelmora_library_before i WHERE " + where, params);
  if (!then) return fail(std::move(then).error());
  Where changed;
  add_rowids(changed, "i.rowid", **staged);
  changed.add(where);
  changed.params.insert(changed.params.end(), params.begin(), params.end());
  auto now = count_of(c, "SELECT COUNT(*) FROM library_items i NOT INDEXED WHERE " + changed.text, changed.params);
  if (!now) return fail(std::move(now).error());
  if (*then > n + *now) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>(n + *now - *then);
}

// The keys ("folder\0rel_path") of a tag's items, kept for each connection on the same terms as
// the count above while the file is as the stamp names it: the pages of one tag walk against the
// set read for the first of them instead of reading every tagged row again.
using KeySet = std::unordered_set<std::string>;
struct TagKeysMemo {
  std::string scope_key, tag;
  std::int64_t data_version = 0;
  std::int64_t changes = 0;
  std::shared_ptr<const KeySet> keys;
};
std::unordered_map<sqlite3*, TagKeysMemo> tag_keys_memos;  // under count_memo_mutex
constexpr std::size_t kTagKeysMemosMax = 8;                  // a set holds up to kTagSetMax keys

// What a connection has kept is dropped when the connection is not the one that kept it: a
// connection opened where a closed one was has no mark yet.
WsResult<void> claim_connection(Conn& c) {
  if (sqlite3_table_column_metadata(c.raw(), "temp", "pelmora_count_memo", nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr) == SQLITE_OK)
    return {};
  if (auto r = c.exec_batch(kMemoMark); !r) return fail(std::move(r).error());
  detail::forget_library_changes(c);
  const std::lock_guard lock(count_memo_mutex);
  count_memos.erase(c.raw());
  tag_keys_memos.erase(c.raw());
  return {};
}

// The file's data version (other connections' commits) and this connection's change count.
WsResult<std::pair<std::int64_t, std::int64_t>> memo_stamp(Conn& c) {
  auto version = detail::query_one(c, "PRAGMA main.data_version", [](detail::Row& r) { return r.i64(0); });
  if (!version) return fail(std::move(version).error());
  return std::pair{version->value_or(0), static_cast<std::int64_t>(sqlite3_total_changes64(c.raw()))};
}

WsResult<std::shared_ptr<const KeySet>> tag_keys(Conn& c, std::string_view scope_key, std::string_view tag) {
  auto read = [&]() -> WsResult<std::shared_ptr<const KeySet>> {
    auto keys = std::make_shared<KeySet>();
    auto walked = detail::each_row(
        c, "SELECT folder, rel_path FROM library_tags INDEXED BY pelmora_library_tag_items WHERE scope_key = ?1 AND tag = ?2",
        [&](detail::Row& r) { keys->insert(r.text(0) + '\0' + r.text(1)); }, scope_key, tag);
    if (!walked) return fail(std::move(walked).error());
    return std::shared_ptr<const KeySet>(std::move(keys));
  };
  // Inside a transaction nothing is kept: a rollback would undo rows the set holds.
  if (c.in_transaction()) return read();
  if (auto claimed = claim_connection(c); !claimed) return fail(std::move(claimed).error());
  auto before = memo_stamp(c);
  if (!before) return fail(std::move(before).error());
  {
    const std::lock_guard lock(count_memo_mutex);
    const auto found = tag_keys_memos.find(c.raw());
    if (found != tag_keys_memos.end() && found->second.scope_key == scope_key && found->second.tag == tag &&
        found->second.data_version == before->first && found->second.changes == before->second)
      return found->second.keys;
  }
  auto keys = read();
  if (!keys) return keys;
  auto after = memo_stamp(c);
  if (!after) return fail(std::move(after).error());
  const std::lock_guard lock(count_memo_mutex);
  if (*after == *before) {
    if (tag_keys_memos.size() >= kTagKeysMemosMax && !tag_keys_memos.count(c.raw())) tag_keys_memos.clear();
    tag_keys_memos[c.raw()] = TagKeysMemo{std::string(scope_key), std::string(tag), before->first, before->second, *keys};
  } else {
    tag_keys_memos.erase(c.raw());
  }
  return keys;
}

WsResult<std::uint64_t> remembered_count(Conn& c, const std::string& sql, const std::string& where,
                                         const std::vector<Param>& params) {
  if (c.in_transaction()) return count_of(c, sql, params);
  if (auto claimed = claim_connection(c); !claimed) return fail(std::move(claimed).error());
  auto stamp = [&] { return memo_stamp(c); };
  auto keep = [&](std::string key, std::pair<std::int64_t, std::int64_t> at, std::uint64_t n) {
    const std::lock_guard lock(count_memo_mutex);
    if (count_memos.size() >= kCountMemosMax && !count_memos.count(c.raw())) count_memos.clear();
    count_memos[c.raw()] = CountMemo{std::move(key), at.first, at.second, n};
  };
  auto before = stamp();
  if (!before) return fail(std::move(before).error());
  std::string key = memo_key(sql, params);
  std::optional<CountMemo> kept;
  {
    const std::lock_guard lock(count_memo_mutex);
    const auto found = count_memos.find(c.raw());
    if (found != count_memos.end() && found->second.query == key && found->second.data_version == before->first)
      kept = found->second;
  }
  if (kept && kept->changes == before->second) return kept->n;
  if (kept) {
    auto n = followed_count(c, kept->n, where, params);
    if (!n) return fail(std::move(n).error());
    auto after = stamp();
    if (!after) return fail(std::move(after).error());
    if (*n && after->first == before->first && detail::mark_library_changes(c)) {
      keep(std::move(key), *after, **n);
      return **n;
    }
  }
  // Followed from before the count, so that no row this connection writes after it is missed;
  // the number kept before goes with the rows followed for it.
  {
    const std::lock_guard lock(count_memo_mutex);
    count_memos.erase(c.raw());
  }
  const bool followed = detail::mark_library_changes(c);
  auto n = count_of(c, sql, params);
  if (!n) return fail(std::move(n).error());
  // Kept only when the count read the file as the stamp names it.
  auto after = stamp();
  if (!after) return fail(std::move(after).error());
  if (*after == *before) keep(std::move(key), *before, *n);
  else if (followed) detail::forget_library_changes(c);
  return *n;
}

// The rowids of the items whose path may hold `text` (three characters or more), from the trigram
// index, while there are at most `max`; none when there are more. The rows are checked again by
// the exact LIKE: the index folds case beyond ASCII, LIKE does not.
WsResult<std::optional<std::vector<std::int64_t>>> path_candidates(Conn& c, std::string_view text, std::uint64_t max) {
  std::string phrase = "\"";
  for (const char ch : text) {
    if (ch == '"') phrase.push_back('"');
    phrase.push_back(ch);
  }
  phrase.push_back('"');
  auto rows = detail::query_all(
      c, "SELECT rowid FROM pelmora_path_search WHERE pelmora_path_search MATCH ?1 LIMIT ?2",
      [](detail::Row& r) { return r.i64(0); }, phrase, static_cast<std::int64_t>(max + 1));
  if (!rows) return fail(std::move(rows).error());
  if (rows->size() > max) return std::optional<std::vector<std::int64_t>>();
  return std::optional<std::vector<std::int64_t>>(std::move(*rows));
}

}  // namespace

WsResult<LibraryPage> list_library_items(const Workspace& ws, std::string_view scope_key, const LibraryFilter& f) {
  // Folders present but empty match nothing.
  if (f.folders && f.folders->empty()) return LibraryPage{};
  std::string pattern;
  std::string_view text;
  if (f.text) {
    text = core::trim_white_space(*f.text);
    if (!text.empty()) pattern = contains_pattern(text);
  }
  const Order order = order_of(f.order);
  const std::uint64_t page_size = f.limit == 0 ? 1 : std::min(f.limit, kLibraryPageMax);
  const std::uint64_t offset = std::min<std::uint64_t>(f.offset, INT64_MAX);
  const auto limits = {static_cast<std::int64_t>(page_size), static_cast<std::int64_t>(offset)};

  return ws.with_conn([&](Conn& c) -> WsResult<LibraryPage> {
    // The candidates come from the narrowest group the filter names: a tag, a shoot, a product
    // with few items, the items above a priority (most items keep the lowest); else from the
    // filter index's ranges. A tag or product with few rows is read in one sorted pass.
    auto stored = stored_total(c, scope_key, f, !pattern.empty());
    if (!stored) return fail(std::move(stored).error());
    const std::uint64_t reach = offset + page_size;
    // A tag, or a product, whose stored count is known: its page is walked in the order's index
    // (checking the tag entry by entry; the index carries the product) when that passes fewer
    // entries than reading all its items takes (these cost about four times as much each: a join,
    // then a sort). The walk passes about reach × passed / stored entries, `passed` being the
    // items that the filter's other conditions leave.
    const bool product_group = !f.tag && !f.shoot && f.product && !f.product->empty();
    bool walk = false;        // a tag's page, walked
    bool walk_order = false;  // a product's page, walked
    if ((f.tag || product_group) && *stored) {
      if (**stored == 0 || offset >= **stored) return LibraryPage{{}, count32(**stored)};
      LibraryFilter rest = f;
      if (f.tag) rest.tag.reset();
      else rest.product.reset();
      auto passed = stored_total(c, scope_key, rest, false);
      if (!passed) return fail(std::move(passed).error());
      (f.tag ? walk : walk_order) = *passed && reach * **passed < 4 * **stored * **stored;
    }
    Access access = Access::Broad;
    bool one_pass = false;
    if (walk) {
      access = Access::Tag;
    } else if (f.tag) {
      access = Access::Tag;
      auto few = at_most(c, kTagProbe, scope_key, *f.tag, kTagGatherMax);
      if (!few) return fail(std::move(few).error());
      one_pass = *few;
    } else if (f.shoot) {
      access = Access::Shoot;
    } else if (f.product) {
      auto few = walk_order ? WsResult<bool>(false)
                            : at_most(c, kProductProbe, scope_key, *f.product, kProductItemsMax);
      if (!few) return fail(std::move(few).error());
      if (*few) {
        access = Access::Product;
        one_pass = true;
      }
    }
    if (access == Access::Broad && f.min_priority != 0 && f.states.empty()) access = Access::Priority;
    // A text of three characters or more that few paths hold: its candidates, checked by the rest.
    std::optional<std::vector<std::int64_t>> text_rows;
    if (!pattern.empty() && chars(text) >= 3) {
      auto found = path_candidates(c, text, kGatherMax);
      if (!found) return fail(std::move(found).error());
      text_rows = std::move(*found);
    }
    LibraryPage page;
    if (text_rows && text_rows->empty()) return page;
    if (text_rows && (access == Access::Broad || access == Access::Priority)) access = Access::Text;
    Where where = conditions(scope_key, f, pattern, access);
    if (text_rows) add_rowids(where, "i.rowid", *text_rows);
    const std::string from(source(access));
    const std::string select = "SELECT i.rowid FROM " + from + " WHERE " + where.text;

    // One pass: every match in order, counted, the page's kept.
    if (one_pass) {
      auto found = matches_of(c, select + " ORDER BY " + order_by(order, "i."), where.params, offset, page_size);
      if (!found) return fail(std::move(found).error());
      page.total = count32(found->count);
      if (found->rowids.empty()) return page;
      Where w;
      add_rowids(w, "x.rowid", found->rowids);
      if (auto r = read_page(c, scope_key,
                             "SELECT " + std::string(kItemColumnsX) + " FROM library_items x WHERE " + w.text +
                                 " ORDER BY " + order_by(order, "x."),
                             w.params, {}, page.items);
          !r)
        return fail(std::move(r).error());
      return page;
    }

    // Count the matches: from the stored cells where they tell it, else inside one statement. A
    // text to find leaves few of the items the index ranges hold, and a tag's items are costly to
    // reach twice: while they are few, one pass keeps the matches, and the page is made of those
    // alone. A text many paths hold is counted first, and collected only when its matches are few.
    std::optional<std::vector<std::int64_t>> matches;
    std::uint64_t total = 0;
    const std::uint64_t max = access == Access::Tag ? kTagGatherMax : kGatherMax;
    const std::string count_sql = "SELECT COUNT(*) FROM " + from + " WHERE " + where.text;
    bool collect = false;
    if (*stored) {
      total = **stored;
      collect = access == Access::Tag && !walk && total <= max;
    } else if (!pattern.empty() && !text_rows && access != Access::Tag) {
      auto n = remembered_count(c, count_sql, where.text, where.params);
      if (!n) return fail(std::move(n).error());
      total = *n;
      collect = total <= max;
    } else if (access == Access::Tag || !pattern.empty()) {
      collect = true;
    } else {
      auto n = count_of(c, count_sql, where.params);
      if (!n) return fail(std::move(n).error());
      total = *n;
    }
    if (collect) {
      auto found = matches_of(c, select, where.params, 0, max);
      if (!found) return fail(std::move(found).error());
      total = found->count;
      if (total <= max) matches = std::move(found->rowids);
    }
    page.total = count32(total);
    if (offset >= total) return page;

    // A walk for a tag of moderate size: its items' keys are read once, and the order's index is
    // walked checking each entry against them, which costs no index seek per entry passed.
    if (walk && total <= kTagSetMax) {
      auto keys = tag_keys(c, scope_key, *f.tag);
      if (!keys) return fail(std::move(keys).error());
      const KeySet& tagged = **keys;
      LibraryFilter rest = f;
      rest.tag.reset();
      const Where broad = conditions(scope_key, rest, pattern, Access::Broad);
      auto st = c.prepare("SELECT i.rowid, i.folder, i.rel_path FROM library_items i INDEXED BY " +
                          std::string(order_index(order)) + " WHERE " + broad.text + " ORDER BY " + order_by(order, "i."));
      if (!st) return fail(std::move(st).error());
      bind_params(*st, broad.params);
      std::vector<std::int64_t> rowids;
      std::string key;
      for (std::uint64_t seen = 0; rowids.size() < page_size;) {
        auto has = st->step();
        if (!has) return fail(std::move(has).error());
        if (!*has) break;
        auto folder = st->text_view(1);
        if (!folder) return fail(std::move(folder).error());
        auto rel = st->text_view(2);
        if (!rel) return fail(std::move(rel).error());
        key.assign(*folder).push_back('\0');
        key += *rel;
        if (!tagged.count(key) || seen++ < offset) continue;
        auto id = st->i64(0);
        if (!id) return fail(std::move(id).error());
        rowids.push_back(*id);
      }
      if (rowids.empty()) return page;
      Where rows;
      add_rowids(rows, "x.rowid", rowids);
      if (auto r = read_page(c, scope_key,
                             "SELECT " + std::string(kItemColumnsX) + " FROM library_items x WHERE " + rows.text +
                                 " ORDER BY " + order_by(order, "x."),
                             rows.params, {}, page.items);
          !r)
        return fail(std::move(r).error());
      return page;
    }

    // Few matches, or a page deep among a moderate number of them, are sorted on their sort keys
    // and only the page's rows are read whole; many are walked in the order's own index up to the
    // page's last row (see kGatherMax).
    const bool gather = matches || (walk || walk_order          ? false
                                    : access == Access::Tag ? reach * 4 >= total
                                    : total <= kGatherMax || (total <= kDeepGatherMax && reach * 2 >= total));
    Where w;
    std::string sql = "SELECT ";
    if (gather) {
      std::string candidates = from;
      if (matches) {
        candidates = "library_items i";
        add_rowids(w, "i.rowid", *matches);
      } else {
        w = where;
      }
      sql += kItemColumnsX;
      sql += " FROM (SELECT i.rowid AS r, ";
      sql += order_keys(order);
      sql += " FROM " + candidates + " WHERE " + w.text + " ORDER BY " + order_by(order, "i.") +
             " LIMIT ? OFFSET ?) AS p CROSS JOIN library_items AS x ON x.rowid = p.r ORDER BY " + order_by(order, "p.");
    } else {
      w = conditions(scope_key, f, pattern, Access::Broad);
      sql += kItemColumnsI;
      sql += " FROM library_items i INDEXED BY ";
      sql += f.shoot && !f.with_missing ? shoot_order_index(order) : order_index(order);
      sql += " WHERE " + w.text + " ORDER BY " + order_by(order, "i.") + " LIMIT ? OFFSET ?";
    }
    if (auto r = read_page(c, scope_key, sql, w.params, limits, page.items); !r) return fail(std::move(r).error());
    return page;
  });
}

WsResult<LibraryCounts> library_state_counts(const Workspace& ws, std::string_view scope_key,
                                             std::optional<std::string_view> shoot_id) {
  return ws.with_conn([&](Conn& c) -> WsResult<LibraryCounts> {
    static const std::pair<std::string_view, std::uint32_t LibraryCounts::*> kFields[] = {
        {"raw", &LibraryCounts::raw},           {"selected", &LibraryCounts::selected},
        {"rejected", &LibraryCounts::rejected}, {"cutout", &LibraryCounts::cutout},
        {"edited", &LibraryCounts::edited},     {"templated", &LibraryCounts::templated},
        {"ready", &LibraryCounts::ready}};
    LibraryCounts counts;
    auto add = [](std::uint32_t& field, std::uint64_t n) { field = count32(std::uint64_t{field} + n); };
    auto on_cell = [&](detail::Row& r) {
      const std::uint64_t n = r.u64_floor(3);
      if (r.flag(0)) return add(counts.missing, n);
      add(counts.total, n);
      if (!r.flag(2)) add(counts.no_product, n);
      const auto state = r.text(1);
      for (const auto& [word, field] : kFields)
        if (word == state) add(counts.*field, n);
    };
    auto walked = shoot_id ? detail::each_row(c, kShootStateCells, on_cell, scope_key, *shoot_id)
                           : detail::each_row(c, kStateCells, on_cell, scope_key);
    if (!walked) return fail(std::move(walked).error());
    return counts;
  });
}

WsResult<std::vector<LibraryTagCount>> library_tag_counts(const Workspace& ws, std::string_view scope_key) {
  return ws.with_conn([&](Conn& c) {
    return detail::query_all(
        c, kTagCounts, [](detail::Row& r) { return LibraryTagCount{r.text(0), r.u32_floor(1)}; }, scope_key);
  });
}

// ---- shoots

WsResult<std::optional<std::string>> save_library_shoot(const Workspace& ws, std::string_view scope_key,
                                                        const ShootSave& shoot) {
  if (!valid_shoot(shoot)) return std::optional<std::string>();
  const auto title = core::trim_white_space(shoot.title);
  if (!shoot.id) {
    std::string id = core::uuid_v4();
    const std::int64_t now = detail::now_secs();
    auto r = ws.with_conn([&](Conn& c) {
      return c.execute(kInsertShoot, scope_key, id, title, shoot.kind, shoot.day, shoot.folder, shoot.sub, shoot.note,
                       now);
    });
    if (!r) return fail(std::move(r).error());
    return std::optional<std::string>(std::move(id));
  }
  auto r = ws.with_conn(
      [&](Conn& c) { return c.execute(kUpdateShoot, scope_key, *shoot.id, title, shoot.kind, shoot.day, shoot.note); });
  if (!r) return fail(std::move(r).error());
  if (*r == 0) return std::optional<std::string>();
  return std::optional<std::string>(*shoot.id);
}

WsResult<std::vector<LibraryShoot>> list_library_shoots(const Workspace& ws, std::string_view scope_key) {
  return ws.with_conn([&](Conn& c) {
    return detail::query_all(
        c, kListShoots,
        [](detail::Row& r) {
          return LibraryShoot{r.text(0),      r.text(1),       r.text(2),       r.text(3),
                              r.text(4),      r.text(5),       r.text(6),       r.u64_floor(7),
                              r.u32_floor(8), r.u32_floor(9), r.u32_floor(10)};
        },
        scope_key);
  });
}

WsResult<bool> delete_library_shoot(const Workspace& ws, std::string_view scope_key, std::string_view id) {
  return ws.with_conn([&](Conn& c) -> WsResult<bool> {
    if (auto r = c.execute(kUnlinkShoot, scope_key, id); !r) return fail(std::move(r).error());
    return detail::changed(c.execute(kDeleteShoot, scope_key, id));
  });
}

}  // namespace workspace
