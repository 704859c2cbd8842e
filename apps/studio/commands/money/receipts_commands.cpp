// A brand's work receipts, page by page, and a support ticket about one charge.

#include "commands/money/receipts_commands.hpp"

#include "context/common/cloud_command.hpp"
#include "lib/command_table.hpp"
#include "pelmora/money_calls.hpp"

namespace studio {
namespace {

using pelmora::CloudClient;

// The caller names the brand through tenant and business, and before goes on as it came, absent
// included. No page position is kept between calls, so the caller supplies the next bound itself.
core::Result<pelmora::WorkReceiptPage, CommandError> brand_receipts(workspace::Workspace& ws, Secrets& secrets,
                                                                    std::string tenant, std::string business,
                                                                    std::optional<double> before) {
  return on_cloud(ws, secrets,
                  [&](const CloudClient& c) { return pelmora::fetch_work_receipts(c, tenant, business, before); });
}

core::Result<pelmora::TicketRef, CommandError> ticket_from_charge(workspace::Workspace& ws, Secrets& secrets,
                                                                  std::string id, std::string body, bool ai_ok) {
  // The lambda borrows id, body and ai_ok by reference, which holds because the ticket is
  // on_cloud's return value: the call is over before the parameters go.
  return on_cloud(ws, secrets, [&](const CloudClient& c) { return pelmora::open_charge_ticket(c, id, body, ai_ok); });
}

}  // namespace

void register_receipts_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  const auto secrets = state<Secrets>("secrets");
  // Arguments are matched by position, so this order must follow brand_receipts' parameters.
  // tenant and business are both strings, and a swap would still compile.
  t.task("brand_receipts", &brand_receipts, ws, secrets, arg<std::string>("tenant"), arg<std::string>("business"),
         arg<std::optional<double>>("before"));
  t.task("ticket_from_charge", &ticket_from_charge, ws, secrets, arg<std::string>("id"), arg<std::string>("body"),
         arg<bool>("aiOk"));
}

}  // namespace studio
