// A new photo bent by its frame's mesh (a smart object's own warp: one bicubic patch whose top and
// bottom bow, in a perspective frame), as a replaced photo is placed: ours against the same photo
// laid flat in the same frame (what the frame cost before its bend was read), and against libvips
// resampling the same photo through a map of the frame's box given to it ready (vips_mapim,
// bilinear: the sampling alone, the map's making left out). On the 540 x 675 mock-up (a 400 x 300 photo) and
// on a 3000 x 2400 poster (a 2400 x 1800 photo), in wall time with the process's processor time as
// the counter cpu_ms.

#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <chrono>
#include <ctime>
#include <vector>

#include "bench_photo.hpp"
#include "layers/warp.hpp"

namespace {

struct Frame {
  std::uint32_t canvas_w, canvas_h;
  media::Image photo;
  layers::Quad quad;
  layers::WarpMesh mesh;
};

// The mug's bow: the straight grid with its inner points of the top and bottom rows pulled down.
layers::WarpMesh bow() {
  layers::WarpMesh m{1, 1, {0, 1}, {0, 1}, {}};
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      const bool inner = i == 1 || i == 2;
      m.points.push_back({i / 3.0, j / 3.0 + (inner ? (j < 2 ? 0.13 : 0.1) : 0)});
    }
  return m;
}

const Frame& frame(int which) {
  static const Frame small{540, 675, bench::photo(400, 300), {{80, 150}, {460, 110}, {480, 520}, {60, 480}}, bow()};
  static const Frame large{3000, 2400, bench::photo(2400, 1800), {{300, 200}, {2700, 150}, {2800, 2200}, {200, 2100}}, bow()};
  return which == 0 ? small : large;
}

double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

template <class Work>
void timed(benchmark::State& state, Work work) {
  double cpu = 0;
  for (auto _ : state) {
    const double before = process_cpu_ms();
    work();
    cpu += process_cpu_ms() - before;
  }
  state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations());
}

void ours_bent(benchmark::State& state) {
  const Frame& f = frame(static_cast<int>(state.range(0)));
  timed(state, [&] { benchmark::DoNotOptimize(layers::warp_into_mesh(f.photo, f.mesh, f.quad, f.canvas_w, f.canvas_h)); });
}

void flat_quad(benchmark::State& state) {
  const Frame& f = frame(static_cast<int>(state.range(0)));
  timed(state, [&] { benchmark::DoNotOptimize(layers::warp_into_quad(f.photo, f.quad, f.canvas_w, f.canvas_h)); });
}

// A map of the frame's box onto the photo, for vips to sample through: the sampling work of a frame
// of that size, the map made beforehand.
void vips_mapim(benchmark::State& state) {
  const Frame& f = frame(static_cast<int>(state.range(0)));
  const layers::Quad& q = f.quad;
  const double x0 = std::min({q.tl.x, q.tr.x, q.br.x, q.bl.x}), y0 = std::min({q.tl.y, q.tr.y, q.br.y, q.bl.y});
  const double x1 = std::max({q.tl.x, q.tr.x, q.br.x, q.bl.x}), y1 = std::max({q.tl.y, q.tr.y, q.br.y, q.bl.y});
  const int w = static_cast<int>(x1 - x0), h = static_cast<int>(y1 - y0);
  std::vector<float> index(std::size_t(w) * h * 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double u = double(x) / w, v = double(y) / h;
      index[(std::size_t(y) * w + x) * 2] = static_cast<float>(u * f.photo.width());
      index[(std::size_t(y) * w + x) * 2 + 1] = static_cast<float>(v * f.photo.height());
    }
  VipsImage* photo = vips_image_new_from_memory(f.photo.row(0), f.photo.size_bytes(), static_cast<int>(f.photo.width()),
                                                static_cast<int>(f.photo.height()), 3, VIPS_FORMAT_UCHAR);
  VipsImage* map = vips_image_new_from_memory(index.data(), index.size() * sizeof(float), w, h, 2, VIPS_FORMAT_FLOAT);
  timed(state, [&] {
    VipsImage* out = nullptr;
    if (vips_mapim(photo, &out, map, nullptr) != 0) {
      state.SkipWithError("vips_mapim failed");
      return;
    }
    void* pixels = vips_image_write_to_memory(out, nullptr);
    benchmark::DoNotOptimize(pixels);
    g_free(pixels);
    g_object_unref(out);
  });
  g_object_unref(map);
  g_object_unref(photo);
}

}  // namespace

BENCHMARK(ours_bent)->Name("photo_into_bent_frame_540x675/ours_mesh")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(flat_quad)->Name("photo_into_bent_frame_540x675/baseline_flat_quad")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(vips_mapim)->Name("photo_into_bent_frame_540x675/baseline_vips_mapim_map_given")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ours_bent)->Name("photo_into_bent_frame_3000x2400/ours_mesh")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(flat_quad)->Name("photo_into_bent_frame_3000x2400/baseline_flat_quad")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(vips_mapim)->Name("photo_into_bent_frame_3000x2400/baseline_vips_mapim_map_given")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {
const int vips_started = VIPS_INIT("bench_layers_warp");
}  // namespace
