/*
 * Builds a small catalogue by hand and checks the row model_set_row derives from it for a set: its
 * standing in the tier, whether it fits the card, its licences and its size.
 */
#include "imageai/set_row.hpp"

#include <gtest/gtest.h>

namespace {

using namespace imageai;

TEST(ModelSetRow, StandingFitsGatedAndLicences) {
  Catalog c;
  c.licences["b"] = Licence{"B", "", "any", std::nullopt, {}, false, "", ""};
  c.licences["a"] = Licence{"A", "", "any", std::nullopt, {}, false, "", ""};
  c.models = {{"m1", "", "", "vae", "m1", "", 100, "", "b", false, 0, "", ""},
              {"m2", "", "", "unet", "m2", "", 200, "", "a", true, 0, "", ""}};
  c.node_packs = {{"p", "P", "", "", "", 7, "", "", {}, ""}};
  // "gone" is not in the catalogue; it is passed over and adds neither bytes nor a licence.
  const ModelSet set{"s", "ست", {"generate"}, {"m1", "m2", "gone"}, {"p"}, 8, {}, "سود"};
  const ModelSet plain{"t", "ت", {}, {"m1"}, {}, 0, {}, ""};
  const Tier tier{"mid", "", 8, 16, {"s"}, {"t"}, ""};

  const ModelSetRow row = model_set_row(c, tier, "nvidia", 7.5F, set);
  EXPECT_EQ(row.standing, "recommended");
  EXPECT_TRUE(row.fits);  // 7.5 GB reported fits a set needing 8
  EXPECT_TRUE(row.gated);
  // Sorted by id, not in model order, which would put "b" first.
  EXPECT_EQ(row.licence_ids, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(row.licences.size(), 2U);
  EXPECT_EQ(row.licences[0].name, "A");
  // 100 + 200 for the two known models and 7 for the node pack.
  EXPECT_EQ(row.bytes, 307U);
  EXPECT_EQ(row.min_vram_gb, 8U);
  EXPECT_EQ(row.benefit_fa, "سود");

  EXPECT_FALSE(model_set_row(c, tier, "nvidia", 7.4F, set).fits);
  EXPECT_FALSE(model_set_row(c, tier, "none", 48, plain).fits);  // no usable card never fits
  EXPECT_EQ(model_set_row(c, tier, "amd", 4, plain).standing, "optional");
  EXPECT_FALSE(model_set_row(c, tier, "amd", 4, plain).gated);
  // An empty tier lists no sets, so the set is neither recommended nor optional.
  EXPECT_EQ(model_set_row(c, Tier{}, "amd", 4, plain).standing, "other");
}

}  // namespace
