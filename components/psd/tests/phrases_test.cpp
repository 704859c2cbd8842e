// The table of the engine's warning words: each form a builder writes is given its kind, every
// kind is one the engine's words reach, under a key of its own (the studio labels kinds by it).

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "psd/phrases.hpp"

namespace {

using K = psd::WarningKind;

// One warning of each form the builders write, as they write it.
const struct {
  const char* warning;
  K kind;
} kWarnings[] = {
    {"layer \"Title\": the drop shadow effect is not drawn", K::EffectNotDrawn},
    {"layer \"Title\": the stroke effect with a pattern is not drawn (its pattern is not in the file)", K::EffectNotDrawn},
    {"layer \"Title\": the bevel and emboss effect: its texture is not drawn", K::EffectNotDrawn},
    {"layer \"Title\": effects kept only in the old form are not drawn", K::EffectNotDrawn},
    {"layer \"Title\" (id 2): block 'lfx2' not read (no effects); its effects are not drawn", K::EffectNotDrawn},
    {"layer \"A\": its knockout is not drawn", K::BlendingOptionNotDrawn},
    {"layer \"A\": \"transparency shapes layer\" turned off is not drawn (its effects follow its pixels' transparency)",
     K::BlendingOptionNotDrawn},
    {"layer \"A\": \"layer mask hides effects\" is not drawn (its effects follow the masked shape)",
     K::BlendingOptionNotDrawn},
    {"layer \"A\": the layers clipped to it are drawn over its effects in their own blend modes (taking its blend "
     "mode there is not drawn)",
     K::BlendingOptionNotDrawn},
    {"layer \"Glow\": blend mode \"diss\" is drawn as normal", K::BlendModeAsNormal},
    {"layer \"Photo\": its blending ranges (blend if) are not applied", K::BlendingRangesNotApplied},
    {"layer \"Curves\": adjustment layers of this kind are not drawn (adjustment 'hue ' is not read)",
     K::AdjustmentNotDrawn},
    {"layer \"Band\": the gradient fill is not drawn (no gradient)", K::FillNotDrawn},
    {"pattern \"Dots\" is not drawn: its colour mode is not read", K::PatternNotDrawn},
    {"block 'vstk' not read (2 places): the vector stroke is not drawn", K::VectorStrokeNotDrawn},
    {"layer \"Badge\": its vector stroke's dashes are not drawn", K::VectorStrokeNotDrawn},
    {"block 'brst' not read (1 place): what it changes in the picture is not drawn", K::BlockNotDrawn},
    {"layer \"Odd\": its frame is not drawn", K::OtherNotDrawn},
    {"layer \"Title\": the font B Titr is not installed; its text is not drawn", K::TextNotDrawn},
    {"the font B Titr is installed nowhere: the text will not be set", K::TextNotSet},
    {"layer \"Arc\": its text is set without its warp", K::TextWithoutWarp},
    {"layer \"Side\": its vertical text is set in horizontal lines; Arial is set in Liberation Sans, same metrics",
     K::TextInHorizontalLines},
    {"the font Nowhere-Bold is not installed: set in Vazir Bold, the style its name gives", K::FontReplaced},
    {"layer \"Title\": Arial is set in Liberation Sans, same metrics", K::FontReplaced},
    {"the font B Titr is not installed", K::FontMissing},
    {"layer \"Band\": the fill is drawn from its stored pixels (its pattern is not in the file)", K::StoredPixels},
    {"the CMYK document is drawn in sRGB through the file's own profile; layers blended in modes other than normal "
     "may differ from it",
     K::ColourConverted},
    // The subject of a field out of range may name an effect or a block: the numbers decide.
    {"layer \"Badge\": the drop shadow effect has numbers out of range, drawn within range: percentage 'Opct'",
     K::NumbersWithinRange},
    {"layer \"Band\" (id 9): block 'vstk' has numbers out of range, drawn within range: length 'strokeStyleLineWidth'",
     K::NumbersWithinRange},
    {"block 'shmd' kept as stored, not read (2 places)", K::KeptAsStored},
    {"layer \"lab fill\" (id 41): block 'SoCo' not read (colour of an unread colour space); kept as stored",
     K::KeptAsStored},
    {"group \"Box\" has no end marker; read as an empty group", K::StructureRepaired},
    {"a group end marker has no group header; its layers are read one level up", K::StructureRepaired},
    {"a pattern of block 'Patt' runs past its block", K::StructureRepaired},
    {"the file holds no stored composite", K::NoComposite},
};

TEST(WarningPhrases, EveryFormHasItsKindAndEveryKindAForm) {
  std::set<K> reached;
  for (const auto& w : kWarnings) {
    const auto kind = psd::classify_warning(w.warning);
    ASSERT_TRUE(kind.has_value()) << w.warning;
    EXPECT_EQ(psd::warning_kind_key(*kind), psd::warning_kind_key(w.kind)) << w.warning;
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
