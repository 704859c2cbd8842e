#pragma once
// The research page's commands for the selected brand: reads of the open web (a public channel,
// one page) and the brand's research kept in the cloud (competitors, findings, account figures),
// every cloud request marked as made by the assistant.

namespace studio {

class CommandTable;

void register_research_commands(CommandTable& t);

}  // namespace studio
