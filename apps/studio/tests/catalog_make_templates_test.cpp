// The templates catalogue making may use for a kind: the brand's installed templates with a photo
// place come first, and a library template that is installed too is listed once, as installed.

#include <gtest/gtest.h>

#include "context/catalog_make_texts.hpp"
#include "context/library_templates.hpp"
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

}  // namespace
}  // namespace studio
