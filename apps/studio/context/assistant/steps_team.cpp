// The steps on the person's access, the brand's team and the support desk, read from the cloud.
#include "context/access.hpp"
#include "context/assistant/step_groups.hpp"
#include "lib/error_conversions.hpp"
#include "pelmora/account_calls.hpp"
#include "pelmora/collab_calls.hpp"
#include "pelmora/team_calls.hpp"

namespace studio {
namespace {

using agent::call_index;

// The access read afresh; a refresh that reports a failure fails the step with that code.
StepOutcome access_permissions(StepFrame& f) {
  BrandAccessView view = access_refresh_body(f.ctx.ws, f.ctx.secrets);
  if (view.error) return core::unexpected(ipc::ipc_error_from_code(*view.error));
  return make_result<ResultKind::Access>(AccessResult{std::move(view.brand), std::move(view.access.roles),
                                                      std::move(view.access.permissions),
                                                      std::move(view.access.human_only), view.access.level});
}

template <class T>
nlohmann::json first_of(const std::vector<T>& items, std::size_t count) {
  nlohmann::json out = nlohmann::json::array();
  for (std::size_t i = 0; i < items.size() && i < count; ++i) out.push_back(pjson::to_value(items[i]));
  return out;
}

StepOutcome team_members(StepFrame& f) {
  return on_cloud(f, &client_kind_to_ipc_error, [](const pelmora::CloudClient& c) {
    return pelmora::fetch_team_members(c).transform([](pelmora::TeamMembersView view) {
      TeamMembersResult r;
      for (const auto& m : view.members) r.members.push_back({{"username", m.username}, {"role", m.role}, {"source", m.source}});
      r.can_manage = view.can_manage;
      return make_result<ResultKind::Team>(std::move(r));
    });
  });
}

StepOutcome team_notifications(StepFrame& f) {
  return on_cloud(f, &collab_kind_to_ipc_error, [](const pelmora::CloudClient& c) {
    return pelmora::fetch_collab_notifications(c, true).transform([](pelmora::NotificationsView view) {
      TeamNoticesResult r;
      r.unread = view.unread;
      for (std::size_t i = 0; i < view.items.size() && i < 20; ++i)
        r.items.push_back({{"kind", view.items[i].kind}, {"title", view.items[i].title}});
      return make_result<ResultKind::TeamNotices>(std::move(r));
    });
  });
}

StepOutcome support_tickets(StepFrame& f) {
  return on_cloud(f, &client_kind_to_ipc_error, [](const pelmora::CloudClient& c) {
    return pelmora::fetch_my_tickets(c).transform([](pelmora::TicketPage page) {
      return make_result<ResultKind::Tickets>(TicketsResult{page.waiting_for_me, first_of(page.items, 20)});
    });
  });
}

StepOutcome help_search(StepFrame& f, const agent::HelpArgs& a) {
  return on_cloud(f, &client_kind_to_ipc_error, [&](const pelmora::CloudClient& c) {
    return pelmora::search_help(c, a.query).transform([&](pelmora::HelpSearch found) {
      return make_result<ResultKind::HelpHits>(HelpHitsResult{a.query, first_of(found.hits, 6), found.confident});
    });
  });
}

}  // namespace

std::optional<StepOutcome> team_step(StepFrame& f, const agent::ToolCall& call) {
  switch (call.index()) {
    case call_index("access.permissions"):
      return access_permissions(f);
    case call_index("team.members"):
      return team_members(f);
    case call_index("team.notifications"):
      return team_notifications(f);
    case call_index("support.tickets"):
      return support_tickets(f);
    case call_index("help.search"):
      return help_search(f, std::get<call_index("help.search")>(call));
    default:
      return std::nullopt;
  }
}

}  // namespace studio
