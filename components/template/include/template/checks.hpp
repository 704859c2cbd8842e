#pragma once
// Reading a manifest file and judging it: `template_manifest_parse` turns the bytes into a
// `Manifest` (built-in schema, records, and the rules that tie records together);
// `check_manifest_usable` decides whether a brand may use it; `bind_manifest_to_document` proves
// that the document the photo engine opened is the manifest's source and resolves the slots,
// removals and recolourings to the engine's layers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "lumara/layers.hpp"
#include "lumara/records.hpp"
#include "template/manifest.hpp"

namespace tmpl {

struct Recipe;

struct ManifestError {
  enum class Kind : std::uint8_t {
    InvalidManifest,
    NotReady,
    ScopeMismatch,
    SourceMismatch,
    ReferenceMismatch,
    LayerMismatch,
    FontsUnresolved,
  };
  Kind kind = Kind::InvalidManifest;

  // "template.invalid_manifest", ..., "template.fonts_unresolved"; also the error's text form.
  std::string_view code() const noexcept;
  friend bool operator==(const ManifestError&, const ManifestError&) = default;
};

template <class T>
using ManifestResult = core::Result<T, ManifestError>;

// Largest manifest file, in bytes.
inline constexpr std::size_t kMaxManifestBytes = 262144;
// The engine version whose reference renders a usable manifest needs.
inline constexpr std::string_view kRequiredEngineVersion = "0.8.2";

// The manifest in `bytes`, or InvalidManifest (no detail) when they are not a valid manifest. The
// built-in schema is compiled on the first call in the process and shared by every thread.
ManifestResult<Manifest> template_manifest_parse(std::string_view bytes);

// The built-in schema text, as compiled into the program.
std::string_view manifest_schema_text() noexcept;

// True for an RFC 3339 date and time: a four-digit year, a real calendar day, "T" or "t", hours,
// minutes, seconds 00..60, an optional fraction, then "Z", "z" or an offset ±hh:mm.
bool is_rfc3339_date_time(std::string_view text) noexcept;

// Whether the manifest may be used in the brand scope (tenant id, brand id): NotReady,
// ScopeMismatch or FontsUnresolved from the first test that fails.
ManifestResult<void> check_manifest_usable(const Manifest& manifest, std::string_view tenant_id,
                                           std::string_view brand_id);

// What `check_manifest_usable` refuses, told so that a person can act on it: the kind it answers,
// the test that failed first ("license", "watermark_removed", "fonts_resolved", "slots_tested",
// "formats_declared", "reference_render" for a readiness check the manifest records as failed;
// "reviewer", "scope", "format_size" for the tests made on the manifest itself) and, for a font,
// its family (else its PostScript name).
struct UnusableReason {
  ManifestError::Kind kind = ManifestError::Kind::NotReady;
  std::string check;
  std::string font;
  friend bool operator==(const UnusableReason&, const UnusableReason&) = default;
};
// The reason, or none when the manifest is usable in the brand scope.
std::optional<UnusableReason> manifest_unusable_reason(const Manifest& manifest, std::string_view tenant_id,
                                                       std::string_view brand_id);

// Whether the family that stands in for a font sets a text of that font in its face: the face the
// text asks is the weight and slant the font's name ends in ("NowhereDisplay-Black"), Regular
// when it ends in no style words; the family's faces are given by their style words as the photo
// engine lists them ("Regular", "Bold Italic"; none read as Regular). The engine sets the text in
// the family's nearest face, by slant first, then by weight; it serves when it has the asked slant
// and a weight within one step (100) of the asked one. None when it serves; else the asked face in
// style words ("Black", "Bold Italic"), which the family lacks.
std::optional<std::string> stand_in_lacks_face(std::string_view font, const std::vector<std::string>& faces);

// The member of `bytes` that `template_manifest_parse` refuses first, as its path of member names
// and indexes ("slots", "0", "max_chars"); empty when the bytes parse, are no JSON, or no one member
// is at fault (the whole text too long).
std::vector<std::string> manifest_refused_member(std::string_view bytes);

struct SlotBinding {
  std::string slot_id;
  lumara::LayerPath layer_path;
  std::uint64_t layer_id = 0;  // as the engine session reports it
  SlotRole role = SlotRole::Photo;
  friend bool operator==(const SlotBinding&, const SlotBinding&) = default;
};

struct RecolorTarget {
  std::uint64_t layer_id = 0;  // as the engine session reports it
  ManifestRecolorItemPaletteKey palette_key = ManifestRecolorItemPaletteKey::Primary;
  ManifestRecolorItemMethod method = ManifestRecolorItemMethod::Fill;
  friend bool operator==(const RecolorTarget&, const RecolorTarget&) = default;
};

struct ManifestBinding {
  std::vector<SlotBinding> slot_bindings;      // one per slot, in manifest order
  std::vector<std::uint64_t> hidden_layer_ids;  // one per element of remove_layers
  std::vector<RecolorTarget> recolor_targets;   // one per element of recolor
  friend bool operator==(const ManifestBinding&, const ManifestBinding&) = default;
};

// `source_sha256` is the digest of the source file's bytes; `inspected` the one-shot inspection of
// that file, `opened` the engine session's inspection after opening it. SourceMismatch,
// LayerMismatch or FontsUnresolved from the first step that fails.
ManifestResult<ManifestBinding> bind_manifest_to_document(const Manifest& manifest, std::string_view source_sha256,
                                                          const lumara::DocumentInfo& inspected,
                                                          const lumara::DocumentInfo& opened);

// Whether a centred crop of the source to the canvas's proportions keeps at least 98 % of the
// source's width and of its height. The canvas sides are at least 1.
bool template_fits_canvas(const Manifest& manifest, std::uint32_t canvas_width, std::uint32_t canvas_height);

// Whether the source, scaled to fit inside the canvas, leaves at most a quarter of either canvas side
// empty (half for a tall canvas, whose height is at least 1.7 times its width). A source without
// width or height never fits.
bool template_fits_by_padding(const Manifest& manifest, std::uint32_t canvas_width, std::uint32_t canvas_height);

// The photo slots (in manifest order) that the recipe neither fills nor hides.
std::vector<std::string> unfilled_photo_slots(const Manifest& manifest, const Recipe& recipe);

// The required slots (in manifest order) that the recipe leaves empty.
std::vector<std::string> missing_required_slots(const Manifest& manifest, const Recipe& recipe);

// One pixel flattened over white: each channel v becomes round(v·a + (1 − a)·255), in 32-bit
// floating point, rounded half away from zero and clamped to 0..255. `opacity` is alpha / 255.
std::array<std::uint8_t, 3> blend_pixel_over_white(std::array<std::uint8_t, 3> rgb, float opacity) noexcept;

}  // namespace tmpl
