// The table of the engine's warning words: each form a builder writes is given its kind and its
// verdict (whether it counts against a picture on its own), every kind is one the engine's words
// reach, under a key of its own (the studio labels kinds by it).

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "psd/phrases.hpp"

namespace {

using K = psd::WarningKind;

// The verdict: something of the file is left out of its picture or drawn otherwise than designed,
// or the warning only tells how the file was read.
enum class Verdict : bool { Tells, LeavesOut };
constexpr Verdict kOut = Verdict::LeavesOut, kTells = Verdict::Tells;

// One warning of each form the builders write, as they write it.
const struct {
  const char* warning;
  K kind;
  Verdict verdict;
} kWarnings[] = {
    {"layer \"Title\": the drop shadow effect is not drawn", K::EffectNotDrawn, kOut},
    {"layer \"Title\": the stroke effect with a pattern is not drawn (its pattern is not in the file)",
     K::EffectNotDrawn, kOut},
    {"layer \"Title\": the bevel and emboss effect: its texture is not drawn", K::EffectNotDrawn, kOut},
    {"layer \"Title\": effects kept only in the old form are not drawn", K::EffectNotDrawn, kOut},
    {"layer \"Title\" (id 2): block 'lfx2' not read (no effects); its effects are not drawn", K::EffectNotDrawn, kOut},
    {"layer \"A\": its knockout is not drawn", K::BlendingOptionNotDrawn, kOut},
    {"layer \"A\": \"transparency shapes layer\" turned off is not drawn (its effects follow its pixels' transparency)",
     K::BlendingOptionNotDrawn, kOut},
    {"layer \"A\": \"layer mask hides effects\" is not drawn (its effects follow the masked shape)",
     K::BlendingOptionNotDrawn, kOut},
    {"layer \"A\": the layers clipped to it are drawn over its effects in their own blend modes (taking its blend "
     "mode there is not drawn)",
     K::BlendingOptionNotDrawn, kOut},
    // A layer whose name holds " effect" is named for its blending, not as an effect left out.
    {"layer \"Shade effect\": its blending in the document's own colours is not drawn: it is blended in sRGB (a blend "
     "mode other than normal)",
     K::BlendingOptionNotDrawn, kOut},
    {"layer \"Glow\": blend mode \"diss\" is drawn as normal", K::BlendModeAsNormal, kOut},
    {"layer \"Photo\": its blending ranges (blend if) are not applied", K::BlendingRangesNotApplied, kOut},
    {"layer \"Curves\": adjustment layers of this kind are not drawn (adjustment 'hue ' is not read)",
     K::AdjustmentNotDrawn, kOut},
    {"layer \"Band\": the gradient fill is not drawn (no gradient)", K::FillNotDrawn, kOut},
    {"pattern \"Dots\" is not drawn: its colour mode is not read", K::PatternNotDrawn, kOut},
    {"pattern \"Huge\" is not drawn: it is too large to draw: 4100 x 4100 pixels, more than the 16777216 a pattern "
     "drawn may hold",
     K::PatternNotDrawn, kOut},
    {"layer \"Band\": the pattern fill is not drawn (its pattern \"Huge\" is too large to draw: 4100 x 4100 pixels, "
     "more than the 16777216 a pattern drawn may hold)",
     K::FillNotDrawn, kOut},
    // The reason alone still counts.
    {"its pattern \"Huge\" is too large to draw: 4100 x 4100 pixels", K::PatternNotDrawn, kOut},
    {"block 'vstk' not read (2 places): the vector stroke is not drawn", K::VectorStrokeNotDrawn, kOut},
    {"layer \"Badge\": its vector stroke's dashes are not drawn", K::VectorStrokeNotDrawn, kOut},
    {"block 'brst' not read (1 place): what it changes in the picture is not drawn", K::BlockNotDrawn, kOut},
    {"layer \"Odd\": its frame is not drawn", K::OtherNotDrawn, kOut},
    {"layer \"Badge\": a shape of its path combines by an operation that is not drawn; it is drawn combined (operation 7)",
     K::OtherNotDrawn, kOut},
    {"layer \"Box\": its alignment of edges to the pixel grid is not drawn (its edges lie where its path puts them)",
     K::OtherNotDrawn, kOut},
    {"layer \"Ribbon\": its gradient's stops, given in a colour model not read (CMYC; black stands in): what it changes in "
     "the picture is not drawn",
     K::BlockNotDrawn, kOut},
    {"layer \"Glossy\": the gradient overlay effect: its gradient's stops, given in a colour model not read (LbCl; black "
     "stands in): what it changes in the picture is not drawn",
     K::EffectNotDrawn, kOut},
    {"layer \"Title\" (id 3): its text's colours, given in a colour model not read (the text engine's colour of type 2; "
     "black stands in): what it changes in the picture is not drawn",
     K::BlockNotDrawn, kOut},
    {"layer \"Title\": the font B Titr is not installed; its text is not drawn", K::TextNotDrawn, kOut},
    {"the font B Titr is installed nowhere: the text will not be set", K::TextNotSet, kOut},
    {"layer \"Arc\": its text is set without its warp", K::TextWithoutWarp, kOut},
    {"layer \"Mug\" (id 5): its arc warp is not applied to a new picture", K::WarpNotApplied, kOut},
    {"layer \"Card\" (id 6): its warp is not applied to a new picture (its mesh holds numbers that are not positions)",
     K::WarpNotApplied, kOut},
    {"layer \"Photo\": its flag warp is not drawn, nor applied to a new picture", K::WarpNotDrawn, kOut},
    {"layer \"Photo\": its warp is not drawn, nor applied to a new picture (its mesh does not lie on the canvas as a "
     "surface)",
     K::WarpNotDrawn, kOut},
    {"layer \"Frame\" (id 5): its smart filters are not applied to a new picture (Gaussian Blur, Add Noise)",
     K::FiltersNotApplied, kOut},
    {"layer \"Frame\" (id 5): its smart filters are not applied to a new picture", K::FiltersNotApplied, kOut},
    {"layer \"Frame\" (id 5): its contents are linked to a file outside the document: a new picture is not put in it "
     "(photo.jpg)",
     K::ContentsLinked, kOut},
    {"layer \"Logo\" (id 7): it has no stored pixels and its contents are not drawn (its embedded file is not a picture "
     "that is read)",
     K::ContentsNotDrawn, kOut},
    {"layer \"Photo\": it has no stored pixels and its contents are not drawn (its embedded picture \"big.png\" is 25000 "
     "x 64 pixels, larger than the engine draws)",
     K::ContentsNotDrawn, kOut},
    {"layer \"Photo\": it has no stored pixels and its contents are not drawn (its transform holds a number that is not "
     "finite)",
     K::ContentsNotDrawn, kOut},
    {"layer \"Photo\" (id 5): its embedded picture \"p.jpg\" has a colour profile that is not applied (it is damaged, "
     "cut short or of other colours than the picture's): its colours are taken as those of a picture without one",
     K::ProfileNotApplied, kOut},
    {"picture \"p.png\" has a colour profile that is not applied (it is damaged, cut short or of other colours than the "
     "picture's): its colours are taken as those of a picture without one",
     K::ProfileNotApplied, kOut},
    {"layer \"Side\": its vertical text is set in horizontal lines; Arial is set in Liberation Sans, same metrics",
     K::TextInHorizontalLines, kOut},
    {"the font Nowhere-Bold is not installed: set in Vazir Bold, the style its name gives", K::FontReplaced, kTells},
    {"layer \"Title\": Arial is set in Liberation Sans, same metrics", K::FontReplaced, kTells},
    {"the font B Titr is not installed", K::FontMissing, kTells},
    {"layer \"Band\": the fill is drawn from its stored pixels (its pattern is not in the file)", K::StoredPixels,
     kTells},
    {"the CMYK document is drawn in sRGB through the file's own CMYK profile", K::ColourConverted, kTells},
    // The subject of a field out of range may name an effect or a block: the numbers decide.
    {"layer \"Badge\": the drop shadow effect has numbers out of range, drawn within range: percentage 'Opct'",
     K::NumbersWithinRange, kTells},
    {"layer \"Band\" (id 9): block 'vstk' has numbers out of range, drawn within range: length 'strokeStyleLineWidth'",
     K::NumbersWithinRange, kTells},
    {"block 'shmd' kept as stored, not read (2 places)", K::KeptAsStored, kTells},
    {"layer \"lab fill\" (id 41): block 'SoCo' not read (colour of an unread colour space); kept as stored",
     K::KeptAsStored, kTells},
    {"group \"Box\" has no end marker; read as an empty group", K::StructureRepaired, kTells},
    {"a group end marker has no group header; its layers are read one level up", K::StructureRepaired, kTells},
    {"a pattern of block 'Patt' runs past its block", K::StructureRepaired, kTells},
    {"the file holds no stored composite", K::NoComposite, kTells},
};

TEST(WarningPhrases, EveryFormHasItsKindAndVerdictAndEveryKindAForm) {
  std::set<K> reached;
  for (const auto& w : kWarnings) {
    const auto kind = psd::classify_warning(w.warning);
    ASSERT_TRUE(kind.has_value()) << w.warning;
    EXPECT_EQ(psd::warning_kind_key(*kind), psd::warning_kind_key(w.kind)) << w.warning;
    EXPECT_EQ(psd::leaves_out(*kind), w.verdict == kOut) << w.warning;
    reached.insert(w.kind);
  }
  std::set<std::string_view> keys;
  for (const K k : psd::warning_kinds()) {
    EXPECT_TRUE(reached.count(k)) << psd::warning_kind_key(k);
    EXPECT_TRUE(keys.insert(psd::warning_kind_key(k)).second) << psd::warning_kind_key(k);
  }
  // Case does not matter; words the engine does not use have no kind.
  EXPECT_EQ(psd::classify_warning("THE FONT X IS INSTALLED NOWHERE: THE TEXT WILL NOT BE SET"), K::TextNotSet);
  for (const char* other : {"", "drawn", "the layer is hidden"}) EXPECT_FALSE(psd::classify_warning(other)) << other;
}

}  // namespace
