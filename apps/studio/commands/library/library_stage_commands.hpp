#pragma once
// Staging of library photos into cut-outs and edits in the background, the pictures made from
// them: listing them, and saving a copy where the person chose.

#include <string>
#include <vector>

#include "context/localai/image_engines.hpp"
#include "context/photo/photo_jobs.hpp"
#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "records/library_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

// The one slot of the running staging job ("photo.busy" while it is held); a slot of its own, apart
// from the photo studio's and the library curation's.
class LibraryJobs : public JobSlot<> {
 public:
  LibraryJobs() : JobSlot(1, ipc::IpcError(ipc::IpcErrorVariant::PhotoBusy)) {}
};

// Checks the request, claims the slot and starts the staging job in the background; the job id.
// Progress and the end arrive as "library-stage" events.
core::Result<std::string, CommandError> library_stage_start(AppHandle& app, workspace::Workspace& ws,
                                                            Secrets& secrets, ImageEngines& engines,
                                                            LibraryJobs& jobs, StageRequest request);

// The photo's derived pictures whose files are still in the projects folder, oldest first.
core::Result<std::vector<DerivedView>, CommandError> library_derived(workspace::Workspace& ws,
                                                                     const std::string& folder,
                                                                     const std::string& rel_path);

// Writes a copy of the derived picture `id` to `dest`, which must lie outside the workspace and
// every allowed folder; a ".jpg"/".jpeg" or ".png" destination, converted when the kinds differ.
core::Result<void, CommandError> library_derived_save(workspace::Workspace& ws, const std::string& folder,
                                                      const std::string& rel_path, const std::string& id,
                                                      const AbsolutePath& dest);

void register_library_stage_commands(CommandTable& t);

}  // namespace studio
