#pragma once
// The brand identity commands: they read and edit the selected brand's identity.

#include "context/brand/brand_identity.hpp"

namespace studio {

class CommandTable;

void register_identity_commands(CommandTable& t);

}  // namespace studio
