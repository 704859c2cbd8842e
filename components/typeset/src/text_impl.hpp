#pragma once
// A set text: one Pango layout per paragraph and where each of its lines is placed.

#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <vector>

#include "font_impl.hpp"
#include "typeset/text.hpp"

namespace typeset {

struct PlacedLine {
  PangoLayoutLine* line = nullptr;  // owned by its paragraph's layout
  double x = 0;                     // the line's origin in the text's space
  double y = 0;                     // its baseline in the text's space
};

struct TextLayout::Impl {
  std::shared_ptr<FontLibrary::Impl> fonts;  // the font map the layouts use
  // The colours are given to Pango with red and blue exchanged, so that cairo's ARGB words, on a
  // little-endian machine, are the RGBA bytes `draw` hands over (every step from the colour to
  // the pixel treats the channels alike). Not where a face has colours of its own.
  bool rgba_words = false;
  std::vector<PangoLayout*> paragraphs;
  std::vector<PlacedLine> placed;  // one for each of `lines`
  std::vector<LineMetrics> lines;
  Affine transform;
  Bounds bounds;
  std::vector<std::string> notes;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    for (PangoLayout* p : paragraphs) g_object_unref(p);
  }
};

}  // namespace typeset
