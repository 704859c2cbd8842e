#pragma once
// The brand memory commands: the person's brand memory entries, listed and hidden.

namespace studio {

class CommandTable;

void register_brand_memory_commands(CommandTable& t);

}  // namespace studio
