/*
 * Builds text specs from a few arguments and judges what is made of them. Lengths are counted in
 * Unicode scalars, not bytes: scalars supplies them when spec builds a text and again when fits
 * checks how much of it was set. fits works on line metrics alone, while ink_of and write_artifact
 * read the raster's pixels, four bytes each with alpha last and no padding between rows.
 */
#pragma once
// Helpers of the text tests: specs in one line, the fit rule the studio applies to line metrics,
// the ink of a drawn picture, and pictures written for a person to look at.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "fixture.hpp"

namespace typeset_test {

using typeset::Align;
using typeset::Box;
using typeset::Direction;
using typeset::TextSpec;

inline std::size_t scalars(std::string_view s) {
  std::size_t n = 0;
  // Counts each byte that does not continue a UTF-8 sequence: "سلام" is 8 bytes and gives 4.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

inline typeset::StyleRun style(std::size_t length, std::string font, double size) {
  typeset::StyleRun r;
  r.length = length;
  r.font = std::move(font);
  r.size = size;
  return r;
}

inline TextSpec spec(std::string text, std::string font, double size, std::optional<Box> box = std::nullopt,
                     Direction dir = Direction::LeftToRight, Align align = Align::Left) {
  TextSpec s;
  // Counted before the text is moved from. The single style and the single paragraph both span all
  // of it, line breaks included.
  const std::size_t n = scalars(text);
  s.text = std::move(text);
  s.styles = {style(n, std::move(font), size)};
  s.paragraphs = {{n, align, dir}};
  s.box = box;
  return s;
}

// Does the text fit its box, read from the line metrics the way the studio reads the engine's.
inline bool fits(const typeset::TextLayout& layout, const TextSpec& s) {
  if (!s.box) return true;
  const double w = s.box->width(), h = s.box->height();
  std::size_t breaks = 0;
  for (char c : s.text) breaks += c == '\r' || c == '\n';
  std::string trimmed = s.text;
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.pop_back();
  const auto& lines = layout.lines();
  if (lines.empty()) return scalars(trimmed) == 0;
  const auto& last = lines.back();
  // Break characters are added to the last line's end: "ab\ncd" has 5 scalars and one break, so
  // the end must reach 4. Trailing white space may stay unset.
  if (breaks + last.end < scalars(trimmed)) return false;
  // One unit of tolerance, here and at both sides below: in a box 50 high, a last line reaching
  // down to 51 still fits.
  if (h + 1 < last.baseline + last.descent) return false;
  for (const auto& l : lines)
    if (l.x0 < -1 || w + 1 < l.x1) return false;
  return true;
}

struct Ink {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  bool any = false;
};

inline Ink ink_of(const typeset::Raster& r) {
  // Starts inside out so that the first inked pixel sets all four edges: one at (3, 5) gives 3, 5,
  // 4, 6. With no ink the edges stay inverted, so check any first.
  Ink ink{static_cast<int>(r.width), static_cast<int>(r.height), 0, 0, false};
  for (std::uint32_t y = 0; y < r.height; ++y)
    for (std::uint32_t x = 0; x < r.width; ++x)
      if (r.rgba[(static_cast<std::size_t>(y) * r.width + x) * 4 + 3] > 0) {
        ink.any = true;
        ink.left = std::min(ink.left, static_cast<int>(x));
        ink.top = std::min(ink.top, static_cast<int>(y));
        ink.right = std::max(ink.right, static_cast<int>(x) + 1);
        ink.bottom = std::max(ink.bottom, static_cast<int>(y) + 1);
      }
  return ink;
}

// The picture over white with the box outlined in grey, under build/test-artifacts/typeset/.
inline void write_artifact(const typeset::Raster& r, const TextSpec& s, const std::string& name) {
  fs::create_directories(TYPESET_ARTIFACTS);
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(r.width), static_cast<int>(r.height));
  cairo_surface_t* text = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(r.width), static_cast<int>(r.height));
  unsigned char* data = cairo_image_surface_get_data(text);
  const int stride = cairo_image_surface_get_stride(text);
  for (std::uint32_t y = 0; y < r.height; ++y)
    for (std::uint32_t x = 0; x < r.width; ++x) {
      // Repacks RGBA bytes into cairo's native-endian ARGB words. Cairo takes colour as already
      // multiplied by alpha, and nothing is multiplied here.
      const std::uint8_t* p = &r.rgba[(static_cast<std::size_t>(y) * r.width + x) * 4];
      *reinterpret_cast<std::uint32_t*>(data + y * stride + 4 * x) =
          (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
  // Cairo has to be told of pixels written behind its back before it uses the surface as a source.
  cairo_surface_mark_dirty(text);
  cairo_t* cr = cairo_create(out);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  if (s.box) {
    const auto& t = s.transform;
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.xx, t.yx, t.xy, t.yy, t.tx, t.ty);
    cairo_save(cr);
    cairo_transform(cr, &m);
    cairo_rectangle(cr, s.box->left, s.box->top, s.box->width(), s.box->height());
    // Restoring before the stroke keeps the transformed path but draws the line one pixel wide,
    // whatever the transform's scale.
    cairo_restore(cr);
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }
  // Text goes on last, so the outline never hides it.
  cairo_set_source_surface(cr, text, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  EXPECT_EQ(cairo_surface_write_to_png(out, (fs::path(TYPESET_ARTIFACTS) / (name + ".png")).c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(text);
  cairo_surface_destroy(out);
}

}  // namespace typeset_test
