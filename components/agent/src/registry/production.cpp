// The campaign, recipe, catalog, work library, production and occasion tools.

#include "agent/plan/schema.hpp"
#include "plan/shapes.hpp"
#include "registry/builders.hpp"

namespace agent::builders {

using namespace shapes;

// The keys are free names here, while the values are texts capped at 600 and the map at 12
// entries. The campaign, recipe and catalog_make schemas all embed this builder, so a changed cap
// reaches each of them at once.
json scenario_answers_schema() { return open_map(capped_string(600), 12); }
// No list of required names is passed, so an empty object is a valid backdrop and either key may
// come alone. The key is `style_id`; the record reader refuses a backdrop that says `style`.
json run_backdrop_schema() {
  return closed_object(object_of({{"per_product", flag()}, {"style_id", short_string_schema()}}));
}
// Maps a kind to its template, with two accepted value forms: {"post": "t1"} or {"post": ["t1",
// "t2"]}. The map's limit of 2 equals the number of allowed keys, so a third key in the choice
// needs a higher limit too.
json template_choices_schema() {
  // An empty list is refused here by min_items, not by the record reader, which takes {"post": []}
  // as an empty choice.
  json ids = list_of(id_string_schema(), 50, {.min_items = 1, .unique = true});
  // `ids` is moved into the array and must not be read after this line.
  return open_map(one_of(json::array({id_string_schema(), std::move(ids)})), 2, choice({"post", "story"}));
}

namespace {

// Needs at least one id but does not ask for unique ones, so a list such as ["p1", "p1"] still
// fits.
json product_ids_schema() { return list_of(id_string_schema(), 100, {.min_items = 1}); }
json scenario_schema() { return patterned_string(kCodePattern, 40); }

}  // namespace

// The dates span seven days counting both ends. The limit is written 6u because nlohmann then
// stores it as an unsigned number, the kind its parser gives for a 6 read from text and the kind
// the integer readers insist on.
json campaign_example() {
  return object_of({{"title", "کمپین پاییز"},
                    {"kinds", json::array({"post", "story"})},
                    {"from", "2026-10-26"},
                    {"to", "2026-11-01"},
                    {"limit", 6u}});
}
// Title, kinds and the two dates are required; the rest may be left out. Each date is matched by
// itself against a pattern, so the order of `from` and `to` is not expressed in this schema.
json campaign_plan_schema() {
  return object_schema(
      object_of({{"title", bounded_string(1, 80)},
                 {"kinds", list_of(choice({"post", "story", "carousel"}), 3, {.min_items = 1, .unique = true})},
                 {"from", patterned_string(kDatePattern)},
                 {"to", patterned_string(kDatePattern)},
                 {"scenario", scenario_schema()},
                 {"answers", scenario_answers_schema()},
                 {"product_ids", product_ids_schema()},
                 {"limit", integer_range(1, 30)},
                 {"backdrop", run_backdrop_schema()},
                 {"notes", capped_string(2000)}}),
      {"title", "kinds", "from", "to"});
}
// Running takes exactly the arguments of planning, so the arguments of a plan call can be sent
// again unchanged to the run. A field added to the plan schema appears here as well.
json campaign_run_schema() { return campaign_plan_schema(); }

namespace {

// Adds "article" to the three kinds a campaign takes. With unique items the cap of 4 equals the
// number of choices, so a list naming every kind fits; adding a kind means raising the cap as
// well.
json four_kinds_schema() {
  return list_of(choice({"post", "story", "carousel", "article"}), 4, {.min_items = 1, .unique = true});
}

}  // namespace

// Holds both required fields, and its one answer shows the map form: a free key, "discount", with
// a text value.
json recipe_save_example() {
  return object_of({{"title_fa", "فروش پاییزه"},
                    {"kinds", json::array({"post", "story"})},
                    {"scenario", "sale"},
                    {"answers", object_of({{"discount", "۲۰ درصد"}})},
                    {"schedule", true}});
}
// The title key is `title_fa`, unlike the campaign's `title`, and the reader refuses a recipe that
// sends `title`. The kinds may name carousel and article, but `templates` has keys for post and
// story alone, so no template can be chosen for the other two.
json recipe_save_schema() {
  return object_schema(object_of({{"title_fa", bounded_string(1, 80)},
                                  {"kinds", four_kinds_schema()},
                                  {"scenario", scenario_schema()},
                                  {"answers", scenario_answers_schema()},
                                  {"templates", template_choices_schema()},
                                  {"backdrop", run_backdrop_schema()},
                                  {"schedule", flag()},
                                  {"notes", capped_string(2000)}}),
                       {"title_fa", "kinds"});
}

json recipe_run_example() {
  return object_of({{"recipe_id", "scenario-sale"},
                    {"product_ids", json::array({"p1"})},
                    {"answers", object_of({{"discount", "۲۰ درصد"}})}});
}
// Kinds, templates, backdrop and schedule are given when a recipe is saved and have no field here.
// A run adds the products, which are required, and may send answers and notes of its own.
json recipe_run_schema() {
  return object_schema(object_of({{"recipe_id", bounded_string(1, 60)},
                                  {"product_ids", product_ids_schema()},
                                  {"answers", scenario_answers_schema()},
                                  {"notes", capped_string(2000)}}),
                       {"recipe_id", "product_ids"});
}

json catalog_read_example() { return object_of({{"product_id", "p1"}}); }
json catalog_read_schema() { return object_schema(object_of({{"product_id", id_string_schema()}}), {"product_id"}); }

json catalog_update_example() {
  return object_of({{"product_id", "p1"}, {"name", "ست کرپ پاییزه"}, {"colors", json::array({"بژ", "کرم"})}});
}
// With just the product id required, a call names the fields it wants to change and leaves out the
// others. `name` must have at least one character when it is given, whereas `category` and
// `details` have an upper cap alone.
json catalog_update_schema() {
  return object_schema(object_of({{"product_id", id_string_schema()},
                                  {"name", bounded_string(1, 80)},
                                  {"category", capped_string(60)},
                                  {"colors", list_of(bounded_string(1, 30), 12)},
                                  {"details", capped_string(2000)}}),
                       {"product_id"});
}

// The price is a text with its digits, separators and currency word, not a number.
json catalog_update_price_example() {
  return object_of({{"product_id", "p1"}, {"price", "۱٬۲۰۰٬۰۰۰ تومان"}, {"in_stock", true}});
}
// Both prices are bounded texts, and the reader likewise refuses a bare number such as 12. A call
// may carry just the product id and `in_stock`, since no price is required.
json catalog_update_price_schema() {
  return object_schema(object_of({{"product_id", id_string_schema()},
                                  {"price", bounded_string(1, 60)},
                                  {"old_price", bounded_string(1, 60)},
                                  {"in_stock", flag()}}),
                       {"product_id"});
}

json catalog_merge_example() { return object_of({{"into", "p1"}, {"from", json::array({"p2", "p3"})}}); }
// One product id receives and 1 to 20 distinct ids are given in `from`. The lower bound matters
// because the record reader takes an empty `from` list.
json catalog_merge_schema() {
  return object_schema(object_of({{"into", id_string_schema()},
                                  {"from", list_of(id_string_schema(), 20, {.min_items = 1, .unique = true})}}),
                       {"into", "from"});
}

json catalog_make_example() {
  return object_of({{"product_ids", json::array({"p1"})},
                    {"kinds", json::array({"post", "story"})},
                    {"notes", "حراج پاییز"},
                    {"schedule", true}});
}
// Takes what recipe_save takes apart from the title, plus the products, and uses the same shared
// builders. A limit changed in one of those builders therefore changes saving a recipe and making
// directly together.
json catalog_make_schema() {
  return object_schema(object_of({{"product_ids", product_ids_schema()},
                                  {"kinds", four_kinds_schema()},
                                  {"notes", capped_string(2000)},
                                  {"schedule", flag()},
                                  {"scenario", scenario_schema()},
                                  {"answers", scenario_answers_schema()},
                                  {"backdrop", run_backdrop_schema()},
                                  {"templates", template_choices_schema()}}),
                       {"product_ids", "kinds"});
}

namespace {

// File names are texts of 1 to 300, with 1 to 100 per call and no demand that they differ. Marking
// and staging share this limit.
json library_files_schema() { return list_of(bounded_string(1, 300), 100, {.min_items = 1}); }

}  // namespace

json library_list_example() {
  return object_of({{"states", json::array({"selected"})}, {"min_priority", 2u}, {"limit", 20u}});
}
// Nothing is required, so an empty object is a valid listing and each field narrows it by choice.
// `min_priority` stops at 3 here, while the reader's own range runs to 255.
json library_list_schema() {
  // Seven states and a list cap of 7 belong together: a filter may name every state once.
  json states = choice({"raw", "selected", "rejected", "cutout", "edited", "templated", "ready"});
  return object_schema(object_of({{"shoot", id_string_schema()},
                                  {"states", list_of(std::move(states), 7, {.unique = true})},
                                  {"product", capped_string(80)},
                                  {"campaign", id_string_schema()},
                                  {"min_priority", integer_range(0, 3)},
                                  {"tag", bounded_string(1, 30)},
                                  {"text", bounded_string(1, 100)},
                                  {"limit", integer_range(1, 50)}}),
                       {});
}

json library_mark_example() {
  return object_of(
      {{"files", json::array({"IMG_0412.jpg"})}, {"state", "selected"}, {"priority", 3u}, {"product", "مانتوی آبی"}});
}
// Of the seven states that can be listed, these three can be set by a mark. `product` and
// `campaign` have no lower bound, so an empty text passes, but a tag to add or remove needs at
// least one character.
json library_mark_schema() {
  return object_schema(object_of({{"files", library_files_schema()},
                                  {"shoot", id_string_schema()},
                                  {"state", choice({"raw", "selected", "rejected"})},
                                  {"priority", integer_range(0, 3)},
                                  {"product", capped_string(80)},
                                  {"campaign", capped_string(100)},
                                  {"add_tag", bounded_string(1, 30)},
                                  {"remove_tag", bounded_string(1, 30)}}),
                       {"files"});
}

json library_stage_example() {
  return object_of({{"files", json::array({"IMG_0412.jpg"})}, {"stage", "edit"}, {"color", "#f5f0e8"}});
}
// The stage decides the work, yet `color`, `prompt` and `format` are optional for both stages; the
// schema does not tie any of them to one stage.
json library_stage_schema() {
  return object_schema(object_of({{"files", library_files_schema()},
                                  {"shoot", id_string_schema()},
                                  {"stage", choice({"cutout", "edit"})},
                                  {"color", patterned_string(kColourPattern)},
                                  {"prompt", bounded_string(1, 1200)},
                                  {"format", choice({"post", "story"})}}),
                       {"files", "stage"});
}

namespace {

// One optional whole number between bounds, and an example that gives it.
json bounded_count_schema(const char* key, std::uint64_t max) {
  // The lower bound is 1, so 0 is refused by the schema although a u32 reader accepts it. The
  // empty list of required names lets a call leave the count out.
  return object_schema(object_of({{key, integer_range(1, max)}}), {});
}

}  // namespace

json production_jobs_example() { return object_of({{"limit", 10u}}); }
json production_jobs_schema() { return bounded_count_schema("limit", 100); }

json production_resume_example() { return object_of({{"job_id", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"}}); }
// The example's job id has 36 characters with hyphens, so the shared id schema has to go on
// allowing that form.
json production_resume_schema() { return object_schema(object_of({{"job_id", id_string_schema()}}), {"job_id"}); }

json occasion_upcoming_example() { return object_of({{"horizon_days", 30u}}); }
// The cap differs by caller: up to 365 days here, up to 100 rows for production_jobs.
json occasion_upcoming_schema() { return bounded_count_schema("horizon_days", 365); }

}  // namespace agent::builders
