#pragma once
// The settings of a layer's effects as their descriptors ('lfx2', 'lmfx') hold them: pure data in
// the file's own units (pixels before the effects' scale, percentages, degrees, contour levels
// 0..255), each light's angle and altitude taken from the document's global light where the effect
// uses it. The colour, opacity and blend mode every effect carries are psd::Effect's own.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "psd/document.hpp"
#include "psd/error.hpp"
#include "psd/facts.hpp"
#include "psd/numbers.hpp"
#include "psd/settings.hpp"

namespace psd {

// A contour ('TrnS', 'MpgS'): the curve an effect's fall-off or a bevel's relief passes through,
// its points 0..255 each way, smooth unless marked as corners ('Cnty' false). No points: the
// straight line.
struct EffectContour {
  struct Point {
    double x = 0, y = 0;
    bool corner = false;
  };
  std::vector<Point> points;
  bool antialiased = false;
};

// 'DrSh' and 'IrSh'.
struct ShadowSettings {
  double angle = 120;
  double distance = 5, size = 5;  // pixels
  double spread = 0;              // percent: the drop shadow's spread, the inner shadow's choke
  bool knocks_out = true;         // 'layerConceals': hidden under the layer's shape
  EffectContour contour;
};

// 'OrGl' and 'IrGl'.
struct GlowSettings {
  bool of_gradient = false;          // a glow of a gradient (it has no colour of its own),
  std::optional<Gradient> gradient;  // held here where it could be read
  double spread = 0;                 // percent: spread or choke
  double size = 5;                   // pixels
  double range = 50;                 // percent
  bool precise = false;
  bool from_center = false;  // the inner glow's source
  EffectContour contour;
};

enum class StrokePosition : std::uint8_t { Outside, Inside, Center };
// What a stroke is filled with: 'PntT' (Other: a fill kind not read).
enum class StrokeFill : std::uint8_t { Color, Gradient, Pattern, Other };

// 'FrFX'.
struct StrokeSettings {
  StrokeFill fill = StrokeFill::Color;
  std::optional<GradientFill> gradient;  // with a gradient fill that could be read
  std::optional<PatternFill> pattern;    // with a pattern fill that could be read
  StrokePosition position = StrokePosition::Outside;
  double size = 3;  // pixels
};

enum class BevelStyle : std::uint8_t { Inner, Outer, Emboss, Pillow, StrokeEmboss };
enum class BevelTechnique : std::uint8_t { Smooth, ChiselHard, ChiselSoft };

// 'ebbl'.
struct BevelSettings {
  BevelStyle style = BevelStyle::Inner;
  BevelTechnique technique = BevelTechnique::Smooth;
  double depth = 100;  // percent
  bool up = true;
  double size = 5, soften = 0;  // pixels
  double angle = 120, altitude = 30;
  std::optional<Color> highlight, shadow;
  std::string highlight_mode, shadow_mode;  // descriptor enum values ("Scrn"), empty when absent
  double highlight_opacity = 75, shadow_opacity = 75;  // percent
  EffectContour gloss;
  std::optional<EffectContour> profile;  // where the bevel uses a contour of its own
  bool texture = false;                  // the bevel carries a texture
};

// 'ChFX'.
struct SatinSettings {
  double angle = 19;
  double distance = 11, size = 14;  // pixels
  bool invert = true;
};

// The colour overlay ('SoFi') has no settings beyond the effect's own: monostate. The gradient
// overlay ('GrFl') is a gradient fill, the pattern overlay ('patternFill') a pattern fill.
using EffectSettings = std::variant<std::monostate, ShadowSettings, GlowSettings, StrokeSettings, BevelSettings,
                                    SatinSettings, GradientFill, PatternFill>;

// The settings of `e` by its key, its numbers read through psd/numbers.hpp (named in `checks` when
// out of range). Unsupported for an effect of a kind not read, and for a gradient or pattern
// overlay whose gradient or pattern cannot be read (the message says why).
core::Result<EffectSettings, Error> read_effect_settings(const Effect& e, const GlobalLight& light,
                                                         NumberChecks* checks = nullptr);

}  // namespace psd
