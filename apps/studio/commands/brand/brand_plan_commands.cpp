// The brand's plan on the cloud service: add-ons, storage, allowances, upcoming renewals, and the
// switches of automatic renewal. One request each on the selected brand's client; nothing is kept.

#include "commands/brand/brand_plan_commands.hpp"

#include "context/common/cloud_command.hpp"
#include "lib/command_table.hpp"
#include "lib/studio_secrets.hpp"
#include "pelmora/account_calls.hpp"
#include "pelmora/brand_plan.hpp"
#include "lib/native_events.hpp"

namespace studio {
namespace {

// The lambda takes tenant and business by reference. They are this function's own copies and live
// until on_cloud has returned its result, so the callable must not be kept beyond that call; the
// same holds for the commands below.
core::Result<std::vector<pelmora::AddOn>, CommandError> brand_addons(workspace::Workspace& ws, Secrets& secrets,
                                                                     std::string tenant, std::string business) {
  return on_cloud(ws, secrets, [&](const pelmora::CloudClient& c) { return pelmora::fetch_brand_addons(c, tenant, business); });
}

core::Result<pelmora::BrandStorageView, CommandError> brand_storage(workspace::Workspace& ws, Secrets& secrets,
                                                                    std::string tenant, std::string business) {
  return on_cloud(ws, secrets, [&](const pelmora::CloudClient& c) { return pelmora::fetch_brand_storage(c, tenant, business); });
}

// What the command and its view call promises, the client fetches as allowances.
core::Result<pelmora::BrandPromisesView, CommandError> brand_promises(workspace::Workspace& ws, Secrets& secrets,
                                                                      std::string tenant, std::string business) {
  return on_cloud(ws, secrets,
                   [&](const pelmora::CloudClient& c) { return pelmora::fetch_brand_allowances(c, tenant, business); });
}

// The one read here without a tenant or business: it asks across whatever the client's account
// covers, and only the number of days narrows it.
core::Result<pelmora::RenewalsView, CommandError> renewals_upcoming(workspace::Workspace& ws, Secrets& secrets,
                                                                    std::uint32_t days) {
  return on_cloud(ws, secrets, [&](const pelmora::CloudClient& c) { return pelmora::fetch_upcoming_renewals(c, days); });
}

// Switches automatic renewal of the plan itself; addon_auto_renew does the same for one add-on of
// the same business.
core::Result<void, CommandError> plan_auto_renew(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, bool on,
                                                 std::string tenant, std::string business) {
  auto done = on_cloud(ws, secrets,
                        [&](const pelmora::CloudClient& c) { return pelmora::set_plan_auto_renew(c, tenant, business, on); });
  // Only a successful switch announces account_changed, so listeners do not reload after a request
  // that changed nothing. The error still reaches the caller through done.
  if (done) emit_event(app, events::account_changed);
  return done;
}

// Takes the same path as plan_auto_renew, with the add-on's name as one more key of the request.
core::Result<void, CommandError> addon_auto_renew(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, bool on,
                                                  std::string tenant, std::string business, std::string addon) {
  auto done = on_cloud(ws, secrets, [&](const pelmora::CloudClient& c) {
    return pelmora::set_addon_auto_renew(c, tenant, business, addon, on);
  });
  // The event is the same as for the plan, so a listener cannot tell from its name which of the
  // two switches was changed.
  if (done) emit_event(app, events::account_changed);
  return done;
}

}  // namespace

// The bindings after each function pointer follow the order of that function's parameters. The two
// switches take "on" before "tenant" and "business", so a parameter moved in a function has to
// move here as well.
void register_brand_plan_commands(CommandTable& t) {
  // Built once and reused, as every command here takes the workspace and the secrets, in that
  // order.
  const auto ws = state<workspace::Workspace>("workspace");
  const auto secrets = state<Secrets>("secrets");
  t.task("brand_addons", &brand_addons, ws, secrets, arg<std::string>("tenant"), arg<std::string>("business"));
  t.task("brand_storage", &brand_storage, ws, secrets, arg<std::string>("tenant"), arg<std::string>("business"));
  t.task("brand_promises", &brand_promises, ws, secrets, arg<std::string>("tenant"), arg<std::string>("business"));
  t.task("renewals_upcoming", &renewals_upcoming, ws, secrets, arg<std::uint32_t>("days"));
  t.task("plan_auto_renew", &plan_auto_renew, app(), ws, secrets, arg<bool>("on"), arg<std::string>("tenant"),
         arg<std::string>("business"));
  t.task("addon_auto_renew", &addon_auto_renew, app(), ws, secrets, arg<bool>("on"), arg<std::string>("tenant"),
         arg<std::string>("business"), arg<std::string>("addon"));
}

}  // namespace studio
