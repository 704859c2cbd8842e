#pragma once
// The caption commands over the caption writer, and the developer's model key.

#include "context/posts/caption_writer.hpp"

namespace studio {

class CommandTable;

void register_content_commands(CommandTable& t);

}  // namespace studio
