// The manifest parse (strict JSON, the built-in schema, the records and the rules that tie them)
// against nlohmann::json::parse plus valijson on the same bytes; and a project state of 50 undo
// recipes read and written by the record engine against nlohmann::json::parse plus dump().

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validator.hpp>

#include "json/engine.hpp"
#include "template/checks.hpp"
#include "template/project.hpp"

namespace {

using nlohmann::json;

// A manifest at the bounds: 40 slots, 128 fonts, 512 removals, 128 recolourings.
std::string full_manifest() {
  // This one string is used for both source.sha256 and reference_render.source_sha256 below, just
  // as revision and manifest_revision are both 7. Change either member of a pair only together
  // with the other.
  const std::string src(64, 'a');
  json checks = json::array();
  for (const char* id : {"license", "watermark_removed", "fonts_resolved", "slots_tested", "formats_declared", "reference_render"})
    checks.push_back({{"id", id}, {"passed", true}, {"note", "بررسی شد"}});
  json fonts = json::array(), slots = json::array(), removals = json::array(), recolor = json::array();
  for (int i = 0; i < 128; ++i)
    fonts.push_back({{"postscript_name", "Font-" + std::to_string(i)}, {"family", "Family " + std::to_string(i)}, {"status", "bundled"}});
  // Odd indexes make text slots and even ones photo slots: i = 0 gives photo_0, i = 1 gives
  // text_1, so there are 20 of each kind and both slot shapes are parsed equally often.
  for (int i = 0; i < 40; ++i) {
    if (i % 2) {
      slots.push_back({{"id", "text_" + std::to_string(i)}, {"role", "title"}, {"native_layer_id", i}, {"kind", "type"},
                       {"label_fa", "عنوان اصلی"}, {"max_chars", 60}, {"lines", 2}, {"direction", "rtl"}, {"autofit", "shrink"},
                       {"source", "product.name"}, {"sample", "نمونه متن برای این جای خالی"}});
    } else {
      slots.push_back({{"id", "photo_" + std::to_string(i)}, {"role", "photo"}, {"native_layer_id", i}, {"kind", "pixel"},
                       {"required", true}, {"fit", "cover"}, {"focus", "center"}});
    }
  }
  // Layer ids are kept in separate ranges so that no layer has two uses: slots take 0 to 39,
  // removals 1000 to 1511 and recolourings 5000 to 5127.
  for (int i = 0; i < 512; ++i) removals.push_back({{"native_layer_id", 1000 + i}, {"reason", "sample_content"}});
  for (int i = 0; i < 128; ++i) recolor.push_back({{"native_layer_id", 5000 + i}, {"method", "color_overlay"}, {"palette_key", "accent"}});
  json tags = json::array();
  for (int i = 0; i < 30; ++i) tags.push_back("برچسب " + std::to_string(i));
  const json m = {
      {"schema", "pelmora.template-manifest/1"}, {"template_id", "bench.full"}, {"revision", 7}, {"title_fa", "قالب کامل"},
      {"tags", tags},
      {"source", {{"sha256", src}, {"bytes", 1000000}, {"format", "psd"}, {"color_mode", "rgb"}, {"depth", 8}, {"width", 1080}, {"height", 1350}}},
      {"formats", {"post_4x5", "carousel_cover", "carousel_page"}},
      {"license", {{"status", "brand_private"}, {"evidence", "قرارداد"}, {"brand_scope", "t1"}, {"business_scope", "b1"}}},
      {"fonts", fonts}, {"slots", slots}, {"remove_layers", removals}, {"recolor", recolor},
      {"reference_render", {{"sha256", std::string(64, 'b')}, {"engine", "lumara"}, {"engine_version", "0.8.2"},
                            {"diff_vs_composite", 0.004}, {"source_sha256", src}, {"manifest_revision", 7}}},
      {"readiness", {{"status", "ready"}, {"checks", checks}, {"reviewed_by", "ops"}, {"reviewed_at", "2024-05-01T10:00:00Z"}}},
  };
  // Indented by two spaces, so the text holds whitespace that both parsers must skip and that
  // counts in the bytes per second.
  return m.dump(2);
}

const std::string& manifest_text() {
  // Built on first use and then kept, so both manifest benchmarks read the same bytes and building
  // them is never timed.
  static const std::string text = full_manifest();
  return text;
}

void manifest_ours(benchmark::State& state) {
  const std::string& text = manifest_text();
  // One untimed parse first: a refused manifest would otherwise time the error path. After
  // SkipWithError the loop below runs no iterations.
  if (!tmpl::template_manifest_parse(text)) state.SkipWithError("the bench manifest does not parse");
  for (auto _ : state) benchmark::DoNotOptimize(tmpl::template_manifest_parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void manifest_baseline(benchmark::State& state) {
  json schema_doc = json::parse(tmpl::manifest_schema_text());
  // Takes the format rule off reviewed_at, so valijson does not judge that timestamp. If the
  // schema no longer has this path, operator[] makes nulls along it and erase throws on the last
  // one, which ends the run instead of passing unnoticed.
  schema_doc["properties"]["readiness"]["properties"]["reviewed_at"].erase("format");
  valijson::Schema schema;
  valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
  valijson::adapters::NlohmannJsonAdapter schema_adapter(schema_doc);
  // The schema is compiled once, outside the loop; an iteration pays only for parsing the text and
  // validating it.
  parser.populateSchema(schema_adapter, schema);
  valijson::Validator validator;
  const std::string& text = manifest_text();
  for (auto _ : state) {
    const json doc = json::parse(text);
    valijson::adapters::NlohmannJsonAdapter adapter(doc);
    // The null argument means that no error descriptions are gathered; only the verdict comes
    // back.
    benchmark::DoNotOptimize(validator.validate(schema, adapter, nullptr));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// A state of 50 undo recipes, each with texts, pictures with focus points, fills and a palette.
std::string state_text() {
  tmpl::ProjectState s;
  // Runs 51 times, from 0 to 50, and each turn hands over a complete new recipe, not a change to
  // the last one.
  for (int i = 0; i <= 50; ++i) {
    tmpl::Recipe r;
    // The numbers never repeat between recipes: i = 3 writes 30 to 37 and i = 4 writes 40 to 47.
    for (int k = 0; k < 8; ++k) r.texts["text_" + std::to_string(k)] = "متن شماره " + std::to_string(i * 10 + k);
    for (int k = 0; k < 4; ++k)
      r.images["photo_" + std::to_string(k)] = {std::string(64, static_cast<char>('a' + k)) + ".jpg", media::Focus{0.25F, 0.75F}};
    r.fills["band"] = "#112233";
    r.palette["primary"] = "#a0b1c2";
    r.hidden.insert("photo_9");
    tmpl::apply_edit(s, std::move(r));
  }
  return tmpl::serialize_project_state(s).value();
}

void state_ours(benchmark::State& state) {
  // Rebuilt whenever the library calls this function, but before the loop and so untimed.
  const std::string text = state_text();
  for (auto _ : state) {
    auto s = tmpl::parse_project_state(text);
    benchmark::DoNotOptimize(tmpl::serialize_project_state(*s));
  }
  // Counts the input text once per round trip and leaves out the bytes written; the baseline
  // counts the same way, so the two rates compare.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void state_baseline(benchmark::State& state) {
  const std::string text = state_text();
  for (auto _ : state) {
    const json doc = json::parse(text);
    // Generic values only, with no records built or checked: the least work a read and write of
    // this text needs.
    benchmark::DoNotOptimize(doc.dump());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(manifest_baseline)->Name("manifest_parse/baseline_nlohmann_parse_valijson");
BENCHMARK(manifest_ours)->Name("manifest_parse/template_manifest_parse");
BENCHMARK(state_baseline)->Name("project_state/baseline_nlohmann_parse_dump");
BENCHMARK(state_ours)->Name("project_state/parse_and_serialize_project_state");
