#pragma once
// The photo studio's prompt commands over the backdrop prompt writer.

#include "context/posts/prompt_writer.hpp"

namespace studio {

class CommandTable;

void register_image_prompt_commands(CommandTable& t);

}  // namespace studio
