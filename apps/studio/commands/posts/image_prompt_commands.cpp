/*
 * Binds the prompt writer's functions to the command table and holds no logic of its own.
 */
#include "commands/posts/image_prompt_commands.hpp"

#include "lib/command_table.hpp"
#include "models/measure.hpp"
#include "models/routes.hpp"

namespace studio {

void register_image_prompt_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  const auto engines = state<ImageEngines>("image_engines");
  t.task("photo_prompt_refine", &photo_prompt_refine, ws, state<Secrets>("secrets"),
         state<models::RoutingHost>("routing"), engines, arg<RefineRequest>("request"));
  // Needs no secrets or routing host, unlike the refinement above.
  t.task("photo_prompt_target", &photo_prompt_target, ws, engines);
}

}  // namespace studio
