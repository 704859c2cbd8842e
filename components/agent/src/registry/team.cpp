// The team, secretary, task and brain tools.

#include "agent/plan/schema.hpp"
#include "plan/shapes.hpp"
#include "registry/builders.hpp"

namespace agent::builders {

using namespace shapes;

json team_tasks_example() { return object_of({{"assignee", "me"}, {"status", "open"}}); }
// The empty string is one of the listed values in both choices, so a caller that sends a blank
// filter passes just like one that leaves the key out. The assignee here is a fixed word, not the
// kind and name pair that task creation uses.
json team_tasks_schema() {
  return object_schema(object_of({{"status", choice({"", "open", "doing", "done", "cancelled"})},
                                  {"assignee", choice({"", "me", "assistant"})}}),
                       {});
}

json team_task_create_example() {
  return object_of({{"title", "بازبینی پست پاییز"}, {"assignee_kind", "role"}, {"assignee", "reviewer"}});
}
// A title is enough for a task. `assignee_kind` has "none" and `assignee` may be empty, so an
// unassigned task can be written out in full. The schema does not link the two: a kind of "role"
// without an assignee still fits.
json team_task_create_schema() {
  return object_schema(object_of({{"title", bounded_string(1, 200)},
                                  {"detail", capped_string(600)},
                                  {"assignee_kind", choice({"none", "user", "role", "assistant"})},
                                  {"assignee", capped_string(100)}}),
                       {"title"});
}

json team_approval_request_example() {
  return object_of({{"title", "تأیید پست پاییز"},
                    {"object_type", "draft"},
                    {"object_id", "d1"},
                    {"assignee_kind", "role"},
                    {"assignee", "approver"}});
}
// Stricter than task creation: all five fields are required, "none" and "assistant" are not
// offered, and the assignee needs at least one character. The record reader takes five empty
// texts, so these limits rest on the schema.
json team_approval_request_schema() {
  // Eight object types. Comments keep their own list of ten, which adds "task" and "workflow", so
  // a new type has to be added to each list that should accept it.
  json types = choice({"draft", "work", "asset", "delivery", "brand_book", "campaign", "product", "other"});
  return object_schema(object_of({{"title", bounded_string(1, 200)},
                                  {"object_type", std::move(types)},
                                  {"object_id", bounded_string(1, 100)},
                                  {"assignee_kind", choice({"user", "role"})},
                                  {"assignee", bounded_string(1, 100)}}),
                       {"title", "object_type", "object_id", "assignee_kind", "assignee"});
}

json team_comment_add_example() {
  return object_of({{"object_type", "draft"},
                    {"object_id", "d1"},
                    {"body", "رنگ عنوان با دفتر برند نمی‌خواند."}});
}
// The object is named by type and id together, and both are required along with a body of 1 to
// 1000 characters.
json team_comment_add_schema() {
  json types =
      choice({"draft", "work", "asset", "delivery", "brand_book", "campaign", "task", "workflow", "product", "other"});
  return object_schema(object_of({{"object_type", std::move(types)},
                                  {"object_id", bounded_string(1, 100)},
                                  {"body", bounded_string(1, 1000)}}),
                       {"object_type", "object_id", "body"});
}

json tasks_add_example() {
  return object_of({{"kind", "reminder"},
                    {"title", "ارسال عکس‌های تازه"},
                    {"due_date", "2026-10-26"},
                    {"due_time", "10:00"}});
}
// Date and time are optional for both kinds, a reminder included, and each is matched by its own
// pattern. The schema therefore also accepts a time without a date.
json tasks_add_schema() {
  return object_schema(object_of({{"kind", choice({"task", "reminder"})},
                                  {"title", bounded_string(1, 200)},
                                  {"detail", capped_string(600)},
                                  {"due_date", patterned_string(kDatePattern)},
                                  {"due_time", patterned_string(kTimePattern)}}),
                       {"kind", "title"});
}

json tasks_done_example() { return object_of({{"id", "i0f1e2d3c"}}); }
json tasks_done_schema() { return object_schema(object_of({{"id", id_string_schema()}}), {"id"}); }

json brain_decisions_example() { return object_of({{"only_actions", true}}); }
// This flag is `only_actions`; the `all` flag of the approvals and notes tools is an unknown key
// to its reader.
json brain_decisions_schema() { return object_schema(object_of({{"only_actions", flag()}}), {}); }

json brain_approvals_example() { return object_of({{"all", true}}); }
json brain_notes_example() { return object_of({{"all", false}}); }
// Shared by approvals and notes, whose examples differ just in the value of the flag. The reader
// takes true and false alone: 1, "true" and null are refused.
json brain_all_schema() { return object_schema(object_of({{"all", flag()}}), {}); }

json brain_scenarios_example() { return object_of({{"ask", "ساعت کاری شما چیست"}}); }
json brain_scenarios_schema() { return object_schema(object_of({{"ask", capped_string(300)}}), {}); }

json brain_actions_example() { return object_of({{"state", "failed"}}); }
// "all" is an explicit value here. Leaving the key out is a different input: the reader then gives
// an empty state, which is not among these choices.
json brain_actions_schema() {
  return object_schema(
      object_of({{"state", choice({"all", "intent", "dispatching", "done", "failed", "unknown", "cancelled"})}}), {});
}

}  // namespace agent::builders
