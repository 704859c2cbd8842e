/*
 * Exposes the text writers as commands: each function passes its state and request on unchanged
 * and returns the writer's result or error as it is.
 */
#include "commands/posts/copy_commands.hpp"

#include "lib/command_table.hpp"

namespace studio {

core::Result<PlaceTexts, CommandError> write_texts(workspace::Workspace& ws, Secrets& secrets, models::RoutingHost& host,
                                                   PlaceTextsRequest request) {
  // The request is this function's own copy, handed on as a named object.
  return write_place_texts(ws, secrets, host, request);
}

core::Result<SiteArticle, CommandError> write_site_article(workspace::Workspace& ws, Secrets& secrets,
                                                           models::RoutingHost& host, ArticleRequest request) {
  return write_article(ws, secrets, host, request);
}

// Both commands take the same three states in the same order, followed by their own request type.
void register_copy_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  const auto secrets = state<Secrets>("secrets");
  const auto host = state<models::RoutingHost>("routing");
  t.task("write_texts", &write_texts, ws, secrets, host, arg<PlaceTextsRequest>("request"));
  t.task("write_site_article", &write_site_article, ws, secrets, host, arg<ArticleRequest>("request"));
}

}  // namespace studio
