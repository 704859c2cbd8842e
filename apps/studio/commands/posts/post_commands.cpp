/*
 * Binds the post queue's command names to their handlers, each of which gets the workspace first.
 * Deleting and sending are also given the coordinator, so both work through the same managed
 * state.
 */
#include "commands/posts/post_commands.hpp"

#include "lib/command_table.hpp"

namespace studio {

void register_post_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  const auto coordinator = state<SendCoordinator>("coordinator");
  t.task("add_to_queue", &add_to_queue, ws, arg<NewPost>("request"));
  t.task("add_carousel_to_queue", &add_carousel_to_queue, ws, arg<CarouselQueueRequest>("request"));
  t.task("get_queue", &get_queue, ws, arg<std::string>("brandId"));
  t.task("delete_from_queue", &delete_from_queue, ws, coordinator, arg<std::string>("id"));
  t.task("send_post", &send_post, ws, state<Secrets>("secrets"), coordinator, arg<SendPostRequest>("request"));
}

}  // namespace studio
