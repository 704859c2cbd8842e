#include "pelmora/collab_calls.hpp"

#include <algorithm>
#include <cmath>

#include "calls.hpp"
#include "core/text.hpp"
#include "pelmora/reading.hpp"

namespace pelmora {
namespace {

using core::unexpected;
using K = ClientErrorKind;

struct CommentBody {
  std::string object_type;
  std::string object_id;
  std::string body;
  std::string kind;
  std::vector<std::string> mentions;
};

struct TaskBody {
  std::string title;
  std::string detail;
  std::string kind;
  std::string assignee_kind;
  std::string assignee;
  std::string object_type;
  std::string object_id;
  std::int64_t priority = 1;
  std::optional<std::string> list_id;
  std::optional<double> due;
};

// A text that is not empty once trimmed and has at most `max` characters before.
bool is_filled_text(std::string_view text, std::size_t max) {
  return !core::trim_white_space(text).empty() && core::scalar_count(text) <= max;
}

std::string trimmed(std::string_view text) { return std::string(core::trim_white_space(text)); }

// The "items" of a collaboration list: at most 600, refused ones skipped, 200 kept.
template <class T>
ClientResult<std::vector<T>> items_of(const nlohmann::json& answer) {
  return calls::read_kept<T, 600, 200>(answer, "items");
}

calls::Query object_query(std::string_view type, std::string_view id) {
  return {{"object_type", std::string(type)}, {"object_id", std::string(id)}};
}

}  // namespace
}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::CommentBody> {
  using T = pelmora::CommentBody;
  static constexpr auto desc = pjson::record<T>("CommentBody", pjson::Unknown::Skip, PELMORA_F(T, object_type),
                                                PELMORA_F(T, object_id), PELMORA_F(T, body), PELMORA_F(T, kind),
                                                PELMORA_F(T, mentions));
};

template <>
struct pjson::Describe<pelmora::TaskBody> {
  using T = pelmora::TaskBody;
  static constexpr auto desc = pjson::record<T>(
      "TaskBody", pjson::Unknown::Skip, PELMORA_F(T, title), PELMORA_F(T, detail), PELMORA_F(T, kind),
      PELMORA_F(T, assignee_kind), PELMORA_F(T, assignee), PELMORA_F(T, object_type), PELMORA_F(T, object_id),
      PELMORA_F(T, priority), PELMORA_F(T, list_id, pjson::skip_if_none), PELMORA_F(T, due, pjson::skip_if_none));
};

namespace pelmora {

ClientResult<void> post_comment(const CloudClient& c, std::string_view object_type, std::string_view object_id,
                                std::string_view body, std::string_view kind, const std::vector<std::string>& mentions) {
  if (!is_collab_object_type(object_type, object_id) || (kind != "comment" && kind != "management_note") ||
      !is_filled_text(body, 2000) || mentions.size() > 20 ||
      !std::all_of(mentions.begin(), mentions.end(), [](const std::string& m) { return is_valid_cloud_id(m); }))
    return unexpected(K::InvalidOrigin);
  CommentBody request{std::string(object_type), std::string(object_id), trimmed(body), std::string(kind), mentions};
  auto answer = send_and_read_json(c, calls::json_request("POST", business_api_url(c, "comments"), request));
  if (!answer) return unexpected(answer.error());
  return {};
}

ClientResult<CollabTask> create_task(const CloudClient& c, const NewTask& task) {
  const std::string kind = task.kind.empty() ? "task" : task.kind;
  const std::string assignee_kind = task.assignee_kind.empty() ? "none" : task.assignee_kind;
  const bool ok = is_filled_text(task.title, 200) && (kind == "task" || kind == "approval") &&
                  str_in_list(assignee_kind, {"none", "user", "assistant", "role"}) &&
                  (kind != "approval" || assignee_kind == "user" || assignee_kind == "role") &&
                  (task.object_type.empty() || is_collab_object_type(task.object_type, task.object_id));
  if (!ok) return unexpected(K::InvalidOrigin);
  TaskBody body{trimmed(task.title), task.detail, kind, assignee_kind, task.assignee, task.object_type,
                task.object_id, std::clamp<std::int64_t>(task.priority.value_or(1), 0, 3), std::nullopt, std::nullopt};
  if (task.list_id && is_valid_cloud_id(*task.list_id)) body.list_id = task.list_id;
  if (task.due && std::isfinite(*task.due)) body.due = task.due;
  auto answer = send_and_read_json(c, calls::json_request("POST", business_api_url(c, "tasks"), body));
  if (!answer) return unexpected(answer.error());
  const nlohmann::json* created = member(*answer, "task");
  if (created == nullptr) return unexpected(K::InvalidResponse);
  return read_collab_task(*created);
}

ClientResult<std::vector<CollabTask>> fetch_tasks(const CloudClient& c, const TaskFilters& filters) {
  calls::Query query;
  const std::pair<const char*, const std::string*> named[] = {
      {"status", &filters.status},           {"assignee", &filters.assignee},       {"kind", &filters.kind},
      {"list_id", &filters.list_id},         {"object_type", &filters.object_type}, {"object_id", &filters.object_id}};
  for (const auto& [name, value] : named) {
    if (value->size() > 100) return unexpected(K::InvalidOrigin);
    if (!value->empty()) query.emplace_back(name, *value);
  }
  auto answer = send_and_read_json(c, calls::get(business_api_url(c, "tasks"), std::move(query)));
  if (!answer) return unexpected(answer.error());
  auto items = json_array_max600(*answer, "items");
  if (!items) return unexpected(items.error());
  std::vector<CollabTask> tasks;
  for (std::size_t i = 0; i < (*items)->size() && i < 200; ++i) {
    auto task = read_collab_task((**items)[i]);
    if (!task) return unexpected(task.error());
    tasks.push_back(std::move(*task));
  }
  return tasks;
}

ClientResult<std::vector<TaskListItem>> fetch_task_lists(const CloudClient& c) {
  return calls::send_read(c, calls::get(business_api_url(c, "task-lists")), &items_of<TaskListItem>);
}

ClientResult<NotificationsView> fetch_collab_notifications(const CloudClient& c, bool unread) {
  auto answer = send_and_read_json(c, calls::get(tenant_api_url(c, "notifications"), {{"unread", calls::flag_text(unread)}}));
  if (!answer) return unexpected(answer.error());
  auto items = items_of<CollabNotification>(*answer);
  if (!items) return unexpected(items.error());
  return NotificationsView{std::move(*items), static_cast<std::int64_t>(json_positive_int(member(*answer, "unread")))};
}

ClientResult<std::vector<WorkflowTemplate>> fetch_workflow_templates(const CloudClient& c) {
  return calls::send_read(c, calls::get(business_api_url(c, "workflows/templates")), &items_of<WorkflowTemplate>);
}

ClientResult<std::vector<WorkflowFlow>> fetch_workflow_flows(const CloudClient& c) {
  return calls::send_read(c, calls::get(business_api_url(c, "workflows/flows")), &items_of<WorkflowFlow>);
}

ClientResult<CommentsView> fetch_comments(const CloudClient& c, std::string_view object_type, std::string_view object_id) {
  if (!is_collab_object_type(object_type, object_id)) return unexpected(K::InvalidOrigin);
  auto answer = send_and_read_json(c, calls::get(business_api_url(c, "comments"), object_query(object_type, object_id)));
  if (!answer) return unexpected(answer.error());
  auto items = items_of<CollabComment>(*answer);
  if (!items) return unexpected(items.error());
  const nlohmann::json* can_note = member(*answer, "can_note");
  return CommentsView{std::move(*items), can_note != nullptr && can_note->is_boolean() && can_note->get<bool>()};
}

ClientResult<std::optional<CollabLock>> fetch_lock(const CloudClient& c, std::string_view object_type,
                                                   std::string_view object_id) {
  if (!is_collab_object_type(object_type, object_id)) return unexpected(K::InvalidOrigin);
  auto answer = send_and_read_json(c, calls::get(business_api_url(c, "locks"), object_query(object_type, object_id)));
  if (!answer) return unexpected(answer.error());
  const nlohmann::json* lock = member(*answer, "lock");
  if (lock == nullptr || !lock->is_object()) return std::optional<CollabLock>();
  return pjson::from_answer<CollabLock>(*lock);
}

}  // namespace pelmora
