#pragma once
// The selected brand (the single row of `selected_brand`, or the process's override) and the
// folders the person has granted to the studio (`allowed_folders`).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/workspace.hpp"

namespace workspace {

// Selects a brand: writes row 1 with `selected_at` = now, replacing the brand selected before.
// Does not touch the override.
WsResult<void> write_selected_brand(const Workspace& ws, std::string_view tenant_id, std::string_view brand_id,
                                    std::string_view brand_name);

// The override when this process has set one (the database is not read), else row 1, else none.
WsResult<std::optional<SelectedBrand>> read_selected_brand(const Workspace& ws);

// The paths of the active allowed folders, oldest added first.
WsResult<std::vector<std::string>> list_allowed_folders(const Workspace& ws);

// Whether `path` is an active allowed folder, compared byte for byte (no case folding and no
// separator normalisation).
WsResult<bool> is_folder_allowed(const Workspace& ws, std::string_view path);

// Grants a folder. A path that is stored already keeps its row (id, name, time) unchanged.
WsResult<void> insert_allowed_folder(const Workspace& ws, std::string_view path, std::string_view name);

// Removes a folder; true when a row was deleted.
WsResult<bool> delete_allowed_folder(const Workspace& ws, std::string_view path);

// A folder to grant and the name shown for it.
struct FolderGrant {
  std::string path;
  std::string name;
};

// Deletes the rows of `removed`, grants `added` (a path stored already keeps its row) and writes
// the settings row `key` with `json`, all in one IMMEDIATE transaction: either every change is
// made or none is.
WsResult<void> change_allowed_folders_with_setting(const Workspace& ws, const std::vector<std::string>& removed,
                                                    const std::vector<FolderGrant>& added, std::string_view key,
                                                    std::string_view json);

}  // namespace workspace
