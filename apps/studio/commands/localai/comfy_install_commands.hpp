#pragma once
// The commands of the studio's own ComfyUI install: the plan, the install job and its status and
// cancel, the repair, the removal and the Hugging Face token.

#include <optional>
#include <string>

#include "context/localai/comfy_install.hpp"
#include "context/localai/engine_page.hpp"

namespace studio {

class CommandTable;

core::Result<InstallPlan, CommandError> comfy_install_plan(workspace::Workspace& ws, Secrets& secrets,
                                                           const InstallRequest& request);
core::Result<InstallProgress, CommandError> comfy_install_start(AppHandle& app, const InstallRequest& request);
InstallProgress comfy_install_status();
void comfy_install_cancel();
core::Result<InstallProgress, CommandError> comfy_repair(AppHandle& app, workspace::Workspace& ws);
// The newer ComfyUI build and the model sets the studio suggests for the configured ComfyUI.
core::Result<EnginesOverview, CommandError> comfy_updates(workspace::Workspace& ws);
core::Result<ComfyView, CommandError> comfy_installed_remove(AppHandle& app, workspace::Workspace& ws, bool models);
core::Result<void, CommandError> hf_token_set(Secrets& secrets, const std::string& token);
core::Result<void, CommandError> hf_token_clear(Secrets& secrets);

void register_comfy_install_commands(CommandTable& t);

}  // namespace studio
