// The review status of the templates in the selected brand's cache, through the curation commands.

#include <gtest/gtest.h>

#include <string>

#include "commands/library/curation_commands.hpp"
#include "context/templates/template_review.hpp"
#include "tests/support/template_fixture.hpp"
#include "workspace/template_review.hpp"

namespace studio {
namespace {

using nlohmann::json;
using test::kTemplateId;

class TemplateReview : public test::ProjectFixture {
 protected:
  TemplateReview() {
    table.begin_module("curation");
    register_curation_commands(table);
  }
  // A failed call gives its error code as a JSON string in place of the rows, so a mismatch shows
  // the code.
  json listed(json status) {
    const test::Answer r = call("get_templates_by_status", {{"status", status}});
    return r.ok ? r.value : json(code(r));
  }
  // Ids in listing order. If the listing failed, the loop meets a string instead of a row and the
  // lookup of "id" throws, so a failure cannot pass as an empty list.
  std::vector<std::string> ids(json status) {
    std::vector<std::string> out;
    const json rows = listed(std::move(status));
    for (const auto& row : rows) out.push_back(row["id"]);
    return out;
  }
  // Runs a status command and gives "ok" or its error code.
  std::string set(const std::string& command, const std::string& id) {
    return code(call(command, {{"templateId", id}}));
  }
};

TEST_F(TemplateReview, StatusesMoveFreelyAndFilterTheListing) {
  json bare = projfix::design_manifest();
  // Without a title the listing falls back to the template id as the name.
  bare.erase("title_fa");
  install_into(scope, "tpl.bare", bare);

  const json all = listed(nullptr);
  ASSERT_EQ(all.size(), 2u) << all;
  // A template with no review row is listed as "draft". The category is the display names of the
  // manifest's formats joined with a comma and a space.
  EXPECT_EQ(all[0], json({{"id", "tpl.bare"}, {"name", "tpl.bare"}, {"category", "Post4x5, CarouselCover"},
                          {"status", "draft"}, {"psd_path", ""}}));
  EXPECT_EQ(all[1]["name"], "حراج بهاره");
  EXPECT_EQ(all[1]["id"], std::string(kTemplateId));

  EXPECT_EQ(set("approve_template", "tpl.bare"), "ok");  // never reviewed: the row is made
  // The status filter ignores case and surrounding spaces.
  EXPECT_EQ(ids("  APPROVED "), std::vector<std::string>{"tpl.bare"});
  EXPECT_EQ(ids("draft"), std::vector<std::string>{std::string(kTemplateId)});
  // A status name that does not exist gives an empty list, not an error.
  EXPECT_EQ(listed("finished"), json::array());
  // A blank filter works like null and lists everything.
  EXPECT_EQ(listed("   ").size(), 2u);

  // Approved goes back to reviewing and on to rejected: no order between the statuses is enforced.
  EXPECT_EQ(set("start_review", "tpl.bare"), "ok");
  EXPECT_EQ(set("reject_template", "tpl.bare"), "ok");
  EXPECT_EQ(ids("rejected"), std::vector<std::string>{"tpl.bare"});
  EXPECT_EQ(set("start_review", "tpl.unknown"), "template.not_found");
  // Nothing is left in review: "tpl.bare" has moved on to rejected, and the refused call listed
  // nothing under the unknown id.
  EXPECT_EQ(listed("reviewing"), json::array());
}

TEST_F(TemplateReview, AnUnknownStoredStatusCountsAsDraft) {
  // A valid row is written first because the UPDATE below needs one to change. The typed function
  // takes an enum, so the odd text has to go in through SQL.
  ASSERT_TRUE(workspace::write_template_review(*ws, scope.scope_key, std::string(kTemplateId),
                                               workspace::ReviewStatus::Approved)
                  .has_value());
  ASSERT_TRUE(ws->with_conn([](workspace::Conn& c) {
                  return c.exec_batch("UPDATE template_review SET review_status = 'odd'");
                }).has_value());
  // The stored text falls back to "draft" for the filter as well as for the status shown.
  EXPECT_EQ(ids("draft"), std::vector<std::string>{std::string(kTemplateId)});
  EXPECT_EQ(listed(nullptr)[0]["status"], "draft");
}

TEST_F(TemplateReview, PublishingIsUnavailableAndSendsNothing) {
  // The journal already holds earlier requests, so the check is that it does not grow.
  const std::size_t before = cloud.journal().size();
  // A well-formed address, a malformed one and an empty one get the same answer, so the refusal
  // does not depend on the URL.
  for (const char* url : {"https://example.invalid", "not a url", ""})
    EXPECT_EQ(code(call("publish_manifest", {{"serverUrl", url}})), "feature.publish_unavailable");
  EXPECT_EQ(cloud.journal().size(), before);
}

TEST_F(TemplateReview, FormatsHaveTheirDisplayNames) {
  using F = tmpl::ManifestFormatsItem;
  // These names reach the user through the listing's category, so each is pinned as exact text.
  const std::pair<F, const char*> cases[] = {{F::Post4x5, "Post4x5"},           {F::Post1x1, "Post1x1"},
                                             {F::Story9x16, "Story9x16"},       {F::CarouselCover, "CarouselCover"},
                                             {F::CarouselPage, "CarouselPage"}, {F::Pin2x3, "Pin2x3"},
                                             {F::WebCover, "WebCover"}};
  for (const auto& [f, name] : cases) EXPECT_EQ(format_display_name(f), name);
}

}  // namespace
}  // namespace studio
