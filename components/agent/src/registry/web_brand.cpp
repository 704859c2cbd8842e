// The web, research and brand tools.

#include "agent/plan/schema.hpp"
#include "plan/shapes.hpp"
#include "registry/builders.hpp"

namespace agent::builders {

using namespace shapes;

json web_read_example() { return object_of({{"url", "https://example.com/contact"}}); }
json web_read_schema() { return object_schema(object_of({{"url", long_string_schema()}}), {"url"}); }

// A bare host name without a scheme is the example here, while web_read_example gives a full
// address.
json web_brand_facts_example() { return object_of({{"url", "example.com"}}); }
// Both tools share one schema, so a rule added to web_read_schema, such as demanding a scheme,
// would also refuse this tool's "example.com".
json web_brand_facts_schema() { return web_read_schema(); }

json web_search_example() {
  return object_of({{"query", "قیمت و مدل‌های مانتو پاییزی"}, {"count", 5u}});
}
// The query needs two characters here, though the record reader would take an empty one.
json web_search_schema() {
  return object_schema(object_of({{"query", bounded_string(2, 200)}, {"count", integer_range(1, 10)}}), {"query"});
}

json social_public_example() { return object_of({{"network", "telegram"}, {"who", "channel_name"}}); }
// The network is matched by form, not against a list of names: 2 to 30 lower-case ASCII letters or
// underscores, anchored at both ends. "telegram" fits, while "Telegram", "x" and a name with a
// digit do not.
json social_public_schema() {
  return object_schema(object_of({{"network", patterned_string("^[a-z_]{2,30}$")}, {"who", bounded_string(1, 300)}}),
                       {"network", "who"});
}

json research_note_example() {
  return object_of(
      {{"summary",
        "قیمت مانتو‌های پاییزی این رقیب پایین‌تر از بازار است"},
       {"source_url", "https://shop.example.com/shop"},
       {"competitor_id", "c1"}});
}
// Just the summary is required. Left-out texts read as empty and `assumption` as false, but an
// explicit null for `source_url` is refused by the reader.
json research_note_schema() {
  return object_schema(object_of({{"summary", bounded_string(1, 2000)},
                                  {"source_url", capped_string(300)},
                                  {"assumption", flag()},
                                  {"competitor_id", capped_string(100)},
                                  {"about", capped_string(200)}}),
                       {"summary"});
}

json web_read_results_example() { return object_of({{"from_step", "s1"}, {"count", 2u}}); }
// `from_step` names the earlier web.search step whose hits are read. The count stops at 3,
// although a search itself may ask for 10.
json web_read_results_schema() {
  return object_schema(object_of({{"from_step", patterned_string(kStepPattern)}, {"count", integer_range(1, 3)}}),
                       {"from_step"});
}

json brand_memory_search_example() { return object_of({{"query", "کفش چرمی"}, {"kind", "approved_caption"}}); }
// Both fields are optional, so an empty object is a valid search.
json brand_memory_search_schema() {
  json kinds = choice({"approved_caption", "edited_caption", "rejected_caption", "visual_pref", "template_choice",
                       "decision", "campaign_note"});
  return object_schema(object_of({{"query", capped_string(300)}, {"kind", std::move(kinds)}}), {});
}

json brand_memory_hide_example() { return object_of({{"id", "m0123456789abcdef"}, {"hidden", true}}); }
// `hidden` is required, so a call has to say which way it goes and cannot rely on a default.
json brand_memory_hide_schema() {
  return object_schema(object_of({{"id", bounded_string(1, 80)}, {"hidden", flag()}}), {"id", "hidden"});
}

json brand_rule_propose_example() { return object_of({{"scope", "caption"}, {"text", "قیمت را در عنوان ننویس"}}); }
// "all" is one of the scopes, and since the scope is required, a rule for everything has to say
// so.
json brand_rule_propose_schema() {
  json scopes = choice({"caption", "title", "image", "story", "carousel", "article", "all"});
  return object_schema(object_of({{"scope", std::move(scopes)}, {"text", bounded_string(1, 400)}}), {"scope", "text"});
}

json brand_knowledge_example() { return object_of({{"state", "approved"}, {"ask", "ساعت کاری شما چیست"}}); }
json brand_knowledge_schema() {
  // The one choice that names its type beside the values.
  json states = choice({"all", "candidate", "needs_scope", "approved", "suspended", "stale", "retired"});
  // This has to run before `states` is moved into the object on the next line.
  states["type"] = "string";
  return object_schema(object_of({{"state", std::move(states)}, {"ask", capped_string(300)}}), {});
}

json brand_contact_save_example() { return object_of({{"from_step", "s1"}}); }
// The step named here has to be a web.brand_facts step. The reader refuses a `fact` key beside it,
// a form that text references elsewhere do allow.
json brand_contact_save_schema() {
  return object_schema(object_of({{"from_step", patterned_string(kStepPattern)}}), {"from_step"});
}

}  // namespace agent::builders
