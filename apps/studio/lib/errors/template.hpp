#pragma once
// Template cache and project errors into the command error, at the command boundary.

#include "ipc/ipc_error.hpp"
#include "template/cache_error.hpp"
#include "template/project.hpp"

namespace studio {

// A template cache error: logs "template cache error <text form>" at Warn under
// studio_lib::commands::desktop_templates and answers "auth.brand_unavailable" (invalid scope),
// "template.download_invalid" (invalid package), "workspace.io" (storage) or "template.changed"
// (conflict).
ipc::IpcError cache_error_to_ipc(tmpl::CacheError error);

// A template project error: logs "template project error <code>" at Warn under
// studio_lib::commands::template_projects, then answers its own code for the project kinds,
// "template.project_damaged" for a manifest that does not match the project or a package of wrong
// content, "template.unusable" for a manifest that cannot be used, the cache table for other cache
// errors, the engine code, or the media table.
ipc::IpcError project_error_to_ipc(tmpl::ProjectError error);

}  // namespace studio
