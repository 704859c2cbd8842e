#pragma once
// A shape layer's vector stroke as the scene draws it: from its settings along the layer's path,
// from the layer's stored pixels (which the design program writes with the stroke in them) where
// the settings ask for what is not drawn from them, or left out where neither can be.

#include <cstdint>
#include <optional>
#include <string>

#include "layers/scene.hpp"
#include "psd/document.hpp"
#include "stroke.hpp"

namespace layers::detail {

enum class StrokeRoad : std::uint8_t {
  None,    // no stroke to draw, the fill on: the fill is drawn from its colour and path
  Drawn,   // the fill (where on) and the stroke drawn from the path
  Stored,  // the layer drawn from its stored pixels
  Left,    // the stroke not drawn: the fill (where on) drawn from its colour and path
};

struct StrokePlan {
  StrokeRoad road = StrokeRoad::None;
  std::string why;  // what of the stroke is not drawn from its settings
  // The stored pixels hold the stroke beyond the path: the vector mask is not applied over them.
  bool path_in_pixels = false;
  // Drawn along the outline of the region a path of several shapes makes: that outline, found
  // while the path was judged (where the canvas's size was given), and what looking for it held.
  RegionOutline outline;
  std::uint64_t looking = 0;
};

// `stored`: the layer has stored pixels that still show it (it was not changed since). Given the
// canvas's size, a path too long to stroke has its stroke left out; without it, that is not looked
// at (it changes nothing of what the layer needs of the file).
StrokePlan stroke_plan(const psd::Layer& l, bool stored, std::uint32_t canvas_w = 0, std::uint32_t canvas_h = 0);

// What the plan says of the stroke: where it is drawn from the stored pixels for what it asks, and
// where it is left out; none where it is drawn from its settings.
std::optional<std::string> stroke_warning(const psd::Layer& l, const StrokePlan& p);

// The shape's picture from its path, fill and stroke (the plan's Drawn road), along the plan's
// outline where it found one: its fill colour, or where it has none, the gradient or pattern
// `painted` gives; its colours in the scene's `space` (as ColourSpace::from_file takes them);
// `to_count`: made to count what drawing it takes (shape_picture's).
Placed stroked_shape(const psd::Document& doc, const psd::Layer& l, const StrokePlan& plan, const ColourSpace* space,
                     bool to_count = false, const ShapeFill* painted = nullptr);

}  // namespace layers::detail
