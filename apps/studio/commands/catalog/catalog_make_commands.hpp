#pragma once
// Catalogue making from the page: start a run for chosen products and kinds (after the pre-flight
// of metered work), estimate the backdrops a run would generate, read the live progress and ask
// the running job to stop. The planning and the work itself live in context/catalog/catalog_make_*.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context/catalog/catalog_make_jobs.hpp"
#include "context/localai/image_engines.hpp"
#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "records/catalog_make_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

core::Result<std::string, CommandError> catalog_make_start(AppHandle& app, workspace::Workspace& ws, Secrets& secrets,
                                                           ImageEngines& engines, MakeJobs& jobs, MakeRequest request);
core::Result<BackdropEstimate, CommandError> catalog_backdrop_info(workspace::Workspace& ws, std::uint64_t products,
                                                                   const std::vector<std::string>& kinds,
                                                                   const std::optional<std::string>& style_id,
                                                                   bool per_product);
std::optional<MakeProgress> catalog_make_status(MakeJobs& jobs);
void catalog_make_cancel(AppHandle& app, MakeJobs& jobs);

void register_catalog_make_commands(CommandTable& t);

}  // namespace studio
