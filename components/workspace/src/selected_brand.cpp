/*
 * Keeps two small pieces of workspace state in SQLite: the one selected brand and the list of
 * allowed folders. Database work runs inside `with_conn`, and a failed statement becomes the
 * returned error. When reading the brand, an override held by the workspace wins over the stored
 * row. Folder paths are matched by SQL equality with no normalising here, so a path must be
 * spelled alike when it is granted, checked and revoked.
 */
#include "workspace/selected_brand.hpp"

#include "core/text.hpp"
#include "workspace/settings.hpp"

namespace workspace {
namespace {

// Granting keeps the row of a path stored already; revoking deletes it.
constexpr std::string_view kGrantFolder =
    "INSERT OR IGNORE INTO allowed_folders (id, path, name, added_at, active) VALUES (?1, ?2, ?3, ?4, 1)";
constexpr std::string_view kRevokeFolder = "DELETE FROM allowed_folders WHERE path = ?1";

}  // namespace

// The fixed id 1 keeps the table to a single selection: the first call inserts the row and later
// calls overwrite its other columns. Only the table is written, so while an override is set
// `read_selected_brand` goes on returning that.
WsResult<void> write_selected_brand(const Workspace& ws, std::string_view tenant_id, std::string_view brand_id,
                                    std::string_view brand_name) {
  return ws.with_conn([&](Conn& c) -> WsResult<void> {
    auto done = c.execute(
        "INSERT INTO selected_brand (id, tenant_id, brand_id, brand_name, selected_at) VALUES (1, ?1, ?2, ?3, ?4) "
        "ON CONFLICT (id) DO UPDATE SET tenant_id = excluded.tenant_id, brand_id = excluded.brand_id, "
        "brand_name = excluded.brand_name, selected_at = excluded.selected_at",
        tenant_id, brand_id, brand_name, unix_now());
    if (!done) return fail(std::move(done).error());
    return {};
  });
}

WsResult<std::optional<SelectedBrand>> read_selected_brand(const Workspace& ws) {
  // The override mutex is released before the connection is locked.
  if (auto over = ws.brand_override()) return std::optional<SelectedBrand>(std::move(*over));
  return ws.with_conn([](Conn& c) -> WsResult<std::optional<SelectedBrand>> {
    auto st = c.prepare("SELECT tenant_id, brand_id, brand_name FROM selected_brand WHERE id = 1");
    if (!st) return fail(std::move(st).error());
    return st->one([](const Statement& r) -> WsResult<SelectedBrand> {
      auto tenant = r.text(0);
      if (!tenant) return fail(std::move(tenant).error());
      auto brand = r.text(1);
      if (!brand) return fail(std::move(brand).error());
      auto name = r.text(2);
      if (!name) return fail(std::move(name).error());
      return SelectedBrand{std::move(*tenant), std::move(*brand), std::move(*name)};
    });
  });
}

WsResult<std::vector<std::string>> list_allowed_folders(const Workspace& ws) {
  return ws.with_conn([](Conn& c) -> WsResult<std::vector<std::string>> {
    auto st = c.prepare("SELECT path FROM allowed_folders WHERE active = 1 ORDER BY added_at, rowid");
    if (!st) return fail(std::move(st).error());
    return st->all([](const Statement& r) { return r.text(0); });
  });
}

// Looks for an active row with this very path; a grant on a parent does not count. With only `/a`
// stored, `/a/b` gives false.
WsResult<bool> is_folder_allowed(const Workspace& ws, std::string_view path) {
  return ws.with_conn([&](Conn& c) -> WsResult<bool> {
    auto st = c.prepare("SELECT 1 FROM allowed_folders WHERE path = ?1 AND active = 1");
    if (!st) return fail(std::move(st).error());
    st->bind(1, path);
    return st->step();
  });
}

// Succeeds also when the path is stored already; the new id, name and time are then dropped.
WsResult<void> insert_allowed_folder(const Workspace& ws, std::string_view path, std::string_view name) {
  const std::string id = core::uuid_v4();
  const std::uint64_t now = unix_now();
  return ws.with_conn([&](Conn& c) -> WsResult<void> {
    auto done = c.execute(kGrantFolder, id, path, name, now);
    if (!done) return fail(std::move(done).error());
    return {};
  });
}

// False means that no row had this path, which is not an error.
WsResult<bool> delete_allowed_folder(const Workspace& ws, std::string_view path) {
  return ws.with_conn([&](Conn& c) -> WsResult<bool> {
    auto n = c.execute(kRevokeFolder, path);
    if (!n) return fail(std::move(n).error());
    return *n > 0;
  });
}

WsResult<void> change_allowed_folders_with_setting(const Workspace& ws, const std::vector<std::string>& removed,
                                                    const std::vector<FolderGrant>& added, std::string_view key,
                                                    std::string_view json) {
  std::vector<std::string> ids;
  ids.reserve(added.size());
  for (std::size_t i = 0; i < added.size(); ++i) ids.push_back(core::uuid_v4());
  // All grants share one time, so `list_allowed_folders` orders them by its second key, the rowid.
  const std::uint64_t now = unix_now();
  return ws.with_conn([&](Conn& c) {
    return c.immediate([&]() -> WsResult<void> {
      // Revoking comes first, so a path in both lists loses its old row and gets a new one with a
      // new id and time. The other way round it would end up not allowed.
      for (const std::string& path : removed)
        if (auto n = c.execute(kRevokeFolder, path); !n) return fail(std::move(n).error());
      for (std::size_t i = 0; i < added.size(); ++i) {
        auto n = c.execute(kGrantFolder, ids[i], added[i].path, added[i].name, now);
        if (!n) return fail(std::move(n).error());
      }
      // Uses the connection already held here, so the setting is written in the same transaction
      // as the folders.
      return detail::write_setting_locked(c, key, json);
    });
  });
}

}  // namespace workspace
