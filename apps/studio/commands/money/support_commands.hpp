#pragma once
// The support commands: the help centre, the AI support assistant and its hand-over to staff,
// staged attachments, and the rating of a ticket.

namespace studio {

class CommandTable;

void register_support_commands(CommandTable& t);

}  // namespace studio
