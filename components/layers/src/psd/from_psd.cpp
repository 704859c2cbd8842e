#include "layers/from_psd.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/try.hpp"
#include "layers/effects.hpp"
#include "layers/warp.hpp"
#include "psd/facts.hpp"
#include "psd/phrases.hpp"
#include "psd/reader.hpp"
#include "parallel.hpp"
#include "reading.hpp"
#include "shape_stroke.hpp"

// The file's layers mapped to a scene's nodes: which layers need their pixels (decoded before the
// tree is mapped, on several threads), each layer's kind, blending, masks and effects on its node,
// and what of them is not drawn named in the warnings.

namespace layers {

using namespace psd_scene;

namespace {

// The layer's channels replaced in memory (Layer::new_pixels): those are its channels now, and what
// the writer will store.
const std::vector<std::uint8_t>* new_channel(const psd::Layer& l, std::int16_t id) {
  if (!l.new_pixels) return nullptr;
  for (const auto& c : *l.new_pixels)
    if (c.id == id) return &c.samples;
  return nullptr;
}

bool has_channel(const psd::Layer& l, std::int16_t id) {
  if (l.new_pixels) return new_channel(l, id) != nullptr;
  return std::any_of(l.channels.begin(), l.channels.end(), [id](const auto& c) { return c.id == id; });
}

// A shape's stroke planned with what its stored pixels can show (on a canvas of w x h, see there).
detail::StrokePlan stroke_plan(const psd::Layer& l, std::uint32_t w = 0, std::uint32_t h = 0) {
  return detail::stroke_plan(l, !l.rect.empty() && !l.modified && has_channel(l, 0), w, h);
}

// Whether a path has anchors off the pixel grid: there the design program's "align edges" moves
// the edges it draws to the nearest pixel boundary, which the drawing here, following the path,
// does not.
bool anchors_off_grid(const VectorMask& m) {
  for (const Subpath& p : m.paths)
    for (const Knot& k : p.knots)
      for (const double v : {k.anchor.x, k.anchor.y})
        if (std::fabs(v - std::round(v)) > 1e-3) return true;
  return false;
}

bool needs_pixels(const psd::Layer& l) {
  switch (l.kind) {
    case psd::LayerKind::Group:
    case psd::LayerKind::Adjustment: return false;
    case psd::LayerKind::SolidFill: return !l.solid_color;
    case psd::LayerKind::Shape: return !l.solid_color || stroke_plan(l).road == detail::StrokeRoad::Stored;
    default: return true;
  }
}

// Each channel opened once, so that what would refuse the layer when it is decoded whole (a
// channel missing, or over the limits, or whose row table does not fit its data) refuses it now.
LayersResult<void> check_channels(const psd::Document& doc, const psd::Layer& l,
                                  const std::vector<const psd::ChannelInfo*>& channels) {
  for (const psd::ChannelInfo* c : channels)
    if (auto r = psd::ChannelRows::open(doc, l, *c, 0); !r) return core::unexpected(invalid(label(l) + ": " + r.error().message));
  return {};
}

// The layer's pixels left in the file (`keep`), their channels opened unless `opened` is false,
// or decoded now.
LayersResult<Placed> decode_pixels(const psd::Document& doc, const psd::Layer& l, std::int16_t colours,
                                   const std::shared_ptr<const Converter>& conv,
                                   const std::shared_ptr<const psd::Document>& keep, bool opened = true) {
  Placed p{l.rect.left, l.rect.top, {}};
  if (l.rect.empty()) return p;
  if (l.new_pixels) {
    std::vector<const std::vector<std::uint8_t>*> planes;
    for (std::int16_t c = 0; c < colours; ++c) {
      const auto* samples = new_channel(l, c);
      if (!samples) return core::unexpected(invalid(label(l) + ": a channel does not fill its layer"));
      planes.push_back(samples);
    }
    const auto* alpha = new_channel(l, psd::kTransparency);
    if (alpha) planes.push_back(alpha);
    auto img = join_planes(planes, colours, alpha != nullptr, static_cast<std::uint32_t>(l.rect.width()),
                           static_cast<std::uint32_t>(l.rect.height()), doc.depth, conv.get());
    if (!img) return core::unexpected(LayersError{img.error().kind, label(l) + ": " + img.error().detail});
    p.image = std::move(*img);
    return p;
  }
  if (keep && (doc.depth == 8 || doc.depth == 16)) {
    std::vector<const psd::ChannelInfo*> channels;
    auto find = [&](std::int16_t id) -> const psd::ChannelInfo* {
      for (const auto& c : l.channels)
        if (c.id == id) return &c;
      return nullptr;
    };
    for (std::int16_t c = 0; c < colours; ++c) {
      const psd::ChannelInfo* ch = find(c);
      if (!ch || ch->data.length < 2) return core::unexpected(invalid(label(l) + ": a channel does not fill its layer"));
      channels.push_back(ch);
    }
    const psd::ChannelInfo* alpha = find(psd::kTransparency);
    if (alpha) {
      if (alpha->data.length < 2) return core::unexpected(invalid(label(l) + ": a channel does not fill its layer"));
      channels.push_back(alpha);
    }
    if (opened) PELMORA_TRY(check_channels(doc, l, channels));
    const auto out_channels = static_cast<std::uint8_t>((conv ? 3 : colours) + (alpha ? 1 : 0));
    p.source = stored_pixels(keep, l, std::move(channels), colours, alpha != nullptr, conv, out_channels);
    return p;
  }
  auto planes = psd::decode_layer(doc, l);
  if (!planes) return core::unexpected(invalid(label(l) + ": " + planes.error().message));
  std::optional<std::int16_t> alpha;
  if (planes->find(psd::kTransparency)) alpha = psd::kTransparency;
  auto img = interleave(*planes, colours, alpha, static_cast<std::uint32_t>(l.rect.width()),
                        static_cast<std::uint32_t>(l.rect.height()), conv.get());
  if (!img) return core::unexpected(LayersError{img.error().kind, label(l) + ": " + img.error().detail});
  p.image = std::move(*img);
  return p;
}

LayersResult<std::optional<UserMask>> decode_user_mask(const psd::Document& doc, const psd::Layer& l,
                                                       const std::shared_ptr<const psd::Document>& keep,
                                                       bool opened = true) {
  if (!l.mask) return std::optional<UserMask>{};
  const psd::Mask& m = *l.mask;
  // With a vector mask beside it, the user mask is the "real" one (channel -3).
  const bool real = m.real_rect && has_channel(l, psd::kRealUserMask);
  const std::int16_t id = real ? psd::kRealUserMask : psd::kUserMask;
  const psd::ChannelInfo* ch = nullptr;
  for (const auto& c : l.channels)
    if (c.id == id) ch = &c;
  const std::vector<std::uint8_t>* replaced = new_channel(l, id);
  if (l.new_pixels ? !replaced : !ch) return std::optional<UserMask>{};
  const psd::Rect r = real ? *m.real_rect : m.rect;
  // A record of no pixels beside a vector mask, with no settings of its own, holds the vector
  // mask's density or feather, which only such a record can carry: it masks nothing (its default
  // colour, black as writers leave it, would hide the whole layer the vector mask shapes).
  if (r.empty() && !real && l.vector_mask && !m.user_density && !m.user_feather) return std::optional<UserMask>{};
  UserMask um;
  um.rect = Rect{r.left, r.top, static_cast<std::uint32_t>(std::max<std::int64_t>(0, r.width())),
                 static_cast<std::uint32_t>(std::max<std::int64_t>(0, r.height()))};
  um.default_color = real ? m.real_default_color : m.default_color;
  um.enabled = !((real ? m.real_flags : m.flags) & 2);
  if (m.user_density) um.density = *m.user_density / 255.0;
  if (m.user_feather) um.feather = *m.user_feather;
  if (r.empty()) return std::optional<UserMask>{std::move(um)};
  if (keep && !replaced) {
    if (opened) PELMORA_TRY(check_channels(doc, l, {ch}));
    um.source = stored_mask(keep, l, *ch, um.rect.width, um.rect.height);
    return std::optional<UserMask>{std::move(um)};
  }
  std::vector<std::uint8_t> samples;
  if (replaced) {
    samples = *replaced;
  } else {
    auto plane = psd::decode_channel(doc, l, *ch);
    if (!plane) return core::unexpected(invalid(label(l) + ": " + plane.error().message));
    samples = std::move(plane->samples);
  }
  const std::size_t count = std::size_t{um.rect.width} * um.rect.height;
  if (samples.size() == count) {
    um.pixels = std::move(samples);
  } else if (samples.size() == count * 2) {
    um.pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) um.pixels[i] = media::narrow16(be16(&samples[2 * i]));
  } else {
    return core::unexpected(invalid(label(l) + ": the mask does not fill its rectangle"));
  }
  return std::optional<UserMask>{std::move(um)};
}

// A fill with no mask whose stored pixels cover less than the canvas: written by tools that keep
// the fill's shape only in its transparency. Its stored alpha shapes it, as its composite shows.
bool shaped_by_pixels(const psd::Document& doc, const psd::Layer& l) {
  const bool fill = l.kind == psd::LayerKind::SolidFill || l.kind == psd::LayerKind::GradientFill ||
                    l.kind == psd::LayerKind::PatternFill;
  if (!fill || l.mask || l.vector_mask || l.rect.empty()) return false;
  if (l.rect.left <= 0 && l.rect.top <= 0 && l.rect.right >= std::int64_t{doc.width} &&
      l.rect.bottom >= std::int64_t{doc.height})
    return false;
  return has_channel(l, psd::kTransparency);
}

// The channels of every layer, decoded before the tree is mapped: layers are independent, so
// those decoded now are decoded on several threads when there is enough of them to share.
struct Decoded {
  LayersResult<Placed> pixels = Placed{};
  std::optional<UserMask> mask;
  std::optional<LayersError> mask_error;
};

std::unordered_map<const psd::Layer*, Decoded> decode_all(const psd::Document& doc, std::int16_t colours,
                                                          const std::shared_ptr<const Converter>& conv,
                                                          const std::shared_ptr<const psd::Document>& keep,
                                                          bool opened) {
  std::vector<const psd::Layer*> todo;
  psd::walk(doc.layers, [&](const psd::Layer& l, unsigned) {
    if (needs_pixels(l) || l.mask || shaped_by_pixels(doc, l)) todo.push_back(&l);
  });
  // A layer left in the file is only opened here (its channels' headers), which costs less than
  // handing the job to another thread: threads are asked for only when a megabyte or more of
  // samples is decoded now (pixels replaced in memory, a fill shaped by its pixels, a document
  // drawn without its file kept).
  constexpr double kWorthThreads = 1 << 20;
  double now = 0;
  for (const psd::Layer* l : todo) {
    const bool pixels = (needs_pixels(*l) && (!keep || l->new_pixels)) || shaped_by_pixels(doc, *l);
    const bool mask = l->mask && (!keep || l->new_pixels);
    for (const auto& ch : l->channels) {
      const bool of_mask = ch.id == psd::kUserMask || ch.id == psd::kRealUserMask;
      if (of_mask ? !mask : !pixels) continue;
      const psd::Rect r = !of_mask ? l->rect : ch.id == psd::kUserMask ? l->mask->rect : l->mask->real_rect.value_or(l->mask->rect);
      if (!r.empty()) now += double(r.width()) * double(r.height()) * (doc.depth / 8);
    }
  }
  std::vector<Decoded> results(todo.size());
  detail::in_parallel(todo.size(), now >= kWorthThreads ? 0 : 1, [&](std::size_t i) {
    const psd::Layer& l = *todo[i];
    // A fill shaped by its stored transparency takes it as its mask now.
    if (needs_pixels(l) || shaped_by_pixels(doc, l))
      results[i].pixels = decode_pixels(doc, l, colours, conv, shaped_by_pixels(doc, l) ? nullptr : keep, opened);
    auto mask = decode_user_mask(doc, l, keep, opened);
    if (!mask) results[i].mask_error = std::move(mask).error();
    else results[i].mask = std::move(*mask);
  });
  std::unordered_map<const psd::Layer*, Decoded> map;
  for (std::size_t i = 0; i < todo.size(); ++i) map.emplace(todo[i], std::move(results[i]));
  return map;
}

// Whether the layer's stored transparency has soft edges: a tile of 16 x 16 of its pixels of which
// a quarter or more are partly covered (the antialiased edge of a hard shape lays a row or a column
// of them across a tile). Read a row at a time; a channel that cannot be read is not known to.
bool soft_edged(const psd::Document& doc, const psd::Layer& l) {
  constexpr std::uint32_t kTile = 16;
  if (l.new_pixels || l.rect.empty()) return false;
  const auto alpha = std::find_if(l.channels.begin(), l.channels.end(), [](const auto& c) { return c.id == psd::kTransparency; });
  if (alpha == l.channels.end()) return false;
  auto rows = psd::ChannelRows::open(doc, l, *alpha);
  if (!rows || rows->width() == 0) return false;
  const std::uint32_t w = rows->width(), h = rows->height();
  const bool wide = rows->row_bytes() == std::size_t{w} * 2;
  std::vector<std::uint8_t> row(rows->row_bytes());
  std::vector<std::uint32_t> partly((w + kTile - 1) / kTile);
  for (std::uint32_t y = 0; y < h; ++y) {
    if (!rows->next(row.data())) return false;
    for (std::uint32_t x = 0; x < w; ++x) {
      const unsigned v = wide ? unsigned{be16(&row[2 * std::size_t{x}])} : row[x], full = wide ? 65535 : 255;
      if (v != 0 && v != full) ++partly[x / kTile];
    }
    if (y % kTile == kTile - 1 || y + 1 == h)
      for (auto& p : partly) {
        if (p >= kTile * kTile / 4) return true;
        p = 0;
      }
  }
  return false;
}

// Whether stored blending ranges hide anything: each range is black low, black high, white low,
// white high, and 0, 0, 255, 255 lets every value through.
bool limits_blending(std::string_view ranges) {
  for (std::size_t at = 0; at + 4 <= ranges.size(); at += 4)
    if (ranges.substr(at, 4) != std::string_view("\0\0\xFF\xFF", 4)) return true;
  return false;
}

struct Mapper {
  const psd::Document& doc;
  std::vector<std::string>& warnings;
  std::unordered_map<const psd::Layer*, Decoded>& decoded;
  psd::GlobalLight light = psd::global_light(doc);
  bool to_count = false;  // the scene counts what the drawing takes and is not drawn
  std::uint64_t making = 0;  // PsdScene::making
  std::shared_ptr<const ColourSpace> space = nullptr;  // the scene's, for pictures given in sRGB
  FileColours colours{space.get()};

  LayersResult<std::vector<Node>> list(const std::vector<psd::Layer>& topmost_first) {
    std::vector<Node> out;
    std::vector<const psd::Layer*> layers;  // of each node
    for (auto it = topmost_first.rbegin(); it != topmost_first.rend(); ++it) {
      auto n = PELMORA_TRY(node(*it));
      if (!n) continue;
      out.push_back(std::move(*n));
      layers.push_back(&*it);
    }
    clipping_options(layers, out);
    return out;
  }

  // What of a layer's blending options beside its effects is not drawn.
  void blending_options(const psd::Layer& l, const Node& n) {
    const psd::BlendingOptions& o = l.blending;
    const bool effects = !n.effects.empty() || (n.overlay && n.overlay->enabled);
    using namespace psd::phrase;
    if (o.knockout.value_or(0) != 0) warnings.push_back(label(l) + ": " + std::string(kKnockoutNotDrawn));
    if (effects && !o.transparency_shapes.value_or(true))
      warnings.push_back(label(l) + ": \"transparency shapes layer" + std::string(kOptionOffNotDrawn) +
                         " (its effects follow its pixels' transparency)");
    const std::string follow = " (its effects follow the masked shape)";
    if (effects && l.mask && o.mask_hides_effects.value_or(false))
      warnings.push_back(label(l) + ": \"layer mask" + std::string(kMaskHidesEffectsNotDrawn) + follow);
    if (effects && l.vector_mask && o.vector_mask_hides_effects.value_or(false))
      warnings.push_back(label(l) + ": \"vector mask" + std::string(kMaskHidesEffectsNotDrawn) + follow);
  }

  // A layer of a CMYK or Lab document, whose layers are turned into sRGB one by one and blended
  // there, named where that blending can differ from the document's own: where it blends in a mode
  // other than normal, partly opaque, with effects (their soft edges, their modes), through a mask
  // of soft or painted edges, with pixels of soft edges, as a gradient drawn from its settings, or
  // as an adjustment. An opaque layer in normal mode of hard edges differs only in its edges'
  // partly covered pixels.
  void blending_in_own_colours(const psd::Layer& l, const Node& n) {
    if ((doc.mode != psd::ColorMode::CMYK && doc.mode != psd::ColorMode::Lab) || !n.visible) return;
    std::string why;
    const auto add = [&](std::string_view what) { why += (why.empty() ? "" : ", ") + std::string(what); };
    if (n.kind == NodeKind::Adjustment) {
      if (n.adjustment) add("an adjustment, applied to its sRGB colours");
    } else {
      if (n.mode != BlendMode::Normal && n.mode != BlendMode::PassThrough) add("a blend mode other than normal");
      if (n.opacity < 1.0 || (n.kind != NodeKind::Group && n.fill_opacity < 1.0)) add("partly opaque");
      if (!n.effects.empty() || (n.overlay && n.overlay->enabled && (n.overlay->opacity < 1.0 || n.overlay->mode != BlendMode::Normal)))
        add("its effects");
      if (n.gradient) add("a gradient");
      // Pixels partly covered over much of a tile are blended otherwise there; not looked for in a
      // scene made only to count.
      if (why.empty() && !to_count && (n.kind == NodeKind::Pixel || n.kind == NodeKind::SmartObject || n.kind == NodeKind::Text) &&
          soft_edged(doc, l))
        add("soft edges of its pixels");
    }
    const bool soft_mask = (n.mask && n.mask->enabled) || (n.vector_mask && n.vector_mask->enabled &&
                                                           (n.vector_mask->feather > 0 || n.vector_mask->density < 1.0));
    if (n.kind != NodeKind::Adjustment && soft_mask) add("a mask of soft or painted edges");
    if (why.empty()) return;
    warnings.push_back(label(l) + ": " + std::string(psd::phrase::kOwnColoursBlendNotDrawn) + ": it is blended in sRGB (" +
                       why + ")");
  }

  // What of a clipping base's blending options is not drawn: nodes clipped to it take its blend
  // mode, drawn with its pixels, unless they are drawn over effects inside its shape that do not
  // take its mode or fill opacity.
  void clipping_options(const std::vector<const psd::Layer*>& layers, const std::vector<Node>& nodes) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const Node& n = nodes[i];
      if (n.clipped || !n.visible) continue;
      bool clips = false;
      for (std::size_t j = i + 1; j < nodes.size() && nodes[j].clipped; ++j) clips = clips || nodes[j].visible;
      if (!clips) continue;
      const psd::Layer& l = *layers[i];
      if (!ranges_left_out(n, false))
        if (const auto why = ranges_left_out(n, true)) ranges_not_drawn(l, *why);
      if (!l.blending.clipped_as_group.value_or(true))
        warnings.push_back(label(l) + ": \"blend clipped layers as group" + std::string(psd::phrase::kOptionOffNotDrawn) +
                           " (the layers clipped to it take its blend mode)");
      else if (effects_apart(n))
        warnings.push_back(label(l) + ": the layers clipped to it are drawn over its effects in their own blend modes " +
                           std::string(psd::phrase::kClippedBlendNotDrawn));
    }
  }

  // Why the drawing leaves the node's blending ranges out, when it does: a pass-through group has no
  // picture of its own for them to fade, and a node drawn together with what lies inside its shape
  // (its effects there, the colour overlay and a stroke inside or across its edge among them; the
  // nodes clipped to it when it `clips`) is not faded by them.
  static std::optional<std::string_view> ranges_left_out(const Node& n, bool clips) {
    if (!n.blend_if) return std::nullopt;
    if (n.kind == NodeKind::Group && n.mode == BlendMode::PassThrough)
      return "a group in pass-through mode draws its layers straight into what lies below it";
    const InsideEffects inside = inside_effects(n.effects);
    const bool stroked_inside = std::any_of(n.effects.strokes.begin(), n.effects.strokes.end(),
                                            [](const Stroke& s) { return s.position != StrokePosition::Outside; });
    if (inside.interior || inside.other || (n.overlay && n.overlay->enabled) || stroked_inside)
      return "on a layer with effects inside its shape";
    if (clips) return "on a layer that layers are clipped to";
    return std::nullopt;
  }
  void ranges_not_drawn(const psd::Layer& l, std::string_view why) {
    warnings.push_back(label(l) + ": " + std::string(psd::phrase::kBlendingRangesNotApplied) + " (" + std::string(why) + ")");
  }

  // Whether the effects inside the node's shape are drawn over what its pixels leave, apart from
  // its blend mode or fill opacity.
  static bool effects_apart(const Node& n) {
    const bool plain = (n.mode == BlendMode::Normal || n.mode == BlendMode::PassThrough) && n.fill_opacity >= 1.0;
    if (plain) return false;
    const LayerEffects& fx = n.effects;
    const InsideEffects inside = inside_effects(fx);
    const bool interior = (n.overlay && n.overlay->enabled) || inside.interior;
    return inside.other || (interior && !n.interior_as_group);
  }

  LayersResult<std::optional<Node>> node(const psd::Layer& l) {
    Node n;
    n.name = l.name;
    n.visible = l.visible();
    n.opacity = l.opacity / 255.0;
    n.fill_opacity = l.fill_opacity / 255.0;
    n.clipped = l.clipping;
    const std::string& key = l.kind == psd::LayerKind::Group && !l.section_blend_key.empty() ? l.section_blend_key
                                                                                              : l.blend_key;
    if (auto m = blend_mode_from_key(key)) n.mode = *m;
    else warnings.push_back(label(l) + ": blend mode \"" + key + std::string(psd::phrase::kBlendModeAsNormal));
    if (limits_blending(l.blending_ranges)) {
      if (doc.mode == psd::ColorMode::RGB || doc.mode == psd::ColorMode::Grayscale) n.blend_if = blend_if_of(l);
      else warnings.push_back(label(l) + ": " + std::string(psd::phrase::kBlendingRangesNotApplied));
    }

    const detail::StrokePlan stroke = stroke_plan(l, doc.width, doc.height);
    if (auto w = detail::stroke_warning(l, stroke)) warnings.push_back(std::move(*w));
    // Looking for the outline its stroke follows is done once the scene is made.
    making = std::max(making, stroke.looking);
    switch (l.kind) {
      case psd::LayerKind::Group: {
        n.kind = NodeKind::Group;
        auto children = PELMORA_TRY(list(l.children));
        n.children = std::move(children);
        break;
      }
      case psd::LayerKind::Adjustment:
        // Kept in the tree even when left out, so that nodes and layers stay one for one.
        n.kind = NodeKind::Adjustment;
        adjustment(l, n);
        break;
      default:
        if (stroke.road == detail::StrokeRoad::Drawn) {
          // The picture holds the path's shape: no vector mask over it.
          n.kind = NodeKind::Pixel;
          std::optional<detail::ShapeFill> painted;
          if (painted_fill(l) && l.vector_stroke->fill_enabled) {
            Paint paint = paint_of(l);
            if (paint.drawn()) {
              if (paint.unread) warnings.push_back(std::move(*paint.unread));
              painted.emplace();
              painted->gradient = std::move(paint.gradient);
              painted->pattern = std::move(paint.pattern);
            } else {
              warnings.push_back(label(l) + ": the " + paint.what + std::string(psd::phrase::kFillNotDrawn) + paint.why);
            }
          }
          n.pixels = detail::stroked_shape(doc, l, stroke, space.get(), to_count, painted ? &*painted : nullptr);
          break;
        }
        if (stroke.road == detail::StrokeRoad::Left && !l.vector_stroke->fill_enabled) {
          n.kind = NodeKind::Adjustment;  // draws nothing
          break;
        }
        if (unread_fill(l))
          warnings.push_back(label(l) + ": the " + (l.kind == psd::LayerKind::Shape ? "shape's" : "colour") +
                             std::string(psd::phrase::kFillNotDrawn) +
                             " (its settings are not read and it has no stored pixels)");
        if (!needs_pixels(l)) {
          n.kind = NodeKind::Fill;
          n.fill_color = colours(*l.solid_color);
          if (auto it = decoded.find(&l); it != decoded.end() && shaped_by_pixels(doc, l))
            PELMORA_TRY(shape_from_pixels(l, it->second, n));
          break;
        }
        if (generated_fill(l, n)) {
          if (auto it = decoded.find(&l); it != decoded.end() && shaped_by_pixels(doc, l))
            PELMORA_TRY(shape_from_pixels(l, it->second, n));
          break;
        }
        n.kind = l.kind == psd::LayerKind::Text          ? NodeKind::Text
                 : l.kind == psd::LayerKind::SmartObject ? NodeKind::SmartObject
                                                         : NodeKind::Pixel;
        if (l.kind == psd::LayerKind::Unknown) warnings.push_back(label(l) + ": " + std::string(psd::phrase::kStoredPixels));
        if (l.smart_object) {
          n.smart.quad = smart_object_quad(*l.smart_object);
          // Its stored pixels show its warp and its filters; a new picture put in it would not take
          // a warp the engine cannot apply, nor any filter. Drawn from its embedded file, its own
          // drawing lacks that warp too.
          if (auto warp = content_warp(*l.smart_object); !warp.not_applied.empty())
            warnings.push_back(label(l) + ": " + (drawn_from_contents(l) ? warp.not_drawn : warp.not_applied));
          if (auto filters = filters_not_applied(*l.smart_object); !filters.empty())
            warnings.push_back(label(l) + ": " + filters);
        }
        if (auto it = decoded.find(&l); it != decoded.end()) {
          if (!it->second.pixels) return core::unexpected(it->second.pixels.error());
          n.pixels = std::move(*it->second.pixels);
        }
        if (l.smart_object) smart_contents(l, n);
        break;
    }
    const bool path_drawn = stroke.road == detail::StrokeRoad::Drawn ||
                            (stroke.road == detail::StrokeRoad::Stored && stroke.path_in_pixels);
    if (l.vector_mask && !(l.vector_mask->flags & 4) && (stroke.road == detail::StrokeRoad::Drawn || !path_drawn))
      if (auto why = vector_mask_unread(l.vector_mask->records))
        warnings.push_back(label(l) + ": " + std::string(psd::phrase::kShapeOperationNotDrawn) + " (" + *why + ")");
    if (l.vector_mask && !(l.vector_mask->flags & 4) && !path_drawn) {
      n.vector_mask = vector_mask_from_records(l.vector_mask->records, l.vector_mask->flags, doc.width, doc.height);
      if (l.mask && l.mask->vector_density) n.vector_mask->density = *l.mask->vector_density / 255.0;
      if (l.mask && l.mask->vector_feather) n.vector_mask->feather = *l.mask->vector_feather;
    }
    // A path drawn here whose edges the design program aligns to the pixel grid.
    if (l.aligned_edges.value_or(false) && l.vector_mask && !(l.vector_mask->flags & 4) &&
        (n.vector_mask || stroke.road == detail::StrokeRoad::Drawn) &&
        anchors_off_grid(n.vector_mask ? *n.vector_mask
                                       : vector_mask_from_records(l.vector_mask->records, l.vector_mask->flags,
                                                                  doc.width, doc.height)))
      warnings.push_back(label(l) + ": its alignment of edges to the pixel grid" + std::string(psd::phrase::kNotDrawn) +
                         " (its edges lie where its path puts them)");
    if (l.artboard) artboard(l, n);
    if (auto it = decoded.find(&l); it != decoded.end()) {
      if (it->second.mask_error) return core::unexpected(*it->second.mask_error);
      if (it->second.mask) n.mask = std::move(*it->second.mask);
    }
    read_effects(l, n, light, patterns, colours, warnings);
    n.interior_as_group = l.blending.interior_as_group.value_or(false);
    blending_options(l, n);
    blending_in_own_colours(l, n);
    if (const auto why = ranges_left_out(n, false)) ranges_not_drawn(l, *why);
    return std::optional<Node>{std::move(n)};
  }

  PatternTiles patterns{doc, colours.space};  // each read when a fill or an effect first draws it

  // An artboard's group: its content clipped to the board's rectangle (the group's vector mask),
  // over the board's background. A board whose group has a vector mask of its own is named.
  void artboard(const psd::Layer& l, Node& n) {
    if (n.kind != NodeKind::Group || n.vector_mask) {
      warnings.push_back(label(l) + ": its artboard " +
                         (n.kind != NodeKind::Group ? "on a layer that is not a group" : "beside its own vector mask") +
                         ": " + std::string(psd::phrase::kBlockNotDrawn));
      return;
    }
    const auto [x0, y0, x1, y1] = l.artboard->rect;
    const auto corner = [](double x, double y) { return Knot{{x, y}, {x, y}, {x, y}}; };
    VectorMask board;
    board.paths.push_back(Subpath{{corner(x0, y0), corner(x1, y0), corner(x1, y1), corner(x0, y1)}, true});
    n.vector_mask = std::move(board);
    using Background = psd::Artboard::Background;
    switch (l.artboard->background) {
      case Background::White: n.background = Color8{255, 255, 255}; break;
      case Background::Black: n.background = Color8{0, 0, 0}; break;
      case Background::Transparent: break;
      case Background::Color: n.background = colours(l.artboard->color); break;
    }
  }

  // The adjustment of an adjustment layer; a kind left out, or a block that cannot be read, is named.
  void adjustment(const psd::Layer& l, Node& n) {
    const auto& a = l.adjustment;
    if (!a) {
      warnings.push_back(label(l) + ": " + std::string(psd::phrase::kAdjustmentNotDrawn) + " (" + a.error().message + ")");
      return;
    }
    if (!*a) {
      warnings.push_back(label(l) + ": " + std::string(psd::phrase::kAdjustmentNotDrawn));
      return;
    }
    n.adjustment = to_adjustment(**a, colours);
    if (const auto* map = std::get_if<psd::GradientMap>(&**a))
      if (auto w = unread_stops(label(l) + ": its gradient's", map->gradient)) warnings.push_back(std::move(*w));
  }

  static std::string stored_fill() { return ": the fill is " + std::string(psd::phrase::kStoredPixels); }

  // Whether the layer is filled with a gradient or a pattern of its settings: a fill layer of one,
  // or a shape whose fill is kept as one (beside its stroke's settings).
  static bool painted_fill(const psd::Layer& l) {
    if (l.kind == psd::LayerKind::GradientFill || l.kind == psd::LayerKind::PatternFill) return true;
    if (l.kind != psd::LayerKind::Shape || l.solid_color) return false;
    return !l.gradient_fill || *l.gradient_fill || !l.pattern_fill || *l.pattern_fill;
  }

  // A solid fill, or a shape, whose fill's settings were not read and that has no stored pixels to
  // draw it from.
  static bool unread_fill(const psd::Layer& l) {
    if (l.kind != psd::LayerKind::SolidFill && l.kind != psd::LayerKind::Shape) return false;
    if (l.solid_color || painted_fill(l) || (l.vector_stroke && !l.vector_stroke->fill_enabled)) return false;
    return l.rect.empty() || !has_channel(l, 0);
  }

  // The gradient or the pattern of a painted fill in drawing units (a gradient aligned with the
  // layer spans its path's box); neither where it is not drawn, `why` then saying so.
  struct Paint {
    std::optional<GradientFill> gradient;
    std::optional<PatternFill> pattern;
    std::string what, why;  // "gradient" or "pattern"; " (the reason)" or nothing
    std::optional<std::string> unread;  // what names the gradient's stops not read, once it is drawn
    bool drawn() const noexcept { return gradient || pattern; }
  };
  Paint paint_of(const psd::Layer& l) {
    Paint out;
    const bool gradient = l.kind == psd::LayerKind::GradientFill ||
                          (l.kind == psd::LayerKind::Shape && (!l.gradient_fill || *l.gradient_fill));
    if (gradient) {
      out.what = "gradient";
      const auto& g = l.gradient_fill;
      if (!g || !*g || (*g)->gradient.noise) {
        if (!g) out.why = " (" + g.error().message + ")";
        return out;
      }
      out.gradient = gradient_fill_from_psd(**g, colours.space);
      out.unread = unread_stops(label(l) + ": its gradient's", (*g)->gradient);
      if (l.vector_mask && l.vector_mask->bounds && (*g)->align) {
        const auto& b = *l.vector_mask->bounds;
        out.gradient->box = std::array<double, 4>{double(b.left), double(b.top), double(b.width()), double(b.height())};
      }
      return out;
    }
    out.what = "pattern";
    const auto& p = l.pattern_fill;
    if (p && *p) out.pattern = pattern_fill_from_psd(**p, patterns);
    if (!out.pattern)
      out.why = " (" + (!p ? p.error().message : !*p ? std::string("no pattern settings") : patterns.missing((*p)->pattern_id)) + ")";
    return out;
  }

  // A gradient or pattern fill drawn from its settings: when it has no stored pixels or was
  // changed. False: drawn from its stored pixels (named when its settings cannot be read).
  bool generated_fill(const psd::Layer& l, Node& n) {
    if (!painted_fill(l)) return false;
    const bool stored = !l.rect.empty() && !l.modified;
    Paint paint = paint_of(l);
    if (!paint.drawn()) {
      warnings.push_back(label(l) + (stored ? stored_fill() : ": the " + paint.what + std::string(psd::phrase::kFillNotDrawn)) +
                         paint.why);
      if (!stored) n.kind = NodeKind::Adjustment;  // draws nothing
      return !stored;
    }
    if (stored) return false;
    if (paint.unread) warnings.push_back(std::move(*paint.unread));
    n.kind = NodeKind::Fill;
    n.gradient = std::move(paint.gradient);
    n.pattern = std::move(paint.pattern);
    return true;
  }

  // A smart object's contents: named where a new picture cannot be put in them (they are linked to
  // a file outside the document), and, where it has no stored pixels, drawn from the file the
  // document embeds (decoded at the size its drawing needs, as far as its codec allows), through its
  // warp into its quad, or named as not drawn. A scene made to count decodes nothing: a picture of
  // the size it would be stands for it, and what making it would take is counted.
  void smart_contents(const psd::Layer& l, Node& n) {
    const psd::SmartObject& so = *l.smart_object;
    const psd::LinkedFile* file = doc.linked_file(so.unique_id);
    const bool embedded = file && file->kind == "liFD";
    if (!embedded)
      warnings.push_back(label(l) + ": " + std::string(psd::phrase::kContentsLinked) +
                         (file && !file->name.empty() ? " (" + file->name + ")" : std::string()));
    if (n.pixels.has_pixels() || (!l.rect.empty() && has_channel(l, 0))) return;
    const auto not_drawn = [&](const std::string& why) {
      warnings.push_back(label(l) + ": " + std::string(psd::phrase::kContentsNotDrawn) + " (" + why + ")");
    };
    if (!embedded) return not_drawn("they are not in the document");
    const unsigned sample = space ? space->bytes_per_sample() : 1;
    const ContentsReading c = read_contents(doc, l, *file, sample);
    if (!c.not_drawn.empty()) return not_drawn(c.not_drawn);
    if (!c.landing) return;  // no area on the canvas: nothing to draw
    if (c.mesh_not_drawn) warnings.push_back(label(l) + ": " + mesh_not_drawn(true));
    making = std::max(making, c.cost.making - std::min(c.cost.making, c.cost.kept));
    if (to_count) {
      n.pixels = Placed{c.landing->left, c.landing->top, {}, counted_contents(*c.landing, c.cost.kept)};
      return;
    }
    std::string profile;
    auto drawn = draw_contents(c, n.smart.quad, doc.width, doc.height, space ? space->pictures() : media::PictureSpace{}, profile);
    if (!drawn) return not_drawn(drawn.error());
    if (!profile.empty()) warnings.push_back(label(l) + ": " + profile);
    if (drawn->image.empty()) return;
    n.pixels = std::move(*drawn);
  }

  // The fill's stored transparency as its user mask.
  static LayersResult<void> shape_from_pixels(const psd::Layer& l, Decoded& d, Node& n) {
    if (!d.pixels) return core::unexpected(d.pixels.error());
    const media::Image& img = d.pixels->image;
    if (img.empty() || (img.channels() != 2 && img.channels() != 4)) return {};
    UserMask m;
    m.rect = Rect{l.rect.left, l.rect.top, img.width(), img.height()};
    m.pixels.resize(std::size_t{img.width()} * img.height());
    const std::size_t ch = img.channels();
    for (std::uint32_t y = 0; y < img.height(); ++y)
      for (std::uint32_t x = 0; x < img.width(); ++x) {
        const std::uint8_t* px = img.row(y) + std::size_t{x} * img.pixel_bytes();
        m.pixels[std::size_t{y} * img.width() + x] =
            img.depth() == 8 ? px[ch - 1] : media::narrow16(reinterpret_cast<const std::uint16_t*>(px)[ch - 1]);
      }
    n.mask = std::move(m);
    return {};
  }
};

}  // namespace

namespace {

LayersResult<PsdScene> scene_of(const psd::Document& doc, const std::shared_ptr<const psd::Document>& keep,
                                bool opened = true) {
  PsdScene out;
  if (doc.depth != 8 && doc.depth != 16) return core::unexpected(invalid(std::to_string(doc.depth) + "-bit channels (only 8- and 16-bit documents are drawn)"));
  // A grey document, and an RGB one of a profile of its own, is blended in its own space, and what
  // the drawing leaves is turned into sRGB once. CMYK and Lab documents are turned into sRGB layer
  // by layer, and blended there: each layer whose blending that changes is named.
  // A scene made to count what the drawing takes draws no colour: a grey document's layers are its
  // levels either way, and it needs neither its space nor a converter.
  const bool grey_count = !opened && doc.mode == psd::ColorMode::Grayscale;
  auto own = grey_count ? OwnSpace{} : own_space(doc);
  out.scene.space = std::move(own.space);
  std::shared_ptr<const Converter> conv;
  if (!out.scene.space && !grey_count) conv = PELMORA_TRY(converter_for(doc));
  const std::int16_t colours = conv ? conv->colours : doc.mode == psd::ColorMode::Grayscale ? 1 : 3;
  const std::string converted = "the " + std::string(psd::mode_name(doc.mode)) + std::string(psd::phrase::kColourConverted);
  if (!own.profile.empty()) out.warnings.push_back(converted + own.profile);
  if (conv) out.warnings.push_back(converted + conv->profile);
  out.scene.width = doc.width;
  out.scene.height = doc.height;
  try {
    auto decoded = decode_all(doc, colours, conv, keep, opened);
    Mapper m{doc, out.warnings, decoded, psd::global_light(doc), !opened, 0, out.scene.space};
    auto nodes = PELMORA_TRY(m.list(doc.layers));
    out.scene.nodes = std::move(nodes);
    out.making = m.making;
  } catch (const std::bad_alloc&) {
    return core::unexpected(LayersError{LayersError::Kind::Io, "out of memory"});
  }
  return out;
}

}  // namespace

LayersResult<PsdScene> scene_from_psd(const psd::Document& doc) { return scene_of(doc, nullptr); }

LayersResult<PsdScene> scene_to_count(const psd::Document& doc) {
  // The scene holds the document without owning it.
  return scene_of(doc, std::shared_ptr<const psd::Document>(std::shared_ptr<const psd::Document>(), &doc), false);
}

LayersResult<PsdScene> scene_from_psd(std::shared_ptr<const psd::Document> doc) {
  if (!doc) return core::unexpected(invalid("no document"));
  return scene_of(*doc, doc);
}

}  // namespace layers
