#pragma once
// The research page's reads of the open web for the selected brand: a public channel and one page.

namespace studio {

class CommandTable;

void register_research_commands(CommandTable& t);

}  // namespace studio
