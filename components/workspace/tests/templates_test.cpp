#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_fixture.hpp"
#include "workspace/template_projects.hpp"
#include "workspace/template_review.hpp"
#include "workspace/templates.hpp"

namespace {

using namespace workspace;
using wstest::kOtherScope;
using wstest::kScope;
using wstest::ok;

using TemplatesTest = wstest::StoreTest;

TEST_F(TemplatesTest, ReviewStates) {
  EXPECT_EQ(ok(read_template_review(ws(), kScope, "t")), ReviewStatus::Draft);
  ok(write_template_review(ws(), kScope, "t", ReviewStatus::Approved));
  EXPECT_EQ(ok(read_template_review(ws(), kScope, "t")), ReviewStatus::Approved);
  EXPECT_EQ(ok(read_template_review(ws(), kOtherScope, "t")), ReviewStatus::Draft);
  ok(write_template_review(ws(), kScope, "t", ReviewStatus::Rejected));
  EXPECT_EQ(one("SELECT review_status FROM template_review"), "rejected");
  ok(write_template_review(ws(), kScope, "t", ReviewStatus::Reviewing));
  EXPECT_EQ(ok(read_template_review(ws(), kScope, "t")), ReviewStatus::Reviewing);
  raw().exec("UPDATE template_review SET review_status = 'Approved'");
  EXPECT_EQ(ok(read_template_review(ws(), kScope, "t")), ReviewStatus::Draft);
  EXPECT_EQ(count("SELECT COUNT(*) FROM template_review"), 1);
}

TEST_F(TemplatesTest, TemplateRows) {
  raw().exec(
      "INSERT INTO templates (id, name, psd_path, manifest, cached_at, status) VALUES "
      "('b', 'B', '/b.psd', '{\"slots\":[1,2]}', 10, 'draft'),"
      "('a', 'A', '/a.psd', NULL, 10, 'draft'),"
      "('c', 'C', '/c.psd', 'null', 20, 'Draft');"
      "UPDATE templates SET thumbnail_url = 'http://t' WHERE id = 'c'");
  auto all = ok(list_template_rows(ws(), std::nullopt));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].id, "c");
  EXPECT_EQ(all[0].thumbnail_url, "http://t");
  ASSERT_TRUE(all[0].manifest);
  EXPECT_TRUE(all[0].manifest->is_null());
  EXPECT_EQ(all[1].id, "a");
  EXPECT_EQ(all[1].category, "general");
  EXPECT_FALSE(all[1].manifest);
  EXPECT_EQ(all[2].id, "b");
  EXPECT_EQ((*all[2].manifest)["slots"][1], 2);
  auto drafts = ok(list_template_rows(ws(), "draft"));
  ASSERT_EQ(drafts.size(), 2u);
  EXPECT_EQ(drafts[0].id, "a");

  raw().exec("UPDATE templates SET manifest = '{\"a\":1} x' WHERE id = 'a'");
  auto bad = list_template_rows(ws(), std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, WorkspaceError::Kind::Data);
}

TEST_F(TemplatesTest, ProjectsUnderAnOptimisticCounter) {
  const std::string key(64, 'e');
  const auto made = ok(insert_template_project(ws(), kScope, "p1", "tpl", key, 3, "{\"v\":0}"));
  EXPECT_EQ(made.counter, 0u);
  EXPECT_EQ(made.created_at, made.updated_at);
  const auto read = ok(get_template_project(ws(), kScope, "p1"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->state, "{\"v\":0}");
  EXPECT_EQ(read->revision, 3u);
  EXPECT_EQ(read->created_at, made.created_at);
  EXPECT_EQ(read->updated_at, made.created_at);

  EXPECT_EQ(ok(update_template_project_state(ws(), kScope, "p1", 0, "first")), 1u);
  EXPECT_EQ(ok(update_template_project_state(ws(), kScope, "p1", 0, "second")), std::nullopt);
  EXPECT_EQ(ok(update_template_project_state(ws(), kOtherScope, "p1", 1, "other")), std::nullopt);
  EXPECT_EQ(ok(update_template_project_state(ws(), kScope, "p1", 9223372036854775807ull, "x")), std::nullopt);
  EXPECT_EQ(ok(get_template_project(ws(), kScope, "p1"))->state, "first");
  EXPECT_EQ(ok(get_template_project(ws(), kScope, "p1"))->counter, 1u);

  auto dup = insert_template_project(ws(), kOtherScope, "p1", "tpl", key, 1, "{}");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().kind, WorkspaceError::Kind::Db);
  EXPECT_FALSE(ok(get_template_project(ws(), kOtherScope, "p1")));
  EXPECT_EQ(ok(template_project_scope(ws(), "p1")), kScope);
  EXPECT_EQ(ok(template_project_scope(ws(), "nope")), std::nullopt);
}

TEST_F(TemplatesTest, ProjectListOrder) {
  const std::string key(64, 'e');
  for (const char* id : {"c", "a", "b", "old"}) ok(insert_template_project(ws(), kScope, id, "t", key, 1, "{}"));
  ok(insert_template_project(ws(), kOtherScope, "x", "t", key, 1, "{}"));
  raw().exec(
      "UPDATE template_projects SET updated_at = 100, created_at = 50;"
      "UPDATE template_projects SET created_at = 60 WHERE id = 'c';"
      "UPDATE template_projects SET updated_at = 10 WHERE id = 'old'");
  auto ids = [&](std::uint32_t n) {
    std::vector<std::string> out;
    for (const auto& p : ok(list_template_projects(ws(), kScope, n))) out.push_back(p.id);
    return out;
  };
  EXPECT_TRUE(ids(0).empty());
  EXPECT_EQ(ids(2), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(ids(50), (std::vector<std::string>{"c", "a", "b", "old"}));
  raw().exec("UPDATE template_projects SET created_at = -1 WHERE id = 'a'");
  auto bad = list_template_projects(ws(), kScope, 50);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, WorkspaceError::Kind::Db);
}

}  // namespace
