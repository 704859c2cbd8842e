#pragma once
// Component errors into the command error, at the command boundary.

#include "ipc/ipc_error.hpp"
#include "pelmora/errors.hpp"
#include "workspace/error.hpp"

namespace studio {

// "workspace.io", "workspace.db", "workspace.data" or "workspace.newer_schema" with empty params;
// logs "workspace error <code>" at Error under studio_lib::commands. The error's details (file-system
// or database message, schema numbers) reach neither the answer nor the log.
ipc::IpcError workspace_error_to_ipc(workspace::WorkspaceError error);

// The cloud client's error kinds: kind 0 "server.invalid_origin", 1 "auth.expired", ..., 41
// "team.not_found" (kinds 4 to 7, 13 and 14 are all "server.failed"); every code without params.
ipc::IpcError client_kind_to_ipc_error(pelmora::ClientErrorKind kind) noexcept;
// The same table for the collaboration commands, with kind 7 "collab.refused" and kind 13
// "collab.changed".
ipc::IpcError collab_kind_to_ipc_error(pelmora::ClientErrorKind kind) noexcept;

// A failure of the secret store: logs "secret store error secret.store" at Error under
// studio_lib::commands::auth (the store's own message may name what it holds and is dropped) and
// answers "secret.store".
ipc::IpcError secret_store_error() noexcept;

}  // namespace studio

#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "media/error.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// A media error as the IpcError of its own code ("media.*", or a path error's "path.*"); logs
// "operation error <code>" at Warn under studio_lib::commands::media.
ipc::IpcError media_error_to_ipc(const media::MediaError& error);

// The folder text as a path when it is, byte for byte, an active allowed folder
// ("media.folder_not_granted" otherwise) and an existing absolute folder ("media.invalid_grant").
core::Result<std::filesystem::path, ipc::IpcError> resolve_granted_path(const workspace::Workspace& ws,
                                                                        std::string_view folder);

}  // namespace studio

#include <string>
#include <vector>

#include "lumara/error.hpp"
#include "template/cache_error.hpp"
#include "template/project.hpp"

namespace studio {

// A template cache error: logs "template cache error <text form>" at Warn under
// studio_lib::commands::desktop_templates and answers "auth.brand_unavailable" (invalid scope),
// "template.download_invalid" (invalid package), "workspace.io" (storage) or "template.changed"
// (conflict).
ipc::IpcError cache_error_to_ipc(tmpl::CacheError error);

// A photo engine error as the IpcError of its own code ("engine.*", "template.font_missing", or the
// carried path error's "path.*"); nothing logged.
ipc::IpcError engine_error_to_ipc(const lumara::EngineError& error) noexcept;

// A template project error: logs "template project error <code>" at Warn under
// studio_lib::commands::template_projects, then answers its own code for the project kinds,
// "template.project_damaged" for a manifest that does not match the project or a package of wrong
// content, "template.unusable" for a manifest that cannot be used, the cache table for other cache
// errors, the engine code, or the media table.
ipc::IpcError project_error_to_ipc(tmpl::ProjectError error);

// A photo engine error in curation: logs "curator engine error <code>" at Warn under
// studio_lib::commands::curate and answers the engine code.
ipc::IpcError curate_error_to_ipc(lumara::EngineError error);

// A failed step of a slot test: logs "slot test step <step> failed: <message>" at Warn under
// studio_lib::commands::curate and appends "<step>:<engine code>" to `failures`.
void record_slot_test_failure(std::vector<std::string>& failures, std::string_view step,
                              const lumara::EngineError& error);

}  // namespace studio

#include "imageai/error.hpp"

namespace studio {

// An image-AI error as its "imageai." code; the two GPU variants carry their figures (clamped to
// 32 bits).
ipc::IpcError map_image_ai_error(const imageai::ImageAiError& error) noexcept;

}  // namespace studio
