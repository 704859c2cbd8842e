/*
 * Opens and closes the panel window. Both open commands obtain an address from panel_ticket, for
 * the path they want, and hand it to open_panel_window, whose failure becomes the command's
 * refusal.
 */
#include "commands/signin/panel_commands.hpp"

#include "context/common/cloud_context.hpp"
#include "lib/command_table.hpp"

namespace studio {

core::Result<void, CommandError> open_panel(AppHandle& app, const std::string& server_url,
                                                      workspace::Workspace& ws, Secrets& secrets) {
  const std::string address = panel_ticket(server_url, "/app/", ws, secrets);
  if (auto opened = open_panel_window(app, address); !opened) return refusal(opened.error());
  return {};
}

core::Result<void, CommandError> open_panel_page(AppHandle& app, const std::string& server_url,
                                                           const std::string& feature, workspace::Workspace& ws,
                                                           Secrets& secrets) {
  // Checked before anything else, so an unknown feature name never reaches the path or the ticket
  // request.
  if (!is_panel_feature(feature)) return refusal(CommandError::PanelInvalidUrl);
  // The page belongs to a tenant and brand, so without a current cloud context the command stops
  // here and no window is opened.
  auto context = current_cloud_context(ws);
  if (!context) return refusal(context.error());
  const std::string path = panel_feature_path(context->tenant_id, context->brand_id, feature);
  const std::string address = panel_ticket(server_url, path, ws, secrets);
  if (auto opened = open_panel_window(app, address); !opened) return refusal(opened.error());
  return {};
}

core::Result<void, CommandError> close_panel(AppHandle& app) {
  auto window = app.get_window(kPanelLabel);
  // Closing when no panel window exists counts as success, so the command can be repeated; only a
  // window that refuses to close is an error.
  if (window && !window->close()) return refusal(CommandError::PanelCloseFailed);
  return {};
}

void register_panel_commands(CommandTable& t) {
  // The bindings stand in the order of the function's parameters, so a change to one signature
  // needs the same change here.
  t.task("open_panel", &open_panel, app(), arg<std::string>("serverUrl"), state<workspace::Workspace>("workspace"),
         state<Secrets>("secrets"));
  t.task("open_panel_page", &open_panel_page, app(), arg<std::string>("serverUrl"), arg<std::string>("feature"),
         state<workspace::Workspace>("workspace"), state<Secrets>("secrets"));
  t.task("close_panel", &close_panel, app());
}

}  // namespace studio
