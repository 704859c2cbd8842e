// Orders paid in the person's browser: a cart is quoted, paid (from the wallet, or at the bank's
// page opened in the browser while the order awaits payment), cancelled, read and listed.

#include "commands/money/orders_commands.hpp"

#include "context/common/cloud_command.hpp"
#include "context/common/session.hpp"
#include "core/try.hpp"
#include "lib/command_table.hpp"
#include "pelmora/account_calls.hpp"
#include "pelmora/money_calls.hpp"
#include "lib/native_events.hpp"

namespace studio {
namespace {

using pelmora::CloudClient;
using pelmora::Order;
template <class T>
using Res = core::Result<T, CommandError>;


// Opens the bank's page of an order in the browser. The address is checked again here: only an
// https page with a plain host, no fragment and at most 2048 bytes is opened.
Res<void> open_checkout_url(AppHandle& app, const Order& order) {
  if (!pelmora::is_checkout_url(order.checkout_url)) return core::unexpected(ipc::IpcError::OrderGatewayUnreachable);
  auto* opener = app.state().try_get<UrlOpener>();
  if (opener == nullptr || !opener->open(order.checkout_url))
    return core::unexpected(ipc::IpcError::ConnectionBrowserFailed);
  return {};
}

Res<Order> cart_quote(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, std::vector<pelmora::CartLine> lines,
                      std::string idem) {
  return on_cloud_announce(app, events::account_changed, ws, secrets,
                           [&](const CloudClient& c) { return pelmora::quote_cart(c, lines, idem); });
}

Res<Order> cart_checkout(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, std::string id) {
  auto order = on_cloud_announce(app, events::account_changed, ws, secrets,
                                 [&](const CloudClient& c) { return pelmora::pay_order(c, id); });
  if (!order) return order;
  if (order->status == "awaiting_payment")
    PELMORA_TRY(open_checkout_url(app, *order));
  return order;
}

Res<void> cart_back_to_bank(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, std::string id) {
  auto order = PELMORA_TRY(on_cloud(ws, secrets, [&](const CloudClient& c) { return pelmora::fetch_order(c, id); }));
  if (order.status != "awaiting_payment") return core::unexpected(ipc::IpcError::OrderQuoteExpired);
  return open_checkout_url(app, order);
}

Res<Order> cart_cancel(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, std::string id) {
  return on_cloud_announce(app, events::account_changed, ws, secrets,
                           [&](const CloudClient& c) { return pelmora::cancel_order(c, id); });
}

Res<Order> orders_get(workspace::Workspace& ws, Secrets& secrets, std::string id) {
  return on_cloud(ws, secrets, [&](const CloudClient& c) { return pelmora::fetch_order(c, id); });
}

Res<pelmora::OrderPage> orders_list(workspace::Workspace& ws, Secrets& secrets, std::optional<double> before) {
  return on_cloud(ws, secrets, [&](const CloudClient& c) { return pelmora::fetch_orders(c, before); });
}

}  // namespace

void register_orders_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  const auto secrets = state<Secrets>("secrets");
  t.task("cart_quote", &cart_quote, app(), ws, secrets, arg<std::vector<pelmora::CartLine>>("lines"),
         arg<std::string>("idem"));
  t.task("cart_checkout", &cart_checkout, app(), ws, secrets, arg<std::string>("id"));
  t.task("cart_back_to_bank", &cart_back_to_bank, app(), ws, secrets, arg<std::string>("id"));
  t.task("cart_cancel", &cart_cancel, app(), ws, secrets, arg<std::string>("id"));
  t.task("orders_get", &orders_get, ws, secrets, arg<std::string>("id"));
  t.task("orders_list", &orders_list, ws, secrets, arg<std::optional<double>>("before"));
}

}  // namespace studio
