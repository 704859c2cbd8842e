// The templates catalogue making may use for a kind: the brand's installed templates with a photo
// place come first, and a library template that is installed too is listed once, as installed.

#include <gtest/gtest.h>

#include "context/catalog/catalog_make_texts.hpp"
#include "context/templates/library_templates.hpp"
#include "tests/support/template_fixture.hpp"

namespace studio {
namespace {

using test::kTemplateId;

class CatalogMakeTemplates : public test::ProjectFixture {};

TEST_F(CatalogMakeTemplates, InstalledTemplatesComeFirstAndOnce) {
  const auto installed = installed_photo_templates(*ws, ctx);
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_EQ(installed[0].id, kTemplateId);
  const LibraryTemplates library = {{std::string(kTemplateId), {"Library title", {"post_4x5"}, true, "", "", ""}},
                                    {"tpl.z", {"Z", {"post_4x5"}, true, "", "", ""}}};
  ASSERT_TRUE(workspace::set_setting(*ws, "library_templates", library).has_value());
  const auto post = templates_for_kind(*ws, ctx, "post");
  ASSERT_EQ(post.size(), 2u) << installed[0].formats.size();
  EXPECT_EQ(post[0], installed[0]);
  EXPECT_EQ(post[1].id, "tpl.z");
}

TEST_F(CatalogMakeTemplates, ChoicesTakeTurnsAmongTheBestThree) {
  std::vector<TemplateChoice> five;
  for (const char* id : {"e", "d", "c", "b", "a"}) five.push_back({id, "Plain", {"post_4x5"}});
  workspace::Product product;
  product.id = "p";
  product.name = "کیف";
  const auto pick = [&](const std::vector<TemplateChoice>& candidates, std::uint32_t rotation) {
    return choose_template(*ws, ctx, candidates, product, "post", rotation, {}).value_or("none");
  };
  // Equal ranks: by id, whatever the candidates' order.
  EXPECT_EQ(pick(five, 0), "a");
  EXPECT_EQ(pick(five, 1), "b");
  EXPECT_EQ(pick(five, 2), "c");
  EXPECT_EQ(pick(five, 3), "a");
  // A template in the post's formats ranks above one that is not.
  five.push_back({"z", "Plain", {"story_9x16"}});
  five[4].formats = {"story_9x16"};
  EXPECT_EQ(pick(five, 0), "b");
  EXPECT_EQ(pick({}, 0), "none");
}

}  // namespace
}  // namespace studio
