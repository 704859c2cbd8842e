#pragma once
// Web search with the person's own key: the key kept in the secret store, its status, and the
// search itself for the selected brand.

namespace studio {

class CommandTable;

void register_web_search_commands(CommandTable& t);

}  // namespace studio
