#pragma once
// The collaboration calls: comments and management notes, tasks and task lists, notifications,
// workflow templates and running flows, an object's comments and who holds its edit lock.
//
// Inputs are checked before anything is sent (kind 0). Lists are "items" arrays of at most 600
// entries (else kind 10) of which refused entries are skipped and 200 kept; the task list is the
// exception: of its first 200 entries, one refused task fails the call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/answer.hpp"
#include "json/engine.hpp"
#include "pelmora/client.hpp"
#include "pelmora/cloud_rules.hpp"
#include "pelmora/team_records.hpp"

namespace pelmora {

// The edit lock that another person holds on an object.
struct CollabLock {
  std::string holder;
  std::string username;
  double expires = 0;
  friend bool operator==(const CollabLock&, const CollabLock&) = default;
};
using LockHolder = CollabLock;

// A new task: texts empty when not given.
struct NewTask {
  std::string title;
  std::string detail;
  std::string kind;           // "task" (the default) or "approval"
  std::string assignee_kind;  // "none" (the default), "user", "assistant" or "role"
  std::string assignee;
  std::string object_type;
  std::string object_id;
  std::optional<std::int64_t> priority;  // clamped to 0..3; 1 when none
  std::optional<std::string> list_id;    // left out unless a valid cloud id
  std::optional<double> due;             // left out unless finite
};

// The task filters, each sent only when not empty (at most 100 bytes each).
struct TaskFilters {
  std::string status;
  std::string assignee;
  std::string kind;
  std::string list_id;
  std::string object_type;
  std::string object_id;
};

// `kind` is "comment" or "management_note"; the body is sent trimmed (at most 2000 characters
// before trimming, not empty after); at most 20 mentions, each a valid cloud id.
ClientResult<void> post_comment(const CloudClient& c, std::string_view object_type, std::string_view object_id,
                                std::string_view body, std::string_view kind, const std::vector<std::string>& mentions);
ClientResult<CollabTask> create_task(const CloudClient& c, const NewTask& task);
ClientResult<std::vector<CollabTask>> fetch_tasks(const CloudClient& c, const TaskFilters& filters);
ClientResult<std::vector<TaskListItem>> fetch_task_lists(const CloudClient& c);
// The tenant's notifications; "unread" is always sent. The unread count is the answer's integer
// of at least 1, else 0.
ClientResult<NotificationsView> fetch_collab_notifications(const CloudClient& c, bool unread);
ClientResult<std::vector<WorkflowTemplate>> fetch_workflow_templates(const CloudClient& c);
ClientResult<std::vector<WorkflowFlow>> fetch_workflow_flows(const CloudClient& c);
ClientResult<CommentsView> fetch_comments(const CloudClient& c, std::string_view object_type, std::string_view object_id);
// None when nobody holds the lock ("lock" missing, null or not an object).
ClientResult<std::optional<CollabLock>> fetch_lock(const CloudClient& c, std::string_view object_type,
                                                   std::string_view object_id);

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::CollabLock> {
  using T = pelmora::CollabLock;
  static constexpr auto desc = pjson::record<T>(
      "LockHolder", pjson::Unknown::Skip, PELMORA_F(T, holder, pjson::answer(pcr::text_lf<100>)),
      PELMORA_F(T, username, pjson::answer(pcr::text_lf<100>)), PELMORA_F(T, expires, pjson::answer(pcr::finite)));
};
