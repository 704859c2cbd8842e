// Setting a 300-character Persian paragraph into a 600-unit box and reading what a text edit
// answers (the line metrics and the ink bounds), against a bare Pango layout of the same text in the
// same face, width and font options, read for its extents and line count. Then drawing the set
// paragraph onto a 1080 × 1350 picture against cairo drawing the bare layout on the same size
// (ours also hands the picture over in RGBA byte order, where cairo's stays in its native words).
// Both sides use Noto Naskh Arabic from fonts-noto-core, with their font caches warm.

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "typeset/fonts.hpp"
#include "typeset/text.hpp"

namespace {

constexpr double kSize = 36;
constexpr double kWidth = 600;
const char* const kFont = "Noto Naskh Arabic";

std::string paragraph() {
  const std::string words[] = {"فروشگاه", "پلمورا", "در", "جشنواره", "پاییزه", "تخفیف‌های", "ویژه‌ای", "برای",
                               "همه‌ی", "مشتریان", "۲۵۰", "هزار", "تومان", "می‌دهد", "و", "ارسال", "رایگان", "است"};
  std::string out;
  std::size_t n = 0, i = 0;
  auto scalars = [](const std::string& s) {
    std::size_t c = 0;
    for (unsigned char ch : s) c += (ch & 0xC0) != 0x80;
    return c;
  };
  while (true) {
    const std::string& w = words[i++ % std::size(words)];
    const std::size_t add = scalars(w) + (out.empty() ? 0 : 1);
    if (n + add > 300) break;
    if (!out.empty()) out += ' ';
    out += w;
    n += add;
  }
  while (n < 300) out += "ه", ++n;  // exactly 300 scalar values
  return out;
}

struct Setup {
  std::string text = paragraph();
  typeset::FontLibrary fonts = open();
  typeset::TextSpec spec;
  PangoFontMap* map = pango_cairo_font_map_new();
  PangoContext* ctx = pango_font_map_create_context(map);
  PangoFontDescription* desc = pango_font_description_from_string(kFont);

  Setup() {
    spec.text = text;
    spec.styles.push_back({});
    spec.styles[0].length = 300;
    spec.styles[0].font = kFont;
    spec.styles[0].size = kSize;
    spec.paragraphs.push_back({300, typeset::Align::Right, typeset::Direction::RightToLeft});
    spec.box = typeset::Box{0, 0, kWidth, 2000};
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(ctx, fo);
    cairo_font_options_destroy(fo);
    pango_context_set_round_glyph_positions(ctx, FALSE);
    pango_context_set_base_dir(ctx, PANGO_DIRECTION_RTL);
    pango_font_description_set_absolute_size(desc, kSize * PANGO_SCALE);
  }
  static typeset::FontLibrary open() {
    auto lib = typeset::FontLibrary::open({});
    if (!lib || !lib->find(kFont)) {
      std::fprintf(stderr, "bench_typeset needs %s (fonts-noto-core)\n", kFont);
      std::exit(1);
    }
    return std::move(*lib);
  }
  PangoLayout* bare_layout() const {
    PangoLayout* l = pango_layout_new(ctx);
    pango_layout_set_auto_dir(l, FALSE);
    pango_layout_set_font_description(l, desc);
    pango_layout_set_width(l, static_cast<int>(kWidth * PANGO_SCALE));
    pango_layout_set_wrap(l, PANGO_WRAP_WORD);
    pango_layout_set_alignment(l, PANGO_ALIGN_LEFT);  // right, for a right-to-left layout
    pango_layout_set_text(l, text.data(), static_cast<int>(text.size()));
    return l;
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void edit_ours(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) {
    auto l = typeset::set_text(s.fonts, s.spec);
    if (!l) {
      state.SkipWithError("set_text");
      break;
    }
    benchmark::DoNotOptimize(l->lines().back().end);
    benchmark::DoNotOptimize(l->bounds());
  }
  state.counters["lines"] = static_cast<double>(typeset::set_text(s.fonts, s.spec)->lines().size());
}

void edit_pango(benchmark::State& state) {
  auto& s = setup();
  int lines = 0;
  for (auto _ : state) {
    PangoLayout* l = s.bare_layout();
    PangoRectangle ink, logical;
    pango_layout_get_extents(l, &ink, &logical);
    lines = pango_layout_get_line_count(l);
    benchmark::DoNotOptimize(ink);
    benchmark::DoNotOptimize(lines);
    g_object_unref(l);
  }
  state.counters["lines"] = lines;
}

void draw_ours(benchmark::State& state) {
  auto& s = setup();
  auto l = typeset::set_text(s.fonts, s.spec);
  for (auto _ : state) {
    auto r = typeset::draw(*l, 1080, 1350);
    if (!r) {
      state.SkipWithError("draw");
      break;
    }
    benchmark::DoNotOptimize(r->rgba.data());
  }
}

void draw_pango(benchmark::State& state) {
  auto& s = setup();
  PangoLayout* l = s.bare_layout();
  for (auto _ : state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1080, 1350);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    pango_cairo_show_layout(cr, l);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_surface_destroy(surface);
  }
  g_object_unref(l);
}

}  // namespace

BENCHMARK(edit_ours)->Name("persian_300_chars_set_and_metrics_vs_pango/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(edit_pango)->Name("persian_300_chars_set_and_metrics_vs_pango/baseline_bare_pango_layout")->Unit(benchmark::kMicrosecond);
BENCHMARK(draw_ours)->Name("persian_300_chars_draw_1080x1350_vs_cairo/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(draw_pango)->Name("persian_300_chars_draw_1080x1350_vs_cairo/baseline_pango_cairo_show_layout")->Unit(benchmark::kMicrosecond);
