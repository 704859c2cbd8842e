/*
 * Models a template's manifest as plain comparable values and pairs each type with a compile-time
 * table that ties it to JSON. `Manifest` is the root and holds the other records by value, so
 * copying it copies the whole tree. The types only store what they are given: limits and links
 * between members, such as a length bound or two digests that should agree, are left to the code
 * that uses them. The tables after the namespace name members by pointer and enumeration values by
 * position, so each must be changed together with its type. `enum_text` reads the enumeration
 * tables directly.
 */
#pragma once
// The template manifest "pelmora.template-manifest/1": the records of `manifest.json` and its
// canonical compact form.
//
// The records refuse members they do not list. An optional member is none when absent (or null:
// the item records are also read from curation drafts and proposals, where null stands for none;
// inside a manifest the schema refuses null before the records are read) and is written only when
// present. Enumerations read their string or an object whose single key is the string and whose
// value is null.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/describe.hpp"

namespace tmpl {

// An enumerator's position is its index in the spelling table below, and nothing more. It is not
// the PSD version number: `Psd` is 0 here while the header stores 1, and `Psb` is 1 while the
// header stores 2.
enum class ManifestSourceFormat : std::uint8_t { Psd, Psb };
// These values differ from the mode numbers in a PSD header, so the two must be mapped and never
// cast: `Rgb` is 0 here and 3 in the file, `Cmyk` 1 and 4, `Grayscale` 2 and 1, `Lab` 3 and 9,
// `Indexed` 4 and 2.
enum class ManifestSourceColorMode : std::uint8_t { Rgb, Cmyk, Grayscale, Lab, Indexed };
enum class ManifestFormatsItem : std::uint8_t { Post4x5, Post1x1, Story9x16, CarouselCover, CarouselPage, Pin2x3, WebCover };
enum class ManifestLicenseStatus : std::uint8_t { Cleared, BrandPrivate, Blocked };
enum class ManifestFontsItemStatus : std::uint8_t { Bundled, BrandKit, Substitute, Missing };
// The font record holds this as an optional, so `Pending` (a written value) and no value at all
// are two different states.
enum class ManifestFontsItemVisualCheck : std::uint8_t { Passed, Failed, Pending };
enum class SlotRole : std::uint8_t {
  Photo, Logo, Title, Subtitle, Price, Size, Description, Cta, Text, BrandColor, Background, Decoration,
};
// The kind alone does not settle whether a slot takes pictures. `SmartObject` does, but `Pixel`
// does so only with the role photo, logo or background, so a pixel slot with the role decoration
// is no image slot.
enum class SlotKind : std::uint8_t { Type, SmartObject, Pixel, Fill };
enum class SlotFit : std::uint8_t { Cover, Contain };
// `Subject` has no point of its own in `picture_focus`: it gives 0.5/0.5, the same as `Center`.
enum class SlotFocus : std::uint8_t { Center, Top, Bottom, Left, Right, Subject };
enum class SlotDirection : std::uint8_t { Rtl, Ltr, Auto };
// `None` is a real value, written as the text "none". It is not the same as a slot whose `autofit`
// is absent, which writes no member.
enum class SlotAutofit : std::uint8_t { None, Shrink };
enum class SlotSource : std::uint8_t {
  User, ProductName, ProductPrice, ProductSize, ProductDescription, BrandKitLogoPrimary, BrandKitLogoSecondary, Assistant,
};
enum class ManifestRemoveLayersItemReason : std::uint8_t { Watermark, Promo, SampleContent, Broken };
enum class ManifestRecolorItemMethod : std::uint8_t { Fill, ColorOverlay };
enum class ManifestRecolorItemPaletteKey : std::uint8_t { Primary, Secondary, Accent, Background, Text };
enum class ManifestReferenceRenderEngine : std::uint8_t { Lumara, Photoshop };
enum class ManifestReadinessStatus : std::uint8_t { Ready, NeedsReview, Blocked };
enum class ManifestReadinessChecksItemId : std::uint8_t {
  License, WatermarkRemoved, FontsResolved, SlotsTested, FormatsDeclared, ReferenceRender,
};

// The default of `Manifest::schema`. That member is an ordinary string, so the type itself does
// not hold it to this value.
inline constexpr std::string_view kManifestSchemaId = "pelmora.template-manifest/1";

// What `source.psd` must be. `check_source_file` holds the file to the size and the digest, and
// `psd_header_matches` compares the header with the other members.
struct ManifestSource {
  std::string sha256;
  // The exact size of the file, not an upper bound. It must lie between `kMinSourceBytes` and
  // `kMaxSourceBytes`, so the default 0 never describes an acceptable file.
  std::uint64_t bytes = 0;
  ManifestSourceFormat format = ManifestSourceFormat::Psd;
  ManifestSourceColorMode color_mode = ManifestSourceColorMode::Rgb;
  // Wider than the header's 16-bit field. Compare by widening the header's value: narrowing this
  // one would turn 65544 into 8 and let a wrong manifest match.
  std::uint64_t depth = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  friend bool operator==(const ManifestSource&, const ManifestSource&) = default;
};

struct ManifestLicense {
  ManifestLicenseStatus status = ManifestLicenseStatus::Cleared;
  std::string evidence;
  std::optional<std::string> brand_scope;     // the tenant id of a brand-private template
  std::optional<std::string> business_scope;  // the brand (business) id paired with it
  friend bool operator==(const ManifestLicense&, const ManifestLicense&) = default;
};

// The status and the `substitute` name are stored independently. Setting the status to
// `Substitute` does not supply a name, and changing it back does not clear one.
struct ManifestFontsItem {
  std::string postscript_name;
  std::optional<std::string> family;
  ManifestFontsItemStatus status = ManifestFontsItemStatus::Bundled;
  std::optional<std::string> substitute;
  std::optional<ManifestFontsItemVisualCheck> visual_check;
  friend bool operator==(const ManifestFontsItem&, const ManifestFontsItem&) = default;
};

// One record serves every kind of slot, so members that matter to only some kinds are optional. A
// recipe refers to a slot by `id`, and `find_image_slot` returns the first match that takes
// pictures, so a later image slot with the same id would never be found by it.
struct Slot {
  std::string id;
  SlotRole role = SlotRole::Photo;
  std::uint64_t native_layer_id = 0;
  SlotKind kind = SlotKind::Type;
  std::optional<std::string> label_fa;
  std::optional<bool> required;  // absent counts as not required
  std::optional<SlotFit> fit;
  std::optional<SlotFocus> focus;
  // Absent does not mean unlimited: `text_fits_slot` then accepts only the empty text. With 5, a
  // text of five letters and one U+0640 still fits, because that character is not counted.
  std::optional<std::uint64_t> max_chars;
  // Unlike `max_chars`, an absent value here sets no limit.
  std::optional<std::uint64_t> lines;
  std::optional<SlotDirection> direction;
  std::optional<SlotAutofit> autofit;
  std::optional<SlotSource> source;
  std::optional<std::string> sample;
  friend bool operator==(const Slot&, const Slot&) = default;
};

struct ManifestRemoveLayersItem {
  std::uint64_t native_layer_id = 0;
  ManifestRemoveLayersItemReason reason = ManifestRemoveLayersItemReason::Watermark;
  friend bool operator==(const ManifestRemoveLayersItem&, const ManifestRemoveLayersItem&) = default;
};

// Links a layer to a palette colour. A recipe's `palette` map is keyed by the word of the palette
// key, such as "primary", which is the form `enum_text` gives.
struct ManifestRecolorItem {
  std::uint64_t native_layer_id = 0;
  ManifestRecolorItemMethod method = ManifestRecolorItemMethod::Fill;
  ManifestRecolorItemPaletteKey palette_key = ManifestRecolorItemPaletteKey::Primary;
  friend bool operator==(const ManifestRecolorItem&, const ManifestRecolorItem&) = default;
};

// Repeats facts held elsewhere: `source_sha256` stands beside `ManifestSource::sha256` and
// `manifest_revision` beside `Manifest::revision`. The type does not keep them equal, so changing
// the source or the revision leaves these as they were.
struct ManifestReferenceRender {
  // The digest of `reference.png` itself, which `check_reference_file` tests; the digest of the
  // source is the separate member below.
  std::string sha256;
  ManifestReferenceRenderEngine engine = ManifestReferenceRenderEngine::Lumara;
  std::string engine_version;
  // Compared with plain `==` by the defaulted operator, so a NaN here would make a record, and the
  // manifest holding it, unequal even to its own copy.
  double diff_vs_composite = 0.0;
  std::string source_sha256;
  std::uint64_t manifest_revision = 0;
  friend bool operator==(const ManifestReferenceRender&, const ManifestReferenceRender&) = default;
};

// Checks are kept in a list, not a map, so the type allows an id to be missing or to appear twice,
// and two lists with the same checks in another order compare unequal.
struct ManifestReadinessChecksItem {
  ManifestReadinessChecksItemId id = ManifestReadinessChecksItemId::License;
  bool passed = false;
  std::optional<std::string> note;
  friend bool operator==(const ManifestReadinessChecksItem&, const ManifestReadinessChecksItem&) = default;
};

// The status is stored, not worked out from `checks`: changing a check's `passed` leaves it alone.
// The defaults are cautious, with `NeedsReview` here and `passed` false in a new check.
struct ManifestReadiness {
  ManifestReadinessStatus status = ManifestReadinessStatus::NeedsReview;
  std::vector<ManifestReadinessChecksItem> checks;
  std::optional<std::string> reviewed_by;
  std::optional<std::string> reviewed_at;  // an RFC 3339 date and time
  friend bool operator==(const ManifestReadiness&, const ManifestReadiness&) = default;
};

// Member order is part of the format, because the canonical text follows it and the template cache
// hashes that text. Moving a member here and in its table would give an unchanged template a
// different hash.
struct Manifest {
  // The braces are needed: `std::string` converts from a `string_view` only explicitly, so an
  // initializer with `=` would not compile.
  std::string schema{kManifestSchemaId};
  std::string template_id;
  std::uint64_t revision = 0;
  std::optional<std::string> title_fa;
  std::optional<std::vector<std::string>> tags;  // absent and empty differ: an empty list is written
  ManifestSource source;
  // Not optional, unlike `tags`, so an empty list is still written. The same holds for `fonts`,
  // `slots`, `remove_layers` and `recolor`.
  std::vector<ManifestFormatsItem> formats;
  std::optional<std::string> pair_id;
  ManifestLicense license;
  std::vector<ManifestFontsItem> fonts;
  std::vector<Slot> slots;
  std::vector<ManifestRemoveLayersItem> remove_layers;
  std::vector<ManifestRecolorItem> recolor;
  std::optional<ManifestReferenceRender> reference_render;
  ManifestReadiness readiness;
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

// The canonical form: compact, members in the order above, absent optionals left out, texts with
// only the quotation mark, the backslash and control characters escaped, `diff_vs_composite` in its
// shortest round-trip form with a fractional part ("0.0"). The template cache hashes these bytes.
std::string write_manifest_json(const Manifest& manifest);

// The string of an enumeration value of the manifest, as it is written.
template <class E>
std::string_view enum_text(E value) noexcept {
  // Uses the enumerator's number as an index without a range check, so `value` must be a declared
  // enumerator and not an arbitrary cast. For example, `ManifestSourceColorMode::Lab` is 3 and
  // picks the fourth spelling, "lab". The table is a static constant, so the returned view stays
  // valid. The lookup depends on `E`, which is why the specializations may follow this template,
  // but they must be declared before the first call for their type.
  return pjson::DescribeEnum<E>::desc.spellings[static_cast<std::size_t>(value)];
}

}  // namespace tmpl

// ---- declarations ----

template <>
struct pjson::DescribeEnum<tmpl::ManifestSourceFormat> {
  static constexpr auto desc = pjson::enumeration<tmpl::ManifestSourceFormat>("ManifestSourceFormat", "psd", "psb");
};
template <>
struct pjson::DescribeEnum<tmpl::ManifestSourceColorMode> {
  // The spellings stand in enumerator order. Swapping "lab" and "indexed" here would still
  // compile, yet every Lab source would be written as "indexed". Add a new value at the same
  // position in both lists.
  static constexpr auto desc = pjson::enumeration<tmpl::ManifestSourceColorMode>(
      "ManifestSourceColorMode", "rgb", "cmyk", "grayscale", "lab", "indexed");
};
template <>
struct pjson::DescribeEnum<tmpl::ManifestFormatsItem> {
  // The spellings are stored text and not derived from the enumerator names, so renaming an
  // enumerator leaves the format alone, while editing a string changes what is read and written.
  static constexpr auto desc = pjson::enumeration<tmpl::ManifestFormatsItem>(
      "ManifestFormatsItem", "post_4x5", "post_1x1", "story_9x16", "carousel_cover", "carousel_page", "pin_2x3",
      "web_cover");
};
template <>
struct pjson::DescribeEnum<tmpl::ManifestLicenseStatus> {
  static constexpr auto desc =
      pjson::enumeration<tmpl::ManifestLicenseStatus>("ManifestLicenseStatus", "cleared", "brand_private", "blocked");
};
template <>
struct pjson::DescribeEnum<tmpl::ManifestFontsItemStatus> {
  static constexpr auto desc = pjson::enumeration<tmpl::ManifestFontsItemStatus>(
      "ManifestFontsItemStatus", "bundled", "brand_kit", "substitute", "missing");
};
template <>
struct pjson::DescribeEnum<tmpl::ManifestFontsItemVisualCheck> {
  static constexpr auto desc = pjson::enumeration<tmpl::ManifestFontsItemVisualCheck>(
      "ManifestFontsItemVisualCheck", "passed", "failed", "pending");
};
template <>
struct pjson::DescribeEnum<tmpl::SlotRole> {
  static constexpr auto desc = pjson::enumeration<tmpl::SlotRole>(
      "SlotRole", "photo", "logo", "title", "subtitle", "price", "size", "description", "cta", "text", "brand_color",
      "background", "decoration");
};
template <>
struct pjson::DescribeEnum<tmpl::SlotKind> {
  static constexpr auto desc = pjson::enumeration<tmpl::SlotKind>("SlotKind", "type", "smart_object", "pixel", "fill");
};
template <>
struct pjson::DescribeEnum<tmpl::SlotFit> {
  static constexpr auto desc = pjson::enumeration<tmpl::SlotFit>("SlotFit", "cover", "contain");
};
template <>
struct pjson::DescribeEnum<tmpl::SlotFocus> {
  static constexpr auto desc =
      pjson::enumeration<tmpl::SlotFocus>("SlotFocus", "center", "top", "bottom", "left", "right", "subject");
};
template <>
struct pjson::DescribeEnum<tmpl::SlotDirection> {
  static constexpr auto desc = pjson::enumeration<tmpl::SlotDirection>("SlotDirection", "rtl", "ltr", "auto");
};
template <>
struct pjson::DescribeEnum<tmpl::SlotAutofit> {
  static constexpr auto desc = pjson::enumeration<tmpl::SlotAutofit>("SlotAutofit", "none", "shrink");
};
template <>
struct pjson::DescribeEnum<tmpl::SlotSource> {
  // The dots are part of a single string: "product.name" is one value, not a path to a nested
  // member.
  static constexpr auto desc = pjson::enumeration<tmpl::SlotSource>(
      "SlotSource", "user", "product.name", "product.price", "product.size", "product.description",
      "brand_kit.logo_primary", "brand_kit.logo_secondary", "assistant");
};
template <>
struct pjson::DescribeEnum<tmpl::ManifestRemoveLayersItemReason> {
  static constexpr auto desc = pjson::enumeration<tmpl::ManifestRemoveLayersItemReason>(
      "ManifestRemoveLayersItemReason", "watermark", "promo", "sample_content", "broken");
};
template <>
struct pjson::DescribeEnum<tmpl::ManifestRecolorItemMethod> {
  static constexpr auto desc =
      pjson::enumeration<tmpl::ManifestRecolorItemMethod>("ManifestRecolorItemMethod", "fill", "color_overlay");
};
template <>
struct pjson::DescribeEnum<tmpl::ManifestRecolorItemPaletteKey> {
  static constexpr auto desc = pjson::enumeration<tmpl::ManifestRecolorItemPaletteKey>(
      "ManifestRecolorItemPaletteKey", "primary", "secondary", "accent", "background", "text");
};
template <>
struct pjson::DescribeEnum<tmpl::ManifestReferenceRenderEngine> {
  static constexpr auto desc =
      pjson::enumeration<tmpl::ManifestReferenceRenderEngine>("ManifestReferenceRenderEngine", "lumara", "photoshop");
};
template <>
struct pjson::DescribeEnum<tmpl::ManifestReadinessStatus> {
  static constexpr auto desc =
      pjson::enumeration<tmpl::ManifestReadinessStatus>("ManifestReadinessStatus", "ready", "needs_review", "blocked");
};
template <>
struct pjson::DescribeEnum<tmpl::ManifestReadinessChecksItemId> {
  static constexpr auto desc = pjson::enumeration<tmpl::ManifestReadinessChecksItemId>(
      "ManifestReadinessChecksItemId", "license", "watermark_removed", "fonts_resolved", "slots_tested",
      "formats_declared", "reference_render");
};

template <>
struct pjson::Describe<tmpl::ManifestSource> {
  using T = tmpl::ManifestSource;
  // No entry has a skip rule, so all seven members are written each time, zeros included.
  static constexpr auto desc = pjson::record<T>(
      "ManifestSource", pjson::Unknown::Deny, pjson::fld<&T::sha256>("sha256"), pjson::fld<&T::bytes>("bytes"),
      pjson::fld<&T::format>("format"), pjson::fld<&T::color_mode>("color_mode"), pjson::fld<&T::depth>("depth"),
      pjson::fld<&T::width>("width"), pjson::fld<&T::height>("height"));
};
template <>
struct pjson::Describe<tmpl::ManifestLicense> {
  using T = tmpl::ManifestLicense;
  static constexpr auto desc = pjson::record<T>(
      "ManifestLicense", pjson::Unknown::Deny, pjson::fld<&T::status>("status"), pjson::fld<&T::evidence>("evidence"),
      pjson::fld<&T::brand_scope>("brand_scope", pjson::skip_if_none),
      pjson::fld<&T::business_scope>("business_scope", pjson::skip_if_none));
};
template <>
struct pjson::Describe<tmpl::ManifestFontsItem> {
  using T = tmpl::ManifestFontsItem;
  static constexpr auto desc = pjson::record<T>(
      "ManifestFontsItem", pjson::Unknown::Deny, pjson::fld<&T::postscript_name>("postscript_name"),
      pjson::fld<&T::family>("family", pjson::skip_if_none), pjson::fld<&T::status>("status"),
      pjson::fld<&T::substitute>("substitute", pjson::skip_if_none),
      pjson::fld<&T::visual_check>("visual_check", pjson::skip_if_none));
};
template <>
struct pjson::Describe<tmpl::Slot> {
  using T = tmpl::Slot;
  // The first four members are written each time; the ten optional ones each carry `skip_if_none`.
  // A new optional member needs that rule too, or an absent value would not be left out and the
  // canonical bytes of existing manifests would change.
  static constexpr auto desc = pjson::record<T>(
      "Slot", pjson::Unknown::Deny, pjson::fld<&T::id>("id"), pjson::fld<&T::role>("role"),
      pjson::fld<&T::native_layer_id>("native_layer_id"), pjson::fld<&T::kind>("kind"),
      pjson::fld<&T::label_fa>("label_fa", pjson::skip_if_none), pjson::fld<&T::required>("required", pjson::skip_if_none),
      pjson::fld<&T::fit>("fit", pjson::skip_if_none), pjson::fld<&T::focus>("focus", pjson::skip_if_none),
      pjson::fld<&T::max_chars>("max_chars", pjson::skip_if_none), pjson::fld<&T::lines>("lines", pjson::skip_if_none),
      pjson::fld<&T::direction>("direction", pjson::skip_if_none),
      pjson::fld<&T::autofit>("autofit", pjson::skip_if_none), pjson::fld<&T::source>("source", pjson::skip_if_none),
      pjson::fld<&T::sample>("sample", pjson::skip_if_none));
};
template <>
struct pjson::Describe<tmpl::ManifestRemoveLayersItem> {
  using T = tmpl::ManifestRemoveLayersItem;
  static constexpr auto desc = pjson::record<T>("ManifestRemoveLayersItem", pjson::Unknown::Deny,
                                                pjson::fld<&T::native_layer_id>("native_layer_id"),
                                                pjson::fld<&T::reason>("reason"));
};
template <>
struct pjson::Describe<tmpl::ManifestRecolorItem> {
  using T = tmpl::ManifestRecolorItem;
  static constexpr auto desc = pjson::record<T>(
      "ManifestRecolorItem", pjson::Unknown::Deny, pjson::fld<&T::native_layer_id>("native_layer_id"),
      pjson::fld<&T::method>("method"), pjson::fld<&T::palette_key>("palette_key"));
};
template <>
struct pjson::Describe<tmpl::ManifestReferenceRender> {
  using T = tmpl::ManifestReferenceRender;
  static constexpr auto desc = pjson::record<T>(
      "ManifestReferenceRender", pjson::Unknown::Deny, pjson::fld<&T::sha256>("sha256"),
      pjson::fld<&T::engine>("engine"), pjson::fld<&T::engine_version>("engine_version"),
      pjson::fld<&T::diff_vs_composite>("diff_vs_composite"), pjson::fld<&T::source_sha256>("source_sha256"),
      pjson::fld<&T::manifest_revision>("manifest_revision"));
};
template <>
struct pjson::Describe<tmpl::ManifestReadinessChecksItem> {
  using T = tmpl::ManifestReadinessChecksItem;
  static constexpr auto desc = pjson::record<T>("ManifestReadinessChecksItem", pjson::Unknown::Deny,
                                                pjson::fld<&T::id>("id"), pjson::fld<&T::passed>("passed"),
                                                pjson::fld<&T::note>("note", pjson::skip_if_none));
};
template <>
struct pjson::Describe<tmpl::ManifestReadiness> {
  using T = tmpl::ManifestReadiness;
  // `checks` has no skip rule, so a readiness record without checks still writes an empty list,
  // while the two review members vanish when absent.
  static constexpr auto desc = pjson::record<T>(
      "ManifestReadiness", pjson::Unknown::Deny, pjson::fld<&T::status>("status"), pjson::fld<&T::checks>("checks"),
      pjson::fld<&T::reviewed_by>("reviewed_by", pjson::skip_if_none),
      pjson::fld<&T::reviewed_at>("reviewed_at", pjson::skip_if_none));
};
template <>
struct pjson::Describe<tmpl::Manifest> {
  using T = tmpl::Manifest;
  // The list is kept by hand. A member added to the struct but not here would still compile and
  // take part in `==`, yet it would not be written, and a text containing it would be refused as
  // unknown. Of the fifteen members, four can be left out: `title_fa`, `tags`, `pair_id` and
  // `reference_render`. The tables of the nested records stand above this one, because a
  // specialization must be declared before anything uses it.
  static constexpr auto desc = pjson::record<T>(
      "Manifest", pjson::Unknown::Deny, pjson::fld<&T::schema>("schema"), pjson::fld<&T::template_id>("template_id"),
      pjson::fld<&T::revision>("revision"), pjson::fld<&T::title_fa>("title_fa", pjson::skip_if_none),
      pjson::fld<&T::tags>("tags", pjson::skip_if_none), pjson::fld<&T::source>("source"),
      pjson::fld<&T::formats>("formats"), pjson::fld<&T::pair_id>("pair_id", pjson::skip_if_none),
      pjson::fld<&T::license>("license"), pjson::fld<&T::fonts>("fonts"), pjson::fld<&T::slots>("slots"),
      pjson::fld<&T::remove_layers>("remove_layers"), pjson::fld<&T::recolor>("recolor"),
      pjson::fld<&T::reference_render>("reference_render", pjson::skip_if_none),
      pjson::fld<&T::readiness>("readiness"));
};
