// Shapes drawn from their paths, in files ag-psd writes (testing/psd_fixtures/shape_costs.js): a
// 4000 × 4000 rectangle filled and stroked across its path with a line of 12 px, and filled alone;
// a path of 40,000 corner knots stroked with a line of 3 px on 400 × 300, and filled; a path of
// 100,000 knots filled on 4000 × 4000. Ours is the whole drawing of the file's scene (its layers
// onto a transparent canvas), on one thread and on the bench's threads; the baseline is cairo
// filling and stroking the same knots (as Bézier curves, with the file's width, join and fill
// rule) onto an ARGB32 surface of the canvas's size, on one thread, as its users draw a shape. Each
// of ours prints its time over cairo's (time_vs_cairo).

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_run.hpp"
#include "layers/compose.hpp"
#include "layers/from_psd.hpp"
#include "psd/reader.hpp"
#include "testing/tree_path.hpp"

namespace fs = std::filesystem;

namespace {

unsigned threads() { return std::min(8U, std::max(1U, std::thread::hardware_concurrency())); }

// Over small inputs, each a tenth of its side and its knots.
struct Case {
  const char* name;
  const char* full_args;   // shape_costs.js's, after the file
  const char* small_args;  // the same over small inputs
  double line;             // the stroke's width; 0: filled only
  const char* args() const { return bench::sized(full_args, small_args); }
};
const Case kCases[] = {
    {"rectangle_4000x4000_filled_and_stroked_12px", "stroked {} 4000 1", "stroked {} 400 1", 12},
    {"rectangle_4000x4000_filled", "stroked {} 4000 1 plain", "stroked {} 400 1 plain", 0},
    {"path_of_40000_knots_400x300_stroked_3px", "long {} 400 300 40000", "long {} 400 300 4000", 3},
    {"path_of_40000_knots_400x300_filled", "long {} 400 300 40000 plain", "long {} 400 300 4000 plain", 0},
    {"path_of_100000_knots_4000x4000_filled", "long {} 4000 4000 100000 plain", "long {} 400 400 10000 plain", 0},
};

struct Loaded {
  psd::Document doc;
  layers::Scene scene;
  layers::VectorMask path;  // the shape's, as the file stores it
  layers::Color8 fill, stroke;
};

struct Files {
  fs::path dir = fs::temp_directory_path() / ("pelmora-bench-shapes-" + std::to_string(::getpid()));
  std::map<std::string, Loaded> loaded;
  Files() {
    fs::create_directories(dir);
    for (const Case& c : kCases) {
      const fs::path file = dir / (std::string(c.name) + ".psd");
      std::string args = c.args();
      args.replace(args.find("{}"), 2, "'" + file.string() + "'");
      const std::string cmd = std::string("'") + BENCH_NODE + "' '" + testing_support::tree_path(SHAPE_COSTS_SCRIPT).string() + "' " + args;
      if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot run " + cmd);
      auto doc = psd::read_document_file(file.string());
      if (!doc) throw std::runtime_error("cannot read " + file.string());
      auto scene = layers::scene_from_psd(*doc);
      if (!scene) throw std::runtime_error("cannot draw " + file.string());
      Loaded l{std::move(*doc), std::move(scene->scene), {}, {}, {}};
      const psd::Layer& shape = l.doc.layers.front();
      l.path = layers::vector_mask_from_records(shape.vector_mask->records, shape.vector_mask->flags, l.doc.width, l.doc.height);
      if (shape.solid_color) l.fill = {std::uint8_t(shape.solid_color->r), std::uint8_t(shape.solid_color->g), std::uint8_t(shape.solid_color->b)};
      if (shape.vector_stroke && shape.vector_stroke->color)
        l.stroke = {std::uint8_t(shape.vector_stroke->color->r), std::uint8_t(shape.vector_stroke->color->g),
                    std::uint8_t(shape.vector_stroke->color->b)};
      loaded.emplace(c.name, std::move(l));
    }
  }
  ~Files() { fs::remove_all(dir); }
  static Files& get() {
    static Files f;
    return f;
  }
};

std::map<std::string, double> cairo_seconds;

void cairo_shape(benchmark::State& state, const Case* c) {
  const Loaded& l = Files::get().loaded.at(c->name);
  const bool filled = l.doc.layers.front().vector_stroke ? l.doc.layers.front().vector_stroke->fill_enabled : true;
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(l.doc.width), int(l.doc.height));
    cairo_t* cr = cairo_create(s);
    for (const layers::Subpath& sp : l.path.paths) {
      if (sp.knots.empty()) continue;
      cairo_move_to(cr, sp.knots[0].anchor.x, sp.knots[0].anchor.y);
      const std::size_t n = sp.knots.size();
      for (std::size_t i = 0; i + 1 < n || (sp.closed && i < n); ++i) {
        const layers::Knot& a = sp.knots[i];
        const layers::Knot& b = sp.knots[(i + 1) % n];
        cairo_curve_to(cr, a.out.x, a.out.y, b.in.x, b.in.y, b.anchor.x, b.anchor.y);
      }
      if (sp.closed) cairo_close_path(cr);
    }
    cairo_set_fill_rule(cr, l.path.rule == layers::FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    if (filled) {
      cairo_set_source_rgb(cr, l.fill.r / 255.0, l.fill.g / 255.0, l.fill.b / 255.0);
      cairo_fill_preserve(cr);
    }
    if (c->line > 0) {
      cairo_set_source_rgb(cr, l.stroke.r / 255.0, l.stroke.g / 255.0, l.stroke.b / 255.0);
      cairo_set_line_width(cr, c->line);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
      cairo_set_miter_limit(cr, 100);
      cairo_stroke(cr);
    }
    cairo_new_path(cr);
    cairo_surface_flush(s);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(t);
    total += t;
  }
  cairo_seconds[c->name] = total / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}

void ours_shape(benchmark::State& state, const Case* c, unsigned n) {
  const Loaded& l = Files::get().loaded.at(c->name);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto img = layers::compose(l.scene, {n, true});
    if (!img) state.SkipWithError("the scene could not be drawn");
    benchmark::DoNotOptimize(img);
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(t);
    total += t;
  }
  const double mine = total / double(std::max<benchmark::IterationCount>(1, state.iterations()));
  if (const auto it = cairo_seconds.find(c->name); it != cairo_seconds.end() && it->second > 0)
    state.counters["time_vs_cairo"] = mine / it->second;
}

void register_shapes() {
  for (const Case& c : kCases) {
    const std::string group = std::string("draw_shape_") + c.name;
    benchmark::RegisterBenchmark((group + "/baseline_cairo_one_thread").c_str(), cairo_shape, &c)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(bench::min_time(0.5));
    benchmark::RegisterBenchmark((group + "/ours_one_thread").c_str(), ours_shape, &c, 1U)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(bench::min_time(0.5));
    benchmark::RegisterBenchmark((group + "/ours_all_threads").c_str(), ours_shape, &c, threads())
        ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(bench::min_time(0.5));
  }
}
const bool registered = (register_shapes(), true);

}  // namespace
