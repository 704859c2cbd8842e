// The steps on the person's access, the brand's team, its shared tasks, comments and activity, the
// phone line and the support desk: read from the cloud and, for the team's writes, sent there.
#include <cmath>
#include <limits>

#include "context/common/access.hpp"
#include "context/assistant/step_groups.hpp"
#include "core/text.hpp"
#include "lib/errors/cloud.hpp"
#include "pelmora/account_calls.hpp"
#include "pelmora/activity_calls.hpp"
#include "pelmora/collab_calls.hpp"
#include "pelmora/team_calls.hpp"

namespace studio {
namespace {

using agent::call_index;

// The words of `text` joined by single spaces.
std::string single_spaced(std::string_view text) {
  std::string out;
  for (std::string_view word : core::split_white_space(text)) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  }
  return out;
}

// A cloud time as whole seconds: cut toward zero, held inside the 64-bit range (not a number: 0).
std::int64_t whole_seconds(double at) noexcept {
  if (std::isnan(at)) return 0;
  constexpr double top = 9223372036854775807.0;  // rounds up to 2^63
  if (at >= top) return std::numeric_limits<std::int64_t>::max();
  if (at <= -top) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(at);
}

// The access read afresh; a refresh that reports a failure fails the step with that code.
StepOutcome access_permissions(StepFrame& f) {
  BrandAccessView view = access_refresh_body(f.ctx.ws, f.ctx.secrets);
  if (view.error) return core::unexpected(ipc::ipc_error_from_code(*view.error));
  return make_result<ResultKind::Access>(AccessResult{std::move(view.brand), std::move(view.access.roles),
                                                      std::move(view.access.permissions),
                                                      std::move(view.access.human_only), view.access.level});
}

// The first `count` items, each as the fixed row `row` makes of it.
template <class T, class Row>
nlohmann::json rows_of(const std::vector<T>& items, std::size_t count, Row row) {
  nlohmann::json out = nlohmann::json::array();
  for (std::size_t i = 0; i < items.size() && i < count; ++i) out.push_back(row(items[i]));
  return out;
}

StepOutcome team_members(StepFrame& f) {
  return on_cloud(f, &cloud_error_to_ipc, [](const pelmora::CloudClient& c) {
    return pelmora::fetch_team_members(c).transform([](pelmora::TeamMembersView view) {
      TeamMembersResult r;
      for (const auto& m : view.members) r.members.push_back({m.username, m.role, m.source});
      r.can_manage = view.can_manage;
      return make_result<ResultKind::Team>(std::move(r));
    });
  });
}

StepOutcome team_notifications(StepFrame& f) {
  return on_cloud(f, &collab_error_to_ipc, [](const pelmora::CloudClient& c) {
    return pelmora::fetch_collab_notifications(c, true).transform([](pelmora::NotificationsView view) {
      TeamNoticesResult r;
      r.unread = view.unread;
      for (std::size_t i = 0; i < view.items.size() && i < 20; ++i)
        r.items.push_back({view.items[i].kind, view.items[i].title});
      return make_result<ResultKind::TeamNotices>(std::move(r));
    });
  });
}

// The person's tickets as [reference, subject, category, status]; ids, kinds and times stay out.
StepOutcome support_tickets(StepFrame& f) {
  return on_cloud(f, &cloud_error_to_ipc, [](const pelmora::CloudClient& c) {
    return pelmora::fetch_my_tickets(c).transform([](pelmora::TicketPage page) {
      return make_result<ResultKind::Tickets>(
          TicketsResult{page.waiting_for_me, rows_of(page.items, 20, [](const pelmora::Ticket& t) {
                          return nlohmann::json::array({t.reference, t.subject, t.category, t.status});
                        })});
    });
  });
}

// Only a text for the person to send from the support page: nothing is checked, kept or sent.
StepOutcome support_ticket_draft(const agent::TicketDraftArgs& a) {
  return make_result<ResultKind::TicketDraft>(
      TicketDraftResult{single_spaced(a.subject), std::string(core::trim_white_space(a.body)), a.kind});
}

// The query's words single-spaced and the first six hits as [id, title, excerpt].
StepOutcome help_search(StepFrame& f, const agent::HelpArgs& a) {
  return on_cloud(f, &cloud_error_to_ipc, [&](const pelmora::CloudClient& c) {
    return pelmora::search_help(c, a.query).transform([&](pelmora::HelpSearch found) {
      return make_result<ResultKind::HelpHits>(
          HelpHitsResult{single_spaced(a.query), rows_of(found.hits, 6, [](const pelmora::HelpHit& h) {
                           return nlohmann::json::array({h.id, h.title, h.snippet});
                         }),
                         found.confident});
    });
  });
}

// The brand's latest twenty log entries (the paging mark is dropped).
StepOutcome activity_recent(StepFrame& f) {
  return on_cloud(f, &cloud_error_to_ipc, [](const pelmora::CloudClient& c) {
    pelmora::AuditLogQuery query;
    query.limit = 20;
    return pelmora::fetch_audit_log(c, query).transform([](pelmora::AuditPageView page) {
      ActivityResult r;
      for (std::size_t i = 0; i < page.items.size() && i < 20; ++i) {
        const pelmora::AuditEntry& e = page.items[i];
        r.items.push_back({whole_seconds(e.at), e.username, e.action, e.result, e.via});
      }
      return make_result<ResultKind::Activity>(std::move(r));
    });
  });
}

std::string assignee_of(const pelmora::CollabTask& t) {
  if (t.assignee_kind == "user") return t.assignee;
  if (t.assignee_kind == "none" || t.assignee_kind.empty()) return "";
  return t.assignee_kind + ":" + t.assignee;
}

// The team's tasks under the step's status and assignee; the first thirty in the service's order.
StepOutcome team_tasks(StepFrame& f, const agent::TeamTasksArgs& a) {
  return on_cloud(f, &collab_error_to_ipc, [&](const pelmora::CloudClient& c) {
    pelmora::TaskFilters filters;
    filters.status = a.status;
    filters.assignee = a.assignee;
    return pelmora::fetch_tasks(c, filters).transform([](std::vector<pelmora::CollabTask> tasks) {
      TeamTasksResult r;
      for (std::size_t i = 0; i < tasks.size() && i < 30; ++i) {
        const pelmora::CollabTask& t = tasks[i];
        r.items.push_back({t.id, t.title, t.status, t.kind, assignee_of(t), t.revision});
      }
      return make_result<ResultKind::TeamTasks>(std::move(r));
    });
  });
}

// A task or an approval request sent as the page's form sends it, without priority, list or due
// time; the service call checks it before sending.
StepOutcome create_team_task(StepFrame& f, pelmora::NewTask task, std::string what) {
  return on_cloud(f, &collab_error_to_ipc, [&](const pelmora::CloudClient& c) {
    return pelmora::create_task(c, task).transform([&](pelmora::CollabTask created) {
      return make_result<ResultKind::TeamWritten>(TeamWrittenResult{std::move(what), std::move(created.id)});
    });
  });
}

StepOutcome team_task_create(StepFrame& f, const agent::TeamTaskArgs& a) {
  pelmora::NewTask task;
  task.title = a.title;
  task.detail = a.detail;
  task.kind = "task";
  task.assignee_kind = a.assignee_kind;
  task.assignee = a.assignee;
  return create_team_task(f, std::move(task), "task");
}

StepOutcome team_approval_request(StepFrame& f, const agent::ApprovalRequestArgs& a) {
  pelmora::NewTask task;
  task.title = a.title;
  task.kind = "approval";
  task.assignee_kind = a.assignee_kind;
  task.assignee = a.assignee;
  task.object_type = a.object_type;
  task.object_id = a.object_id;
  return create_team_task(f, std::move(task), "approval_request");
}

// A plain comment without mentions; the written id is the commented object's.
StepOutcome team_comment_add(StepFrame& f, const agent::CommentArgs& a) {
  return on_cloud(f, &collab_error_to_ipc, [&](const pelmora::CloudClient& c) {
    return pelmora::post_comment(c, a.object_type, a.object_id, a.body, "comment", {}).transform([&] {
      return make_result<ResultKind::TeamWritten>(TeamWrittenResult{"comment", a.object_id});
    });
  });
}

// The phone line's state; its held actions are left out when their read fails.
StepOutcome phone_line(StepFrame& f) {
  return on_cloud(f, &cloud_error_to_ipc, [](const pelmora::CloudClient& c) {
    return pelmora::fetch_phone_hub(c).transform(
        [](pelmora::PhoneHub hub) { return make_result<ResultKind::PhoneLine>(PhoneLineResult{std::move(hub)}); });
  });
}

StepOutcome phone_team(StepFrame& f) {
  return on_cloud(f, &cloud_error_to_ipc, [](const pelmora::CloudClient& c) {
    return pelmora::fetch_node_authority(c).transform([](pelmora::NodeAuthority chart) {
      return make_result<ResultKind::PhoneTeam>(PhoneTeamResult{std::move(chart)});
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
      return help_search(f, get<call_index("help.search")>(call));
    case call_index("support.ticket_draft"):
      return support_ticket_draft(get<call_index("support.ticket_draft")>(call));
    case call_index("activity.recent"):
      return activity_recent(f);
    case call_index("team.tasks"):
      return team_tasks(f, get<call_index("team.tasks")>(call));
    case call_index("team.task.create"):
      return team_task_create(f, get<call_index("team.task.create")>(call));
    case call_index("team.approval.request"):
      return team_approval_request(f, get<call_index("team.approval.request")>(call));
    case call_index("team.comment.add"):
      return team_comment_add(f, get<call_index("team.comment.add")>(call));
    case call_index("phone.line"):
      return phone_line(f);
    case call_index("phone.team"):
      return phone_team(f);
    default:
      return std::nullopt;
  }
}

}  // namespace studio
