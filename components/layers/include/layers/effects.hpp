#pragma once
// Layer effects as the compositor draws them: shadows, glows, strokes and gradient overlays made
// from a layer's shape (the alpha of its pixels under its masks) when the scene is drawn, so that a
// layer whose pixels change (new text, a new photo) gets its effects around the new shape. The
// colour overlay is kept on the node itself (scene.hpp). Colours are straight RGB in 0..1, sizes
// and distances in document pixels, angles in degrees counter-clockwise from the right (the light's
// direction: 90 is light from above, so a shadow falls below).

#include <cstdint>
#include <vector>

#include "layers/blend.hpp"
#include "layers/gradient.hpp"

namespace layers {

// Drop shadow (beneath the layer) and inner shadow (inside its shape, at its edge away from the
// light). `spread` is the spread of a drop shadow or the choke of an inner shadow, 0..1.
struct Shadow {
  Rgb color{0, 0, 0};
  BlendMode mode = BlendMode::Multiply;
  double opacity = 0.75;
  double angle = 120;
  double distance = 5;
  double spread = 0;
  double size = 5;
  bool knocks_out = true;  // the drop shadow is hidden under the layer's shape
};

// Outer glow (around the shape, beneath the layer) and inner glow (inside it, from the edge or
// from the centre). `spread` is the spread or choke, 0..1; `range` the part of the glow's fall-off
// that the contour spans, 0..1.
struct Glow {
  Rgb color{1, 1, 0.75};
  BlendMode mode = BlendMode::Screen;
  double opacity = 0.75;
  double spread = 0;
  double size = 5;
  double range = 0.5;
  bool precise = false;
  bool from_center = false;  // inner glow only
};

// A gradient laid over the shape: across the layer's bounds ("align with layer") or the canvas,
// its centre moved by `offset_x`/`offset_y` (fractions of that box), its length times `scale`.
struct GradientOverlay {
  Gradient gradient;
  BlendMode mode = BlendMode::Normal;
  double opacity = 1;
  GradientStyle style = GradientStyle::Linear;
  double angle = 90;
  double scale = 1;
  bool reverse = false;
  bool align = true;
  double offset_x = 0, offset_y = 0;
};

enum class StrokePosition : std::uint8_t { Outside, Inside, Center };

struct Stroke {
  Rgb color{0, 0, 0};
  BlendMode mode = BlendMode::Normal;
  double opacity = 1;
  StrokePosition position = StrokePosition::Outside;
  double size = 3;
};

// The effects of one layer, each list drawn from its last entry up to its first (the first is the
// topmost). Beneath the layer: drop shadows, then outer glows; over its pixels, inside its shape:
// gradient overlays, the colour overlay, inner glows, inner shadows; over everything: strokes.
struct LayerEffects {
  std::vector<Shadow> drop_shadows, inner_shadows;
  std::vector<Glow> outer_glows, inner_glows;
  std::vector<GradientOverlay> gradient_overlays;
  std::vector<Stroke> strokes;
  bool empty() const noexcept {
    return drop_shadows.empty() && inner_shadows.empty() && outer_glows.empty() && inner_glows.empty() &&
           gradient_overlays.empty() && strokes.empty();
  }
};

}  // namespace layers
