#pragma once
// Adjustments, gradients, patterns and blending ranges: the settings in drawing units (colours and
// levels 0..1, percentages and degrees as the file keeps them) and the functions that draw them.
// An adjustment is a function of one backdrop colour; `AdjustPlan` makes its tables once and
// applies it to rows of straight RGB.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "layers/blend.hpp"
#include "layers/gradient.hpp"
#include "media/image.hpp"

namespace layers {

struct LevelsChannel {
  double in_black = 0, in_white = 1, gamma = 1, out_black = 0, out_white = 1;
};
// Each colour channel's levels first, then the composite's.
struct Levels {
  LevelsChannel master, red, green, blue;
};

struct CurvePoint {
  double x = 0, y = 0;  // 0..1
};
// A curve through its points (a natural cubic spline, flat beyond the end points); an empty curve
// or one of a single point leaves the channel alone. Each channel's curve first, then the master.
struct Curves {
  std::vector<CurvePoint> master, red, green, blue;
};

struct BrightnessContrast {
  double brightness = 0, contrast = 0;  // legacy: -100..100 both; current: -150..150, -50..100
  double mean = 127.0 / 255.0;          // the pivot of the legacy contrast
  bool legacy = false;
};

// One colour range of hue/saturation: degrees where it begins to take effect, is full, ends being
// full and stops (they may go below 0 or past 360 around red), and its settings.
struct HueRange {
  std::array<double, 4> range{};
  double hue = 0, saturation = 0, lightness = 0;
};
struct HueSaturation {
  bool colorize = false;
  double hue = 0, saturation = 0, lightness = 0;  // master (-180..180, -100..100) or colorize (0..360, 0..100)
  std::vector<HueRange> ranges;
};

// Cyan-red, magenta-green, yellow-blue (-100..100) for shadows, midtones, highlights.
struct ColorBalance {
  std::array<std::array<double, 3>, 3> tones{};
  bool preserve_luminosity = true;
};

struct Vibrance {
  double vibrance = 0, saturation = 0;  // -100..100
};

struct Exposure {
  double exposure = 0, offset = 0, gamma = 1;  // stops, linear offset, gamma
};

// The grey of each hue in percent: reds, yellows, greens, cyans, blues, magentas; a tint colours
// the grey.
struct BlackWhite {
  std::array<double, 6> weights{40, 60, 40, 60, 20, 80};
  std::optional<Rgb> tint;
};

struct PhotoFilter {
  Rgb color{236 / 255.0F, 138 / 255.0F, 0};
  double density = 0.25;  // 0..1
  bool preserve_luminosity = true;
};

// For the red, green and blue outputs (and grey, used for all three when monochrome): percent of
// red, green and blue in it and a constant in percent of full scale.
struct ChannelMixer {
  bool monochrome = false;
  std::array<std::array<double, 4>, 4> outputs{{{100, 0, 0, 0}, {0, 100, 0, 0}, {0, 0, 100, 0}, {40, 40, 20, 0}}};
};

struct Invert {};
struct Posterize {
  int levels = 4;  // 2..255
};
struct Threshold {
  int level = 128;  // 1..255: luminosities at or above level/255 turn white
};

// Gradients: stops at locations 0..1; the midpoint (0..1 of the way to the next stop) is where
// the colour is halfway between them.
// The colour (straight RGB) and opacity at t (0..1, clamped).
std::array<float, 4> gradient_at(const Gradient& g, double t) noexcept;

struct GradientMap {
  Gradient gradient;
  bool reverse = false;
};

// Cyan, magenta, yellow, black (-100..100) added to reds, yellows, greens, cyans, blues,
// magentas, whites, neutrals, blacks; relative scales each by the ink already there.
struct SelectiveColor {
  bool absolute = false;
  std::array<std::array<double, 4>, 9> ranges{};
};

using Adjustment = std::variant<Levels, Curves, BrightnessContrast, HueSaturation, ColorBalance, Vibrance, Exposure,
                                BlackWhite, PhotoFilter, ChannelMixer, Invert, Posterize, Threshold, GradientMap,
                                SelectiveColor>;

// An adjustment made ready: its tables built once.
class AdjustPlan {
 public:
  explicit AdjustPlan(const Adjustment& a);
  ~AdjustPlan();
  AdjustPlan(const AdjustPlan&) = delete;
  AdjustPlan& operator=(const AdjustPlan&) = delete;
  // Replaces the straight RGB of `n` pixels (stride `stride` floats) by the adjusted colour.
  void apply(float* rgb, std::int64_t n, std::int64_t stride = 4) const noexcept;
  Rgb apply(const Rgb& c) const noexcept;

  struct Impl;  // the tables

 private:
  std::unique_ptr<Impl> impl_;
};

// ---- Generated fills ----

// A gradient laid over a box of the document: through its centre (moved by the offset, percent of
// the box) at `angle` degrees counter-clockwise; linear and reflected span the box's extent along
// that direction, the others reach from the centre to half of it; `scale` (percent) stretches it.
// The reflected form has its last stop on the centre line and its first at both ends; the angle
// form turns clockwise on screen from the direction, its first stop just past it.
struct GradientFill {
  Gradient gradient;
  GradientStyle style = GradientStyle::Linear;
  double angle = 90, scale = 100;
  bool reverse = false;
  double offset_x = 0, offset_y = 0;
  // The box a fill layer's gradient spans (left, top, width, height, to a fraction of a pixel where
  // a smaller drawing lays the document's out); the canvas when absent.
  std::optional<std::array<double, 4>> box;
  // Of a drawing smaller than the document: its pixels to a document pixel across and down (as
  // PatternFill's). Each of its pixels is then the mean of the gradient over the pixel, as the
  // full-size drawing shrunk is, not the gradient at its centre.
  std::array<double, 2> resolution{1, 1};
};

// A pattern tiled from the document's origin moved by its phase, scaled (percent, 1 % and up) and
// turned (degrees counter-clockwise) about that origin. Larger than its own size the tile is mixed
// bilinearly; at its own size or smaller, each pixel is the mean of the tile over the pixel's
// footprint in it, the pixel's square turned as the pattern is. `tile`: 1 to 4 channels of 8 bits
// (grey, grey and alpha, RGB, RGBA), shared by every fill and effect drawing the pattern. A drawing
// smaller than the document (`resolution`: its pixels to a document pixel across and down, below
// 1) gives the phase in its own pixels each way and the scale times the mean of the two, and draws
// each pixel as the mean of the full-size drawing over it.
struct PatternFill {
  std::shared_ptr<const media::Image> tile;
  double scale = 100, angle = 0;
  double phase_x = 0, phase_y = 0;
  std::array<double, 2> resolution{1, 1};
};

// The gradient over the box (left, top, width, height, document pixels) drawn for the pixels of
// the area (left, top, width, height) as 8-bit straight RGBA. Effects draw their gradients and
// patterns through these as the fill layers do.
media::Image render_gradient(const GradientFill& g, std::int64_t box_left, std::int64_t box_top, double box_width,
                             double box_height, std::int64_t left, std::int64_t top, std::uint32_t width,
                             std::uint32_t height);
media::Image render_pattern(const PatternFill& p, std::int64_t left, std::int64_t top, std::uint32_t width,
                            std::uint32_t height);
// The sums a tile of width x height is drawn from at `scale` (percent) at full size, in bytes: none
// where each pixel is read from the tile's own texels.
std::uint64_t pattern_sums_bytes(std::uint32_t width, std::uint32_t height, double scale) noexcept;
// The pattern's resolution across (side 0) or down (1) as it is drawn: one outside (0, 1).
double pattern_resolution(const PatternFill& p, int side) noexcept;

// ---- Blending ranges ----

// The values of one channel that show: black low, black high, white low, white high (0..1).
// Between black low and black high the layer fades in, between white low and white high out.
struct BlendRangeLimits {
  std::array<float, 4> v{0, 0, 1, 1};
  bool passes_all() const noexcept { return v[0] <= 0 && v[1] <= 0 && v[2] >= 1 && v[3] >= 1; }
};
// Channel 0 is grey (the luminosity 0.3 R + 0.59 G + 0.11 B), 1..3 red, green, blue; each for this
// layer's colour (`source`) and the colour below it (`dest`).
struct BlendIf {
  std::array<BlendRangeLimits, 4> source{}, dest{};
};

// How much of a pixel shows under the ranges, 0..1.
float blend_if_weight(const BlendIf& b, const float* source_rgb, const float* dest_rgb) noexcept;

}  // namespace layers
