#pragma once
// The settings of adjustment layers and of gradient and pattern fills as their blocks hold them,
// and the colours they and the other blocks name: pure data, in the file's own units (levels
// 0..255, percentages, degrees).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace psd {

struct Color {
  double r = 0, g = 0, b = 0;  // 0..255
  // A grey of the document's own samples ('Grsc'), given as r = g = b; otherwise an RGB colour.
  bool grey = false;
  friend bool operator==(const Color&, const Color&) = default;
};

struct LevelsRecord {
  int in_black = 0, in_white = 255, out_black = 0, out_white = 255;
  double gamma = 1.0;
  friend bool operator==(const LevelsRecord&, const LevelsRecord&) = default;
};
// 'levl': the composite record, then red, green, blue.
struct Levels {
  std::array<LevelsRecord, 4> records{};
};

struct CurvePoint {
  int input = 0, output = 0;  // 0..255
  friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};
// 'curv': a curve per channel (composite, red, green, blue); an empty curve leaves it alone.
struct Curves {
  std::array<std::vector<CurvePoint>, 4> curves{};
};

// 'brit', and the descriptor of 'CgEd' when present: the current form unless it says legacy.
struct BrightnessContrast {
  int brightness = 0, contrast = 0;  // -150..150 (legacy -100..100), -50..100 (legacy -100..100)
  int mean = 127;
  bool legacy = true;
};

// 'hue2': one of the six colour ranges (degrees: begin of ramp, begin, end, end of ramp) and its
// settings.
struct HueRange {
  std::array<int, 4> range{};
  int hue = 0, saturation = 0, lightness = 0;
};
struct HueSaturation {
  bool colorize = false;
  int colorize_hue = 0, colorize_saturation = 0, colorize_lightness = 0;
  int hue = 0, saturation = 0, lightness = 0;  // the master settings
  std::array<HueRange, 6> ranges{};            // reds, yellows, greens, cyans, blues, magentas
};

// 'blnc': cyan-red, magenta-green, yellow-blue (-100..100) for shadows, midtones and highlights.
struct ColorBalance {
  std::array<std::array<int, 3>, 3> tones{};
  bool preserve_luminosity = true;
};

struct Vibrance {
  double vibrance = 0, saturation = 0;  // -100..100
};

struct Exposure {
  double exposure = 0, offset = 0, gamma = 1;
};

// 'blwh': the weight of each hue (percent) and an optional tint.
struct BlackWhite {
  double reds = 40, yellows = 60, greens = 40, cyans = 60, blues = 20, magentas = 80;
  bool tint = false;
  Color tint_color{225, 211, 179};
};

struct PhotoFilter {
  Color color{236, 138, 0};
  double density = 25;  // percent
  bool preserve_luminosity = true;
};

// 'mixr': for the red, green, blue and grey outputs, the percentages of red, green and blue in
// them and a constant.
struct ChannelMixer {
  bool monochrome = false;
  std::array<std::array<int, 4>, 4> outputs{{{100, 0, 0, 0}, {0, 100, 0, 0}, {0, 0, 100, 0}, {40, 40, 20, 0}}};
};

struct Invert {};
struct Posterize {
  int levels = 4;
};
struct Threshold {
  int level = 128;
};

struct ColorStop {
  double location = 0;  // 0..1
  double midpoint = 0.5;
  Color color;
};
struct OpacityStop {
  double location = 0, midpoint = 0.5;
  double opacity = 1;  // 0..1
};
// A gradient of colour and opacity stops (locations 0..1, midpoints 0..1 between two stops).
struct Gradient {
  std::string name;
  std::vector<ColorStop> colors;
  std::vector<OpacityStop> opacities;
  double smoothness = 1;  // 0..1
  bool noise = false;     // a noise gradient: its stops are not kept
  // The colour models not read that stops give their colours in, as bits of kUnreadColourModels:
  // those stops are black. (A bit field: every layer keeps gradients, and a file may hold many.)
  std::uint8_t unread_models = 0;
};

// The colour models a gradient's stop may give its colour in that are not read, by their class:
// CMYK's, Lab's, HSB's, a colour book's, and any other (the last).
inline constexpr std::array<std::string_view, 5> kUnreadColourModels{"CMYC", "LbCl", "HSBC", "BkCl", "another model"};

struct GradientMap {
  Gradient gradient;
  bool reverse = false, dither = false;
};

// 'selc': cyan, magenta, yellow, black (-100..100) for reds, yellows, greens, cyans, blues,
// magentas, whites, neutrals and blacks.
struct SelectiveColor {
  bool absolute = false;
  std::array<std::array<int, 4>, 9> ranges{};
};

namespace detail {
// A variant of the types before `End` (a table's rows, each followed by a comma).
struct End;
template <class Taken, class... Rest>
struct VariantUpTo;
template <class... Taken>
struct VariantUpTo<std::tuple<Taken...>, End> {
  using type = std::variant<Taken...>;
};
template <class... Taken, class Next, class... Rest>
struct VariantUpTo<std::tuple<Taken...>, Next, Rest...> : VariantUpTo<std::tuple<Taken..., Next>, Rest...> {};
}  // namespace detail

// One of the kinds of adjustments.def.
using Adjustment = detail::VariantUpTo<std::tuple<>,
#define PSD_ADJUSTMENT(Record, key, reader) Record,
#include "psd/adjustments.def"
                                       detail::End>::type;

enum class GradientStyle : std::uint8_t { Linear, Radial, Angle, Reflected, Diamond };

// 'GdFl' and the gradient of effects: the descriptor's gradient and how it lies.
struct GradientFill {
  Gradient gradient;
  GradientStyle style = GradientStyle::Linear;
  double angle = 90;   // degrees, counter-clockwise from the x axis
  double scale = 100;  // percent
  bool reverse = false, dither = false, align = true;
  double offset_x = 0, offset_y = 0;  // percent of the box
  bool style_read = true;  // false: 'Type' names a style not read here (the style stays linear)
};

// 'PtFl' and the pattern of effects: which pattern and how it is laid.
struct PatternFill {
  std::string pattern_id, pattern_name;
  double scale = 100;  // percent
  double angle = 0;    // degrees
  double phase_x = 0, phase_y = 0;
  bool align = true;
};

}  // namespace psd
