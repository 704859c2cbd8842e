/*
 * Binds the ComfyUI choice's functions to command names; it holds no logic of its own.
 */
#include "commands/localai/comfy_commands.hpp"

#include "lib/command_table.hpp"

namespace studio {

void register_comfy_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  t.task("comfy_status", &comfy_status, ws);
  t.task("comfy_start", &comfy_start, app(), ws);
  t.task("comfy_stop", &comfy_stop, app(), ws);
  t.task("comfy_adopt", &comfy_adopt, app(), ws, arg<std::string>("comfyDir"));
  // Takes only a folder, without app or workspace, so it can be asked about a folder before that
  // is adopted.
  t.task("comfy_detect", &comfy_detect, arg<std::string>("folder"));
  t.task("comfy_forget", &comfy_forget, app(), ws);
  t.task("comfy_previous_remove", &comfy_previous_remove, app(), ws);
  t.task("comfy_previous_restore", &comfy_previous_restore, app(), ws);
}

}  // namespace studio
