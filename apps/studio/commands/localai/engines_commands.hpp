#pragma once
// The image engines page and the image route: what this PC can do with pictures under the brand's
// licence answers, and where each picture task runs.

#include <optional>
#include <string>

#include "context/localai/engine_page.hpp"
#include "context/localai/image_route.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

core::Result<EnginesView, CommandError> image_engines_view(workspace::Workspace& ws);
// Stores the brand's answers, then shows the page again.
core::Result<EnginesView, CommandError> licence_situation_set(AppHandle& app, workspace::Workspace& ws,
                                                              const imageai::Situation& situation);
RouteView image_route_read(workspace::Workspace& ws);
core::Result<RouteView, CommandError> image_route_save(AppHandle& app, workspace::Workspace& ws,
                                                       const EngineChoice& choice);
// Background removal runs through the image engines; this command never removes anything.
core::Result<void, CommandError> remove_background(const std::string& image_path,
                                                   const std::optional<std::string>& output_path);

void register_engines_commands(CommandTable& t);

}  // namespace studio
