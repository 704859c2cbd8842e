// A fix plan of 12 marks on a 1080 × 1350 attempt with a model on this PC that answers at once: the
// whole `plan_photo_fix` (coverage of each mark, the marked picture for the vision model, the
// prompts, the fix memory search, the answer check) against the same two model calls made
// directly with the same messages. Their difference is the planner's own work.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bench_photo.hpp"
#include "context/common/cloud_context.hpp"
#include "context/photo/photo_fix.hpp"
#include "context/models/routing_host.hpp"
#include "media/codec.hpp"
#include "media/marks.hpp"
#include "models/routes.hpp"
#include "records/signin.hpp"
#include "testing/fake_image_engines.hpp"
#include "testing/fake_models.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/photo.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"

namespace fs = std::filesystem;

namespace {

// The project id is also the folder name under projects_dir(): the set-up writes the pictures
// there, the session row carries the same id, and marked_picture builds its path from it. All
// three have to agree.
constexpr char kProject[] = "3f2b1c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d";

// The reply to the fix-writing call, dumped to text because the fake server answers with a message
// string and the planner has to parse it, as it would a real model's.
std::string diagnosis() {
  return nlohmann::json{{"cause", "backdrop_content"},
                        {"action", "regenerate"},
                        {"prompt", ""},
                        {"scene_prompt", "an empty shop with a clear floor in the lower middle"},
                        {"keep_seed", false},
                        {"strength", 0.8},
                        {"diagnosis_fa", "پشت محصول مانکن هست."},
                        {"why_fa", "پس‌زمینه دوباره ساخته می‌شود."},
                        {"expected_fa", "دیوار خالی می‌شود."}}
      .dump();
}

// The studio's routing without the cloud's work check (the bench has no cloud).
class LocalRouting final : public studio::StudioRoutingHost {
 public:
  models::Result<void> work_check(const models::Secrets&, std::string_view, std::uint32_t,
                                  const models::Workspace&) override {
    return {};
  }
};

// Members are destroyed in reverse order, so `dir` stands first: the folder goes only after the
// workspace and the model server have been let go.
struct Studio {
  testing_support::TempDir dir;
  std::shared_ptr<workspace::Workspace> ws;
  studio::Secrets secrets{std::make_shared<studio::MemorySecretStore>()};
  LocalRouting host;
  test::FakeImageEngines engines;
  testing_support::FakeModelServer models;
  studio::FixRequest request;
  std::string scope;

  Studio() {
    ws = std::make_shared<workspace::Workspace>(workspace::Workspace::open(dir.path() / "ws").value());
    studio::Settings settings = studio::default_settings();
    settings.server_url = "https://cloud.example";
    // Sends the model calls of the plan and of the baseline to the fake server in this process.
    settings.llm_endpoint = models.origin();
    (void)workspace::set_setting(*ws, "app_settings", settings);
    models.set_models(200, R"({"data":[{"id":"local-m"}]})");
    // The two calls of a plan are told apart by content: a request with `image_url` in it gets the
    // boxes and the scene, and everything else falls back to the diagnosis.
    models.chat().respond_when("image_url", testing_support::ModelReply::text(
                                                R"({"boxes":["a mannequin"],"scene":"a shop with a bag"})"));
    models.chat().fallback(testing_support::ModelReply::text(diagnosis()));
    (void)workspace::write_selected_brand(*ws, "t1", "b1", "Brand");
    // The session, the attempt and the fix memory are all stored under this scope, and the
    // benchmarks read them back with it, so it is taken once, after the brand has been selected.
    scope = studio::current_brand_scope(*ws).value();
    engines.vision = true;

    const fs::path folder = ws->projects_dir() / kProject;
    fs::create_directories(folder / "work");
    fs::create_directories(folder / "outputs");
    media::Image cut(800, 1000, 4);
    // Only alpha is set. It is 255 for x 151 to 649 and y 101 to 999, so 499 × 899 = 448,601 of
    // the 800,000 pixels, about 56%, count as product. Some marks can then fall on the product and
    // others on the backdrop.
    for (std::uint32_t y = 0; y < 1000; ++y)
      for (std::uint32_t x = 0; x < 800; ++x) cut.at(x, y)[3] = (x > 150 && x < 650 && y > 100) ? 255 : 0;
    // The unnamed stream is closed at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(folder / "work" / "cutout.png", std::ios::binary) << media::encode_png(cut).value();
    std::ofstream(folder / "outputs" / "a1.jpg", std::ios::binary)
        << media::encode_jpeg(bench::photo(1080, 1350), 90).value();
    workspace::PhotoSession s;
    s.project_id = kProject;
    s.rel_path = "bag.jpg";
    s.network = "instagram";
    s.format = "post";
    const std::string id = workspace::create_photo_session(*ws, scope, s).value();
    workspace::NewPhotoAttempt a;
    a.kind = "generate";
    a.model = "flux-dev";
    a.place = "remote";
    a.prompt_model = "a shop";
    // Both paths are relative to the project folder and must match the two files written above.
    a.cutout_rel = "work/cutout.png";
    a.output_rel = "outputs/a1.jpg";
    a.placement = nullptr;
    (void)workspace::add_photo_attempt(*ws, scope, id, a);
    // The key and the note both carry `i`, so these are twenty separate memories. They share the
    // scope of the session, which gives the memory search something to go through.
    for (int i = 0; i < 20; ++i) {
      const workspace::FixMemoryFields f{"flux", "backdrop_content", "regenerate", "مانکن پشت محصول " + std::to_string(i),
                                         "a shop", "an empty shop", "kept"};
      (void)workspace::save_fix_memory(*ws, scope, "old:" + std::to_string(i), f);
    }

    request.session_id = id;
    request.attempt = 1;
    request.consent = true;
    nlohmann::json marks = nlohmann::json::array();
    // The kinds rotate with i % 3, giving four rectangles, four pins and four brush strokes. x
    // runs from 0.05 to 0.05 + 0.075 × 11 = 0.875, and the last stroke ends at 0.915, so every
    // mark stays within 0 to 1.
    for (int i = 0; i < 12; ++i) {
      const double x = 0.05 + 0.075 * i;
      if (i % 3 == 0) marks.push_back({{"kind", "rect"}, {"x", x}, {"y", 0.1}, {"w", 0.06}, {"h", 0.2}, {"note", "مانکن"}});
      if (i % 3 == 1) marks.push_back({{"kind", "pin"}, {"x", x}, {"y", 0.6}, {"size", 0.05}, {"note", "سایه"}});
      // The points become an array of pairs and not an object, because nlohmann makes an object of
      // a braced list only when each pair begins with a string.
      if (i % 3 == 2)
        marks.push_back({{"kind", "brush"}, {"points", {{x, 0.8}, {x + 0.02, 0.85}, {x + 0.04, 0.9}}}, {"size", 0.02},
                         {"note", "لک"}});
    }
    request.marks = pjson::from_value<std::vector<media::Mark>>(marks).value();
  }
};

// Built on the first call and shared by all the benchmarks here. Each one calls it before its
// loop, which keeps the set-up out of the timing.
Studio& studio_state() {
  static Studio s;
  return s;
}

// Builds both message lists before the loop, so an iteration holds only the two model calls. The
// picture is passed in as a ready string: nothing is drawn or encoded here.
void model_calls_alone(benchmark::State& st) {
  Studio& s = studio_state();
  const nlohmann::json vision = studio::box_description_messages(s.request.marks, "QUJD");
  // About 9,000 characters of prompt in two messages. Neither contains `image_url`, so the server
  // answers this call with the diagnosis.
  const nlohmann::json write = nlohmann::json::array(
      {{{"role", "system"}, {"content", std::string(6000, 'x')}}, {{"role", "user"}, {"content", std::string(3000, 'y')}}});
  for (auto _ : st) {
    auto seen = models::llm_text_call(s.secrets, *s.ws, s.host, vision, 0.2F, models::Task::vision, true, true);
    auto plan = models::llm_text_call(s.secrets, *s.ws, s.host, write, 0.3F, models::Task::write, true, true);
    if (!seen || !plan) {
      // Google Benchmark allows leaving the loop early only after SkipWithError, so the order of
      // these two lines matters.
      st.SkipWithError("the model calls failed");
      return;
    }
    benchmark::DoNotOptimize(plan);
  }
}

void plan_twelve_marks(benchmark::State& st) {
  Studio& s = studio_state();
  const studio::FixServices services{*s.ws, s.secrets, s.host, s.engines};
  for (auto _ : st) {
    auto plan = studio::plan_photo_fix(s.request, services);
    // A plan without `seen` counts as a failure: a run that passed over the vision step would
    // otherwise be compared with a baseline that makes two calls.
    if (!plan || !plan->seen) {
      st.SkipWithError("the plan failed");
      return;
    }
    benchmark::DoNotOptimize(plan);
  }
}

// The two picture steps of the plan on their own.
void coverage_of_twelve_marks(benchmark::State& st) {
  Studio& s = studio_state();
  // The first value() unwraps the call's result, the second the optional row. Both look-ups are
  // done ahead of the loop, so no database read for them is timed.
  const auto session = workspace::get_photo_session(*s.ws, s.scope, s.request.session_id).value().value();
  const auto attempt = workspace::list_photo_attempts(*s.ws, s.scope, s.request.session_id).value().front();
  for (auto _ : st) {
    auto mask = studio::product_coverage_mask(*s.ws, session, attempt);
    // One call takes all the marks together, then twelve calls take them one by one. Adding
    // everything into `sum` gives DoNotOptimize a single value that depends on all of it.
    float sum = studio::mark_coverage_share(s.request.marks, *mask);
    for (const media::Mark& m : s.request.marks) sum += media::mark_coverage(m, *mask);
    benchmark::DoNotOptimize(sum);
  }
}

// The same mask call as in coverage_of_twelve_marks without the mark arithmetic, so the difference
// between the two times is the cost of the marks.
void product_mask_only(benchmark::State& st) {
  Studio& s = studio_state();
  const auto session = workspace::get_photo_session(*s.ws, s.scope, s.request.session_id).value().value();
  const auto attempt = workspace::list_photo_attempts(*s.ws, s.scope, s.request.session_id).value().front();
  for (auto _ : st) {
    auto mask = studio::product_coverage_mask(*s.ws, session, attempt);
    benchmark::DoNotOptimize(mask);
  }
}

void marked_picture(benchmark::State& st) {
  Studio& s = studio_state();
  // The picture is handed over as a path and not as decoded pixels, so reading the 1080 × 1350
  // JPEG is part of what is measured.
  const fs::path picture = s.ws->projects_dir() / kProject / "outputs" / "a1.jpg";
  for (auto _ : st) {
    auto data = studio::marked_picture_data(picture, s.request.marks);
    benchmark::DoNotOptimize(data);
  }
}

}  // namespace

BENCHMARK(coverage_of_twelve_marks)->Name("fix_plan_parts/coverage_12_marks")->Unit(benchmark::kMillisecond);
BENCHMARK(product_mask_only)->Name("fix_plan_parts/product_mask")->Unit(benchmark::kMillisecond);
BENCHMARK(marked_picture)->Name("fix_plan_parts/marked_picture")->Unit(benchmark::kMillisecond);
BENCHMARK(model_calls_alone)->Name("fix_plan_12_marks/baseline_model_calls")->Unit(benchmark::kMillisecond);
BENCHMARK(plan_twelve_marks)->Name("fix_plan_12_marks/plan_photo_fix")->Unit(benchmark::kMillisecond);
