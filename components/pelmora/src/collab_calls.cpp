/*
 * Makes the calls for working together on objects: comments, tasks, notifications, workflows,
 * presence, locks and the change feed. Most functions build a URL for the current business, send
 * JSON or a query through send_and_read_json, and reduce the answer to a typed value or to plain
 * success. Small body structs with a pjson::Describe define what is sent. Input refused before
 * sending is reported as InvalidOrigin, and an answer of the wrong shape as InvalidResponse.
 */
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

// What create_task sends. The two optional members are left out of the JSON when they are empty,
// while the others are written even as empty strings.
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
  // Emptiness is judged after trimming but length before it: with max 200, a title of 200
  // characters plus one trailing space is refused, although the trimmed title would fit.
  return !core::trim_white_space(text).empty() && core::scalar_count(text) <= max;
}

std::string trimmed(std::string_view text) { return std::string(core::trim_white_space(text)); }

// The "items" of a collaboration list: at most 600, refused ones skipped, 200 kept.
template <class T>
ClientResult<std::vector<T>> items_of(const nlohmann::json& answer) {
  return calls::read_kept<T, 600, 200>(answer, "items");
}

// Names an object in a query in one form, shared by the reads and the deletes.
calls::Query object_query(std::string_view type, std::string_view id) {
  return {{"object_type", std::string(type)}, {"object_id", std::string(id)}};
}

}  // namespace
}  // namespace pelmora

// The specialization belongs to pjson and cannot stand inside namespace pelmora, so that namespace
// is closed here and reopened below. It must also come before the first use that would instantiate
// Describe for this type.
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

// Checks everything before sending: a known object, one of two kinds, a text of at most 2000
// characters that is not blank, and at most 20 mentions that are all cloud ids. One bad mention
// refuses the whole comment. The body is sent trimmed.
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

// An empty kind means "task" and an empty assignee kind means "none". The checks run on these
// filled-in values, so an approval without an assignee kind is refused: somebody has to be able to
// approve it.
ClientResult<CollabTask> create_task(const CloudClient& c, const NewTask& task) {
  const std::string kind = task.kind.empty() ? "task" : task.kind;
  const std::string assignee_kind = task.assignee_kind.empty() ? "none" : task.assignee_kind;
  const bool ok = is_filled_text(task.title, 200) && (kind == "task" || kind == "approval") &&
                  str_in_list(assignee_kind, {"none", "user", "assistant", "role"}) &&
                  (kind != "approval" || assignee_kind == "user" || assignee_kind == "role") &&
                  (task.object_type.empty() || is_collab_object_type(task.object_type, task.object_id));
  if (!ok) return unexpected(K::InvalidOrigin);
  // A missing priority becomes 1 and others are moved into 0 to 3, so 7 is sent as 3 and -2 as 0.
  TaskBody body{trimmed(task.title), task.detail, kind, assignee_kind, task.assignee, task.object_type,
                task.object_id, std::clamp<std::int64_t>(task.priority.value_or(1), 0, 3), std::nullopt, std::nullopt};
  // An invalid list id does not refuse the task; it is left out and the task is created without a
  // list.
  if (task.list_id && is_valid_cloud_id(*task.list_id)) body.list_id = task.list_id;
  // JSON has no form for NaN or infinity, so such a due value is left out as well.
  if (task.due && std::isfinite(*task.due)) body.due = task.due;
  auto answer = send_and_read_json(c, calls::json_request("POST", business_api_url(c, "tasks"), body));
  if (!answer) return unexpected(answer.error());
  const nlohmann::json* created = member(*answer, "task");
  if (created == nullptr) return unexpected(K::InvalidResponse);
  return read_collab_task(*created);
}

// Sends only the filters that are set. A filter longer than 100 bytes stops the call before
// anything is sent.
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
  // Reads at most the first 200 entries. In contrast to the lists read through items_of, one task
  // that cannot be read fails the whole call.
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

// Notifications belong to the tenant, so the URL carries no business id.
ClientResult<NotificationsView> fetch_collab_notifications(const CloudClient& c, bool unread) {
  auto answer = send_and_read_json(c, calls::get(tenant_api_url(c, "notifications"), {{"unread", calls::flag_text(unread)}}));
  if (!answer) return unexpected(answer.error());
  auto items = items_of<CollabNotification>(*answer);
  if (!items) return unexpected(items.error());
  // The unread number is the server's own and not the size of the list, which is cut at 200 and
  // may have skipped entries.
  return NotificationsView{std::move(*items), static_cast<std::int64_t>(json_positive_int(member(*answer, "unread")))};
}

ClientResult<std::vector<WorkflowTemplate>> fetch_workflow_templates(const CloudClient& c) {
  return calls::send_read(c, calls::get(business_api_url(c, "workflows/templates")), &items_of<WorkflowTemplate>);
}

ClientResult<std::vector<WorkflowFlow>> fetch_workflow_flows(const CloudClient& c) {
  return calls::send_read(c, calls::get(business_api_url(c, "workflows/flows")), &items_of<WorkflowFlow>);
}

// The right to write management notes is granted only by a literal true; an absent can_note or one
// of another type counts as no.
ClientResult<CommentsView> fetch_comments(const CloudClient& c, std::string_view object_type, std::string_view object_id) {
  if (!is_collab_object_type(object_type, object_id)) return unexpected(K::InvalidOrigin);
  auto answer = send_and_read_json(c, calls::get(business_api_url(c, "comments"), object_query(object_type, object_id)));
  if (!answer) return unexpected(answer.error());
  auto items = items_of<CollabComment>(*answer);
  if (!items) return unexpected(items.error());
  const nlohmann::json* can_note = member(*answer, "can_note");
  return CommentsView{std::move(*items), can_note != nullptr && can_note->is_boolean() && can_note->get<bool>()};
}

// Keeps a failed call apart from an unlocked object: the first is an error, the second a success
// that holds an empty optional.
ClientResult<std::optional<CollabLock>> fetch_lock(const CloudClient& c, std::string_view object_type,
                                                   std::string_view object_id) {
  if (!is_collab_object_type(object_type, object_id)) return unexpected(K::InvalidOrigin);
  auto answer = send_and_read_json(c, calls::get(business_api_url(c, "locks"), object_query(object_type, object_id)));
  if (!answer) return unexpected(answer.error());
  const nlohmann::json* lock = member(*answer, "lock");
  // An absent lock and a null one both mean that nobody holds the object.
  if (lock == nullptr || !lock->is_object()) return std::optional<CollabLock>();
  return pjson::from_answer<CollabLock>(*lock);
}

}  // namespace pelmora

namespace pelmora {
namespace {

struct ObjectBody {
  std::string object_type;
  std::string object_id;
};
struct CommentEditBody {
  std::string body;
};
// Both members are sent on each call, so a request with all set still carries its list of ids,
// which may be empty.
struct MarkReadBody {
  std::vector<std::string> ids;
  bool all = false;
};
struct FlowBody {
  std::string template_id;
  std::string subject_type;
  std::string subject_id;
};
struct ListBody {
  std::string title;
  std::string kind;
};

}  // namespace
}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::ObjectBody> {
  using T = pelmora::ObjectBody;
  static constexpr auto desc =
      pjson::record<T>("ObjectBody", pjson::Unknown::Skip, PELMORA_F(T, object_type), PELMORA_F(T, object_id));
};
template <>
struct pjson::Describe<pelmora::CommentEditBody> {
  using T = pelmora::CommentEditBody;
  static constexpr auto desc = pjson::record<T>("CommentEditBody", pjson::Unknown::Skip, PELMORA_F(T, body));
};
template <>
struct pjson::Describe<pelmora::MarkReadBody> {
  using T = pelmora::MarkReadBody;
  static constexpr auto desc = pjson::record<T>("MarkReadBody", pjson::Unknown::Skip, PELMORA_F(T, ids), PELMORA_F(T, all));
};
template <>
struct pjson::Describe<pelmora::FlowBody> {
  using T = pelmora::FlowBody;
  static constexpr auto desc = pjson::record<T>("FlowBody", pjson::Unknown::Skip, PELMORA_F(T, template_id),
                                                PELMORA_F(T, subject_type), PELMORA_F(T, subject_id));
};
template <>
struct pjson::Describe<pelmora::ListBody> {
  using T = pelmora::ListBody;
  static constexpr auto desc = pjson::record<T>("ListBody", pjson::Unknown::Skip, PELMORA_F(T, title), PELMORA_F(T, kind));
};

namespace pelmora {
namespace {

// Sends an object as a JSON body; it serves the calls that announce presence and take a lock.
ClientResult<nlohmann::json> send_object(const CloudClient& c, std::string method, std::string_view path,
                                         std::string_view type, std::string_view id) {
  return send_and_read_json(c, calls::json_request(std::move(method), business_api_url(c, path),
                                                   ObjectBody{std::string(type), std::string(id)}));
}

// Keeps only whether the call worked. The answer was still parsed by send_and_read_json, so a 2xx
// answer whose body is not readable JSON is an error here too.
ClientResult<void> drop(ClientResult<nlohmann::json> answer) {
  if (!answer) return unexpected(answer.error());
  return {};
}

// A DELETE whose object goes in the query.
ClientResult<void> delete_object(const CloudClient& c, std::string_view path, std::string_view type, std::string_view id) {
  HttpRequest r("DELETE", business_api_url(c, path));
  r.query = object_query(type, id);
  return drop(send_and_read_json(c, std::move(r)));
}

// The answer's "id", cleaned to 100 characters, must be a cloud id.
ClientResult<void> created_id(ClientResult<nlohmann::json> answer) {
  if (!answer) return unexpected(answer.error());
  // The id is checked and then discarded; callers learn that something was created but not its id.
  // An absent or malformed id means the server did not confirm the creation.
  if (!is_valid_cloud_id(json_clean_text(member(*answer, "id"), 100))) return unexpected(K::InvalidResponse);
  return {};
}

// Shared by the calls that answer with the task as it stands after the change, so the caller needs
// no second request to refresh it.
ClientResult<CollabTask> task_of(ClientResult<nlohmann::json> answer) {
  if (!answer) return unexpected(answer.error());
  const nlohmann::json* task = member(*answer, "task");
  if (task == nullptr) return unexpected(K::InvalidResponse);
  return read_collab_task(*task);
}

}  // namespace

// Builds the steps as JSON for save_workflow_template, keeping their order.
nlohmann::json workflow_steps_json(const std::vector<Step>& steps) {
  // Starting from an explicit array makes an empty list of steps come out as [] and not as null.
  nlohmann::json out = nlohmann::json::array();
  for (const Step& s : steps) {
    // The JSON library turns a braced list into an object only if each element is a pair that
    // starts with a string. An element of another form would turn the step, or its assignee, into
    // an array.
    nlohmann::json step{{"title", trimmed(s.title)},
                        {"approval", s.approval},
                        {"assignee", {{"kind", s.assignee_kind}, {"id", s.assignee}}}};
    // Capped at 365, so 400 is sent as 365. Without a value the key is absent, which differs from
    // sending 0.
    if (s.due_days) step["due_days"] = std::min<std::uint32_t>(*s.due_days, 365);
    out.push_back(std::move(step));
  }
  return out;
}

// The answer to the PUT already holds the presence list, so announcing oneself and seeing who is
// there take one call.
ClientResult<std::vector<PresenceEntry>> announce_presence(const CloudClient& c, std::string_view object_type,
                                                           std::string_view object_id) {
  auto answer = send_object(c, "PUT", "presence", object_type, object_id);
  if (!answer) return unexpected(answer.error());
  return read_presence_list(*answer);
}

ClientResult<void> leave_presence(const CloudClient& c, std::string_view object_type, std::string_view object_id) {
  return delete_object(c, "presence", object_type, object_id);
}

// Success means that the server answered with a 2xx status; a refusal arrives as the error that
// failed_answer_kind picks. The details of the lock are not returned, and fetch_lock reads them.
ClientResult<void> take_lock(const CloudClient& c, std::string_view object_type, std::string_view object_id) {
  return drop(send_object(c, "POST", "locks", object_type, object_id));
}

ClientResult<void> release_lock(const CloudClient& c, std::string_view object_type, std::string_view object_id) {
  return delete_object(c, "locks", object_type, object_id);
}

// Returns the authors by id. More than 2000 entries refuse the whole answer, where the other lists
// here are cut instead.
ClientResult<std::map<std::string, AuthorInfo>> fetch_authors(const CloudClient& c) {
  auto answer = send_and_read_json(c, calls::get(business_api_url(c, "authors")));
  if (!answer) return unexpected(answer.error());
  const nlohmann::json* items = member(*answer, "items");
  if (items == nullptr || !items->is_object() || items->size() > 2000) return unexpected(K::InvalidResponse);
  std::map<std::string, AuthorInfo> out;
  for (const auto& [key, value] : items->items()) {
    if (!is_valid_cloud_id(key)) continue;
    // An id whose details are missing or unreadable stays in the map with a default AuthorInfo, so
    // a lookup still finds it.
    out.emplace(key, value.is_object() ? pjson::from_answer<AuthorInfo>(value).value_or(AuthorInfo{}) : AuthorInfo{});
  }
  return out;
}

// No body means delete, and a body means replace. An empty string is still a body, so it sends a
// PATCH and does not delete the comment.
ClientResult<void> edit_comment(const CloudClient& c, std::string_view id, const std::optional<std::string>& body) {
  const std::string url = business_api_url(c, "comments/" + std::string(id));
  if (!body) return drop(send_and_read_json(c, HttpRequest("DELETE", url)));
  return drop(send_and_read_json(c, calls::json_request("PATCH", url, CommentEditBody{*body})));
}

// Returns the unread number that the server reports after the change, so callers can update their
// count without fetching the list again.
ClientResult<std::int64_t> mark_notifications_read(const CloudClient& c, const std::vector<std::string>& ids, bool all) {
  auto answer = send_and_read_json(c, calls::json_request("POST", tenant_api_url(c, "notifications/read"), MarkReadBody{ids, all}));
  if (!answer) return unexpected(answer.error());
  return static_cast<std::int64_t>(json_positive_int(member(*answer, "unread")));
}

// With an id it replaces that template by PUT; without one it creates a template by POST. In both
// cases the answer must carry a valid id. The id is read only when it is present, so method and
// URL always match.
ClientResult<void> save_workflow_template(const CloudClient& c, const std::optional<std::string>& id,
                                          std::string_view name, const std::vector<Step>& steps) {
  const nlohmann::json body{{"name", std::string(name)}, {"steps", workflow_steps_json(steps)}};
  std::string method = id ? "PUT" : "POST";
  std::string url = business_api_url(c, id ? "workflows/templates/" + *id : std::string("workflows/templates"));
  return created_id(send_and_read_json(c, calls::json_text_request(std::move(method), std::move(url), pjson::value_to_text(body))));
}

ClientResult<void> start_flow(const CloudClient& c, std::string_view template_id, std::string_view subject_type,
                              std::string_view subject_id) {
  FlowBody body{std::string(template_id), std::string(subject_type), std::string(subject_id)};
  return created_id(send_and_read_json(c, calls::json_request("POST", business_api_url(c, "workflows/flows"), body)));
}

// A POST without a body: the flow is named by the path alone. As a changing request it still gets
// an idempotency key in send_with_auth.
ClientResult<void> cancel_flow(const CloudClient& c, std::string_view id) {
  return drop(send_and_read_json(
      c, HttpRequest("POST", business_api_url(c, "workflows/flows/" + std::string(id) + "/cancel"))));
}

ClientResult<void> create_task_list(const CloudClient& c, std::string_view title, std::string_view kind) {
  ListBody body{std::string(title), std::string(kind)};
  return created_id(send_and_read_json(c, calls::json_request("POST", business_api_url(c, "task-lists"), body)));
}

// The change itself is serialized as the PATCH body, so the description of TaskChange decides
// which fields are sent.
ClientResult<CollabTask> change_task(const CloudClient& c, std::string_view id, const TaskChange& change) {
  return task_of(send_and_read_json(
      c, calls::json_request("PATCH", business_api_url(c, "tasks/" + std::string(id)), change)));
}

// Takes no arguments beyond the task id; the session's token tells the server who is asking.
ClientResult<CollabTask> lease_task(const CloudClient& c, std::string_view id) {
  return task_of(send_and_read_json(c, HttpRequest("POST", business_api_url(c, "tasks/" + std::string(id) + "/lease"))));
}

}  // namespace pelmora

namespace pelmora {

// Asks for the changes after a given position and lets the server hold the request for a while.
// The feed is read for the whole tenant URL, with the business passed as a query value.
ClientResult<ChangesPage> fetch_changes(const CloudClient& c, std::int64_t after,
                                        std::shared_ptr<const std::atomic<bool>> cancel) {
  HttpRequest r = calls::get(tenant_api_url(c, "changes"),
                             {{"after", std::to_string(after)}, {"wait", "25"}, {"business", c.business_id}});
  // This limit has to stay above the wait sent in the query. If it were shorter, the client would
  // give up on a quiet feed before the held answer arrived.
  r.total_timeout = std::chrono::seconds(40);
  // The request shares ownership of the flag, so the flag outlives a caller that lets go of it
  // while the request is waiting.
  r.cancel = std::move(cancel);
  auto answer = send_and_read_json(c, std::move(r));
  if (!answer) return unexpected(answer.error());
  // Keeps up to 500 changes, more than the 200 of the other lists here.
  auto items = calls::read_kept<CollabChange, 600, 500>(*answer, "items");
  if (!items) return unexpected(items.error());
  // Reads a position from the answer, with 0 for one that is absent or not an integer.
  auto integer = [&](std::string_view name) -> std::int64_t {
    const nlohmann::json* v = member(*answer, name);
    if (v == nullptr || !v->is_number_integer()) return 0;
    // JSON can hold unsigned values beyond the signed range. 9223372036854775808 would turn
    // negative in the conversion below, so it reads as 0.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return 0;
    return v->get<std::int64_t>();
  };
  return ChangesPage{std::move(*items), integer("head"), integer("next")};
}

}  // namespace pelmora
