// The tenant's metered usage: the selected brand's quota states, the quota settings, monthly
// statements, usage summaries, and the estimate of planned work against the brand's limits.

#include "commands/money/usage_commands.hpp"

#include "context/common/cloud_command.hpp"
#include "context/common/cloud_context.hpp"
#include "core/try.hpp"
#include "lib/command_table.hpp"
#include "pelmora/account_calls.hpp"
#include "pelmora/money_calls.hpp"

namespace studio {
namespace {

using pelmora::CloudClient;
template <class T>
using Res = core::Result<T, CommandError>;

// usage_estimate makes the same fetch for its limits, but here a failure is returned to the
// caller.
Res<std::vector<pelmora::QuotaRow>> usage_status(workspace::Workspace& ws, Secrets& secrets) {
  return on_cloud(ws, secrets, [](const CloudClient& c) { return pelmora::fetch_usage_status(c); });
}

Res<pelmora::UsageQuotasView> usage_quotas(workspace::Workspace& ws, Secrets& secrets) {
  return on_cloud(ws, secrets, [](const CloudClient& c) { return pelmora::fetch_usage_quotas(c); });
}

Res<std::vector<pelmora::StatementRef>> usage_statements(workspace::Workspace& ws, Secrets& secrets) {
  return on_cloud(ws, secrets, [](const CloudClient& c) { return pelmora::fetch_usage_statements(c); });
}

Res<pelmora::UsageStatementView> usage_statement_make(workspace::Workspace& ws, Secrets& secrets, std::string period) {
  return on_cloud(ws, secrets, [&](const CloudClient& c) { return pelmora::make_usage_statement(c, period); });
}

// Settles which brand the summary covers, then copies the other filters unchanged. A business of
// "b1" is sent as "b1" whatever organisation says; an empty one with organisation false becomes
// the selected brand's id; an empty one with organisation true stays unset.
Res<pelmora::UsageSummaryView> usage_summary(workspace::Workspace& ws, Secrets& secrets, pelmora::UsageQuery query) {
  std::string business = query.business;
  // Only this case needs the selected brand, so a failed context lookup ends the command here and
  // cannot affect a query that names a business or asks for the organisation.
  if (business.empty() && !query.organisation) {
    auto ctx = PELMORA_TRY(current_cloud_context(ws));
    business = ctx.brand_id;
  }
  pelmora::UsageSummaryQuery sent;
  // The organisation flag itself is not copied to sent: leaving business unset is what expresses
  // it, so an empty string must not be stored here.
  if (!business.empty()) sent.business = business;
  sent.by = query.by;
  sent.since = query.since;
  sent.until = query.until;
  sent.kind = query.kind;
  sent.mine = query.mine;
  return on_cloud(ws, secrets, [&](const CloudClient& c) { return pelmora::fetch_usage_summary(c, sent); });
}

// No cloud failure reaches the page: without a session or limits every planned amount is "ok".
std::vector<pelmora::UsageEstimateLine> usage_estimate(workspace::Workspace& ws, Secrets& secrets,
                                                       std::vector<pelmora::WantedUsage> wanted) {
  // Stays empty if either step below fails, and the estimate still runs on it.
  std::vector<pelmora::QuotaRow> limits;
  // The outer test guards *client and the inner one *status; both errors are dropped, which is why
  // the function returns a plain vector and not a Res.
  if (auto client = cloud_call(ws, secrets))
    if (auto status = pelmora::fetch_usage_status(*client)) limits = std::move(*status);
  return pelmora::estimate_each(wanted, limits);
}

}  // namespace

void register_usage_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  const auto secrets = state<Secrets>("secrets");
  t.task("usage_status", &usage_status, ws, secrets);
  t.task("usage_quotas", &usage_quotas, ws, secrets);
  t.task("usage_statements", &usage_statements, ws, secrets);
  t.task("usage_statement_make", &usage_statement_make, ws, secrets, arg<std::string>("period"));
  t.task("usage_summary", &usage_summary, ws, secrets, arg<pelmora::UsageQuery>("query"));
  // Registered like the others although usage_estimate has no error side.
  t.task("usage_estimate", &usage_estimate, ws, secrets, arg<std::vector<pelmora::WantedUsage>>("wanted"));
}

}  // namespace studio
