/*
 * Registers the research page's six commands, but defines only the two that read the open web.
 * Those two take the brand's scope and pass it with the request to the web services; the four
 * cloud commands are bound to functions declared in the included headers.
 */
#include "commands/web/research_commands.hpp"

#include "context/web/research_cloud.hpp"
#include "context/web/web_services.hpp"
#include "lib/command_table.hpp"
#include "lib/managed_state.hpp"

namespace studio {
namespace {

// A scope error ends the command before the channel is read. The scope goes along with network and
// name, so the read is made for one brand.
core::Result<webread::PublicRead, CommandError> research_public(workspace::Workspace& ws, WebServices& web,
                                                                std::string network, std::string who) {
  auto scope = web_scope(ws);
  if (!scope) return refusal(scope.error());
  return read_public_for_brand(web, *scope, network, who);
}

// Same order as `research_public`: scope first, then the read, here through the page cache.
core::Result<webread::PageRead, CommandError> research_read_page(workspace::Workspace& ws, WebServices& web,
                                                                 std::string url) {
  auto scope = web_scope(ws);
  if (!scope) return refusal(scope.error());
  return read_page_cached(web, *scope, url);
}

}  // namespace

void register_research_commands(CommandTable& t) {
  t.task("research_public", &research_public, state<workspace::Workspace>("workspace"), state<WebServices>("web"),
         arg<std::string>("network"), arg<std::string>("who"));
  t.task("research_read_page", &research_read_page, state<workspace::Workspace>("workspace"), state<WebServices>("web"),
         arg<std::string>("url"));
  // Shared by the four registrations below; each of those handlers must take workspace and secrets
  // first, then its own argument if it has one.
  const auto ws = state<workspace::Workspace>("workspace");
  const auto secrets = state<Secrets>("secrets");
  t.task("research_overview", &research_overview, ws, secrets);
  t.task("research_account_insights", &research_account_insights, ws, secrets);
  t.task("research_add_finding", &research_add_finding, ws, secrets, arg<pelmora::FindingInput>("finding"));
  t.task("research_add_competitor", &research_add_competitor, ws, secrets, arg<pelmora::CompetitorInput>("competitor"));
}

}  // namespace studio
