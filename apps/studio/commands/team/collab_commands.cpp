/*
 * Carries the collaboration requests to the cloud client and turns its results into command
 * results. Every command starts with cloud_call, so a session error wins over a bad argument and
 * is returned unchanged. Local argument checks, where a command has them, come next and answer
 * through bad_argument before the client is called. Most commands that change a list then fetch it
 * again and answer the fresh one, so a failure of that second call is reported although the change
 * was already made.
 */
#include "commands/team/collab_commands.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "context/common/access.hpp"
#include "core/text.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/cloud.hpp"
#include "lib/managed_state.hpp"
#include "pelmora/reading.hpp"
#include "lib/native_events.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;

// Common ending of the commands: a client error goes through collab_error_to_ipc, a value is moved
// out. The void case needs its own branch because there is no value to move, as in collab_leave.
template <class T>
CollabResult<T> mapped(pelmora::ClientResult<T> result) {
  if (!result) return refusal(collab_error_to_ipc(result.error()));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*result);
}

// The one refusal for arguments rejected here, whichever field was wrong.
core::Unexpected<CommandError> bad_argument() { return refusal(Ipc::ServerInvalidOrigin); }

// Type and id are judged together, since both go to the same client check.
bool is_object(const ObjectRef& r) { return pelmora::is_collab_object_type(r.object_type, r.object_id); }

// Not blank once trimmed, at most `max` characters before.
bool is_filled(std::string_view text, std::size_t max) {
  // Blankness is judged on the trimmed text but length on the text as given: with a limit of 200,
  // a title of 199 letters and two trailing spaces counts 201 and is refused, although it would
  // fit once trimmed.
  return !core::trim_white_space(text).empty() && core::scalar_count(text) <= max;
}
std::string trimmed(std::string_view text) { return std::string(core::trim_white_space(text)); }

bool valid_id(std::string_view id) { return pelmora::is_valid_cloud_id(id); }

}  // namespace

// ---- presence, locks, authors

CollabResult<std::vector<pelmora::PresenceEntry>> collab_here(workspace::Workspace& ws, Secrets& secrets, ObjectRef request) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  if (!is_object(request)) return bad_argument();
  return mapped(pelmora::announce_presence(*c, request.object_type, request.object_id));
}

CollabResult<void> collab_leave(workspace::Workspace& ws, Secrets& secrets, ObjectRef request) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  if (!is_object(request)) return bad_argument();
  return mapped(pelmora::leave_presence(*c, request.object_type, request.object_id));
}

CollabResult<std::optional<pelmora::CollabLock>> collab_lock_take(workspace::Workspace& ws, Secrets& secrets,
                                                                  ObjectRef request) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  if (!is_object(request)) return bad_argument();
  // The first call is used only for its failure; the lock answered comes from the second one. If
  // that fetch fails, the command fails even though the lock was taken.
  if (auto taken = pelmora::take_lock(*c, request.object_type, request.object_id); !taken)
    return refusal(collab_error_to_ipc(taken.error()));
  return mapped(pelmora::fetch_lock(*c, request.object_type, request.object_id));
}

CollabResult<std::optional<pelmora::CollabLock>> collab_lock_of(workspace::Workspace& ws, Secrets& secrets,
                                                                ObjectRef request) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  // Only reads: unlike collab_lock_take, it does not try to take the lock.
  return mapped(pelmora::fetch_lock(*c, request.object_type, request.object_id));
}

CollabResult<void> collab_lock_release(workspace::Workspace& ws, Secrets& secrets, ObjectRef request) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  if (!is_object(request)) return bad_argument();
  return mapped(pelmora::release_lock(*c, request.object_type, request.object_id));
}

CollabResult<std::map<std::string, pelmora::AuthorInfo>> collab_authors(workspace::Workspace& ws, Secrets& secrets) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  return mapped(pelmora::fetch_authors(*c));
}

// ---- comments and notifications

CollabResult<pelmora::CommentsView> collab_comments(workspace::Workspace& ws, Secrets& secrets, ObjectRef request) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  return mapped(pelmora::fetch_comments(*c, request.object_type, request.object_id));
}

CollabResult<pelmora::CommentsView> collab_comment_add(workspace::Workspace& ws, Secrets& secrets, NewComment request) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  // post_comment checks the object, kind, body and mentions itself (kind 0 for a refusal).
  if (auto posted = pelmora::post_comment(*c, request.object_type, request.object_id, request.body, request.kind,
                                          request.mentions);
      !posted)
    return refusal(collab_error_to_ipc(posted.error()));
  // The answer is the object's comments as the service now holds them, not just the new one.
  return mapped(pelmora::fetch_comments(*c, request.object_type, request.object_id));
}

CollabResult<pelmora::CommentsView> collab_comment_edit(workspace::Workspace& ws, Secrets& secrets, EditComment request) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  // The object is checked before the change is sent: its list is the answer, and a change made
  // for a reference that cannot be listed would be reported as a failure.
  if (!pelmora::is_collab_object_type(request.object_type, request.object_id) || !valid_id(request.id))
    return bad_argument();
  // Stays empty when the request has no body, so edit_comment can tell an absent body from a given
  // one. A body that is given but blank is refused, not treated as absent.
  std::optional<std::string> body;
  if (request.body) {
    if (!is_filled(*request.body, 2000)) return bad_argument();
    body = trimmed(*request.body);
  }
  if (auto edited = pelmora::edit_comment(*c, request.id, body); !edited)
    return refusal(collab_error_to_ipc(edited.error()));
  return mapped(pelmora::fetch_comments(*c, request.object_type, request.object_id));
}

CollabResult<pelmora::NotificationsView> collab_notifications(workspace::Workspace& ws, Secrets& secrets, bool unread_only) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  return mapped(pelmora::fetch_collab_notifications(*c, unread_only));
}

CollabResult<pelmora::NotificationsView> collab_notifications_read(workspace::Workspace& ws, Secrets& secrets,
                                                                  AppHandle& app, ReadNotifications request) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  // At most 200 ids, and one malformed id refuses the whole request. An empty list passes, because
  // all_of is true for no elements, which lets a request rely on its all flag alone.
  if (request.ids.size() > 200 || !std::all_of(request.ids.begin(), request.ids.end(), [](const std::string& id) { return valid_id(id); }))
    return bad_argument();
  auto unread = pelmora::mark_notifications_read(*c, request.ids, request.all);
  if (!unread) return refusal(collab_error_to_ipc(unread.error()));
  // Emitted before the list is fetched, so listeners get the new count even if that fetch fails.
  emit_event(app, events::collab_notifications, *unread);
  // False asks for the read notifications too; with true, the ones just marked would drop out of
  // the answer.
  return mapped(pelmora::fetch_collab_notifications(*c, false));
}

// ---- workflows

CollabResult<WorkflowsView> collab_workflows(workspace::Workspace& ws, Secrets& secrets) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  // Two calls make up one view, and a failure of either refuses it whole: templates are not
  // answered without flows.
  auto templates = pelmora::fetch_workflow_templates(*c);
  if (!templates) return refusal(collab_error_to_ipc(templates.error()));
  auto flows = pelmora::fetch_workflow_flows(*c);
  if (!flows) return refusal(collab_error_to_ipc(flows.error()));
  return WorkflowsView{std::move(*templates), std::move(*flows)};
}

CollabResult<std::vector<pelmora::WorkflowTemplate>> collab_template_save(workspace::Workspace& ws, Secrets& secrets,
                                                                         SaveTemplate request) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  // A template needs a name and 1 to 12 steps, each with a title that is not blank and has at most
  // 200 characters. The id is optional and is checked only when given.
  if (core::trim_white_space(request.name).empty() || request.steps.empty() || request.steps.size() > 12 ||
      core::scalar_count(request.name) > 200 ||
      !std::all_of(request.steps.begin(), request.steps.end(), [](const Step& s) { return is_filled(s.title, 200); }) ||
      (request.id && !valid_id(*request.id)))
    return bad_argument();
  // The name is sent trimmed, the steps as they came.
  if (auto saved = pelmora::save_workflow_template(*c, request.id, trimmed(request.name), request.steps); !saved)
    return refusal(collab_error_to_ipc(saved.error()));
  return mapped(pelmora::fetch_workflow_templates(*c));
}

CollabResult<std::vector<pelmora::WorkflowFlow>> collab_flow_start(workspace::Workspace& ws, Secrets& secrets,
                                                                  StartFlow request) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  // An empty subject_type skips the object check, so a flow can start without a subject; any other
  // type must form a valid reference with subject_id.
  if (!valid_id(request.template_id) ||
      (!request.subject_type.empty() && !pelmora::is_collab_object_type(request.subject_type, request.subject_id)))
    return bad_argument();
  if (auto started = pelmora::start_flow(*c, request.template_id, request.subject_type, request.subject_id); !started)
    return refusal(collab_error_to_ipc(started.error()));
  return mapped(pelmora::fetch_workflow_flows(*c));
}

CollabResult<std::vector<pelmora::WorkflowFlow>> collab_flow_cancel(workspace::Workspace& ws, Secrets& secrets,
                                                                   std::string id) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  // The id is the only argument, and it is checked before the cancel is sent.
  if (!valid_id(id)) return bad_argument();
  if (auto cancelled = pelmora::cancel_flow(*c, id); !cancelled)
    return refusal(collab_error_to_ipc(cancelled.error()));
  return mapped(pelmora::fetch_workflow_flows(*c));
}

// ---- task lists and tasks

CollabResult<std::vector<pelmora::TaskListItem>> collab_task_lists(workspace::Workspace& ws, Secrets& secrets) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  return mapped(pelmora::fetch_task_lists(*c));
}

CollabResult<std::vector<pelmora::TaskListItem>> collab_task_list_create(workspace::Workspace& ws, Secrets& secrets,
                                                                        NewList request) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  // The kind must be exactly one of the two words; the title follows the rule of is_filled and is
  // sent trimmed.
  if (!is_filled(request.title, 200) || !pelmora::str_in_list(request.kind, {"list", "board"})) return bad_argument();
  if (auto created = pelmora::create_task_list(*c, trimmed(request.title), request.kind); !created)
    return refusal(collab_error_to_ipc(created.error()));
  return mapped(pelmora::fetch_task_lists(*c));
}

CollabResult<std::vector<pelmora::CollabTask>> collab_tasks(workspace::Workspace& ws, Secrets& secrets, TaskQuery query) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  // The query goes to the client as given; its fields are not checked here.
  return mapped(pelmora::fetch_tasks(*c, query));
}

CollabResult<pelmora::CollabTask> collab_task_create(workspace::Workspace& ws, Secrets& secrets, NewTask request) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  // One call that answers the new task itself, so there is no list to fetch again. The fields are
  // left to create_task.
  return mapped(pelmora::create_task(*c, request));
}

CollabResult<pelmora::CollabTask> collab_task_change(workspace::Workspace& ws, Secrets& secrets, ChangeTask request) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  const TaskChange& change = request.change;
  // The caller must name the revision it expects, starting at 1; a 0 is refused. Status and
  // assignee kind are optional, so each is compared with its allowed words only when present.
  if (!valid_id(request.id) || change.expected_revision < 1 ||
      (change.status && !pelmora::str_in_list(*change.status, {"open", "doing", "done", "cancelled"})) ||
      (change.assignee_kind && !pelmora::str_in_list(*change.assignee_kind, {"none", "user", "assistant", "role"})))
    return bad_argument();
  // The whole change is passed on, expected_revision included, and the changed task is the answer.
  return mapped(pelmora::change_task(*c, request.id, change));
}

CollabResult<pelmora::CollabTask> collab_task_lease(workspace::Workspace& ws, Secrets& secrets, std::string id) {
  auto c = cloud_call(ws, secrets);
  if (!c) return refusal(c.error());
  if (!valid_id(id)) return bad_argument();
  // Answers the task as lease_task returns it, without a second fetch.
  return mapped(pelmora::lease_task(*c, id));
}

// Binds each command name to its function. The bindings after the function follow the order of its
// parameters, so a changed signature needs the same change here.
void register_collab_commands(CommandTable& t) {
  using W = workspace::Workspace;
  // The two state bindings are made once and reused by every registration below.
  const auto ws = state<W>("workspace");
  const auto secrets = state<Secrets>("secrets");
  t.task("collab_here", &collab_here, ws, secrets, arg<ObjectRef>("request"));
  t.task("collab_leave", &collab_leave, ws, secrets, arg<ObjectRef>("request"));
  t.task("collab_lock_take", &collab_lock_take, ws, secrets, arg<ObjectRef>("request"));
  t.task("collab_lock_of", &collab_lock_of, ws, secrets, arg<ObjectRef>("request"));
  t.task("collab_lock_release", &collab_lock_release, ws, secrets, arg<ObjectRef>("request"));
  t.task("collab_authors", &collab_authors, ws, secrets);
  t.task("collab_comments", &collab_comments, ws, secrets, arg<ObjectRef>("request"));
  t.task("collab_comment_add", &collab_comment_add, ws, secrets, arg<NewComment>("request"));
  t.task("collab_comment_edit", &collab_comment_edit, ws, secrets, arg<EditComment>("request"));
  t.task("collab_notifications", &collab_notifications, ws, secrets, arg<bool>("unreadOnly"));
  // The app handle stands before the request here because the function takes it in that place, to
  // emit its event.
  t.task("collab_notifications_read", &collab_notifications_read, ws, secrets, app(), arg<ReadNotifications>("request"));
  t.task("collab_workflows", &collab_workflows, ws, secrets);
  t.task("collab_template_save", &collab_template_save, ws, secrets, arg<SaveTemplate>("request"));
  t.task("collab_flow_start", &collab_flow_start, ws, secrets, arg<StartFlow>("request"));
  t.task("collab_flow_cancel", &collab_flow_cancel, ws, secrets, arg<std::string>("id"));
  t.task("collab_task_lists", &collab_task_lists, ws, secrets);
  t.task("collab_task_list_create", &collab_task_list_create, ws, secrets, arg<NewList>("request"));
  t.task("collab_tasks", &collab_tasks, ws, secrets, arg<TaskQuery>("query"));
  t.task("collab_task_create", &collab_task_create, ws, secrets, arg<NewTask>("request"));
  t.task("collab_task_change", &collab_task_change, ws, secrets, arg<ChangeTask>("request"));
  t.task("collab_task_lease", &collab_task_lease, ws, secrets, arg<std::string>("id"));
}

}  // namespace studio
