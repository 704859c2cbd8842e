#include "workspace/library.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <variant>

#include "core/text.hpp"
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
constexpr std::string_view kReadTags =
    "SELECT tag FROM library_tags WHERE scope_key = ?1 AND folder = ?2 AND rel_path = ?3 ORDER BY tag";

constexpr std::string_view kFolderRows =
    "SELECT rel_path, size, mtime, missing FROM library_items WHERE scope_key = ?1 AND folder = ?2";
constexpr std::string_view kScanUpdate =
    "UPDATE library_items SET size = ?4, mtime = ?5, taken_at = CASE WHEN ?6 = '' THEN taken_at ELSE ?6 END, "
    "missing = 0, updated_at = ?7 WHERE scope_key = ?1 AND folder = ?2 AND rel_path = ?3";
constexpr std::string_view kScanInsert =
    "INSERT INTO library_items (scope_key, folder, rel_path, kind, size, mtime, taken_at, shoot_id, added_at, "
    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)";
constexpr std::string_view kScanMissing =
    "UPDATE library_items SET missing = 1, updated_at = ?4 WHERE scope_key = ?1 AND folder = ?2 AND rel_path = ?3";

constexpr std::string_view kItemState =
    "SELECT state FROM library_items WHERE scope_key = ?1 AND folder = ?2 AND rel_path = ?3";
constexpr std::string_view kTagOn =
    "INSERT OR IGNORE INTO library_tags (scope_key, folder, rel_path, tag) SELECT scope_key, folder, rel_path, ?4 "
    "FROM library_items WHERE scope_key = ?1 AND folder = ?2 AND rel_path = ?3";
constexpr std::string_view kTagOff =
    "DELETE FROM library_tags WHERE scope_key = ?1 AND folder = ?2 AND rel_path = ?3 AND tag = ?4";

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

constexpr std::string_view kStateCounts =
    "SELECT state, COUNT(*), SUM(product = '') FROM library_items WHERE scope_key = ?1 AND missing = 0 "
    "AND (?2 IS NULL OR shoot_id = ?2) GROUP BY state";
constexpr std::string_view kMissingCount =
    "SELECT COUNT(*) FROM library_items WHERE scope_key = ?1 AND missing != 0 AND (?2 IS NULL OR shoot_id = ?2)";
constexpr std::string_view kTagCounts =
    "SELECT tag, COUNT(*) FROM library_tags WHERE scope_key = ?1 GROUP BY tag ORDER BY COUNT(*) DESC, tag ASC "
    "LIMIT 200";

constexpr std::string_view kInsertShoot =
    "INSERT INTO library_shoots (scope_key, id, title, kind, day, folder, sub, note, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr std::string_view kUpdateShoot =
    "UPDATE library_shoots SET title = ?3, kind = ?4, day = ?5, note = ?6 WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kListShoots =
    "SELECT s.id, s.title, s.kind, s.day, s.folder, s.sub, s.note, s.created_at, "
    "(SELECT COUNT(*) FROM library_items i WHERE i.scope_key = s.scope_key AND i.shoot_id = s.id AND i.missing = 0), "
    "(SELECT COUNT(*) FROM library_items i WHERE i.scope_key = s.scope_key AND i.shoot_id = s.id AND i.missing = 0 "
    "AND i.state NOT IN ('raw', 'rejected')), "
    "(SELECT COUNT(*) FROM library_items i WHERE i.scope_key = s.scope_key AND i.shoot_id = s.id AND i.missing = 1) "
    "FROM library_shoots s WHERE s.scope_key = ?1 ORDER BY s.day DESC, s.created_at DESC";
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

bool state_may_change(std::string_view state) { return state == "raw" || state == "selected" || state == "rejected"; }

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

void append_in_list(std::string& where, std::string_view column, const std::vector<std::string>& values,
                    std::vector<Param>& params) {
  where += " AND ";
  where += column;
  where += " IN (";
  for (std::size_t i = 0; i < values.size(); ++i) {
    where += i ? ",?" : "?";
    params.emplace_back(std::string_view(values[i]));
  }
  where += ')';
}

std::string_view order_clause(std::string_view order) {
  if (order == "name") return "i.rel_path ASC";
  if (order == "taken") return "i.taken_at = '', i.taken_at ASC, i.rel_path ASC";
  if (order == "added") return "i.added_at DESC, i.rel_path ASC";
  return "i.priority DESC, i.taken_at = '', i.taken_at ASC, i.rel_path ASC";
}

}  // namespace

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
      std::optional<Statement> update, insert;
      for (const auto& file : files) {
        const auto size = static_cast<std::int64_t>(file.size);
        auto found = index.find(file.rel_path);
        if (found != index.end()) {
          Stored& row = found->second;
          row.seen = true;
          const bool changed = row.size != size || row.mtime != file.mtime;
          if (!changed && !row.missing) continue;
          if (!update) {
            auto st = c.prepare(kScanUpdate);
            if (!st) return fail(std::move(st).error());
            update.emplace(std::move(*st));
          }
          update->reset();
          update->bind_all(scope_key, folder, file.rel_path, file.size, file.mtime, file.taken_at, now);
          if (auto r = update->run(); !r) return fail(std::move(r).error());
          if (row.missing) ++counts.back;
          else ++counts.changed;
        } else {
          if (!insert) {
            auto st = c.prepare(kScanInsert);
            if (!st) return fail(std::move(st).error());
            insert.emplace(std::move(*st));
          }
          insert->reset();
          insert->bind_all(scope_key, folder, file.rel_path, file.kind, file.size, file.mtime, file.taken_at,
                           shoot_id, now);
          if (auto r = insert->run(); !r) return fail(std::move(r).error());
          ++counts.added;
        }
      }

      std::optional<Statement> mark;
      for (const auto& [path, row] : index) {
        if (row.seen || row.missing) continue;
        if (!mark) {
          auto st = c.prepare(kScanMissing);
          if (!st) return fail(std::move(st).error());
          mark.emplace(std::move(*st));
        }
        mark->reset();
        mark->bind_all(scope_key, folder, path, now);
        if (auto r = mark->run(); !r) return fail(std::move(r).error());
        ++counts.missing;
      }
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
  // The assignments other than the state are the same for every key; the state is set only on
  // items still in "raw", "selected" or "rejected", so two statement texts cover every key. Only
  // these fixed column names enter the text; every value is bound.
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
  constexpr std::string_view kTail = ", updated_at = ? WHERE scope_key = ? AND folder = ? AND rel_path = ?";
  const std::string with_state =
      "UPDATE library_items SET state = ?" + (others.empty() ? std::string() : ", " + others) + std::string(kTail);
  const std::string without_state = "UPDATE library_items SET " + others + std::string(kTail);

  return ws.with_conn([&](Conn& c) {
    return c.immediate([&]() -> WsResult<std::uint32_t> {
      const std::int64_t now = detail::now_secs();
      std::optional<Statement> st_with, st_without;
      std::uint64_t total = 0;
      for (const auto& key : keys) {
        auto state = item_state(c, scope_key, key.folder, key.rel_path);
        if (!state) return fail(std::move(state).error());
        if (!*state) continue;
        const bool set_state = patch.state && state_may_change(**state);
        if (!set_state && others.empty()) continue;
        auto& slot = set_state ? st_with : st_without;
        if (!slot) {
          auto st = c.prepare(set_state ? with_state : without_state);
          if (!st) return fail(std::move(st).error());
          slot.emplace(std::move(*st));
        }
        slot->reset();
        std::vector<Param> params;
        params.reserve(values.size() + 5);
        if (set_state) params.emplace_back(std::string_view(*patch.state));
        params.insert(params.end(), values.begin(), values.end());
        params.emplace_back(now);
        params.emplace_back(scope_key);
        params.emplace_back(std::string_view(key.folder));
        params.emplace_back(std::string_view(key.rel_path));
        bind_params(*slot, params);
        if (auto r = slot->run(); !r) return fail(std::move(r).error());
        total += c.changes();
      }
      return count32(total);
    });
  });
}

WsResult<std::uint32_t> set_library_tag(const Workspace& ws, std::string_view scope_key,
                                        const std::vector<LibraryItemKey>& keys, std::string_view tag, bool on) {
  const auto trimmed = core::trim_white_space(tag);
  if (keys.empty() || keys.size() > kLibraryKeysMax || !valid_tag(trimmed)) return 0u;
  return ws.with_conn([&](Conn& c) -> WsResult<std::uint32_t> {
    auto st = c.prepare(on ? kTagOn : kTagOff);
    if (!st) return fail(std::move(st).error());
    std::uint64_t total = 0;
    for (const auto& key : keys) {
      st->reset();
      st->bind_all(scope_key, key.folder, key.rel_path, trimmed);
      if (auto r = st->run(); !r) return fail(std::move(r).error());
      total += c.changes();
    }
    return count32(total);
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

WsResult<LibraryPage> list_library_items(const Workspace& ws, std::string_view scope_key, const LibraryFilter& f) {
  // The statement text is made only of fixed fragments and the number of "?" in the IN lists;
  // every filter value is bound.
  std::string where = "i.scope_key = ?";
  std::vector<Param> params;
  params.emplace_back(scope_key);
  if (!f.with_missing) where += " AND i.missing = 0";
  if (f.folders) {
    if (f.folders->empty()) where += " AND 0";
    else append_in_list(where, "i.folder", *f.folders, params);
  }
  if (f.shoot) {
    where += " AND i.shoot_id = ?";
    params.emplace_back(std::string_view(*f.shoot));
  }
  if (!f.states.empty()) append_in_list(where, "i.state", f.states, params);
  if (f.product) {
    where += " AND i.product = ?";
    params.emplace_back(std::string_view(*f.product));
  }
  if (f.campaign) {
    where += " AND i.campaign_id = ?";
    params.emplace_back(std::string_view(*f.campaign));
  }
  if (f.min_priority != 0) {
    where += " AND i.priority >= ?";
    params.emplace_back(static_cast<std::int64_t>(f.min_priority));
  }
  if (f.tag) {
    where +=
        " AND EXISTS (SELECT 1 FROM library_tags t WHERE t.scope_key = i.scope_key AND t.folder = i.folder AND "
        "t.rel_path = i.rel_path AND t.tag = ?)";
    params.emplace_back(std::string_view(*f.tag));
  }
  std::string pattern;
  if (f.text) {
    const auto text = core::trim_white_space(*f.text);
    if (!text.empty()) {
      pattern = contains_pattern(text);
      where += " AND i.rel_path LIKE ? ESCAPE '\\'";
      params.emplace_back(std::string_view(pattern));
    }
  }
  if (f.kind) {
    where += " AND i.kind = ?";
    params.emplace_back(std::string_view(*f.kind));
  }

  const std::string count_sql = "SELECT COUNT(*) FROM library_items i WHERE " + where;
  std::string page_sql = "SELECT ";
  page_sql += kItemColumnsI;
  page_sql += " FROM library_items i WHERE ";
  page_sql += where;
  page_sql += " ORDER BY ";
  page_sql += order_clause(f.order);
  page_sql += " LIMIT ? OFFSET ?";
  const std::uint64_t page_size = f.limit == 0 ? 1 : std::min(f.limit, kLibraryPageMax);
  const auto offset = static_cast<std::int64_t>(std::min<std::uint64_t>(f.offset, INT64_MAX));

  return ws.with_conn([&](Conn& c) -> WsResult<LibraryPage> {
    LibraryPage page;
    {
      auto st = c.prepare(count_sql);
      if (!st) return fail(std::move(st).error());
      bind_params(*st, params);
      auto has = st->step();
      if (!has) return fail(std::move(has).error());
      if (*has) {
        auto n = st->u64_floor(0);
        if (!n) return fail(std::move(n).error());
        page.total = count32(*n);
      }
    }
    auto st = c.prepare(page_sql);
    if (!st) return fail(std::move(st).error());
    bind_params(*st, params);
    const int next = static_cast<int>(params.size()) + 1;
    st->bind_int64(next, static_cast<std::int64_t>(page_size));
    st->bind_int64(next + 1, offset);
    page.items.reserve(static_cast<std::size_t>(page_size));
    for (;;) {
      auto has = st->step();
      if (!has) return fail(std::move(has).error());
      if (!*has) break;
      detail::Row row(*st);
      page.items.push_back(read_item(row));
      if (row.error()) return fail(std::move(*row.error()));
    }
    if (auto tags = read_tags(c, scope_key, page.items); !tags) return fail(std::move(tags).error());
    return page;
  });
}

WsResult<LibraryCounts> library_state_counts(const Workspace& ws, std::string_view scope_key,
                                             std::optional<std::string_view> shoot_id) {
  return ws.with_conn([&](Conn& c) -> WsResult<LibraryCounts> {
    LibraryCounts counts;
    auto add = [](std::uint32_t& field, std::uint64_t n) { field = count32(std::uint64_t{field} + n); };
    auto walked = detail::each_row(
        c, kStateCounts,
        [&](detail::Row& r) {
          const auto state = r.text(0);
          const auto n = r.u64_floor(1);
          add(counts.total, n);
          add(counts.no_product, r.u64_floor(2));
          if (state == "raw") add(counts.raw, n);
          else if (state == "selected") add(counts.selected, n);
          else if (state == "rejected") add(counts.rejected, n);
          else if (state == "cutout") add(counts.cutout, n);
          else if (state == "edited") add(counts.edited, n);
          else if (state == "templated") add(counts.templated, n);
          else if (state == "ready") add(counts.ready, n);
        },
        scope_key, shoot_id);
    if (!walked) return fail(std::move(walked).error());
    auto missing = detail::query_one(c, kMissingCount, [](detail::Row& r) { return r.u64_floor(0); }, scope_key,
                                     shoot_id);
    if (!missing) return fail(std::move(missing).error());
    counts.missing = count32(missing->value_or(0));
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
