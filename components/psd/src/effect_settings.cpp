// The descriptors of layer effects read into their settings.

#include "psd/effect_settings.hpp"

#include "core/try.hpp"
#include "psd/adjustments.hpp"

namespace psd {

namespace {

std::string_view enum_value(const Descriptor& d, std::string_view key) {
  const auto* v = d.find(key);
  return v && v->type == DescValue::Type::Enum ? std::string_view(v->enum_value) : std::string_view();
}

const Descriptor* object(const Descriptor& d, std::string_view key) {
  const auto* v = d.find(key);
  return v ? v->as_object() : nullptr;
}

std::optional<Color> colour_in(const Descriptor& d, std::string_view key, NumberChecks& n) {
  const Descriptor* o = object(d, key);
  return o ? read_colour(*o, n) : std::nullopt;
}

// The light's angle: the document's global light where the effect uses it (or names no angle of
// its own), else its own.
double angle_of(const Descriptor& d, const GlobalLight& light, NumberChecks& n) {
  const bool global = flag(d, "uglg", d.find("lagl") == nullptr);
  return global ? light.angle : n.read(d, "lagl", kAngle, light.angle);
}

EffectContour contour_of(const Descriptor& d, std::string_view key, bool antialiased, NumberChecks& n) {
  EffectContour c;
  c.antialiased = antialiased;
  const Descriptor* o = object(d, key);
  const auto* list = o ? o->find("Crv ") : nullptr;
  if (!list || list->type != DescValue::Type::List) return c;
  for (const auto& item : list->list)
    if (const auto* pt = item.as_object())
      c.points.push_back({n.read(*pt, "Hrzn", kContourLevel, 0), n.read(*pt, "Vrtc", kContourLevel, 0), !flag(*pt, "Cnty", true)});
  return c;
}

ShadowSettings shadow(const Descriptor& d, const GlobalLight& light, NumberChecks& n) {
  ShadowSettings s;
  s.angle = angle_of(d, light, n);
  s.distance = n.read(d, "Dstn", kLength, s.distance);
  s.spread = n.read(d, "Ckmt", kPercentage, s.spread);
  s.size = n.read(d, "blur", kLength, s.size);
  s.knocks_out = flag(d, "layerConceals", true);
  s.contour = contour_of(d, "TrnS", flag(d, "AntA", false), n);
  return s;
}

GlowSettings glow(const Descriptor& d, NumberChecks& n) {
  GlowSettings g;
  // A glow of a gradient has no colour of its own.
  if (const Descriptor* grad = object(d, "Grad"); grad && !d.find("Clr ")) {
    g.of_gradient = true;
    if (auto read = read_gradient(*grad, &n)) g.gradient = std::move(*read);
  }
  g.spread = n.read(d, "Ckmt", kPercentage, g.spread);
  g.size = n.read(d, "blur", kLength, g.size);
  g.range = n.read(d, "Inpr", kPercentage, g.range);
  g.precise = enum_value(d, "GlwT") == "PrBL";
  g.from_center = enum_value(d, "glwS") == "SrcC";
  g.contour = contour_of(d, "TrnS", flag(d, "AntA", false), n);
  return g;
}

StrokeSettings stroke(const Descriptor& d, NumberChecks& n) {
  StrokeSettings s;
  const auto fill = enum_value(d, "PntT");
  if (fill == "GrFl") {
    s.fill = StrokeFill::Gradient;
    if (auto g = gradient_fill_from(d, &n)) s.gradient = std::move(*g);
  } else if (fill == "Ptrn") {
    s.fill = StrokeFill::Pattern;
    if (auto p = pattern_fill_from(d, &n)) s.pattern = std::move(*p);
  } else if (!fill.empty() && fill != "SClr") {
    s.fill = StrokeFill::Other;
  }
  const auto pos = enum_value(d, "Styl");
  s.position = pos == "InsF" ? StrokePosition::Inside : pos == "CtrF" ? StrokePosition::Center : StrokePosition::Outside;
  s.size = n.read(d, "Sz  ", kLength, s.size);
  return s;
}

BevelSettings bevel(const Descriptor& d, const GlobalLight& light, NumberChecks& n) {
  BevelSettings b;
  const auto style = enum_value(d, "bvlS");
  b.style = style == "strokeEmboss" ? BevelStyle::StrokeEmboss
            : style == "OtrB"       ? BevelStyle::Outer
            : style == "Embs"       ? BevelStyle::Emboss
            : style == "PlEb"       ? BevelStyle::Pillow
                                    : BevelStyle::Inner;
  const auto tech = enum_value(d, "bvlT");
  b.technique = tech == "PrBL" ? BevelTechnique::ChiselHard : tech == "Slmt" ? BevelTechnique::ChiselSoft : BevelTechnique::Smooth;
  b.depth = n.read(d, "srgR", kDepth, b.depth);
  b.up = enum_value(d, "bvlD") != "Out ";
  b.size = n.read(d, "blur", kLength, b.size);
  b.soften = n.read(d, "Sftn", kLength, b.soften);
  b.angle = angle_of(d, light, n);
  const bool global = flag(d, "uglg", d.find("Lald") == nullptr);
  b.altitude = global ? light.altitude : n.read(d, "Lald", kAltitude, light.altitude);
  b.highlight = colour_in(d, "hglC", n);
  b.highlight_mode = std::string(enum_value(d, "hglM"));
  b.highlight_opacity = n.read(d, "hglO", kPercentage, b.highlight_opacity);
  b.shadow = colour_in(d, "sdwC", n);
  b.shadow_mode = std::string(enum_value(d, "sdwM"));
  b.shadow_opacity = n.read(d, "sdwO", kPercentage, b.shadow_opacity);
  b.gloss = contour_of(d, "TrnS", flag(d, "antialiasGloss", false), n);
  if (flag(d, "useShape", false)) b.profile = contour_of(d, "MpgS", flag(d, "AntA", false), n);
  b.texture = flag(d, "useTexture", false);
  return b;
}

SatinSettings satin(const Descriptor& d, NumberChecks& n) {
  SatinSettings s;
  s.angle = n.read(d, "lagl", kAngle, s.angle);
  s.distance = n.read(d, "Dstn", kLength, s.distance);
  s.size = n.read(d, "blur", kLength, s.size);
  s.invert = flag(d, "Invr", true);
  return s;
}

}  // namespace

core::Result<EffectSettings, Error> read_effect_settings(const Effect& e, const GlobalLight& light, NumberChecks* checks) {
  NumberChecks own;
  NumberChecks& n = checks ? *checks : own;
  const Descriptor& d = e.descriptor;
  const std::string& k = e.key;
  if (k == "SoFi") return EffectSettings{};
  if (k == "DrSh" || k == "IrSh") return EffectSettings{shadow(d, light, n)};
  if (k == "OrGl" || k == "IrGl") return EffectSettings{glow(d, n)};
  if (k == "FrFX") return EffectSettings{stroke(d, n)};
  if (k == "ebbl") return EffectSettings{bevel(d, light, n)};
  if (k == "ChFX") return EffectSettings{satin(d, n)};
  if (k == "GrFl") return EffectSettings{PELMORA_TRY(gradient_fill_from(d, &n))};
  if (k == "patternFill") return EffectSettings{PELMORA_TRY(pattern_fill_from(d, &n))};
  return core::unexpected(Error{ErrorCode::Unsupported, "effect '" + k + "' is not read", 0});
}

}  // namespace psd
