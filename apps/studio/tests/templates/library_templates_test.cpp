// Library templates: the shared records, the installed check, installing one or all of them into
// another brand of the workspace, and the record surviving a database failure.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "context/templates/library_templates.hpp"
#include "tests/support/publish_fixture.hpp"
#include "workspace/local_templates.hpp"
#include "workspace/selected_brand.hpp"

namespace studio {
namespace {

using nlohmann::json;
using test::kTemplateId;

class LibraryTemplates : public test::PublishFixture {
 protected:
  LibraryTemplates() { other = tmpl::build_cache_scope(cloud.origin(), "t1", "b2").value(); }

  tmpl::Manifest manifest_of(const tmpl::CacheScope& where, std::string_view id) {
    auto cache = tmpl::open_template_cache(where, *ws).value();
    return tmpl::load_cached_template(cache, id).value().value();
  }
  // Curated into brand b1 and recorded as a library template.
  void curate(const std::string& id) {
    if (id != kTemplateId) install_into(scope, id, projfix::design_manifest());
    ASSERT_TRUE(record_library_template(*ws, scope, id, manifest_of(scope, id)).has_value());
  }
  void switch_to_other_brand() { ASSERT_TRUE(workspace::write_selected_brand(*ws, "t1", "b2", "Brand Two").has_value()); }
  void clear_head(const tmpl::CacheScope& where, std::string_view id) {
    auto cache = tmpl::open_template_cache(where, *ws).value();
    ASSERT_TRUE(tmpl::clear_cache_head(cache, id, tmpl::cache_head(cache, id).value()).value());
  }

  tmpl::CacheScope other;
};

TEST_F(LibraryTemplates, TheRecordFollowsTheManifest) {
  tmpl::Manifest m = manifest_of(scope, kTemplateId);
  const LibraryTemplate full = library_template_of(scope, kTemplateId, m);
  EXPECT_EQ(full, (LibraryTemplate{"حراج بهاره", {"post_4x5", "carousel_cover"}, true, scope.origin, "t1", "b1"}));

  m.title_fa.reset();
  for (tmpl::Slot& s : m.slots)
    if (s.role == tmpl::SlotRole::Photo) s.kind = tmpl::SlotKind::Type;
  const LibraryTemplate bare = library_template_of(scope, kTemplateId, m);
  EXPECT_EQ(bare.title_fa, kTemplateId);
  EXPECT_FALSE(bare.has_photo_place) << "a photo slot of kind type holds no photo";
  m.slots[0].role = tmpl::SlotRole::Photo;
  m.slots[0].kind = tmpl::SlotKind::Pixel;
  EXPECT_TRUE(library_template_of(scope, kTemplateId, m).has_photo_place);
}

// Recording twice keeps one record; a database failure, or a stored value that does not read,
// writes nothing and keeps what was stored.
TEST_F(LibraryTemplates, RecordingReplacesAndADatabaseFailureKeepsTheMap) {
  curate(std::string(kTemplateId));
  curate("tpl.other");
  curate(std::string(kTemplateId));
  EXPECT_EQ(read_library_templates(*ws).size(), 2u);
  const std::string stored = setting(kLibraryTemplatesKey).value();
  EXPECT_LT(stored.find("tpl.other"), stored.find("tpl.sale-01")) << "keys in byte order";

  // The map stored as a blob: the settings store answers a database error on reading it.
  ASSERT_TRUE(ws->with_conn([](workspace::Conn& c) {
                  return c.exec_batch("UPDATE settings SET value = CAST(value AS BLOB) WHERE key = 'library_templates'");
                }).has_value());
  const auto failed = record_library_template(*ws, scope, "tpl.third", manifest_of(scope, kTemplateId));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(ipc::ipc_error_code(failed.error()), "workspace.db");
  ASSERT_TRUE(ws->with_conn([](workspace::Conn& c) {
                  return c.exec_batch("UPDATE settings SET value = CAST(value AS TEXT) WHERE key = 'library_templates'");
                }).has_value());
  EXPECT_EQ(setting(kLibraryTemplatesKey), stored) << "both records kept";

  // One record without "business": nothing reads, and the next record is refused, not written over it.
  json broken = json::parse(stored);
  broken["tpl.other"].erase("business");
  ASSERT_TRUE(workspace::set_setting_text(*ws, kLibraryTemplatesKey, broken.dump()).has_value());
  EXPECT_TRUE(read_library_templates(*ws).empty());
  switch_to_other_brand();
  EXPECT_EQ(code(call("library_template_install", {{"templateId", "tpl.other"}})), "template.not_found");
  install_into(scope, "tpl.third", projfix::design_manifest());
  const auto refused = record_library_template(*ws, scope, "tpl.third", manifest_of(scope, "tpl.third"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(ipc::ipc_error_code(refused.error()), "workspace.data");
  EXPECT_EQ(setting(kLibraryTemplatesKey), broken.dump());
}

TEST_F(LibraryTemplates, InstallsIntoAnotherBrandOnceAndAClearedHeadIsNotInstalled) {
  curate(std::string(kTemplateId));
  EXPECT_TRUE(is_template_installed(*ws, scope, kTemplateId));
  EXPECT_FALSE(is_template_installed(*ws, other, kTemplateId));

  // Into the holding brand itself: installed already, only its missing line in the brand's list is
  // written (a full disk or a kill after the install left it out).
  EXPECT_TRUE(call("library_template_install", {{"templateId", kTemplateId}}).ok);
  EXPECT_EQ(local_templates(scope), std::vector<std::string>{std::string(kTemplateId)});

  switch_to_other_brand();
  const test::Answer r = call("library_template_install", {{"templateId", kTemplateId}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value, nullptr);
  EXPECT_TRUE(is_template_installed(*ws, other, kTemplateId));
  EXPECT_EQ(manifest_of(other, kTemplateId), manifest_of(scope, kTemplateId));
  EXPECT_EQ(local_templates(other), std::vector<std::string>{std::string(kTemplateId)});
  EXPECT_TRUE(call("library_template_install", {{"templateId", kTemplateId}}).ok);
  EXPECT_EQ(local_templates(other).size(), 1u);
  // An install whose line was left out: the next install, and install all, list it again.
  ASSERT_TRUE(workspace::remove_local_template(*ws, other.scope_key, kTemplateId).has_value());
  EXPECT_TRUE(call("library_template_install", {{"templateId", kTemplateId}}).ok);
  EXPECT_EQ(local_templates(other), std::vector<std::string>{std::string(kTemplateId)});
  ASSERT_TRUE(workspace::remove_local_template(*ws, other.scope_key, kTemplateId).has_value());
  EXPECT_TRUE(install_all_library_templates(*ws).has_value());
  EXPECT_EQ(local_templates(other), std::vector<std::string>{std::string(kTemplateId)});

  // Withdrawn in the other brand: not installed any more, while its version folder stays.
  clear_head(other, kTemplateId);
  EXPECT_FALSE(is_template_installed(*ws, other, kTemplateId));
  // Gone from the holding brand: nothing to copy.
  clear_head(scope, kTemplateId);
  EXPECT_EQ(code(call("library_template_install", {{"templateId", kTemplateId}})), "template.not_found");
  EXPECT_EQ(code(call("library_template_install", {{"templateId", "tpl.none"}})), "template.not_found");
}

// Records that cannot be read (the database answers an error, as on a full disk) are no missing
// template: the copy answers the database's code, which its callers try again, and goes in once
// they read.
TEST_F(LibraryTemplates, ACopyWhoseRecordsCannotBeReadSaysSo) {
  curate(std::string(kTemplateId));
  const auto blob = [&](const char* as) {
    ASSERT_TRUE(ws->with_conn([as](workspace::Conn& c) {
                    return c.exec_batch(std::string("UPDATE settings SET value = CAST(value AS ") + as +
                                        ") WHERE key = 'library_templates'");
                  }).has_value());
  };
  blob("BLOB");
  const auto failed = install_library_template(*ws, other, kTemplateId);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(ipc::ipc_error_code(failed.error()), "workspace.db");
  EXPECT_FALSE(is_template_installed(*ws, other, kTemplateId));
  blob("TEXT");
  EXPECT_TRUE(install_library_template(*ws, other, kTemplateId).has_value());
  EXPECT_TRUE(is_template_installed(*ws, other, kTemplateId));
}

// Two programs copying the same template into one brand at once: both are done, the brand has it
// once, and neither answers that the head moved under it.
TEST_F(LibraryTemplates, TwoCopiesAtOnceBothEndInstalled) {
  curate(std::string(kTemplateId));
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    if (round > 0) clear_head(other, kTemplateId);
    std::vector<core::Result<void, CommandError>> answers(2, core::Result<void, CommandError>{});
    std::atomic<int> ready{0};
    std::vector<std::thread> copies;
    for (std::size_t i = 0; i < answers.size(); ++i)
      copies.emplace_back([&, i] {
        auto own = workspace::Workspace::open(ws->root());  // each program has its own connection
        ASSERT_TRUE(own.has_value());
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        answers[i] = install_library_template(*own, other, kTemplateId);
      });
    for (auto& t : copies) t.join();
    for (const auto& a : answers) EXPECT_TRUE(a.has_value()) << ipc::ipc_error_code(a.error());
    EXPECT_TRUE(is_template_installed(*ws, other, kTemplateId));
    EXPECT_EQ(local_templates(other), std::vector<std::string>{std::string(kTemplateId)});
  }
}

// Three records: the first is installed already (without its line in the brand's list, which is
// written now), the second's package is gone, the third goes in.
TEST_F(LibraryTemplates, InstallAllGoesOnPastAFailure) {
  curate("tpl.a");
  curate("tpl.b");
  curate("tpl.c");
  install_into(other, "tpl.a", projfix::design_manifest());
  clear_head(scope, "tpl.b");
  switch_to_other_brand();
  const test::Answer r = call("library_template_install_all");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value, 1);
  EXPECT_TRUE(is_template_installed(*ws, other, "tpl.c"));
  EXPECT_FALSE(is_template_installed(*ws, other, "tpl.b"));
  EXPECT_EQ(local_templates(other), (std::vector<std::string>{"tpl.a", "tpl.c"}));

  // The setup's step stops at the first failure.
  EXPECT_EQ(ipc::ipc_error_code(setup_library_templates(*ws).error()), "template.not_found");
  ASSERT_TRUE(ws->with_conn([](workspace::Conn& c) { return c.exec_batch("DELETE FROM selected_brand"); }).has_value());
  EXPECT_TRUE(setup_library_templates(*ws).has_value()) << "no brand: nothing to do";
  EXPECT_EQ(code(call("library_template_install_all")), "auth.brand_unavailable");
}

// As rows of the desktop list: listed ids and templates whose holding cache lost them are left out.
TEST_F(LibraryTemplates, CatalogueEntriesComeFromTheHoldingCaches) {
  curate("tpl.a");
  curate("tpl.b");
  curate("tpl.c");
  clear_head(scope, "tpl.b");
  const std::vector<DesktopTemplateEntry> entries = library_catalog_entries(*ws, {"tpl.c"});
  ASSERT_EQ(entries.size(), 1u);
  const DesktopTemplateEntry& e = entries[0];
  EXPECT_EQ(e.template_id, "tpl.a");
  EXPECT_EQ(e.title_fa, "حراج بهاره");
  EXPECT_EQ(e.formats, (std::vector<std::string>{"post_4x5", "carousel_cover"}));
  EXPECT_EQ(e.state, "available");
  EXPECT_TRUE(e.library);
  EXPECT_FALSE(e.local);
  EXPECT_FALSE(e.revision.has_value());
  ASSERT_TRUE(e.reference.has_value());
  EXPECT_EQ(std::filesystem::path(*e.reference).filename(), "reference.png");
  EXPECT_TRUE(std::filesystem::is_regular_file(*e.reference));
}

}  // namespace
}  // namespace studio
