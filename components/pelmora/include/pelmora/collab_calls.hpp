#pragma once
// The collaboration calls: comments and management notes, tasks and task lists, notifications,
// workflow templates and running flows, an object's comments and who holds its edit lock.
//
// Inputs are checked before anything is sent (kind 0). Lists are "items" arrays of at most 600
// entries (else kind 10) of which refused entries are skipped and 200 kept; the task list is the
// exception: of its first 200 entries, one refused task fails the call.

#include <cstdint>
#include <atomic>
#include <map>
#include <memory>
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
struct TaskFilters;
using TaskQuery = TaskFilters;
struct TaskFilters {
  std::string status;
  std::string assignee;
  std::string kind;
  std::string list_id;
  std::string object_type;
  std::string object_id;
};

// Who created and last changed one of the brand's objects.
struct AuthorInfo {
  std::string created_name;
  std::string updated_name;
  double created = 0;
  double updated = 0;
  friend bool operator==(const AuthorInfo&, const AuthorInfo&) = default;
};
using Authorship = AuthorInfo;

// A partial change of one task, as the page sends it and as it is sent on: what is none is left as
// it is (and left out of the body).
struct TaskChange {
  std::int64_t expected_revision = 0;
  std::optional<std::string> title;
  std::optional<std::string> detail;
  std::optional<std::string> status;
  std::optional<std::int64_t> priority;
  std::optional<double> due;
  bool clear_due = false;
  std::optional<std::string> assignee_kind;
  std::optional<std::string> assignee;
};
using TaskPatch = TaskChange;

// One step of a workflow template as the page sends it (the assignee flat).
struct Step {
  std::string title;
  std::string assignee_kind;
  std::string assignee;
  std::optional<std::uint32_t> due_days;
  bool approval = false;
};

// The steps as the service takes them: {"approval", "assignee": {"id", "kind"}, "due_days" (at most
// 365, only when given), "title" (trimmed)}, members in key order.
nlohmann::json workflow_steps_json(const std::vector<Step>& steps);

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

// The writes and reads of the collaboration commands below check nothing: the commands check their
// arguments first (object references included).

// One answer of the tenant's change feed: at most 500 readable changes of an "items" array of at
// most 600 (else kind 10); "head" and "next" integers, else 0.
struct ChangesPage {
  std::vector<CollabChange> items;
  std::int64_t head = 0;
  std::int64_t next = 0;
};
// GET the tenant's "changes" with "after" (-1 for none), "wait" 25 and "business", held by the
// service up to 25 s: given up after 40 s, or within a second once `cancel` holds true.
ClientResult<ChangesPage> fetch_changes(const CloudClient& c, std::int64_t after,
                                        std::shared_ptr<const std::atomic<bool>> cancel);

// PUT "presence" {"object_type", "object_id"}: "here", an array of at most 600, entries without a
// cloud id skipped, 200 kept.
ClientResult<std::vector<PresenceEntry>> announce_presence(const CloudClient& c, std::string_view object_type,
                                                           std::string_view object_id);
ClientResult<void> leave_presence(const CloudClient& c, std::string_view object_type, std::string_view object_id);
ClientResult<void> take_lock(const CloudClient& c, std::string_view object_type, std::string_view object_id);
ClientResult<void> release_lock(const CloudClient& c, std::string_view object_type, std::string_view object_id);
// GET "authors": "items" an object of at most 2000 members; members named by a cloud id, by name.
ClientResult<std::map<std::string, AuthorInfo>> fetch_authors(const CloudClient& c);
// DELETE "comments/<id>" without a body (no body given), else PATCH {"body"}.
ClientResult<void> edit_comment(const CloudClient& c, std::string_view id, const std::optional<std::string>& body);
// POST the tenant's "notifications/read" {"ids", "all"}: the answer's unread count (0 unless an
// integer above 0).
ClientResult<std::int64_t> mark_notifications_read(const CloudClient& c, const std::vector<std::string>& ids, bool all);
// POST "workflows/templates" (no id) or PUT "workflows/templates/<id>" {"name", "steps"}; the answer
// must name a cloud id.
ClientResult<void> save_workflow_template(const CloudClient& c, const std::optional<std::string>& id,
                                          std::string_view name, const std::vector<Step>& steps);
// POST "workflows/flows" {"template_id", "subject_type", "subject_id"}; the answer must name a cloud id.
ClientResult<void> start_flow(const CloudClient& c, std::string_view template_id, std::string_view subject_type,
                              std::string_view subject_id);
ClientResult<void> cancel_flow(const CloudClient& c, std::string_view id);
// POST "task-lists" {"title", "kind"}; the answer must name a cloud id.
ClientResult<void> create_task_list(const CloudClient& c, std::string_view title, std::string_view kind);
// PATCH "tasks/<id>" with the change: the answer's "task".
ClientResult<CollabTask> change_task(const CloudClient& c, std::string_view id, const TaskChange& change);
// POST "tasks/<id>/lease" without a body: the answer's "task".
ClientResult<CollabTask> lease_task(const CloudClient& c, std::string_view id);

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::CollabLock> {
  using T = pelmora::CollabLock;
  static constexpr auto desc = pjson::record<T>(
      "LockHolder", pjson::Unknown::Skip, PELMORA_F(T, holder, pjson::answer(pcr::text_lf<100>)),
      PELMORA_F(T, username, pjson::answer(pcr::text_lf<100>)), PELMORA_F(T, expires, pjson::answer(pcr::finite)));
};

template <>
struct pjson::Describe<pelmora::AuthorInfo> {
  using T = pelmora::AuthorInfo;
  static constexpr auto desc = pjson::record<T>(
      "AuthorInfo", pjson::Unknown::Skip, PELMORA_F(T, created_name, pjson::answer(pcr::text_lf<100>)),
      PELMORA_F(T, updated_name, pjson::answer(pcr::text_lf<100>)), PELMORA_F(T, created, pjson::answer(pcr::any_number)),
      PELMORA_F(T, updated, pjson::answer(pcr::any_number)));
};

template <>
struct pjson::Describe<pelmora::TaskChange> {
  using T = pelmora::TaskChange;
  static constexpr auto desc = pjson::record<T>(
      "TaskChange", pjson::Unknown::Skip, PELMORA_F(T, expected_revision),
      PELMORA_F(T, title, pjson::optional_default, pjson::skip_if_none),
      PELMORA_F(T, detail, pjson::optional_default, pjson::skip_if_none),
      PELMORA_F(T, status, pjson::optional_default, pjson::skip_if_none),
      PELMORA_F(T, priority, pjson::optional_default, pjson::skip_if_none),
      PELMORA_F(T, due, pjson::optional_default, pjson::skip_if_none), PELMORA_F(T, clear_due, pjson::defaulted),
      PELMORA_F(T, assignee_kind, pjson::optional_default, pjson::skip_if_none),
      PELMORA_F(T, assignee, pjson::optional_default, pjson::skip_if_none));
};

template <>
struct pjson::Describe<pelmora::Step> {
  using T = pelmora::Step;
  static constexpr auto desc =
      pjson::record<T>("Step", pjson::Unknown::Skip, PELMORA_F(T, title), PELMORA_F(T, assignee_kind),
                       PELMORA_F(T, assignee), PELMORA_F(T, due_days, pjson::optional_default), PELMORA_F(T, approval));
};

template <>
struct pjson::Describe<pelmora::NewTask> {
  using T = pelmora::NewTask;
  static constexpr auto desc = pjson::record<T>(
      "NewTask", pjson::Unknown::Skip, PELMORA_F(T, title), PELMORA_F(T, detail, pjson::defaulted),
      PELMORA_F(T, kind, pjson::defaulted), PELMORA_F(T, list_id, pjson::optional_default),
      PELMORA_F(T, priority, pjson::optional_default), PELMORA_F(T, due, pjson::optional_default),
      PELMORA_F(T, assignee_kind, pjson::defaulted), PELMORA_F(T, assignee, pjson::defaulted),
      PELMORA_F(T, object_type, pjson::defaulted), PELMORA_F(T, object_id, pjson::defaulted));
};

template <>
struct pjson::Describe<pelmora::TaskFilters> {
  using T = pelmora::TaskFilters;
  static constexpr auto desc = pjson::record<T>(
      "TaskQuery", pjson::Unknown::Skip, PELMORA_F(T, status, pjson::defaulted), PELMORA_F(T, assignee, pjson::defaulted),
      PELMORA_F(T, kind, pjson::defaulted), PELMORA_F(T, list_id, pjson::defaulted),
      PELMORA_F(T, object_type, pjson::defaulted), PELMORA_F(T, object_id, pjson::defaulted));
};
