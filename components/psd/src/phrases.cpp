#include "psd/phrases.hpp"

#include <array>
#include <cstddef>

#include "core/ascii.hpp"

namespace psd {

namespace {

struct KindRow {
  WarningKind kind;
  std::string_view key;
  bool leaves_out;
};

constexpr std::array<KindRow, 28> kKinds{{
    {WarningKind::EffectNotDrawn, "effect_not_drawn", true},
    {WarningKind::BlendingOptionNotDrawn, "blending_option_not_drawn", true},
    {WarningKind::BlendModeAsNormal, "blend_mode_as_normal", true},
    {WarningKind::BlendingRangesNotApplied, "blending_ranges_not_applied", true},
    {WarningKind::AdjustmentNotDrawn, "adjustment_not_drawn", true},
    {WarningKind::FillNotDrawn, "fill_not_drawn", true},
    {WarningKind::PatternNotDrawn, "pattern_not_drawn", true},
    {WarningKind::VectorStrokeNotDrawn, "vector_stroke_not_drawn", true},
    {WarningKind::BlockNotDrawn, "block_not_drawn", true},
    {WarningKind::OtherNotDrawn, "not_drawn", true},
    {WarningKind::TextNotDrawn, "text_not_drawn", true},
    {WarningKind::TextNotSet, "text_not_set", true},
    {WarningKind::TextWithoutWarp, "text_without_warp", true},
    {WarningKind::TextInHorizontalLines, "text_in_horizontal_lines", true},
    {WarningKind::WarpNotApplied, "warp_not_applied", true},
    {WarningKind::WarpNotDrawn, "warp_not_drawn", true},
    {WarningKind::FiltersNotApplied, "filters_not_applied", true},
    {WarningKind::ContentsLinked, "contents_linked", true},
    {WarningKind::ContentsNotDrawn, "contents_not_drawn", true},
    {WarningKind::ProfileNotApplied, "profile_not_applied", true},
    {WarningKind::FontReplaced, "font_replaced", false},
    {WarningKind::FontMissing, "font_missing", false},
    {WarningKind::StoredPixels, "stored_pixels", false},
    {WarningKind::ColourConverted, "colour_converted", false},
    {WarningKind::NumbersWithinRange, "numbers_within_range", false},
    {WarningKind::KeptAsStored, "kept_as_stored", false},
    {WarningKind::StructureRepaired, "structure_repaired", false},
    {WarningKind::NoComposite, "no_composite", false},
}};

constexpr bool kinds_in_order() {
  for (std::size_t i = 0; i < kKinds.size(); ++i)
    if (static_cast<std::size_t>(kKinds[i].kind) != i) return false;
  return static_cast<std::size_t>(WarningKind::NoComposite) + 1 == kKinds.size();
}
static_assert(kinds_in_order(), "every warning kind has one row, in the enumeration's order");

constexpr std::array<WarningKind, kKinds.size()> kAllKinds = [] {
  std::array<WarningKind, kKinds.size()> out{};
  for (std::size_t i = 0; i < kKinds.size(); ++i) out[i] = kKinds[i].kind;
  return out;
}();

// Where `needle` begins in `hay` at or after `from`, ASCII case ignored; npos when nowhere.
std::size_t find_folded(std::string_view hay, std::string_view needle, std::size_t from) noexcept {
  if (needle.size() > hay.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
    std::size_t j = 0;
    while (j < needle.size() && core::ascii_lower(hay[i + j]) == core::ascii_lower(needle[j])) ++j;
    if (j == needle.size()) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::span<const WarningKind> warning_kinds() noexcept { return kAllKinds; }

std::optional<WarningKind> classify_warning(std::string_view warning) noexcept {
  for (const WarningPhrase& row : kWarningPhrases) {
    std::size_t from = 0;
    if (!row.subject.empty()) {
      const std::size_t at = find_folded(warning, row.subject, 0);
      if (at == std::string_view::npos) continue;
      from = at + row.subject.size();
    }
    if (find_folded(warning, row.phrase, from) != std::string_view::npos) return row.kind;
  }
  return std::nullopt;
}

bool leaves_out(WarningKind kind) noexcept { return kKinds[static_cast<std::size_t>(kind)].leaves_out; }

std::string_view warning_kind_key(WarningKind kind) noexcept { return kKinds[static_cast<std::size_t>(kind)].key; }

}  // namespace psd
