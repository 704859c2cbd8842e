/*
 * Checks the lists of template ids kept as JSON text in workspace settings, one setting per owner
 * id under the "local_templates:" prefix. The tests write that text directly to set up odd
 * content, call the add, read and remove functions, and read the text back to see whether it was
 * rewritten.
 */
#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"
#include "workspace/local_templates.hpp"
#include "workspace/settings.hpp"

namespace {

using namespace workspace;

TEST(LocalTemplates, OnePerIdAndOneListPerBrand) {
  testing_support::TempDir dir;
  auto ws = Workspace::open(dir / "ws").value();
  EXPECT_TRUE(read_local_templates(ws, "s1").value().empty());
  // A stored JSON null reads like a setting that was never written: an empty list, not an error.
  ASSERT_TRUE(set_setting_text(ws, "local_templates:s1", "null"));
  EXPECT_TRUE(read_local_templates(ws, "s1").value().empty());
  ASSERT_TRUE(add_local_template(ws, "s1", "t1"));
  ASSERT_TRUE(add_local_template(ws, "s1", "t2"));
  // Adding an id again succeeds without a second entry, and t1 keeps its first place.
  ASSERT_TRUE(add_local_template(ws, "s1", "t1"));
  ASSERT_TRUE(add_local_template(ws, "s2", "t9"));
  EXPECT_EQ(read_local_templates(ws, "s1").value(), (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(read_local_templates(ws, "s2").value(), std::vector<std::string>{"t9"});
  ASSERT_TRUE(set_setting_text(ws, "local_templates:s3", "{\"x\":1}"));
  EXPECT_EQ(read_local_templates(ws, "s3").error().kind, WorkspaceError::Kind::Data);
  // Adding must fail here and not start a new list, since that would overwrite the stored object;
  // the next check confirms the text is intact.
  EXPECT_EQ(add_local_template(ws, "s3", "t").error().kind, WorkspaceError::Kind::Data);
  EXPECT_EQ(get_setting_text(ws, "local_templates:s3").value(), "{\"x\":1}");
}

// Every copy goes, the others keep their order; an id that is not listed writes nothing (the
// stored text stays byte for byte); an unreadable list is left alone.
TEST(LocalTemplates, RemovingTakesEveryCopyAndWritesNothingWhenAbsent) {
  testing_support::TempDir dir;
  auto ws = Workspace::open(dir / "ws").value();
  ASSERT_TRUE(set_setting_text(ws, "local_templates:s1", R"(["a","t","b","t"])"));
  ASSERT_TRUE(remove_local_template(ws, "s1", "t"));
  EXPECT_EQ(get_setting_text(ws, "local_templates:s1").value(), R"(["a","b"])");
  ASSERT_TRUE(set_setting_text(ws, "local_templates:s1", R"([ "a", "b" ])"));
  // Ids are compared with their case, so "T" is not found. The spaces in the stored text reveal a
  // rewrite, because a saved list has none, as the first removal shows.
  ASSERT_TRUE(remove_local_template(ws, "s1", "T"));
  EXPECT_EQ(get_setting_text(ws, "local_templates:s1").value(), R"([ "a", "b" ])");
  // Removing from an owner without a list succeeds and does not create the setting.
  ASSERT_TRUE(remove_local_template(ws, "s9", "t"));
  EXPECT_FALSE(get_setting_text(ws, "local_templates:s9").value());
  ASSERT_TRUE(set_setting_text(ws, "local_templates:s3", "{\"x\":1}"));
  EXPECT_EQ(remove_local_template(ws, "s3", "x").error().kind, WorkspaceError::Kind::Data);
}

}  // namespace
