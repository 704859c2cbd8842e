#pragma once
// The brand plan commands: add-ons, promises, storage, upcoming renewals and automatic renewal.

namespace studio {

class CommandTable;

void register_brand_plan_commands(CommandTable& t);

}  // namespace studio
