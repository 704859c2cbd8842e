// A template project's post (1080 × 1350, the store design that ag-psd writes: a title and a
// subtitle box, a smart-object photo frame holding a product photo, a band in the brand's colour)
// as the studio makes it with the engine this build makes, laid out as the workspace's own copy:
//
//   export   the `template_project_export` command body (instagram post, JPEG), from the project's
//            row to the stamped output;
//   preview  the `template_project_change` command body for a text edit of the title, from the row
//            to the stored preview.
//
// Against an engine session (`lumara-cli serve`, a process as the studio starts them) doing the
// same work on the same file: it opens the layered file the studio's session opens (the template
// with the photo placed, which the studio makes once per photo and keeps), makes the same edits
// (the two texts, the band's colour) and saves a PNG (renders one, for the preview).
//
// Each side's time is the wall time of a pass and, since the machine is shared, also the processor
// time (user and system, this process's and its waited-for children's). The `side_by_side` groups
// take turns pass by pass, the first side swapping every pass, and give the ratios of the medians.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_run.hpp"
#include "commands/templates/template_projects_commands.hpp"
#include "context/common/cloud_context.hpp"
#include "context/templates/template_projects.hpp"
#include "core/sha256.hpp"
#include "fixtures.hpp"
#include "media/codec.hpp"
#include "media/image.hpp"
#include "records/signin.hpp"
#include "template/cache.hpp"
#include "testing/store_design.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tree_path.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"
#include "workspace/workspace.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace design = testing_support::store_design;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kTemplateId = "tpl.store-01";
constexpr const char* kTitles[2] = {"حراج بزرگ پاییزه؛ تخفیف ویژهٔ همه‌ی محصولات", "فروش ویژهٔ زمستانه برای همه"};
constexpr const char* kSubtitle = "فقط تا پایان هفته";
constexpr const char* kBand = "#1e6fd9";

void write(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
template <class R>
auto must(R r, const char* what) {
  if (!r) throw std::runtime_error(std::string("cannot ") + what);
  return std::move(*r);
}

std::string line(int id, const std::string& method, const json& params) {
  return json{{"id", id}, {"method", method}, {"params", params}}.dump() + "\n";
}
std::string execute(int id, const std::string& command, const json& params) {
  return line(id, "engine.execute", {{"command", command}, {"params", params}});
}

// Processor time (user and system) of this process and of its children that were waited for.
double cpu_ms() {
  double ms = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    ::getrusage(who, &u);
    for (const timeval& t : {u.ru_utime, u.ru_stime}) ms += static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  }
  return ms;
}

struct Took {
  double wall_ms = 0, cpu_ms = 0;
};
template <class F>
Took timed(F&& f) {
  const double c0 = cpu_ms();
  const auto t0 = Clock::now();
  f();
  return {std::chrono::duration<double, std::milli>(Clock::now() - t0).count(), cpu_ms() - c0};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A workspace as the studio leaves it once a person signed in and chose a brand, with the engine
// this build makes as its own copy, the store design installed in the brand's template cache and a
// project made from it whose photo frame holds the product photo and whose texts and band are set.
struct World {
  testing_support::TempDir dir{"pelmora-template-export-bench"};
  fs::path root = dir / "workspace";
  std::optional<workspace::Workspace> ws;
  studio::ProjectRenders renders;
  studio::CloudContext ctx;
  std::optional<tmpl::CacheScope> scope;
  std::string project_id;
  fs::path project;
  std::uint64_t counter = 0;
  int edits = 0;  // the preview's edits so far: the title swaps between two texts
  std::string session_file;  // the layered file the studio's session opens, under the project

  World() {
    ws.emplace(must(workspace::Workspace::open(root), "open a workspace"));
    studio::Settings settings = studio::default_settings();
    settings.server_url = "https://cloud.pelmora.test";
    studio::Brand brand;
    brand.id = "b1", brand.tenant_id = "t1", brand.name = "Brand b1", brand.role = "owner";
    if (!workspace::set_setting(*ws, studio::kAppSettingsKey, settings) ||
        !workspace::write_selected_brand(*ws, "t1", "b1", "Brand b1") ||
        !workspace::set_setting(*ws, studio::kAccountKey, studio::SignedInAccount{"mina", true}) ||
        !workspace::set_setting(*ws, studio::kBrandsKey, std::vector<studio::Brand>{brand}))
      throw std::runtime_error("cannot set up the workspace");
    fs::create_directories(root / "tools/lumara");
    fs::create_symlink(fs::absolute(testing_support::tree_path(LUMARA_CLI)), root / "tools/lumara/lumara-cli");
    ctx = must(studio::current_cloud_context(*ws), "read the cloud context");
    scope = must(studio::brand_cache_scope(ctx), "scope the brand's cache");

    install();
    const studio::ProjectContext pctx{*ws, *scope};
    auto engine = must(studio::locate_photo_engine(*ws), "find the engine");
    auto made = studio::create_template_project(pctx, engine, kTemplateId, {}, "store");
    if (!made) throw std::runtime_error("cannot make the project: " + std::string(ipc::ipc_error_code(made.error())));
    project_id = made->project_id;
    project = ws->projects_dir() / project_id;

    const std::string photo = design::product_photo();
    const std::string photo_name = core::sha256_hex(photo) + ".png";
    fs::create_directories(project / "inputs");
    write(project / "inputs" / photo_name, photo);
    tmpl::Recipe recipe;
    recipe.texts = {{"title", kTitles[0]}, {"subtitle", kSubtitle}};
    recipe.images["photo"] = tmpl::SlotImage{photo_name, std::nullopt};
    recipe.fills["band"] = kBand;
    change(std::move(recipe));

    for (const auto& e : fs::directory_iterator(project / "work")) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("step-") && name.ends_with(".psd")) session_file = "work/" + name;
    }
    if (session_file.empty()) throw std::runtime_error("the project placed no photo");
  }

  // The store design, its manifest naming its places (no recolouring, nothing removed).
  void install() {
    const fs::path files = dir / "design";
    if (!design::write(testing_support::tree_path(PSD_FIXTURES_SCRIPT), files))
      throw std::runtime_error("ag-psd wrote no design (scripts/deps installs it)");
    const std::string source = read(files / design::kFile);
    media::Image small(108, 135, 3);
    const std::string reference = must(media::encode_png(small), "encode the reference");
    json m = fixtures::manifest_json();
    m["template_id"] = kTemplateId;
    m["fonts"] = design::fonts();
    m["slots"] = design::slots();
    m["remove_layers"] = json::array();
    m["recolor"] = json::array();
    m["source"]["sha256"] = core::sha256_hex(source);
    m["source"]["bytes"] = source.size();
    m["reference_render"]["sha256"] = core::sha256_hex(reference);
    m["reference_render"]["source_sha256"] = m["source"]["sha256"];
    m["reference_render"]["manifest_revision"] = m["revision"];
    write(files / "reference.png", reference);
    auto cache = must(tmpl::open_template_cache(*scope, *ws), "open the template cache");
    auto head = must(tmpl::cache_head(cache, kTemplateId), "read the cache head");
    must(tmpl::install_template_files(cache, m.dump(), files / design::kFile, files / "reference.png", head),
         "install the design");
  }

  void change(tmpl::Recipe recipe) {
    auto changed = studio::template_project_change(*ws, renders, project_id, counter, studio::EditChange{std::move(recipe)});
    if (!changed) throw std::runtime_error("the edit was refused: " + std::string(ipc::ipc_error_code(changed.error())));
    counter = changed->counter;
  }

  tmpl::Recipe recipe() {
    auto opened = must(studio::load_template_project({*ws, *scope}, project_id), "load the project");
    return opened.state.recipe;
  }

  // The export as the command runs it; its output removed afterwards (each export writes a new one).
  void export_post() {
    auto exported = studio::template_project_export(*ws, renders, project_id, counter, "instagram", "post");
    if (!exported) throw std::runtime_error("the export was refused: " + std::string(ipc::ipc_error_code(exported.error())));
    if (exported->output.width != design::kWidth || exported->output.height != design::kHeight)
      throw std::runtime_error("the export is not a 1080 × 1350 post");
    std::error_code ec;
    fs::remove(exported->output.path, ec);
  }

  // A text edit of the title as the command runs it, the preview rendered and stored.
  void preview_edit(tmpl::Recipe& r) {
    r.texts["title"] = kTitles[++edits % 2];
    change(r);
  }

  static World& get() {
    static World w;
    return w;
  }
};

// One engine session over the project's folder, as the studio starts one, its requests from
// `requests`; its answers go to `answers`.
void run_session(const World& w, const fs::path& requests, const fs::path& answers) {
  const std::string engine = (w.root / "tools/lumara/lumara-cli").string();
  const std::string root = w.project.string();
  const std::vector<std::string> args = {engine, "serve", "--automation-read-root", root, "--automation-write-root", root};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, root.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, requests.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, answers.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, engine.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start the engine");
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the engine session failed");
}

// The requests of a baseline session: open `file`, the same edits as the project's, and save (or
// render) a PNG.
std::string session_requests(const std::string& file, bool save, const char* title) {
  int id = 0;
  std::string out = line(++id, "doc.open", {{"path", file}});
  out += execute(++id, "type.edit", {{"layer", 10}, {"text", title}});
  out += execute(++id, "type.edit", {{"layer", 14}, {"text", kSubtitle}});
  out += execute(++id, "layer.fill.solidColor.set", {{"layer", 13}, {"color", kBand}});
  out += line(++id, save ? "doc.save" : "doc.render", {{"path", "work/baseline.png"}});
  out += line(++id, "doc.close", json::object());
  return out;
}

// A baseline session's requests written once, checked once (every answer ok, the picture made).
struct Baseline {
  fs::path requests;
  Baseline(const char* name, const std::string& lines, bool save) {
    World& w = World::get();
    requests = w.dir / (std::string(name) + ".jsonl");
    write(requests, lines);
    const fs::path answers = w.dir / (std::string(name) + "-answers.jsonl");
    fs::remove(w.project / "work/baseline.png");
    run_session(w, requests, answers);
    const std::string said = read(answers);
    if (said.empty() || said.find("\"ok\":false") != std::string::npos)
      throw std::runtime_error(std::string(name) + ": an answer was a refusal: " + said);
    // A render is the engine's preview, its longer side 1024.
    auto decoded = media::decode_picture_file(w.project / "work/baseline.png");
    const std::uint32_t height = save ? design::kHeight : 1024;
    if (!decoded || decoded->image.height() != height)
      throw std::runtime_error(std::string(name) + ": no picture of the post's size");
  }
  void run() const { run_session(World::get(), requests, "/dev/null"); }
};

const Baseline& export_session() {
  static const Baseline b("export-session", session_requests(World::get().session_file, true, kTitles[0]), true);
  return b;
}
const Baseline& preview_session() {
  static const Baseline b("preview-session", session_requests(World::get().session_file, false, kTitles[1]), false);
  return b;
}

// The workspace and the baselines are made (and checked) before the first timed pass.
template <class F>
void each_pass(benchmark::State& state, F&& f) {
  try {
    World::get();
    export_session();
    preview_session();
    for (auto _ : state) f();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void export_ours(benchmark::State& state) {
  each_pass(state, [] { World::get().export_post(); });
}
void export_baseline_session(benchmark::State& state) {
  each_pass(state, [] { export_session().run(); });
}
void preview_ours(benchmark::State& state) {
  tmpl::Recipe r = World::get().recipe();
  each_pass(state, [&] { World::get().preview_edit(r); });
}
void preview_baseline_session(benchmark::State& state) {
  each_pass(state, [] { preview_session().run(); });
}

// Ours and a baseline in turn, pass by pass; the medians of wall and processor time and their ratios.
template <class Ours, class Base>
void side_by_side(benchmark::State& state, Ours&& ours, Base&& base) {
  std::vector<double> ours_wall, ours_cpu, base_wall, base_cpu;
  auto one = [](auto& f, std::vector<double>& wall, std::vector<double>& cpu) {
    const Took t = timed(f);
    wall.push_back(t.wall_ms);
    cpu.push_back(t.cpu_ms);
  };
  bool ours_first = true;
  each_pass(state, [&] {
    if (ours_first) one(ours, ours_wall, ours_cpu), one(base, base_wall, base_cpu);
    else one(base, base_wall, base_cpu), one(ours, ours_wall, ours_cpu);
    ours_first = !ours_first;
  });
  const double ow = median(ours_wall), oc = median(ours_cpu), bw = median(base_wall), bc = median(base_cpu);
  state.counters["ours_ms"] = ow;
  state.counters["engine_ms"] = bw;
  state.counters["ours_cpu_ms"] = oc;
  state.counters["engine_cpu_ms"] = bc;
  state.counters["ours_over_engine"] = bw > 0 ? ow / bw : 0.0;
  state.counters["cpu_ours_over_engine"] = bc > 0 ? oc / bc : 0.0;
}

void export_side_by_side(benchmark::State& state) {
  side_by_side(state, [] { World::get().export_post(); }, [] { export_session().run(); });
}
void preview_side_by_side(benchmark::State& state) {
  tmpl::Recipe r = World::get().recipe();
  side_by_side(state, [&] { World::get().preview_edit(r); }, [] { preview_session().run(); });
}

}  // namespace

BENCHMARK(export_ours)->Name("template_post_export/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::times(8));
BENCHMARK(export_baseline_session)
    ->Name("template_post_export/baseline_engine_session")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench::times(8));
BENCHMARK(preview_ours)->Name("template_text_edit_preview/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::times(8));
BENCHMARK(preview_baseline_session)
    ->Name("template_text_edit_preview/baseline_engine_session")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench::times(8));
BENCHMARK(export_side_by_side)
    ->Name("template_post_export_side_by_side/passes_in_turn")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench::times(12));
BENCHMARK(preview_side_by_side)
    ->Name("template_text_edit_preview_side_by_side/passes_in_turn")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench::times(12));
