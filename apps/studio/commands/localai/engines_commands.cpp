/*
 * Answers the page's calls about image engines, licence answers and the picture route, leaving the
 * work to the context functions and turning their errors into refusals. Both saving commands store
 * first and emit the image engine event last, so a refused save announces nothing. The
 * registration binds the managed workspace and the call's named arguments to these functions.
 */
#include "commands/localai/engines_commands.hpp"

#include "context/common/cloud_context.hpp"
#include "context/localai/comfy_setting.hpp"
#include "lib/command_table.hpp"

namespace studio {

core::Result<EnginesView, CommandError> image_engines_view(workspace::Workspace& ws) { return image_engines_page(ws); }

core::Result<EnginesView, CommandError> licence_situation_set(AppHandle& app, workspace::Workspace& ws,
                                                              const imageai::Situation& situation) {
  // The answers are filed under a scope key built from origin, tenant and brand, so a current
  // cloud context must exist before anything is stored.
  auto context = current_cloud_context(ws);
  if (!context) return refusal(context.error());
  auto scope = build_scope_key(context->origin, context->tenant_id, context->brand_id);
  if (!scope) return refusal(ipc::IpcError::BrandUnavailable);
  if (auto stored = store_licence_situation(ws, *scope, situation); !stored) return refusal(stored.error());
  // The page is built after the store so that it reflects the new answers, and before the event,
  // so a page that fails to build returns its error without an event.
  auto page = image_engines_page(ws);
  if (!page) return refusal(page.error());
  emit_image_engine(app);
  return page;
}

RouteView image_route_read(workspace::Workspace& ws) { return image_route_view(ws); }

core::Result<RouteView, CommandError> image_route_save(AppHandle& app, workspace::Workspace& ws,
                                                       const EngineChoice& choice) {
  auto view = save_engine_choice(ws, choice);
  if (!view) return refusal(view.error());
  emit_image_engine(app);
  return view;
}

// Both arguments are ignored; a caller gets BackgroundUnavailable whatever it passes.
core::Result<void, CommandError> remove_background(const std::string&, const std::optional<std::string>&) {
  return refusal(ipc::IpcError::BackgroundUnavailable);
}

void register_engines_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  // The commands keep the modules the command set lists them under.
  t.begin_module("image_engines");
  t.task("image_engines_view", &image_engines_view, ws);
  t.task("licence_situation_set", &licence_situation_set, app("app"), ws, arg<imageai::Situation>("situation"));
  t.begin_module("image_route");
  t.task("image_route_read", &image_route_read, ws);
  t.task("image_route_save", &image_route_save, app("app"), ws, arg<EngineChoice>("choice"));
  t.begin_module("image");
  t.task("remove_background", &remove_background, arg<std::string>("imagePath"),
         arg<std::optional<std::string>>("outputPath"));
}

}  // namespace studio
