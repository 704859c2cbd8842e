// Whether a parsed manifest may be used for a brand, its binding to the engine's document, and the
// questions of the template commands about canvases and open slots.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/text.hpp"
#include "json/engine.hpp"
#include "lumara/layers.hpp"
#include "media/geometry.hpp"
#include "template/checks.hpp"
#include "template/project.hpp"
#include "typeset_faces/desktop_faces.hpp"

namespace tmpl {

namespace {

using K = ManifestError::Kind;

// Decides whether a parsed manifest may be used and ties it to the engine's view of its document.
// `manifest_unusable_reason` judges the manifest's own data and stops at the first failing test;
// `check_manifest_usable` reduces that answer to an error kind. `bind_manifest_to_document` does
// not repeat those tests: it compares two inspections of the document and turns the layer ids of
// the first into paths and ids of the second. The remaining functions answer separate questions
// about canvases, font faces and open slots, and no state is kept between calls.
core::Unexpected<ManifestError> fail(K k) { return core::unexpected(ManifestError{k}); }

bool blank(std::string_view s) { return core::trim_white_space(s).empty(); }
bool blank_or_none(const std::optional<std::string>& s) { return !s || blank(*s); }

// A substitute font counts only when it is named and its visual check has passed. A blank
// PostScript name fails whatever the status says.
bool resolved(const ManifestFontsItem& f) {
  if (blank(f.postscript_name)) return false;
  switch (f.status) {
    case ManifestFontsItemStatus::Bundled: case ManifestFontsItemStatus::BrandKit: return true;
    case ManifestFontsItemStatus::Missing: return false;
    case ManifestFontsItemStatus::Substitute:
      return f.visual_check == ManifestFontsItemVisualCheck::Passed && !blank_or_none(f.substitute);
  }
  // Reached only by a status value outside the enumerators, which counts as unresolved.
  return false;
}

bool within(std::int64_t a, std::int64_t b, std::int64_t tolerance) { return std::llabs(a - b) <= tolerance; }

// Ratios are compared by cross-multiplying, which keeps them in whole numbers. The tolerance
// equals the factor on the width, so the width may be off by one pixel: for 4:5, 1081x1350 gives
// 5405 against 5400 and passes, while 1082x1350 differs by 10 and fails.
bool format_fits(ManifestFormatsItem f, std::int64_t w, std::int64_t h) {
  const bool p45 = within(5 * w, 4 * h, 5);
  const bool p11 = within(w, h, 1);
  switch (f) {
    case ManifestFormatsItem::Post4x5: return p45;
    case ManifestFormatsItem::Post1x1: return p11;
    case ManifestFormatsItem::Story9x16: return within(16 * w, 9 * h, 16);
    case ManifestFormatsItem::CarouselCover: case ManifestFormatsItem::CarouselPage: return p45 || p11;
    case ManifestFormatsItem::Pin2x3: return within(3 * w, 2 * h, 3);
    case ManifestFormatsItem::WebCover: return true;
  }
  return false;
}

// The colour-mode name compared without regard to ASCII case, lengths equal.
bool mode_matches(std::string_view mode, ManifestSourceColorMode expected) {
  // Only `mode` is lowered, so the enum's text has to be lower case for a match.
  const std::string_view name = enum_text(expected);
  if (mode.size() != name.size()) return false;
  for (std::size_t i = 0; i < mode.size(); ++i) {
    char c = mode[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

bool same_facts(const lumara::DocumentInfo& d, std::uint64_t w, std::uint64_t h, std::uint64_t depth,
                ManifestSourceColorMode mode) {
  return d.width == w && d.height == h && d.depth == depth && mode_matches(d.mode, mode);
}

bool is_fill_kind(std::string_view kind) { return kind == "Fill" || kind == "Solid Color" || kind == "Solid Color Fill"; }

// Stops at the first repeated id. An id that occurs twice could not say which layer a slot means.
bool unique_ids(const std::vector<lumara::LayerEntry>& flat) {
  std::unordered_set<std::uint64_t> ids;
  ids.reserve(flat.size());
  for (const auto& e : flat) {
    if (!ids.insert(e.layer->id).second) return false;
  }
  return true;
}

// The removed layers' paths; a layer lies in one when one of them is a prefix of its path.
struct Removed {
  std::set<lumara::LayerPath> paths;
  // Tries the prefixes of `p` from the root down, the full path included, so a removed layer
  // covers itself. With {1,0} removed, {1,0} and {1,0,3} are covered and {1,2} is not.
  bool covers(const lumara::LayerPath& p) const {
    if (paths.empty()) return false;
    lumara::LayerPath prefix;
    prefix.reserve(p.size());
    for (const std::size_t i : p) {
      prefix.push_back(i);
      if (paths.count(prefix)) return true;
    }
    return false;
  }
};

}  // namespace

// The order of the tests decides which reason is reported when several apply: readiness first,
// then licence, fonts, reference render and sizes. An empty result means the manifest is usable.
std::optional<UnusableReason> manifest_unusable_reason(const Manifest& m, std::string_view tenant_id,
                                                       std::string_view brand_id) {
  auto refused = [](K kind, std::string_view check, const std::string& font = {}) {
    return std::optional<UnusableReason>(UnusableReason{kind, std::string(check), font});
  };
  // Looked up before the readiness checks because two refusals report it: a failed fonts check and
  // the later test of the font list itself.
  const auto unresolved = std::find_if(m.fonts.begin(), m.fonts.end(), [](const auto& f) { return !resolved(f); });
  const std::string font = unresolved == m.fonts.end() ? std::string() : unresolved->family.value_or(unresolved->postscript_name);
  const auto& r = m.readiness;
  for (const auto& c : r.checks) {
    if (c.passed) continue;
    const bool fonts = c.id == ManifestReadinessChecksItemId::FontsResolved;
    return refused(K::NotReady, pjson::to_value(c.id).get<std::string>(), fonts ? font : std::string());
  }
  // The loop above passes over a list that is too short, so the count is tested as well.
  // `build_manifest` writes six checks; adding one there means changing this number.
  if (r.status != ManifestReadinessStatus::Ready || r.checks.size() != 6) return refused(K::NotReady, "status");
  if (blank_or_none(r.reviewed_by)) return refused(K::NotReady, "reviewer");
  // Tenant and brand must be given even for a cleared licence, where they are not compared with
  // anything.
  if (blank(m.license.evidence) || tenant_id.empty() || brand_id.empty()) return refused(K::NotReady, "license");
  switch (m.license.status) {
    case ManifestLicenseStatus::Cleared: break;
    case ManifestLicenseStatus::BrandPrivate:
      // A scope missing from the manifest compares unequal to the id given, so a private licence
      // without scopes is refused too.
      if (m.license.brand_scope != tenant_id || m.license.business_scope != brand_id)
        return refused(K::ScopeMismatch, "scope");
      break;
    case ManifestLicenseStatus::Blocked: return refused(K::NotReady, "license");
  }
  // The recorded checks may say the fonts are resolved while the font list says otherwise; the
  // list decides.
  if (unresolved != m.fonts.end()) return refused(K::FontsUnresolved, "fonts_resolved", font);
  const auto& ref = m.reference_render;
  // The render must belong to this source and this revision, so raising the revision calls for a
  // new render. The difference is tested as "not at most 0.02" because NaN would get past a plain
  // "greater than 0.02".
  if (!ref || ref->engine != ManifestReferenceRenderEngine::Lumara || ref->engine_version != kRequiredEngineVersion ||
      ref->source_sha256 != m.source.sha256 || ref->manifest_revision != m.revision || !(ref->diff_vs_composite <= 0.02))
    return refused(K::NotReady, "reference_render");
  // Sides beyond the schema's bounds could overflow the products; such a manifest never fits.
  constexpr std::uint64_t kMaxSide = 1ULL << 40;
  if (m.source.width > kMaxSide || m.source.height > kMaxSide) return refused(K::NotReady, "format_size");
  const auto w = static_cast<std::int64_t>(m.source.width);
  const auto h = static_cast<std::int64_t>(m.source.height);
  for (const auto f : m.formats) {
    if (!format_fits(f, w, h)) return refused(K::NotReady, "format_size");
  }
  return std::nullopt;
}

// Returns nothing when the faces include one close enough to the style `font` asks for, otherwise
// the words of the style asked for. An empty face list gives those words as well.
std::optional<std::string> stand_in_lacks_face(std::string_view font, const std::vector<std::string>& faces) {
  const typeset::FaceStyle asked = typeset::face_style(font).value_or(typeset::FaceStyle{});
  std::optional<typeset::FaceStyle> nearest;
  // Pairs compare slant first and weight second. If an italic of weight 700 is asked for, an
  // italic of 400 (false, 300) is nearer than an upright of 700 (true, 0).
  const auto distance = [&](const typeset::FaceStyle& f) { return std::pair(f.italic != asked.italic, std::abs(f.weight - asked.weight)); };
  for (const std::string& style : faces) {
    // The style words read after a family's name, as they end a face's name.
    const typeset::FaceStyle face = typeset::face_style("Face " + style).value_or(typeset::FaceStyle{});
    if (!nearest || distance(face) < distance(*nearest)) nearest = face;
  }
  constexpr int kWeightStep = 100;
  // One weight step either way is accepted: 600 can serve for 700, but 400 cannot.
  if (nearest && nearest->italic == asked.italic && std::abs(nearest->weight - asked.weight) <= kWeightStep)
    return std::nullopt;
  return typeset::style_words(asked.weight, asked.italic);
}

ManifestResult<void> check_manifest_usable(const Manifest& m, std::string_view tenant_id, std::string_view brand_id) {
  if (auto reason = manifest_unusable_reason(m, tenant_id, brand_id)) return fail(reason->kind);
  return {};
}

// The manifest's layer ids are those of `first`; the ids and paths in the result are those of
// `second`. The trees must therefore agree entry by entry before an index found in one is used in
// the other.
ManifestResult<ManifestBinding> bind_manifest_to_document(const Manifest& m, std::string_view source_sha256,
                                                          const lumara::DocumentInfo& first,
                                                          const lumara::DocumentInfo& second) {
  const auto& src = m.source;
  // The first inspection is held against the manifest and the second against the first, so both
  // end up agreeing with the manifest.
  if (source_sha256 != src.sha256 || !same_facts(first, src.width, src.height, src.depth, src.color_mode))
    return fail(K::SourceMismatch);
  if (!same_facts(second, first.width, first.height, first.depth, src.color_mode)) return fail(K::SourceMismatch);

  const auto flat1 = lumara::flatten_layers(first);
  const auto flat2 = lumara::flatten_layers(second);
  // The entry of each id's first layer in tree order.
  std::unordered_map<std::uint64_t, std::size_t> by_id;
  by_id.reserve(flat1.size());
  for (std::size_t i = 0; i < flat1.size(); ++i) by_id.emplace(flat1[i].layer->id, i);
  // Gives the index in the flattened tree, or -1 for an id the first inspection does not have.
  // Callers must test the sign before indexing.
  auto entry_of = [&](std::uint64_t id) -> long {
    const auto it = by_id.find(id);
    return it == by_id.end() ? -1 : static_cast<long>(it->second);
  };

  // Entries that may be a Pixel layer in the first inspection and a Smart Object in the second:
  // those of image slots declared as Pixel. Unknown ids are passed over here and refused when the
  // slots are bound.
  std::unordered_set<std::size_t> convertible;
  for (const Slot& s : m.slots) {
    if (s.kind != SlotKind::Pixel || !is_image_slot(s)) continue;
    if (const long e = entry_of(s.native_layer_id); e >= 0) convertible.insert(static_cast<std::size_t>(e));
  }
  // Equal sizes let the loop below index both lists with one counter.
  if (flat1.size() != flat2.size()) return fail(K::LayerMismatch);
  for (std::size_t i = 0; i < flat1.size(); ++i) {
    const auto& a = flat1[i];
    const auto& b = flat2[i];
    if (a.path != b.path || a.layer->name != b.layer->name) return fail(K::LayerMismatch);
    // The change of kind is accepted in this direction only; a Smart Object that became Pixel is a
    // mismatch.
    if (a.layer->kind != b.layer->kind &&
        !(a.layer->kind == "Pixel" && b.layer->kind == "Smart Object" && convertible.count(i)))
      return fail(K::LayerMismatch);
  }
  if (!unique_ids(flat1) || !unique_ids(flat2)) return fail(K::LayerMismatch);

  // With equal trees, the layer at a path of the first inspection is the second's entry of the same index.
  Removed removed;
  std::vector<std::uint64_t> hidden;
  hidden.reserve(m.remove_layers.size());
  for (const auto& r : m.remove_layers) {
    const long e = entry_of(r.native_layer_id);
    if (e < 0) return fail(K::LayerMismatch);
    // The path comes from the first tree and the id from the second, whose ids are the ones handed
    // out.
    removed.paths.insert(flat1[static_cast<std::size_t>(e)].path);
    hidden.push_back(flat2[static_cast<std::size_t>(e)].layer->id);
  }

  // Holds views into the manifest's strings, which outlive this set. A layer may name its font by
  // PostScript name or by family.
  std::unordered_set<std::string_view> font_names;
  for (const auto& f : m.fonts) {
    font_names.insert(f.postscript_name);
    if (f.family) font_names.insert(*f.family);
  }
  for (const auto& e : flat1) {
    // The font of a removed layer does not matter, since that layer is to be hidden.
    if (!e.layer->text || removed.covers(e.path)) continue;
    if (!font_names.count(e.layer->text->font)) return fail(K::FontsUnresolved);
  }

  ManifestBinding out;
  out.slot_bindings.reserve(m.slots.size());
  for (const Slot& s : m.slots) {
    const long e = entry_of(s.native_layer_id);
    if (e < 0) return fail(K::LayerMismatch);
    const auto& entry = flat2[static_cast<std::size_t>(e)];
    // The kind is tested on the second inspection's layer, so a converted layer is judged by its
    // new kind. A slot inside a removed layer would be hidden along with it.
    if (removed.covers(entry.path) || !layer_kind_matches(s.kind, *entry.layer)) return fail(K::LayerMismatch);
    out.slot_bindings.push_back(SlotBinding{s.id, entry.path, entry.layer->id, s.role});
  }
  out.recolor_targets.reserve(m.recolor.size());
  for (const auto& r : m.recolor) {
    const long e = entry_of(r.native_layer_id);
    if (e < 0) return fail(K::LayerMismatch);
    const auto& entry = flat2[static_cast<std::size_t>(e)];
    if (removed.covers(entry.path)) return fail(K::LayerMismatch);
    // The Fill method needs a layer that is itself a fill; other methods are not limited by layer
    // kind here.
    if (r.method == ManifestRecolorItemMethod::Fill && !is_fill_kind(entry.layer->kind)) return fail(K::LayerMismatch);
    out.recolor_targets.push_back(RecolorTarget{entry.layer->id, r.palette_key, r.method});
  }
  out.hidden_layer_ids = std::move(hidden);
  return out;
}

// Fits when the part of the source that is kept loses at most 2% on either side. Keeping 1080x1330
// of 1080x1350 loses about 1.5% of the height and fits; keeping 1080x1080 loses 20% and does not.
bool template_fits_canvas(const Manifest& m, std::uint32_t canvas_width, std::uint32_t canvas_height) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  // The manifest's sides are 64-bit; narrowing a larger one would wrap to an unrelated size.
  if (m.source.width > kMax || m.source.height > kMax) return false;
  const auto sw = static_cast<std::uint32_t>(m.source.width);
  const auto sh = static_cast<std::uint32_t>(m.source.height);
  const media::PixelRect kept = media::fit_rect(sw, sh, canvas_width, canvas_height, 0.5F, 0.5F);
  const double lost_w = 1.0 - static_cast<double>(kept.width) / static_cast<double>(sw);
  const double lost_h = 1.0 - static_cast<double>(kept.height) / static_cast<double>(sh);
  return lost_w <= 0.02 && lost_h <= 0.02;
}

// Scales the source to lie wholly inside the canvas and measures the share of each canvas side
// left empty. A zero side is refused first, as it would be a divisor.
bool template_fits_by_padding(const Manifest& m, std::uint32_t canvas_width, std::uint32_t canvas_height) {
  const double sw = static_cast<double>(m.source.width), sh = static_cast<double>(m.source.height);
  if (sw <= 0 || sh <= 0 || canvas_width == 0 || canvas_height == 0) return false;
  const double w = canvas_width, h = canvas_height;
  const double scale = std::min(w / sw, h / sh);
  // Canvases at least 1.7 times as tall as wide may stay half empty, others a quarter. A 1080x1350
  // source on 1080x1920 leaves about 30% of the height and fits; on 1080x1080 it shrinks to 864
  // wide, leaves 20% and fits as well.
  const double tolerance = w * 1.7 > h ? 0.25 : 0.5;
  return 1 - scale * sw / w <= tolerance && 1 - scale * sh / h <= tolerance;
}

std::vector<std::string> unfilled_photo_slots(const Manifest& m, const Recipe& recipe) {
  std::vector<std::string> out;
  for (const Slot& s : m.slots) {
    if (is_unfilled_photo_slot(m, recipe, s)) out.push_back(s.id);
  }
  return out;
}

std::vector<std::string> missing_required_slots(const Manifest& m, const Recipe& recipe) {
  std::vector<std::string> out;
  for (const Slot& s : m.slots) {
    // `required` is optional, and a slot that does not state it counts as not required.
    if (s.required == true && is_missing_required_slot(m, recipe, s)) out.push_back(s.id);
  }
  return out;
}

std::array<std::uint8_t, 3> blend_pixel_over_white(std::array<std::uint8_t, 3> rgb, float opacity) noexcept {
  std::array<std::uint8_t, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    // White shows through by the remaining opacity: 100 at 0.5 gives 50 + 127.5 = 177.5, rounded
    // to 178. The clamp comes before the cast because converting a float outside the byte's range
    // is undefined.
    const float v = static_cast<float>(rgb[i]) * opacity + (1.0F - opacity) * 255.0F;
    const float r = std::round(v);
    out[i] = static_cast<std::uint8_t>(r >= 0.0F ? (r > 255.0F ? 255.0F : r) : 0.0F);  // NaN gives 0
  }
  return out;
}

}  // namespace tmpl
