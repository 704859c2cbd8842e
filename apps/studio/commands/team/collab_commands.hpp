#pragma once
// The collaboration commands of the selected brand: presence, edit locks and authors; comments and
// the person's notifications; workflow templates and flows; task lists and tasks. Everything lives
// on the cloud service: each command opens the session, checks its arguments ("server.invalid_origin"
// and nothing sent on a refusal), sends one or two requests and answers bounded records. Failures go
// through the collaboration kind table ("collab.refused", "collab.changed").

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "pelmora/collab_calls.hpp"
#include "records/collab_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

template <class T>
using CollabResult = core::Result<T, CommandError>;

CollabResult<std::vector<pelmora::PresenceEntry>> collab_here(workspace::Workspace& ws, Secrets& secrets, ObjectRef request);
CollabResult<void> collab_leave(workspace::Workspace& ws, Secrets& secrets, ObjectRef request);
CollabResult<std::optional<pelmora::CollabLock>> collab_lock_take(workspace::Workspace& ws, Secrets& secrets, ObjectRef request);
CollabResult<std::optional<pelmora::CollabLock>> collab_lock_of(workspace::Workspace& ws, Secrets& secrets, ObjectRef request);
CollabResult<void> collab_lock_release(workspace::Workspace& ws, Secrets& secrets, ObjectRef request);
CollabResult<std::map<std::string, pelmora::AuthorInfo>> collab_authors(workspace::Workspace& ws, Secrets& secrets);

CollabResult<pelmora::CommentsView> collab_comments(workspace::Workspace& ws, Secrets& secrets, ObjectRef request);
CollabResult<pelmora::CommentsView> collab_comment_add(workspace::Workspace& ws, Secrets& secrets, NewComment request);
CollabResult<pelmora::CommentsView> collab_comment_edit(workspace::Workspace& ws, Secrets& secrets, EditComment request);
CollabResult<pelmora::NotificationsView> collab_notifications(workspace::Workspace& ws, Secrets& secrets, bool unread_only);
// Emits "collab-notifications" with the unread count the mark answered.
CollabResult<pelmora::NotificationsView> collab_notifications_read(workspace::Workspace& ws, Secrets& secrets, AppHandle& app,
                                                                  ReadNotifications request);

CollabResult<WorkflowsView> collab_workflows(workspace::Workspace& ws, Secrets& secrets);
CollabResult<std::vector<pelmora::WorkflowTemplate>> collab_template_save(workspace::Workspace& ws, Secrets& secrets, SaveTemplate request);
CollabResult<std::vector<pelmora::WorkflowFlow>> collab_flow_start(workspace::Workspace& ws, Secrets& secrets, StartFlow request);
CollabResult<std::vector<pelmora::WorkflowFlow>> collab_flow_cancel(workspace::Workspace& ws, Secrets& secrets, std::string id);

CollabResult<std::vector<pelmora::TaskListItem>> collab_task_lists(workspace::Workspace& ws, Secrets& secrets);
CollabResult<std::vector<pelmora::TaskListItem>> collab_task_list_create(workspace::Workspace& ws, Secrets& secrets, NewList request);
CollabResult<std::vector<pelmora::CollabTask>> collab_tasks(workspace::Workspace& ws, Secrets& secrets, TaskQuery query);
CollabResult<pelmora::CollabTask> collab_task_create(workspace::Workspace& ws, Secrets& secrets, NewTask request);
CollabResult<pelmora::CollabTask> collab_task_change(workspace::Workspace& ws, Secrets& secrets, ChangeTask request);
CollabResult<pelmora::CollabTask> collab_task_lease(workspace::Workspace& ws, Secrets& secrets, std::string id);

void register_collab_commands(CommandTable& t);

}  // namespace studio
