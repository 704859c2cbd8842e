#include "shape_stroke.hpp"

#include <algorithm>
#include <optional>

#include "layers/from_psd.hpp"
#include "psd/phrases.hpp"
#include "reading.hpp"
#include "stroke.hpp"

namespace layers::detail {

namespace {

// What of the stroke's settings is not drawn from them: empty when all is.
std::string not_drawn(const psd::Layer& l, const psd::VectorStroke& s) {
  if (s.stroke_enabled) {
    if (s.dashed) return "dashed";
    if (s.content == psd::StrokeContent::Gradient) return "a gradient";
    if (s.content == psd::StrokeContent::Pattern) return "a pattern";
    if (s.content == psd::StrokeContent::Other) return "content of an unread kind";
    if (!s.unread.empty()) return s.unread;
    if (s.blend_mode != "Nrml") return "blend mode '" + s.blend_mode + "'";
  }
  const psd::VectorMask& vm = *l.vector_mask;
  if (vm.flags & 4) return "its path turned off";
  if (vector_mask_from_records(vm.records, vm.flags, 1, 1).invert) return "an inverted path";
  if (l.mask && ((l.mask->vector_density && *l.mask->vector_density < 255) ||
                 (l.mask->vector_feather && *l.mask->vector_feather > 0)))
    return "a feathered or thinned path";
  return {};
}

}  // namespace

StrokePlan stroke_plan(const psd::Layer& l, bool stored, std::uint32_t canvas_w, std::uint32_t canvas_h) {
  const auto& s = l.vector_stroke;
  if (!s || l.kind != psd::LayerKind::Shape || !l.vector_mask) return {};
  if (!s->stroke_enabled && s->fill_enabled) return {};
  StrokePlan p;
  p.path_in_pixels = s->stroke_enabled && s->alignment != psd::StrokeAlignment::Inside;
  // A fill of a gradient or a pattern is drawn from the stored pixels where they show it, its stroke
  // with it; without them, both from their settings.
  if (s->fill_enabled && !l.solid_color && stored) {
    p.road = StrokeRoad::Stored;
    return p;
  }
  p.why = not_drawn(l, *s);
  p.road = p.why.empty() ? StrokeRoad::Drawn : stored ? StrokeRoad::Stored : StrokeRoad::Left;
  if (p.road == StrokeRoad::Drawn && s->stroke_enabled && canvas_w > 0 &&
      !strokable(vector_mask_from_records(l.vector_mask->records, l.vector_mask->flags, canvas_w, canvas_h), &p.outline,
                 &p.looking)) {
    p.road = StrokeRoad::Left;
    p.why = "a path too long to stroke";
  }
  return p;
}

std::optional<std::string> stroke_warning(const psd::Layer& l, const StrokePlan& p) {
  const std::string label = "layer \"" + l.name + "\": its ";
  if (p.road == StrokeRoad::Stored && !p.why.empty())
    return label + std::string(psd::phrase::kVectorStroke) + " is " + std::string(psd::phrase::kStoredPixels) + " (" + p.why + ")";
  if (p.road == StrokeRoad::Left) return label + std::string(psd::phrase::kVectorStrokeNotDrawn) + " (" + p.why + ")";
  return std::nullopt;
}

Placed stroked_shape(const psd::Document& doc, const psd::Layer& l, const StrokePlan& plan, const ColourSpace* space,
                     bool to_count, const ShapeFill* painted) {
  const psd_scene::FileColours colours{space};
  const psd::VectorStroke& s = *l.vector_stroke;
  const VectorMask path = vector_mask_from_records(l.vector_mask->records, l.vector_mask->flags, doc.width, doc.height);
  StrokeStyle style;
  style.width = s.width;
  style.align = s.alignment == psd::StrokeAlignment::Inside    ? StrokeAlign::Inside
                : s.alignment == psd::StrokeAlignment::Outside ? StrokeAlign::Outside
                                                               : StrokeAlign::Center;
  style.cap = s.cap == psd::StrokeCap::Round ? StrokeCap::Round : s.cap == psd::StrokeCap::Square ? StrokeCap::Square : StrokeCap::Butt;
  style.join = s.join == psd::StrokeJoin::Round ? StrokeJoin::Round : s.join == psd::StrokeJoin::Bevel ? StrokeJoin::Bevel : StrokeJoin::Miter;
  style.miter_limit = s.miter_limit;
  if (s.color) style.color = colours(*s.color);
  style.opacity = s.stroke_enabled ? s.opacity / 100.0 : 0.0;
  ShapeFill fill;
  if (s.fill_enabled && l.solid_color) fill = colours(*l.solid_color);
  else if (s.fill_enabled && painted) fill = *painted;
  return shape_picture(path, fill, style, doc.width, doc.height, to_count, plan.outline);
}

}  // namespace layers::detail

namespace layers {

bool refill_stroked_shape(const psd::Document& doc, const psd::Layer& l, Node& n, std::string* warning,
                          const ColourSpace* space) {
  // The stored pixels show the old colour: only the settings can draw the layer now.
  const detail::StrokePlan p = detail::stroke_plan(l, false, doc.width, doc.height);
  if (p.road == detail::StrokeRoad::None || !l.solid_color) return false;
  if (!l.vector_stroke->fill_enabled) return true;
  if (p.road == detail::StrokeRoad::Drawn) {
    n.kind = NodeKind::Pixel;
    n.vector_mask.reset();
    n.pixels = detail::stroked_shape(doc, l, p, space);
    return true;
  }
  n.kind = NodeKind::Fill;
  n.pixels = {};
  n.fill_color = psd_scene::FileColours{space}(*l.solid_color);
  n.vector_mask.reset();
  if (!(l.vector_mask->flags & 4)) {
    n.vector_mask = vector_mask_from_records(l.vector_mask->records, l.vector_mask->flags, doc.width, doc.height);
    if (l.mask && l.mask->vector_density) n.vector_mask->density = *l.mask->vector_density / 255.0;
    if (l.mask && l.mask->vector_feather) n.vector_mask->feather = *l.mask->vector_feather;
  }
  if (warning) *warning = stroke_warning(l, p).value_or("");
  return true;
}

}  // namespace layers
