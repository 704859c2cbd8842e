// A new brand in one of the person's tenants. The session is opened for the tenant named in the
// call, as the cached brand list knows it, not for the selected brand.

#include "commands/money/wallet_commands.hpp"

#include "context/common/session.hpp"
#include "context/common/settings.hpp"
#include "core/runtime.hpp"
#include "core/try.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/cloud.hpp"
#include "pelmora/money_calls.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

core::Result<std::string, CommandError> brand_create(workspace::Workspace& ws, Secrets& secrets, std::string tenant_id,
                                                     std::string name) {
  auto stored = workspace::get_setting<std::vector<Brand>>(ws, kBrandsKey);
  std::optional<Brand> found;
  if (stored && *stored)
    for (Brand& b : **stored)
      if (b.tenant_id == tenant_id) {
        found = std::move(b);
        break;
      }
  if (!found) return core::unexpected(ipc::IpcError::ServerForbidden);
  auto server = PELMORA_TRY(load_server_url(ws));
  auto origin = pelmora::parse_server_origin(server);
  if (!origin) return core::unexpected(ipc::IpcError::ServerInvalidOrigin);
  auto token = PELMORA_TRY(read_session_token(secrets, *origin));
  auto client = pelmora::open_cloud_session(core::Runtime::global(), std::move(token), *origin, found->tenant_id, found->id);
  if (!client) return core::unexpected(cloud_error_to_ipc(client.error()));
  auto id = pelmora::create_business(*client, name);
  if (!id) return core::unexpected(cloud_error_to_ipc(id.error()));
  return std::move(*id);
}

}  // namespace

void register_wallet_commands(CommandTable& t) {
  t.task("brand_create", &brand_create, state<workspace::Workspace>("workspace"), state<Secrets>("secrets"),
         arg<std::string>("tenantId"), arg<std::string>("name"));
}

}  // namespace studio
