#pragma once
// Curation of a layered design file into a template: `propose_slots` reads the photo engine's
// description of the document and proposes fillable slots, layers to remove (watermarks, web
// addresses, notes to the designer), layers to recolour, page formats and fonts; `build_manifest`
// writes a (possibly edited) proposal with the evidence of the curation check into a manifest and
// decides its readiness. Both are pure functions without failure.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "lumara/records.hpp"
#include "template/manifest.hpp"

namespace tmpl {

// One layer of the document, in tree order.
struct LayerRow {
  std::uint64_t id = 0;
  std::string name;
  std::string kind;
  std::uint64_t depth = 0;
  std::optional<std::array<std::int64_t, 4>> bounds;  // left, top, width, height
  std::optional<std::string> text;                    // present exactly when the layer has a text summary
  std::optional<std::string> font;
  friend bool operator==(const LayerRow&, const LayerRow&) = default;
};

struct Proposal {
  std::string title_fa;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<ManifestFormatsItem> formats;
  std::vector<Slot> slots;
  std::vector<ManifestRemoveLayersItem> remove_layers;
  std::vector<ManifestRecolorItem> recolor;
  std::vector<std::string> families;  // font names of the kept text layers, first occurrence, tree order
  std::vector<LayerRow> layers;
  friend bool operator==(const Proposal&, const Proposal&) = default;
};

// A kept text layer: its text, the layer and its line height score.
struct TextCandidate {
  std::string text;
  const lumara::Layer* layer = nullptr;
  double score = 0.0;
};

// The proposal for a document; `title` gives `title_fa` (its first 120 characters). Never fails;
// the same inputs give the same proposal.
Proposal propose_slots(const lumara::DocumentInfo& document, std::string_view title);

// Whether the lower-cased text holds a web address or a watermark or stock-site word.
bool looks_like_watermark(std::string_view text);

// The page formats a canvas suits: 1:1 (post_1x1, carousel_page), else 4:5 (post_4x5,
// carousel_page), else 9:16 (story_9x16), else 2:3 (pin_2x3), else web_cover; each within its
// rounding tolerance.
std::vector<ManifestFormatsItem> formats_for_size(std::uint32_t width, std::uint32_t height);

// `base` when no slot has it yet, else `base`, "_" and the smallest number from 2 up that is free;
// the id is added to `taken`.
std::string unique_slot_id(std::set<std::string>& taken, std::string_view base);

// A slot of kind type for the text layer, with its measures: `max_chars`, `lines`, `direction`
// and `sample` from the text.
Slot text_slot(std::string id, SlotRole role, const TextCandidate& text, std::string_view label_fa, SlotSource source);

// What the curation check established about the source and its test render.
struct Evidence {
  std::string source_sha256;
  std::uint64_t source_bytes = 0;
  ManifestSourceFormat format = ManifestSourceFormat::Psd;
  ManifestSourceColorMode color_mode = ManifestSourceColorMode::Rgb;
  std::uint64_t depth = 0;
  std::string reference_sha256;
  double diff_vs_composite = 0.0;  // 0 to 1, as composite_difference gives it
  bool slots_tested = false;
  bool watermark_clear = false;
  std::vector<ManifestFontsItem> fonts;
  friend bool operator==(const Evidence&, const Evidence&) = default;
};

// The licence the curator gives: cleared with its evidence, or private to one brand.
struct LicenseChoice {
  enum class Kind : std::uint8_t { Cleared, BrandPrivate };
  Kind kind = Kind::Cleared;
  std::string evidence;
  std::string brand_scope;     // BrandPrivate: the tenant id
  std::string business_scope;  // BrandPrivate: the brand id
  friend bool operator==(const LicenseChoice&, const LicenseChoice&) = default;
};

// The manifest of a curated file as a value tree (objects in key order), with its six readiness
// checks and status "ready" only when all pass and `reviewed_by` is not blank. Tags are cut to 40
// characters, sorted, made distinct and kept to the first 30.
nlohmann::json build_manifest(std::string_view template_id, std::uint64_t revision, const Proposal& proposal,
                              const Evidence& evidence, const LicenseChoice& license, std::string_view reviewed_by,
                              std::string_view reviewed_at, const std::vector<std::string>& tags);

// The template id of a curated file: a slug of `name` (ASCII letters lower-cased, digits kept,
// everything else "-", runs of "-" made one, trimmed, 80 characters), "-" and the first 8 bytes of
// `digest`; "tpl-" and those bytes when the slug is empty.
std::string curation_template_id(std::string_view name, std::string_view digest);

// Whether a warning of the photo engine's answer says that something of the file is left out of
// its picture or drawn otherwise than designed: a layer, effect, blend mode or blending range not
// drawn or not applied, a block that changes the picture not read, a text not set, or set without
// its warp or in horizontal lines. Warnings about how the file was read ("kept as stored", "drawn
// from its stored pixels", a colour space, numbers drawn within range, a font's stand-in) say
// nothing of that kind. The engine's own table of its words (psd/phrases.hpp) decides.
bool warning_leaves_out(std::string_view warning);

}  // namespace tmpl

// ---- JSON forms (the curation draft stores and answers them) ----

template <>
struct pjson::Describe<tmpl::LayerRow> {
  using T = tmpl::LayerRow;
  static constexpr auto desc = pjson::record<T>(
      "LayerRow", pjson::Unknown::Skip, pjson::fld<&T::id>("id"), pjson::fld<&T::name>("name"),
      pjson::fld<&T::kind>("kind"), pjson::fld<&T::depth>("depth"),
      pjson::fld<&T::bounds>("bounds", pjson::optional_default), pjson::fld<&T::text>("text", pjson::optional_default),
      pjson::fld<&T::font>("font", pjson::optional_default));
};

template <>
struct pjson::Describe<tmpl::Proposal> {
  using T = tmpl::Proposal;
  static constexpr auto desc = pjson::record<T>(
      "Proposal", pjson::Unknown::Skip, pjson::fld<&T::title_fa>("title_fa"), pjson::fld<&T::width>("width"),
      pjson::fld<&T::height>("height"), pjson::fld<&T::formats>("formats"), pjson::fld<&T::slots>("slots"),
      pjson::fld<&T::remove_layers>("remove_layers"), pjson::fld<&T::recolor>("recolor"),
      pjson::fld<&T::families>("families"), pjson::fld<&T::layers>("layers"));
};

template <>
struct pjson::Describe<tmpl::Evidence> {
  using T = tmpl::Evidence;
  static constexpr auto desc = pjson::record<T>(
      "Evidence", pjson::Unknown::Skip, pjson::fld<&T::source_sha256>("source_sha256"),
      pjson::fld<&T::source_bytes>("source_bytes"), pjson::fld<&T::format>("format"),
      pjson::fld<&T::color_mode>("color_mode"), pjson::fld<&T::depth>("depth"),
      pjson::fld<&T::reference_sha256>("reference_sha256"), pjson::fld<&T::diff_vs_composite>("diff_vs_composite"),
      pjson::fld<&T::slots_tested>("slots_tested"), pjson::fld<&T::watermark_clear>("watermark_clear"),
      pjson::fld<&T::fonts>("fonts"));
};
