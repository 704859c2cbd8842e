// The page and template tools, with the post, batch, onboarding, tutorial, usage and support tools.

#include "agent/plan/schema.hpp"
#include "plan/shapes.hpp"
#include "registry/builders.hpp"

namespace agent::builders {

using namespace shapes;

// Builds, for each tool, a sample argument object and the schema that such arguments have to meet,
// both put together from the helpers in shapes. In object_schema the first argument describes the
// properties and the second names the required ones, so a property missing from the second is
// optional. Nothing is kept between calls, and the builders can run in any order. An example and
// its schema have to change together, since the property names are spelled out in both.
json page_fill_example() { return object_of({{"field", "title"}, {"value", "مانتو تابستانه"}}); }
// The value is built with text_arg_with_fact_schema, unlike slot texts and captions, which use
// text_arg_schema, so a change to one form does not carry over to the other.
json page_fill_schema() {
  return object_schema(object_of({{"field", id_string_schema()}, {"value", text_arg_with_fact_schema(6000)}}),
                       {"field", "value"});
}

json page_press_example() { return object_of({{"action", "apply_texts"}}); }
json page_press_schema() { return object_schema(object_of({{"action", id_string_schema()}}), {"action"}); }

json template_review_list_example() { return object_of({{"status", "reviewing"}}); }
// The required list is empty, so {} is accepted as well as {"status": "reviewing"}; a status
// outside the four choices is not.
json template_review_list_schema() {
  return object_schema(object_of({{"status", choice({"draft", "reviewing", "approved", "rejected"})}}), {});
}

json template_project_read_example() { return object_of({{"project_id", "p1"}}); }
json template_project_read_schema() {
  return object_schema(object_of({{"project_id", id_string_schema()}}), {"project_id"});
}

json template_project_create_example() { return object_of({{"template_id", "t1"}}); }
json template_project_create_schema() {
  return object_schema(object_of({{"template_id", id_string_schema()}}), {"template_id"});
}

json template_project_set_text_example() {
  return object_of({{"project_id", "p1"}, {"slot", "title"}, {"text", "حراج پاییز"}});
}
// The slot is checked as an id string here, not against a list of slot names as the keys in
// template_fill_schema are.
json template_project_set_text_schema() {
  return object_schema(
      object_of({{"project_id", id_string_schema()}, {"slot", id_string_schema()}, {"text", text_arg_schema(2000)}}),
      {"project_id", "slot", "text"});
}

json template_project_export_example() {
  return object_of({{"project_id", "p1"}, {"network", "instagram"}, {"format", "post"}});
}
// The format is any short string here, whereas template_fill_schema accepts just post and story.
json template_project_export_schema() {
  return object_schema(
      object_of(
          {{"project_id", id_string_schema()}, {"network", short_string_schema()}, {"format", short_string_schema()}}),
      {"project_id", "network", "format"});
}

json template_fill_example() {
  return object_of({{"template_id", "boutique-931cdd92"},
                    {"folder", "/home/me/photos"},
                    {"photo", "a.jpg"},
                    {"texts", object_of({{"title", "مانتو تابستانه"}})},
                    {"network", "instagram"},
                    {"format", "post"}});
}
json template_fill_schema() {
  // Eight names at most where the list allows seven: the list is what limits the texts.
  json texts =
      open_map(capped_string(500), 8, choice({"title", "subtitle", "price", "cta", "description", "text", "size"}));
  // Folder, photo and texts are optional, so a template_id, network and format are enough. The
  // required list does not tie folder to photo, and one can arrive without the other.
  return object_schema(object_of({{"template_id", id_string_schema()},
                                  {"folder", id_string_schema()},
                                  {"photo", id_string_schema()},
                                  {"texts", std::move(texts)},
                                  {"network", short_string_schema()},
                                  {"format", choice({"post", "story"})}}),
                       {"template_id", "network", "format"});
}

json post_caption_generate_example() {
  return object_of({{"network", "instagram"}, {"format", "post"}, {"brief", "معرفی مانتوی پاییزی"}});
}
// The brief is a plain bounded string and not a text argument, so it cannot take the {"from_step":
// ...} form that the caption of post_queue_add_example shows.
json post_caption_generate_schema() {
  return object_schema(
      object_of(
          {{"network", short_string_schema()}, {"format", short_string_schema()}, {"brief", bounded_string(1, 600)}}),
      {"network", "format", "brief"});
}

// Between 1 and 20 ids: an empty list is refused, and so is a list of 21. photo_queue_add_schema
// uses this builder too, so a new limit changes both queue tools.
json account_ids_schema() { return list_of(id_string_schema(), 20, {.min_items = 1}); }

// The caption is an object naming step s2 instead of literal text, which shows the planner how to
// pass on what an earlier step wrote.
json post_queue_add_example() {
  return object_of({{"project_id", "p1"},
                    {"network", "instagram"},
                    {"format", "post"},
                    {"caption", object_of({{"from_step", "s2"}})},
                    {"title", "حراج پاییز"},
                    {"account_ids", json::array({"a1"})}});
}
// All six properties are required, so a post cannot be queued without a title or without naming
// its accounts.
json post_queue_add_schema() {
  return object_schema(object_of({{"project_id", id_string_schema()},
                                  {"network", short_string_schema()},
                                  {"format", short_string_schema()},
                                  {"caption", text_arg_schema(5000)},
                                  {"title", bounded_string(1, 200)},
                                  {"account_ids", account_ids_schema()}}),
                       {"project_id", "network", "format", "caption", "title", "account_ids"});
}

json batch_example() { return object_of({{"batch_id", "b1"}}); }
json batch_read_schema() { return object_schema(object_of({{"batch_id", id_string_schema()}}), {"batch_id"}); }
// Reading and running take the same single batch_id, so a change to batch_read_schema also changes
// what batch.run accepts.
json batch_run_schema() { return batch_read_schema(); }

json tutorial_open_example() { return object_of({{"lesson", "photo_studio"}}); }
json tutorial_open_schema() {
  // The anchors make the pattern cover the whole string, as a schema pattern may otherwise match
  // any part of it. "photo_studio" has 12 allowed characters and passes; "Photo" and "lesson2"
  // fail on the capital and the digit.
  return object_schema(object_of({{"lesson", patterned_string("^[a-z_]{1,40}$")}}), {"lesson"});
}

json onboarding_answer_example() { return object_of({{"id", "business"}, {"value", "مانتو و شال زنانه"}}); }
json onboarding_answer_schema() {
  return object_schema(object_of({{"id", patterned_string("^[a-z_]{1,30}$")}, {"value", bounded_string(1, 600)}}),
                       {"id", "value"});
}

json usage_example() { return object_of({{"by", "kind"}}); }
json usage_schema() {
  // Neither property is required: the example gives by and leaves out days. When days is present
  // it has to lie from 1 to 90, so 0 is refused.
  return object_schema(
      object_of({{"by", choice({"", "day", "kind", "user", "model", "via"})}, {"days", integer_range(1, 90)}}), {});
}

json help_search_example() { return object_of({{"query", "اشتراک برندم را چطور بخرم؟"}}); }
// A query needs at least two characters, so a single letter is refused before any search.
json help_search_schema() { return object_schema(object_of({{"query", bounded_string(2, 300)}}), {"query"}); }

json support_ticket_draft_example() {
  return object_of({{"subject", "پرداخت انجام شد ولی اشتراک فعال نشد"},
                    {"body", "دیروز اشتراک برند را پرداخت کردم و از حسابم کم شد، ولی هنوز اشتراک غیرفعال است."},
                    {"kind", "billing"}});
}
// Each property is required and none may be empty; the body needs at least 3 characters, so "ok"
// is too short.
json support_ticket_draft_schema() {
  return object_schema(
      object_of({{"subject", bounded_string(1, 150)},
                 {"body", bounded_string(3, 5000)},
                 {"kind", choice({"how_to", "bug", "billing", "account", "feature_request", "other"})}}),
      {"subject", "body", "kind"});
}

}  // namespace agent::builders
