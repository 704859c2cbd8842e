// The photo studio and image engine tools.

#include "agent/plan/schema.hpp"
#include "plan/shapes.hpp"
#include "registry/builders.hpp"

namespace agent::builders {

using namespace shapes;

// Builds the sample arguments and the argument schemas for the photo studio and image engine tools
// from the shapes helpers, in the same pairing as the page and template tools. The builders share
// no state; photo_fix_propose_example reuses the plan example, and photo_queue_add_schema takes
// its account list from account_ids_schema.
json comfy_adopt_example() { return object_of({{"folder", "/home/me/comfy/ComfyUI"}}); }
json comfy_adopt_schema() {
  return object_schema(object_of({{"folder", bounded_string(3, 400)}, {"comfy_dir", capped_string(400)}}), {"folder"});
}

json photo_prompt_refine_example() {
  return object_of({{"text", "یک بوتیک روشن با کف چوبی"}, {"network", "instagram"}, {"format", "post"}});
}
// Text, network and format are enough; the folder, photo and up to 3 answers are optional extras.
json photo_prompt_refine_schema() {
  return object_schema(object_of({{"text", bounded_string(1, 1200)},
                                  {"network", short_string_schema()},
                                  {"format", choice({"post", "story"})},
                                  {"folder", id_string_schema()},
                                  {"photo", id_string_schema()},
                                  {"answers", list_of(answer_arg_schema(), 3)}}),
                       {"text", "network", "format"});
}

json photo_fix_plan_example() {
  // Each inner pair starts with a string, so the library reads the braces as an object and not as
  // an array of arrays.
  json mark{{"kind", "rect"}, {"x", 0.05}, {"y", 0.1}, {"w", 0.3}, {"h", 0.4}, {"note", "شکل نارنجی پشت مدل"}};
  return object_of({{"session_id", "s1"},
                    {"attempt", 1u},
                    {"marks", json::array({std::move(mark)})},
                    {"note", "صحنه فروشگاه نیست"}});
}
json photo_fix_propose_example() { return photo_fix_plan_example(); }

json photo_make_example() {
  return object_of({{"folder", "/home/me/photos"},
                    {"photo", "a.jpg"},
                    {"network", "instagram"},
                    {"format", "post"},
                    {"backdrop", object_of({{"kind", "color"}, {"color", "#f3e6d3"}})}});
}
// The backdrop takes one of two shapes, told apart by the constant in kind. {"kind": "color",
// "color": "#f3e6d3"} fits the first alone, while {"kind": "generate"} without a prompt fits
// neither. A further shape needs its own kind value, or an input could match two and fail one_of.
json photo_make_schema() {
  json colour = object_schema(object_of({{"kind", constant("color")}, {"color", patterned_string(kColourPattern)}}),
                              {"kind", "color"});
  json generate = object_schema(object_of({{"kind", constant("generate")}, {"prompt", bounded_string(1, 1200)}}),
                                {"kind", "prompt"});
  return object_schema(object_of({{"folder", id_string_schema()},
                                  {"photo", id_string_schema()},
                                  {"network", short_string_schema()},
                                  {"format", choice({"post", "story"})},
                                  {"backdrop", one_of(json::array({std::move(colour), std::move(generate)}))}}),
                       {"folder", "photo", "network", "format", "backdrop"});
}

json photo_in_template_example() { return object_of({{"session_id", "s1"}, {"template_id", "t1"}}); }
// The attempt is optional, as the example shows by leaving it out; a given one has to lie from 1
// to 1000.
json photo_in_template_schema() {
  return object_schema(object_of({{"session_id", id_string_schema()},
                                  {"attempt", integer_range(1, 1000)},
                                  {"template_id", id_string_schema()}}),
                       {"session_id", "template_id"});
}

json photo_queue_add_example() {
  return object_of({{"photo_step", "s1"},
                    {"caption", object_of({{"from_step", "s2"}})},
                    {"title", "حراج پاییز"},
                    {"account_ids", json::array({"a1"})}});
}
// The photo is named by the plan step that makes it, so photo_step has to match kStepPattern,
// where post_queue_add_schema asks for a project_id. Caption and title have the same limits in
// both.
json photo_queue_add_schema() {
  return object_schema(object_of({{"photo_step", patterned_string(kStepPattern)},
                                  {"caption", text_arg_schema(5000)},
                                  {"title", bounded_string(1, 200)},
                                  {"account_ids", account_ids_schema()}}),
                       {"photo_step", "caption", "title", "account_ids"});
}

}  // namespace agent::builders
