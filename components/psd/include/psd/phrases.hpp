#pragma once
// The words of the engine's warnings, in one table: what it says when it leaves something of a file
// out of the picture, draws it otherwise than designed, or only tells how it read it. The warning
// builders (the reader, the drawing, the text setter's callers) take their phrases from here, and
// whoever judges a picture by its warnings classifies them through `classify_warning`, so that
// both sides read the same words.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace psd {

// The kinds of warning, each with a stable key (for labels shown to people) and a verdict.
enum class WarningKind : std::uint8_t {
  // Left out of the picture, or drawn otherwise than designed.
  EffectNotDrawn,           // a layer effect, or a part of one
  BlendingOptionNotDrawn,   // knockout, "transparency shapes layer", "mask hides effects", clipping,
                            // a CMYK or Lab document's blending in its own colours
  BlendModeAsNormal,        // a blend mode the engine does not draw
  BlendingRangesNotApplied, // blend if
  AdjustmentNotDrawn,       // an adjustment layer of a kind not drawn, or not read
  FillNotDrawn,             // a gradient or pattern fill with neither settings nor stored pixels
  PatternNotDrawn,          // a pattern of the file that cannot be decoded
  VectorStrokeNotDrawn,     // a shape's stroke (or a part of it)
  BlockNotDrawn,            // a block that changes the picture, not read
  OtherNotDrawn,            // anything else the warning says is not drawn
  TextNotDrawn,             // a text whose font is not installed
  TextNotSet,               // a text whose family is installed nowhere
  TextWithoutWarp,          // a warped text set straight
  TextInHorizontalLines,    // a vertical text set in horizontal lines
  WarpNotApplied,           // a smart object's own warp that a new picture would not take (its
                            // stored pixels show it)
  WarpNotDrawn,             // the same of a smart object with no stored pixels: its own drawing
                            // lacks the warp too
  FiltersNotApplied,        // a smart object's filters, which a new picture would not go through
  ContentsLinked,           // a smart object whose contents are linked outside the document
  ContentsNotDrawn,         // a smart object with no stored pixels whose contents cannot be drawn
  ProfileNotApplied,        // a picture whose own colour profile cannot be used: its colours are
                            // read as those of a picture without one
  // Drawn as designed; the warning tells how the file was read.
  FontReplaced,             // a missing font set in a twin, stand-in or the family's nearest face
  FontMissing,              // a font not installed, said where no picture is drawn (a text's report)
  StoredPixels,             // drawn from the pixels the file stores
  ColourConverted,          // a CMYK or Lab document drawn in sRGB through a profile
  NumbersWithinRange,       // numbers not finite or out of range, drawn within range
  KeptAsStored,             // a block not read that does not change the picture
  StructureRepaired,        // a group or a pattern's bounds read past a fault
  NoComposite,              // the file holds no stored composite
};

struct WarningPhrase {
  WarningKind kind;
  std::string_view phrase;   // what the builders write, matched case-insensitively
  std::string_view subject;  // when not empty, a phrase that has to come before `phrase`
};

// The phrases, one constant each, as the builders write them.
namespace phrase {
inline constexpr std::string_view kNumbersWithinRange = " has numbers out of range, drawn within range: ";
inline constexpr std::string_view kTextNotDrawn = "its text is not drawn";
inline constexpr std::string_view kTextNotSet = "the text will not be set";
inline constexpr std::string_view kTextWithoutWarp = "its text is set without its warp";
inline constexpr std::string_view kTextInHorizontalLines = "its vertical text is set in horizontal lines";
inline constexpr std::string_view kWarpNotApplied = " warp is not applied to a new picture";
inline constexpr std::string_view kWarpNotDrawn = " warp is not drawn, nor applied to a new picture";
inline constexpr std::string_view kFiltersNotApplied = "smart filters are not applied to a new picture";
inline constexpr std::string_view kContentsLinked = "its contents are linked to a file outside the document: a new picture is not put in it";
inline constexpr std::string_view kContentsNotDrawn = "it has no stored pixels and its contents are not drawn";
inline constexpr std::string_view kProfileNotApplied = " has a colour profile that is not applied";
inline constexpr std::string_view kFontNotInstalled = " is not installed";
inline constexpr std::string_view kFontSetInstead = " is not installed: ";
inline constexpr std::string_view kFontSetIn = " is set in ";
inline constexpr std::string_view kStoredPixels = "drawn from its stored pixels";
inline constexpr std::string_view kColourConverted = " document is drawn in sRGB through ";
inline constexpr std::string_view kBlendModeAsNormal = "\" is drawn as normal";
inline constexpr std::string_view kBlendingRangesNotApplied = "its blending ranges (blend if) are not applied";
inline constexpr std::string_view kKnockoutNotDrawn = "its knockout is not drawn";
inline constexpr std::string_view kOptionOffNotDrawn = "\" turned off is not drawn";
inline constexpr std::string_view kMaskHidesEffectsNotDrawn = " hides effects\" is not drawn";
inline constexpr std::string_view kClippedBlendNotDrawn = "(taking its blend mode there is not drawn)";
inline constexpr std::string_view kOwnColoursBlendNotDrawn = "its blending in the document's own colours is not drawn";
inline constexpr std::string_view kAdjustmentNotDrawn = "adjustment layers of this kind are not drawn";
inline constexpr std::string_view kFillNotDrawn = " fill is not drawn";
inline constexpr std::string_view kColourModelNotRead = "given in a colour model not read";
inline constexpr std::string_view kPatternNotDrawn = "\" is not drawn: ";
inline constexpr std::string_view kPatternNotInFile = "its pattern is not in the file";
inline constexpr std::string_view kPatternTooLarge = " is too large to draw";
inline constexpr std::string_view kVectorStrokeNotDrawn = "vector stroke is not drawn";
inline constexpr std::string_view kShapeOperationNotDrawn = "a shape of its path combines by an operation that is not drawn; it is drawn combined";
inline constexpr std::string_view kBlockNotDrawn = "what it changes in the picture is not drawn";
inline constexpr std::string_view kBlockEffectsNotDrawn = "its effects are not drawn";
inline constexpr std::string_view kOldEffectsNotDrawn = "effects kept only in the old form are not drawn";
inline constexpr std::string_view kEffect = " effect";
inline constexpr std::string_view kNotDrawn = " is not drawn";
inline constexpr std::string_view kVectorStroke = "vector stroke";
inline constexpr std::string_view kAnyNotDrawn = " not drawn";
inline constexpr std::string_view kKeptAsStored = "kept as stored";
inline constexpr std::string_view kGroupNoEnd = " has no end marker; read as an empty group";
inline constexpr std::string_view kGroupEndAlone = "a group end marker has no group header";
inline constexpr std::string_view kRunsPastBlock = " runs past its block";
inline constexpr std::string_view kNoComposite = "the file holds no stored composite";
}  // namespace phrase

// The table, in the order a warning is classified: the first row whose phrase (after its subject)
// the warning holds gives its kind. A warning that names a field out of range names a subject that
// may hold other phrases, so it comes first; what leaves out comes before what only tells.
inline constexpr WarningPhrase kWarningPhrases[] = {
    {WarningKind::NumbersWithinRange, phrase::kNumbersWithinRange, {}},
    {WarningKind::TextNotDrawn, phrase::kTextNotDrawn, {}},
    {WarningKind::TextNotSet, phrase::kTextNotSet, {}},
    {WarningKind::TextWithoutWarp, phrase::kTextWithoutWarp, {}},
    {WarningKind::TextInHorizontalLines, phrase::kTextInHorizontalLines, {}},
    {WarningKind::WarpNotApplied, phrase::kWarpNotApplied, {}},
    {WarningKind::WarpNotDrawn, phrase::kWarpNotDrawn, {}},
    {WarningKind::FiltersNotApplied, phrase::kFiltersNotApplied, {}},
    {WarningKind::ContentsLinked, phrase::kContentsLinked, {}},
    {WarningKind::ContentsNotDrawn, phrase::kContentsNotDrawn, {}},
    {WarningKind::ProfileNotApplied, phrase::kProfileNotApplied, {}},
    {WarningKind::StoredPixels, phrase::kStoredPixels, {}},
    {WarningKind::ColourConverted, phrase::kColourConverted, {}},
    {WarningKind::BlendModeAsNormal, phrase::kBlendModeAsNormal, {}},
    {WarningKind::BlendingRangesNotApplied, phrase::kBlendingRangesNotApplied, {}},
    {WarningKind::BlendingOptionNotDrawn, phrase::kKnockoutNotDrawn, {}},
    {WarningKind::BlendingOptionNotDrawn, phrase::kOptionOffNotDrawn, {}},
    {WarningKind::BlendingOptionNotDrawn, phrase::kMaskHidesEffectsNotDrawn, {}},
    {WarningKind::BlendingOptionNotDrawn, phrase::kClippedBlendNotDrawn, {}},
    {WarningKind::BlendingOptionNotDrawn, phrase::kOwnColoursBlendNotDrawn, {}},
    {WarningKind::AdjustmentNotDrawn, phrase::kAdjustmentNotDrawn, {}},
    {WarningKind::FillNotDrawn, phrase::kFillNotDrawn, {}},
    {WarningKind::PatternNotDrawn, phrase::kPatternNotDrawn, {}},
    {WarningKind::PatternNotDrawn, phrase::kPatternTooLarge, {}},
    {WarningKind::VectorStrokeNotDrawn, phrase::kAnyNotDrawn, phrase::kVectorStroke},
    {WarningKind::EffectNotDrawn, phrase::kBlockEffectsNotDrawn, {}},
    {WarningKind::EffectNotDrawn, phrase::kOldEffectsNotDrawn, {}},
    {WarningKind::EffectNotDrawn, phrase::kNotDrawn, phrase::kEffect},
    {WarningKind::BlockNotDrawn, phrase::kBlockNotDrawn, {}},
    {WarningKind::OtherNotDrawn, phrase::kShapeOperationNotDrawn, {}},
    {WarningKind::OtherNotDrawn, phrase::kAnyNotDrawn, {}},
    {WarningKind::FontReplaced, phrase::kFontSetInstead, {}},
    {WarningKind::FontReplaced, phrase::kFontSetIn, {}},
    {WarningKind::FontMissing, phrase::kFontNotInstalled, {}},
    {WarningKind::KeptAsStored, phrase::kKeptAsStored, {}},
    {WarningKind::StructureRepaired, phrase::kGroupNoEnd, {}},
    {WarningKind::StructureRepaired, phrase::kGroupEndAlone, {}},
    {WarningKind::StructureRepaired, phrase::kRunsPastBlock, {}},
    {WarningKind::NoComposite, phrase::kNoComposite, {}},
};

// Every kind, in declaration order.
std::span<const WarningKind> warning_kinds() noexcept;

// The kind of a warning the engine gives; none for words it does not use.
std::optional<WarningKind> classify_warning(std::string_view warning) noexcept;

// Whether a warning of this kind says that something of the file is left out of its picture or
// drawn otherwise than designed (what counts against a picture on its own).
bool leaves_out(WarningKind kind) noexcept;

// The kind's stable key ("effect_not_drawn", "kept_as_stored", ...).
std::string_view warning_kind_key(WarningKind kind) noexcept;

}  // namespace psd
