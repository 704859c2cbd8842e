// Layered files through the drawing: read within small limits, made a scene twice (the layers
// decoded, and left in the file to be read as they are drawn), and each drawn at a small size, the
// first whole as well. What the reader or the scene refuses is the end of an input, and so is a
// scene whose drawing would take more memory than the bound below (the engine refuses such a
// document before drawing it, from the same estimate). The whole drawing is also held to that
// estimate: what it holds at its most beyond what was held before it, the canvas it gives back
// aside, may pass what `working_bytes` told by kSlack at most, or the run ends as at a sanitizer's
// finding (memory the engine's limit would not have seen coming). Anything else the drawing does
// on the way is for the sanitizers to judge.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "layers/compose.hpp"
#include "layers/from_psd.hpp"
#include "psd/reader.hpp"

namespace {

// Effects reach at most 64 pixels (a number that is not one stays as it is): far enough past a
// canvas of the limits below for every part of their drawing, and an input draws in milliseconds
// under the sanitizers (an effect a thousand pixels wide takes seconds there). The feathers of
// masks keep their widths: they are blurred over the canvas and the effects' reach alone.
void bound_effects(std::vector<layers::Node>& nodes) {
  const auto bound = [](double& v) { v = std::min(v, 64.0); };
  for (auto& n : nodes) {
    auto& fx = n.effects;
    for (auto* list : {&fx.drop_shadows, &fx.inner_shadows})
      for (auto& e : *list) bound(e.distance), bound(e.size);
    for (auto* list : {&fx.outer_glows, &fx.inner_glows})
      for (auto& e : *list) bound(e.size);
    for (auto& e : fx.strokes) bound(e.size);
    for (auto& e : fx.bevels) bound(e.size), bound(e.soften);
    for (auto& e : fx.satins) bound(e.distance), bound(e.size);
    bound_effects(n.children);
  }
}

// Far above what any scene within the limits below draws in, far below the fuzzer's memory limit.
constexpr std::uint64_t kMaxWorkingBytes = std::uint64_t{256} << 20;

bool drawable(std::uint64_t told) { return told <= kMaxWorkingBytes; }

// The rows, lists and scratch of a drawing that the estimate leaves to the limit's margin.
constexpr std::uint64_t kSlack = std::uint64_t{1} << 20;

// The bytes the program holds, and the most it has held since `g_peak` was last set.
std::atomic<std::int64_t> g_live{0}, g_peak{0};

void on_malloc(const volatile void* p, std::size_t n) {
  if (p == nullptr) return;
  const std::int64_t now = g_live += static_cast<std::int64_t>(n);
  for (std::int64_t peak = g_peak; now > peak && !g_peak.compare_exchange_weak(peak, now);) {
  }
}

void on_free(const volatile void* p) {
  if (p != nullptr) g_live -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(p)));
}

const bool g_counting = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;

// The scene drawn whole, its most held within `told`, what its estimate told.
void draw_within_estimate(const layers::Scene& scene, layers::ComposeOptions options, std::uint64_t told) {
  const std::int64_t before = g_live;
  g_peak = before;
  const auto img = layers::compose(scene, options);
  const std::int64_t canvas = img ? static_cast<std::int64_t>(img->size_bytes()) : 0;
  const std::int64_t held = g_peak - before - canvas;
  if (g_counting && held > 0 && static_cast<std::uint64_t>(held) > told + kSlack) {
    std::fprintf(stderr, "the drawing held %lld bytes beyond the %llu its estimate told\n", static_cast<long long>(held),
                 static_cast<unsigned long long>(told));
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  psd::Limits limits;
  limits.max_pixels = 1U << 16;  // the canvas and each layer within 256 x 256: an input draws in milliseconds
  limits.max_layers = 200;
  limits.max_group_depth = 16;
  auto doc = psd::read_document(std::string(reinterpret_cast<const char*>(data), size), limits);
  if (!doc) return 0;
  const auto kept = std::make_shared<const psd::Document>(std::move(*doc));
  layers::ComposeOptions one;
  one.threads = 1;
  if (auto decoded = layers::scene_from_psd(*kept)) {
    bound_effects(decoded->scene.nodes);
    const std::uint64_t told = layers::working_bytes(decoded->scene, one);
    if (!drawable(told)) return 0;
    draw_within_estimate(decoded->scene, one, told);
    (void)layers::compose_preview(decoded->scene, 48, one);
  }
  if (auto streamed = layers::scene_from_psd(kept)) {
    bound_effects(streamed->scene.nodes);
    if (drawable(layers::working_bytes(streamed->scene, one))) (void)layers::compose_preview(streamed->scene, 48, one);
  }
  return 0;
}
