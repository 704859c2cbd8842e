#pragma once
// Media errors into the command error, and the granted-folder check of a folder from the page.

#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "ipc/ipc_error.hpp"
#include "media/error.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// A media error as the IpcError of its own code ("media.*", or a path error's "path.*"); logs
// "operation error <code>" at Warn under studio_lib::commands::media.
ipc::IpcError media_error_to_ipc(const media::MediaError& error);

// Whether the folder text names an existing folder by an absolute path: what a grant must name.
bool is_grantable_folder(std::string_view folder);

// The folder text as a path when it is, byte for byte, an active allowed folder
// ("media.folder_not_granted" otherwise) and an existing absolute folder ("media.invalid_grant").
core::Result<std::filesystem::path, ipc::IpcError> resolve_granted_path(const workspace::Workspace& ws,
                                                                        std::string_view folder);

}  // namespace studio
