/*
 * Exposes template installation to the page, for one template or for all that the brand lacks,
 * leaving the copying to the template context.
 */
#include "commands/library/library_commands.hpp"

#include "context/templates/library_templates.hpp"
#include "lib/command_table.hpp"

namespace studio {

core::Result<void, CommandError> library_template_install(workspace::Workspace& ws, const std::string& template_id) {
  // Only the single install resolves the scope here; the bulk install passes the whole workspace
  // on. A failed lookup returns its own error and nothing is installed.
  auto where = library_scope(ws);
  if (!where) return refusal(where.error());
  return install_library_template(ws, where->scope, template_id);
}

core::Result<std::uint64_t, CommandError> library_template_install_all(workspace::Workspace& ws) {
  return install_all_library_templates(ws);
}

void register_library_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  t.task("library_template_install", &library_template_install, ws, arg<std::string>("templateId"));
  t.task("library_template_install_all", &library_template_install_all, ws);
}

}  // namespace studio
