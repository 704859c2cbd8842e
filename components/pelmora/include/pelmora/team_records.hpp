/*
 * Pairs plain records for collaboration and team answers with descriptions that drive both reading
 * them from the service's JSON and writing them to the page. Each `pjson::Describe` specialization
 * binds a member to an answer rule, which cleans, cuts or clamps the value, and to `pjson::must`
 * where the record cannot stand without it. List rules such as `steps` and `members_500` lead from
 * an outer record to its entries, so a view is read by its own description and those of its
 * entries. The declared readers turn parsed JSON into these records, with refusals reported
 * through `ClientResult` where they return one. A member, its default and its rule belong
 * together: change one and check the other two.
 */
#pragma once
// The collaboration and team answers: tasks, workflow steps, presence, the list entries of the
// collaboration calls (task lists, notifications, workflows, changes, comments, roles, support
// grants) and the team answers written to the page.
//
// Collaboration texts keep line feeds (`text_lf`); team-area texts are cleaned lines (`text`). An
// id "cleaned to N, then a valid cloud id" that is longer than N after cleaning is refused.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/answer.hpp"
#include "json/engine.hpp"
#include "pelmora/access_records.hpp"
#include "pelmora/client.hpp"
#include "pelmora/cloud_rules.hpp"

namespace pelmora {

// Only `id` and `revision` are required by the description; the other members have defaults that
// stand for a missing value. The optional members tell "not given" apart from a real value, which
// matters for times because 0 is itself a valid number.
struct CollabTask {
  std::string id;
  std::string kind;
  std::string title;
  std::string detail;
  std::string status;
  // The default of 1 stands when no usable number is given. A number outside 0 to 3 is clamped,
  // not dropped, so 7 becomes 3 and -2 becomes 0.
  std::int64_t priority = 1;
  std::optional<std::string> list_id;
  std::string assignee_kind;
  std::string assignee;
  std::string assignee_name;
  std::string created_by;
  std::string created_name;
  std::string created_via;
  std::string run_as;
  std::optional<double> due;
  std::string object_type;
  std::string object_id;
  std::string run_id;
  std::int64_t step = 0;
  std::string lease_by;
  std::optional<double> lease_until;
  // The 0 here is only the value of a fresh object: the rule accepts nothing below 1, so a task
  // read from an answer has a revision of at least 1.
  std::int64_t revision = 0;
  double created = 0;
  double updated = 0;
  std::optional<double> done_at;
  friend bool operator==(const CollabTask&, const CollabTask&) = default;
};

// One step of a workflow template or run; never refused.
struct WorkflowStep {
  std::string title;
  std::string assignee_kind;
  std::string assignee_id;
  // Unset means no number of days was given, which differs from 0 days. A given number is held to
  // at most 365.
  std::optional<std::uint32_t> due_days;
  bool approval = false;
  friend bool operator==(const WorkflowStep&, const WorkflowStep&) = default;
};
using FlowStep = WorkflowStep;

// One person who has an object open.
struct PresenceEntry {
  std::string user_id;
  std::string username;
  std::string object_type;
  std::string object_id;
  friend bool operator==(const PresenceEntry&, const PresenceEntry&) = default;
};

// An entry needs a valid id to be read; the title and kind may stay empty.
struct TaskListItem {
  std::string id;
  std::string title;
  std::string kind;
  friend bool operator==(const TaskListItem&, const TaskListItem&) = default;
};

struct CollabNotification {
  std::string id;
  std::string kind;
  std::string title;
  std::string business_id;
  std::string object_type;
  std::string object_id;
  double created = 0;
  // Read with a looser flag rule than the other booleans of these records; see `kRead` in the
  // description.
  bool read = false;
  friend bool operator==(const CollabNotification&, const CollabNotification&) = default;
};

// The steps are capped at 12 by the `steps` rule, so a longer template is held here only in part.
struct WorkflowTemplate {
  std::string id;
  std::string name;
  std::int64_t version = 1;
  std::vector<WorkflowStep> steps;
  friend bool operator==(const WorkflowTemplate&, const WorkflowTemplate&) = default;
};

struct WorkflowFlow {
  std::string id;
  std::string template_name;
  std::int64_t template_version = 1;
  std::string subject_type;
  std::string subject_id;
  std::string status;
  // Read as a plain signed integer with no tie to `steps`, which is itself capped at 12 entries.
  // Check it against `steps.size()` before using it as an index.
  std::int64_t current = 0;
  std::vector<WorkflowStep> steps;
  double started = 0;
  std::optional<double> finished;
  friend bool operator==(const WorkflowFlow&, const WorkflowFlow&) = default;
};

// One item of the change feed (the service's "type" is written as "kind").
struct CollabChange {
  // The one required member of a change. The item has no cloud id of its own, so this number is
  // what identifies its place in the feed.
  std::int64_t seq = 0;
  std::string business_id;
  std::string type;
  std::string object_id;
  std::string action;
  std::string actor_id;
  friend bool operator==(const CollabChange&, const CollabChange&) = default;
};

// `edited` stays unset for a comment without an edit time, so test for its presence and do not
// compare it with `created`.
struct CollabComment {
  std::string id;
  std::string kind;
  std::string body;
  std::string author;
  std::string author_name;
  std::string author_via;
  std::vector<std::string> mentions;
  double created = 0;
  std::optional<double> edited;
  friend bool operator==(const CollabComment&, const CollabComment&) = default;
};
using Comment = CollabComment;

// The id is any non-empty cleaned text of limited length, not a cloud id, so do not run it through
// the cloud id checks.
struct PermissionItem {
  std::string id;
  std::string label_fa;
  bool human_only = false;
  friend bool operator==(const PermissionItem&, const PermissionItem&) = default;
};

// A custom role; its role name is "custom:" and the id.
struct CustomRole {
  std::string id;
  // Derived from `id`, never taken from the answer: the id "r42" gives the role name "custom:r42".
  // Code that changes the id has to rebuild this too.
  std::string role;
  std::string label;
  std::vector<std::string> permissions;
  std::int64_t in_use = 0;
  friend bool operator==(const CustomRole&, const CustomRole&) = default;
};

// Access to the brand granted to the service's support staff.
struct SupportGrant {
  std::string id;
  std::string username;
  std::string note;
  double created = 0;
  double expires = 0;
  // The rule accepts only "live" and "revoked", so this default is what remains for another or a
  // missing state. An unclear grant therefore shows as expired and not as live.
  std::string state = "expired";
  friend bool operator==(const SupportGrant&, const SupportGrant&) = default;
};
using BrandSupportGrant = SupportGrant;

// A grant that names the signed-in person.
struct MySupportGrant {
  // This id and `business_id` are both required, since a grant can be placed only by the pair; the
  // name may be empty.
  std::string tenant_id;
  std::string business_id;
  std::string name;
  double expires = 0;
  friend bool operator==(const MySupportGrant&, const MySupportGrant&) = default;
};

// The names the page's writers give these records.
using TaskList = TaskListItem;
using FlowTemplate = WorkflowTemplate;
using Flow = WorkflowFlow;
using Presence = PresenceEntry;
using ChangeEntry = CollabChange;
using AssignablePermission = PermissionItem;

// The id must not be empty after cleaning. In a members answer a row that fails this is skipped
// and the rest of the list is kept.
struct AssignableRoleRow {
  std::string id;
  std::string label_fa;
  friend bool operator==(const AssignableRoleRow&, const AssignableRoleRow&) = default;
};
using RoleChoice = AssignableRoleRow;

// The two lists treat a bad entry differently: one refused member fails the whole view, while a
// refused role is only left out. `can_manage` starts false, so a missing flag gives no management
// rights on the page.
struct TeamMembersView {
  std::vector<TeamMember> members;
  std::vector<AssignableRoleRow> assignable_roles;
  bool can_manage = false;
  friend bool operator==(const TeamMembersView&, const TeamMembersView&) = default;
};

// Overwrites the text's bytes (its whole buffer) with zeros and empties it.
void wipe_text(std::string& text) noexcept;

// An invitation: its token is a secret, never logged, wiped when the answer is dropped.
struct InviteView {
  std::string id;
  std::string token;
  std::string role;
  double expires = 0;
  // The copies and moves are spelled out because a declared destructor stops the compiler from
  // generating the moves. Without them a move would quietly become a copy and put the token in
  // memory a second time.
  InviteView() = default;
  InviteView(const InviteView&) = default;
  InviteView(InviteView&&) = default;
  InviteView& operator=(const InviteView&) = default;
  InviteView& operator=(InviteView&&) = default;
  // Runs for each copy and for moved-from objects too. A short string can sit inside the string
  // object itself and leave bytes there after a move, which is why the whole buffer is overwritten
  // and not just the current length.
  ~InviteView() { wipe_text(token); }
};

// The two-step sign-in setup: its secret and uri are wiped when the answer is dropped.
struct MfaSetupView {
  std::string secret;
  std::string uri;
  // Defaulted for the same reason as in `InviteView`: the destructor would otherwise suppress the
  // moves, and returning the view could leave further copies of both texts.
  MfaSetupView() = default;
  MfaSetupView(const MfaSetupView&) = default;
  MfaSetupView(MfaSetupView&&) = default;
  MfaSetupView& operator=(const MfaSetupView&) = default;
  MfaSetupView& operator=(MfaSetupView&&) = default;
  // Both texts need wiping, since an otpauth key URI carries the secret as one of its parameters.
  // A new secret member has to be added here by hand.
  ~MfaSetupView() {
    wipe_text(secret);
    wipe_text(uri);
  }
};

struct MfaStateView {
  bool enabled = false;
  bool pending = false;
  // Held to at most 1000 by its rule, so the narrowing to 32 bits cannot overflow.
  std::uint32_t recovery_left = 0;
  friend bool operator==(const MfaStateView&, const MfaStateView&) = default;
};

// `unread` is the service's own count and `items` is a capped list, so the two need not agree.
// With 350 unread notifications `items` still holds at most 200; do not derive one from the other.
struct NotificationsView {
  std::vector<CollabNotification> items;
  std::int64_t unread = 0;
  friend bool operator==(const NotificationsView&, const NotificationsView&) = default;
};

struct CommentsView {
  std::vector<CollabComment> items;
  bool can_note = false;
  friend bool operator==(const CommentsView&, const CommentsView&) = default;
};

// `items` are the roles that exist, `available` the permissions a role may be given. Each list is
// capped separately at 500.
struct CustomRolesView {
  std::vector<CustomRole> items;
  std::vector<PermissionItem> available;
  friend bool operator==(const CustomRolesView&, const CustomRolesView&) = default;
};

// The readers: kind 10 for a refused task, a presence answer whose "here" is not an array of at
// most 600, or a members answer that breaks its lists.
ClientResult<CollabTask> read_collab_task(const nlohmann::json& value);
// Returns a bare list, so a caller gets no sign of a refusal and cannot tell a malformed value
// from an empty one by the result.
std::vector<WorkflowStep> read_workflow_steps(const nlohmann::json* value);
// Two limits apply: an array of 601 entries is refused, while one of 450 is accepted but yields at
// most 200 records.
ClientResult<std::vector<PresenceEntry>> read_presence_list(const nlohmann::json& answer);
ClientResult<TeamMembersView> read_team_members_view(const nlohmann::json& answer);

// Rules of these records.
bool read_any_step(const nlohmann::json* value, WorkflowStep& out);
// Hooked into the `CustomRole` description to run once the members are read, because `role` can be
// built only after `id` has been cleaned and accepted.
bool finish_custom_role(CustomRole& role);
// Works on the raw JSON entry because `CustomRole` has no member for being retired; once the
// record is built, that information is gone.
bool is_not_retired(const nlohmann::json& entry);

namespace rules {
// Clamps at both ends, so an odd priority never costs the task its place.
inline constexpr AnswerRule priority{
    .shape = AnswerShape::Integer, .lo = 0, .hi = 3, .clamp_lo = true, .clamp_hi = true};
// Has a lower bound but no clamp, so a 0 fails instead of being raised to 1. As the member is
// required, that refuses the whole task; clamping would invent a revision the service never gave.
inline constexpr AnswerRule revision{.shape = AnswerShape::Integer, .classes = pjson::kNonNegative, .lo = 1};
// Admitting `kBigUnsigned` lets a number too large for a signed 64-bit integer through to the
// clamp, so it ends as 365 like 400 does. A negative number is in neither class and leaves the
// member unset.
inline constexpr AnswerRule due_days{
    .shape = AnswerShape::Integer, .classes = pjson::kNonNegative | pjson::kBigUnsigned, .hi = 365, .clamp_hi = true};
// Hands each entry to `read_any_step`, which refuses none. Dropping a bad step would shift the
// later ones and change what a position in the list means.
inline constexpr AnswerRule any_step = pjson::custom_rule<&read_any_step>;
inline constexpr AnswerRule steps = entry_head<12, 0, &any_step>;
// The first number is the longest array accepted, the second the most entries kept.
inline constexpr AnswerRule presence_list = guarded_list<600, 200>;
// A first number of 0 sets no length limit, so a long list is shortened and not refused. This
// suits pages that can show a partial list.
inline constexpr AnswerRule kept_200 = guarded_list<0, 200>;
inline constexpr AnswerRule kept_500 = guarded_list<0, 500>;
// Counts the entries kept, not those seen, so bad ids do not use up the limit: 5 bad ids followed
// by 25 good ones give the first 20 good ones.
inline constexpr AnswerRule mentions{.shape = AnswerShape::List, .count = Count::Kept, .kept = 20, .entry = &plain_cloud_id};
inline constexpr std::string_view grant_states[] = {"live", "revoked"};
// `choice_count` is written by hand and must match the length of `grant_states`. A state added to
// the array alone would not be recognised.
inline constexpr AnswerRule grant_state{.shape = AnswerShape::OneOf, .choices = grant_states, .choice_count = 2};
// Every entry must read, so one refused member fails the list. A members page with a silent gap
// would misstate who has access.
inline constexpr AnswerRule members_500 = all_entries<500>;
// Longer than 500 fails the list, but within that a refused entry is skipped, as only the kept
// ones count.
inline constexpr AnswerRule roles_500{.shape = AnswerShape::List, .max_len = 500, .count = Count::Kept};
inline constexpr AnswerRule recovery_left{
    .shape = AnswerShape::Integer, .classes = pjson::kNonNegative | pjson::kBigUnsigned, .hi = 1000, .clamp_hi = true};
}  // namespace rules

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::CollabTask> {
  using T = pelmora::CollabTask;
  // The id and the revision carry `pjson::must`, so a task that lacks a valid one is refused. The
  // other texts are cut to their limits: a title of 250 characters is kept as its first 200.
  static constexpr auto desc = pjson::record<T>(
      "CollabTask", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id_lf<100>), pjson::must),
      PELMORA_F(T, kind, pjson::answer(pcr::text_lf<20>)), PELMORA_F(T, title, pjson::answer(pcr::text_lf<200>)),
      PELMORA_F(T, detail, pjson::answer(pcr::text_lf<2000>)), PELMORA_F(T, status, pjson::answer(pcr::text_lf<20>)),
      PELMORA_F(T, priority, pjson::answer(pcr::priority)), PELMORA_F(T, list_id, pjson::answer(pcr::plain_cloud_id)),
      PELMORA_F(T, assignee_kind, pjson::answer(pcr::text_lf<20>)),
      PELMORA_F(T, assignee, pjson::answer(pcr::text_lf<100>)),
      PELMORA_F(T, assignee_name, pjson::answer(pcr::text_lf<100>)),
      PELMORA_F(T, created_by, pjson::answer(pcr::text_lf<100>)),
      PELMORA_F(T, created_name, pjson::answer(pcr::text_lf<100>)),
      PELMORA_F(T, created_via, pjson::answer(pcr::text_lf<20>)), PELMORA_F(T, run_as, pjson::answer(pcr::text_lf<100>)),
      PELMORA_F(T, due, pjson::answer(pcr::finite)), PELMORA_F(T, object_type, pjson::answer(pcr::text_lf<40>)),
      PELMORA_F(T, object_id, pjson::answer(pcr::text_lf<200>)), PELMORA_F(T, run_id, pjson::answer(pcr::text_lf<100>)),
      PELMORA_F(T, step, pjson::answer(pcr::signed_int)), PELMORA_F(T, lease_by, pjson::answer(pcr::text_lf<100>)),
      PELMORA_F(T, lease_until, pjson::answer(pcr::finite)),
      PELMORA_F(T, revision, pjson::answer(pcr::revision), pjson::must), PELMORA_F(T, created, pjson::answer(pcr::finite)),
      PELMORA_F(T, updated, pjson::answer(pcr::finite)), PELMORA_F(T, done_at, pjson::answer(pcr::finite)));
};

template <>
struct pjson::Describe<pelmora::WorkflowStep> {
  using T = pelmora::WorkflowStep;
  // The service nests the assignee and the page gets it flat: {"assignee": {"kind": "user", "id":
  // "u7"}} fills `assignee_kind` with "user" and `assignee_id` with "u7", the latter written as
  // "assignee". No member is required, which is what lets a step never be refused.
  static constexpr auto desc = pjson::record<T>(
      "WorkflowStep", pjson::Unknown::Skip, PELMORA_F(T, title, pjson::answer(pcr::text_lf<200>)),
      PELMORA_F(T, assignee_kind, pjson::answer(pcr::text_lf<20>), pjson::at<"assignee", "kind">),
      pjson::fld<&T::assignee_id>("assignee", pjson::answer(pcr::text_lf<100>), pjson::at<"assignee", "id">),
      PELMORA_F(T, due_days, pjson::answer(pcr::due_days)), PELMORA_F(T, approval, pjson::answer(pcr::flag)));
};

template <>
struct pjson::Describe<pelmora::PresenceEntry> {
  using T = pelmora::PresenceEntry;
  static constexpr auto desc = pjson::record<T>(
      "PresenceEntry", pjson::Unknown::Skip, PELMORA_F(T, user_id, pjson::answer(pcr::cloud_id_lf<100>), pjson::must),
      PELMORA_F(T, username, pjson::answer(pcr::text_lf<100>)), PELMORA_F(T, object_type, pjson::answer(pcr::text_lf<40>)),
      PELMORA_F(T, object_id, pjson::answer(pcr::text_lf<200>)));
};

template <>
struct pjson::Describe<pelmora::TaskListItem> {
  using T = pelmora::TaskListItem;
  static constexpr auto desc = pjson::record<T>(
      "TaskListItem", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id_lf<100>), pjson::must),
      PELMORA_F(T, title, pjson::answer(pcr::text_lf<200>)), PELMORA_F(T, kind, pjson::answer(pcr::text_lf<20>)));
};

template <>
struct pjson::Describe<pelmora::CollabNotification> {
  using T = pelmora::CollabNotification;
  // Under `NotFalse` a value other than false counts as read, so an answer that gives a time or a
  // text in place of true still marks the notification as read.
  static constexpr pjson::AnswerRule kRead{.shape = pjson::AnswerShape::Flag, .flag = pjson::FlagRule::NotFalse};
  static constexpr auto desc = pjson::record<T>(
      "CollabNotification", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id_lf<100>), pjson::must),
      PELMORA_F(T, kind, pjson::answer(pcr::text_lf<40>)), PELMORA_F(T, title, pjson::answer(pcr::text_lf<300>)),
      PELMORA_F(T, business_id, pjson::answer(pcr::text_lf<100>)),
      PELMORA_F(T, object_type, pjson::answer(pcr::text_lf<40>)), PELMORA_F(T, object_id, pjson::answer(pcr::text_lf<200>)),
      PELMORA_F(T, created, pjson::answer(pcr::finite)), PELMORA_F(T, read, pjson::answer(kRead)));
};

template <>
struct pjson::Describe<pelmora::WorkflowTemplate> {
  using T = pelmora::WorkflowTemplate;
  static constexpr auto desc = pjson::record<T>(
      "WorkflowTemplate", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id_lf<100>), pjson::must),
      PELMORA_F(T, name, pjson::answer(pcr::text_lf<200>)), PELMORA_F(T, version, pjson::answer(pcr::signed_int)),
      PELMORA_F(T, steps, pjson::answer(pcr::steps)));
};

template <>
struct pjson::Describe<pelmora::WorkflowFlow> {
  using T = pelmora::WorkflowFlow;
  // `template_name` and `template_version` are stored with the run itself, so it can be shown
  // without looking up its template.
  static constexpr auto desc = pjson::record<T>(
      "WorkflowFlow", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id_lf<100>), pjson::must),
      PELMORA_F(T, template_name, pjson::answer(pcr::text_lf<200>)),
      PELMORA_F(T, template_version, pjson::answer(pcr::signed_int)),
      PELMORA_F(T, subject_type, pjson::answer(pcr::text_lf<40>)),
      PELMORA_F(T, subject_id, pjson::answer(pcr::text_lf<200>)), PELMORA_F(T, status, pjson::answer(pcr::text_lf<20>)),
      PELMORA_F(T, current, pjson::answer(pcr::signed_int)), PELMORA_F(T, steps, pjson::answer(pcr::steps)),
      PELMORA_F(T, started, pjson::answer(pcr::finite)), PELMORA_F(T, finished, pjson::answer(pcr::finite)));
};

template <>
struct pjson::Describe<pelmora::CollabChange> {
  using T = pelmora::CollabChange;
  // `type` needs the longer form because its two names differ: it is read from "type" and written
  // as "kind". The macro used for the other members takes a single name for both.
  static constexpr auto desc = pjson::record<T>(
      "CollabChange", pjson::Unknown::Skip, PELMORA_F(T, seq, pjson::answer(pcr::signed_int), pjson::must),
      PELMORA_F(T, business_id, pjson::answer(pcr::text_lf<100>)),
      pjson::fld<&T::type>("kind", pjson::answer(pcr::text_lf<40>), pjson::at<"type">),
      PELMORA_F(T, object_id, pjson::answer(pcr::text_lf<200>)), PELMORA_F(T, action, pjson::answer(pcr::text_lf<40>)),
      PELMORA_F(T, actor_id, pjson::answer(pcr::text_lf<100>)));
};

template <>
struct pjson::Describe<pelmora::CollabComment> {
  using T = pelmora::CollabComment;
  static constexpr auto desc = pjson::record<T>(
      "CollabComment", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id_lf<100>), pjson::must),
      PELMORA_F(T, kind, pjson::answer(pcr::text_lf<20>)), PELMORA_F(T, body, pjson::answer(pcr::text_lf<2000>)),
      PELMORA_F(T, author, pjson::answer(pcr::text_lf<100>)), PELMORA_F(T, author_name, pjson::answer(pcr::text_lf<100>)),
      PELMORA_F(T, author_via, pjson::answer(pcr::text_lf<20>)), PELMORA_F(T, mentions, pjson::answer(pcr::mentions)),
      PELMORA_F(T, created, pjson::answer(pcr::finite)), PELMORA_F(T, edited, pjson::answer(pcr::finite)));
};

template <>
struct pjson::Describe<pelmora::PermissionItem> {
  using T = pelmora::PermissionItem;
  static constexpr auto desc = pjson::record<T>(
      "PermissionItem", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::text_set<80>), pjson::must),
      PELMORA_F(T, label_fa, pjson::answer(pcr::text<200>)), PELMORA_F(T, human_only, pjson::answer(pcr::flag)));
};

template <>
struct pjson::Describe<pelmora::CustomRole> {
  using T = pelmora::CustomRole;
  // Accepts whatever stands in the answer and stores nothing, so a "role" sent by the service can
  // neither fail the record nor replace the derived name.
  static constexpr pjson::AnswerRule kNoRole{.shape = pjson::AnswerShape::Custom,
                                             .custom = [](const nlohmann::json*, void*) { return true; }};
  static constexpr auto desc = pjson::record<T>(
      "CustomRole", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id_n<40>), pjson::must),
      PELMORA_F(T, role, pjson::answer(kNoRole)), PELMORA_F(T, label, pjson::answer(pcr::text<60>)),
      PELMORA_F(T, permissions, pjson::answer(pcr::id_list<64>)), PELMORA_F(T, in_use, pjson::answer(pcr::count)));
  // Joins the two hooks to the record: `is_not_retired` decides on the raw entry, and
  // `finish_custom_role` completes the role after its members are read.
  static constexpr pjson::AnswerRecord answer =
      pjson::answer_record<&pelmora::finish_custom_role>(nullptr, 0, &pelmora::is_not_retired);
};

template <>
struct pjson::Describe<pelmora::SupportGrant> {
  using T = pelmora::SupportGrant;
  static constexpr auto desc = pjson::record<T>(
      "SupportGrant", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id), pjson::must),
      PELMORA_F(T, username, pjson::answer(pcr::text<100>)), PELMORA_F(T, note, pjson::answer(pcr::text<200>)),
      PELMORA_F(T, created, pjson::answer(pcr::finite)), PELMORA_F(T, expires, pjson::answer(pcr::finite)),
      PELMORA_F(T, state, pjson::answer(pcr::grant_state)));
};

template <>
struct pjson::Describe<pelmora::MySupportGrant> {
  using T = pelmora::MySupportGrant;
  static constexpr auto desc = pjson::record<T>(
      "MySupportGrant", pjson::Unknown::Skip, PELMORA_F(T, tenant_id, pjson::answer(pcr::cloud_id), pjson::must),
      PELMORA_F(T, business_id, pjson::answer(pcr::cloud_id), pjson::must),
      PELMORA_F(T, name, pjson::answer(pcr::text<200>)), PELMORA_F(T, expires, pjson::answer(pcr::finite)));
};

template <>
struct pjson::Describe<pelmora::AssignableRoleRow> {
  using T = pelmora::AssignableRoleRow;
  static constexpr auto desc = pjson::record<T>(
      "AssignableRoleRow", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::text_set<40>), pjson::must),
      PELMORA_F(T, label_fa, pjson::answer(pcr::text<200>)));
};

template <>
struct pjson::Describe<pelmora::TeamMembersView> {
  using T = pelmora::TeamMembersView;
  // Both lists are required, so an answer without one of them fails. An empty array is fine and
  // means there are no entries.
  static constexpr auto desc = pjson::record<T>(
      "TeamMembersView", pjson::Unknown::Skip, PELMORA_F(T, members, pjson::answer(pcr::members_500), pjson::must),
      PELMORA_F(T, assignable_roles, pjson::answer(pcr::roles_500), pjson::must),
      PELMORA_F(T, can_manage, pjson::answer(pcr::flag)));
};

template <>
struct pjson::Describe<pelmora::InviteView> {
  using T = pelmora::InviteView;
  // The limit of 400 on the token is wider than what `issue_invitation` promises (at most 200
  // characters, at least 20 bytes). A view read by this description alone has not met those
  // tighter bounds.
  static constexpr auto desc = pjson::record<T>(
      "InviteView", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id), pjson::must),
      PELMORA_F(T, token, pjson::answer(pcr::text_set<400>), pjson::must), PELMORA_F(T, role, pjson::answer(pcr::text<40>)),
      PELMORA_F(T, expires, pjson::answer(pcr::any_number)));
};

template <>
struct pjson::Describe<pelmora::MfaSetupView> {
  using T = pelmora::MfaSetupView;
  // Requires both texts to be non-empty but does not look at the URI's beginning. The prefix and
  // the shorter limits of 128 and 512 belong to `begin_mfa_setup`.
  static constexpr auto desc = pjson::record<T>(
      "MfaSetupView", pjson::Unknown::Skip, PELMORA_F(T, secret, pjson::answer(pcr::text_set<200>), pjson::must),
      PELMORA_F(T, uri, pjson::answer(pcr::text_set<2000>), pjson::must));
};

template <>
struct pjson::Describe<pelmora::MfaStateView> {
  using T = pelmora::MfaStateView;
  // Nothing is required, so an answer without these members reads as not enabled, not pending and
  // no recovery codes left.
  static constexpr auto desc = pjson::record<T>(
      "MfaStateView", pjson::Unknown::Skip, PELMORA_F(T, enabled, pjson::answer(pcr::flag)),
      PELMORA_F(T, pending, pjson::answer(pcr::flag)), PELMORA_F(T, recovery_left, pjson::answer(pcr::recovery_left)));
};

template <>
struct pjson::Describe<pelmora::NotificationsView> {
  using T = pelmora::NotificationsView;
  // Unlike the lists of the members view, `items` is not required: a missing list gives an empty
  // page instead of an error.
  static constexpr auto desc = pjson::record<T>(
      "NotificationsView", pjson::Unknown::Skip, PELMORA_F(T, items, pjson::answer(pcr::kept_200)),
      PELMORA_F(T, unread, pjson::answer(pcr::count)));
};

template <>
struct pjson::Describe<pelmora::CommentsView> {
  using T = pelmora::CommentsView;
  static constexpr auto desc = pjson::record<T>(
      "CommentsView", pjson::Unknown::Skip, PELMORA_F(T, items, pjson::answer(pcr::kept_200)),
      PELMORA_F(T, can_note, pjson::answer(pcr::flag)));
};

template <>
struct pjson::Describe<pelmora::CustomRolesView> {
  using T = pelmora::CustomRolesView;
  // Both lists share one rule, but their entries follow their own descriptions: a role needs a
  // cloud id and must not be retired, while a permission needs only a non-empty id.
  static constexpr auto desc = pjson::record<T>(
      "CustomRolesView", pjson::Unknown::Skip, PELMORA_F(T, items, pjson::answer(pcr::kept_500)),
      PELMORA_F(T, available, pjson::answer(pcr::kept_500)));
};

