// parse_plan of a 12-step plan of mixed tools against nlohmann::json::parse plus valijson validating
// the same text against an equivalent JSON Schema: the plan's shape, with each step's `args` checked
// by a hand-written schema of its tool. Ours also builds the typed records and checks references.
// Before timing, both sides must accept the plan and refuse a broken copy of it.
//
// The get_tools reply (103 schemas built and written per call) against (a) nlohmann::json::parse
// of the 103 schema texts plus dump() of the reply, and (b) the reply built once and only copied
// and written per call: the cache the tool table does without. Before timing, all three replies
// must read as the same value.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validator.hpp>

#include "agent/plan/plan.hpp"
#include "agent/registry/listing.hpp"
#include "agent/registry/tools.hpp"
#include "json/engine.hpp"

namespace {

// Stops the whole program, so no timings are printed for sides that do not agree. Since it does
// not return, the checks that call it may use a result right after testing it.
[[noreturn]] void setup_failed(const char* what) {
  std::fprintf(stderr, "bench_agent: %s\n", what);
  std::abort();
}

// Persian texts of the kind a model writes, to bring the plan to about 4 KB.
const std::string kFa = "\xd9\xbe\xd8\xb3\xd8\xaa \xd9\x85\xd8\xad\xd8\xb5\xd9\x88\xd9\x84 \xd8\xaa\xd8\xa7\xd8\xb2\xd9\x87";
// Built from kFa, which must stay above it: globals in one source file are initialised in the
// order they are written.
const std::string kBrief = kFa + " for the spring sale, warm and short, with the price and a call to order " + kFa;

// Writes the plan as text, because both sides are timed from text. Every step that takes a value
// from another step also lists that step in `after`, for example s9, which uses the caption of s5
// and lists s5 and s8.
std::string plan_text() {
  const std::string step_tail = R"(,"runs_on":"local","est_seconds":5,"needs_confirmation":false})";
  // `args` and `after` are pasted in as raw JSON, so they must already be valid JSON text. For s2
  // this gives {"id":"s2","tool":"brand.contact.save","args":{"from_step":"s1"},"after":["s1"],
  // followed by the label and the fixed tail.
  const auto step = [&](const char* id, const char* tool, const std::string& args, const char* after) {
    return std::string(R"({"id":")") + id + R"(","tool":")" + tool + R"(","args":)" + args + R"(,"after":)" + after +
           R"(,"label_fa":")" + kFa + "\"" + step_tail;
  };
  std::string steps;
  // Puts a comma before each step except the first, so the list needs no trimming at the end.
  const auto add = [&](const std::string& s) { steps += (steps.empty() ? "" : ",") + s; };
  add(step("s1", "web.brand_facts", R"({"url":"https://shop.example.ir/about"})", "[]"));
  add(step("s2", "brand.contact.save", R"({"from_step":"s1"})", R"(["s1"])"));
  add(step("s3", "web.search", R"({"query":"handmade ceramic mugs spring sale","count":5})", "[]"));
  add(step("s4", "web.read_results", R"({"from_step":"s3","count":2})", R"(["s3"])"));
  add(step("s5", "post.caption.generate", R"({"network":"instagram","format":"post","brief":")" + kBrief + R"("})", "[]"));
  add(step("s6", "template.project.create", R"({"template_id":"spring-sale-07"})", "[]"));
  // The text is an object that refers to s5 instead of a plain string; the schema's "text"
  // definition allows either form.
  add(step("s7", "template.project.set_text", R"({"project_id":"p-2041","slot":"title","text":{"from_step":"s5"}})",
           R"(["s5","s6"])"));
  add(step("s8", "template.project.export", R"({"project_id":"p-2041","network":"instagram","format":"post"})", R"(["s7"])"));
  add(step("s9", "post.queue.add",
           R"({"project_id":"p-2041","network":"instagram","format":"post","caption":{"from_step":"s5"},"title":")" + kFa +
               R"(","account_ids":["acc-1","acc-2"]})",
           R"(["s5","s8"])"));
  add(step("s10", "photo.make",
           R"({"folder":"products","photo":"mug-07.jpg","network":"instagram","format":"story","backdrop":{"kind":"generate","prompt":")" +
               kBrief + R"("}})",
           "[]"));
  add(step("s11", "photo.queue.add",
           R"({"photo_step":"s10","caption":")" + kBrief + R"(","title":")" + kFa + R"(","account_ids":["acc-1"]})",
           R"(["s10"])"));
  // Setup makes its broken copy by changing this step's field, so the text "field":"phone" has to
  // stay in the plan. The schema allows 12 steps, so this one also fills the plan to its limit.
  add(step("s12", "page.fill", R"({"field":"phone","value":{"from_step":"s2","fact":"phone"}})", R"(["s2"])"));
  // Three assumptions and two questions, within the schema's limits of ten and three.
  return R"({"schema":"pelmora.assistant-plan/1","intent":")" + kBrief + R"(","assumptions":[")" + kBrief + R"(",")" + kFa +
         R"(",")" + kBrief + R"("],"questions":[{"id":"q1","text":")" + kFa + R"(?","options":[")" + kFa + R"(","no"]},{"id":"q2","text":")" + kBrief + R"(?","options":["yes","no",")" + kFa + R"("]}],"steps":[)" + steps + "]}";
}

// The same plan in JSON Schema (draft 7): the plan's members, and one alternative per tool for a step.
const char* kSchema = R"({
  "type":"object","additionalProperties":false,
  "required":["schema","intent","assumptions","questions","steps"],
  "properties":{
    "schema":{"const":"pelmora.assistant-plan/1"},
    "intent":{"type":"string","minLength":1,"maxLength":500,"pattern":"\\S"},
    "assumptions":{"type":"array","maxItems":10,"items":{"type":"string","maxLength":300}},
    "questions":{"type":"array","maxItems":3,"items":{"type":"object","additionalProperties":false,
      "required":["id","text","options"],"properties":{
        "id":{"type":"string","pattern":"^q[0-9]{1,2}$"},
        "text":{"type":"string","minLength":1,"maxLength":300,"pattern":"\\S"},
        "options":{"type":"array","minItems":2,"maxItems":4,"items":{"type":"string","minLength":1,"maxLength":120,"pattern":"\\S"}}}}},
    "steps":{"type":"array","maxItems":12,"items":{"$ref":"#/definitions/step"}}},
  "definitions":{
    "text":{"oneOf":[{"type":"string","maxLength":5000},
      {"type":"object","additionalProperties":false,"required":["from_step"],"properties":{"from_step":{"type":"string","pattern":"^s[0-9]{1,3}$"}}},
      {"type":"object","additionalProperties":false,"required":["from_step","fact"],"properties":{"from_step":{"type":"string","pattern":"^s[0-9]{1,3}$"},"fact":{"type":"string","pattern":"^[a-z0-9_]{2,25}$"}}}]},
    "id":{"type":"string","minLength":1,"maxLength":100,"pattern":"\\S"},
    "short":{"type":"string","minLength":1,"maxLength":40,"pattern":"\\S"},
    "step":{"type":"object","additionalProperties":false,
      "required":["id","tool","args","runs_on","est_seconds","needs_confirmation"],
      "properties":{
        "id":{"type":"string","pattern":"^s[0-9]{1,3}$"},
        "tool":{"type":"string","pattern":"^[a-z]+(\\.[a-z_]+)+$"},
        "args":{},
        "after":{"type":"array","uniqueItems":true,"items":{"type":"string","pattern":"^s[0-9]{1,3}$"}},
        "for_each":{"type":["string","null"],"maxLength":100},
        "runs_on":{"enum":["local","comfy","cloud","server"]},
        "est_seconds":{"type":"number","minimum":0,"maximum":86400},
        "needs_confirmation":{"type":"boolean"},
        "label_fa":{"type":["string","null"],"maxLength":120}},
      "oneOf":[
        {"properties":{"tool":{"const":"web.brand_facts"},"args":{"type":"object","additionalProperties":false,"required":["url"],"properties":{"url":{"type":"string","minLength":3,"maxLength":2000,"pattern":"^\\S+$"}}}}},
        {"properties":{"tool":{"const":"brand.contact.save"},"args":{"type":"object","additionalProperties":false,"required":["from_step"],"properties":{"from_step":{"type":"string","minLength":1,"maxLength":4}}}}},
        {"properties":{"tool":{"const":"web.search"},"args":{"type":"object","additionalProperties":false,"required":["query"],"properties":{"query":{"type":"string","minLength":2,"maxLength":200},"count":{"type":"integer","minimum":1,"maximum":10}}}}},
        {"properties":{"tool":{"const":"web.read_results"},"args":{"type":"object","additionalProperties":false,"required":["from_step"],"properties":{"from_step":{"type":"string","minLength":1,"maxLength":4},"count":{"type":"integer","minimum":1,"maximum":3}}}}},
        {"properties":{"tool":{"const":"post.caption.generate"},"args":{"type":"object","additionalProperties":false,"required":["network","format","brief"],"properties":{"network":{"$ref":"#/definitions/short"},"format":{"$ref":"#/definitions/short"},"brief":{"type":"string","minLength":1,"maxLength":600,"pattern":"\\S"}}}}},
        {"properties":{"tool":{"const":"template.project.create"},"args":{"type":"object","additionalProperties":false,"required":["template_id"],"properties":{"template_id":{"$ref":"#/definitions/id"}}}}},
        {"properties":{"tool":{"const":"template.project.set_text"},"args":{"type":"object","additionalProperties":false,"required":["project_id","slot","text"],"properties":{"project_id":{"$ref":"#/definitions/id"},"slot":{"$ref":"#/definitions/id"},"text":{"$ref":"#/definitions/text"}}}}},
        {"properties":{"tool":{"const":"template.project.export"},"args":{"type":"object","additionalProperties":false,"required":["project_id","network","format"],"properties":{"project_id":{"$ref":"#/definitions/id"},"network":{"$ref":"#/definitions/short"},"format":{"$ref":"#/definitions/short"}}}}},
        {"properties":{"tool":{"const":"post.queue.add"},"args":{"type":"object","additionalProperties":false,"required":["project_id","network","format","caption","title","account_ids"],"properties":{"project_id":{"$ref":"#/definitions/id"},"network":{"$ref":"#/definitions/short"},"format":{"$ref":"#/definitions/short"},"caption":{"$ref":"#/definitions/text"},"title":{"type":"string","minLength":1,"maxLength":200},"account_ids":{"type":"array","minItems":1,"maxItems":20,"items":{"$ref":"#/definitions/id"}}}}}},
        {"properties":{"tool":{"const":"photo.make"},"args":{"type":"object","additionalProperties":false,"required":["folder","photo","network","format","backdrop"],"properties":{"folder":{"$ref":"#/definitions/id"},"photo":{"$ref":"#/definitions/id"},"network":{"$ref":"#/definitions/short"},"format":{"enum":["post","story"]},"backdrop":{"oneOf":[
          {"type":"object","additionalProperties":false,"required":["kind","color"],"properties":{"kind":{"const":"color"},"color":{"type":"string","pattern":"^#[0-9a-fA-F]{6}$"}}},
          {"type":"object","additionalProperties":false,"required":["kind","prompt"],"properties":{"kind":{"const":"generate"},"prompt":{"type":"string","minLength":1,"maxLength":1200}}}]}}}}},
        {"properties":{"tool":{"const":"photo.queue.add"},"args":{"type":"object","additionalProperties":false,"required":["photo_step","caption","title","account_ids"],"properties":{"photo_step":{"type":"string","pattern":"^s"},"caption":{"$ref":"#/definitions/text"},"title":{"type":"string","minLength":1,"maxLength":200},"account_ids":{"type":"array","minItems":1,"maxItems":20,"items":{"$ref":"#/definitions/id"}}}}}},
        {"properties":{"tool":{"const":"page.fill"},"args":{"type":"object","additionalProperties":false,"required":["field","value"],"properties":{"field":{"$ref":"#/definitions/id"},"value":{"$ref":"#/definitions/text"}}}}}
      ]}}})";

// The schema is parsed once here and then reused, so the timed loop pays only for parsing and
// checking the plan, not for preparing the schema.
struct Baseline {
  valijson::Schema schema;
  Baseline() {
    const auto doc = nlohmann::json::parse(kSchema);
    valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
    valijson::adapters::NlohmannJsonAdapter adapter(doc);
    parser.populateSchema(adapter, schema);
  }
  // Parses the text anew on each call, as our side does, then validates the tree. Text that is not
  // JSON gives false, the same answer as a plan that the schema refuses.
  bool accepts(const std::string& text) const {
    // The arguments mean no callback and no exceptions: bad text gives a discarded value, which
    // the next line tests.
    const auto tree = nlohmann::json::parse(text, nullptr, false);
    if (tree.is_discarded()) return false;
    valijson::Validator validator;
    valijson::adapters::NlohmannJsonAdapter adapter(tree);
    // The null pointer means that no error report is collected, so only the yes or no is paid for.
    return validator.validate(schema, adapter, nullptr);
  }
};

// Holds the inputs and proves that both sides judge them alike. `broken` starts as a copy of
// `plan`, so `plan` must be declared first.
struct Setup {
  std::string plan = plan_text();
  std::string broken = plan;  // the last step's field name is not an id text
  Baseline baseline;
  Setup() {
    // "field":"phone" is 15 characters: 7 for the name, 1 for the colon and 7 for the value. Four
    // spaces take the place of the word, so the text is still valid JSON and is refused for its
    // blank id, not for its syntax. If the plan lost this text, rfind would give npos and replace
    // would throw.
    broken.replace(broken.rfind(R"("field":"phone")"), 15, R"("field":"    ")");
    if (!agent::parse_plan(plan)) setup_failed("ours refused the plan");
    if (!baseline.accepts(plan)) setup_failed("the baseline refused the plan");
    // Accepting the good plan proves little alone; a side that checked nothing would pass that
    // too.
    if (agent::parse_plan(broken)) setup_failed("ours read the broken plan");
    if (baseline.accepts(broken)) setup_failed("the baseline read the broken plan");
    std::fprintf(stderr, "plan of %zu bytes\n", plan.size());
  }
};

// Built on the first call and kept. The benchmarks call it before their loops, so building and
// checking stay out of the timings, and a run that selects only the tools benchmarks does not
// build the plan.
const Setup& setup() {
  static const Setup s;
  return s;
}

// Times our whole path from text to typed records. A refusal is reported as an error, so a quick
// failure cannot pass for a fast result.
void ours(benchmark::State& st) {
  const auto& s = setup();
  for (auto _ : st) {
    auto r = agent::parse_plan(s.plan);
    if (!r) st.SkipWithError("refused");
    // Keeps the compiler from dropping a result that nothing else reads.
    benchmark::DoNotOptimize(r);
  }
  // Bytes are passes times the size of the plan. Both sides count the same text, so their
  // throughputs can be compared directly.
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * s.plan.size()));
}

void baseline(benchmark::State& st) {
  const auto& s = setup();
  for (auto _ : st) {
    // One pass is a full parse plus the validation of the tree.
    const bool ok = s.baseline.accepts(s.plan);
    if (!ok) st.SkipWithError("refused");
    benchmark::DoNotOptimize(ok);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * s.plan.size()));
}

// Prepares the inputs of the three ways to make the get_tools reply and compares their results
// once. The member `cached` is filled before the constructor body runs, so the body can already
// copy it.
struct ToolsSetup {
  std::vector<std::string> schema_texts;  // the baseline's input: each row's schema as text
  std::vector<agent::ToolInfo> cached = agent::tool_infos();
  ToolsSetup() {
    // Kept in the order of kToolTable, because parse_and_dump pairs text i with row i.
    for (const agent::ToolDef& row : agent::kToolTable) schema_texts.push_back(pjson::value_to_text(row.schema()));
    // Each reply is written to text and read back, so the comparisons below are between values;
    // differences in spacing do not count.
    const auto ours = pjson::parse_value(pjson::to_text(agent::tool_infos()));
    const auto parsed = pjson::parse_value(parse_and_dump());
    const auto copied = pjson::parse_value(pjson::to_text(std::vector<agent::ToolInfo>(cached)));
    // This check has to come first: the two after it use *ours, which is valid only once the read
    // is known to have succeeded.
    if (!ours || ours->size() != agent::kToolRows) setup_failed("our tool list is not 103 tools");
    if (!parsed || *parsed != *ours) setup_failed("the parsed tool list differs from ours");
    if (!copied || *copied != *ours) setup_failed("the cached tool list differs from ours");
  }
  // Baseline (a): parses each schema text, puts it into an object with the row's other fields and
  // writes the whole array. It needs schema_texts to be filled, so the constructor calls it only
  // after its loop.
  std::string parse_and_dump() const {
    nlohmann::json reply = nlohmann::json::array();
    for (std::size_t i = 0; i < agent::kToolRows; ++i) {
      const agent::ToolDef& row = agent::kToolTable[i];
      // The table's needs_confirmation is a number; comparing it with 0 makes the true or false
      // that the reply carries as needs_approval.
      reply.push_back(nlohmann::json{{"name", row.name},
                                     {"description", row.description_fa},
                                     {"parameters", nlohmann::json::parse(schema_texts[i])},
                                     {"needs_approval", row.needs_confirmation != 0}});
    }
    return reply.dump();
  }
};

// Built once on first use, like setup(), and separate from it, so each group of benchmarks
// prepares only its own data.
const ToolsSetup& tools_setup() {
  static const ToolsSetup s;
  return s;
}

// Nothing from the setup is used in this loop. The call is there so that the three replies are
// compared before this timing too.
void tools_ours(benchmark::State& st) {
  (void)tools_setup();
  for (auto _ : st) {
    // tool_infos() runs inside the loop, so building the list of tools is part of what is
    // measured.
    std::string reply = pjson::to_text(agent::tool_infos());
    benchmark::DoNotOptimize(reply);
  }
}

// The schema texts were written during setup, so a pass pays for parsing them and writing the
// reply, not for making the texts.
void tools_parse_and_dump(benchmark::State& st) {
  const auto& s = tools_setup();
  for (auto _ : st) {
    std::string reply = s.parse_and_dump();
    benchmark::DoNotOptimize(reply);
  }
}

void tools_cached_copy(benchmark::State& st) {
  const auto& s = tools_setup();
  for (auto _ : st) {
    // The explicit copy is part of the measured work: the kept list stays as it is, and each pass
    // copies it and then writes the copy.
    std::string reply = pjson::to_text(std::vector<agent::ToolInfo>(s.cached));
    benchmark::DoNotOptimize(reply);
  }
}

// These lines only register the functions under their names; the setups run when a selected
// benchmark first asks for them.
BENCHMARK(ours)->Name("agent_plan_12_steps/ours");
BENCHMARK(baseline)->Name("agent_plan_12_steps/baseline_nlohmann_parse_and_valijson");
BENCHMARK(tools_ours)->Name("get_tools_reply/ours");
BENCHMARK(tools_parse_and_dump)->Name("get_tools_reply/baseline_a_nlohmann_parse_and_dump");
// tools_ours is registered a second time under another group name, so that the comparison with the
// cached copy has its own "ours" result beside it.
BENCHMARK(tools_ours)->Name("get_tools_reply_cache/ours");
BENCHMARK(tools_cached_copy)->Name("get_tools_reply_cache/baseline_b_built_once_and_copied");

}  // namespace
