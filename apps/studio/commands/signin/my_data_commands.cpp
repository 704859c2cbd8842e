#include "commands/signin/my_data_commands.hpp"

#include "context/common/cloud_command.hpp"
#include "core/try.hpp"
#include "json/indented.hpp"
#include "lib/command_table.hpp"
#include "pelmora/client.hpp"

namespace studio {

core::Result<std::string, CommandError> export_my_data(workspace::Workspace& ws, Secrets& secrets) {
  // The value tree keeps its members in key order, so the text lists them ascending whatever order
  // the service sent.
  return on_cloud(ws, secrets, [](const pelmora::CloudClient& client) -> pelmora::ClientResult<std::string> {
    auto answer = PELMORA_TRY(pelmora::send_and_read_json(client, pelmora::HttpRequest("GET", pelmora::me_api_url(client, "export"))));
    return pjson::value_to_indented_text(answer);
  });
}

void register_my_data_commands(CommandTable& t) {
  t.task("export_my_data", &export_my_data, state<workspace::Workspace>("workspace"), state<Secrets>("secrets"));
}

}  // namespace studio
