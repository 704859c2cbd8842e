// Drawing a 1080 × 1350 template of 40 layers (a full-size photo, smaller photos with soft edges,
// shapes and text-like strips; most in normal mode, some multiply and screen): ours against
// ImageMagick flattening the same layers read from a layered PSD file that ImageMagick wrote
// (`convert x.psd -flatten out.png`), with ours both from the decoded layers and, where the psd
// component is built, from that PSD file; and the cost of layer effects on 10 of the 40 layers
// against the same layers without them, and of the effects of one large title. Per thread, ours on
// one thread (and on the bench's thread count) against cairo painting the same layers,
// premultiplied 8-bit ARGB, with OVER, MULTIPLY and SCREEN onto one image surface: pixman draws
// them, on one thread, as a user of cairo would; on the template's own layers (13 of which are
// text-like strokes whose alpha is only 0 or 255, which ours skips or copies) and on 40 photos
// with soft edges made by libvips (every layer's edge a ramp of alpha), at 1080 × 1350 and
// enlarged to 4000 × 5000, each the median of five runs (the ratios printed are of the medians,
// one per layer set). The preview (of the template and of the template enlarged to 4000 × 5000)
// drawn at its own scale against the whole canvas drawn and shrunk; of a square post of pattern
// fills, against the fills drawn at full size over their shapes alone and shrunk by libvips.

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <cairo.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_photo.hpp"
#include "bench_run.hpp"
#include "bench_vips_photo.hpp"
#include "layers/adjust.hpp"
#include "layers/compose.hpp"
#include "media/codec.hpp"
#if LAYERS_BENCH_PSD
#include <lcms2.h>

#include <iterator>
#include <memory>

#include "layers/from_psd.hpp"
#include "psd/reader.hpp"
#endif

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kW = 1080, kH = 1350;
constexpr const char* kWideProfile = "/usr/share/color/icc/ghostscript/a98.icc";

unsigned threads() { return std::min(8U, std::max(1U, std::thread::hardware_concurrency())); }

media::Image with_alpha(const media::Image& rgb, int kind) {
  media::Image out = media::convert(rgb, 4);
  const double w = out.width(), h = out.height();
  for (std::uint32_t y = 0; y < out.height(); ++y)
    for (std::uint32_t x = 0; x < out.width(); ++x) {
      double a = 1;
      if (kind == 1) {  // a photo with soft edges
        const double e = std::min({x + 1.0, w - x, y + 1.0, h - y});
        a = std::min(1.0, e / 24.0);
      } else if (kind == 2) {  // a disc
        a = std::clamp(std::min(w, h) / 2 - std::hypot(x + 0.5 - w / 2, y + 0.5 - h / 2), 0.0, 1.0);
      } else if (kind == 3) {  // text-like strokes
        a = ((x / 6) % 3 == 0 && (y % 40) > 8) ? 1.0 : 0.0;
      }
      out.at(x, y)[3] = static_cast<std::uint8_t>(std::lround(a * 255));
    }
  return out;
}

// The modes of both sets of layers: most normal, one in ten multiply, one in ten screen.
layers::BlendMode mode_of(int i) {
  return i % 10 == 3 ? layers::BlendMode::Multiply : i % 10 == 7 ? layers::BlendMode::Screen : layers::BlendMode::Normal;
}

struct Doc {
  fs::path dir, psd;
  layers::Scene scene;
  Doc() {
    dir = fs::temp_directory_path() / ("pelmora-bench-layers-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    scene.width = kW;
    scene.height = kH;
    auto add = [&](media::Image img, std::int64_t x, std::int64_t y, layers::BlendMode m) {
      layers::Node n;
      n.name = "layer " + std::to_string(scene.nodes.size());
      n.mode = m;
      n.pixels = layers::Placed{x, y, std::move(img)};
      scene.nodes.push_back(std::move(n));
    };
    add(with_alpha(bench::photo(kW, kH), 0), 0, 0, layers::BlendMode::Normal);
    for (int i = 1; i < 40; ++i) {
      const int kind = i % 3 + 1;
      const auto mode = mode_of(i);
      const std::uint32_t w = kind == 1 ? 600 : kind == 2 ? 320 : 860;
      const std::uint32_t h = kind == 1 ? 420 : kind == 2 ? 320 : 120;
      add(with_alpha(bench::photo(w, h), kind), (i * 97) % (kW - w + 1), (i * 131) % (kH - h + 1), mode);
    }
    // ImageMagick's PSD: its first picture is the flattened one, the layers follow with their offsets.
    std::string cmd = "/usr/bin/convert '" + (dir / "flat.png").string() + "'";
    if (!layers::save_png(scene, dir / "flat.png")) return;
    for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
      const auto& n = scene.nodes[i];
      const fs::path p = dir / ("l" + std::to_string(i) + ".png");
      std::ofstream(p, std::ios::binary) << *media::encode_png(n.pixels.image);
      cmd += " -page +" + std::to_string(n.pixels.left) + "+" + std::to_string(n.pixels.top) + " '" + p.string() + "'";
    }
    psd = dir / "doc.psd";
    cmd += " '" + psd.string() + "'";
    if (std::system(cmd.c_str()) != 0) psd.clear();
  }
  ~Doc() { fs::remove_all(dir); }
};

Doc& doc() {
  static Doc d;
  return d;
}

void check(bool ok, benchmark::State& state, const char* what) {
  if (!ok) state.SkipWithError(what);
}

void png_ours(benchmark::State& state) {
  const auto& d = doc();
  const fs::path out = d.dir / "ours.png";
  for (auto _ : state) check(layers::save_png(d.scene, out, {threads()}).has_value(), state, "save_png");
}

// The same 40 layers, 10 of them with layer effects as templates carry them (a drop shadow and a
// stroke; every other one an outer glow, every third a gradient overlay), against the same
// layers without them.
const layers::Scene& with_effects() {
  static const layers::Scene s = [] {
    layers::Scene e = doc().scene;
    for (std::size_t i = 3, k = 0; i < e.nodes.size() && k < 10; i += 4, ++k) {
      auto& fx = e.nodes[i].effects;
      fx.drop_shadows.push_back(layers::Shadow{{0, 0, 0}, layers::BlendMode::Multiply, 0.6, 120, 8, 0.1, 16, true, {}});
      fx.strokes.push_back(layers::Stroke{{1, 1, 1}, layers::BlendMode::Normal, 1, layers::StrokePosition::Outside, 4, {}, {}});
      if (k % 2 == 0)
        fx.outer_glows.push_back(layers::Glow{{1, 0.9F, 0.3F}, layers::BlendMode::Screen, 0.8, 0, 20, 0.5, false, false, {}, {}});
      if (k % 3 == 0) {
        layers::GradientOverlay g;
        g.gradient = {{{0, 0.5, {1, 0.8F, 0.1F}}, {1, 0.5, {0.1F, 0.2F, 0.9F}}}, {}};
        g.mode = layers::BlendMode::Overlay;
        fx.gradient_overlays.push_back(g);
      }
    }
    return e;
  }();
  return s;
}

// On the number of threads given (0: as many as the machine offers, at most eight).
void draw_on(benchmark::State& state, const layers::Scene& s) {
  const auto n = state.range(0) == 0 ? threads() : static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    auto img = layers::compose(s, {n});
    check(img.has_value(), state, "compose");
    benchmark::DoNotOptimize(img->data());
  }
}

// The layers as cairo image surfaces (premultiplied ARGB32 in the machine's byte order), made once.
struct CairoLayers {
  struct Layer {
    cairo_surface_t* surface = nullptr;
    double x = 0, y = 0;
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
  };
  int width, height;
  std::vector<Layer> layers;
  explicit CairoLayers(const layers::Scene& scene)
      : width(static_cast<int>(scene.width)), height(static_cast<int>(scene.height)) {
    for (const auto& n : scene.nodes) {
      const auto& img = n.pixels.image;
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(img.width()),
                                                      static_cast<int>(img.height()));
      auto* base = cairo_image_surface_get_data(s);
      const int stride = cairo_image_surface_get_stride(s);
      for (std::uint32_t y = 0; y < img.height(); ++y) {
        auto* out = reinterpret_cast<std::uint32_t*>(base + std::ptrdiff_t{stride} * y);
        for (std::uint32_t x = 0; x < img.width(); ++x) {
          const std::uint8_t* p = img.at(x, y);
          const std::uint32_t a = p[3];
          auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
          out[x] = a << 24 | pm(p[0]) << 16 | pm(p[1]) << 8 | pm(p[2]);
        }
      }
      cairo_surface_mark_dirty(s);
      const auto op = n.mode == layers::BlendMode::Multiply ? CAIRO_OPERATOR_MULTIPLY
                      : n.mode == layers::BlendMode::Screen ? CAIRO_OPERATOR_SCREEN
                                                            : CAIRO_OPERATOR_OVER;
      layers.push_back({s, double(n.pixels.left), double(n.pixels.top), op});
    }
  }
  CairoLayers(const CairoLayers&) = delete;
  CairoLayers& operator=(const CairoLayers&) = delete;
  ~CairoLayers() {
    for (auto& l : layers) cairo_surface_destroy(l.surface);
  }
};

// A scene enlarged `k` times onto a `w` × `h` canvas: every layer `k` times its size and place.
layers::Scene enlarged(const layers::Scene& scene, std::uint32_t w, std::uint32_t h, double k) {
  layers::Scene b{w, h, {}};
  for (const auto& n : scene.nodes) {
    layers::Node m = n;
    const auto& img = n.pixels.image;
    m.pixels = layers::Placed{std::lround(n.pixels.left * k), std::lround(n.pixels.top * k),
                              media::resize(img, static_cast<std::uint32_t>(std::lround(img.width() * k)),
                                            static_cast<std::uint32_t>(std::lround(img.height() * k)),
                                            media::Filter::Triangle)};
    b.nodes.push_back(std::move(m));
  }
  return b;
}

// The second set: a full-size photo and 39 photos of 240 to 720 by 180 to 600 pixels over it,
// each with its edge feathered over 24 pixels; pictures made by libvips.
const layers::Scene& soft_photos() {
  static const layers::Scene s = [] {
    layers::Scene out{kW, kH, {}};
    for (int i = 0; i < 40; ++i) {
      const std::uint32_t w = i == 0 ? kW : 240 + (i * 89) % 481, h = i == 0 ? kH : 180 + (i * 67) % 421;
      layers::Node n;
      n.name = "photo " + std::to_string(i);
      n.mode = i == 0 ? layers::BlendMode::Normal : mode_of(i);
      media::Image img = bench::vips_photo(w, h, 100 + i, i == 0 ? 0 : 24);
      n.pixels = layers::Placed{i == 0 ? 0 : (i * 97) % (kW - w + 1), i == 0 ? 0 : (i * 131) % (kH - h + 1),
                                img.channels() == 4 ? std::move(img) : media::convert(img, 4)};
      out.nodes.push_back(std::move(n));
    }
    return out;
  }();
  return s;
}

const layers::Scene& big_soft_photos() {
  static const layers::Scene s = enlarged(soft_photos(), bench::sized(4000U, 1080U), bench::sized(5000U, 1350U), bench::sized(3.7, 1.0));
  return s;
}

void effects_ours(benchmark::State& state) { draw_on(state, with_effects()); }
void effects_none(benchmark::State& state) { draw_on(state, doc().scene); }

void cairo_paint_all(benchmark::State& state, const CairoLayers& c) {
  for (auto _ : state) {
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, c.width, c.height);
    cairo_t* cr = cairo_create(out);
    for (const auto& l : c.layers) {
      cairo_set_operator(cr, l.op);
      cairo_set_source_surface(cr, l.surface, l.x, l.y);
      cairo_paint(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(out);
    check(cairo_surface_status(out) == CAIRO_STATUS_SUCCESS, state, "cairo");
    benchmark::DoNotOptimize(cairo_image_surface_get_data(out));
    cairo_surface_destroy(out);
  }
}

void template_ours(benchmark::State& state) { draw_on(state, doc().scene); }
void template_cairo(benchmark::State& state) {
  static const CairoLayers c(doc().scene);
  cairo_paint_all(state, c);
}
void soft_ours(benchmark::State& state) { draw_on(state, soft_photos()); }
void soft_cairo(benchmark::State& state) {
  static const CairoLayers c(soft_photos());
  cairo_paint_all(state, c);
}
void big_soft_ours(benchmark::State& state) { draw_on(state, big_soft_photos()); }
void big_soft_cairo(benchmark::State& state) {
  static const CairoLayers c(big_soft_photos());
  cairo_paint_all(state, c);
}

// The preview (at most 1024 pixels on the long side): drawn at its own scale, against the whole
// canvas drawn and shrunk with Lanczos 3 as before.
void preview_ours(benchmark::State& state) {
  const auto& d = doc();
  for (auto _ : state) {
    auto img = layers::compose_preview(d.scene, 1024, {threads()});
    check(img.has_value(), state, "compose_preview");
    benchmark::DoNotOptimize(img->data());
  }
}

void preview_whole_then_shrunk(benchmark::State& state) {
  const auto& d = doc();
  for (auto _ : state) {
    auto img = layers::compose(d.scene, {threads()});
    check(img.has_value(), state, "compose");
    const auto size = layers::preview_size(kW, kH, 1024);
    auto small = media::resize(*img, size.width, size.height, media::Filter::Lanczos3);
    benchmark::DoNotOptimize(small.data());
  }
}

// The same template enlarged to 4000 × 5000: every layer 3.7 times its size and place (over small
// inputs, as it is).
const layers::Scene& big_scene() {
  static const layers::Scene s = enlarged(doc().scene, bench::sized(4000U, 1080U), bench::sized(5000U, 1350U), bench::sized(3.7, 1.0));
  return s;
}

void big_preview_ours(benchmark::State& state) {
  const auto& s = big_scene();
  for (auto _ : state) {
    auto img = layers::compose_preview(s, 1024, {threads()});
    check(img.has_value(), state, "compose_preview");
    benchmark::DoNotOptimize(img->data());
  }
}

void big_preview_whole_then_shrunk(benchmark::State& state) {
  const auto& s = big_scene();
  for (auto _ : state) {
    auto img = layers::compose(s, {threads()});
    check(img.has_value(), state, "compose");
    const auto size = layers::preview_size(s.width, s.height, 1024);
    auto small = media::resize(*img, size.width, size.height, media::Filter::Lanczos3);
    benchmark::DoNotOptimize(small.data());
  }
}

// A square post of 2400 × 2400 of three pattern fills, each under a rectangle: a tile of 24 × 24 at
// its own size, at one and a half times turned by 30 degrees, and at a tenth of its size. The
// preview takes the mean of the full-size pixels each of its pixels covers, against the fills
// drawn at full size over their shapes alone and shrunk by libvips.
const layers::Scene& pattern_fills() {
  static const layers::Scene s = [] {
    auto tile = std::make_shared<media::Image>(24, 24, 4);
    for (std::uint32_t y = 0; y < 24; ++y)
      for (std::uint32_t x = 0; x < 24; ++x) {
        std::uint8_t* t = tile->at(x, y);
        t[0] = static_cast<std::uint8_t>(10 * x), t[1] = static_cast<std::uint8_t>(10 * y), t[2] = (x / 4 + y / 4) % 2 ? 230 : 30, t[3] = 255;
      }
    layers::Scene out{2400, 2400, {}};
    layers::Node paper;
    paper.name = "paper";
    paper.kind = layers::NodeKind::Fill;
    paper.fill_color = {240, 236, 228};
    out.nodes.push_back(paper);
    const double scales[] = {100, 150, 10}, angles[] = {0, 30, 0};
    for (int i = 0; i < 3; ++i) {
      layers::Node n;
      n.name = "pattern " + std::to_string(i);
      n.kind = layers::NodeKind::Fill;
      n.pattern = layers::PatternFill{tile, scales[i], angles[i], 7.0 * i, 3.0 * i};
      const double x0 = 100 + 760 * i, x1 = x0 + 700;
      const auto corner = [](double x, double y) { return layers::Knot{{x, y}, {x, y}, {x, y}}; };
      n.vector_mask = layers::VectorMask{{layers::Subpath{{corner(x0, 100), corner(x1, 100), corner(x1, 2300), corner(x0, 2300)}}}};
      out.nodes.push_back(std::move(n));
    }
    return out;
  }();
  return s;
}

void patterns_preview_ours(benchmark::State& state) {
  for (auto _ : state) {
    auto img = layers::compose_preview(pattern_fills(), 1024, {threads()});
    check(img.has_value(), state, "compose_preview");
    benchmark::DoNotOptimize(img->data());
  }
}

// The strongest way to it that does not draw at the preview's scale: each fill drawn at full size
// over its shape's box alone (each rectangle lies on whole pixels, so that the box is the shape),
// shrunk by libvips's Lanczos resize to the preview's scale and laid on the paper in its place.
void patterns_shapes_then_vips(benchmark::State& state) {
  const layers::Scene& s = pattern_fills();
  const auto size = layers::preview_size(s.width, s.height, 1024);
  const double by = double(size.width) / s.width;
  const auto unref = [](VipsImage* i) { g_object_unref(i); };
  for (auto _ : state) {
    media::Image paper(size.width, size.height, 4);
    const auto& c = s.nodes.front().fill_color;
    for (std::uint32_t y = 0; y < size.height; ++y)
      for (std::uint32_t x = 0; x < size.width; ++x) std::memcpy(paper.at(x, y), std::array<std::uint8_t, 4>{c.r, c.g, c.b, 255}.data(), 4);
    std::vector<media::Image> drawn;
    drawn.reserve(s.nodes.size());
    std::unique_ptr<VipsImage, decltype(unref)> canvas(
        vips_image_new_from_memory(paper.data(), paper.size_bytes(), int(size.width), int(size.height), 4, VIPS_FORMAT_UCHAR), unref);
    for (std::size_t i = 1; i < s.nodes.size(); ++i) {
      const layers::Node& n = s.nodes[i];
      const auto& knots = n.vector_mask->paths.front().knots;
      const double x0 = knots[0].anchor.x, y0 = knots[0].anchor.y, x1 = knots[2].anchor.x, y1 = knots[2].anchor.y;
      const auto w = static_cast<std::uint32_t>(x1 - x0), h = static_cast<std::uint32_t>(y1 - y0);
      drawn.push_back(layers::render_pattern(*n.pattern, std::llround(x0), std::llround(y0), w, h));
      std::unique_ptr<VipsImage, decltype(unref)> full(
          vips_image_new_from_memory(drawn.back().data(), drawn.back().size_bytes(), int(w), int(h), 4, VIPS_FORMAT_UCHAR), unref);
      VipsImage *small = nullptr, *next = nullptr;
      check(full && vips_resize(full.get(), &small, by, "kernel", VIPS_KERNEL_LANCZOS3, nullptr) == 0, state, "vips_resize");
      const std::unique_ptr<VipsImage, decltype(unref)> held(small, unref);
      check(vips_insert(canvas.get(), small, &next, int(std::lround(x0 * by)), int(std::lround(y0 * by)), nullptr) == 0, state,
            "vips_insert");
      canvas.reset(next);
    }
    std::size_t bytes = 0;
    void* out = vips_image_write_to_memory(canvas.get(), &bytes);
    check(out != nullptr, state, "vips_image_write_to_memory");
    benchmark::DoNotOptimize(out);
    g_free(out);
  }
}

// One large title (a 1000 × 600 rounded panel) over the photo with a drop shadow, an outer glow, a
// stroke and a bevel, against the same two layers without the effects: one layer's effects shared
// out over the threads.
const layers::Scene& large_title(bool effects) {
  static const auto make = [](bool fx) {
    layers::Scene s{kW, kH, {doc().scene.nodes.front()}};
    media::Image panel(1000, 600, 4);
    for (std::uint32_t y = 0; y < panel.height(); ++y)
      for (std::uint32_t x = 0; x < panel.width(); ++x) {
        const double cx = std::clamp(x + 0.5, 60.0, 940.0), cy = std::clamp(y + 0.5, 60.0, 540.0);
        const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - 50;
        std::uint8_t* p = panel.at(x, y);
        p[0] = 240, p[1] = 200, p[2] = 60, p[3] = static_cast<std::uint8_t>(std::clamp(0.5 - d, 0.0, 1.0) * 255);
      }
    layers::Node n;
    n.name = "title";
    n.kind = layers::NodeKind::Pixel;
    n.pixels = layers::Placed{40, 300, std::move(panel)};
    if (fx) {
      n.effects.drop_shadows.push_back(layers::Shadow{{0, 0, 0}, layers::BlendMode::Multiply, 0.6, 120, 12, 0.1, 24, true, {}});
      n.effects.outer_glows.push_back(layers::Glow{{1, 0.9F, 0.3F}, layers::BlendMode::Screen, 0.8, 0, 20, 0.5, false, false, {}, {}});
      n.effects.strokes.push_back(
          layers::Stroke{{1, 1, 1}, layers::BlendMode::Normal, 1, layers::StrokePosition::Outside, 6, {}, {}});
      n.effects.bevels.push_back(layers::Bevel{});
    }
    s.nodes.push_back(std::move(n));
    return s;
  };
  static const layers::Scene with = make(true), without = make(false);
  return effects ? with : without;
}
void title_ours(benchmark::State& state) { draw_on(state, large_title(true)); }
void title_none(benchmark::State& state) { draw_on(state, large_title(false)); }

#if LAYERS_BENCH_PSD
// The whole road from the PSD file: reading it, decoding the layers, drawing, writing the PNG.
void psd_ours(benchmark::State& state) {
  const auto& d = doc();
  check(!d.psd.empty(), state, "ImageMagick could not write the PSD");
  const fs::path out = d.dir / "ours-from-psd.png";
  for (auto _ : state) {
    auto file = psd::read_document_file(d.psd.string());
    auto scene = file ? layers::scene_from_psd(*file) : layers::LayersResult<layers::PsdScene>(core::unexpected(
                                                             layers::LayersError{layers::LayersError::Kind::Io, ""}));
    check(scene && scene->scene.nodes.size() == 40 && layers::save_png(scene->scene, out, {threads()}), state,
          "the PSD could not be drawn");
  }
}
#endif

#if LAYERS_BENCH_PSD
// The space of an RGB document of the Adobe RGB (1998) compatible profile libgs-common carries.
std::shared_ptr<const layers::ColourSpace> wide_space() {
  static const std::shared_ptr<const layers::ColourSpace> space = [] {
    std::ifstream in(kWideProfile, std::ios::binary);
    psd::Document d;
    d.width = d.height = 1;
    d.resources.push_back({1039, "", {std::istreambuf_iterator<char>(in), {}}});
    auto s = layers::scene_from_psd(d);
    return s ? s->scene.space : nullptr;
  }();
  return space;
}

// The 40 layers drawn in that space and turned into sRGB once, against the same drawing in sRGB.
const layers::Scene& wide_scene() {
  static const layers::Scene s = [] {
    layers::Scene w = doc().scene;
    w.space = wide_space();
    return w;
  }();
  return s;
}
void wide_ours(benchmark::State& state) {
  check(wide_space() != nullptr, state, "no space for the wide profile");
  draw_on(state, wide_scene());
}
void wide_srgb(benchmark::State& state) { draw_on(state, doc().scene); }

// Turning a finished 1080 x 1350 drawing of that space into sRGB on one thread: ours from the
// drawing's premultiplied float rows (as the drawing holds them), against lcms2's optimised
// transform of the drawing as 8-bit RGBA (its fastest road, the one a caller turning a finished
// picture would take).
struct WideDrawing {
  std::vector<float> rows;  // premultiplied RGBA
  media::Image rgba;
  WideDrawing() {
    auto drawn = layers::compose(doc().scene, {threads()});
    if (!drawn) return;
    rgba = std::move(*drawn);
    rows.resize(std::size_t{kW} * kH * 4);
    for (std::size_t i = 0; i < std::size_t{kW} * kH; ++i) {
      const float a = rgba.data()[i * 4 + 3] / 255.0F;
      for (int c = 0; c < 3; ++c) rows[i * 4 + c] = rgba.data()[i * 4 + c] / 255.0F * a;
      rows[i * 4 + 3] = a;
    }
  }
};
const WideDrawing& wide_drawing() {
  static const WideDrawing d;
  return d;
}
void to_srgb_ours(benchmark::State& state) {
  const auto space = wide_space();
  const WideDrawing& d = wide_drawing();
  check(space && !d.rows.empty(), state, "no space or no drawing");
  media::Image out(kW, kH, 4);
  for (auto _ : state) {
    for (std::uint32_t y = 0; y < kH; ++y) space->to_srgb(d.rows.data() + std::size_t{y} * kW * 4, out.row(y), kW);
    benchmark::DoNotOptimize(out.data());
  }
}
void to_srgb_lcms2(benchmark::State& state) {
  const WideDrawing& d = wide_drawing();
  check(!d.rgba.empty(), state, "no drawing");
  std::ifstream in(kWideProfile, std::ios::binary);
  const std::string icc{std::istreambuf_iterator<char>(in), {}};
  cmsHPROFILE own = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM xf = cmsCreateTransform(own, TYPE_RGBA_8, srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
  cmsCloseProfile(own);
  cmsCloseProfile(srgb);
  check(xf != nullptr, state, "lcms2 made no transform");
  media::Image out(kW, kH, 4);
  for (auto _ : state) {
    if (xf) cmsDoTransform(xf, d.rgba.data(), out.data(), kW * kH);
    benchmark::DoNotOptimize(out.data());
  }
  if (xf) cmsDeleteTransform(xf);
}
#endif

// ImageMagick reads a layered PSD as its stored composite followed by the layers, each at its
// offset; `-flatten` draws them all in turn, the composite under the layers (here the first layer
// is opaque and covers it). The layers alone, `'x.psd[1-]'`, are not what they look like: they
// read one layer and the stored composite, and on a file whose stored composite is grey and whose
// layers are red, blue and green `convert 'x.psd[1-]' -flatten` writes a grey picture, where
// `convert x.psd -flatten` draws the layers.
void png_convert(benchmark::State& state) {
  const auto& d = doc();
  check(!d.psd.empty(), state, "ImageMagick could not write the PSD");
  const std::string cmd = "/usr/bin/convert '" + d.psd.string() + "' -flatten '" + (d.dir / "im.png").string() + "'";
  for (auto _ : state) check(std::system(cmd.c_str()) == 0, state, cmd.c_str());
}

// libvips makes the second set's pictures.
const bool started = [] {
  VIPS_INIT("bench_layers");
  vips_cache_set_max(0);
  return true;
}();

}  // namespace

BENCHMARK(effects_ours)->Name("draw_40_layers_10_with_effects_vs_none/ours_with_effects")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(effects_none)->Name("draw_40_layers_10_with_effects_vs_none/baseline_without_effects")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(effects_ours)->Name("draw_40_layers_10_with_effects_vs_none_one_thread/ours_with_effects")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(effects_none)->Name("draw_40_layers_10_with_effects_vs_none_one_thread/baseline_without_effects")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(template_ours)->Name("draw_40_layers_per_thread_vs_pixman/ours_one_thread")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(bench::times(5))->ReportAggregatesOnly(true);
BENCHMARK(template_ours)->Name("draw_40_layers_per_thread_vs_pixman/ours_all_threads")->Arg(threads())->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(bench::times(5))->ReportAggregatesOnly(true);
BENCHMARK(template_cairo)->Name("draw_40_layers_per_thread_vs_pixman/baseline_cairo_pixman")->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(bench::times(5))->ReportAggregatesOnly(true);
BENCHMARK(soft_ours)->Name("draw_40_soft_photos_per_thread_vs_pixman/ours_one_thread")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(bench::times(5))->ReportAggregatesOnly(true);
BENCHMARK(soft_ours)->Name("draw_40_soft_photos_per_thread_vs_pixman/ours_all_threads")->Arg(threads())->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(bench::times(5))->ReportAggregatesOnly(true);
BENCHMARK(soft_cairo)->Name("draw_40_soft_photos_per_thread_vs_pixman/baseline_cairo_pixman")->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(bench::times(5))->ReportAggregatesOnly(true);
BENCHMARK(big_soft_ours)->Name("draw_40_soft_photos_4000x5000_per_thread_vs_pixman/ours_one_thread")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(bench::times(5))->ReportAggregatesOnly(true);
BENCHMARK(big_soft_ours)->Name("draw_40_soft_photos_4000x5000_per_thread_vs_pixman/ours_all_threads")->Arg(threads())->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(bench::times(5))->ReportAggregatesOnly(true);
BENCHMARK(big_soft_cairo)->Name("draw_40_soft_photos_4000x5000_per_thread_vs_pixman/baseline_cairo_pixman")->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(bench::times(5))->ReportAggregatesOnly(true);
BENCHMARK(preview_ours)->Name("preview_of_40_layers/ours_at_its_scale")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(preview_whole_then_shrunk)->Name("preview_of_40_layers/baseline_whole_canvas_then_lanczos")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(big_preview_ours)->Name("preview_of_40_layers_4000x5000/ours_at_its_scale")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(big_preview_whole_then_shrunk)->Name("preview_of_40_layers_4000x5000/baseline_whole_canvas_then_lanczos")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(patterns_preview_ours)->Name("preview_of_3_pattern_fills_2400x2400/ours_at_its_scale")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(patterns_shapes_then_vips)->Name("preview_of_3_pattern_fills_2400x2400/baseline_shapes_at_full_size_then_vips_lanczos")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(title_ours)->Name("draw_one_large_title_with_effects_vs_none/ours_with_effects")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(title_none)->Name("draw_one_large_title_with_effects_vs_none/baseline_without_effects")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(title_ours)->Name("draw_one_large_title_with_effects_vs_none_one_thread/ours_with_effects")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(title_none)->Name("draw_one_large_title_with_effects_vs_none_one_thread/baseline_without_effects")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(png_ours)->Name("draw_40_layers_to_png_vs_convert/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
#if LAYERS_BENCH_PSD
BENCHMARK(psd_ours)->Name("draw_40_layers_to_png_vs_convert/ours_from_the_psd_file")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(wide_ours)->Name("draw_40_layers_in_a_wide_gamut_vs_srgb/ours_blended_there_then_srgb")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(wide_srgb)->Name("draw_40_layers_in_a_wide_gamut_vs_srgb/baseline_in_srgb")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(wide_ours)->Name("draw_40_layers_in_a_wide_gamut_vs_srgb_one_thread/ours_blended_there_then_srgb")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(wide_srgb)->Name("draw_40_layers_in_a_wide_gamut_vs_srgb_one_thread/baseline_in_srgb")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(to_srgb_ours)->Name("wide_gamut_drawing_to_srgb_one_thread/ours_from_the_float_rows")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(to_srgb_lcms2)->Name("wide_gamut_drawing_to_srgb_one_thread/baseline_lcms2_optimised_8bit")->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
BENCHMARK(png_convert)->Name("draw_40_layers_to_png_vs_convert/baseline_convert_psd_flatten")->Unit(benchmark::kMillisecond)->UseRealTime();
