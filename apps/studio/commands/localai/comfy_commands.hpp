#pragma once
// The ComfyUI page's commands over the ComfyUI choice.

#include "context/localai/comfy_choice.hpp"

namespace studio {

class CommandTable;

void register_comfy_commands(CommandTable& t);

}  // namespace studio
