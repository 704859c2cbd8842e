// A 1080 x 1350 template of 40 layers, 10 of them with layer effects (drop shadows, strokes, outer
// glows, gradient overlays), through the driver and the real lumara-cli: the preview (doc.render)
// and the export (doc.save) of the open document, against the same template without its effects
// in the same run. (Adjustment layers join the template once the engine draws them.)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "lumara/engine.hpp"
#include "lumara/session.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tree_path.hpp"

namespace {

struct Files {
  testing_support::TempDir dir{"lumara-cli-effects-bench"};
  lumara::EngineSettings settings;
  Files() {
    const std::string cmd = std::string("'") + PSD_NODE + "' '" + testing_support::tree_path(EFFECTS_SCRIPT).string() +
                            "' template '" + dir.path().string() + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot run " + cmd);
    settings.location = lumara::EngineLocation{testing_support::tree_path(LUMARA_CLI), "0.8.2"};
  }
  static Files& get() {
    static Files f;
    return f;
  }
};

// One session with the file open; each iteration draws it once. The engine keeps the drawing of a
// document that has not changed since, so each iteration first hides its top layer and shows it
// again: the document is as before, and drawn anew.
void draw(benchmark::State& state, const char* file, bool preview) {
  auto& f = Files::get();
  auto s = lumara::start_session(f.settings, f.dir.path());
  if (!s || !lumara::session_open_document(*s, file)) {
    state.SkipWithError("the template could not be opened");
    return;
  }
  const auto info = lumara::session_inspect_document(*s);
  if (!info || info->layers.empty()) {
    state.SkipWithError("the template could not be inspected");
    return;
  }
  const std::uint64_t top = info->layers.front().id;
  const bool shown = info->layers.front().visible;
  for (auto _ : state) {
    if (!lumara::session_set_layer_props(*s, top, !shown) || !lumara::session_set_layer_props(*s, top, shown))
      state.SkipWithError("the layer could not be hidden and shown");
    auto done = preview ? lumara::session_render_png(*s, "out.png") : lumara::session_save_png(*s, "out.png");
    if (!done) state.SkipWithError(done.error().message().c_str());
  }
  (void)lumara::session_close_document(*s);
}

void preview_effects(benchmark::State& state) { draw(state, "effects.psd", true); }
void preview_plain(benchmark::State& state) { draw(state, "plain.psd", true); }
void export_effects(benchmark::State& state) { draw(state, "effects.psd", false); }
void export_plain(benchmark::State& state) { draw(state, "plain.psd", false); }

}  // namespace

BENCHMARK(preview_effects)->Name("preview_template_10_of_40_with_effects/ours_doc_render")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(preview_plain)->Name("preview_template_10_of_40_with_effects/baseline_same_without_effects")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(export_effects)->Name("export_template_10_of_40_with_effects/ours_doc_save")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(export_plain)->Name("export_template_10_of_40_with_effects/baseline_same_without_effects")->Unit(benchmark::kMillisecond)->UseRealTime();
