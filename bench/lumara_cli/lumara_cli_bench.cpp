// The photo engine as the studio uses it, on ag-psd's 1080 x 1350 template of 40 layers (30 pixel
// layers, 10 Persian text layers):
//  - a whole preview through the driver: the engine started, the file opened, the fitting requests
//    of a template render (each text layer's box read, its text set and measured), the preview
//    rendered and the session closed, against the same work in one process with no engine and no
//    protocol (read, scene, the texts set, the preview drawn); each step's share of the driver's
//    time is printed as counters;
//  - `info --compact` through the driver (a whole process) against the format component reading
//    the same file in-process.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "document.hpp"
#include "layers/compose.hpp"
#include "lumara/engine.hpp"
#include "lumara/session.hpp"
#include "media/codec.hpp"
#include "psd/reader.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tree_path.hpp"

namespace {

using Clock = std::chrono::steady_clock;

const char* kTitle = "تخفیف ویژهٔ پاییزه برای همه";

struct Files {
  testing_support::TempDir dir{"lumara-cli-bench"};
  std::string bytes;
  lumara::EngineSettings settings;
  Files() {
    const std::string cmd = std::string("'") + PSD_NODE + "' '" + testing_support::tree_path(PSD_FIXTURES_SCRIPT).string() + "' write-bench '" + dir.path().string() + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot run " + cmd);
    std::ifstream in(dir / "big.psd", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    settings.location = lumara::EngineLocation{testing_support::tree_path(LUMARA_CLI), "0.8.2"};
  }
  static Files& get() {
    static Files f;
    return f;
  }
};

bool is_text(std::uint64_t id) { return id >= 100 && id < 140 && (id - 100) % 4 == 3; }

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void preview_driver(benchmark::State& state) {
  auto& f = Files::get();
  double start = 0, open = 0, fit = 0, render = 0, close = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto s = lumara::start_session(f.settings, f.dir.path());
    if (!s) state.SkipWithError("start failed");
    auto t1 = Clock::now();
    auto opened = lumara::session_open_document(*s, "big.psd");
    if (!opened) state.SkipWithError("open failed");
    auto info = lumara::session_inspect_document(*s);
    if (!info || info->layers.size() != 40) state.SkipWithError("inspect failed");
    auto t2 = Clock::now();
    for (const auto& l : info->layers) {
      if (!is_text(l.id)) continue;
      if (!lumara::session_text_has_box(*s, l.id)) state.SkipWithError("type.info failed");
      auto edited = lumara::session_edit_text(*s, l.id, kTitle);
      if (!edited) state.SkipWithError(("type.edit failed: " + edited.error().message()).c_str());
      if (!lumara::session_text_info(*s, l.id, kTitle)) state.SkipWithError("type.info failed");
    }
    auto t3 = Clock::now();
    if (!lumara::session_render_png(*s, "preview.png")) state.SkipWithError("render failed");
    auto t4 = Clock::now();
    if (!lumara::session_close_document(*s)) state.SkipWithError("close failed");
    { auto ended = std::move(*s); }
    auto t5 = Clock::now();
    start += ms(t1 - t0), open += ms(t2 - t1), fit += ms(t3 - t2), render += ms(t4 - t3), close += ms(t5 - t4);
  }
  const double total = start + open + fit + render + close;
  const double n = static_cast<double>(state.iterations());
  state.counters["start_ms"] = start / n;
  state.counters["open_ms"] = open / n;
  state.counters["fit_ms"] = fit / n;
  state.counters["render_ms"] = render / n;
  state.counters["close_ms"] = close / n;
  state.counters["start_share"] = start / total;
  state.counters["open_share"] = open / total;
  state.counters["fit_share"] = fit / total;
  state.counters["render_share"] = render / total;
  state.counters["close_share"] = close / total;
}

// The same work in this process: the file read, its scene built, the texts set and the preview
// drawn and written, with no engine process and no JSON lines.
void preview_in_process(benchmark::State& state) {
  auto& f = Files::get();
  auto fonts = typeset::FontLibrary::open({.system_fonts = true,
                                           .folders = {testing_support::tree_path(LUMARA_CLI).parent_path() / "resources/tools/fonts"}});
  if (!fonts) {
    state.SkipWithError("no fonts");
    return;
  }
  for (auto _ : state) {
    auto doc = lumara_cli::OpenDocument::from_file(f.bytes);
    if (!doc) state.SkipWithError("open failed");
    for (std::uint64_t id = 100; id < 140; ++id) {
      if (!is_text(id)) continue;
      if (!doc->edit_text(*fonts, id, kTitle)) state.SkipWithError("edit failed");
    }
    auto img = doc->draw(*fonts, 1024);
    if (!img) state.SkipWithError("draw failed");
    auto png = media::encode_png(*img);
    benchmark::DoNotOptimize(png);
  }
}

void info_driver(benchmark::State& state) {
  auto& f = Files::get();
  for (auto _ : state) {
    auto info = lumara::inspect_psd(f.settings, f.dir.path(), "big.psd");
    if (!info || info->layers.size() != 40) state.SkipWithError("info failed");
  }
}

void info_psd_read(benchmark::State& state) {
  auto& f = Files::get();
  for (auto _ : state) {
    std::ifstream in(f.dir / "big.psd", std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto doc = psd::read_document(std::move(bytes));
    if (!doc || doc->layers.size() != 40) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(doc);
  }
}

}  // namespace

BENCHMARK(preview_driver)->Name("preview_1080x1350_40_layers/ours_driver_and_lumara_cli")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(preview_in_process)->Name("preview_1080x1350_40_layers/baseline_in_process")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(info_driver)->Name("info_compact_40_layers/ours_lumara_cli_info")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(info_psd_read)->Name("info_compact_40_layers/baseline_psd_read_in_process")->Unit(benchmark::kMillisecond)->UseRealTime();
