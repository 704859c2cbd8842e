#include <hb.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/text.hpp"
#include "core/try.hpp"
#include "text_impl.hpp"
#include "text_thread.hpp"

namespace typeset {
namespace {

constexpr double kMaxSize = 10000;  // an em of 10,000 units still fits Pango's integer units
constexpr double kAutoLeading = 1.2;
constexpr std::size_t kMaxTextBytes = 1 << 20;  // far beyond any text layer; keeps offsets in Pango's int

bool finite(double v) { return std::isfinite(v); }

int pango_units(double v) { return static_cast<int>(std::lround(v * PANGO_SCALE)); }
double from_pango(int v) { return static_cast<double>(v) / PANGO_SCALE; }

struct Point {
  double x, y;
};

Point apply(const Affine& m, double x, double y) { return {m.xx * x + m.xy * y + m.tx, m.yx * x + m.yy * y + m.ty}; }

core::Result<void, TypesetError> check_spec(const TextSpec& spec) {
  if (spec.text.size() > kMaxTextBytes) return core::unexpected(TypesetError::invalid_text("the text is too long"));
  if (!core::is_valid_utf8(spec.text) || spec.text.find('\0') != std::string::npos)
    return core::unexpected(TypesetError::invalid_text("the text is not UTF-8"));
  if (spec.styles.empty()) return core::unexpected(TypesetError::invalid_text("the text has no style"));
  for (const auto& s : spec.styles) {
    if (!finite(s.size) || s.size <= 0 || s.size > kMaxSize)
      return core::unexpected(TypesetError::invalid_text("a font size is out of range"));
    if (!finite(s.tracking) || std::abs(s.tracking) > 100000 || !finite(s.leading) || s.leading < 0 ||
        s.leading > 10 * kMaxSize)
      return core::unexpected(TypesetError::invalid_text("a tracking or leading is out of range"));
  }
  if (spec.box) {
    const Box& b = *spec.box;
    if (!finite(b.left) || !finite(b.top) || !finite(b.right) || !finite(b.bottom) || b.width() <= 0 ||
        b.height() < 0 || b.width() > 1e6 || b.height() > 1e6)
      return core::unexpected(TypesetError::invalid_text("the text box is empty or out of range"));
  }
  const Affine& m = spec.transform;
  for (double v : {m.xx, m.yx, m.xy, m.yy, m.tx, m.ty})
    if (!finite(v) || std::abs(v) > 1e7) return core::unexpected(TypesetError::invalid_text("the transform is out of range"));
  if (std::abs(m.xx * m.yy - m.xy * m.yx) < 1e-12)
    return core::unexpected(TypesetError::invalid_text("the transform is not invertible"));
  return {};
}

// Pango measures a paragraph in 32-bit units of 1/1024 pixel: one whose glyphs, side by side,
// pass that width is broken and measured wrongly (all of it on one line of no size, where its
// sums wrap). Such a paragraph is refused, its width summed here in 64 bits from its glyphs, with
// room left for the offsets the lines are placed at.
constexpr std::int64_t kMaxParagraphUnits = (std::int64_t{1} << 31) - (std::int64_t{1} << 26);

core::Result<void, TypesetError> check_width(PangoLayout* layout) {
  std::int64_t units = 0;
  for (GSList* l = pango_layout_get_lines_readonly(layout); l != nullptr; l = l->next)
    for (GSList* r = static_cast<PangoLayoutLine*>(l->data)->runs; r != nullptr; r = r->next) {
      const PangoGlyphString* glyphs = static_cast<PangoLayoutRun*>(r->data)->glyphs;
      for (int i = 0; i < glyphs->num_glyphs; ++i) units += std::abs(std::int64_t{glyphs->glyphs[i].geometry.width});
    }
  if (units < kMaxParagraphUnits) return {};
  return core::unexpected(TypesetError::invalid_text(
      "the text is too long to set: a paragraph of it would be " + std::to_string(units / PANGO_SCALE) +
      " pixels long, past the " + std::to_string(kMaxParagraphUnits / PANGO_SCALE) +
      " the setter measures (break it into shorter paragraphs)"));
}

// The run that covers scalar `at`; the last run reaches to the end.
template <class Run>
std::size_t run_at(const std::vector<Run>& runs, std::size_t at) {
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
    if (at < start + runs[i].length) return i;
    start += runs[i].length;
  }
  return runs.size() - 1;
}

struct StyleFace {
  PangoFontDescription* desc = nullptr;
  ~StyleFace() {
    if (desc) pango_font_description_free(desc);
  }
};

PangoFontDescription* style_description(const FontFace& face, const StyleRun& s) {
  PangoFontDescription* d = describe_face(face);
  if (s.faux_bold && face.weight < PANGO_WEIGHT_BOLD) {
    pango_font_description_set_weight(d, PANGO_WEIGHT_BOLD);
    // A named instance's own axis positions would hold it at its weight.
    pango_font_description_unset_fields(d, PANGO_FONT_MASK_VARIATIONS);
  }
  if (s.faux_italic && !face.italic) pango_font_description_set_style(d, PANGO_STYLE_OBLIQUE);
  pango_font_description_set_absolute_size(d, s.size * PANGO_SCALE);
  return d;
}

// `exchanged`: the colour with its red and blue exchanged (see `TextLayout::Impl::rgba_words`).
void add_style(PangoAttrList* attrs, const StyleRun& s, const PangoFontDescription* desc, guint start, guint end,
               bool exchanged) {
  auto put = [&](PangoAttribute* a) {
    a->start_index = start;
    a->end_index = end;
    pango_attr_list_insert(attrs, a);
  };
  put(pango_attr_font_desc_new(desc));
  const auto red = static_cast<guint16>(s.colour.r * 257), blue = static_cast<guint16>(s.colour.b * 257);
  put(pango_attr_foreground_new(exchanged ? blue : red, static_cast<guint16>(s.colour.g * 257), exchanged ? red : blue));
  if (s.colour.a != 255) put(pango_attr_foreground_alpha_new(static_cast<guint16>(s.colour.a * 257)));
  if (s.tracking != 0) put(pango_attr_letter_spacing_new(pango_units(s.tracking / 1000 * s.size)));
  put(pango_attr_line_height_new_absolute(pango_units(s.leading > 0 ? s.leading : kAutoLeading * s.size)));
}

struct Paragraph {
  std::size_t first = 0, last = 0;  // scalar indices, the line break excluded
};

// Whether a face of the set text has glyphs in colours of its own (emoji): colour layers, colour
// bitmaps or SVG glyphs, read from the faces HarfBuzz shaped the text with.
bool draws_own_colours(const TextLayout::Impl& impl) {
  std::vector<PangoFont*> seen;
  for (PangoLayout* layout : impl.paragraphs)
    for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next)
      for (GSList* r = static_cast<PangoLayoutLine*>(l->data)->runs; r; r = r->next) {
        PangoFont* font = static_cast<PangoGlyphItem*>(r->data)->item->analysis.font;
        if (!font || std::find(seen.begin(), seen.end(), font) != seen.end()) continue;
        seen.push_back(font);
        hb_font_t* hb = pango_font_get_hb_font(font);
        if (!hb) continue;
        hb_face_t* face = hb_font_get_face(hb);
        for (hb_tag_t tag : {HB_TAG('C', 'O', 'L', 'R'), HB_TAG('C', 'B', 'D', 'T'), HB_TAG('s', 'b', 'i', 'x'),
                             HB_TAG('S', 'V', 'G', ' ')}) {
          hb_blob_t* table = hb_face_reference_table(face, tag);
          const bool present = hb_blob_get_length(table) > 0;
          hb_blob_destroy(table);
          if (present) return true;
        }
      }
  return false;
}

// `f()`'s result, made on the text libraries' thread once they are loaded; their failure to load
// or to go on is the result instead.
template <class T, class F>
TypesetResult<T> set_there(F f) {
  PELMORA_TRY(detail::load_libraries(true));
  TypesetResult<T> out = core::unexpected(TypesetError::unavailable("the text was not set"));
  PELMORA_TRY(detail::on_text_thread([&] { out = f(); }));
  return out;
}

// A layout's Pango objects let go on the text libraries' thread; kept where those ended it (the
// call then fails, and the layout is left as it is).
void let_go(std::unique_ptr<TextLayout::Impl> impl) {
  if (!impl || impl->paragraphs.empty()) return;
  (void)detail::on_text_thread([p = impl.release()] { delete p; });
}

TypesetResult<TextLayout> set_text_here(const FontLibrary& fonts, const TextSpec& spec, bool rgba_words);

}  // namespace

TextLayout::TextLayout(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TextLayout::TextLayout(TextLayout&&) noexcept = default;
TextLayout& TextLayout::operator=(TextLayout&& other) noexcept {
  if (this != &other) {
    let_go(std::move(impl_));
    impl_ = std::move(other.impl_);
  }
  return *this;
}
TextLayout::~TextLayout() { let_go(std::move(impl_)); }

const std::vector<LineMetrics>& TextLayout::lines() const { return impl_->lines; }
Bounds TextLayout::bounds() const { return impl_->bounds; }
const std::vector<std::string>& TextLayout::notes() const { return impl_->notes; }

TypesetResult<TextLayout> set_text(const FontLibrary& fonts, const TextSpec& spec) {
  PELMORA_TRY(check_spec(spec));
  return set_there<TextLayout>([&]() -> TypesetResult<TextLayout> {
    auto laid = PELMORA_TRY(set_text_here(fonts, spec, std::endian::native == std::endian::little));
    // A face with colours of its own would have them drawn with red and blue exchanged.
    if (laid.impl().rgba_words && draws_own_colours(laid.impl())) return set_text_here(fonts, spec, false);
    return laid;
  });
}

TypesetResult<TextLayout> detail::set_text_in(const FontLibrary& fonts, const TextSpec& spec, bool rgba_words) {
  PELMORA_TRY(check_spec(spec));
  return set_there<TextLayout>([&] { return set_text_here(fonts, spec, rgba_words); });
}

namespace {

TypesetResult<TextLayout> set_text_here(const FontLibrary& fonts, const TextSpec& spec, bool rgba_words) {

  // Scalar offsets and paragraphs.
  const std::string& text = spec.text;
  std::vector<std::size_t> offset;  // byte offset of each scalar, and of the end
  offset.reserve(text.size() + 1);
  for (std::size_t at = 0; at < text.size(); core::next_scalar(text, at)) offset.push_back(at);
  const std::size_t count = offset.size();
  offset.push_back(text.size());
  std::vector<Paragraph> paragraphs;
  std::size_t start = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[offset[i]];
    if (c != '\r' && c != '\n') continue;
    paragraphs.push_back({start, i});
    if (c == '\r' && i + 1 < count && text[offset[i + 1]] == '\n') ++i;
    start = i + 1;
  }
  paragraphs.push_back({start, count});

  // The faces of the styles that cover the text (the first always): a missing one sets nothing.
  const auto& styles = spec.styles;
  std::vector<StyleFace> descs(styles.size());
  const std::size_t used = count == 0 ? 1 : run_at(styles, count - 1) + 1;
  auto impl = std::make_unique<TextLayout::Impl>();
  for (std::size_t i = 0, run_start = 0; i < used; ++i) {
    const std::size_t run_end = i + 1 == used ? count : std::min(count, run_start + styles[i].length);
    const std::string_view run_text(text.data() + offset[run_start], offset[run_end] - offset[run_start]);
    run_start = run_end;
    auto choice = fonts.choose(styles[i].font, run_text);
    if (!choice) return core::unexpected(TypesetError::font_missing(styles[i].font));
    descs[i].desc = style_description(choice->face, styles[i]);
    if (!choice->note.empty() && std::find(impl->notes.begin(), impl->notes.end(), choice->note) == impl->notes.end())
      impl->notes.push_back(std::move(choice->note));
  }

  PangoContext* const contexts[2] = {fonts.impl()->context(false), fonts.impl()->context(true)};
  if (!contexts[0] || !contexts[1]) return core::unexpected(TypesetError::fonts("no FreeType font map"));
  impl->fonts = fonts.impl();
  impl->transform = spec.transform;
  impl->rgba_words = rgba_words;
  const bool boxed = spec.box.has_value();
  const double box_w = boxed ? spec.box->width() : 0, box_h = boxed ? spec.box->height() : 0;
  const double origin_x = boxed ? spec.box->left : 0, origin_y = boxed ? spec.box->top : 0;

  double y = 0;  // top of the next paragraph, relative to the origin
  bool first_line = true;
  std::size_t laid = 0;  // scalars laid out before the paragraph, line breaks not counted
  for (const Paragraph& para : paragraphs) {
    ParagraphRun pstyle;
    if (!spec.paragraphs.empty()) pstyle = spec.paragraphs[run_at(spec.paragraphs, para.first)];
    const bool rtl = pstyle.direction == Direction::RightToLeft;
    PangoLayout* layout = pango_layout_new(contexts[rtl ? 1 : 0]);
    impl->paragraphs.push_back(layout);
    pango_layout_set_auto_dir(layout, FALSE);
    const std::size_t byte0 = offset[para.first];
    const char* ptext = text.data() + byte0;
    pango_layout_set_text(layout, ptext, static_cast<int>(offset[para.last] - byte0));

    const std::size_t style0 = std::min(run_at(styles, para.first), used - 1);
    pango_layout_set_font_description(layout, descs[style0].desc);
    PangoAttrList* attrs = pango_attr_list_new();
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < used && run_start <= para.last; ++i) {
      const std::size_t run_end = i + 1 == used ? count : run_start + styles[i].length;
      const std::size_t a = std::max(run_start, para.first), b = std::min(run_end, para.last);
      // The style at the paragraph's start also covers an empty paragraph, which takes its height.
      if (a < b || (i == style0 && para.first == para.last))
        add_style(attrs, styles[i], descs[i].desc, static_cast<guint>(offset[a] - byte0),
                  b >= para.last ? G_MAXUINT : static_cast<guint>(offset[b] - byte0), rgba_words);
      run_start = run_end;
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    if (boxed) {
      pango_layout_set_width(layout, pango_units(box_w));
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
      pango_layout_set_justify(layout, pstyle.align == Align::Justify);
    }

    PELMORA_TRY(check_width(layout));

    // Lines are placed here rather than by Pango's alignment, which mirrors for a right-to-left
    // base direction: the paragraph's alignment is on the page.
    Align align = pstyle.align;
    if (align == Align::Justify) align = rtl ? Align::Right : Align::Left;
    PangoRectangle para_logical;
    pango_layout_get_extents(layout, nullptr, &para_logical);
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    // Point text: the first baseline is the anchor's height.
    if (first_line && !boxed) y = -from_pango(pango_layout_iter_get_baseline(iter));
    do {
      PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
      PangoRectangle ink, logical;
      pango_layout_line_get_extents(line, &ink, &logical);
      const double lx = from_pango(logical.x), lw = from_pango(logical.width);
      double ox = -lx;
      if (align == Align::Right) ox = box_w - (lx + lw);
      else if (align == Align::Center) ox = (box_w - lw) / 2 - lx;
      LineMetrics m;
      m.x0 = ox + lx;
      m.x1 = m.x0 + lw;
      m.baseline = y + from_pango(pango_layout_iter_get_baseline(iter));
      m.descent = from_pango(logical.y + logical.height);
      const auto line_end = static_cast<std::size_t>(line->start_index + line->length);
      m.end = laid + static_cast<std::size_t>(g_utf8_pointer_to_offset(ptext, ptext + line_end));
      m.shown = !(boxed && !first_line && m.baseline + m.descent > box_h + 1);
      impl->lines.push_back(m);
      impl->placed.push_back({line, origin_x + ox, origin_y + m.baseline});
      first_line = false;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    y += from_pango(para_logical.height);
    laid += para.last - para.first;
  }

  // The ink of the shown lines through the transform.
  double left = std::numeric_limits<double>::infinity(), top = left, right = -left, bottom = -left;
  for (std::size_t i = 0; i < impl->lines.size(); ++i) {
    if (!impl->lines[i].shown) continue;
    PangoRectangle ink;
    pango_layout_line_get_extents(impl->placed[i].line, &ink, nullptr);
    if (ink.width <= 0 || ink.height <= 0) continue;
    const double x0 = impl->placed[i].x + from_pango(ink.x), y0 = impl->placed[i].y + from_pango(ink.y);
    const double x1 = x0 + from_pango(ink.width), y1 = y0 + from_pango(ink.height);
    for (auto [cx, cy] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x0, y1}, std::pair{x1, y1}}) {
      const Point p = apply(spec.transform, cx, cy);
      left = std::min(left, p.x), right = std::max(right, p.x);
      top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
  }
  if (left < right && top < bottom)
    impl->bounds = {static_cast<std::int64_t>(std::floor(left)), static_cast<std::int64_t>(std::floor(top)),
                    static_cast<std::int64_t>(std::ceil(right)), static_cast<std::int64_t>(std::ceil(bottom))};
  return TextLayout(std::move(impl));
}

}  // namespace

Bounds estimated_bounds(const TextSpec& spec) {
  // The share of an em a character advances on average in the text faces the studio sets (Latin
  // and Persian, spaces among them), and how far below a point text's first line top its baseline
  // lies, as a share of its leading.
  constexpr double kAverageAdvance = 0.55, kBaselineDown = 0.8;
  if (spec.styles.empty()) return {};
  const auto size_of = [](const StyleRun& s) { return finite(s.size) && s.size > 0 ? std::min(s.size, kMaxSize) : 12.0; };
  const auto leading_of = [&](const StyleRun& s) {
    return finite(s.leading) && s.leading > 0 ? std::min(s.leading, 10 * kMaxSize) : kAutoLeading * size_of(s);
  };
  // Each paragraph: its characters' advances, the leading of its lines, where it starts, whether it
  // has ink (a character that is not a space).
  struct Para {
    double advance = 0, leading = 0;
    std::size_t first = 0;
    bool ink = false;
  };
  std::vector<Para> paras(1);
  paras[0].leading = leading_of(spec.styles[0]);
  const std::string& text = spec.text;
  std::size_t run = 0, run_end = spec.styles[0].length;
  const auto style_at = [&](std::size_t index) -> const StyleRun& {
    while (run + 1 < spec.styles.size() && index >= run_end) run_end += spec.styles[++run].length;
    return spec.styles[run];
  };
  for (std::size_t at = 0, index = 0; at < text.size() && at <= kMaxTextBytes; ++index) {
    const char32_t c = core::next_scalar(text, at);
    const StyleRun& s = style_at(index);
    if (c == '\r' || c == '\n') {
      if (c == '\r' && at < text.size() && text[at] == '\n') ++at, ++index;
      paras.push_back({0, leading_of(s), index + 1, false});
      continue;
    }
    Para& p = paras.back();
    p.leading = std::max(p.leading, leading_of(s));
    const double tracking = finite(s.tracking) ? std::clamp(s.tracking, -500.0, 100000.0) : 0;
    p.advance += std::max(0.05, kAverageAdvance + tracking / 1000) * size_of(s);
    p.ink = p.ink || !(c == ' ' || c == '\t' || c == 0x00A0 || c == 0x200C || c == 0x200D);
  }
  const bool boxed = spec.box.has_value();
  const double box_w = boxed && finite(spec.box->width()) ? std::max(0.0, spec.box->width()) : 0;
  const double box_h = boxed && finite(spec.box->height()) ? std::max(0.0, spec.box->height()) : 0;
  double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
  // The top of the next line: a box's lines from its top, a point text's first baseline at 0.
  double y = boxed ? 0 : -kBaselineDown * paras[0].leading;
  for (std::size_t i = 0; i < paras.size(); ++i) {
    const Para& p = paras[i];
    double lines = 1, width = p.advance;
    if (boxed && box_w > 0) {
      lines = std::max(1.0, std::ceil(p.advance / box_w));
      width = std::min(p.advance, box_w);
      // Lines whose bottom passes the box's are not shown; the text's first line always is.
      const double room = (i == 0 ? std::max(box_h, p.leading) : box_h) - y;
      lines = std::min(lines, std::max(0.0, std::floor((room + 1) / p.leading)));
      if (lines <= 0) break;
    }
    ParagraphRun pstyle;
    if (!spec.paragraphs.empty()) pstyle = spec.paragraphs[run_at(spec.paragraphs, p.first)];
    Align align = pstyle.align;
    if (align == Align::Justify) align = pstyle.direction == Direction::RightToLeft ? Align::Right : Align::Left;
    const double left = align == Align::Left ? 0 : align == Align::Right ? box_w - width : (box_w - width) / 2;
    if (p.ink) {
      x0 = std::min(x0, left), x1 = std::max(x1, left + width);
      y0 = std::min(y0, y), y1 = std::max(y1, y + lines * p.leading);
    }
    y += lines * p.leading;
  }
  if (!(x0 < x1 && y0 < y1)) return {};
  const double ox = boxed ? spec.box->left : 0, oy = boxed ? spec.box->top : 0;
  double left = std::numeric_limits<double>::infinity(), top = left, right = -left, bottom = -left;
  for (auto [cx, cy] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x0, y1}, std::pair{x1, y1}}) {
    const Point q = apply(spec.transform, ox + cx, oy + cy);
    left = std::min(left, q.x), right = std::max(right, q.x);
    top = std::min(top, q.y), bottom = std::max(bottom, q.y);
  }
  constexpr double kFar = 1e15;  // far past any canvas, and within an integer
  if (!finite(left) || !finite(top) || !finite(right) || !finite(bottom)) return {};
  return {static_cast<std::int64_t>(std::floor(std::clamp(left, -kFar, kFar))),
          static_cast<std::int64_t>(std::floor(std::clamp(top, -kFar, kFar))),
          static_cast<std::int64_t>(std::ceil(std::clamp(right, -kFar, kFar))),
          static_cast<std::int64_t>(std::ceil(std::clamp(bottom, -kFar, kFar)))};
}

namespace {

TypesetResult<Raster> draw_here(const TextLayout& layout, std::uint32_t width, std::uint32_t height, const Affine& view) {
  if (width == 0 || height == 0 || width > kMaxRasterSide || height > kMaxRasterSide ||
      std::uint64_t{width} * height > kMaxRasterPixels)
    return core::unexpected(TypesetError::invalid_raster("a picture of " + std::to_string(width) + " x " +
                                                         std::to_string(height) + " pixels cannot be drawn"));
  for (double v : {view.xx, view.yx, view.xy, view.yy, view.tx, view.ty})
    if (!finite(v)) return core::unexpected(TypesetError::invalid_raster("the view is not finite"));
  const Affine& t = layout.impl().transform;
  cairo_matrix_t text_to_doc, doc_to_out, m;
  cairo_matrix_init(&text_to_doc, t.xx, t.yx, t.xy, t.yy, t.tx, t.ty);
  cairo_matrix_init(&doc_to_out, view.xx, view.yx, view.xy, view.yy, view.tx, view.ty);
  cairo_matrix_multiply(&m, &text_to_doc, &doc_to_out);
  cairo_matrix_t inverse = m;
  if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS)
    return core::unexpected(TypesetError::invalid_raster("the view is not invertible"));

  // cairo draws straight into the picture, in its native-endian ARGB words: RGBA bytes already
  // where the layout's colours have red and blue exchanged, else turned to them below.
  Raster out;
  out.width = width;
  out.height = height;
  out.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
  const Bounds b = layout.bounds();
  if (b == Bounds{}) return out;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(out.rgba.data(), CAIRO_FORMAT_ARGB32,
                                                                 static_cast<int>(width), static_cast<int>(height),
                                                                 static_cast<int>(width) * 4);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return core::unexpected(TypesetError::invalid_raster("the picture could not be made"));
  }
  cairo_t* cr = cairo_create(surface);
  cairo_set_matrix(cr, &m);
  const auto& lines = layout.impl().lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].shown) continue;
    const PlacedLine& pl = layout.impl().placed[i];
    cairo_move_to(cr, pl.x, pl.y);
    pango_cairo_show_layout_line(cr, pl.line);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  if (layout.impl().rgba_words) return out;

  // To RGBA byte order, only where the ink can be: the bounds through the view, a pixel wider for
  // the edges' coverage.
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (auto [cx, cy] : {std::pair{b.left, b.top}, std::pair{b.right, b.top}, std::pair{b.left, b.bottom},
                        std::pair{b.right, b.bottom}}) {
    const Point p = apply(view, static_cast<double>(cx), static_cast<double>(cy));
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  auto clamp_to = [](double v, std::uint32_t hi) {
    return static_cast<std::uint32_t>(std::clamp(v, 0.0, static_cast<double>(hi)));
  };
  const std::uint32_t cx0 = clamp_to(std::floor(x0) - 1, width), cx1 = clamp_to(std::ceil(x1) + 1, width);
  const std::uint32_t cy0 = clamp_to(std::floor(y0) - 1, height), cy1 = clamp_to(std::ceil(y1) + 1, height);
  // Every pixel alike, without a branch on its value (antialiased edges make one unpredictable),
  // so that the loop runs at the speed of memory.
  for (std::uint32_t y = cy0; y < cy1; ++y) {
    std::uint8_t* px = out.rgba.data() + (static_cast<std::size_t>(y) * width + cx0) * 4;
    std::uint32_t x = cx0;
    if constexpr (std::endian::native == std::endian::little) {
      // Four pixels at a time.
      using Pixels = std::uint32_t __attribute__((vector_size(16)));
      for (; x + 3 < cx1; x += 4, px += 16) {
        Pixels v;
        std::memcpy(&v, px, 16);
        v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
        std::memcpy(px, &v, 16);
      }
    }
    for (; x < cx1; ++x, px += 4) {
      std::uint32_t v;
      std::memcpy(&v, px, 4);
      if constexpr (std::endian::native == std::endian::little) {
        v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
        std::memcpy(px, &v, 4);
      } else {
        px[0] = static_cast<std::uint8_t>(v >> 16);
        px[1] = static_cast<std::uint8_t>(v >> 8);
        px[2] = static_cast<std::uint8_t>(v);
        px[3] = static_cast<std::uint8_t>(v >> 24);
      }
    }
  }
  return out;
}

}  // namespace

TypesetResult<Raster> draw(const TextLayout& layout, std::uint32_t width, std::uint32_t height, const Affine& view) {
  return set_there<Raster>([&] { return draw_here(layout, width, height, view); });
}

}  // namespace typeset
