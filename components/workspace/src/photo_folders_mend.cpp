// The folder of each photo of a product, mended where the file is not where the row says it lies.
//
// Before photo rows kept a folder of their own, a photo moved into a product of another folder was
// stored by its path alone, and the migration that gave the rows their folder recorded such a photo
// as lying in its product's folder. Its file lies in the folder it was moved from: the row is given
// the one of the catalogue's folders that holds a file of that path.

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/safe_path.hpp"
#include "migrations_internal.hpp"
#include "store_support.hpp"

namespace workspace::detail {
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
constexpr std::string_view kDropRow = "DELETE FROM product_photos WHERE product_id = ?1 AND folder = ?2 AND rel_path = ?3";
// A product left with no photo goes when the person made nothing of it (no text, fact or post of
// theirs, no photo moved), as after a description of its folder.
constexpr std::string_view kDropEmptied =
    "DELETE FROM products WHERE id = ?1 AND made = 0 AND edited = 0 AND price = '' AND old_price = '' "
    "AND price_note = '' AND in_stock IS NULL AND last_posted_at IS NULL "
    "AND NOT EXISTS (SELECT 1 FROM product_photos WHERE product_id = ?1) "
    "AND NOT EXISTS (SELECT 1 FROM post_queue WHERE product_id = ?1)";

// A photo row: its product, the folder kept with it ('' for the product's), its path, and the
// product's scope and folder.
struct PhotoRow {
  std::string product, folder, rel, scope, product_folder;
  bool gone = false;
  const std::string& lies_in() const { return folder.empty() ? product_folder : folder; }
};

bool holds_file(const std::string& folder, const std::string& rel) {
  auto safe = core::validate_relative_path(rel);
  return safe && core::open_file_under_root(folder, *safe).has_value();
}

bool is_folder(const std::string& folder) {
  std::error_code ec;
  return std::filesystem::is_directory(folder, ec);
}

}  // namespace

// A photo whose file is in its product's folder, or whose product's folder cannot be looked into
// (a drive not mounted now), stays as it is; one whose file is not there lies in the first of the
// scope's catalogue folders, then of the allowed folders, that holds a file of its path, and no
// other product of the scope holds it there (the product the person moved it to keeps it); one
// whose file is in none keeps its row and shows as missing. A product that so loses its last photo
// goes unless the person made something of it. Inside the migration's transaction.
WsResult<void> mend_photo_folders(sqlite3* db) {
  Conn c(std::unique_lock<std::mutex>(), db);
  std::vector<PhotoRow> rows;
  std::unordered_map<std::string, std::vector<std::size_t>> by_path;
  auto walked = each_row(c, kPhotoRows, [&](detail::Row& r) {
    rows.push_back({r.text(0), r.text(1), r.text(2), r.text(3), r.text(4)});
    by_path[rows.back().rel].push_back(rows.size() - 1);
  });
  if (!walked) return fail(std::move(walked).error());
  if (rows.empty()) return {};
  std::map<std::string, std::vector<std::string>> candidates;
  walked = each_row(c, kCatalogueFolders, [&](detail::Row& r) { candidates[r.text(0)].push_back(r.text(1)); });
  if (!walked) return fail(std::move(walked).error());
  auto allowed = query_all(c, kAllowedFolders, first_text);
  if (!allowed) return fail(std::move(allowed).error());
  for (auto& [scope, folders] : candidates)
    for (const std::string& folder : *allowed)
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  std::map<std::string, bool> reachable;
  const auto can_look = [&](const std::string& folder) {
    const auto [it, fresh] = reachable.try_emplace(folder, false);
    if (fresh) it->second = is_folder(folder);
    return it->second;
  };

  // A photo given to one product is given to no other (two products whose own files of one path
  // are both gone are not both the one it was moved to).
  std::set<std::pair<std::string, std::string>> given;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    PhotoRow& row = rows[i];
    if (row.gone || !row.folder.empty() || row.product_folder.empty()) continue;
    if (!can_look(row.product_folder) || holds_file(row.product_folder, row.rel)) continue;
    const std::vector<std::string>& folders = candidates[row.scope];
    const auto found = std::find_if(folders.begin(), folders.end(), [&](const std::string& folder) {
      return folder != row.product_folder && can_look(folder) && holds_file(folder, row.rel);
    });
    if (found == folders.end() || !given.emplace(*found, row.rel).second) continue;
    // The photo's other rows where it lies: the product's own (moved there again since) stands in
    // for this one, another product's leaves it.
    bool held_there = false;
    std::set<std::string> losers;
    for (const std::size_t j : by_path[row.rel]) {
      PhotoRow& other = rows[j];
      if (j == i || other.gone || other.scope != row.scope || other.lies_in() != *found) continue;
      if (other.product == row.product) {
        held_there = true;
        continue;
      }
      if (auto r = c.execute(kDropRow, other.product, other.folder, other.rel); !r) return fail(std::move(r).error());
      other.gone = true;
      losers.insert(other.product);
    }
    if (held_there) {
      if (auto r = c.execute(kDropRow, row.product, row.folder, row.rel); !r) return fail(std::move(r).error());
      row.gone = true;
    } else {
      if (auto r = c.execute(kMoveRow, row.product, *found, row.rel); !r) return fail(std::move(r).error());
      row.folder = *found;
    }
    for (const std::string& product : losers)
      if (auto r = c.execute(kDropEmptied, product); !r) return fail(std::move(r).error());
  }
  return {};
}

}  // namespace workspace::detail
