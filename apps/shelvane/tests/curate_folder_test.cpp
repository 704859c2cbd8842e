// The curation driver over the fake photo engine: the start checks, the statuses of a folder's
// files, what a second run does, the limit, copies to the other brands and the withdrawal of
// library templates that are no post templates.

#include <gtest/gtest.h>

#include "context/templates/library_curation.hpp"
#include "context/templates/library_templates.hpp"
#include "fixture.hpp"
#include "shelvane.hpp"
#include "studio_job.hpp"
#include "template/cache.hpp"
#include "testing/by_permissions.hpp"
#include "workspace/local_templates.hpp"

namespace shelvane::test {
namespace {

using testing_support::ByPermissions;

class CurateFolderTest : public ::testing::Test {
 protected:
  CurateFolderTest() : place(dir / "workspace", &engine) { fs::create_directories(library); }

  struct Outcome {
    core::Result<std::string, std::string> summary;
    std::vector<std::string> lines;
  };
  Outcome run(std::uint64_t limit = 0) {
    Outcome out{std::string(), {}};
    out.summary = curate_folder(ws(), CurateOptions{library.string(), 0.02, limit},
                                [&](std::string_view l) { out.lines.emplace_back(l); });
    return out;
  }
  workspace::Workspace& ws() { return *place.ws; }
  std::string size_of(const std::string& rel) { return std::to_string(fs::file_size(library / rel)); }
  std::size_t drafts() { return studio::list_curation_drafts(ws()).size(); }

  testing_support::TempDir dir;
  testing_support::FakeLumara engine;
  CuratorWorkspace place;
  fs::path library = dir / "library";
};

TEST_F(CurateFolderTest, StartChecksEndTheRunBeforeAnyFile) {
  dir.write("library/a-poster.psd", poster("A"));
  struct Case {
    const char* what;
    bool select;
    std::function<void(CuratorWorkspace&)> change;
    std::string error;
  };
  const std::string not_admin = "the signed-in account is not a system administrator";
  const std::vector<Case> cases = {
      {"no account", true, [](CuratorWorkspace& w) { (void)workspace::delete_settings_with_prefix(*w.ws, "account"); },
       not_admin},
      {"a blank name", true, [](CuratorWorkspace& w) { w.set_account(" \t", true); }, not_admin},
      {"no administrator", true, [](CuratorWorkspace& w) { w.set_account("mina", false); }, not_admin},
      {"no selected brand", false, [](CuratorWorkspace&) {}, "auth.brand_unavailable"},
      {"a server address that is no origin", true,
       [](CuratorWorkspace& w) {
         studio::Settings s = studio::default_settings();
         s.server_url = "ftp://cloud.pelmora.test";
         (void)workspace::set_setting(*w.ws, studio::kAppSettingsKey, s);
       },
       "server.invalid_origin"},
      {"no engine", true, [](CuratorWorkspace& w) { fs::remove(w.ws->root() / "tools" / "lumara"); }, "engine.missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir fresh;
    CuratorWorkspace other(fresh / "ws", &engine, c.select);
    c.change(other);
    std::vector<std::string> lines;
    const auto summary = curate_folder(*other.ws, CurateOptions{library.string(), 0.02, 0},
                                       [&](std::string_view l) { lines.emplace_back(l); });
    ASSERT_FALSE(summary.has_value());
    EXPECT_EQ(summary.error(), c.error);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(other.curated().empty());
    EXPECT_TRUE(engine.requests("doc.open").empty());
  }
}

TEST_F(CurateFolderTest, EachFileGetsAStatusAndTheInstalledGoToTheOtherBrands) {
  dir.write("library/a-poster.psd", poster("A"));
  dir.write("library/b-dark.psd", poster("B", "#202020"));
  dir.write("library/c-blank.psd", blank());
  dir.write("library/d-broken.psd", "not a layered file");
  dir.write("library/e/Mockup set/f.psd", poster("F"));
  dir.write("library/notes.txt", "not a template");

  const Outcome first = run();
  ASSERT_TRUE(first.summary.has_value()) << first.summary.error();
  EXPECT_EQ(*first.summary,
            "done: 5 files; installed 1, approved 0, rejected 2, waiting for review 1, failed 1, skipped 0; "
            "brands copied to: 1")
      << "the saved brand that is the selected one again and the one without a scope are no targets";
  ASSERT_EQ(first.lines.size(), 6u);
  EXPECT_EQ(first.lines[0], "[1/5] installed a-poster.psd");
  EXPECT_EQ(first.lines[1], "[2/5] review b-dark.psd");
  EXPECT_EQ(first.lines[2], "[3/5] rejected c-blank.psd");
  EXPECT_TRUE(first.lines[3].starts_with("  not curated: engine.")) << first.lines[3];
  EXPECT_EQ(first.lines[4], "[4/5] failed d-broken.psd");
  EXPECT_EQ(first.lines[5], "[5/5] rejected e/Mockup set/f.psd");

  // The template is in the selected brand and in the other one, with the licence note.
  const auto library_templates = studio::read_library_templates(ws());
  ASSERT_EQ(library_templates.size(), 1u);
  const std::string id = library_templates.begin()->first;
  EXPECT_TRUE(studio::is_template_installed(ws(), place.scope("b1"), id));
  EXPECT_TRUE(studio::is_template_installed(ws(), place.scope("b2"), id));
  auto cache = tmpl::open_template_cache(place.scope("b1"), ws()).value();
  const auto manifest = tmpl::load_cached_template(cache, id).value();
  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ(manifest->license.status, tmpl::ManifestLicenseStatus::Cleared);
  EXPECT_EQ(manifest->license.evidence,
            "Library licence attested by the owner (2026-10-22); automatic checks passed; review delegated by the "
            "owner to the Pelmora Studio curation assistant (2026-10-23); installed by mina");
  // The draft in review stays for the person; the folder stays granted for the studio.
  const auto waiting = studio::list_curation_drafts(ws());
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].file_name, "b-dark.psd");
  EXPECT_TRUE(workspace::is_folder_allowed(ws(), library.string()).value());
  const std::map<std::string, std::string> recorded = {
      {"a-poster.psd|" + size_of("a-poster.psd"), "installed"},
      {"b-dark.psd|" + size_of("b-dark.psd"), "review"},
      {"c-blank.psd|" + size_of("c-blank.psd"), "rejected"},
      {"d-broken.psd|" + size_of("d-broken.psd"), "failed"},
      {"e/Mockup set/f.psd|" + size_of("e/Mockup set/f.psd"), "rejected"},
  };
  EXPECT_EQ(place.curated(), recorded);

  // A second run: only the file in review is worked again (its old draft replaced); a changed file
  // is new; a copy of an installed design is its template again, skipped, and recorded installed so
  // that later runs pass it over.
  dir.write("library/c-blank.psd", poster("C"));
  dir.write("library/z/a-poster.psd", poster("A"));
  const std::size_t opened = engine.requests("doc.open").size();
  const Outcome second = run();
  ASSERT_TRUE(second.summary.has_value()) << second.summary.error();
  EXPECT_EQ(*second.summary,
            "done: 6 files; installed 1, approved 0, rejected 0, waiting for review 1, failed 0, skipped 4; "
            "brands copied to: 1");
  EXPECT_EQ(second.lines, (std::vector<std::string>{"[1/6] skipped a-poster.psd", "[2/6] review b-dark.psd",
                                                    "[3/6] installed c-blank.psd", "[4/6] skipped d-broken.psd",
                                                    "[5/6] skipped e/Mockup set/f.psd", "[6/6] skipped z/a-poster.psd"}));
  EXPECT_GT(engine.requests("doc.open").size(), opened);
  EXPECT_EQ(drafts(), 1u);
  EXPECT_EQ(place.curated().size(), 7u) << "the changed file has a record of its own";
  EXPECT_EQ(place.curated().at("z/a-poster.psd|" + size_of("z/a-poster.psd")), "installed");
}

TEST_F(CurateFolderTest, ALimitTakesTheFirstFilesOfTheListing) {
  for (int i = 0; i < 10; ++i) dir.write("library/p" + std::to_string(i) + ".psd", poster("P" + std::to_string(i)));
  const Outcome out = run(2);
  ASSERT_TRUE(out.summary.has_value()) << out.summary.error();
  EXPECT_EQ(out.lines, (std::vector<std::string>{"[1/2] installed p0.psd", "[2/2] installed p1.psd"}));
  EXPECT_EQ(*out.summary,
            "done: 2 files; installed 2, approved 0, rejected 0, waiting for review 0, failed 0, skipped 0; "
            "brands copied to: 1");
  EXPECT_EQ(place.curated().size(), 2u) << "the other eight are not looked at";

  testing_support::TempDir empty_dir;
  const Outcome empty =
      [&] {
        Outcome o{std::string(), {}};
        o.summary = curate_folder(ws(), CurateOptions{empty_dir.path().string(), 0.02, 0},
                                  [&](std::string_view l) { o.lines.emplace_back(l); });
        return o;
      }();
  EXPECT_EQ(*empty.summary,
            "done: 0 files; installed 0, approved 0, rejected 0, waiting for review 0, failed 0, skipped 0; "
            "brands copied to: 1");
}

// A poster whose render matches its picture, but whose file holds an effect the engine says it
// does not draw: neither installed nor approved, it waits for the person.
TEST_F(CurateFolderTest, WhatTheEngineLeavesOutWaitsForReview) {
  dir.write("library/a-poster.psd", poster("A"));
  const std::string stroke = "layer \"Title\" (10): the stroke effect is not drawn";
  engine.set_scenario({{"serve", json::array({{{"method", "doc.open"}, {"warnings", json::array({stroke})}}})}});
  const Outcome out = run();
  ASSERT_TRUE(out.summary.has_value()) << out.summary.error();
  EXPECT_EQ(out.lines, std::vector<std::string>{"[1/1] review a-poster.psd"});
  EXPECT_EQ(*out.summary,
            "done: 1 files; installed 0, approved 0, rejected 0, waiting for review 1, failed 0, skipped 0; "
            "brands copied to: 1");
  EXPECT_EQ(drafts(), 1u);
  EXPECT_EQ(place.curated().begin()->second, "review");
  // The engine's words stay with the draft, for the person who reviews it in the studio.
  const auto waiting = studio::list_curation_drafts(ws());
  ASSERT_EQ(waiting.size(), 1u);
  const auto draft = studio::load_draft(studio::curation_root(ws()) / waiting[0].draft_id);
  ASSERT_TRUE(draft.has_value());
  EXPECT_EQ(draft->notes, std::vector<std::string>{"doc.open:engine.not_drawn"});
  EXPECT_EQ(draft->left_out, std::optional(std::vector<studio::LeftOut>{{"Title", {stroke}, {{"effect_not_drawn"}}}}));
}

// A rerun makes a file's draft for review afresh in place of the one a run kept before; a draft of
// the file a person checked (their proposal in it), opened by hand, or opened for review stays
// instead and stands for the file. One draft of each file waits, and nothing the person did is lost.
TEST_F(CurateFolderTest, ARerunLeavesOneDraftOfEachFileAndWhatAPersonDid) {
  const std::vector<std::string> names = {"a-checked.psd", "b-kept.psd", "c-opened.psd", "d-reviewed.psd"};
  for (const std::string& name : names) dir.write("library/" + name, poster(name, "#202020"));
  const auto drafts_by_file = [&] {
    std::map<std::string, std::vector<std::string>> out;
    for (const studio::DraftSummary& d : studio::list_curation_drafts(ws())) out[d.file_name].push_back(d.draft_id);
    return out;
  };
  const std::vector<std::string> all_review = {"[1/4] review a-checked.psd", "[2/4] review b-kept.psd",
                                               "[3/4] review c-opened.psd", "[4/4] review d-reviewed.psd"};
  ASSERT_EQ(run().lines, all_review);
  const auto first = drafts_by_file();
  ASSERT_EQ(first.size(), 4u);

  const auto located = studio::locate_curation_engine(ws());
  ASSERT_TRUE(located.has_value());
  const std::string checked = first.at("a-checked.psd").at(0);
  const fs::path checked_folder = studio::curation_root(ws()) / checked;
  tmpl::Proposal edited = studio::load_draft(checked_folder).value().proposal;
  edited.title_fa = "پوستر بازبینی‌شده";
  ASSERT_TRUE(studio::check_draft(ws(), *located, checked_folder, checked, "a-checked.psd", edited, false));
  const auto opened = studio::open_curation_draft(ws(), *located, library / "c-opened.psd", "c-opened.psd");
  ASSERT_TRUE(opened.has_value());
  // The run's draft of d opened for review, as the studio's page opens it (nothing saved yet).
  const std::string reviewed = first.at("d-reviewed.psd").at(0);
  ASSERT_TRUE(studio::claim_draft(studio::curation_root(ws()) / reviewed).has_value());

  ASSERT_EQ(run().lines, all_review);
  const auto second = drafts_by_file();
  EXPECT_EQ(second.at("a-checked.psd"), std::vector<std::string>{checked});
  const auto kept = studio::load_draft(checked_folder);
  ASSERT_TRUE(kept.has_value()) << "the person's draft is gone";
  EXPECT_EQ(kept->proposal.title_fa, "پوستر بازبینی‌شده");
  ASSERT_EQ(second.at("b-kept.psd").size(), 1u);
  EXPECT_NE(second.at("b-kept.psd")[0], first.at("b-kept.psd")[0]) << "the run's own draft is made afresh";
  EXPECT_EQ(second.at("c-opened.psd"), std::vector<std::string>{opened->draft_id});
  EXPECT_EQ(second.at("d-reviewed.psd"), std::vector<std::string>{reviewed}) << "the draft open for review went";
}

// A folder that is not there (mistyped, or a file) is refused before it is granted: the allowed
// folders stay as they were, and nothing is curated.
TEST_F(CurateFolderTest, AFolderThatIsNotThereIsNeitherGrantedNorCurated) {
  dir.write("library/a-poster.psd", poster("A"));
  dir.write("a-file.psd", poster("A"));
  const fs::path gone = dir / "gone";
  fs::create_directories(gone);
  ASSERT_TRUE(workspace::insert_allowed_folder(ws(), gone.string(), "gone").has_value());
  fs::remove(gone);
  const auto before = workspace::list_allowed_folders(ws()).value();
  for (const fs::path& folder : {dir / "librar", dir / "a-file.psd", fs::path("library"), gone}) {
    SCOPED_TRACE(folder.string());
    std::vector<std::string> lines;
    const auto summary = curate_folder(ws(), CurateOptions{folder.string(), 0.02, 0},
                                       [&](std::string_view l) { lines.emplace_back(l); });
    ASSERT_FALSE(summary.has_value());
    EXPECT_EQ(summary.error(), "media.invalid_grant");
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(workspace::list_allowed_folders(ws()).value(), before);
  }
  EXPECT_TRUE(place.curated().empty());
  EXPECT_TRUE(engine.requests("doc.open").empty());
}

// The copies are made while the next file's draft is: what each file tells still comes before what
// the next one does.
TEST_F(CurateFolderTest, AFailedCopyLeavesTheTemplateInstalled) {
  dir.write("library/a-poster.psd", poster("A"));
  dir.write("library/b-broken.psd", "not a layered file");
  // The other brand's list of local templates does not read: the copy cannot be listed there.
  ASSERT_TRUE(workspace::set_setting_text(ws(), "local_templates:" + place.scope("b2").scope_key, "{").has_value());
  const Outcome out = run();
  ASSERT_TRUE(out.summary.has_value()) << out.summary.error();
  ASSERT_EQ(out.lines.size(), 4u);
  EXPECT_EQ(out.lines[0], "  copy to another brand failed: workspace.data");
  EXPECT_EQ(out.lines[1], "[1/2] installed a-poster.psd");
  EXPECT_TRUE(out.lines[2].starts_with("  not curated: engine.")) << out.lines[2];
  EXPECT_EQ(out.lines[3], "[2/2] failed b-broken.psd");
  EXPECT_EQ(place.curated(), (std::map<std::string, std::string>{{"a-poster.psd|" + size_of("a-poster.psd"), "installed"},
                                                                  {"b-broken.psd|" + size_of("b-broken.psd"), "failed"}}));
}

// A copy that meets a passing failure (a full disk, a database that cannot be read) leaves the file
// "installed" as far as the run tells, but not recorded: the next run finds the template in the
// selected brand and makes the copy. A copy refused for good is recorded as before.
TEST_F(CurateFolderTest, ACopyThatMetAPassingFailureIsMadeByTheNextRun) {
  dir.write("library/a-poster.psd", poster("A"));
  dir.write("library/b-poster.psd", poster("B"));
  const auto copy_failing = [](ipc::IpcError code, std::string file) {
    return [code, file](const workspace::Workspace& w, const tmpl::CacheScope& target,
                        std::string_view id) -> core::Result<void, ipc::IpcError> {
      const auto library = studio::read_library_templates(w);
      if (library.contains(std::string(id)) && library.at(std::string(id)).title_fa.starts_with(file))
        return core::unexpected(code);
      return studio::install_library_template(w, target, id);
    };
  };
  std::vector<std::string> lines;
  auto summary = curate_folder(ws(), CurateOptions{library.string(), 0.02, 0},
                               [&](std::string_view l) { lines.emplace_back(l); },
                               copy_failing(ipc::IpcError::WorkspaceIo, "a"));
  ASSERT_TRUE(summary.has_value()) << summary.error();
  EXPECT_EQ(lines, (std::vector<std::string>{"  copy to another brand failed: workspace.io", "[1/2] installed a-poster.psd",
                                             "[2/2] installed b-poster.psd"}));
  EXPECT_EQ(*summary,
            "done: 2 files; installed 2, approved 0, rejected 0, waiting for review 0, failed 0, skipped 0; "
            "brands copied to: 1");
  EXPECT_EQ(place.curated(), (std::map<std::string, std::string>{{"b-poster.psd|" + size_of("b-poster.psd"), "installed"}}));

  const Outcome again = run();
  ASSERT_TRUE(again.summary.has_value()) << again.summary.error();
  EXPECT_EQ(again.lines, (std::vector<std::string>{"[1/2] skipped a-poster.psd", "[2/2] skipped b-poster.psd"}));
  for (const auto& [id, record] : studio::read_library_templates(ws())) {
    EXPECT_TRUE(studio::is_template_installed(ws(), place.scope("b1"), id)) << id;
    EXPECT_TRUE(studio::is_template_installed(ws(), place.scope("b2"), id)) << id;
  }
  EXPECT_EQ(drafts(), 0u);

  // Refused for good: the file is recorded, and the next run passes it over.
  dir.write("library/c-poster.psd", poster("C"));
  lines.clear();
  summary = curate_folder(ws(), CurateOptions{library.string(), 0.02, 0}, [&](std::string_view l) { lines.emplace_back(l); },
                          copy_failing(ipc::IpcError::TemplateNotFound, "c"));
  ASSERT_TRUE(summary.has_value()) << summary.error();
  EXPECT_EQ(lines, (std::vector<std::string>{"[1/3] skipped a-poster.psd", "[2/3] skipped b-poster.psd",
                                             "  copy to another brand failed: template.not_found",
                                             "[3/3] installed c-poster.psd"}));
  EXPECT_EQ(place.curated().at("c-poster.psd|" + size_of("c-poster.psd")), "installed");
}

// Copies to many brands take a while beside the next files: a file skipped at once by its record
// and one whose draft fails still print after the installed file's line, which comes after its
// copies are made.
TEST_F(CurateFolderTest, EachFileWaitsForTheCopiesBeforeItBeforeItPrints) {
  dir.write("library/a-poster.psd", poster("A"));
  dir.write("library/b-recorded.psd", poster("B"));
  dir.write("library/c-broken.psd", "not a layered file");
  std::vector<studio::Brand> brands = {saved_brand("t1", "b1")};
  for (int i = 2; i <= 9; ++i) brands.push_back(saved_brand("t1", "b" + std::to_string(i)));
  place.set_brands(brands);
  ASSERT_TRUE(studio::record_curated_file(ws(), place.scope("b1"), "b-recorded.psd|" + size_of("b-recorded.psd"),
                                          place.entry_of("failed")));
  std::vector<std::string> lines;
  std::vector<bool> copied_when_told;
  const auto summary = curate_folder(ws(), CurateOptions{library.string(), 0.02, 0}, [&](std::string_view l) {
    lines.emplace_back(l);
    const auto ids = studio::read_library_templates(ws());
    copied_when_told.push_back(!ids.empty() && studio::is_template_installed(ws(), place.scope("b9"), ids.begin()->first));
  });
  ASSERT_TRUE(summary.has_value()) << summary.error();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "[1/3] installed a-poster.psd");
  EXPECT_EQ(lines[1], "[2/3] skipped b-recorded.psd");
  EXPECT_TRUE(lines[2].starts_with("  not curated: engine.")) << lines[2];
  EXPECT_EQ(lines[3], "[3/3] failed c-broken.psd");
  EXPECT_EQ(copied_when_told, std::vector<bool>(4, true)) << "a line came before the copies of the file before";
}

// A template goes into the brand beside the next file's draft: a next file of the same design and
// name (its drafts are discarded by that name, and the brand asked whether it has the template)
// finds the one before finished.
TEST_F(CurateFolderTest, TheNextFileFindsTheTemplateBeforeItInstalled) {
  dir.write("library/a-poster.psd", poster("A"));
  dir.write("library/z/a-poster.psd", poster("A"));
  dir.write("library/zz/b-poster.psd", poster("B"));
  const Outcome out = run();
  ASSERT_TRUE(out.summary.has_value()) << out.summary.error();
  EXPECT_EQ(out.lines, (std::vector<std::string>{"[1/3] installed a-poster.psd", "[2/3] skipped z/a-poster.psd",
                                                 "[3/3] installed zz/b-poster.psd"}));
  const auto ids = studio::read_library_templates(ws());
  ASSERT_EQ(ids.size(), 2u);
  for (const auto& [id, record] : ids) {
    EXPECT_TRUE(studio::is_template_installed(ws(), place.scope("b1"), id));
    EXPECT_TRUE(studio::is_template_installed(ws(), place.scope("b2"), id));
  }
  EXPECT_EQ(drafts(), 0u);
  EXPECT_EQ(place.curated().size(), 3u) << "the copy of the first is skipped, and recorded installed";
}

TEST_F(CurateFolderTest, LibraryTemplatesThatAreNoPostTemplatesAreWithdrawn) {
  dir.write("library/a-poster.psd", poster("A"));
  dir.write("library/b-poster.psd", poster("B"));
  ASSERT_TRUE(run().summary.has_value());
  auto library_templates = studio::read_library_templates(ws());
  ASSERT_EQ(library_templates.size(), 2u);
  // One of them turns out to be a business card.
  const std::string card = library_templates.begin()->first;
  const std::string kept = std::next(library_templates.begin())->first;
  library_templates.begin()->second.title_fa = "Business card";
  ASSERT_TRUE(workspace::set_setting(ws(), studio::kLibraryTemplatesKey, library_templates).has_value());

  const Outcome out = run();
  ASSERT_TRUE(out.summary.has_value()) << out.summary.error();
  ASSERT_FALSE(out.lines.empty());
  EXPECT_EQ(out.lines[0], "withdrawn (not a post template): " + card);
  EXPECT_FALSE(studio::read_library_templates(ws()).contains(card));
  EXPECT_TRUE(studio::read_library_templates(ws()).contains(kept));
  for (const char* brand : {"b1", "b2"}) {
    EXPECT_FALSE(studio::is_template_installed(ws(), place.scope(brand), card)) << brand;
    EXPECT_TRUE(studio::is_template_installed(ws(), place.scope(brand), kept)) << brand;
    const auto listed = workspace::read_local_templates(ws(), place.scope(brand).scope_key).value();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), card), 0) << brand;
  }

  // A withdrawal that fails is reported, and the run goes on.
  library_templates = studio::read_library_templates(ws());
  library_templates.begin()->second.title_fa = "Text effect";
  ASSERT_TRUE(workspace::set_setting(ws(), studio::kLibraryTemplatesKey, library_templates).has_value());
  ASSERT_TRUE(workspace::set_setting_text(ws(), "local_templates:" + place.scope("b1").scope_key, "{").has_value());
  const Outcome failed = run();
  ASSERT_TRUE(failed.summary.has_value());
  EXPECT_EQ(failed.lines[0], "  withdraw failed: workspace.data");
  EXPECT_TRUE(studio::read_library_templates(ws()).contains(kept));
}

// A run killed between the install into the selected brand and the copies: the next run finds the
// template installed from the file's bytes for a file it has no record of, copies it to the brand
// that lacks it and records it installed. A file with a record (here one that waited for review and
// was finished by a person) keeps to the brands it is in, and is recorded installed too.
TEST_F(CurateFolderTest, ACopyCutShortIsMadeByTheNextRun) {
  dir.write("library/a-poster.psd", poster("A"));
  ASSERT_TRUE(run().summary.has_value());
  const std::string id = studio::read_library_templates(ws()).begin()->first;
  const std::string key = "a-poster.psd|" + size_of("a-poster.psd");
  const std::string record = "curated_files:" + place.scope("b1").scope_key;
  for (const bool recorded_review : {false, true}) {
    SCOPED_TRACE(recorded_review ? "recorded for review" : "not recorded");
    ASSERT_TRUE(studio::withdraw_cached_template(ws(), place.scope("b2"), id).has_value());
    ASSERT_TRUE(workspace::set_setting_text(ws(), record, recorded_review ? "{\"" + key + "\":\"review\"}" : "{}"));
    const Outcome out = run();
    ASSERT_TRUE(out.summary.has_value()) << out.summary.error();
    EXPECT_EQ(out.lines, std::vector<std::string>{"[1/1] skipped a-poster.psd"});
    EXPECT_TRUE(studio::is_template_installed(ws(), place.scope("b1"), id));
    EXPECT_EQ(studio::is_template_installed(ws(), place.scope("b2"), id), !recorded_review);
    EXPECT_EQ(place.curated(), (std::map<std::string, std::string>{{key, "installed"}}));
  }
}

// A file whose record names another engine, earlier rules or neither (as an earlier program wrote
// it) is curated again: the template a run installed from it gets its next revision in each brand
// that has it, and a brand the person took it out of does not get it back. One decided by this
// engine and these rules is passed over, and so is a revision they made, whatever the entry says
// (its write may have been lost).
TEST_F(CurateFolderTest, AFileDecidedByAnotherEngineOrEarlierRulesIsDecidedAgain) {
  dir.write("library/a-poster.psd", poster("A"));
  ASSERT_TRUE(run().summary.has_value());
  const std::string id = studio::read_library_templates(ws()).begin()->first;
  const std::string key = "a-poster.psd|" + size_of("a-poster.psd");
  const auto revision_in = [&](const std::string& brand) -> std::uint64_t {
    auto cache = tmpl::open_template_cache(place.scope(brand), ws()).value();
    const auto manifest = tmpl::load_cached_template(cache, id).value();
    return manifest ? manifest->revision : 0;
  };
  const studio::CuratedFile today = place.entry_of("installed");
  struct Case {
    const char* what;
    studio::CuratedFile recorded;
    const char* taken_out;  // the brand the person took the template out of first, if any
    std::string line;
    std::uint64_t b1, b2;   // the revision each brand has after (0: none)
    // The revision the brands have was made by this engine and these rules (the case before's);
    // otherwise by the engine and rules the entry names.
    bool made_here = false;
  };
  const Case cases[] = {
      {"this engine and these rules", today, nullptr, "[1/1] skipped a-poster.psd", 1, 1},
      {"the status alone", {"installed"}, nullptr, "[1/1] installed a-poster.psd", 2, 2},
      {"another engine", {"installed", "drawing 0", studio::kCurationRulesVersion}, nullptr,
       "[1/1] installed a-poster.psd", 3, 3},
      {"earlier rules", {"installed", today.engine, studio::kCurationRulesVersion - 1}, nullptr,
       "[1/1] installed a-poster.psd", 4, 4},
      {"the status alone, over the revision this engine made", {"installed"}, nullptr, "[1/1] skipped a-poster.psd", 4,
       4, true},
      {"taken out of the other brand", {"installed"}, "b2", "[1/1] installed a-poster.psd", 5, 0},
      {"taken out of the selected brand", {"installed"}, "b1", "[1/1] skipped a-poster.psd", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.taken_out) {
      ASSERT_TRUE(studio::withdraw_cached_template(ws(), place.scope(c.taken_out), id));
    }
    if (!c.made_here) {
      ASSERT_TRUE(workspace::set_setting_text(ws(), "curated_revisions", "{}"));
    }
    ASSERT_TRUE(studio::record_curated_file(ws(), place.scope("b1"), key, c.recorded));
    const Outcome out = run();
    ASSERT_TRUE(out.summary.has_value()) << out.summary.error();
    EXPECT_EQ(out.lines, std::vector<std::string>{c.line});
    EXPECT_EQ(revision_in("b1"), c.b1);
    EXPECT_EQ(revision_in("b2"), c.b2);
    // Decided now by this engine and these rules: the next run passes it over.
    const studio::CuratedFile after = studio::read_curated_files(ws(), place.scope("b1")).at(key);
    EXPECT_EQ(after.engine, today.engine);
    EXPECT_EQ(after.rules, studio::kCurationRulesVersion);
    EXPECT_EQ(after.status, c.recorded.status);
    EXPECT_EQ(studio::read_library_templates(ws()).size(), 1u);
    EXPECT_EQ(workspace::read_local_templates(ws(), place.scope("b1").scope_key).value().size(), c.b1 ? 1u : 0u);
    EXPECT_EQ(drafts(), 0u);
  }
}

// A template a run installed that this version would keep for review stays in its brands as it
// is: the draft of its next revision waits for the person and says why, the record says it was
// decided over the installed template, and later runs keep it waiting rather than take the
// installed template for the file's. The revision the person finishes is theirs: no run decides
// over it again.
TEST_F(CurateFolderTest, AnInstalledTemplateThisVersionWouldReviewStaysAsItIs) {
  dir.write("library/a-poster.psd", poster("A"));
  ASSERT_TRUE(run().summary.has_value());
  const std::string id = studio::read_library_templates(ws()).begin()->first;
  const std::string key = "a-poster.psd|" + size_of("a-poster.psd");
  ASSERT_TRUE(studio::record_curated_file(ws(), place.scope("b1"), key, studio::CuratedFile{"installed"}));
  engine.set_scenario({{"serve", json::array({{{"method", "doc.open"},
                                                {"warnings", json::array({"layer \"Title\" (10): the drop shadow effect is not drawn"})}}})}});
  for (int again = 0; again < 2; ++again) {
    SCOPED_TRACE(again);
    const Outcome out = run();
    ASSERT_TRUE(out.summary.has_value()) << out.summary.error();
    EXPECT_EQ(out.lines, std::vector<std::string>{"[1/1] review a-poster.psd"});
    for (const char* brand : {"b1", "b2"}) {
      auto cache = tmpl::open_template_cache(place.scope(brand), ws()).value();
      const auto manifest = tmpl::load_cached_template(cache, id).value();
      ASSERT_TRUE(manifest.has_value()) << brand;
      EXPECT_EQ(manifest->revision, 1u) << brand;
    }
    const auto waiting = studio::list_curation_drafts(ws());
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].reasons, std::vector<std::string>{"drawing"});
    auto cache = tmpl::open_template_cache(place.scope("b1"), ws()).value();
    EXPECT_EQ(studio::read_curated_files(ws(), place.scope("b1")).at(key),
              (studio::CuratedFile{"review", place.entry_of("review").engine, studio::kCurationRulesVersion,
                                   tmpl::cache_head(cache, id).value()->version_key}));
  }
  // The person finishes the review: its revision is the brand's, which the next run leaves as it is.
  const tmpl::LicenseChoice cleared{tmpl::LicenseChoice::Kind::Cleared, "by the person", {}, {}};
  const auto finished = studio::finish_draft(ws(), place.scope("b1"), "t1", "b1",
                                             studio::list_curation_drafts(ws())[0].draft_id, cleared, "mina", true);
  ASSERT_TRUE(finished.has_value());
  EXPECT_EQ(finished->revision, 2u);
  const Outcome out = run();
  EXPECT_EQ(out.lines, std::vector<std::string>{"[1/1] skipped a-poster.psd"});
  EXPECT_EQ(drafts(), 0u);
  EXPECT_EQ(place.curated(), (std::map<std::string, std::string>{{key, "installed"}}));
  auto cache = tmpl::open_template_cache(place.scope("b1"), ws()).value();
  EXPECT_EQ(tmpl::load_cached_template(cache, id).value()->revision, 2u);
  // Recorded installed by an earlier program, the revision the person finished stays theirs too.
  ASSERT_TRUE(studio::record_curated_file(ws(), place.scope("b1"), key, studio::CuratedFile{"installed"}));
  EXPECT_EQ(run().lines, std::vector<std::string>{"[1/1] skipped a-poster.psd"});
  EXPECT_EQ(tmpl::load_cached_template(cache, id).value()->revision, 2u);
  EXPECT_EQ(drafts(), 0u);
}

// A folder whose listing fails ends the run with its code; a subfolder that cannot be read is
// passed over, named in a line of the run.
TEST_F(CurateFolderTest, AFolderThatCannotBeListedEndsTheRun) {
  dir.write("library/a-poster.psd", poster("A"));
  dir.write("library/locked/b-poster.psd", poster("B"));
  fs::permissions(library / "locked", fs::perms::none);
  {
    const ByPermissions by_permissions;
    const Outcome out = run();
    ASSERT_TRUE(out.summary.has_value()) << out.summary.error();
    EXPECT_EQ(out.lines, (std::vector<std::string>{"folder passed over (cannot be read): locked",
                                                   "[1/1] installed a-poster.psd"}));
  }
  // A folder that may be listed but not entered (another user's, of mode 644): its names are
  // there, its files are not, and the run says so rather than curating none of them. Below the
  // folder, such a subfolder is passed over as one that cannot be listed is.
  dir.write("library/listed/c-poster.psd", poster("C"));
  fs::permissions(library / "listed", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  for (const fs::perms mode : {fs::perms::none, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read}) {
    SCOPED_TRACE(static_cast<int>(mode));
    fs::permissions(library, mode);
    const ByPermissions by_permissions;
    const Outcome out = run();
    ASSERT_FALSE(out.summary.has_value()) << *out.summary;
    EXPECT_EQ(out.summary.error(), "workspace.io");
    EXPECT_TRUE(out.lines.empty());
  }
  fs::permissions(library, fs::perms::owner_all);
  {
    const ByPermissions by_permissions;
    const Outcome out = run();
    ASSERT_TRUE(out.summary.has_value()) << out.summary.error();
    EXPECT_EQ(out.lines, (std::vector<std::string>{"folder passed over (cannot be read): locked",
                                                   "folder passed over (cannot be read): listed",
                                                   "[1/1] skipped a-poster.psd"}));
  }
  fs::permissions(library / "listed", fs::perms::owner_all);
  fs::permissions(library / "locked", fs::perms::owner_all);
}

// An engine that died under a file is no verdict on it: the file is not recorded and the next run
// curates it, whether the engine died answering a session or reading the file once (ended by a
// signal, as the out-of-memory killer ends it: a script in front of the engine kills itself). A
// file the engine refuses stays failed.
TEST_F(CurateFolderTest, AFileTheEngineDiedUnderIsTriedAgain) {
  // The workspace's engine: a script that ends itself by SIGKILL when asked to read a file, and
  // hands every other run to the fake engine.
  const fs::path front = dir / "front";
  dir.write("front/lumara-cli", "#!/bin/sh\nif [ \"$1\" = info ]; then kill -KILL $$; fi\nexec '" +
                                    engine.program().string() + "' \"$@\"\n");
  fs::permissions(front / "lumara-cli", fs::perms::owner_all);
  const fs::path tools = ws().root() / "tools" / "lumara";
  const auto use_engine = [&](const fs::path& folder) {
    fs::remove(tools);
    fs::create_directory_symlink(folder, tools);
  };
  const struct {
    const char* name;  // a design of its own for each case
    const char* act;   // the session's misbehaviour, or none for the killed one-shot read
    const char* code;
    const char* second;  // the status of the next run
  } cases[] = {{"a-poster.psd", "abort", "engine.crashed", "installed"},
               {"b-poster.psd", nullptr, "engine.crashed", "installed"},
               {"c-poster.psd", "refuse_string", "engine.rejected", "skipped"}};  // skipped: recorded failed
  for (const auto& c : cases) {
    SCOPED_TRACE(c.act ? c.act : "a one-shot read killed");
    fs::remove_all(library);
    dir.write(std::string("library/") + c.name, poster(c.name));
    ASSERT_TRUE(workspace::set_setting_text(ws(), "curated_files:" + place.scope("b1").scope_key, "{}"));
    if (c.act) engine.set_scenario({{"serve", json::array({{{"method", "doc.open"}, {"do", c.act}}})}});
    else use_engine(front);
    const Outcome failed = run();
    use_engine(engine.dir());
    ASSERT_TRUE(failed.summary.has_value()) << failed.summary.error();
    EXPECT_EQ(failed.lines,
              (std::vector<std::string>{std::string("  not curated: ") + c.code, std::string("[1/1] failed ") + c.name}));
    EXPECT_EQ(place.curated().size(), c.second == std::string("installed") ? 0u : 1u);
    engine.set_scenario(json::object());
    const Outcome again = run();
    ASSERT_TRUE(again.summary.has_value()) << again.summary.error();
    EXPECT_EQ(again.lines, std::vector<std::string>{std::string("[1/1] ") + c.second + " " + c.name});
  }
}

// A subfolder that cannot be entered by the time its file's turn comes (its permissions changed
// since the listing) says nothing of the file: its reason is told, it is not recorded, and the run
// once the folder can be read again curates it.
TEST_F(CurateFolderTest, AFileOutOfReachMidRunIsTriedAgainOnceItCanBeReached) {
  dir.write("library/a-broken.psd", "not a layered file");
  dir.write("library/sub/b-poster.psd", poster("B"));
  std::vector<std::string> lines;
  std::optional<std::string> summary;
  {
    const ByPermissions by_permissions;
    auto done = curate_folder(ws(), CurateOptions{library.string(), 0.02, 0}, [&](std::string_view l) {
      lines.emplace_back(l);
      // The first file is told before the second is looked for.
      if (l == "[1/2] failed a-broken.psd") fs::permissions(library / "sub", fs::perms::none);
    });
    ASSERT_TRUE(done.has_value()) << done.error();
    summary = *done;
  }
  fs::permissions(library / "sub", fs::perms::owner_all);
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[1], "[1/2] failed a-broken.psd");
  EXPECT_EQ(lines[2], "  not opened, tried again by the next run: permission denied");
  EXPECT_EQ(lines[3], "[2/2] failed sub/b-poster.psd");
  EXPECT_EQ(place.curated(), (std::map<std::string, std::string>{{"a-broken.psd|" + size_of("a-broken.psd"), "failed"}}));

  const Outcome again = run();
  ASSERT_TRUE(again.summary.has_value()) << again.summary.error();
  EXPECT_EQ(again.lines, (std::vector<std::string>{"[1/2] skipped a-broken.psd", "[2/2] installed sub/b-poster.psd"}));
  EXPECT_EQ(place.curated().at("sub/b-poster.psd|" + size_of("sub/b-poster.psd")), "installed");
}

// Two different files of one name in two subfolders, both waiting for review: each keeps a draft of
// its own, run after run, matched to it by its path within the folder. A draft written before
// drafts kept that path is still taken for the file of its name.
TEST_F(CurateFolderTest, TwoFilesOfOneNameEachKeepTheirDraft) {
  dir.write("library/x/poster.psd", poster("X", "#202020"));
  dir.write("library/y/poster.psd", poster("Y", "#202020"));
  const auto drafts_by_path = [&] {
    std::map<std::string, std::vector<std::string>> out;
    for (const studio::DraftSummary& d : studio::list_curation_drafts(ws())) {
      const auto stored = studio::load_stored_draft(studio::curation_root(ws()) / d.draft_id);
      out[stored && stored->source_path ? *stored->source_path : "no path"].push_back(d.draft_id);
    }
    return out;
  };
  const std::vector<std::string> both = {"[1/2] review x/poster.psd", "[2/2] review y/poster.psd"};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const Outcome out = run();
    ASSERT_TRUE(out.summary.has_value()) << out.summary.error();
    EXPECT_EQ(out.lines, both);
    const auto drafts = drafts_by_path();
    EXPECT_EQ(drafts.size(), 2u) << ::testing::PrintToString(drafts);
    EXPECT_EQ(drafts.count("x/poster.psd") + drafts.count("y/poster.psd"), 2u);
  }
  // The draft of x as an older run wrote it: its file's name alone. The next run takes it for x's
  // (and, by its name, for y's): one draft of each file is left.
  const std::string old = drafts_by_path().at("x/poster.psd").at(0);
  ASSERT_TRUE(studio::change_draft_record(studio::curation_root(ws()) / old,
                                          [](studio::StoredDraft& stored) { stored.source_path.reset(); }));
  ASSERT_EQ(run().lines, both);
  const auto drafts = drafts_by_path();
  EXPECT_EQ(drafts.size(), 2u) << ::testing::PrintToString(drafts);
  EXPECT_FALSE(drafts.contains("no path"));
}

}  // namespace
}  // namespace shelvane::test

namespace shelvane::test {
namespace {

// The folder's files through the curator or the studio's folder install, in a workspace of its own.
class RunnersTest : public ::testing::Test {
 protected:
  enum class Runner { Curator, Job };
  struct Run {
    std::vector<std::string> lines;  // the curator's
    nlohmann::json last;             // the job's final event
  };
  Run run(Runner runner, CuratorWorkspace& w, const fs::path& folder,
          const std::function<void(std::string_view)>& each = nullptr) {
    Run out;
    if (runner == Runner::Job) {
      out.last = run_job(w.ws->root(), folder);
      return out;
    }
    const auto summary = curate_folder(*w.ws, CurateOptions{folder.string(), 0.02, 0}, [&](std::string_view l) {
      out.lines.emplace_back(l);
      if (each) each(l);
    });
    EXPECT_TRUE(summary.has_value()) << summary.error();
    return out;
  }
  static std::uint64_t revision_in(CuratorWorkspace& w, const std::string& brand, const std::string& id) {
    auto cache = tmpl::open_template_cache(w.scope(brand), *w.ws).value();
    const auto manifest = tmpl::load_cached_template(cache, id).value();
    return manifest ? manifest->revision : 0;
  }
  static bool listed_in(CuratorWorkspace& w, const std::string& brand, const std::string& id) {
    const auto listed = workspace::read_local_templates(*w.ws, w.scope(brand).scope_key).value_or(std::vector<std::string>{});
    return std::find(listed.begin(), listed.end(), id) != listed.end();
  }

  testing_support::TempDir dir;
  testing_support::FakeLumara engine;
};

// A template an earlier program's run installed in both brands, that the person has since taken out
// of the brand a run is for (whichever it is): the run gives the template its next revision in the
// other brand, which holds it, and leaves the run's brand without it; the file is recorded as this
// engine and these rules decided it, and a second run changes nothing. The curator and the studio's
// folder install alike.
TEST_F(RunnersTest, ATemplateTakenOutOfTheRunsBrandGetsItsNextRevisionInTheOtherBrand) {
  dir.write("library/a-poster.psd", poster("A"));
  const fs::path library = dir / "library";
  const std::string key = "a-poster.psd|" + std::to_string(fs::file_size(library / "a-poster.psd"));
  int n = 0;
  for (const Runner runner : {Runner::Curator, Runner::Job})
    for (const std::string run_brand : {"b1", "b2"}) {
      const std::string other = run_brand == "b1" ? "b2" : "b1";
      SCOPED_TRACE((runner == Runner::Curator ? "the curator for " : "the folder install for ") + run_brand);
      CuratorWorkspace w{dir / ("ws-" + std::to_string(++n)), &engine};
      w.set_brands({saved_brand("t1", "b1"), saved_brand("t1", "b2")});
      // The earlier program: installed in b1 (the library's holder) and copied to b2, recorded in
      // the run's brand by its status alone; then the person took it out of the run's brand.
      ASSERT_EQ(run(Runner::Curator, w, library).lines, std::vector<std::string>{"[1/1] installed a-poster.psd"});
      const std::string id = studio::read_library_templates(*w.ws).begin()->first;
      ASSERT_TRUE(workspace::write_selected_brand(*w.ws, "t1", run_brand, "Brand " + run_brand).has_value());
      ASSERT_TRUE(workspace::set_setting_text(*w.ws, "curated_files:" + w.scope(run_brand).scope_key,
                                              nlohmann::json{{key, "installed"}}.dump()));
      ASSERT_TRUE(studio::withdraw_cached_template(*w.ws, w.scope(run_brand), id));

      for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again ? "the second run" : "the first run");
        const Run done = run(runner, w, library);
        if (runner == Runner::Curator) {
          EXPECT_EQ(done.lines, std::vector<std::string>{std::string("[1/1] ") + (again ? "skipped" : "installed") +
                                                         " a-poster.psd"});
        } else {
          EXPECT_EQ(done.last["installed"], again ? 0 : 1) << done.last;
          EXPECT_EQ(done.last["skipped"], again ? 1 : 0) << done.last;
        }
        EXPECT_EQ(revision_in(w, other, id), 2u);
        EXPECT_TRUE(listed_in(w, other, id));
        EXPECT_EQ(revision_in(w, run_brand, id), 0u) << "given back to the brand it was taken out of";
        EXPECT_FALSE(listed_in(w, run_brand, id));
        // Other brands install the library template from the brand that has its newest revision.
        const auto record = studio::read_library_templates(*w.ws).at(id);
        EXPECT_EQ(record.business, other);
        const studio::CuratedFile entry = studio::read_curated_files(*w.ws, w.scope(run_brand)).at(key);
        EXPECT_EQ(entry.status, "installed");
        EXPECT_EQ(entry.engine, w.entry_of("installed").engine);
        EXPECT_EQ(entry.rules, studio::kCurationRulesVersion);
        EXPECT_TRUE(studio::list_curation_drafts(*w.ws).empty());
      }
    }
}

// A file that was not where the listing had it when its turn came (its folder moved out of the
// library, or renamed, after the listing) is no failure of the file: the curator tells it and
// records it with that cause, the folder install names it, and once the folder is back the next run
// of either installs it.
TEST_F(RunnersTest, AFileNotFoundWhenItsTurnCameIsTakenAgainOnceItIsBack) {
  const fs::path library = dir / "library";
  // The first file fails at once: it is told before the next is looked for.
  dir.write("library/a-broken.psd", "not a layered file");
  for (const char* name : {"p.psd", "q.psd"}) dir.write(std::string("library/sub/") + name, poster(name));
  const std::vector<std::string> back_again = {"[1/3] skipped a-broken.psd", "[2/3] installed sub/p.psd",
                                               "[3/3] installed sub/q.psd"};
  int n = 0;
  for (const Runner runner : {Runner::Curator, Runner::Job})
    for (const fs::path& away : {dir / "elsewhere", library / "renamed"}) {
      SCOPED_TRACE((runner == Runner::Curator ? "the curator, " : "the folder install, ") + away.filename().string());
      CuratorWorkspace w{dir / ("ws-" + std::to_string(++n)), &engine};
      Run first;
      if (runner == Runner::Curator) {
        first = run(runner, w, library, [&](std::string_view l) {
          if (l == "[1/3] failed a-broken.psd") fs::rename(library / "sub", away);
        });
        ASSERT_FALSE(first.lines.empty());
        first.lines.erase(first.lines.begin());  // the broken file's "not curated" line
        EXPECT_EQ(first.lines, (std::vector<std::string>{"[1/3] failed a-broken.psd", "  not found, taken again by the next run",
                                                         "[2/3] failed sub/p.psd", "  not found, taken again by the next run",
                                                         "[3/3] failed sub/q.psd"}));
        for (const char* name : {"sub/p.psd", "sub/q.psd"}) {
          const auto entry = studio::read_curated_files(*w.ws, w.scope("b1"))
                                 .at(std::string(name) + "|" + std::to_string(fs::file_size(away / fs::path(name).filename())));
          EXPECT_EQ(entry.status, "failed");
          EXPECT_EQ(entry.cause, "not_found");
        }
      } else {
        // The job's files are listed as it starts: the folder goes after that, before their turn.
        const auto listed = studio::read_curation_files(library).value();
        fs::rename(library / "sub", away);
        first.last = run_job(w.ws->root(), library, true, listed);
        EXPECT_EQ(first.last["failed"], 3) << first.last;
        ASSERT_EQ(first.last["not_taken"].size(), 3u) << first.last;
        for (const char* rel : {"sub/p.psd", "sub/q.psd"})
          EXPECT_TRUE(std::any_of(first.last["not_taken"].begin(), first.last["not_taken"].end(), [&](const auto& untaken) {
            return untaken["rel_path"] == rel && untaken["reason"] == "not_found";
          })) << rel;
      }
      fs::remove_all(library / "sub");
      fs::rename(away, library / "sub");
      const Run again = run(runner, w, library);
      if (runner == Runner::Curator) {
        EXPECT_EQ(again.lines, back_again);
      } else {
        EXPECT_EQ(again.last["installed"], 2) << again.last;
        EXPECT_EQ(again.last["failed"], 1) << again.last;
      }
    }
}

// A file the studio's folder install put in the selected brand (the install copies to no other
// brand) is given by a later curator to every other brand that lacks it, but not to a brand it was
// taken out of; its entry comes to name its template, and a run after that changes nothing.
TEST_F(RunnersTest, WhatTheFolderInstallPutInGoesToTheOtherBrandsWithTheNextCurator) {
  const fs::path library = dir / "library";
  for (const char* name : {"a.psd", "b.psd", "c.psd"}) dir.write(std::string("library/") + name, poster(name));
  CuratorWorkspace w{dir / "ws", &engine};
  w.set_brands({saved_brand("t1", "b1"), saved_brand("t1", "b2"), saved_brand("t1", "b3")});
  ASSERT_TRUE(workspace::insert_allowed_folder(*w.ws, library.string(), "library").has_value());
  ASSERT_EQ(run_job(w.ws->root(), library)["installed"], 3);
  const auto templates = studio::read_library_templates(*w.ws);
  ASSERT_EQ(templates.size(), 3u);
  std::map<std::string, std::string> ids;  // by file
  for (const auto& [id, record] : templates) ids[id.substr(0, 1) + ".psd"] = id;
  for (const auto& [file, id] : ids) ASSERT_FALSE(studio::is_template_installed(*w.ws, w.scope("b2"), id)) << file;
  // The person took c out of b3 after it went there some other way.
  ASSERT_TRUE(studio::install_library_template(*w.ws, w.scope("b3"), ids["c.psd"]));
  ASSERT_TRUE(studio::withdraw_cached_template(*w.ws, w.scope("b3"), ids["c.psd"]));
  // An entry the install wrote before entries named their template: the file's bytes tell it.
  auto record = studio::read_curated_files(*w.ws, w.scope("b1"));
  const std::string key_a = "a.psd|" + std::to_string(fs::file_size(library / "a.psd"));
  record.at(key_a).template_id.reset();
  ASSERT_TRUE(studio::record_curated_file(*w.ws, w.scope("b1"), key_a, record.at(key_a)));

  for (int again = 0; again < 2; ++again) {
    SCOPED_TRACE(again);
    EXPECT_EQ(run(Runner::Curator, w, library).lines,
              (std::vector<std::string>{"[1/3] skipped a.psd", "[2/3] skipped b.psd", "[3/3] skipped c.psd"}));
    for (const auto& [file, id] : ids) {
      EXPECT_TRUE(studio::is_template_installed(*w.ws, w.scope("b2"), id)) << file;
      EXPECT_TRUE(listed_in(w, "b2", id)) << file;
      EXPECT_EQ(studio::is_template_installed(*w.ws, w.scope("b3"), id), file != "c.psd") << file;
    }
    for (const auto& [key, entry] : studio::read_curated_files(*w.ws, w.scope("b1"))) {
      EXPECT_EQ(entry.status, "installed") << key;
      EXPECT_EQ(entry.template_id, ids[key.substr(0, key.find('|'))]) << key;
    }
  }
}

}  // namespace
}  // namespace shelvane::test
