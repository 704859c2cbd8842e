#pragma once
// Layer effects as the compositor draws them: shadows, glows, strokes and gradient overlays made
// from a layer's shape (the alpha of its pixels under its masks) when the scene is drawn, so that a
// layer whose pixels change (new text, a new photo) gets its effects around the new shape. The
// colour overlay is kept on the node itself (scene.hpp). Colours are straight RGB in 0..1, sizes
// and distances in document pixels, angles in degrees counter-clockwise from the right (the light's
// direction: 90 is light from above, so a shadow falls below).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "layers/blend.hpp"
#include "layers/gradient.hpp"
#include "media/image.hpp"

namespace layers {

// A contour: the curve an effect's fall-off (or a bevel's relief or its shading) passes through,
// from 0..1 to 0..1, through its points: smooth ones on a curve, corners where it may turn
// sharply. Fewer than two points: the straight line, each value as it is. Anti-aliased: the
// curve is softened over 1/64 of its input on either side, so that steep turns leave no hard rings.
struct ContourPoint {
  double x = 0, y = 0;
  bool corner = false;
};
struct Contour {
  std::vector<ContourPoint> points;
  bool antialiased = false;
};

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
  Contour contour;         // of the blurred matte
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
  Contour contour;           // of the fall-off, after its range
  // A glow of a gradient instead of `color`: each pixel takes the colour and opacity the gradient
  // has at 1 - the glow's strength there, so its first stop lies where the glow is strongest; the
  // glow fades out only where its strength falls below a tenth.
  std::optional<Gradient> gradient;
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
  // Of a drawing smaller than the document: its pixels to a document pixel (as GradientFill's), and
  // the shape's bounds at full size in its pixels (left, top, right, bottom, to a fraction of a
  // pixel: the box an aligned gradient spans; none: the bounds the drawing finds).
  std::array<double, 2> resolution{1, 1};
  std::optional<std::array<double, 4>> bounds = std::nullopt;
};

enum class StrokePosition : std::uint8_t { Outside, Inside, Center };

// A stroke emboss raises the band of the layer's topmost stroke (drawn over it); without a stroke
// it draws nothing.
enum class BevelStyle : std::uint8_t { Inner, Outer, Emboss, Pillow, StrokeEmboss };
enum class BevelTechnique : std::uint8_t { Smooth, ChiselHard, ChiselSoft };

// Bevel and emboss: the shape raised into a relief whose slopes reach `size` pixels from its edge
// (inside it, outside it, across it, or down into the edge for the pillow), `depth` times as steep
// (1 is the usual 100 %), sunk instead of raised when not `up`, its relief blurred by `soften`
// pixels, and lit from `angle` at `altitude` degrees above the canvas: what faces the light more
// than a flat surface takes the highlight, what faces it less the shadow.
struct Bevel {
  BevelStyle style = BevelStyle::Inner;
  BevelTechnique technique = BevelTechnique::Smooth;
  double depth = 1;
  bool up = true;
  double size = 5, soften = 0;
  double angle = 120, altitude = 30;
  Rgb highlight{1, 1, 1};
  BlendMode highlight_mode = BlendMode::Screen;
  double highlight_opacity = 0.75;
  Rgb shadow{0, 0, 0};
  BlendMode shadow_mode = BlendMode::Multiply;
  double shadow_opacity = 0.75;
  Contour profile;  // of the relief's height across its slope (the straight line: the technique's own ramp)
  Contour gloss;    // of how much each pixel faces the light
};

// Satin: the shape blurred by `size`, laid over itself moved `distance` pixels each way along
// `angle`; the colour shows where the two differ (where they agree when `invert`).
struct Satin {
  Rgb color{0, 0, 0};
  BlendMode mode = BlendMode::Multiply;
  double opacity = 0.5;
  double angle = 19;
  double distance = 11, size = 14;
  bool invert = true;
};

// A pattern tiled over the shape from the corner of the shape's bounds ("align with layer": the
// bounds of the layer's pixels under its masks, as a gradient overlay spans them) or the canvas's,
// moved by the phase (pixels), scaled (1 is its own size) and turned. `tile`: 1 to 4 channels of
// 8 bits (grey, grey and alpha, RGB, RGBA), shared by every fill and effect drawing the pattern.
struct PatternOverlay {
  std::shared_ptr<const media::Image> tile;
  BlendMode mode = BlendMode::Normal;
  double opacity = 1;
  double scale = 1, angle = 0;
  double phase_x = 0, phase_y = 0;
  bool align = true;
  // Of a drawing smaller than the document: its pixels to a document pixel (as PatternFill's), and
  // where the shape's bounds begin at full size, in its pixels (the corner an aligned pattern is
  // laid from, to a fraction of a pixel; none: the corner of the bounds the drawing finds).
  std::array<double, 2> resolution{1, 1};
  std::optional<std::array<double, 2>> corner = std::nullopt;
};

// A stroke of one colour, or of a gradient or a pattern laid out as the overlays lay theirs (their
// own blend mode and opacity unused: the stroke's count).
struct Stroke {
  Rgb color{0, 0, 0};
  BlendMode mode = BlendMode::Normal;
  double opacity = 1;
  StrokePosition position = StrokePosition::Outside;
  double size = 3;
  std::optional<GradientOverlay> gradient;
  std::optional<PatternOverlay> pattern;
  // Of a drawing smaller than the document: its pixels to a document pixel.
  double resolution = 1;
};

// The effects of one layer, each list drawn from its last entry up to its first (the first is the
// topmost). Beneath the layer: drop shadows, outer glows, then the part of a bevel outside the
// shape; over its pixels, inside its shape: pattern overlays, gradient overlays, the colour
// overlay, satins, inner glows, inner shadows, bevels; over everything: strokes.
// One list for each kind of effects.def.
struct LayerEffects {
#define LAYERS_EFFECT(Name, Settings, list, key, name, side, interior) std::vector<Settings> list;
#include "layers/effects.def"
  // Of a drawing smaller than the document: its pixels to a document pixel, across and down (the
  // lengths above are then given in its pixels). Each picture of the effects is then the mean of
  // the full size's over each of its pixels, from the shape's edge where it lies to a fraction of
  // a pixel.
  std::array<double, 2> resolution{1, 1};
  bool empty() const noexcept {
    return true
#define LAYERS_EFFECT(Name, Settings, list, key, name, side, interior) &&list.empty()
#include "layers/effects.def"
        ;
  }
};

// Where the pictures of a kind of effect lie (the side column of effects.def).
enum class EffectSide : std::uint8_t { Below, Inside, Above };

// Which of the kinds drawn inside the shape `fx` holds: interior effects, and the others.
struct InsideEffects {
  bool interior = false, other = false;
};
inline InsideEffects inside_effects(const LayerEffects& fx) {
  InsideEffects in;
#define LAYERS_EFFECT(Name, Settings, list, key, name, side, is_interior) \
  if (EffectSide::side == EffectSide::Inside && !fx.list.empty()) (is_interior ? in.interior : in.other) = true;
#include "layers/effects.def"
  return in;
}

}  // namespace layers
