// The curation of a folder of real layered files (ag-psd's posters) with the photo engine this build
// makes in the workspace's tools: every file gets an outcome of its own, none for a missing engine,
// and a file whose effect the engine does not draw goes to review; the same by the program run as
// its own process, with what it writes into the workspace.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "context/localai/manifest_tools.hpp"
#include "context/templates/curation.hpp"
#include "context/templates/library_templates.hpp"
#include "context/templates/template_fonts.hpp"
#include "lumara/session.hpp"
#include "fixture.hpp"
#include "shelvane.hpp"
#include "template/cache.hpp"
#include "testing/run_program.hpp"
#include "testing/tree_path.hpp"

#ifdef LUMARA_CLI

namespace shelvane::test {
namespace {

// ag-psd's posters in "library", and a workspace whose own copy of the engine is the built one.
class CurateWithTheRealEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string cmd = std::string("'") + SHELVANE_PSD_NODE + "' '" + testing_support::tree_path(SHELVANE_PSD_FIXTURES).string() + "' write-posters '" +
                            library.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    fs::create_directories(place.ws->root() / "tools/lumara");
    fs::create_symlink(testing_support::tree_path(LUMARA_CLI), place.ws->root() / "tools/lumara/lumara-cli");
  }
  testing_support::TempDir dir;
  const fs::path library = dir / "library";
  CuratorWorkspace place{dir / "workspace", nullptr};
};

TEST_F(CurateWithTheRealEngine, PostersAreCuratedAndTheUndrawnEffectGoesToReview) {
  std::vector<std::string> lines;
  const auto summary = curate_folder(*place.ws, CurateOptions{library.string(), 0.02, 0},
                                     [&](std::string_view l) { lines.emplace_back(l); });
  ASSERT_TRUE(summary.has_value()) << summary.error();
  for (const auto& l : lines) EXPECT_EQ(l.find("engine."), std::string::npos) << l;
  EXPECT_EQ(lines, (std::vector<std::string>{"[1/2] installed poster.psd", "[2/2] review shadowed.psd"}));
}

TEST_F(CurateWithTheRealEngine, TheProgramCuratesTheFolderAndWritesTheWorkspace) {
  place.set_brands({saved_brand("t1", "b1"), saved_brand("t1", "b2")});

  // No engine on the PATH: the program finds the workspace's copy.
  const auto r = testing_support::run_program(testing_support::tree_path(PELMORA_SHELVANE),
                                              {"shelvane", "--folder", library.string(), "--workspace", place.ws->root().string()},
                                              {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=" + dir.path().string()}, dir.path());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "[1/2] installed poster.psd\n"
            "[2/2] review shadowed.psd\n"
            "done: 2 files; installed 1, approved 0, rejected 0, waiting for review 1, failed 0, skipped 0; "
            "brands copied to: 1\n");
  EXPECT_EQ(r.out.find("engine."), std::string::npos);

  // The poster is a library template of both brands, its unedited render within 0.02 of its
  // composite; the shadowed file waits in review as a draft; each file's outcome is recorded.
  const auto templates = studio::read_library_templates(*place.ws);
  ASSERT_EQ(templates.size(), 1u);
  const std::string id = templates.begin()->first;
  for (const char* brand : {"b1", "b2"}) EXPECT_TRUE(studio::is_template_installed(*place.ws, place.scope(brand), id)) << brand;
  auto cache = tmpl::open_template_cache(place.scope("b1"), *place.ws).value();
  const auto manifest = tmpl::load_cached_template(cache, id).value();
  ASSERT_TRUE(manifest.has_value());
  EXPECT_LT(manifest->reference_render->diff_vs_composite, 0.02);
  EXPECT_EQ(manifest->source.width, 1080u);
  // Its font is one the program ships, recorded as such.
  ASSERT_EQ(manifest->fonts.size(), 1u);
  EXPECT_EQ(manifest->fonts[0].postscript_name, "Vazirmatn-Regular");
  EXPECT_EQ(manifest->fonts[0].status, tmpl::ManifestFontsItemStatus::Bundled);
  const auto waiting = studio::list_curation_drafts(*place.ws);
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].file_name, "shadowed.psd");
  const auto size_of = [&](const char* name) { return std::to_string(fs::file_size(library / name)); };
  EXPECT_EQ(place.curated(), (std::map<std::string, std::string>{{std::string("poster.psd|") + size_of("poster.psd"), "installed"},
                                                                  {std::string("shadowed.psd|") + size_of("shadowed.psd"), "review"}}));
}

// A poster per desktop family, one in a face the program ships and one in a family installed
// nowhere: the engine sets each title in the family's twin or a stand-in and names which, and the
// poster is installed. The template records the ten system families (named as design files name
// them, by PostScript name) and the shipped face as bundled; the other families get a declared
// stand-in, which this program accepts: the family installed nowhere, whose text the engine does
// not draw as it stands, is installed with one too.
TEST_F(CurateWithTheRealEngine, PostersInDesktopFamiliesAreSetInTheirTwinsOrDeclaredStandIns) {
  for (const char* twin : {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                           "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf"})
    ASSERT_TRUE(fs::exists(twin)) << twin << " is not installed: run scripts/deps";
  const std::string persian = "عنوان";
  const std::string same = ", same metrics", stand_in = ", a stand-in that covers the text's script";
  struct Case {
    const char* font;  // the title's PostScript name, and the file's name
    std::string text;
    std::string warning;   // what the engine says of the title when it draws it; empty: nothing
    const char* declared;  // the stand-in the template declares; null: the font is bundled
  };
  const Case cases[] = {
      {"ArialMT", "Sale", "Arial is set in Liberation Sans" + same, nullptr},
      {"Helvetica", "Sale", "Helvetica is set in Liberation Sans" + same, "Montserrat"},
      {"TimesNewRomanPSMT", "Sale", "Times New Roman is set in Liberation Serif" + same, nullptr},
      {"CourierNewPSMT", "Sale", "Courier New is set in Liberation Mono" + same, nullptr},
      {"Calibri", "Sale", "Calibri is set in Carlito" + same, nullptr},
      {"Cambria", "Sale", "Cambria is set in Caladea" + same, "Vazir"},
      {"Tahoma", persian, "Tahoma is set in Vazirmatn" + stand_in, nullptr},
      {"SegoeUI", "Sale", "Segoe UI is set in DejaVu Sans" + stand_in, nullptr},
      {"Verdana", "Sale", "Verdana is set in DejaVu Sans" + stand_in, nullptr},
      {"Georgia", "Sale", "Georgia is set in DejaVu Serif" + stand_in, nullptr},
      {"Impact", "Sale", "Impact is set in DejaVu Sans" + stand_in, nullptr},
      {"TrebuchetMS", "Sale", "Trebuchet MS is set in DejaVu Sans" + stand_in, nullptr},
      {"Vazirmatn-Bold", persian, "", nullptr},
      {"Nowhere-Display", "Sale", "the font Nowhere-Display is not installed; its text is not drawn", "Lalezar"},
  };
  const fs::path folder = dir / "lettering";
  std::string cmd = std::string("'") + SHELVANE_PSD_NODE + "' '" + testing_support::tree_path(SHELVANE_PSD_FIXTURES).string() +
                    "' write-fonts '" + folder.string() + "'";
  for (const Case& c : cases) cmd += std::string(" '") + c.font + "' '" + c.text + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

  // The fonts the program ships are known as the program knows them.
  studio::set_tools_catalog(studio::make_manifest_tools_catalog());
  std::vector<std::string> lines;
  const auto summary = curate_folder(*place.ws, CurateOptions{folder.string(), 0.02, 0},
                                     [&](std::string_view l) { lines.emplace_back(l); });
  studio::set_tools_catalog(nullptr);
  ASSERT_TRUE(summary.has_value()) << summary.error();
  std::set<std::string> installed;
  for (const std::string& l : lines)
    if (l.starts_with("[") && l.find("] installed ") != std::string::npos) installed.insert(l.substr(l.rfind(' ') + 1));
  std::map<std::string, tmpl::ManifestFontsItem> declared;
  auto cache = tmpl::open_template_cache(place.scope("b1"), *place.ws).value();
  for (const auto& [id, record] : studio::read_library_templates(*place.ws)) {
    const auto manifest = tmpl::load_cached_template(cache, id).value();
    ASSERT_TRUE(manifest.has_value());
    ASSERT_EQ(manifest->fonts.size(), 1u);
    declared[manifest->fonts[0].family.value_or(manifest->fonts[0].postscript_name)] = manifest->fonts[0];
  }

  auto engine = studio::locate_curation_engine(*place.ws);
  ASSERT_TRUE(engine.has_value());
  auto session = lumara::start_session(*engine, folder);
  ASSERT_TRUE(session.has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    const std::string file = std::string(c.font) + ".psd";
    EXPECT_TRUE(installed.contains(file)) << "not installed";
    const tmpl::ManifestFontsItem& font = declared[c.font];
    if (c.declared) {
      EXPECT_EQ(font.status, tmpl::ManifestFontsItemStatus::Substitute);
      EXPECT_EQ(font.substitute, c.declared);
      EXPECT_EQ(font.visual_check, tmpl::ManifestFontsItemVisualCheck::Passed);
    } else {
      EXPECT_EQ(font.status, tmpl::ManifestFontsItemStatus::Bundled);
    }
    ASSERT_TRUE(lumara::session_open_document(*session, file).has_value());
    auto drawn = lumara::session_render_picture(*session, std::string("drawn/") + c.font + ".png");
    ASSERT_TRUE(drawn.has_value());
    const std::vector<std::string> want = c.warning.empty() ? std::vector<std::string>{}
                                                            : std::vector<std::string>{"layer \"Title\": " + c.warning};
    EXPECT_EQ(drawn->warnings, want);
    ASSERT_TRUE(lumara::session_close_document(*session).has_value());
  }
}

// A post whose only part not drawn from stored pixels is an outline button round its label (a
// shape stroked along its path, its fill turned off): the engine draws the outline and leaves the
// label showing, so the render is its composite and the post is installed on its own.
TEST_F(CurateWithTheRealEngine, AnOutlineButtonIsDrawnAsItsOutline) {
  const fs::path folder = dir / "outlined";
  const std::string cmd = std::string("'") + SHELVANE_PSD_NODE + "' '" +
                          (testing_support::tree_path(SHELVANE_PSD_FIXTURES).parent_path() / "shapes.js").string() +
                          "' poster '" + folder.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::vector<std::string> lines;
  const auto summary = curate_folder(*place.ws, CurateOptions{folder.string(), 0.02, 0},
                                     [&](std::string_view l) { lines.emplace_back(l); });
  ASSERT_TRUE(summary.has_value()) << summary.error();
  EXPECT_EQ(lines, (std::vector<std::string>{"[1/1] installed outline-button.psd"}));
  const auto templates = studio::read_library_templates(*place.ws);
  ASSERT_EQ(templates.size(), 1u);
  auto cache = tmpl::open_template_cache(place.scope("b1"), *place.ws).value();
  const auto manifest = tmpl::load_cached_template(cache, templates.begin()->first).value();
  ASSERT_TRUE(manifest.has_value());
  // Drawn filled, the button would hide its label at a difference of about 0.011: under 0.02 too.
  EXPECT_LT(manifest->reference_render->diff_vs_composite, 0.002);
}

}  // namespace
}  // namespace shelvane::test

#endif
