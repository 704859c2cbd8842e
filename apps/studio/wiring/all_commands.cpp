/*
 * Expands the area list twice, first declaring each module's register function, then calling it on
 * the table straight after begin_module names that module.
 */
#include "wiring/all_commands.hpp"

namespace studio {

#define STUDIO_AREA(domain, module) void register_##module##_commands(CommandTable& table);
#include "commands/areas.def"
#undef STUDIO_AREA

void register_all_commands(CommandTable& table) {
#define STUDIO_AREA(domain, module) \
  table.begin_module(#module);      \
  register_##module##_commands(table);
#include "commands/areas.def"
#undef STUDIO_AREA
}

}  // namespace studio
