#pragma once
// The home scene of the day and the desk companion, both kept by the cloud service in the signed-in
// person's own area.

namespace studio {

class CommandTable;

void register_scene_commands(CommandTable& t);

}  // namespace studio
