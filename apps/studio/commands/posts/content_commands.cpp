/*
 * Binds the caption and model key commands to their functions, which are implemented elsewhere;
 * the only logic here is which state and arguments each one receives.
 */
#include "commands/posts/content_commands.hpp"

#include <algorithm>

#include "brand/caption.hpp"
#include "context/common/session.hpp"
#include "context/posts/caption_pro.hpp"
#include "context/common/settings.hpp"
#include "context/brand/brand_book.hpp"
#include "core/text.hpp"
#include "lib/command_table.hpp"

namespace studio {

void register_content_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  const auto secrets = state<Secrets>("secrets");
  // Only the caption writer needs the routing host; the check below works from the workspace and
  // the request alone.
  t.task("generate_caption", &generate_caption, ws, secrets, state<models::RoutingHost>("routing"),
         arg<GenerateCaptionRequest>("request"));
  t.task("check_post_caption", &check_post_caption, ws, arg<CaptionRequest>("request"));
  // Takes neither state nor arguments.
  t.task("get_platform_formats", &get_platform_formats);
  t.task("set_model_key", &set_model_key, ws, secrets, arg<std::string>("key"));
  t.task("model_key_status", &model_key_status, ws, secrets);
  t.task("clear_model_key", &clear_model_key, ws, secrets);
}

}  // namespace studio
