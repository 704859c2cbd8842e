// The tagged blocks of a layer record read into the model: names, ids, groups, fill opacity, text,
// smart objects, fills, effects and vector masks; and the global embedded-file blocks.

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "core/try.hpp"
#include "internal.hpp"
#include "psd/phrases.hpp"
#include "psd/adjustments.hpp"

namespace psd::detail {

namespace {

// The blocks of adjustment layers: those read (adjustments.def), the current brightness/contrast
// block that goes with 'brit', and the kinds not read.
constexpr auto kAdjustments = std::to_array<std::string_view>({
#define PSD_ADJUSTMENT(Record, key, reader) key,
#include "psd/adjustments.def"
    "CgEd", "hue ", "clrL"});

std::optional<double> number(const Descriptor& d, std::string_view key) {
  const auto* v = d.find(key);
  return v ? v->as_number() : std::nullopt;
}

std::optional<std::array<double, 4>> rect_of(const Descriptor& d, std::string_view key, NumberChecks& n) {
  const auto* v = d.find(key);
  const auto* o = v ? v->as_object() : nullptr;
  if (!o) return std::nullopt;
  const auto l = n.read(*o, "Left", kPosition), t = n.read(*o, "Top ", kPosition), r = n.read(*o, "Rght", kPosition),
             b = n.read(*o, "Btom", kPosition);
  if (!l || !t || !r || !b) return std::nullopt;
  return std::array<double, 4>{*l, *t, *r, *b};
}

// The colour under 'Clr '.
std::optional<Color> color_of(const Descriptor& d, NumberChecks& n) {
  const auto* v = d.find("Clr ");
  const auto* o = v ? v->as_object() : nullptr;
  return o ? read_colour(*o, n) : std::nullopt;
}

// An artboard's block: its rectangle, and its background by 'artboardBackgroundType' (1 white, 2
// black, 3 transparent, 4 the colour under 'Clr '; white where the type is not given). A
// descriptor not well formed, or a background of another kind, is Unsupported; one over a limit
// ends the read.
core::Result<Artboard, Error> read_artboard(const TaggedBlock& b, const Limits& limits, NumberChecks& n) {
  auto read = PELMORA_TRY(block_descriptor(b, limits));
  Artboard a;
  const auto rect = rect_of(read, "artboardRect", n);
  if (!rect) return fail(ErrorCode::Unsupported, "no rectangle");
  a.rect = *rect;
  const DescValue* type = read.find("artboardBackgroundType");
  const std::optional<double> kind = type ? type->as_number() : std::optional<double>(1);
  if (kind == 1.0) a.background = Artboard::Background::White;
  else if (kind == 2.0) a.background = Artboard::Background::Black;
  else if (kind == 3.0) a.background = Artboard::Background::Transparent;
  else if (kind == 4.0) a.background = Artboard::Background::Color;
  else return fail(ErrorCode::Unsupported, "a background of another kind");
  if (a.background == Artboard::Background::Color) {
    const auto colour = color_of(read, n);
    if (!colour) return fail(ErrorCode::Unsupported, "a background colour of an unread colour space");
    a.color = *colour;
  }
  return a;
}

core::Result<Descriptor, Error> versioned_descriptor(Cursor& c, const Limits& limits) {
  c.u32();  // descriptor version (16)
  if (c.failed()) return fail(ErrorCode::Damaged, "descriptor cut short", c.offset());
  std::size_t used = 0;
  auto d = read_descriptor(c.data().substr(c.pos()), &used, limits.descriptor);
  if (!d) {
    auto e = d.error();
    e.offset += c.offset();
    return core::unexpected(e);
  }
  c.skip(used);
  return d;
}

std::uint32_t run_length(const EngineValue* lengths, std::size_t i) {
  if (!lengths || lengths->type != EngineValue::Type::Array || i >= lengths->array.size()) return 0;
  const double v = lengths->array[i].number;
  return v > 0 && v < 4e9 ? static_cast<std::uint32_t>(v) : 0;
}

std::optional<double> eng_number(const EngineValue* d, std::string_view key) {
  const auto* v = d ? d->get(key) : nullptr;
  if (!v || (v->type != EngineValue::Type::Number && v->type != EngineValue::Type::Boolean)) return std::nullopt;
  return v->type == EngineValue::Type::Boolean ? (v->boolean ? 1.0 : 0.0) : v->number;
}

// A whole number of the engine data (a font's index, a justification, a script): none when it is
// not a number an int32_t holds.
std::optional<std::int32_t> eng_int(const EngineValue* d, std::string_view key) {
  const auto v = eng_number(d, key);
  if (!v || !(*v >= -2147483648.0 && *v < 2147483648.0)) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

bool eng_bool(const EngineValue* d, std::string_view key, bool fallback) {
  const auto* v = d ? d->get(key) : nullptr;
  if (!v) return fallback;
  return v->type == EngineValue::Type::Boolean ? v->boolean : v->number != 0;
}

std::string text_from_file(std::string t) {
  std::replace(t.begin(), t.end(), '\r', '\n');
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t;
}

// Calls `f(sheet, length)` for every run of a run list: its style or paragraph sheet at `sheet`
// inside the run, and the run's length.
template <class F>
void for_each_run(const EngineValue* list, std::initializer_list<std::string_view> sheet, F&& f) {
  if (!list) return;
  const auto* runs = list->get("RunArray");
  const auto* lengths = list->get("RunLengthArray");
  if (!runs || runs->type != EngineValue::Type::Array) return;
  for (std::size_t i = 0; i < runs->array.size(); ++i) f(runs->array[i].at(sheet), run_length(lengths, i));
}

// `unread`: what tells each style run's colour given in a form not read (black stands in for it).
void read_engine(TextData& t, std::vector<std::string>& unread) {
  const EngineValue& e = t.engine;
  for_each_run(e.at({"EngineDict", "StyleRun"}), {"StyleSheet", "StyleSheetData"}, [&](const EngineValue* data, std::uint32_t length) {
    StyleRun r;
    r.length = length;
    if (const auto f = eng_int(data, "Font")) r.font = *f;
    if (const auto z = eng_number(data, "FontSize")) r.size = *z;
    r.tracking = eng_number(data, "Tracking");
    r.leading = eng_number(data, "Leading");
    r.auto_leading = eng_bool(data, "AutoLeading", true);
    r.faux_bold = eng_bool(data, "FauxBold", false);
    r.faux_italic = eng_bool(data, "FauxItalic", false);
    if (const auto* fill = data ? data->get("FillColor") : nullptr) {
      // Type 1: alpha, red, green, blue; type 0 (a grey document's): alpha and the grey's level,
      // 0 black; each 0..1. Another (type 2, a CMYK document's inks) is not read.
      const auto* values = fill->get("Values");
      const auto type = eng_int(fill, "Type");
      const bool listed = values && values->type == EngineValue::Type::Array;
      const auto at = [&](std::size_t i) { return std::clamp(values->array[i].number, 0.0, 1.0) * 255; };
      if (listed && type.value_or(1) == 1 && values->array.size() == 4) r.color = Color{at(1), at(2), at(3)};
      else if (listed && type == 0 && values->array.size() == 2) r.color = Color{at(1), at(1), at(1), true};
      else unread.push_back(type ? "the text engine's colour of type " + std::to_string(*type) : "a text colour not read");
    }
    t.styles.push_back(r);
  });
  for_each_run(e.at({"EngineDict", "ParagraphRun"}), {"ParagraphSheet", "Properties"}, [&](const EngineValue* props, std::uint32_t length) {
    ParagraphRun r;
    r.length = length;
    if (const auto j = eng_int(props, "Justification")) r.justification = *j;
    r.first_line_indent = eng_number(props, "FirstLineIndent");
    r.start_indent = eng_number(props, "StartIndent");
    r.end_indent = eng_number(props, "EndIndent");
    r.space_before = eng_number(props, "SpaceBefore");
    r.space_after = eng_number(props, "SpaceAfter");
    t.paragraphs.push_back(r);
  });
  const EngineValue* fonts = e.at({"ResourceDict", "FontSet"});
  if (!fonts) fonts = e.at({"DocumentResources", "FontSet"});
  if (fonts && fonts->type == EngineValue::Type::Array) {
    for (const auto& f : fonts->array) {
      FontRef r;
      if (const auto* n = f.get("Name")) r.postscript_name = n->text;
      r.script = eng_int(&f, "Script").value_or(0);
      r.font_type = eng_int(&f, "FontType").value_or(0);
      r.synthetic = eng_bool(&f, "Synthetic", false);
      t.fonts.push_back(std::move(r));
    }
  }
  if (const auto* shapes = e.at({"EngineDict", "Rendered", "Shapes", "Children"});
      shapes && shapes->type == EngineValue::Type::Array && !shapes->array.empty()) {
    // The shape's settings sit in the one dictionary inside its cookie.
    const EngineValue* ps = nullptr;
    if (const auto* cookie = shapes->array.front().get("Cookie"))
      for (const auto& e : cookie->dict)
        if (e.value.type == EngineValue::Type::Dict) ps = &e.value;
    t.box = eng_number(ps, "ShapeType").value_or(0) == 1;
    if (const auto* bb = ps ? ps->get("BoxBounds") : nullptr; t.box && bb && bb->type == EngineValue::Type::Array && bb->array.size() == 4)
      t.box_bounds = std::array<double, 4>{bb->array[0].number, bb->array[1].number, bb->array[2].number, bb->array[3].number};
  }
  if (t.text.empty())
    if (const auto* txt = e.at({"EngineDict", "Editor", "Text"})) t.text = text_from_file(txt->text);
}

}  // namespace

core::Result<TextData, Error> read_text(std::string_view data, std::uint64_t at, const Limits& limits, std::string* engine_error,
                                        NumberChecks* checks, std::vector<std::string>* unread_colours) {
  NumberChecks own;
  NumberChecks& n = checks ? *checks : own;
  Cursor c(data, at);
  TextData t;
  c.u16();
  t.transform.xx = c.f64();
  t.transform.xy = c.f64();
  t.transform.yx = c.f64();
  t.transform.yy = c.f64();
  t.transform.tx = c.f64();
  t.transform.ty = c.f64();
  c.u16();  // text version
  auto desc = PELMORA_TRY(versioned_descriptor(c, limits));
  t.descriptor = std::move(desc);
  if (c.left() >= 6) {
    c.u16();  // warp version
    auto warp = PELMORA_TRY(versioned_descriptor(c, limits));
    t.warp = std::move(warp);
  }
  if (const auto* txt = t.descriptor.find("Txt ")) t.text = text_from_file(txt->text);
  t.bounds = rect_of(t.descriptor, "bounds", n);
  t.bounding_box = rect_of(t.descriptor, "boundingBox", n);
  if (const auto* o = t.descriptor.find("Ornt")) t.horizontal = o->enum_value != "Vrtc";
  if (const auto* ed = t.descriptor.find("EngineData"); ed && ed->type == DescValue::Type::RawData) {
    auto engine = read_engine_data(ed->text);
    if (!engine && engine.error().code == ErrorCode::TooLarge) return core::unexpected(engine.error());
    if (!engine) {
      *engine_error = engine.error().message;
      return t;
    }
    t.engine = std::move(engine).value();
    std::vector<std::string> unread;
    read_engine(t, unread_colours ? *unread_colours : unread);
  }
  return t;
}

namespace {

// The numbers of an 'UnFl' item of `d`, or of the one item of the object array under `key` (as
// 'quiltSliceX' is stored).
const std::vector<double>* unit_floats(const Descriptor& d, std::string_view key) {
  const DescValue* v = d.find(key);
  if (v && v->type == DescValue::Type::ObjectArray && v->object) v = v->object->find(key);
  return v && v->type == DescValue::Type::UnitFloats ? &v->numbers : nullptr;
}

bool position(double v) { return std::isfinite(v) && v >= kPosition.low && v <= kPosition.high; }

// The patches a split warp is read with across and down, at the most.
constexpr std::size_t kMostPatches = 64;

// A warp descriptor ('warp' or 'quiltWarp') read into its fields; what keeps its mesh from being
// taken as stored is said in `unread`.
ContentWarp read_content_warp(const Descriptor& d) {
  ContentWarp w;
  if (const auto* v = d.find("warpStyle")) w.style = v->enum_value;
  const auto finite = [&](std::string_view key) {
    const auto n = number(d, key);
    return n && std::isfinite(*n) ? *n : 0.0;
  };
  w.value = finite("warpValue");
  w.perspective = finite("warpPerspective");
  w.perspective_other = finite("warpPerspectiveOther");
  if (const auto* v = d.find("warpRotate")) w.vertical = v->enum_value == "Vrtc";
  if (const auto* v = d.find("bounds"); v && v->as_object()) {
    const Descriptor& b = *v->as_object();
    const auto l = number(b, "Left"), t = number(b, "Top "), r = number(b, "Rght"), o = number(b, "Btom");
    if (l && t && r && o) w.bounds = std::array<double, 4>{*l, *t, *r, *o};
  }
  if (w.style != "warpCustom") return w;
  const auto unread = [&](std::string why) {
    w.unread = std::move(why);
    w.mesh.clear();
    return w;
  };
  if (w.bounds && !(position((*w.bounds)[0]) && position((*w.bounds)[1]) && position((*w.bounds)[2]) &&
                    position((*w.bounds)[3]) && (*w.bounds)[2] > (*w.bounds)[0] && (*w.bounds)[3] > (*w.bounds)[1]))
    return unread("its bounds are not a rectangle");
  const Descriptor* envelope = nullptr;
  if (const auto* v = d.find("customEnvelopeWarp")) envelope = v->as_object();
  if (!envelope) return unread("it has no mesh");
  // Several patches where the content is split; one over the bounds, of bicubic order, otherwise.
  const auto* sx = unit_floats(*envelope, "quiltSliceX");
  const auto* sy = unit_floats(*envelope, "quiltSliceY");
  if (sx || sy) {
    if (!sx || !sy || sx->size() < 2 || sy->size() < 2) return unread("its patches' edges are not read");
    if (sx->size() > kMostPatches + 1 || sy->size() > kMostPatches + 1) return unread("it is split into more patches than are read");
    for (const auto* slices : {sx, sy})
      for (std::size_t i = 0; i < slices->size(); ++i)
        if (!position((*slices)[i]) || (i > 0 && !((*slices)[i] > (*slices)[i - 1])))
          return unread("its patches' edges are not in order");
    w.slices_x = *sx;
    w.slices_y = *sy;
    w.columns = static_cast<std::uint32_t>(sx->size() - 1);
    w.rows = static_cast<std::uint32_t>(sy->size() - 1);
  } else {
    const auto u = number(d, "uOrder").value_or(4), v = number(d, "vOrder").value_or(4);
    if (u != 4 || v != 4) return unread("its mesh is not of bicubic patches");
  }
  const Descriptor* points = nullptr;
  if (const auto* v = envelope->find("meshPoints")) points = v->as_object();
  const auto* xs = points ? unit_floats(*points, "Hrzn") : nullptr;
  const auto* ys = points ? unit_floats(*points, "Vrtc") : nullptr;
  const std::uint64_t count = (3 * std::uint64_t{w.rows} + 1) * (3 * std::uint64_t{w.columns} + 1);
  if (!xs || !ys || xs->size() != count || ys->size() != count)
    return unread("its mesh does not hold the points of its patches");
  w.mesh.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!position((*xs)[i]) || !position((*ys)[i])) return unread("its mesh holds numbers that are not positions");
    w.mesh.push_back({(*xs)[i], (*ys)[i]});
  }
  return w;
}

// The filter list of a placement: switched on unless its 'enab' says otherwise, the list's and
// each filter's alike.
SmartFilters read_smart_filters(const Descriptor& d) {
  SmartFilters f;
  f.enabled = flag(d, "enab", true);
  const auto* list = d.find("filterFXList");
  if (!list || list->type != DescValue::Type::List) return f;
  for (const auto& item : list->list) {
    const Descriptor* filter = item.as_object();
    if (!filter || !flag(*filter, "enab", true)) continue;
    const auto* name = filter->find("Nm  ");
    if (name && name->type == DescValue::Type::Text && !name->text.empty()) f.names.push_back(name->text);
    else f.unnamed = true;
  }
  return f;
}

void read_smart_descriptor(SmartObject& so, const Descriptor& d) {
  if (const auto* v = d.find("Idnt")) so.unique_id = v->text;
  if (const auto* v = d.find("placed")) so.placed = v->text;
  if (const auto* v = d.find("Type")) so.type = static_cast<std::int32_t>(v->integer);
  const auto quad = [](const DescValue* v) -> std::optional<std::array<double, 8>> {
    if (!v || v->type != DescValue::Type::List || v->list.size() != 8) return std::nullopt;
    std::array<double, 8> q{};
    for (std::size_t i = 0; i < 8; ++i) q[i] = v->list[i].as_number().value_or(0);
    return q;
  };
  if (auto q = quad(d.find("Trnf"))) so.quad = *q;
  so.non_affine = quad(d.find("nonAffineTransform"));
  if (const auto* sz = d.find("Sz  "); sz && sz->as_object()) {
    so.width = number(*sz->as_object(), "Wdth").value_or(0);
    so.height = number(*sz->as_object(), "Hght").value_or(0);
  }
  so.resolution = number(d, "Rslt");
  // A warp split into several patches is kept under 'quiltWarp', 'warp' then saying none.
  for (const char* key : {"quiltWarp", "warp"})
    if (const auto* v = d.find(key); v && v->as_object()) {
      so.warp = std::make_shared<const ContentWarp>(read_content_warp(*v->as_object()));
      break;
    }
  if (const auto* v = d.find("filterFX"); v && v->as_object()) so.filters = read_smart_filters(*v->as_object());
}

}  // namespace

core::Result<SmartObject, Error> read_smart(const TaggedBlock& b, const Limits& limits) {
  Cursor c(b.data, b.span.offset);
  SmartObject so;
  so.key = b.key;
  if (b.key == "PlLd") {
    c.skip(4);  // 'plcL'
    c.u32();
    const std::uint8_t n = c.u8();
    so.unique_id = std::string(c.take(n));
    c.skip(16);  // page, total pages, anti-alias, layer type
    for (auto& q : so.quad) q = c.f64();
    if (c.failed()) return fail(ErrorCode::Damaged, "placed layer block cut short", c.offset());
    // The warp's version, then its descriptor.
    if (c.left() >= 8) {
      c.u32();
      if (auto warp = versioned_descriptor(c, limits)) {
        so.warp = std::make_shared<const ContentWarp>(read_content_warp(*warp));
      } else {
        if (warp.error().code == ErrorCode::TooLarge) return core::unexpected(warp.error());
        ContentWarp unread;
        unread.unread = "its warp cannot be read";
        so.warp = std::make_shared<const ContentWarp>(std::move(unread));
      }
    }
    return so;
  }
  c.skip(4);  // 'soLD'
  c.u32();    // version
  auto d = PELMORA_TRY(versioned_descriptor(c, limits));
  read_smart_descriptor(so, d);
  so.descriptor = std::move(d);
  return so;
}

namespace {

core::Result<Effects, Error> read_effects(const TaggedBlock& b, const Limits& limits, NumberChecks& n) {
  Cursor c(b.data, b.span.offset);
  c.u32();  // effects version
  auto d = PELMORA_TRY(versioned_descriptor(c, limits));
  Effects fx;
  if (const auto* m = d.find("masterFXSwitch")) fx.master_enabled = m->boolean;
  fx.scale = n.read(d, "Scl ", kEffectsScale);
  const auto add = [&](std::string key, const Descriptor& o) {
    Effect e;
    e.key = std::move(key);
    if (const auto* en = o.find("enab")) e.enabled = en->boolean;
    e.color = color_of(o, e.checks);
    e.opacity = e.checks.read(o, "Opct", kPercentage);
    if (const auto* md = o.find("Md  ")) e.blend_mode = md->enum_value;
    e.descriptor = o;
    fx.list.push_back(std::move(e));
  };
  for (const auto& [key, v] : d.items) {
    if (const auto* o = v.as_object()) {
      add(key, *o);
    } else if (v.type == DescValue::Type::List && key.ends_with("Multi")) {
      // 'solidFillMulti' and the like: several effects of one kind, named by the short key.
      static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> multi{
          {{"solidFillMulti", "SoFi"}, {"dropShadowMulti", "DrSh"}, {"innerShadowMulti", "IrSh"},
           {"frameFXMulti", "FrFX"}, {"gradientFillMulti", "GrFl"}}};
      std::string shortkey = key;
      for (const auto& [m, s] : multi)
        if (m == key) shortkey = std::string(s);
      for (const auto& e : v.list)
        if (const auto* o = e.as_object()) add(shortkey, *o);
    }
  }
  return fx;
}

VectorMask read_vector_mask(const TaggedBlock& b, const Document& doc) {
  Cursor c(b.data);
  VectorMask vm;
  c.u32();
  vm.flags = c.u32();
  vm.records = std::string(c.data().substr(std::min(c.pos(), c.size())));
  double l = 1e18, t = 1e18, r = -1e18, btm = -1e18;
  Cursor rec(vm.records);
  while (rec.left() >= 26) {
    const std::uint16_t sel = rec.u16();
    Cursor body = rec.sub(24);
    if (sel == 1 || sel == 2 || sel == 4 || sel == 5) {
      body.skip(8);  // the control point before
      const double y = body.i32() / 16777216.0 * doc.height, x = body.i32() / 16777216.0 * doc.width;
      l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), btm = std::max(btm, y);
    }
  }
  if (l <= r && t <= btm)
    // Knots are 8.24 fixed-point fractions of the canvas: a whole pixel may come back a hair short.
    vm.bounds = Rect{static_cast<std::int32_t>(std::floor(t + 1e-3)), static_cast<std::int32_t>(std::floor(l + 1e-3)),
                     static_cast<std::int32_t>(std::ceil(btm - 1e-3)), static_cast<std::int32_t>(std::ceil(r - 1e-3))};
  return vm;
}

std::string layer_label(const Layer& l) {
  return "layer \"" + l.name + "\"" + (l.id ? " (id " + std::to_string(*l.id) + ")" : std::string());
}

}  // namespace

core::Result<Descriptor, Error> block_descriptor(const TaggedBlock& b, const Limits& limits) {
  Cursor c(b.data, b.span.offset);
  c.u32();  // descriptor version (16)
  if (c.failed()) return fail(ErrorCode::Unsupported, "cut short");
  auto read = read_descriptor(c.data().substr(c.pos()), nullptr, limits.descriptor);
  if (!read && read.error().code != ErrorCode::TooLarge) return fail(ErrorCode::Unsupported, read.error().message);
  return read;
}

core::Result<void, Error> interpret_blocks(Layer& l, const Document& doc, const Limits& limits, Unread& unread,
                                           std::vector<std::string>& warnings) {
  bool fill = false, shape_hint = false, adjustment = false;
  bool multi_effects = false;  // the effects came from 'lmfx'
  // Reads one block; a damaged block is kept as stored and reported, a limit ends the document's read.
  const auto guarded = [&](TaggedBlock& b, auto&& read) -> core::Result<void, Error> {
    auto r = read();
    if (r) {
      b.understood = true;
      return {};
    }
    // A structure that points past its block or over a limit ends the read; what is well formed but
    // not understood is kept.
    if (r.error().code != ErrorCode::Unsupported) {
      auto e = r.error();
      e.message = layer_label(l) + ", block '" + b.key + "': " + e.message;
      return core::unexpected(std::move(e));
    }
    // The effects of a block not read are left out of the picture; what the other blocks hold is
    // drawn from the layer's stored pixels.
    const bool effects = b.key == "lfx2" || b.key == "lfxs" || b.key == "lmfx";
    warnings.push_back(layer_label(l) + ": block '" + b.key + "' not read (" + r.error().message + "); " +
                       std::string(effects ? phrase::kBlockEffectsNotDrawn : phrase::kKeptAsStored));
    return {};
  };
  // The numbers of a block's descriptors that were not taken as stored, named in one warning.
  const auto checked = [&](const TaggedBlock& b, const NumberChecks& n) {
    if (auto w = n.warning(layer_label(l) + ": block '" + b.key + "'")) warnings.push_back(std::move(*w));
  };
  // The name and the id first, so that what is said about the other blocks names the layer.
  for (auto& b : l.blocks) {
    Cursor c(b.data, b.span.offset);
    if (b.key == "luni") {
      const std::uint32_t n = c.u32();
      if (n <= c.left() / 2) {
        l.name = utf16be_to_utf8(c.take(std::uint64_t{n} * 2));
        b.understood = true;
      }
    } else if (b.key == "lyid") {
      l.id = c.u32();
      b.understood = !c.failed();
    }
  }
  for (auto& b : l.blocks) {
    Cursor c(b.data, b.span.offset);
    const std::string& k = b.key;
    core::Result<void, Error> r{};
    if (k == "luni" || k == "lyid") {
      if (!b.understood) unread.note(k);
    } else if (k == "lsct" || k == "lsdk") {
      const std::uint32_t type = c.u32();
      if (c.left() >= 8 && c.take(4) == "8BIM") l.section_blend_key = std::string(c.take(4));
      if (!c.failed() && type <= 3) {
        l.section = static_cast<Section>(type);
        b.understood = true;
      }
    } else if (k == "iOpa") {
      l.fill_opacity = c.u8();
      b.understood = !c.failed();
    } else if (k == "clbl" || k == "infx" || k == "tsly" || k == "lmgm" || k == "vmgm" || k == "knko") {
      // One byte (then padding) each.
      const std::uint8_t v = c.u8();
      b.understood = !c.failed();
      if (!b.understood) {
        unread.note(k);
        continue;
      }
      BlendingOptions& o = l.blending;
      if (k == "knko") o.knockout = v;
      else (k == "clbl"   ? o.clipped_as_group
            : k == "infx" ? o.interior_as_group
            : k == "tsly" ? o.transparency_shapes
            : k == "lmgm" ? o.mask_hides_effects
                          : o.vector_mask_hides_effects) = v != 0;
    } else if (k == "TySh") {
      r = guarded(b, [&]() -> core::Result<void, Error> {
        std::string engine_error;
        NumberChecks n;
        std::vector<std::string> unread_colours;
        auto t = PELMORA_TRY(read_text(b.data, b.span.offset, limits, &engine_error, &n, &unread_colours));
        checked(b, n);
        if (!unread_colours.empty()) {
          std::string models;
          for (auto m = unread_colours.begin(); m != unread_colours.end(); ++m)
            if (std::find(unread_colours.begin(), m, *m) == m) models += (models.empty() ? "" : ", ") + *m;
          warnings.push_back(layer_label(l) + ": its text's colours, " + std::string(phrase::kColourModelNotRead) + " (" +
                             models + "; black stands in): " + std::string(phrase::kBlockNotDrawn));
        }
        l.text = std::move(t);
        if (!engine_error.empty())
          warnings.push_back(layer_label(l) + ": the text engine data could not be read (" + engine_error +
                             "); styles and fonts are unknown, " + std::string(phrase::kKeptAsStored));
        return {};
      });
    } else if (k == "SoLd" || k == "SoLE" || (k == "PlLd" && !l.smart_object)) {
      r = guarded(b, [&]() -> core::Result<void, Error> {
        auto so = PELMORA_TRY(read_smart(b, limits));
        // 'SoLd' carries more than 'PlLd'; it wins when both are present.
        if (!l.smart_object || l.smart_object->key == "PlLd") l.smart_object = std::move(so);
        return {};
      });
    } else if (k == "PlLd") {
      b.understood = true;
    } else if (k == "SoCo") {
      fill = true;
      r = guarded(b, [&]() -> core::Result<void, Error> {
        auto d = PELMORA_TRY(versioned_descriptor(c, limits));
        NumberChecks n;
        l.solid_color = color_of(d, n);
        checked(b, n);
        if (!l.solid_color) return fail(ErrorCode::Unsupported, "colour of an unread colour space");
        return {};
      });
    } else if (k == "vscg") {
      // A shape's fill: the kind of content, then its descriptor.
      fill = true;
      shape_hint = true;
      const auto content = c.take(4);
      if (content != "SoCo" && content != "GdFl" && content != "PtFl") {
        unread.note(k);
        continue;
      }
      r = guarded(b, [&]() -> core::Result<void, Error> {
        auto d = PELMORA_TRY(versioned_descriptor(c, limits));
        NumberChecks n;
        // A gradient or a pattern is kept for drawing as a fill layer's is, with what keeps it from
        // being read.
        const auto settings = [&](auto& field, auto&& read) -> core::Result<void, Error> {
          auto s = read(d, &n);
          checked(b, n);
          if (!s) {
            field = core::unexpected(s.error());
            return core::unexpected(s.error());
          }
          field = std::optional(std::move(*s));
          return {};
        };
        if (content == "GdFl") return settings(l.gradient_fill, gradient_fill_from);
        if (content == "PtFl") return settings(l.pattern_fill, pattern_fill_from);
        l.solid_color = color_of(d, n);
        checked(b, n);
        if (!l.solid_color) return fail(ErrorCode::Unsupported, "colour of an unread colour space");
        return {};
      });
    } else if (k == "GdFl" || k == "PtFl") {
      // The settings of the layer's first block of the kind, kept for drawing; what cannot be read is
      // named there.
      fill = true;
      const auto once = [&](auto& settings, const auto& read) {
        if (settings && !*settings) {
          NumberChecks n;
          settings = read(l, limits.descriptor, &n);
          checked(b, n);
        }
        return settings.has_value();
      };
      const bool read = k == "GdFl" ? once(l.gradient_fill, read_gradient_fill) : once(l.pattern_fill, read_pattern_fill);
      if (read) b.understood = true;
      else unread.note(k);
    } else if (k == "lfx2" || k == "lfxs" || k == "lmfx") {
      // 'lmfx' holds every effect where a layer has several of one kind; beside it 'lfx2' may
      // hold the first of each, so 'lmfx' wins whichever comes first. Some writers keep a group's
      // effects under 'lfxs', in the same form.
      r = guarded(b, [&]() -> core::Result<void, Error> {
        NumberChecks n;
        auto fx = PELMORA_TRY(read_effects(b, limits, n));
        checked(b, n);
        if (k == "lmfx" || !multi_effects) l.effects = std::move(fx);
        multi_effects = multi_effects || k == "lmfx";
        return {};
      });
    } else if (k == "lrFX") {
      // The old form of the effects: named below only where no newer block was read beside it.
    } else if (k == "vmsk" || k == "vsms") {
      l.vector_mask = read_vector_mask(b, doc);
      b.understood = true;
    } else if (k == "brst") {
      // The channels kept out of blending, four bytes each: none restricts nothing.
      if (c.left() == 0) b.understood = true;
      else unread.note(k);
    } else if (k == "vstk") {
      shape_hint = true;
      NumberChecks n;
      if (auto s = read_vector_stroke(b, doc.resolution_x, limits, n)) {
        checked(b, n);
        l.vector_stroke = std::move(*s);
        b.understood = true;
      } else if (s.error().code == ErrorCode::Unsupported) {
        unread.note(k);  // named with what it changes: the stroke is not drawn
      } else {
        r = guarded(b, [&]() -> core::Result<void, Error> { return core::unexpected(s.error()); });
      }
    } else if (k == "artb" || k == "abdd") {
      // Later versions write the block again under 'abdd': the first one read is the artboard. One
      // not read changes the picture (the board's background and clip), so it is named so.
      NumberChecks n;
      if (auto a = read_artboard(b, limits, n)) {
        checked(b, n);
        if (!l.artboard) l.artboard = *a;
        b.understood = true;
      } else if (a.error().code == ErrorCode::Unsupported) {
        warnings.push_back(layer_label(l) + ": block '" + k + "' not read (" + a.error().message + "): " +
                           std::string(phrase::kBlockNotDrawn));
      } else {
        r = guarded(b, [&]() -> core::Result<void, Error> { return core::unexpected(a.error()); });
      }
    } else if (k == "vogk") {
      shape_hint = true;
      unread.note(k);
    } else if (k == "sn2P") {
      // A flag of four bytes.
      const std::uint32_t on = c.u32();
      b.understood = !c.failed();
      if (b.understood) l.aligned_edges = on != 0;
      else unread.note(k);
    } else if (k == "FEid" || k == "FXid") {
      // The masks of a smart object's filters: its stored pixels show them, and the filters are
      // read from its placement (below).
      b.understood = true;
    } else if (std::find(kAdjustments.begin(), kAdjustments.end(), k) != kAdjustments.end()) {
      adjustment = true;
    } else {
      unread.note(k);
    }
    if (!r) return r;
  }
  // The old effects block says nothing a reader of the warnings can act on when the effects were
  // read from a newer one; kept alone, the effects in it are left out.
  if (!l.effects && l.block("lrFX")) unread.note("lrFX");
  // Filter masks beside a placement that keeps no filter list: filters all the same, unnamed. On a
  // layer that is no smart object they belong to nothing drawn.
  for (auto& b : l.blocks) {
    if (b.key != "FEid" && b.key != "FXid") continue;
    if (!l.smart_object) {
      b.understood = false;
      unread.note(b.key);
    } else if (!l.smart_object->filters) {
      l.smart_object->filters = SmartFilters{.enabled = true, .names = {}, .unnamed = true};
    }
  }
  if (adjustment) {
    // The adjustment's settings, kept for drawing; a kind not read stays named here.
    NumberChecks n;
    l.adjustment = read_adjustment(l, limits.descriptor, &n);
    if (auto w = n.warning(layer_label(l) + ": the adjustment")) warnings.push_back(std::move(*w));
    const auto& a = l.adjustment;
    for (auto& b : l.blocks)
      if (std::find(kAdjustments.begin(), kAdjustments.end(), b.key) != kAdjustments.end()) {
        if (a && *a) b.understood = true;
        else unread.note(b.key);
      }
  }
  if (l.section == Section::OpenFolder || l.section == Section::ClosedFolder) l.kind = LayerKind::Group;
  else if (l.text) l.kind = LayerKind::Text;
  else if (l.smart_object) l.kind = LayerKind::SmartObject;
  else if (fill && l.vector_mask && shape_hint) l.kind = LayerKind::Shape;
  else if (l.block("GdFl")) l.kind = LayerKind::GradientFill;
  else if (l.block("PtFl")) l.kind = LayerKind::PatternFill;
  else if (fill) l.kind = LayerKind::SolidFill;
  else if (adjustment) l.kind = LayerKind::Adjustment;
  else l.kind = LayerKind::Pixel;
  return {};
}

core::Result<void, Error> read_linked_files(const TaggedBlock& block, Document& doc, const Limits& limits) {
  Cursor c(doc.bytes(block.span), block.span.offset);
  while (c.left() >= 8) {
    const std::uint64_t len = c.u64();
    if (len == 0) break;
    if (len > c.left()) return fail(ErrorCode::Damaged, "an embedded file runs past its block", c.offset());
    const std::uint64_t entry_at = c.offset();
    Cursor e = c.sub(len);
    // Entries are padded to four bytes.
    if (const std::uint64_t pad = (4 - len % 4) % 4; pad <= c.left()) c.skip(pad);
    LinkedFile f;
    f.block_key = block.key;
    f.kind = std::string(e.take(4));
    f.version = e.u32();
    const std::uint8_t n = e.u8();
    f.id = std::string(e.take(n));
    const std::uint32_t chars = e.u32();
    if (chars > e.left() / 2) return fail(ErrorCode::Damaged, "an embedded file's name runs past its entry", e.offset());
    f.name = utf16be_to_utf8(e.take(std::uint64_t{chars} * 2));
    f.file_type = std::string(e.take(4));
    f.creator = std::string(e.take(4));
    const std::uint64_t data_len = e.u64();
    const bool has_open = e.u8() != 0;
    if (e.failed()) return fail(ErrorCode::Damaged, "an embedded file's entry is cut short", e.offset());
    if (has_open) {
      auto d = PELMORA_TRY(versioned_descriptor(e, limits));
      f.open_descriptor = std::move(d);
    }
    if (f.kind == "liFE") {
      auto d = PELMORA_TRY(versioned_descriptor(e, limits));
      f.link_descriptor = std::move(d);
    }
    if (f.kind == "liFD") {
      if (data_len > e.left()) return fail(ErrorCode::Damaged, "an embedded file's data runs past its entry", e.offset());
      f.data = {e.offset(), data_len};
    }
    f.entry = {entry_at, len};
    doc.linked_files.push_back(std::move(f));
  }
  return {};
}

}  // namespace psd::detail
