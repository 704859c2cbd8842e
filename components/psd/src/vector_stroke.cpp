// The vector stroke of a shape layer ('vstk'): a versioned descriptor of class 'strokeStyle'.

#include <string>

#include "core/try.hpp"
#include "internal.hpp"

namespace psd::detail {

namespace {

// A stroke a little wider than a poster's side is as far as the engine draws one.
constexpr NumberField kStrokeWidth{"stroke width", 0, 4096};
constexpr NumberField kMiterLimit{"miter limit", 1, 1000};

std::string enum_of(const Descriptor& d, std::string_view key) {
  const DescValue* v = d.find(key);
  return v && v->type == DescValue::Type::Enum ? v->enum_value : std::string();
}

void note(VectorStroke& s, const std::string& what) { s.unread += (s.unread.empty() ? "" : ", ") + what; }

// The line width in pixels: stored in pixels, points or millimetres (the last two at the stroke's
// resolution, pixels per inch).
void read_width(const Descriptor& d, double ppi, VectorStroke& s, NumberChecks& n) {
  const DescValue* v = d.find("strokeStyleLineWidth");
  if (!v) return;
  const auto raw = v->as_number();
  if (!raw) {
    note(s, "its width");
    return;
  }
  double scale = 1;
  if (v->type == DescValue::Type::UnitFloat) {
    if (v->text == "#Pnt") scale = ppi / 72.0;
    else if (v->text == "#Mlm") scale = ppi / 25.4;
    else if (v->text != "#Pxl") {
      note(s, "its width in '" + v->text + "'");
      return;
    }
  }
  if (const auto w = n.check(*raw * scale, "strokeStyleLineWidth", kStrokeWidth)) s.width = *w;
}

}  // namespace

core::Result<VectorStroke, Error> read_vector_stroke(const TaggedBlock& b, double ppi, const Limits& limits,
                                                     NumberChecks& n) {
  // Over a limit, the document's read ends; a descriptor not well formed is only kept as stored.
  auto read = block_descriptor(b, limits);
  if (!read) return core::unexpected(read.error());
  const Descriptor& d = *read;
  VectorStroke s;
  s.stroke_enabled = flag(d, "strokeEnabled", true);
  s.fill_enabled = flag(d, "fillEnabled", true);
  if (const DescValue* r = d.find("strokeStyleResolution"); r && r->as_number() && *r->as_number() > 0 &&
                                                             *r->as_number() < 1e6)
    ppi = *r->as_number();
  read_width(d, ppi, s, n);
  if (const auto m = n.read(d, "strokeStyleMiterLimit", kMiterLimit)) s.miter_limit = *m;

  const std::string align = enum_of(d, "strokeStyleLineAlignment");
  if (align == "strokeStyleAlignInside") s.alignment = StrokeAlignment::Inside;
  else if (align == "strokeStyleAlignOutside") s.alignment = StrokeAlignment::Outside;
  else if (!align.empty() && align != "strokeStyleAlignCenter") note(s, "its alignment '" + align + "'");

  const std::string cap = enum_of(d, "strokeStyleLineCapType");
  if (cap == "strokeStyleRoundCap") s.cap = StrokeCap::Round;
  else if (cap == "strokeStyleSquareCap") s.cap = StrokeCap::Square;
  else if (!cap.empty() && cap != "strokeStyleButtCap") note(s, "its caps '" + cap + "'");

  const std::string join = enum_of(d, "strokeStyleLineJoinType");
  if (join == "strokeStyleRoundJoin") s.join = StrokeJoin::Round;
  else if (join == "strokeStyleBevelJoin") s.join = StrokeJoin::Bevel;
  else if (!join.empty() && join != "strokeStyleMiterJoin") note(s, "its joins '" + join + "'");

  if (const DescValue* dashes = d.find("strokeStyleLineDashSet"))
    s.dashed = dashes->type == DescValue::Type::List && !dashes->list.empty();

  if (const DescValue* mode = d.find("strokeStyleBlendMode"); mode && mode->type == DescValue::Type::Enum)
    s.blend_mode = mode->enum_value;
  s.opacity = n.read(d, "strokeStyleOpacity", kPercentage, 100.0);

  const DescValue* content = d.find("strokeStyleContent");
  const Descriptor* o = content ? content->as_object() : nullptr;
  if (!o) s.content = StrokeContent::Other;
  else if (o->class_id == "solidColorLayer") {
    const DescValue* cv = o->find("Clr ");
    const Descriptor* co = cv ? cv->as_object() : nullptr;
    if (co) s.color = read_colour(*co, n);
    if (!s.color) note(s, "its colour");
  } else if (o->class_id == "gradientLayer") s.content = StrokeContent::Gradient;
  else if (o->class_id == "patternLayer") s.content = StrokeContent::Pattern;
  else s.content = StrokeContent::Other;
  return s;
}

}  // namespace psd::detail
