#include "document.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <utility>

#include "core/parallel_for.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "layers/compose.hpp"
#include "libraries.hpp"
#include "media/codec.hpp"
#include "media/color.hpp"
#include "media/resample.hpp"
#include "psd/facts.hpp"
#include "psd/phrases.hpp"
#include "psd/reader.hpp"
#include "resident_pages.hpp"
#include "typeset_faces/desktop_faces.hpp"

namespace lumara_cli {

namespace {

// The text's box (else its bounds, else its origin) through its transform, as left, top, width, height.
std::array<std::int64_t, 4> text_area(const psd::TextData& t) {
  const std::array<double, 4> b = t.box_bounds ? *t.box_bounds : t.bounds.value_or(std::array<double, 4>{});
  const auto& m = t.transform;
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const auto& [x, y] : {std::pair{b[0], b[1]}, {b[2], b[1]}, {b[2], b[3]}, {b[0], b[3]}}) {
    const double px = m.xx * x + m.yx * y + m.tx, py = m.xy * x + m.yy * y + m.ty;
    x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
  }
  const auto left = std::llround(x0), top = std::llround(y0);
  return {left, top, std::llround(x1) - left, std::llround(y1) - top};
}

// The box a smart object without stored pixels draws its embedded picture in, from its transform:
// the whole of it, as a layer's stored pixels keep the part past the canvas.
std::optional<std::array<std::int64_t, 4>> drawn_frame(const psd::Document& doc, const psd::Layer& l) {
  if (!layers::drawn_from_contents(l)) return std::nullopt;
  return layers::smart_object_box(*l.smart_object, doc.width, doc.height);
}

lumara::Layer describe_layer(const psd::Document& doc, const psd::Layer& l) {
  lumara::Layer out;
  out.id = psd::engine_id(l);
  out.name = l.name;
  out.kind = std::string(psd::kind_name(l.kind));
  if (l.kind != psd::LayerKind::Group) {
    if (l.rect.empty() && l.vector_mask && l.vector_mask->bounds)
      out.bounds = psd::bounds(*l.vector_mask->bounds);  // a shape or a shaped fill: its path
    else if (l.rect.empty() && (l.kind == psd::LayerKind::SolidFill || l.kind == psd::LayerKind::GradientFill ||
                                l.kind == psd::LayerKind::PatternFill))
      out.bounds = std::array<std::int64_t, 4>{0, 0, doc.width, doc.height};  // a fill covers the canvas
    else if (l.rect.empty() && l.text)
      out.bounds = text_area(*l.text);  // a text without stored pixels: its box, its bounds or its origin
    else if (const auto frame = drawn_frame(doc, l))
      out.bounds = *frame;  // a smart object without stored pixels: where its picture is drawn
    else
      out.bounds = psd::bounds(l.rect);
  }
  if (l.smart_object) out.frame_size = layers::smart_object_frame_size(*l.smart_object);
  out.visible = l.visible();
  out.opacity = l.opacity / 255.0;
  out.clipped = l.clipping;
  out.has_mask = l.mask.has_value() || l.vector_mask.has_value();
  if (l.text) out.text = lumara::TextSummary{l.text->primary_font(), l.text->primary_size(), l.text->text};
  for (const auto& c : l.children) out.children.push_back(describe_layer(doc, c));
  return out;
}

// Scalars of `text` from `from` that take `units` UTF-16 units; `from` moves past them.
std::size_t scalars_for_units(std::string_view text, std::size_t& from, std::uint32_t units) {
  std::size_t n = 0;
  std::uint32_t used = 0;
  while (used < units && from < text.size()) {
    const char32_t c = core::next_scalar(text, from);
    used += c > 0xFFFF ? 2 : 1;
    ++n;
  }
  return n;
}

// Right to left when the first letter with a direction is of a right-to-left script.
typeset::Direction direction_of(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = core::next_scalar(text, i);
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
      return typeset::Direction::RightToLeft;
    if (core::is_alphabetic(c)) return typeset::Direction::LeftToRight;
  }
  return typeset::Direction::LeftToRight;
}

typeset::Align align_of(std::int32_t justification) {
  switch (justification) {
    case 0: return typeset::Align::Left;
    case 1: return typeset::Align::Right;
    case 2: return typeset::Align::Center;
    default: return typeset::Align::Justify;
  }
}

std::uint8_t channel(double v) { return media::round_channel(std::clamp(v, 0.0, 255.0)); }

// Paragraph breaks as the file keeps them ("\n"), from CR, LF or CR LF.
std::string file_breaks(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i] == '\r' ? '\n' : text[i]);
  }
  return out;
}

std::optional<layers::Color8> colour8(const std::string& hex) {
  const auto rgb = media::hex_color_parse(hex);
  if (!rgb) return std::nullopt;
  return layers::Color8{rgb->r, rgb->g, rgb->b};
}

std::string refusal_of(const typeset::TypesetError& e) { return e.message(); }

// Whether a text the setter could not set is left out of the drawing, named, while the rest is
// drawn: its font is missing, or the fonts or the text libraries cannot be had.
bool text_left_out(const typeset::TypesetError& e) {
  using Kind = typeset::TypesetError::Kind;
  return e.kind == Kind::FontMissing || e.kind == Kind::Unavailable || e.kind == Kind::Fonts;
}

// What a run whose font is missing is set in when a family is given: the family's face of the
// style the font's name ends in ("the font Nowhere-Bold is not installed: set in Vazir Bold, the
// style its name gives"), or its nearest face where it has none of that style. Empty when the
// family has no face at all (the text is then not set, and the answer says so).
std::string named_face_note(const typeset::FontLibrary& fonts, std::string_view missing, std::string_view family,
                            const std::string& taken, const typeset::FaceStyle& named, std::string_view text) {
  const auto face = fonts.choose(taken, text);
  if (!face) return {};
  const std::string head = "the font " + std::string(missing) + std::string(psd::phrase::kFontSetInstead);
  const std::string set_in = face->face.family + " " + typeset::style_words(face->face.weight, face->face.italic);
  if (face->face.weight == named.weight && face->face.italic == named.italic)
    return head + "set in " + set_in + ", the style its name gives";
  return head + std::string(family) + " has no " + typeset::style_words(named.weight, named.italic) + " face, set in " +
         set_in + ", the nearest";
}

}  // namespace

lumara::DocumentInfo describe(const psd::Document& doc) {
  lumara::DocumentInfo info;
  info.width = doc.width;
  info.height = doc.height;
  info.mode = std::string(psd::mode_name(doc.mode));
  info.depth = doc.depth;
  info.resolution = doc.resolution_x;
  for (const auto& l : doc.layers) info.layers.push_back(describe_layer(doc, l));
  return info;
}

typeset::TextSpec text_spec(const psd::TextData& t) {
  typeset::TextSpec setting;
  setting.text = t.text;
  const std::size_t total = core::scalar_count(t.text);
  std::size_t at = 0, given = 0;
  for (const auto& s : t.styles) {
    typeset::StyleRun r;
    r.length = std::min(scalars_for_units(t.text, at, s.length), total - given);
    given += r.length;
    if (s.font >= 0 && static_cast<std::size_t>(s.font) < t.fonts.size())
      r.font = t.fonts[static_cast<std::size_t>(s.font)].postscript_name;
    else
      r.font = t.primary_font();
    r.size = s.size > 0 ? s.size : 12;
    if (s.color) r.colour = typeset::Colour{channel(s.color->r), channel(s.color->g), channel(s.color->b), 255};
    r.tracking = s.tracking.value_or(0);
    if (!s.auto_leading && s.leading) r.leading = *s.leading;
    r.faux_bold = s.faux_bold;
    r.faux_italic = s.faux_italic;
    setting.styles.push_back(std::move(r));
  }
  if (setting.styles.empty()) {
    typeset::StyleRun r;
    r.length = total;
    r.font = t.primary_font();
    setting.styles.push_back(std::move(r));
  }
  const typeset::Direction dir = direction_of(t.text);
  at = 0;
  given = 0;
  for (const auto& p : t.paragraphs) {
    typeset::ParagraphRun r;
    r.length = std::min(scalars_for_units(t.text, at, p.length), total - given);
    given += r.length;
    r.align = align_of(p.justification);
    r.direction = dir;
    setting.paragraphs.push_back(r);
  }
  if (setting.paragraphs.empty()) setting.paragraphs.push_back(typeset::ParagraphRun{total, dir == typeset::Direction::RightToLeft ? typeset::Align::Right : typeset::Align::Left, dir});
  if (t.box && t.box_bounds) {
    const auto& b = *t.box_bounds;
    setting.box = typeset::Box{b[0], b[1], b[2], b[3]};
  }
  const auto& m = t.transform;
  setting.transform = typeset::Affine{m.xx, m.xy, m.yx, m.yy, m.tx, m.ty};
  return setting;
}

Outcome<psd::TextData> box_text(const std::array<std::int64_t, 4>& box, std::string_view text, const std::string& font,
                                double size, const std::string& colour, std::string_view align) {
  if (box[2] <= 0 || box[3] <= 0) return core::unexpected(std::string("the text box must have a width and a height"));
  if (!(size > 0 && std::isfinite(size))) return core::unexpected(std::string("the size must be a positive number"));
  const auto c = colour8(colour);
  if (!c) return core::unexpected("\"" + colour + "\" is not a colour (#rrggbb)");
  std::int32_t justification = 0;
  if (align == "right") justification = 1;
  else if (align == "center") justification = 2;
  else if (align == "justify") justification = 3;
  else if (align != "left") return core::unexpected("\"" + std::string(align) + "\" is not an alignment");
  psd::TextData t;
  t.replace_text(file_breaks(text));
  t.transform.tx = double(box[0]);
  t.transform.ty = double(box[1]);
  t.box = true;
  t.box_bounds = std::array<double, 4>{0, 0, double(box[2]), double(box[3])};
  std::uint32_t units = 0;
  for (std::size_t i = 0; i < t.text.size();) units += core::next_scalar(t.text, i) > 0xFFFF ? 2 : 1;
  psd::StyleRun run;
  run.length = units;
  run.font = 0;
  run.size = size;
  run.color = psd::Color{double(c->r), double(c->g), double(c->b)};
  t.styles = {run};
  psd::ParagraphRun para;
  para.length = units;
  para.justification = justification;
  t.paragraphs = {para};
  t.fonts = {psd::FontRef{font, 0, 0, false}};
  return t;
}

// ---- the decoded size ----

namespace {

// Bytes of `r` at `bits` a sample, as a double so that no declared size wraps. A rectangle the
// reader refuses to decode (over its limits on a side or on pixels) takes nothing: its layer is
// refused with its own reason when its pixels are asked for.
double plane_bytes(const psd::Rect& r, unsigned bits) {
  const psd::Limits limits;
  if (r.empty() || r.width() > limits.max_side || r.height() > limits.max_side ||
      double(r.width()) * double(r.height()) > double(limits.max_pixels))
    return 0;
  return std::ceil(double(r.width()) * bits / 8.0) * double(r.height());
}

double layer_bytes(const psd::Document& doc, const psd::Layer& l) {
  double total = plane_bytes(l.rect, 32);  // the pixels as 8-bit RGBA
  for (const auto& ch : l.channels) {
    psd::Rect r = l.rect;
    if (ch.id == psd::kUserMask && l.mask) r = l.mask->rect;
    else if (ch.id == psd::kRealUserMask && l.mask) r = l.mask->real_rect.value_or(l.mask->rect);
    total += plane_bytes(r, doc.depth);
    if (ch.id == psd::kUserMask || ch.id == psd::kRealUserMask) total += plane_bytes(r, 8);
  }
  for (const auto& c : l.children) total += layer_bytes(doc, c);
  return total;
}

// Bytes in gibibytes (2^30 bytes), as the budget counts them.
std::string gigabytes(double bytes, int decimals = 1) {
  const double gib = bytes / double(std::uint64_t{1} << 30);
  char text[32];
  std::snprintf(text, sizeof text, "%.*f GiB", gib < 10 ? decimals : 0, gib);
  return text;
}

std::string refusal(std::uint32_t width, std::uint32_t height, std::uint16_t depth, std::uint64_t need) {
  // A need just past the limit is told to the hundredth, not as the limit's own figure.
  const std::string limit = gigabytes(double(kDecodedBudget));
  std::string needed = gigabytes(double(need));
  if (needed == limit) needed = gigabytes(double(need), 2);
  return "the document (" + std::to_string(width) + " x " + std::to_string(height) + " pixels, " + std::to_string(depth) +
         "-bit) would take " + needed + " of memory once decoded, over the engine's limit of " + limit;
}

std::string refusal(const psd::Document& doc, std::uint64_t need) { return refusal(doc.width, doc.height, doc.depth, need); }

std::uint64_t sum(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// The bytes of the 8-bit RGBA raster a text whose ink is `b` is drawn into: its ink, with the
// margin its soft edges are drawn with, cut to the canvas.
std::uint64_t text_raster_bytes(const typeset::Bounds& b, std::uint32_t width, std::uint32_t height) {
  const std::int64_t left = std::max<std::int64_t>(b.left - 2, 0), top = std::max<std::int64_t>(b.top - 2, 0);
  const std::int64_t right = std::min<std::int64_t>(b.right + 2, width), bottom = std::min<std::int64_t>(b.bottom + 2, height);
  if (right <= left || bottom <= top) return 0;
  return std::uint64_t(right - left) * std::uint64_t(bottom - top) * 4;
}

// The layers' planes and the canvas, without the patterns.
double planes_bytes(const psd::Document& doc) {
  double total = double(doc.width) * doc.height * 4;
  for (const auto& l : doc.layers) total += layer_bytes(doc, l);
  return total;
}

std::uint64_t saturated(double bytes) { return bytes >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(bytes); }

// The pictures the smart objects drawn from the files they embed keep on their nodes.
std::uint64_t contents_kept(const psd::Document& doc) {
  std::uint64_t kept = 0;
  psd::walk(doc.layers, [&](const psd::Layer& l, unsigned) { kept = sum(kept, layers::contents_cost(doc, l).kept); });
  return kept;
}

// The smart objects drawn from the files they embed: what their nodes keep, and the most making
// one takes besides.
double contents_bytes(const psd::Document& doc) {
  double kept = 0;
  std::uint64_t making = 0;
  psd::walk(doc.layers, [&](const psd::Layer& l, unsigned) {
    const layers::ContentsCost c = layers::contents_cost(doc, l);
    kept += double(c.kept);
    making = std::max(making, c.making - std::min(c.making, c.kept));
  });
  return kept + double(making);
}

}  // namespace

std::uint64_t decoded_bytes(const psd::Document& doc) {
  return saturated(planes_bytes(doc) + double(layers::pattern_bytes(doc)) + contents_bytes(doc));
}

std::uint64_t kept_drawing_bytes(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t bytes = std::uint64_t{width} * height * 4;
  return bytes <= kKeptDrawingMax ? bytes : 0;
}

namespace {

// The samples the document holds in memory: the planes that replaced layers' pixels.
std::uint64_t new_planes_bytes(const psd::Document& doc) {
  std::uint64_t n = 0;
  psd::walk(doc.layers, [&](const psd::Layer& l, unsigned) {
    if (l.new_pixels)
      for (const auto& c : *l.new_pixels) n = sum(n, c.samples.size());
  });
  return n;
}

bool holds_texts(const std::vector<layers::Node>& nodes) {
  return std::any_of(nodes.begin(), nodes.end(),
                     [](const layers::Node& n) { return n.kind == layers::NodeKind::Text || holds_texts(n.children); });
}

// What drawing the scene of a `width` x `height` document holds at most: the pictures its nodes
// hold, and either the canvas it draws into and its working pictures (what reading the layers left
// in the file takes among them) on as many threads as any machine draws it, so that a document
// opens or is refused alike everywhere, or, once drawn, the drawing (the one kept, where it is)
// and what writing it as a PNG holds; the full-size drawing kept; kEngineBytes, and
// kTextSetterBytes where it holds a text, shown or not.
// `stand_ins` are the pictures a scene made to count stands for without holding them (the smart
// objects' contents, which the drawing reads as it draws them and counts among its working
// pictures): held by the opened document all along, they are held while its drawing is written too.
std::uint64_t drawing_bytes(std::uint32_t width, std::uint32_t height, const layers::Scene& scene, std::uint64_t stand_ins = 0,
                            Written written = Written::Png) {
  const std::uint64_t canvas = std::uint64_t{width} * height * 4, nodes = layers::held_bytes(scene);
  const std::uint64_t kept = kept_drawing_bytes(width, height);
  const std::uint64_t drawing = sum(sum(nodes, canvas), layers::working_bytes(scene, {layers::kMaxThreads}));
  // A run's composite is written a row at a time from the drawing, once the scene is let go.
  const std::uint64_t writing = written == Written::Composite
                                    ? canvas
                                    : sum(sum(sum(nodes, stand_ins), kept > 0 ? 0 : canvas), media::png_writing_bytes(width, height, 4));
  const std::uint64_t own = kEngineBytes + (holds_texts(scene.nodes) ? kTextSetterBytes : 0);
  return sum(std::max(drawing, writing), sum(kept, own));
}

// What the document holds copied out of its file for as long as it is open: its resources, its
// global blocks (the patterns' among them, however large their tiles), and the contents a run put
// in its smart objects.
std::uint64_t resources_bytes(const psd::Document& doc) {
  std::uint64_t n = 0;
  for (const auto& r : doc.resources) n = sum(n, r.data.size());
  for (const auto& b : doc.global_blocks) n = sum(n, b.data.size());
  for (const auto& f : doc.linked_files) n = sum(n, f.new_data.size());
  return n;
}

// What making the document's scene takes for its own colour profile: the profile copied and
// decoded for each of the conversions made of it (to sRGB and back, for pictures and colours), let
// go once they are made. Measured: 7 to 8 times the profile's size for profiles of large tables,
// whose tables are all of it.
std::uint64_t profile_bytes(const psd::Document& doc) { return 8 * std::uint64_t{psd::icc_profile(doc).size()}; }

}  // namespace

std::uint64_t budget_bytes(const psd::Document& doc, const layers::PsdScene& scene, Written written) {
  const std::uint64_t drawing = drawing_bytes(doc.width, doc.height, scene.scene, contents_kept(doc), written);
  const std::uint64_t made = std::max(drawing, sum(profile_bytes(doc), kEngineBytes));
  return sum(sum(new_planes_bytes(doc), resources_bytes(doc)), sum(made, scene.making));
}

std::uint64_t resident_bytes(const psd::Document& doc) {
  return sum(sum(new_planes_bytes(doc), resources_bytes(doc)), kEngineBytes);
}

std::uint64_t stored_drawing_bytes(const psd::Document& doc, Written written) {
  const std::uint64_t decoded = decoded_bytes(doc);
  if (decoded > kDecodedBudget) return decoded;
  // A profile whose conversions could not be made within the budget is not read to count the rest.
  if (const std::uint64_t profile = profile_bytes(doc); profile > kDecodedBudget) return profile;
  const auto scene = layers::scene_to_count(doc);
  if (!scene) return sum(decoded, resources_bytes(doc));
  return budget_bytes(doc, *scene, written);
}

namespace {

// A text stored without pixels, which a session sets from its text when it first draws it.
bool set_when_drawn(const psd::Layer& l) { return l.text && !l.text->text.empty() && l.rect.empty(); }

// The raster such a text is set into, told from its box, sizes and characters.
std::uint64_t told_raster_bytes(const psd::TextData& t, std::uint32_t width, std::uint32_t height) {
  return text_raster_bytes(typeset::estimated_bounds(text_spec(t)), width, height);
}

// The bytes of rasters while they are drawn: each, and the largest once more.
std::uint64_t rasters_drawn(const std::map<std::uint64_t, std::uint64_t>& rasters) {
  std::uint64_t total = 0, largest = 0;
  for (const auto& [id, bytes] : rasters) total = sum(total, bytes), largest = std::max(largest, bytes);
  return sum(total, largest);
}

}  // namespace

std::uint64_t texts_to_set_bytes(const psd::Document& doc) {
  // Each layer id once, its first layer's, as a session sets them.
  std::map<std::uint64_t, std::uint64_t> rasters;
  std::set<std::uint64_t> seen;
  psd::walk(doc.layers, [&](const psd::Layer& l, unsigned) {
    if (seen.insert(psd::engine_id(l)).second && set_when_drawn(l))
      rasters[psd::engine_id(l)] = told_raster_bytes(*l.text, doc.width, doc.height);
  });
  return rasters_drawn(rasters);
}

namespace {

// The estimate of a document whose stored drawing takes `stored` bytes.
std::uint64_t estimate_of(const psd::Document& doc, std::uint64_t stored) {
  return stored > kDecodedBudget ? stored : sum(stored, texts_to_set_bytes(doc));
}

}  // namespace

std::uint64_t estimate_bytes(const psd::Document& doc) { return estimate_of(doc, stored_drawing_bytes(doc)); }

Outcome<void> within_canvas_limits(const psd::Document& doc) {
  const auto sized = [&](const std::string& what, const std::string& limit) -> Outcome<void> {
    return core::unexpected("the document (" + std::to_string(doc.width) + " x " + std::to_string(doc.height) + " pixels, " +
                            std::to_string(doc.depth) + "-bit) " + what + ", over the engine's limit of " + limit);
  };
  const std::string side = std::to_string(layers::kMaxSide) + " pixels a side";
  if (doc.height > layers::kMaxSide) return sized("is " + std::to_string(doc.height) + " pixels tall", side);
  if (doc.width > layers::kMaxSide) return sized("is " + std::to_string(doc.width) + " pixels wide", side);
  return {};
}

// A document that cannot be made a scene is estimated by its decoded pixels, and refused by its
// drawing, for its own reason.
Outcome<void> within_budget(const psd::Document& doc) {
  PELMORA_TRY(within_canvas_limits(doc));
  if (const std::uint64_t need = stored_drawing_bytes(doc); need > kDecodedBudget) return core::unexpected(refusal(doc, need));
  return {};
}

Outcome<void> fits_beside(const psd::Document& doc, std::uint64_t drawing, std::uint64_t besides) {
  const std::uint64_t need = sum(drawing, besides);
  if (need <= kDecodedBudget) return {};
  return core::unexpected(refusal(doc, need));
}

// ---- the open document ----

Outcome<OpenDocument> OpenDocument::from_file(psd::SourcePtr bytes) {
  auto doc = psd::read_document(std::move(bytes));
  if (!doc) return core::unexpected("the document cannot be read: " + doc.error().message);
  // Counted as `info` counts it, from the sizes the file declares, and refused before its scene
  // decodes anything (a fill's shape, the picture a smart object embeds).
  PELMORA_TRY(within_canvas_limits(*doc));
  // What counting and drawing it call of the libraries loaded when first called, loaded first.
  PELMORA_TRY(load_reading_libraries(*doc, /*drawn=*/true));
  const std::uint64_t stored = stored_drawing_bytes(*doc);
  if (const std::uint64_t need = estimate_of(*doc, stored); need > kDecodedBudget) return core::unexpected(refusal(*doc, need));
  OpenDocument d;
  d.file_ = std::make_shared<psd::Document>(std::move(*doc));
  d.stored_ = stored;
  // The layers' pixels stay in the file until a drawing reads them, at the drawing's own scale.
  auto scene = layers::scene_from_psd(std::shared_ptr<const psd::Document>(d.file_));
  if (!scene) return core::unexpected("the document cannot be drawn: " + scene.error().message());
  d.scene_ = std::move(*scene);
  // The texts stored without pixels are counted as they will be set, before any is drawn.
  d.index(d.file_->layers, {});
  PELMORA_TRY(d.fits({}));
  return d;
}

std::uint64_t OpenDocument::stored_bytes() const {
  if (!stored_) stored_ = stored_drawing_bytes(*file_);
  return *stored_;
}

std::uint64_t OpenDocument::session_pictures_bytes() const {
  std::uint64_t n = 0;
  for (const std::uint64_t id : session_pictures_) {
    const auto it = entries_.find(id);
    if (it == entries_.end()) continue;
    if (const layers::Node* node = this->node(it->second))
      n = sum(n, sum(sum(node->pixels.image.size_bytes(), node->smart.image.size_bytes()), node->mask ? node->mask->pixels.size() : 0));
  }
  return n;
}

std::uint64_t OpenDocument::budget_bytes_now(const Change& change) const {
  // The document's drawing as it is now: the file's as `info` counts it and the pictures the
  // session gave its layers (a blank document's: its canvas and what the session made).
  const std::uint64_t base = file_ ? sum(stored_bytes(), session_pictures_bytes()) : drawing_bytes(width(), height(), scene_.scene);
  std::map<std::uint64_t, std::uint64_t> rasters = pending_;
  for (const auto& [id, bytes] : change.rasters) rasters[id] = bytes;
  const std::uint64_t after = sum(base - std::min(base, change.freed), sum(change.held, rasters_drawn(rasters)));
  // What the request holds while it runs is held beside the document as it is before the change.
  if (change.passing == 0) return after;
  return std::max(after, sum(sum(base, rasters_drawn(pending_)), sum(change.held, change.passing)));
}

Outcome<void> OpenDocument::fits(const Change& change) const {
  const std::uint64_t need = budget_bytes_now(change);
  if (need <= kDecodedBudget) return {};
  return core::unexpected(refusal(width(), height(), file_ ? file_->depth : 8, need));
}

Outcome<void> OpenDocument::within_budget_or_undone(Entry& e, const layers::Node& before,
                                                    std::optional<std::uint8_t> flags_before) {
  auto f = fits({});
  if (f) return f;
  if (layers::Node* n = node(e)) *n = before;
  if (e.file && flags_before) e.file->flags = *flags_before, stored_.reset();
  return f;
}

Outcome<OpenDocument> OpenDocument::blank(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > layers::kMaxSide || height > layers::kMaxSide ||
      std::uint64_t{width} * height > layers::kMaxPixels)
    return core::unexpected("a document of " + std::to_string(width) + " x " + std::to_string(height) +
                            " pixels cannot be made");
  OpenDocument d;
  d.scene_.scene.width = width;
  d.scene_.scene.height = height;
  return d;
}

// The scene lists a layer list bottom first, one node for each layer (a kind it cannot draw is a
// node that draws nothing). Layers are indexed in tree order, so that an id given twice keeps its
// first layer.
void OpenDocument::index(std::vector<psd::Layer>& list, std::vector<std::size_t> parent) {
  std::vector<std::size_t> node_of(list.size());
  std::size_t drawn = 0;
  for (std::size_t i = list.size(); i-- > 0;) node_of[i] = drawn++;
  for (std::size_t i = 0; i < list.size(); ++i) {
    psd::Layer& l = list[i];
    Entry e;
    e.file = &l;
    e.drawn = true;
    if (e.drawn) {
      e.node = parent;
      e.node.push_back(node_of[i]);
    }
    const auto [at, fresh] = entries_.emplace(psd::engine_id(l), e);
    // A text stored without its pixels (writers that leave the drawing to the reader) is set from
    // its text when first drawn, not left blank.
    if (fresh && e.drawn && set_when_drawn(l)) {
      dirty_.push_back(at->first);
      pending_[at->first] = told_raster_bytes(*l.text, width(), height());
    }
    if (l.kind == psd::LayerKind::Group && e.drawn) index(l.children, e.node);
  }
}

std::uint64_t OpenDocument::next_id() const { return entries_.empty() ? 1 : entries_.rbegin()->first + 1; }

lumara::OpenedDocument OpenDocument::opened() const {
  lumara::OpenedDocument o;
  o.width = width();
  o.height = height();
  o.layers = static_cast<std::uint32_t>(std::min<std::size_t>(entries_.size(), UINT32_MAX));
  if (file_) o.warnings = file_->warnings;
  o.warnings.insert(o.warnings.end(), scene_.warnings.begin(), scene_.warnings.end());
  return o;
}

lumara::DocumentInfo OpenDocument::info() const {
  lumara::DocumentInfo info;
  if (file_) info = describe(*file_);
  else {
    info.width = width();
    info.height = height();
    info.mode = "RGB";
    info.depth = 8;
    info.resolution = 72;
  }
  info.memory = lumara::MemoryEstimate{budget_bytes_now(), kDecodedBudget};
  std::vector<lumara::Layer> made;
  for (const auto& m : made_) {
    lumara::Layer l;
    l.id = m->id;
    l.name = m->name;
    l.kind = m->kind;
    l.bounds = m->bounds;
    const auto& e = entries_.at(m->id);
    if (const layers::Node* n = node(e)) l.visible = n->visible;
    if (m->text) l.text = lumara::TextSummary{m->text->primary_font(), m->text->primary_size(), m->text->text};
    made.push_back(std::move(l));
  }
  info.layers.insert(info.layers.begin(), made.begin(), made.end());
  return info;
}

Outcome<OpenDocument::Entry*> OpenDocument::find(std::uint64_t id) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return core::unexpected("no layer has the id " + std::to_string(id));
  return &it->second;
}

const layers::Node* OpenDocument::node(const Entry& e) const {
  if (!e.drawn) return nullptr;
  const std::vector<layers::Node>* list = &scene_.scene.nodes;
  const layers::Node* n = nullptr;
  for (const std::size_t i : e.node) {
    if (i >= list->size()) return nullptr;
    n = &(*list)[i];
    list = &n->children;
  }
  return n;
}

layers::Node* OpenDocument::node(const Entry& e) {
  return const_cast<layers::Node*>(std::as_const(*this).node(e));
}

bool OpenDocument::has_text() const {
  return std::any_of(entries_.begin(), entries_.end(), [](const auto& kv) {
    const Entry& e = kv.second;
    return (e.file && e.file->text) || (e.made && e.made->text);
  });
}

psd::TextData* OpenDocument::text_of(Entry& e) {
  if (e.file && e.file->text) return &*e.file->text;
  if (e.made && e.made->text) return &*e.made->text;
  return nullptr;
}

Outcome<void> OpenDocument::set_visible(std::uint64_t id, bool visible) {
  auto e = PELMORA_TRY(find(id));
  std::optional<std::uint8_t> flags_before;
  if (e->file) {
    auto& flags = e->file->flags;
    flags_before = flags;
    flags = static_cast<std::uint8_t>(visible ? flags & ~2U : flags | 2U);
    stored_.reset();
  }
  if (layers::Node* n = node(*e); n && n->visible != visible) {
    // A layer shown draws its pictures again (its effects, a group's picture).
    const layers::Node before = *n;
    n->visible = visible;
    if (visible) PELMORA_TRY(within_budget_or_undone(*e, before, flags_before));
    changed();
  }
  return {};
}

Outcome<void> OpenDocument::select(std::uint64_t id) {
  PELMORA_TRY(find(id));
  selected_ = id;
  return {};
}

layers::Color8 OpenDocument::document_colour(layers::Color8 c) const {
  return scene_.scene.space ? scene_.scene.space->from_srgb(c) : c;
}

psd::Color OpenDocument::file_colour(layers::Color8 c) const {
  const layers::Color8 stored = scene_.scene.space ? scene_.scene.space->file_colour(c) : c;
  return psd::Color{double(stored.r), double(stored.g), double(stored.b)};
}

typeset::TextSpec OpenDocument::drawn_text_spec(const psd::TextData& t) const {
  typeset::TextSpec spec = text_spec(t);
  if (const auto* space = scene_.scene.space.get())
    for (std::size_t i = 0; i < spec.styles.size() && i < t.styles.size(); ++i)
      if (const auto& stored = t.styles[i].color) {
        const layers::Color8 c = layers::psd_colour(space, *stored);
        spec.styles[i].colour = typeset::Colour{c.r, c.g, c.b, spec.styles[i].colour.a};
      }
  return spec;
}

Outcome<void> OpenDocument::overlay_selected(const std::string& colour, double opacity_percent) {
  if (!selected_) return core::unexpected(std::string("no layer is selected"));
  const auto c = colour8(colour);
  if (!c) return core::unexpected("\"" + colour + "\" is not a colour (#rrggbb)");
  auto e = PELMORA_TRY(find(*selected_));
  layers::Node* n = node(*e);
  if (!n || n->kind == layers::NodeKind::Group) return core::unexpected(std::string("the selected layer cannot take a colour overlay"));
  const layers::Node before = *n;
  n->overlay = layers::ColorOverlay{document_colour(*c), std::clamp(opacity_percent, 0.0, 100.0) / 100.0,
                                    layers::BlendMode::Normal, true};
  PELMORA_TRY(within_budget_or_undone(*e, before, std::nullopt));
  changed();
  return {};
}

Outcome<void> OpenDocument::fill(std::uint64_t id, const std::string& colour) {
  const auto given = colour8(colour);
  if (!given) return core::unexpected("\"" + colour + "\" is not a colour (#rrggbb)");
  const auto c = document_colour(*given);
  auto e = PELMORA_TRY(find(id));
  layers::Node* n = node(*e);
  const auto refused = [&] { return core::unexpected("the layer " + std::to_string(id) + " is not a solid colour fill"); };
  if (!e->file || !e->file->solid_color || !n) return refused();
  const psd::Color before = *e->file->solid_color;
  e->file->solid_color = file_colour(*given);
  if (n->kind == layers::NodeKind::Fill) {
    n->fill_color = c;
  } else {
    // A shape with a stroke is drawn again from its settings in the new colour, a picture it then
    // holds: kept only within the budget.
    const layers::Node node_before = *n;
    std::string note;
    if (!layers::refill_stroked_shape(*file_, *e->file, *n, &note, scene_.scene.space.get())) {
      e->file->solid_color = before;
      return refused();
    }
    session_pictures_.insert(id);
    if (auto f = within_budget_or_undone(*e, node_before, std::nullopt); !f) {
      e->file->solid_color = before;
      return f;
    }
    if (!note.empty()) notes_[id] = std::move(note);
  }
  changed();
  return {};
}

Outcome<TextReport> OpenDocument::text_report(const typeset::FontLibrary& fonts, std::uint64_t id) {
  auto e = PELMORA_TRY(find(id));
  psd::TextData* t = text_of(*e);
  if (!t) return core::unexpected("the layer " + std::to_string(id) + " is not a text layer");
  const typeset::TextSpec setting = text_spec(*t);
  TextReport r;
  r.font = setting.styles.front().font;
  if (setting.box) r.box = std::array<double, 2>{setting.box->width(), setting.box->height()};
  auto layout = typeset::set_text(fonts, setting);
  if (!layout) {
    if (layout.error().kind != typeset::TypesetError::Kind::FontMissing) return core::unexpected(refusal_of(layout.error()));
    r.font_missing = true;
    return r;
  }
  r.notes = layout->notes();
  for (const auto& l : layout->lines())
    r.lines.push_back(nlohmann::json{{"x0", l.x0}, {"x1", l.x1}, {"end", l.end}, {"baseline", l.baseline},
                                     {"descent", l.descent}, {"shown", l.shown}});
  const auto b = layout->bounds();
  r.bounds = {b.left, b.top, b.right, b.bottom};
  return r;
}

// A change the setter refuses leaves the layer as it was, so that later drawings still succeed.
Outcome<TextReport> OpenDocument::change_text(const typeset::FontLibrary& fonts, std::uint64_t id,
                                              const std::function<void(psd::TextData&)>& change) {
  auto e = PELMORA_TRY(find(id));
  psd::TextData* t = text_of(*e);
  if (!t) return core::unexpected("the layer " + std::to_string(id) + " is not a text layer");
  psd::TextData before = *t;
  change(*t);
  const std::size_t queued = dirty_.size();
  dirty_.push_back(id);
  auto r = text_report(fonts, id);
  // The text is drawn again into a raster of its new ink, in place of the one it holds: a text
  // that would take the document over the budget is refused as well. A text whose font is
  // missing is not drawn, and takes no raster.
  std::uint64_t raster = 0;
  if (r && !r->font_missing) {
    raster = text_raster_bytes(typeset::Bounds{r->bounds[0], r->bounds[1], r->bounds[2], r->bounds[3]}, width(), height());
    const layers::Node* n = node(*e);
    if (auto f = fits({.freed = n ? n->pixels.image.size_bytes() : 0, .rasters = {{id, raster}}}); !f)
      r = core::unexpected(std::move(f.error()));
  }
  if (!r) {
    *t = std::move(before);
    dirty_.resize(queued);
    return r;
  }
  pending_[id] = raster;
  return r;
}

Outcome<TextReport> OpenDocument::edit_text(const typeset::FontLibrary& fonts, std::uint64_t id, const std::string& text) {
  // Another text takes the first run's style throughout; the same text keeps its runs.
  return change_text(fonts, id, [&](psd::TextData& t) { t.replace_text(file_breaks(text)); });
}

Outcome<std::vector<std::string>> OpenDocument::set_style(const typeset::FontLibrary& fonts, std::uint64_t id,
                                                           const std::optional<std::string>& font,
                                                           std::optional<double> size) {
  if (size && !(*size > 0 && std::isfinite(*size))) return core::unexpected(std::string("the size must be a positive number"));
  std::vector<std::string> named_faces;  // runs whose font is missing, set at the weight its name gives
  const auto changed = PELMORA_TRY(change_text(fonts, id, [&](psd::TextData& t) {
    if (font) {
      // Each run keeps its weight and slant: it takes the family's face nearest to its own face, or
      // for a font installed nowhere, to the style its name ends in ("Nowhere-Bold").
      const typeset::TextSpec before = text_spec(t);
      std::vector<psd::FontRef> refs;
      auto ref = [&](const std::string& name) {
        for (std::size_t i = 0; i < refs.size(); ++i)
          if (refs[i].postscript_name == name) return static_cast<std::int32_t>(i);
        refs.push_back(psd::FontRef{name, 0, 0, false});
        return static_cast<std::int32_t>(refs.size() - 1);
      };
      auto name_like = [&](const typeset::StyleRun& run, std::string_view text) {
        typeset::FaceStyle style;
        bool by_name = false;  // the style its name ends in
        if (const auto now = fonts.choose(run.font, text)) {
          style = {now->face.weight, now->face.italic};
        } else if (const auto named = typeset::face_style(run.font)) {
          style = *named;
          by_name = style != typeset::FaceStyle{};
        }
        const auto face = fonts.face_name(*font, style.weight, style.italic);
        if (!face) return *font;  // a face's own name, or a family installed nowhere: as given
        if (by_name)
          if (auto note = named_face_note(fonts, run.font, *font, *face, style, text);
              !note.empty() && std::find(named_faces.begin(), named_faces.end(), note) == named_faces.end())
            named_faces.push_back(std::move(note));
        return *face;
      };
      std::size_t from = 0;  // byte offset of the run in the text
      for (std::size_t i = 0; i < t.styles.size() && i < before.styles.size(); ++i) {
        std::size_t to = from;
        for (std::size_t n = 0; n < before.styles[i].length && to < t.text.size(); ++n) core::next_scalar(t.text, to);
        t.styles[i].font = ref(name_like(before.styles[i], std::string_view(t.text).substr(from, to - from)));
        from = to;
      }
      if (refs.empty()) ref(name_like(before.styles.front(), t.text));
      t.fonts = std::move(refs);
    }
    if (size) {
      // Sizes are given as the summary shows them: through the layer's transform.
      const double scale = std::sqrt(std::abs(t.transform.xx * t.transform.yy - t.transform.xy * t.transform.yx));
      for (auto& s : t.styles) s.size = *size / (scale > 0 ? scale : 1.0);
    }
  }));
  std::vector<std::string> warnings = std::move(named_faces);
  warnings.insert(warnings.end(), changed.notes.begin(), changed.notes.end());
  if (font && changed.font_missing)
    warnings.insert(warnings.begin(), "the font " + *font + " is installed nowhere: " + std::string(psd::phrase::kTextNotSet));
  return warnings;
}

Outcome<std::uint64_t> OpenDocument::create_text(const typeset::FontLibrary& fonts, const std::string& name,
                                                 const psd::TextData& text) {
  // A text the setter refuses is not made (a missing font is not a refusal: it shows when drawn),
  // nor one whose raster would take the document over the budget.
  std::uint64_t raster = 0;
  if (auto layout = typeset::set_text(fonts, text_spec(text)); !layout) {
    if (layout.error().kind != typeset::TypesetError::Kind::FontMissing) return core::unexpected(refusal_of(layout.error()));
  } else {
    raster = text_raster_bytes(layout->bounds(), width(), height());
    PELMORA_TRY(fits({.rasters = {{next_id(), raster}}}));
  }
  auto m = std::make_unique<Made>();
  m->id = next_id();
  m->name = name;
  m->kind = "Type";
  if (text.box_bounds) {
    const auto& b = *text.box_bounds;
    m->bounds = {std::llround(text.transform.tx + b[0]), std::llround(text.transform.ty + b[1]), std::llround(b[2] - b[0]),
                 std::llround(b[3] - b[1])};
  }
  m->text = text;
  for (auto& run : m->text->styles)
    if (run.color) run.color = file_colour({channel(run.color->r), channel(run.color->g), channel(run.color->b)});
  layers::Node n;
  n.name = name;
  n.kind = layers::NodeKind::Text;
  const std::uint64_t id = add_made(std::move(m), std::move(n));
  dirty_.push_back(id);
  if (raster) pending_[id] = raster;
  return id;
}

std::uint64_t OpenDocument::add_made(std::unique_ptr<Made> made, layers::Node node) {
  changed();
  scene_.scene.nodes.push_back(std::move(node));
  Entry e;
  e.made = made.get();
  e.node = {scene_.scene.nodes.size() - 1};
  e.drawn = true;
  const std::uint64_t id = made->id;
  entries_.emplace(id, e);
  session_pictures_.insert(id);
  made_.insert(made_.begin(), std::move(made));
  return id;
}

Outcome<std::uint64_t> OpenDocument::place(const std::string& name, const media::Image& picture) {
  if (picture.empty()) return core::unexpected(std::string("the picture is empty"));
  // The picture covers the canvas, centred, keeping its proportions.
  const double scale = std::max(double(width()) / picture.width(), double(height()) / picture.height());
  const auto w = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(picture.width() * scale)));
  const auto h = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(picture.height() * scale)));
  const media::PictureSpace into = pictures();
  if (picture.depth() != into.depth || (picture.depth() == 16 && picture.channels() != 4))
    return core::unexpected(std::string("the picture is not in the document's colours"));
  // The layer holds the picture at its placed size, already in the document's colours; it is held
  // beside the picture while it is resized.
  const std::uint64_t sample = into.depth / 8U;
  const std::uint64_t placed = std::uint64_t{w} * h * 4 * sample, given = std::uint64_t{picture.width()} * picture.height() * 4 * sample;
  const bool resized = w != picture.width() || h != picture.height();
  PELMORA_TRY(fits({.held = placed, .freed = 0, .rasters = {}, .passing = resized ? given : 0}));
  media::Image rgba = picture.channels() == 4 ? picture : media::convert(picture, 4);
  // Enlarged, the picture is stretched between its texels' centres, its edge texels held out to the
  // canvas's edges, as a frame draws a picture larger than it is; shrunk, it is filtered.
  if (resized) rgba = media::resize(rgba, w, h, scale > 1 ? media::Filter::Triangle : media::Filter::Lanczos3);
  auto m = std::make_unique<Made>();
  m->id = next_id();
  m->name = name;
  m->kind = "Pixel";
  m->bounds = {0, 0, width(), height()};
  layers::Node n;
  n.name = name;
  n.kind = layers::NodeKind::Pixel;
  n.pixels = layers::Placed{-static_cast<std::int64_t>((w - width()) / 2), -static_cast<std::int64_t>((h - height()) / 2),
                            std::move(rgba)};
  return add_made(std::move(m), std::move(n));
}

Outcome<void> OpenDocument::set_dirty_texts(const FontsWhenNeeded& library) {
  if (dirty_.empty()) return {};
  std::sort(dirty_.begin(), dirty_.end());
  dirty_.erase(std::unique(dirty_.begin(), dirty_.end()), dirty_.end());
  // Where the fonts or the text libraries cannot be had (no room left to load them, or they ended
  // for want of memory), each text is named as not drawn and the rest of the document is drawn.
  const auto lib_or = library();
  const typeset::FontLibrary* lib = lib_or ? *lib_or : nullptr;
  const auto not_set = [](const std::string& why) { return why + "; " + std::string(psd::phrase::kTextNotDrawn); };
  // Every text is laid out first, and the rasters their ink takes counted with the rest of the
  // document before any is drawn: texts the budget has no room for are refused, and nothing drawn.
  struct Setting {
    std::uint64_t id = 0;
    layers::Node* node = nullptr;
    psd::TextData* text = nullptr;
    std::string label;
    std::optional<typeset::TypesetResult<typeset::TextLayout>> layout;
  };
  std::vector<Setting> settings;
  Change setting_all;
  for (const std::uint64_t id : dirty_) {
    auto e = find(id);
    if (!e) continue;
    Setting s{id, node(**e), text_of(**e), {}, std::nullopt};
    if (!s.node || !s.text) continue;
    s.label = "layer \"" + ((*e)->file ? (*e)->file->name : (*e)->made->name) + "\": ";
    s.layout = lib ? typeset::set_text(*lib, drawn_text_spec(*s.text))
                   : typeset::TypesetResult<typeset::TextLayout>(core::unexpected(typeset::TypesetError::unavailable(lib_or.error())));
    if (!*s.layout && !text_left_out(s.layout->error())) return core::unexpected(refusal_of(s.layout->error()));
    setting_all.rasters[id] = *s.layout ? text_raster_bytes((*s.layout)->bounds(), width(), height()) : 0;
    setting_all.freed = sum(setting_all.freed, s.node->pixels.image.size_bytes());
    settings.push_back(std::move(s));
  }
  PELMORA_TRY(fits(setting_all));
  changed();
  for (Setting& s : settings) {
    layers::Node* n = s.node;
    psd::TextData* t = s.text;
    const std::uint64_t id = s.id;
    const std::string& label = s.label;
    n->pixels = {};
    session_pictures_.insert(id);
    notes_.erase(id);
    pending_.erase(id);
    auto& layout = *s.layout;
    if (!layout) {
      // A text whose font is missing, or that the text libraries cannot set, is not drawn, and the
      // drawing says so.
      notes_[id] = label + not_set(layout.error().kind == typeset::TypesetError::Kind::FontMissing
                                       ? "the font " + t->primary_font() + std::string(psd::phrase::kFontNotInstalled)
                                       : "it cannot be set (" + layout.error().message() + ")");
      continue;
    }
    // The setter lays text out in horizontal lines without a warp.
    std::vector<std::string> how = layout->notes();
    const auto* warp = t->warp.find("warpStyle");
    if (!t->horizontal) how.insert(how.begin(), std::string(psd::phrase::kTextInHorizontalLines));
    else if (warp && !warp->enum_value.empty() && warp->enum_value != "warpNone")
      how.insert(how.begin(), std::string(psd::phrase::kTextWithoutWarp));
    if (!how.empty()) {
      std::string joined;
      for (const auto& h : how) joined += (joined.empty() ? "" : "; ") + h;
      notes_[id] = label + joined;
    }
    // Only the text's ink (with a margin for its soft edges) is drawn, not the whole canvas.
    const typeset::Bounds b = layout->bounds();
    const std::int64_t left = std::max<std::int64_t>(b.left - 2, 0), top = std::max<std::int64_t>(b.top - 2, 0);
    const std::int64_t right = std::min<std::int64_t>(b.right + 2, width()), bottom = std::min<std::int64_t>(b.bottom + 2, height());
    if (right <= left || bottom <= top) continue;
    const auto w = static_cast<std::uint32_t>(right - left), h = static_cast<std::uint32_t>(bottom - top);
    auto raster = typeset::draw(*layout, w, h, typeset::Affine{1, 0, 0, 1, double(-left), double(-top)});
    if (!raster && raster.error().kind == typeset::TypesetError::Kind::Unavailable) {
      notes_[id] = label + not_set("it cannot be drawn (" + raster.error().message() + ")");
      continue;
    }
    if (!raster) return core::unexpected(refusal_of(raster.error()));
    n->pixels = layers::from_premultiplied(left, top, raster->width, raster->height, raster->rgba);
  }
  dirty_.clear();
  return {};
}

namespace {

// The pixels where two pictures of the same size and layout differ, as a rectangle: none when
// they are the same.
std::optional<media::PixelRect> changed_rect(const media::Image& before, const media::Image& now) {
  const std::size_t row = before.row_bytes(), px = before.channels();
  std::uint32_t top = now.height(), bottom = 0;
  std::size_t left = row, right = 0;
  for (std::uint32_t y = 0; y < now.height(); ++y) {
    const std::uint8_t* a = before.row(y);
    const std::uint8_t* b = now.row(y);
    if (std::memcmp(a, b, row) == 0) continue;
    top = std::min(top, y);
    bottom = y + 1;
    std::size_t lo = 0, hi = row;
    while (lo < left && a[lo] == b[lo]) ++lo;
    while (hi > right && a[hi - 1] == b[hi - 1]) --hi;
    left = std::min(left, lo);
    right = std::max(right, hi);
  }
  if (bottom == 0) return std::nullopt;
  const auto x0 = static_cast<std::uint32_t>(left / px), x1 = static_cast<std::uint32_t>((right + px - 1) / px);
  return media::PixelRect{x0, top, x1 - x0, bottom - top};
}

// The outputs [first, last) of `in` samples shrunk to `out` (Lanczos 3) whose filter reaches the
// samples [lo, hi), with a sample to spare on each side.
std::pair<std::uint32_t, std::uint32_t> outputs_reaching(std::uint32_t in, std::uint32_t out, std::uint32_t lo,
                                                         std::uint32_t hi) {
  const double scale = double(in) / out, support = 3.0 * std::max(1.0, scale);
  const double first = std::floor((lo - support) / scale - 0.5) - 1, last = std::ceil((hi + support) / scale - 0.5) + 2;
  return {static_cast<std::uint32_t>(std::clamp(first, 0.0, double(out))),
          static_cast<std::uint32_t>(std::clamp(last, 0.0, double(out)))};
}

// Outputs [x0, x1) × [y0, y1) of `full` shrunk to w × h (Lanczos 3, as the layers' previews that
// are shrunk from the full-size drawing) written into `out`, in bands of rows over up to `threads`
// threads: each band the window of its rows, the same samples as the whole picture shrunk at once.
// Two bands a thread, so that one held up by the machine's other work delays little (each band
// works out its filter again, and reads again the few rows it shares with the band above).
void shrink_part_into(const media::Image& full, std::uint32_t w, std::uint32_t h, std::uint32_t x0, std::uint32_t x1,
                 std::uint32_t y0, std::uint32_t y1, unsigned threads, media::Image& out) {
  constexpr std::uint32_t kBandRows = 32;
  const std::uint32_t rows = y1 - y0;
  const std::uint32_t bands = std::clamp<std::uint32_t>(rows / kBandRows, 1, 2 * core::threads_to_use(threads));
  core::in_parallel(bands, threads, [&](std::size_t b) {
    const auto first = static_cast<std::uint32_t>(y0 + std::uint64_t{rows} * b / bands);
    const auto last = static_cast<std::uint32_t>(y0 + std::uint64_t{rows} * (b + 1) / bands);
    const media::Image part = media::resize_window(full, {w, h, x0, first, x1 - x0, last - first}, media::Filter::Lanczos3);
    for (std::uint32_t y = 0; y < part.height(); ++y) std::memcpy(out.at(x0, first + y), part.row(y), part.row_bytes());
  });
}

// `full` shrunk to w × h. With `before` (the preview of a drawing that differs from `full` in
// `changed` alone), that preview with only the outputs whose filter reaches `changed` shrunk again
// (the whole picture shrunk where they are most of it).
media::Image shrink(const media::Image& full, std::uint32_t w, std::uint32_t h, unsigned threads,
                    const media::Image* before = nullptr, std::optional<media::PixelRect> changed = std::nullopt) {
  if (before && changed) {
    const auto [x0, x1] = outputs_reaching(full.width(), w, changed->x, changed->x + changed->width);
    const auto [y0, y1] = outputs_reaching(full.height(), h, changed->y, changed->y + changed->height);
    if (std::uint64_t{x1 - x0} * (y1 - y0) * 4 <= std::uint64_t{w} * h * 3) {
      media::Image out = *before;
      if (x0 < x1 && y0 < y1) shrink_part_into(full, w, h, x0, x1, y0, y1, threads, out);
      return out;
    }
  }
  return media::resize(full, w, h, media::Filter::Lanczos3, threads);
}

}  // namespace

Outcome<OpenDocument::Drawn> OpenDocument::draw(const FontsWhenNeeded& library, std::optional<std::uint32_t> long_side,
                                                 unsigned threads) {
  PELMORA_TRY(set_dirty_texts(library));
  const layers::Scene& scene = scene_.scene;
  const layers::ComposeOptions options{.threads = threads};
  const auto failed = [](const layers::LayersError& e) -> Outcome<Drawn> { return core::unexpected(e.message()); };
  const auto shared = [](media::Image&& img) -> Drawn { return std::make_shared<const media::Image>(std::move(img)); };
  // The file's pages the drawing reads are given back as it goes.
  std::optional<ResidentPagesGivenBack> given_back;
  if (file_ && file_->source) given_back.emplace(*file_->source);
  // A preview drawn at its own scale does not draw the canvas at full size.
  if (long_side && !layers::preview_uses_full_drawing(scene, *long_side)) {
    auto img = layers::compose_preview(scene, *long_side, options);
    if (!img) return failed(img.error());
    return shared(std::move(*img));
  }
  Drawn full = drawn_;
  if (!full) {
    auto img = layers::compose(scene, options);
    if (!img) return failed(img.error());
    full = shared(std::move(*img));
    if (full->size_bytes() <= kept_drawing_bytes(width(), height())) drawn_ = full;
  }
  given_back.reset();
  if (!long_side) return full;
  const auto size = layers::preview_size(width(), height(), *long_side);
  if (size.width == full->width() && size.height == full->height()) return full;
  Drawn preview;
  if (shrunk_ && shrunk_->preview->width() == size.width && shrunk_->preview->height() == size.height &&
      shrunk_->full->width() == full->width() && shrunk_->full->height() == full->height() &&
      shrunk_->full->channels() == full->channels()) {
    const auto changed = shrunk_->full == full ? std::nullopt : changed_rect(*shrunk_->full, *full);
    preview = changed ? shared(shrink(*full, size.width, size.height, threads, shrunk_->preview.get(), changed))
                      : shrunk_->preview;
  } else {
    preview = shared(shrink(*full, size.width, size.height, threads));
  }
  // Kept for the next preview while the budget has room for the drawing and the preview besides.
  shrunk_.reset();
  const Change keeping{.held = full->size_bytes() + preview->size_bytes(), .freed = 0, .rasters = {}, .passing = 0};
  if (full->size_bytes() <= kept_drawing_bytes(width(), height()) && fits(keeping))
    shrunk_ = Shrunk{full, preview};
  return preview;
}

std::vector<std::string> OpenDocument::draw_warnings() const {
  std::vector<std::string> out;
  for (const auto& [id, why] : notes_) out.push_back(why);
  return out;
}

}  // namespace lumara_cli
