// The folder of each photo of a product, mended where the record proves the file lies elsewhere.
//
// Before photo rows kept a folder of their own, a photo moved into a product of another folder was
// stored by its path alone, and the migration that gave the rows their folder recorded such a photo
// as lying in its product's folder. Such a row is given the folder its file lies in only where the
// rows and the folders leave no other reading: the file is missing from the product's folder, exactly
// one other folder holds a file of that path, no product holds that file there, and no other row
// claims it. Camera and phone names repeat across folders (IMG_0001.jpg, 1.jpg): a row whose own
// file the person deleted must not be handed a namesake, so every other row stays as it is and shows
// missing. Nothing is taken from another product and no product is deleted.
//
// A folder that cannot be looked into (a drive not plugged in) decides nothing: the rows it leaves
// open are kept in a table of their own and looked at again once their folders can be looked into.
// That table is made only where such a row is left open, outside the migrations' schema, so that
// programs of the same schema live with it.

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/safe_path.hpp"
#include "migrations_internal.hpp"
#include "store_support.hpp"
#include "workspace/catalog.hpp"

namespace workspace {
namespace detail {
namespace {

// Every photo row with its product's scope and folder, in the order the rows were written.
constexpr std::string_view kPhotoRows =
    "SELECT pp.product_id, pp.folder, pp.rel_path, p.scope_key, p.folder FROM product_photos pp "
    "JOIN products p ON p.id = pp.product_id ORDER BY pp.rowid";
// The folders of each scope's catalogue, then the folders the person allowed.
constexpr std::string_view kCatalogueFolders =
    "SELECT DISTINCT scope_key, folder FROM products WHERE folder != '' ORDER BY scope_key, folder";
constexpr std::string_view kAllowedFolders = "SELECT path FROM allowed_folders ORDER BY added_at, path";
constexpr std::string_view kMoveRow =
    "UPDATE product_photos SET folder = ?2 WHERE product_id = ?1 AND folder = '' AND rel_path = ?3";

// The rows left open: a product's photo kept in its product's folder, by its path.
constexpr std::string_view kMakeOpen =
    "CREATE TABLE IF NOT EXISTS pelmora_photo_folders_open (product_id TEXT NOT NULL, rel_path TEXT NOT NULL, "
    "PRIMARY KEY (product_id, rel_path))";
constexpr std::string_view kHasOpenTable =
    "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'pelmora_photo_folders_open'";
constexpr std::string_view kAnyOpen = "SELECT 1 FROM pelmora_photo_folders_open LIMIT 1";
constexpr std::string_view kOpenRows = "SELECT product_id, rel_path FROM pelmora_photo_folders_open";
constexpr std::string_view kAddOpen =
    "INSERT OR IGNORE INTO pelmora_photo_folders_open (product_id, rel_path) VALUES (?1, ?2)";
constexpr std::string_view kDropOpen = "DELETE FROM pelmora_photo_folders_open WHERE product_id = ?1 AND rel_path = ?2";

// A photo row: its product, the folder kept with it ('' for the product's), its path, and the
// product's scope and folder.
struct PhotoRow {
  std::string product, folder, rel, scope, product_folder;
  const std::string& lies_in() const { return folder.empty() ? product_folder : folder; }
};

using Place = std::pair<std::string, std::string>;  // a folder and a path in it

// What the folders hold, each looked into once. A folder that is not there, or cannot be opened,
// is away. An empty one may be a drive's mount point with the drive away: it holds none of the files
// that rows place in it, and none that they might have been moved from.
class Folders {
 public:
  enum class Look : std::uint8_t { away, empty, there };
  Look look(const std::string& folder) {
    const auto [it, fresh] = seen_.try_emplace(folder, Look::away);
    if (fresh) {
      std::error_code ec;
      const std::filesystem::directory_iterator first(folder, ec);
      if (!ec) it->second = first == std::filesystem::directory_iterator() ? Look::empty : Look::there;
    }
    return it->second;
  }
  static bool holds(const std::string& folder, const std::string& rel) {
    auto safe = core::validate_relative_path(rel);
    return safe && core::open_file_under_root(folder, *safe).has_value();
  }

 private:
  std::map<std::string, Look> seen_;
};

// What becomes of one row kept in its product's folder: it stays, it is given `folder`, or it is
// left open until a folder that cannot be looked into now can be.
struct Finding {
  enum class Kind : std::uint8_t { stays, moved, open } kind = Kind::stays;
  std::string folder{};
};

Finding find_folder(const PhotoRow& row, const std::vector<std::string>& candidates, const std::set<Place>& held,
                    Folders& folders) {
  using Kind = Finding::Kind;
  using Look = Folders::Look;
  if (!core::validate_relative_path(row.rel)) return {};
  if (folders.look(row.product_folder) != Look::there) return {Kind::open};
  if (Folders::holds(row.product_folder, row.rel)) return {};
  std::vector<std::string> holding;
  bool away = false, empty = false;
  for (const std::string& folder : candidates) {
    if (folder == row.product_folder) continue;
    const Look look = folders.look(folder);
    away = away || look == Look::away;
    empty = empty || look == Look::empty;
    if (look != Look::there || !Folders::holds(folder, row.rel)) continue;
    // A file a product holds there is that product's photo, or one of the same name: either way
    // not proven to be this one.
    if (held.contains({folder, row.rel})) return {};
    holding.push_back(folder);
  }
  if (holding.size() > 1) return {};
  if (away || (holding.empty() && empty)) return {Kind::open};
  if (holding.empty()) return {};
  return {Kind::moved, std::move(holding.front())};
}

// Decides the rows kept in their product's folder: all of them on the upgrade, or those of `open`
// when it is given (the rows left open before; those that are gone or changed since are let go).
WsResult<void> mend(Conn& c, const std::optional<std::set<Place>>& open) {
  std::vector<PhotoRow> rows;
  std::set<Place> held;
  auto walked = each_row(c, kPhotoRows, [&](Row& r) {
    rows.push_back({r.text(0), r.text(1), r.text(2), r.text(3), r.text(4)});
    if (const std::string& at = rows.back().lies_in(); !at.empty()) held.emplace(at, rows.back().rel);
  });
  if (!walked) return fail(std::move(walked).error());
  std::vector<std::size_t> deciding;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PhotoRow& row = rows[i];
    if (row.folder.empty() && !row.product_folder.empty() && (!open || open->contains({row.product, row.rel})))
      deciding.push_back(i);
  }
  if (deciding.empty() && (!open || open->empty())) return {};

  std::map<std::string, std::vector<std::string>> candidates;
  walked = each_row(c, kCatalogueFolders, [&](Row& r) { candidates[r.text(0)].push_back(r.text(1)); });
  if (!walked) return fail(std::move(walked).error());
  auto allowed = query_all(c, kAllowedFolders, first_text);
  if (!allowed) return fail(std::move(allowed).error());
  for (auto& [scope, folders] : candidates)
    for (const std::string& folder : *allowed)
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);

  Folders folders;
  std::vector<Finding> found;
  found.reserve(deciding.size());
  // A file two rows would be given, or one a row left open may yet claim, is given to none now.
  std::map<Place, std::size_t> claims;
  std::set<std::string> open_paths;
  for (const std::size_t i : deciding) {
    const PhotoRow& row = rows[i];
    found.push_back(find_folder(row, candidates[row.scope], held, folders));
    if (found.back().kind == Finding::Kind::moved) ++claims[{found.back().folder, row.rel}];
    if (found.back().kind == Finding::Kind::open) open_paths.insert(row.rel);
  }
  bool table_made = open.has_value();
  std::set<Place> left_open;
  for (std::size_t n = 0; n < deciding.size(); ++n) {
    const PhotoRow& row = rows[deciding[n]];
    Finding& f = found[n];
    if (f.kind == Finding::Kind::moved) {
      if (claims[{f.folder, row.rel}] > 1) f = {};
      else if (open_paths.contains(row.rel)) f = {Finding::Kind::open};
    }
    if (f.kind == Finding::Kind::moved)
      if (auto r = c.execute(kMoveRow, row.product, f.folder, row.rel); !r) return fail(std::move(r).error());
    if (f.kind != Finding::Kind::open) continue;
    left_open.emplace(row.product, row.rel);
    if (!table_made) {
      if (auto r = c.execute(kMakeOpen); !r) return fail(std::move(r).error());
      table_made = true;
    }
    if (auto r = c.execute(kAddOpen, row.product, row.rel); !r) return fail(std::move(r).error());
  }
  if (open)
    for (const Place& was : *open)
      if (!left_open.contains(was))
        if (auto r = c.execute(kDropOpen, was.first, was.second); !r) return fail(std::move(r).error());
  return {};
}

WsResult<bool> any_open(Conn& c) {
  auto table = row_exists(c, kHasOpenTable);
  if (!table || !*table) return table;
  return row_exists(c, kAnyOpen);
}

}  // namespace

// A photo kept in its product's folder whose file is there, or whose path is no safe relative path,
// stays as it is; one whose file is not there is given the one other folder of the scope's
// catalogue or of the allowed folders that holds a file of its path, where no product holds that
// file and no other row is given it. Where two folders hold it, a product holds it, or no folder
// does, it stays and shows missing. Where a folder it depends on cannot be looked into (the
// product's folder away or empty, another folder away, or, when no folder holds the file, another
// folder empty) the row is left open (see `mend_open_photo_folders_locked`). Inside the migration's
// transaction.
WsResult<void> mend_photo_folders(sqlite3* db) {
  Conn c(std::unique_lock<std::mutex>(), db);
  return mend(c, std::nullopt);
}

WsResult<void> mend_open_photo_folders_locked(Conn& c) {
  auto any = any_open(c);
  if (!any) return fail(std::move(any).error());
  if (!*any) return {};
  auto open = query_all(c, kOpenRows, [](Row& r) { return Place{r.text(0), r.text(1)}; });
  if (!open) return fail(std::move(open).error());
  return mend(c, std::set<Place>(open->begin(), open->end()));
}

}  // namespace detail

WsResult<void> mend_open_photo_folders(const Workspace& ws) {
  return ws.with_conn([&](Conn& c) -> WsResult<void> {
    auto any = detail::any_open(c);
    if (!any) return fail(std::move(any).error());
    if (!*any) return {};
    return c.immediate([&] { return detail::mend_open_photo_folders_locked(c); });
  });
}

}  // namespace workspace
