#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "fills.hpp"
#include "layers/compose.hpp"
#include "layers/effects.hpp"
#include "psd/adjustments.hpp"
#include "psd/effect_settings.hpp"
#include "psd/facts.hpp"
#include "psd/phrases.hpp"
#include "reading.hpp"

// The file's layer effects, adjustments, blending ranges, gradients and patterns in drawing units.

namespace layers {

namespace psd_scene {

namespace {

// The effect's blend mode as the descriptor names it.
BlendMode descriptor_mode(std::string_view v) {
  struct Pair {
    std::string_view name;
    BlendMode mode;
  };
  static constexpr Pair kPairs[] = {
#define LAYERS_BLEND_MODE(Name, record, descriptor, quick) {descriptor, BlendMode::Name},
#include "layers/blend_modes.def"
  };
  for (const auto& p : kPairs)
    if (!p.name.empty() && p.name == v) return p.mode;
  return BlendMode::Normal;
}

// What the warnings call the effect of the descriptor's key: the table's kinds, and the colour
// overlay, which the node keeps apart from them.
const char* effect_name(std::string_view key) {
  if (key == "SoFi") return "colour overlay";
#define LAYERS_EFFECT(Name, Settings, list, descriptor, name, side, interior) \
  if (key == descriptor) return name;
#include "layers/effects.def"
  return "effect";
}

// The list of `fx` for effects of the descriptor's key whose settings are `T` (kinds that share
// settings, as the drop and inner shadows do, are told apart by their key; the last of them takes
// any other).
template <class T>
std::vector<T>& list_of(LayerEffects& fx, std::string_view key) {
  std::vector<T>* last = nullptr;
#define LAYERS_EFFECT(Name, Settings, list, descriptor, name, side, interior) \
  if constexpr (std::is_same_v<T, Settings>) {                                \
    if (key == descriptor) return fx.list;                                    \
    last = &fx.list;                                                          \
  }
#include "layers/effects.def"
  return *last;
}

// What of an effect is left out, after its subject ("... the stroke effect"): `what` of it (" with
// a pattern", empty for all of it) " is not drawn", then `why`.
std::string not_drawn(std::string_view what = {}, std::string_view why = {}) {
  return std::string(what) + std::string(psd::phrase::kNotDrawn) + std::string(why);
}

// ---- Adjustments, generated fills and blending ranges in drawing units ----

Gradient to_gradient(const psd::Gradient& g, const FileColours& colours) {
  Gradient out;
  for (const auto& s : g.colors) out.colors.push_back({s.location, s.midpoint, colours.rgb(s.color)});
  for (const auto& s : g.opacities) out.opacities.push_back({s.location, s.midpoint, s.opacity});
  auto by_location = [](const auto& a, const auto& b) { return a.location < b.location; };
  std::stable_sort(out.colors.begin(), out.colors.end(), by_location);
  std::stable_sort(out.opacities.begin(), out.opacities.end(), by_location);
  return out;
}

}  // namespace

Adjustment to_adjustment(const psd::Adjustment& a, const FileColours& colours) {
  return std::visit(
      [&colours](const auto& v) -> Adjustment {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, psd::Levels>) {
          auto ch = [](const psd::LevelsRecord& r) {
            return LevelsChannel{r.in_black / 255.0, r.in_white / 255.0, r.gamma > 0 ? r.gamma : 1.0, r.out_black / 255.0,
                                 r.out_white / 255.0};
          };
          return Levels{ch(v.records[0]), ch(v.records[1]), ch(v.records[2]), ch(v.records[3])};
        } else if constexpr (std::is_same_v<T, psd::Curves>) {
          auto pts = [](const std::vector<psd::CurvePoint>& c) {
            std::vector<CurvePoint> o;
            for (const auto& p : c) o.push_back({p.input / 255.0, p.output / 255.0});
            return o;
          };
          return Curves{pts(v.curves[0]), pts(v.curves[1]), pts(v.curves[2]), pts(v.curves[3])};
        } else if constexpr (std::is_same_v<T, psd::BrightnessContrast>) {
          return BrightnessContrast{double(v.brightness), double(v.contrast), std::clamp(v.mean, 0, 255) / 255.0, v.legacy};
        } else if constexpr (std::is_same_v<T, psd::HueSaturation>) {
          HueSaturation h;
          h.colorize = v.colorize;
          h.hue = v.colorize ? v.colorize_hue : v.hue;
          h.saturation = v.colorize ? v.colorize_saturation : v.saturation;
          h.lightness = v.colorize ? v.colorize_lightness : v.lightness;
          for (const auto& r : v.ranges)
            h.ranges.push_back({{double(r.range[0]), double(r.range[1]), double(r.range[2]), double(r.range[3])},
                                double(r.hue), double(r.saturation), double(r.lightness)});
          return h;
        } else if constexpr (std::is_same_v<T, psd::ColorBalance>) {
          ColorBalance b;
          for (std::size_t t = 0; t < 3; ++t)
            for (std::size_t c = 0; c < 3; ++c) b.tones[t][c] = v.tones[t][c];
          b.preserve_luminosity = v.preserve_luminosity;
          return b;
        } else if constexpr (std::is_same_v<T, psd::Vibrance>) {
          return Vibrance{v.vibrance, v.saturation};
        } else if constexpr (std::is_same_v<T, psd::Exposure>) {
          return Exposure{v.exposure, v.offset, v.gamma};
        } else if constexpr (std::is_same_v<T, psd::BlackWhite>) {
          BlackWhite b;
          b.weights = {v.reds, v.yellows, v.greens, v.cyans, v.blues, v.magentas};
          if (v.tint) b.tint = colours.rgb(v.tint_color);
          return b;
        } else if constexpr (std::is_same_v<T, psd::PhotoFilter>) {
          return PhotoFilter{colours.rgb(v.color), std::clamp(v.density / 100.0, 0.0, 1.0), v.preserve_luminosity};
        } else if constexpr (std::is_same_v<T, psd::ChannelMixer>) {
          ChannelMixer m;
          m.monochrome = v.monochrome;
          for (std::size_t o = 0; o < 4; ++o)
            for (std::size_t c = 0; c < 4; ++c) m.outputs[o][c] = v.outputs[o][c];
          return m;
        } else if constexpr (std::is_same_v<T, psd::Invert>) {
          return Invert{};
        } else if constexpr (std::is_same_v<T, psd::Posterize>) {
          return Posterize{v.levels};
        } else if constexpr (std::is_same_v<T, psd::Threshold>) {
          return Threshold{v.level};
        } else if constexpr (std::is_same_v<T, psd::GradientMap>) {
          return GradientMap{to_gradient(v.gradient, colours), v.reverse};
        } else {
          // A kind of the file's table with no conversion here does not build.
          static_assert(std::is_same_v<T, psd::SelectiveColor>, "an adjustment read from the file is not drawn");
          SelectiveColor sc;
          sc.absolute = v.absolute;
          for (std::size_t r = 0; r < 9; ++r)
            for (std::size_t c = 0; c < 4; ++c) sc.ranges[r][c] = v.ranges[r][c];
          return sc;
        }
      },
      a);
}

BlendIf blend_if_of(const psd::Layer& l) {
  BlendIf b;
  const auto ranges = psd::read_blending_ranges(l.blending_ranges);
  auto limits = [](const std::array<std::uint8_t, 4>& v) {
    return BlendRangeLimits{{v[0] / 255.0F, v[1] / 255.0F, v[2] / 255.0F, v[3] / 255.0F}};
  };
  for (std::size_t k = 0; k < ranges.size() && k < 4; ++k) {
    b.source[k] = limits(ranges[k].source);
    b.dest[k] = limits(ranges[k].dest);
  }
  return b;
}

namespace {

// ---- layer effects from their settings ----

// The effect's colour, or the kind's own (in RGB) where it gives none.
Rgb rgb_of(const psd::Effect& e, psd::Color fallback, const FileColours& colours) {
  return colours.rgb(e.color.value_or(fallback));
}

BlendMode mode_of(const psd::Effect& e, BlendMode fallback) {
  return e.blend_mode.empty() ? fallback : descriptor_mode(e.blend_mode);
}

BlendMode mode_of(std::string_view descriptor_key, BlendMode fallback) {
  return descriptor_key.empty() ? fallback : descriptor_mode(descriptor_key);
}

Contour contour_of(const psd::EffectContour& c) {
  Contour out;
  out.antialiased = c.antialiased;
  for (const auto& p : c.points) out.points.push_back({p.x / 255.0, p.y / 255.0, p.corner});
  return out;
}

// The gradient of a gradient overlay or stroke, laid out as its settings say; none for a noise
// gradient or a style not drawn (the stroke's shape burst).
std::optional<GradientOverlay> gradient_overlay_of(const psd::GradientFill& f, const FileColours& colours) {
  if (f.gradient.noise || !f.style_read) return std::nullopt;
  GradientOverlay g;
  g.gradient = to_gradient(f.gradient, colours);
  g.style = static_cast<GradientStyle>(f.style);
  g.angle = f.angle;
  g.scale = f.scale / 100.0;
  g.reverse = f.reverse;
  g.align = f.align;
  g.offset_x = f.offset_x / 100.0;
  g.offset_y = f.offset_y / 100.0;
  return g;
}

// The pattern of a pattern overlay or stroke from the file's patterns, as its settings lay it.
std::optional<PatternOverlay> pattern_overlay_of(const psd::PatternFill& p, PatternTiles& patterns) {
  auto fill = pattern_fill_from_psd(p, patterns);
  if (!fill) return std::nullopt;
  PatternOverlay o;
  o.tile = std::move(fill->tile);
  o.scale = p.scale / 100.0;
  o.angle = p.angle;
  o.phase_x = p.phase_x;
  o.phase_y = p.phase_y;
  o.align = p.align;
  return o;
}

// Adds the effect to `fx`, its lengths times the effects' `scale`; what of it is left out
// otherwise (" is not drawn", ...). `patterns`: the document's, where the effect needs them.
std::optional<std::string> layer_effect(const psd::Effect& e, const psd::EffectSettings& settings, double scale,
                                        LayerEffects& fx, PatternTiles& patterns, const FileColours& colours) {
  const double opacity = e.opacity.value_or(75.0) / 100.0;
  if (const auto* d = std::get_if<psd::ShadowSettings>(&settings)) {
    Shadow s;
    s.color = rgb_of(e, {0, 0, 0}, colours);
    s.mode = mode_of(e, BlendMode::Multiply);
    s.opacity = opacity;
    s.angle = d->angle;
    s.distance = d->distance * scale;
    s.spread = d->spread / 100.0;
    s.size = d->size * scale;
    s.knocks_out = d->knocks_out;
    s.contour = contour_of(d->contour);
    list_of<Shadow>(fx, e.key).push_back(s);
    return std::nullopt;
  }
  if (const auto* d = std::get_if<psd::GlowSettings>(&settings)) {
    Glow g;
    if (d->of_gradient) {
      if (!d->gradient || d->gradient->noise) return not_drawn(" with a noise gradient");
      g.gradient = to_gradient(*d->gradient, colours);
    }
    g.color = rgb_of(e, {255, 255, 191.25}, colours);
    g.mode = mode_of(e, BlendMode::Screen);
    g.opacity = opacity;
    g.spread = d->spread / 100.0;
    g.size = d->size * scale;
    g.range = d->range / 100.0;
    g.precise = d->precise;
    g.from_center = d->from_center;
    g.contour = contour_of(d->contour);
    list_of<Glow>(fx, e.key).push_back(g);
    return std::nullopt;
  }
  if (const auto* d = std::get_if<psd::StrokeSettings>(&settings)) {
    Stroke s;
    switch (d->fill) {
      case psd::StrokeFill::Gradient:
        if (d->gradient) s.gradient = gradient_overlay_of(*d->gradient, colours);
        if (!s.gradient) return not_drawn(" with a noise or shape burst gradient");
        break;
      case psd::StrokeFill::Pattern:
        if (d->pattern) s.pattern = pattern_overlay_of(*d->pattern, patterns);
        if (!s.pattern)
          return not_drawn(" with a pattern",
                           " (" + (d->pattern ? patterns.missing(d->pattern->pattern_id) : std::string(psd::phrase::kPatternNotInFile)) + ")");
        break;
      case psd::StrokeFill::Other: return not_drawn(" with a fill of this kind");
      case psd::StrokeFill::Color: break;
    }
    s.color = rgb_of(e, {0, 0, 0}, colours);
    s.mode = mode_of(e, BlendMode::Normal);
    s.opacity = e.opacity.value_or(100.0) / 100.0;
    s.position = static_cast<StrokePosition>(d->position);
    s.size = d->size * scale;
    fx.strokes.push_back(s);
    return std::nullopt;
  }
  if (const auto* d = std::get_if<psd::BevelSettings>(&settings)) {
    Bevel b;
    b.style = static_cast<BevelStyle>(d->style);
    b.technique = static_cast<BevelTechnique>(d->technique);
    b.depth = d->depth / 100.0;
    b.up = d->up;
    b.size = d->size * scale;
    b.soften = d->soften * scale;
    b.angle = d->angle;
    b.altitude = d->altitude;
    b.highlight = d->highlight ? colours.rgb(*d->highlight) : Rgb{1, 1, 1};
    b.highlight_mode = mode_of(d->highlight_mode, BlendMode::Screen);
    b.highlight_opacity = d->highlight_opacity / 100.0;
    b.shadow = d->shadow ? colours.rgb(*d->shadow) : Rgb{0, 0, 0};
    b.shadow_mode = mode_of(d->shadow_mode, BlendMode::Multiply);
    b.shadow_opacity = d->shadow_opacity / 100.0;
    b.gloss = contour_of(d->gloss);
    if (d->profile) b.profile = contour_of(*d->profile);
    fx.bevels.push_back(b);
    if (d->texture) return not_drawn(": its texture");
    return std::nullopt;
  }
  if (const auto* d = std::get_if<psd::SatinSettings>(&settings)) {
    Satin s;
    s.color = rgb_of(e, {0, 0, 0}, colours);
    s.mode = mode_of(e, BlendMode::Multiply);
    s.opacity = e.opacity.value_or(50.0) / 100.0;
    s.angle = d->angle;
    s.distance = d->distance * scale;
    s.size = d->size * scale;
    s.invert = d->invert;
    fx.satins.push_back(s);
    return std::nullopt;
  }
  if (const auto* d = std::get_if<psd::GradientFill>(&settings)) {
    auto g = gradient_overlay_of(*d, colours);
    if (!g) return not_drawn(" (a noise gradient)");
    g->mode = mode_of(e, BlendMode::Normal);
    g->opacity = e.opacity.value_or(100.0) / 100.0;
    fx.gradient_overlays.push_back(std::move(*g));
    return std::nullopt;
  }
  if (const auto* d = std::get_if<psd::PatternFill>(&settings)) {
    auto o = pattern_overlay_of(*d, patterns);
    if (!o) return not_drawn("", " (" + patterns.missing(d->pattern_id) + ")");
    o->mode = mode_of(e, BlendMode::Normal);
    o->opacity = e.opacity.value_or(100.0) / 100.0;
    fx.pattern_overlays.push_back(std::move(*o));
    return std::nullopt;
  }
  return not_drawn();
}

}  // namespace

std::optional<std::string> unread_stops(std::string_view subject, const psd::Gradient& g) {
  if (g.unread_models == 0) return std::nullopt;
  std::string models;
  for (std::size_t i = 0; i < psd::kUnreadColourModels.size(); ++i)
    if (g.unread_models & (1U << i)) models += (models.empty() ? "" : ", ") + std::string(psd::kUnreadColourModels[i]);
  return std::string(subject) + " stops, " + std::string(psd::phrase::kColourModelNotRead) + " (" + models +
         "; black stands in): " + std::string(psd::phrase::kBlockNotDrawn);
}

void read_effects(const psd::Layer& l, Node& n, const psd::GlobalLight& light, PatternTiles& patterns,
                  const FileColours& colours, std::vector<std::string>& warnings) {
  // Effects stored only in the old form (no 'lfx2' beside it) are not read: say so, so that
  // the file is not taken for one drawn whole.
  if (!l.effects && l.block("lrFX") != nullptr) {
    warnings.push_back(label(l) + ": " + std::string(psd::phrase::kOldEffectsNotDrawn));
    return;
  }
  if (!l.effects || !l.effects->master_enabled) return;
  const double scale = l.effects->scale.value_or(100.0) / 100.0;
  for (const auto& e : l.effects->list) {
    if (!e.enabled) continue;
    const std::string effect = label(l) + ": the " + effect_name(e.key) + std::string(psd::phrase::kEffect);
    // The numbers of the effect not taken as stored (its colour and opacity were read with the
    // block), named once it is read.
    psd::NumberChecks checks = e.checks;
    // A colour given in a model the reader does not take (CMYK's, Lab's): the effect is drawn in
    // its kind's own colour instead.
    if (const auto* clr = e.descriptor.find("Clr "); !e.color && clr && clr->as_object() && !psd::colour_model_read(*clr->as_object()))
      warnings.push_back(effect + ": its colour, of a colour model not read (" + clr->as_object()->class_id + ")," +
                         std::string(psd::phrase::kNotDrawn) + " (the effect's own default is drawn)");
    if (e.key == "SoFi") {
      ColorOverlay o;
      if (e.color) o.color = colours(*e.color);
      o.opacity = e.opacity.value_or(100.0) / 100.0;
      o.mode = descriptor_mode(e.blend_mode);
      n.overlay = o;
      if (auto w = checks.warning(effect)) warnings.push_back(std::move(*w));
      continue;
    }
    const auto settings = psd::read_effect_settings(e, light, &checks);
    std::optional<std::string> left_out;
    if (!settings) {
      left_out = e.key == "patternFill" ? not_drawn("", " (" + std::string(psd::phrase::kPatternNotInFile) + ")")
                 : e.key == "GrFl"      ? not_drawn(" (a noise gradient)")
                                        : not_drawn();
    } else {
      left_out = layer_effect(e, *settings, scale, n.effects, patterns, colours);
      // A gradient drawn with stops whose colours were not read.
      const psd::Gradient* gradient = nullptr;
      if (const auto* d = std::get_if<psd::GradientFill>(&*settings)) gradient = &d->gradient;
      if (const auto* d = std::get_if<psd::StrokeSettings>(&*settings); d && d->fill == psd::StrokeFill::Gradient && d->gradient)
        gradient = &d->gradient->gradient;
      if (const auto* d = std::get_if<psd::GlowSettings>(&*settings); d && d->of_gradient && d->gradient) gradient = &*d->gradient;
      if (gradient && !left_out)
        if (auto w = unread_stops(effect + ": its gradient's", *gradient)) warnings.push_back(std::move(*w));
    }
    if (left_out) warnings.push_back(effect + *left_out);
    if (auto w = checks.warning(effect)) warnings.push_back(std::move(*w));
  }
}

}  // namespace psd_scene

using namespace psd_scene;

GradientFill gradient_fill_from_psd(const psd::GradientFill& g, const ColourSpace* space) {
  return GradientFill{to_gradient(g.gradient, FileColours{space}), static_cast<GradientStyle>(g.style), g.angle, g.scale, g.reverse,
                      g.offset_x, g.offset_y, std::nullopt};
}

std::shared_ptr<const media::Image> PatternTiles::find(std::string_view id) {
  if (const auto it = read_.find(id); it != read_.end()) return it->second;
  if (!entries_) entries_ = psd::pattern_entries(*doc_);
  std::shared_ptr<const media::Image> tile;
  // The first readable pattern of the id, as the document's pattern list gives it.
  std::string why = std::string(psd::phrase::kPatternNotInFile);
  for (const auto& e : *entries_) {
    if (e.id != id) continue;
    const std::string its = "its pattern \"" + e.name + "\"";
    if (std::uint64_t{e.width} * e.height > psd::kMaxPatternPixels) {
      why = its + psd::pattern_too_large(e.width, e.height);
      continue;
    }
    const auto pat = psd::read_pattern(e);
    // What the reader says of a pattern it leaves out, after the words naming it.
    const std::string named = "pattern \"" + e.name + "\"" + std::string(psd::phrase::kPatternNotDrawn);
    if (!pat) {
      why = its + " cannot be read (" + (pat.error().starts_with(named) ? pat.error().substr(named.size()) : pat.error()) + ")";
      continue;
    }
    const auto ch = static_cast<std::uint8_t>(pat->colours + (pat->alpha ? 1 : 0));
    if (pat->samples.size() != std::size_t{pat->width} * pat->height * ch) continue;
    try {
      media::Image img(pat->width, pat->height, ch);
      std::copy(pat->samples.begin(), pat->samples.end(), img.data());
      tile = std::make_shared<const media::Image>(space_ ? space_->from_file(std::move(img)) : std::move(img));
    } catch (const std::bad_alloc&) {
      why = its + " cannot be read (not enough memory)";
    }
    break;
  }
  read_.emplace(std::string(id), tile);
  if (!tile) missing_.emplace(std::string(id), std::move(why));
  return tile;
}

std::string PatternTiles::missing(std::string_view id) {
  if (find(id)) return {};
  const auto it = missing_.find(id);
  return it != missing_.end() ? it->second : std::string(psd::phrase::kPatternNotInFile);
}

std::uint64_t pattern_bytes(const psd::Document& doc) {
  const psd::GlobalLight light = psd::global_light(doc);
  // Each pattern drawn, with the scales (percent) and angles it is drawn at.
  std::map<std::string, std::vector<std::pair<double, double>>, std::less<>> drawn;
  const auto draws = [&](const psd::PatternFill& p) {
    drawn[p.pattern_id].emplace_back(std::isfinite(p.scale) ? p.scale : 100.0, std::isfinite(p.angle) ? p.angle : 0.0);
  };
  const std::function<void(const std::vector<psd::Layer>&)> walk = [&](const std::vector<psd::Layer>& list) {
    for (const auto& l : list) {
      // A pattern fill layer's, and a shape's whose fill is a pattern.
      if ((l.kind == psd::LayerKind::PatternFill || l.kind == psd::LayerKind::Shape) && l.pattern_fill && *l.pattern_fill)
        draws(**l.pattern_fill);
      if (l.effects && l.effects->master_enabled)
        for (const auto& e : l.effects->list) {
          if (!e.enabled) continue;
          const auto settings = psd::read_effect_settings(e, light);
          if (!settings) continue;
          if (const auto* p = std::get_if<psd::PatternFill>(&*settings)) draws(*p);
          if (const auto* s = std::get_if<psd::StrokeSettings>(&*settings);
              s && s->fill == psd::StrokeFill::Pattern && s->pattern)
            draws(*s->pattern);
        }
      walk(l.children);
    }
  };
  walk(doc.layers);
  if (drawn.empty() || doc.width == 0 || doc.height == 0) return 0;
  // The preview drawn at its own scale lays each pattern out on its smaller canvas.
  const media::PixelRect preview = preview_size(doc.width, doc.height);
  const double fx = double(preview.width) / doc.width, fy = double(preview.height) / doc.height;
  std::uint64_t total = 0, sums = 0;
  for (const auto& e : psd::pattern_entries(doc)) {
    const auto it = drawn.find(e.id);
    if (it == drawn.end()) continue;
    const auto uses = std::move(it->second);
    drawn.erase(it);  // the first of the id is the one drawn
    // At most four channels of 8 bits; read_pattern leaves out what is over its limit.
    const std::uint64_t pixels = std::uint64_t{e.width} * e.height;
    if (pixels > psd::kMaxPatternPixels || pixels == 0) continue;
    total += 4 * pixels;
    // What each use is drawn from over the canvas (its sums, its means over a turned footprint),
    // at full size or in the preview, whichever takes more; fills drawn a band at a time hold
    // theirs all at once, the uses at one scale and turn one table for all.
    std::set<detail::PatternTables> full_seen, small_seen;
    for (const auto& [scale, angle] : uses) {
      PatternFill f;
      f.scale = scale, f.angle = angle;
      const detail::PatternCost full = detail::PatternDrawing::cost(e.width, e.height, f, doc.width, doc.height, kMaxThreads);
      f.scale = scale * (fx + fy) / 2, f.resolution = {fx, fy};
      const detail::PatternCost small = detail::PatternDrawing::cost(e.width, e.height, f, preview.width, preview.height, kMaxThreads);
      sums += std::max(full.beside(full_seen) + full.making, small.beside(small_seen) + small.making);
    }
  }
  return total + sums;
}

std::optional<PatternFill> pattern_fill_from_psd(const psd::PatternFill& p, PatternTiles& patterns) {
  auto tile = patterns.find(p.pattern_id);
  if (!tile) return std::nullopt;
  PatternFill f;
  f.tile = std::move(tile);
  f.scale = p.scale;
  f.angle = p.angle;
  f.phase_x = p.phase_x;
  f.phase_y = p.phase_y;
  return f;
}

}  // namespace layers
