// The curation of a folder of real layered files (ag-psd's posters) with the photo engine this build
// makes in the workspace's tools: every file gets an outcome of its own, none for a missing engine,
// and a file whose effect the engine does not draw goes to review; the same by the program run as
// its own process, with what it writes into the workspace.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "context/localai/manifest_tools.hpp"
#include "context/templates/curation.hpp"
#include "context/templates/library_curation.hpp"
#include "context/templates/library_templates.hpp"
#include "context/templates/template_fonts.hpp"
#include "context/templates/template_projects.hpp"
#include "lumara/layers.hpp"
#include "lumara/session.hpp"
#include "media/codec.hpp"
#include "fixture.hpp"
#include "shelvane.hpp"
#include "studio_job.hpp"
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
  // The program over `folder`, run as a person runs it, with no engine on the PATH: it finds the
  // workspace's copy.
  testing_support::ProgramRun run_curator(const fs::path& folder) {
    return testing_support::run_program(testing_support::tree_path(PELMORA_SHELVANE),
                                        {"shelvane", "--folder", folder.string(), "--workspace", place.ws->root().string()},
                                        {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=" + dir.path().string()}, dir.path());
  }
  // Frame posters whose photo frame keeps no stored pixels (`write-frame-shapes`), without the ones
  // whose frame keeps them, in `folder`; their texts in `font` when given.
  void write_frame_posters(const fs::path& folder, const std::string& font = "") {
    const std::string cmd = std::string("'") + SHELVANE_PSD_NODE + "' '" + testing_support::tree_path(SHELVANE_PSD_FIXTURES).string() +
                            "' write-frame-shapes '" + folder.string() + "'" + (font.empty() ? "" : " '" + font + "'");
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (const char* stored : {"stored-turned-10", "stored-turned-30", "stored-perspective", "stored-past-edge"})
      fs::remove(folder / (std::string("frame-") + stored + ".psd"));
  }
  // The designer's folder (testing/psd_fixtures/designer_folder.js) in `folder`.
  static void write_designer_folder(const fs::path& folder) {
    const std::string cmd = std::string("'") + SHELVANE_PSD_NODE + "' '" +
                            (testing_support::tree_path(SHELVANE_PSD_FIXTURES).parent_path() / "designer_folder.js").string() +
                            "' '" + folder.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // A workspace of its own at `root` with the built engine as its copy, and brands b1 and b2.
  static std::unique_ptr<CuratorWorkspace> engine_workspace(const fs::path& root) {
    auto w = std::make_unique<CuratorWorkspace>(root, nullptr);
    fs::create_directories(w->ws->root() / "tools/lumara");
    fs::create_symlink(testing_support::tree_path(LUMARA_CLI), w->ws->root() / "tools/lumara/lumara-cli");
    w->set_brands({saved_brand("t1", "b1"), saved_brand("t1", "b2")});
    return w;
  }
  // What the earlier program made of a file: a draft as its engine proposed it, without a photo
  // place (that engine gave a frame without stored pixels no box), checked, with `title` when given.
  static studio::CurationDraft earlier_draft(CuratorWorkspace& w, const fs::path& folder, const std::string& rel,
                                             const std::string& title = "") {
    const lumara::EngineSettings engine = studio::locate_curation_engine(*w.ws).value();
    const studio::CurationDraft opened = studio::open_curation_draft(*w.ws, engine, folder / rel, rel).value();
    tmpl::Proposal proposal = opened.proposal;
    std::erase_if(proposal.slots, [](const tmpl::Slot& s) { return s.role == tmpl::SlotRole::Photo; });
    if (!title.empty()) proposal.title_fa = title;
    return studio::check_draft(*w.ws, engine, studio::draft_folder(*w.ws, opened.draft_id).value(), opened.draft_id,
                               opened.file_name, proposal, true)
        .value();
  }
  // The earlier program's install of a file into b1 and its copy into b2: the template id.
  static std::string install_as_earlier(CuratorWorkspace& w, const fs::path& folder, const std::string& rel) {
    const studio::CurationDraft draft = earlier_draft(w, folder, rel);
    const tmpl::LicenseChoice cleared{tmpl::LicenseChoice::Kind::Cleared, licence_note("automatic checks passed", "mina"),
                                      {}, {}};
    EXPECT_TRUE(studio::finish_draft(*w.ws, w.scope("b1"), "t1", "b1", draft.draft_id, cleared, "mina", true));
    EXPECT_TRUE(studio::install_library_template(*w.ws, w.scope("b2"), draft.template_id));
    return draft.template_id;
  }
  // The number of required photo places of a brand's installed template, and its revision; none
  // when the brand does not have it.
  static std::optional<std::pair<std::uint64_t, long>> installed_in(CuratorWorkspace& w, const std::string& brand,
                                                                     const std::string& id) {
    auto cache = tmpl::open_template_cache(w.scope(brand), *w.ws).value();
    const auto manifest = tmpl::load_cached_template(cache, id).value();
    if (!manifest) return std::nullopt;
    return std::pair<std::uint64_t, long>{
        manifest->revision, std::count_if(manifest->slots.begin(), manifest->slots.end(), [](const tmpl::Slot& s) {
          return s.role == tmpl::SlotRole::Photo && s.required;
        })};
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

  const auto r = run_curator(library);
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

// The ink of the rows top … top + height of a picture: its alpha where it has one, else how far
// its red falls below white.
std::uint64_t ink_of_rows(const media::Image& picture, std::uint32_t top, std::uint32_t height) {
  std::uint64_t ink = 0;
  for (std::uint32_t y = top; y < std::min(picture.height(), top + height); ++y)
    for (std::uint32_t x = 0; x < picture.width(); ++x) {
      const std::uint8_t* px = picture.at(x, y);
      ink += picture.has_alpha() ? px[picture.channels() - 1] : 255u - px[0];
    }
  return ink;
}

// A designer's folder written by an independent tool: titles in two and in three faces of the one
// variable Vazirmatn file, in two of Montserrat's static files, in Lalezar, in Arial and in a font
// nobody has, and a photo group with an effect the engine does not draw. Each file goes where its
// design sends it; every template names each of its faces once, the engine knows them all by their
// families, and a title set in Bold stays heavier than one in Regular once its text is edited. The
// heavy title in the font nobody has waits for review: its stand-in, Lalezar, has no Black face,
// and the draft says so.
TEST_F(CurateWithTheRealEngine, ADesignersFolderInstallsAsDesigned) {
  const fs::path folder = dir / "designer";
  ASSERT_NO_FATAL_FAILURE(write_designer_folder(folder));
  // The fonts the program ships, known and laid out beside the engine as the studio does.
  studio::set_tools_catalog(studio::make_manifest_tools_catalog());
  ASSERT_TRUE(studio::tools_catalog()->place_shipped_fonts(studio::tool_dirs(*place.ws)).has_value());
  std::vector<std::string> lines;
  const auto summary = curate_folder(*place.ws, CurateOptions{folder.string(), 0.02, 0},
                                     [&](std::string_view l) { lines.emplace_back(l); });
  ASSERT_TRUE(summary.has_value()) << summary.error();
  EXPECT_EQ(lines, (std::vector<std::string>{"[1/7] installed arial.psd", "[2/7] installed lalezar.psd",
                                             "[3/7] installed montserrat.psd", "[4/7] review nowhere.psd",
                                             "[5/7] installed three-faces.psd", "[6/7] installed two-faces.psd",
                                             "[7/7] review undrawn-effect.psd"}));

  // Each face by the name of its own file where one stands for it, else by its family.
  const std::map<std::string, std::map<std::string, std::string>> names = {
      {"arial", {{"ArialMT", "ArialMT"}}},
      {"lalezar", {{"Lalezar-Regular", "Lalezar-Regular"}}},
      {"montserrat", {{"Montserrat-Bold", "Montserrat-Bold"}, {"Montserrat-Regular", "Montserrat-Regular"}}},
      {"three faces",
       {{"Vazirmatn-Bold", "Vazirmatn-Bold"}, {"Vazirmatn-Black", "Vazirmatn-Black"}, {"Vazirmatn-Regular", "Vazirmatn-Regular"}}},
      {"two faces", {{"Vazirmatn-Bold", "Vazirmatn-Bold"}, {"Vazirmatn-Regular", "Vazirmatn-Regular"}}},
  };
  auto engine = studio::locate_curation_engine(*place.ws);
  ASSERT_TRUE(engine.has_value());
  // The fonts check installs into the person's font folder: here one of the test's own.
  const char* home = std::getenv("XDG_DATA_HOME");
  const std::optional<std::string> saved_home = home ? std::optional<std::string>(home) : std::nullopt;
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  auto cache = tmpl::open_template_cache(place.scope("b1"), *place.ws).value();
  std::map<std::string, std::map<std::string, std::string>> found;
  for (const auto& [id, record] : studio::read_library_templates(*place.ws)) {
    SCOPED_TRACE(record.title_fa);
    const auto manifest = tmpl::load_cached_template(cache, id).value();
    ASSERT_TRUE(manifest.has_value()) << "the stored manifest does not read";
    for (const tmpl::ManifestFontsItem& f : manifest->fonts)
      found[record.title_fa][f.family.value_or("")] = f.postscript_name;
    const auto installed = studio::check_template_fonts(*place.ws, *engine, *manifest);
    ASSERT_TRUE(installed.has_value()) << ipc::ipc_error_code(installed.error());
    const std::set<std::string> once(installed->begin(), installed->end());
    EXPECT_EQ(once.size(), installed->size()) << "a font installed twice";
  }
  if (saved_home) ::setenv("XDG_DATA_HOME", saved_home->c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(found, names);

  // The files that wait for review: the heavy title for its stand-in's missing face, the photo
  // group for its effect; each finishes into a valid template once a person accepts it.
  std::map<std::string, std::vector<std::string>> reasons;
  for (const studio::DraftSummary& waiting : studio::list_curation_drafts(*place.ws)) {
    reasons[waiting.file_name] = waiting.reasons;
    if (waiting.file_name == "nowhere.psd") {
      const auto draft = studio::load_draft(studio::curation_root(*place.ws) / waiting.draft_id);
      ASSERT_TRUE(draft.has_value());
      EXPECT_EQ(draft->fonts, (std::vector<studio::FontView>{{"NowhereDisplay-Black", "substitute", "Lalezar", "Black"}}));
    }
    const auto finished =
        studio::finish_draft(*place.ws, place.scope("b1"), "t1", "b1", waiting.draft_id,
                             {tmpl::LicenseChoice::Kind::Cleared, licence_note("reviewed", "mina"), {}, {}}, "mina", true);
    EXPECT_TRUE(finished.has_value()) << waiting.file_name << ": " << ipc::ipc_error_code(finished.error());
  }
  EXPECT_EQ(reasons, (std::map<std::string, std::vector<std::string>>{{"nowhere.psd", {"fonts", "face"}},
                                                                      {"undrawn-effect.psd", {"drawing"}}}));

  // Bold over Regular: the same sample text in both titles, the paper hidden, Bold inks more.
  auto session = lumara::start_session(*engine, folder);
  ASSERT_TRUE(session.has_value());
  ASSERT_TRUE(lumara::session_open_document(*session, "two-faces.psd").has_value());
  auto doc = lumara::session_inspect_document(*session);
  ASSERT_TRUE(doc.has_value());
  std::map<std::string, std::uint64_t> ids;
  for (const lumara::LayerEntry& e : lumara::flatten_layers(*doc)) ids[e.layer->name] = e.layer->id;
  ASSERT_TRUE(ids.contains("Vazirmatn-Bold") && ids.contains("Vazirmatn-Regular") && ids.contains("Background"));
  for (const char* face : {"Vazirmatn-Bold", "Vazirmatn-Regular"})
    ASSERT_TRUE(lumara::session_edit_text(*session, ids[face], "تیتر نمونه").has_value()) << face;
  ASSERT_TRUE(lumara::session_set_layer_props(*session, ids["Background"], false).has_value());
  auto saved = lumara::session_save_png(*session, "weights.png");
  ASSERT_TRUE(saved.has_value());
  auto picture = media::decode_picture_file(*saved);
  ASSERT_TRUE(picture.has_value());
  ASSERT_EQ(picture->image.height(), 1350u);
  const std::uint64_t bold = ink_of_rows(picture->image, 80, 150), regular = ink_of_rows(picture->image, 280, 150);
  EXPECT_GT(regular, 0u);
  EXPECT_GT(bold, regular + regular / 5) << "Bold " << bold << ", Regular " << regular;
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

// Posters whose photo frame keeps no pixels of its own, only its embedded sample photo and the
// transform that lays it into the frame (straight, and turned): the program, run as a person runs
// it, installs each with the frame as its one required photo place, beside the title and the text,
// the person's photo to cover the frame (the turned frame's box holds corners it does not draw).
TEST_F(CurateWithTheRealEngine, AFrameWithoutStoredPixelsGoesInAsThePostersPhotoPlace) {
  const fs::path folder = dir / "bare";
  const std::string cmd = std::string("'") + SHELVANE_PSD_NODE + "' '" + testing_support::tree_path(SHELVANE_PSD_FIXTURES).string() +
                          "' write-bare-frame '" + folder.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  place.set_brands({saved_brand("t1", "b1"), saved_brand("t1", "b2")});
  const auto r = run_curator(folder);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "[1/2] installed bare-frame-turned.psd\n"
            "[2/2] installed bare-frame.psd\n"
            "done: 2 files; installed 2, approved 0, rejected 0, waiting for review 0, failed 0, skipped 0; "
            "brands copied to: 1\n");

  auto cache = tmpl::open_template_cache(place.scope("b1"), *place.ws).value();
  const auto templates = studio::read_library_templates(*place.ws);
  ASSERT_EQ(templates.size(), 2u);
  for (const auto& [id, record] : templates) {
    SCOPED_TRACE(record.title_fa);
    const auto manifest = tmpl::load_cached_template(cache, id).value();
    ASSERT_TRUE(manifest.has_value());
    std::map<std::uint64_t, std::pair<tmpl::SlotRole, tmpl::SlotKind>> places;
    for (const tmpl::Slot& s : manifest->slots) places[s.native_layer_id] = {s.role, s.kind};
    using R = tmpl::SlotRole;
    using K = tmpl::SlotKind;
    EXPECT_EQ(places, (std::map<std::uint64_t, std::pair<R, K>>{
                          {10, {R::Title, K::Type}}, {11, {R::Photo, K::SmartObject}}, {14, {R::Text, K::Type}}}));
    EXPECT_EQ(std::count_if(manifest->slots.begin(), manifest->slots.end(),
                            [](const tmpl::Slot& s) { return s.role == R::Photo && s.required == true && s.fit == tmpl::SlotFit::Cover; }),
              1);
    EXPECT_LT(manifest->reference_render->diff_vs_composite, 0.02);
  }
}

// A folder of posters whose photo frame keeps no stored pixels, as the earlier program and its
// engine left it: that engine gave such a frame no box, so each poster it installed has a title and
// a text place and no photo place, in both brands (the person has taken one out of the other brand
// since), and its record names neither engine nor rules. One poster waited for review and the
// person has changed its draft since; one failed for a cause this program does not give. The
// curator and the studio's folder install each give every poster its photo place in the brands it
// is in, as the next revision of the same template; the person's draft stays theirs, the poster
// that failed goes in, nothing goes in twice, and a second run passes over them all.
TEST_F(CurateWithTheRealEngine, FramePostersAnEarlierVersionInstalledWithoutAPhotoPlaceGetOne) {
  const fs::path folder = dir / "frames";
  write_frame_posters(folder);
  const std::string past_edge = "frame-past-edge.psd", perspective = "frame-perspective.psd",
                    reviewed = "frame-turned-10.psd", failed = "frame-turned-30.psd";
  const auto fingerprint = [&](const std::string& rel) { return rel + "|" + std::to_string(fs::file_size(folder / rel)); };
  using R = tmpl::SlotRole;
  const auto photo_places = [](const tmpl::Manifest& m) {
    return std::count_if(m.slots.begin(), m.slots.end(), [](const tmpl::Slot& s) { return s.role == R::Photo && s.required; });
  };

  for (const bool curator : {true, false}) {
    SCOPED_TRACE(curator ? "the curator" : "the studio's folder install");
    const auto owned = engine_workspace(dir / (curator ? "curator" : "install"));
    CuratorWorkspace& w = *owned;
    const lumara::EngineSettings engine = studio::locate_curation_engine(*w.ws).value();

    // What the earlier program did: drafts as its engine proposed them, without a photo place.
    std::map<std::string, std::string> ids;  // by file
    for (const std::string& rel : {past_edge, perspective}) ids[rel] = install_as_earlier(w, folder, rel);
    ASSERT_TRUE(studio::withdraw_cached_template(*w.ws, w.scope("b2"), ids[past_edge]));
    const studio::CurationDraft persons = earlier_draft(w, folder, reviewed, "My turned frame");
    const nlohmann::json earlier_record = {{fingerprint(past_edge), "installed"},
                                           {fingerprint(perspective), "installed"},
                                           {fingerprint(reviewed), "review"},
                                           {fingerprint(failed), "failed"}};
    ASSERT_TRUE(workspace::set_setting_text(*w.ws, "curated_files:" + w.scope("b1").scope_key, earlier_record.dump()));
    for (const auto& [id, record] : studio::read_library_templates(*w.ws)) ASSERT_FALSE(record.has_photo_place) << id;

    // The run, and a second one.
    std::vector<std::string> lines;
    const auto run = [&]() -> nlohmann::json {
      lines.clear();
      if (!curator) return run_job(w.ws->root(), folder);
      const auto summary = curate_folder(*w.ws, CurateOptions{folder.string(), 0.02, 0},
                                         [&](std::string_view l) { lines.emplace_back(l); });
      EXPECT_TRUE(summary.has_value()) << summary.error();
      return nlohmann::json();
    };
    const nlohmann::json first = run();
    if (curator) {
      EXPECT_EQ(lines, (std::vector<std::string>{"[1/4] installed " + past_edge, "[2/4] installed " + perspective,
                                                 "[3/4] installed " + reviewed, "[4/4] installed " + failed}));
    } else {
      EXPECT_EQ(first["installed"], 4) << first;
      EXPECT_EQ(first["failed"], 0);
      EXPECT_EQ(first["not_taken"], nlohmann::json::array());
    }

    const studio::LibraryTemplates library = studio::read_library_templates(*w.ws);
    ASSERT_EQ(library.size(), 4u);
    for (const auto& [id, record] : library) {
      if (std::none_of(ids.begin(), ids.end(), [&](const auto& named) { return named.second == id; }))
        ids[id.starts_with("frame-turned-10") ? reviewed : failed] = id;
      EXPECT_TRUE(record.has_photo_place) << id;
    }
    ASSERT_EQ(ids.size(), 4u);
    ASSERT_EQ(ids[reviewed], persons.template_id);
    // The brands each template is in: the earlier installs where they were, and the new ones
    // where a run puts them (the curator copies them to the other brand; the install does not).
    const std::map<std::string, std::pair<std::uint64_t, std::vector<std::string>>> want = {
        {past_edge, {2, {"b1"}}},
        {perspective, {2, {"b1", "b2"}}},
        {reviewed, {1, curator ? std::vector<std::string>{"b1", "b2"} : std::vector<std::string>{"b1"}}},
        {failed, {1, curator ? std::vector<std::string>{"b1", "b2"} : std::vector<std::string>{"b1"}}}};
    const auto in_brands = [&] {
      std::map<std::string, std::pair<std::uint64_t, std::vector<std::string>>> found;
      for (const auto& [rel, id] : ids)
        for (const char* brand : {"b1", "b2"}) {
          auto cache = tmpl::open_template_cache(w.scope(brand), *w.ws).value();
          const auto manifest = tmpl::load_cached_template(cache, id).value();
          if (!manifest) continue;
          EXPECT_EQ(photo_places(*manifest), 1) << rel << " in " << brand;
          found[rel].first = std::max(found[rel].first, manifest->revision);
          found[rel].second.push_back(brand);
        }
      return found;
    };
    EXPECT_EQ(in_brands(), want);
    const auto listed = workspace::read_local_templates(*w.ws, w.scope("b1").scope_key).value();
    EXPECT_EQ(listed.size(), 4u) << "each template listed once";
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), 4u);
    // The person's draft is as they left it, and is the only one.
    const auto drafts = studio::list_curation_drafts(*w.ws);
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].draft_id, persons.draft_id);
    const auto stored = studio::load_stored_draft(studio::draft_folder(*w.ws, persons.draft_id).value());
    ASSERT_TRUE(stored.has_value());
    EXPECT_FALSE(stored->kept_by_run.value_or(false));
    EXPECT_EQ(stored->draft.proposal.title_fa, "My turned frame");
    // Each file recorded installed, by this engine's drawing version and these rules.
    const studio::CuratedFiles recorded = studio::read_curated_files(*w.ws, w.scope("b1"));
    ASSERT_EQ(recorded.size(), 4u);
    for (const auto& [key, entry] : recorded) {
      EXPECT_EQ(entry.status, "installed") << key;
      EXPECT_EQ(entry.engine, "drawing " + std::to_string(engine.location.drawing.value_or(0))) << key;
      EXPECT_EQ(entry.rules, studio::kCurationRulesVersion) << key;
    }

    const nlohmann::json second = run();
    if (curator) {
      EXPECT_EQ(lines, (std::vector<std::string>{"[1/4] skipped " + past_edge, "[2/4] skipped " + perspective,
                                                 "[3/4] skipped " + reviewed, "[4/4] skipped " + failed}));
    } else {
      EXPECT_EQ(second["skipped"], 4) << second;
      EXPECT_EQ(second["installed"], 0);
    }
    EXPECT_EQ(in_brands(), want);
    EXPECT_EQ(studio::read_curated_files(*w.ws, w.scope("b1")), recorded);
  }
}

// Frame posters the earlier program installed without their photo place in both brands, one of which
// the person then took out of the brand the run is for: the curator and the studio's folder install
// each give it its photo place at revision 2 in the other brand, which holds it, and leave it out of
// the run's brand; the other poster gets it in both. Each file is recorded as this engine and these
// rules decided it, and a second run changes nothing.
TEST_F(CurateWithTheRealEngine, AFramePosterTakenOutOfTheRunsBrandGetsItsPhotoPlaceInTheOtherBrand) {
  const fs::path folder = dir / "frames";
  write_frame_posters(folder);
  for (const char* gone : {"frame-turned-10.psd", "frame-turned-30.psd"}) fs::remove(folder / gone);
  const std::string taken_out = "frame-perspective.psd", kept = "frame-past-edge.psd";
  for (const bool curator : {true, false}) {
    SCOPED_TRACE(curator ? "the curator" : "the studio's folder install");
    const auto owned = engine_workspace(dir / (curator ? "curator" : "install"));
    CuratorWorkspace& w = *owned;
    std::map<std::string, std::string> ids;
    nlohmann::json earlier = nlohmann::json::object();
    for (const std::string& rel : {kept, taken_out}) {
      ids[rel] = install_as_earlier(w, folder, rel);
      earlier[rel + "|" + std::to_string(fs::file_size(folder / rel))] = "installed";
    }
    ASSERT_TRUE(workspace::set_setting_text(*w.ws, "curated_files:" + w.scope("b1").scope_key, earlier.dump()));
    ASSERT_TRUE(studio::withdraw_cached_template(*w.ws, w.scope("b1"), ids[taken_out]));
    for (int again = 0; again < 2; ++again) {
      SCOPED_TRACE(again ? "the second run" : "the first run");
      if (curator) {
        std::vector<std::string> lines;
        const auto summary = curate_folder(*w.ws, CurateOptions{folder.string(), 0.02, 0},
                                           [&](std::string_view l) { lines.emplace_back(l); });
        ASSERT_TRUE(summary.has_value()) << summary.error();
        const std::string how = again ? "skipped " : "installed ";
        EXPECT_EQ(lines, (std::vector<std::string>{"[1/2] " + how + kept, "[2/2] " + how + taken_out}));
      } else {
        const nlohmann::json done = run_job(w.ws->root(), folder);
        EXPECT_EQ(done["installed"], again ? 0 : 2) << done;
        EXPECT_EQ(done["skipped"], again ? 2 : 0) << done;
      }
      using Installed = std::optional<std::pair<std::uint64_t, long>>;
      EXPECT_EQ(installed_in(w, "b1", ids[kept]), (Installed{{2, 1}}));
      EXPECT_EQ(installed_in(w, "b2", ids[kept]), (Installed{{2, 1}}));
      EXPECT_EQ(installed_in(w, "b1", ids[taken_out]), Installed{}) << "given back to the brand it was taken out of";
      EXPECT_EQ(installed_in(w, "b2", ids[taken_out]), (Installed{{2, 1}}));
      const studio::CuratedFiles recorded = studio::read_curated_files(*w.ws, w.scope("b1"));
      ASSERT_EQ(recorded.size(), 2u);
      for (const auto& [key, entry] : recorded) {
        EXPECT_EQ(entry.status, "installed") << key;
        EXPECT_EQ(entry.engine, w.entry_of("installed").engine) << key;
        EXPECT_EQ(entry.rules, studio::kCurationRulesVersion) << key;
      }
      EXPECT_TRUE(studio::list_curation_drafts(*w.ws).empty());
    }
  }
}

// The studio's own road: frame posters the earlier program installed without their photo place, and
// a project the person made from one, then the folder install alone, not told to accept stand-in
// fonts, whose verdict on each is review (as the studio gives it where those fonts are stand-ins). The installed revisions stay as they are, and each draft
// says, beside its reason, that the revision it waits over lacks the photo place; that revision
// makes no new project, and the project made from it is told so. Once the person finishes a review,
// its new revision has the photo place and is used as any other.
TEST_F(CurateWithTheRealEngine, ThroughTheFolderInstallARevisionLackingAPhotoPlaceWaitsForItsReview) {
  const fs::path folder = dir / "frames";
  // Texts in a family set in a stand-in of the same metrics, which the install is not told to accept.
  write_frame_posters(folder, "Helvetica");
  fs::remove(folder / "frame-turned-30.psd");
  const auto owned = engine_workspace(dir / "install");
  CuratorWorkspace& w = *owned;
  ASSERT_TRUE(workspace::insert_allowed_folder(*w.ws, folder.string(), "frames").has_value());
  std::map<std::string, std::string> ids;
  nlohmann::json earlier = nlohmann::json::object();
  for (const std::string rel : {"frame-past-edge.psd", "frame-perspective.psd", "frame-turned-10.psd"}) {
    ids[rel] = install_as_earlier(w, folder, rel);
    earlier[rel + "|" + std::to_string(fs::file_size(folder / rel))] = "installed";
  }
  ASSERT_TRUE(workspace::set_setting_text(*w.ws, "curated_files:" + w.scope("b1").scope_key, earlier.dump()));
  const lumara::EngineSettings engine = studio::locate_curation_engine(*w.ws).value();
  const studio::ProjectContext b1{*w.ws, w.scope("b1")};
  const std::string first = ids["frame-past-edge.psd"];
  const auto made = studio::create_template_project(b1, engine, first, {}, "frame");
  ASSERT_TRUE(made.has_value()) << ipc::ipc_error_code(made.error());
  EXPECT_FALSE(made->review_waits.has_value());

  for (int again = 0; again < 2; ++again) {
    SCOPED_TRACE(again);
    const nlohmann::json done = run_job(w.ws->root(), folder, false);
    EXPECT_EQ(done["review"], 3) << done;
    EXPECT_EQ(done["installed"], 0) << done;
    const auto drafts = studio::list_curation_drafts(*w.ws);
    ASSERT_EQ(drafts.size(), 3u);
    for (const studio::DraftSummary& d : drafts) {
      EXPECT_EQ(d.reasons, std::vector<std::string>{"fonts"}) << d.file_name;
      EXPECT_EQ(d.installed_lacks, std::optional(std::vector<std::string>{"photo"})) << d.file_name;
    }
    for (const auto& [rel, id] : ids)
      for (const char* brand : {"b1", "b2"}) EXPECT_EQ(installed_in(w, brand, id), (std::optional<std::pair<std::uint64_t, long>>{{1, 0}}));
    for (const auto& [rel, id] : ids) {
      const auto refused = studio::create_template_project(b1, engine, id, {}, "frame");
      ASSERT_FALSE(refused.has_value()) << rel;
      EXPECT_EQ(ipc::ipc_error_code(refused.error()), "template.review_waits");
    }
    const auto opened = studio::load_template_project(b1, made->project_id);
    ASSERT_TRUE(opened.has_value());
    const auto view = studio::project_view(b1, *opened, {}, "frame");
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->review_waits, std::optional(std::vector<std::string>{"photo"}));
  }

  // The person finishes the review of the first, accepting its stand-in.
  const auto drafts = studio::list_curation_drafts(*w.ws);
  const auto review = std::find_if(drafts.begin(), drafts.end(), [](const auto& d) { return d.file_name == "frame-past-edge.psd"; });
  ASSERT_NE(review, drafts.end());
  const auto finished = studio::finish_draft(*w.ws, w.scope("b1"), "t1", "b1", review->draft_id,
                                             {tmpl::LicenseChoice::Kind::Cleared, licence_note("reviewed", "mina"), {}, {}},
                                             "mina", true);
  ASSERT_TRUE(finished.has_value()) << ipc::ipc_error_code(finished.error());
  EXPECT_EQ(installed_in(w, "b1", first), (std::optional<std::pair<std::uint64_t, long>>{{2, 1}}));
  const auto fresh = studio::create_template_project(b1, engine, first, {}, "frame");
  ASSERT_TRUE(fresh.has_value()) << ipc::ipc_error_code(fresh.error());
  EXPECT_FALSE(fresh->review_waits.has_value());
  EXPECT_EQ(fresh->sample_photos, std::vector<std::string>{"photo"});
}



// The designer's folder curated with a zlib on the library path that lacks its functions, as a
// person's machine may have one, then with the machine mended: the first run decides nothing of
// any file and says why once, the second installs what a healthy first run installs. The curator
// run as its own process, and the studio's folder install (whose engine gets the damaged zlib).
// Each of these files draws its titles, whose font library needs zlib; before, the engine's
// refusal to open them was taken as each file's verdict, and the mended run skipped all seven.
TEST_F(CurateWithTheRealEngine, AMachinesFaultDecidesNothingAndTheMendedMachineInstallsTheFolder) {
  const fs::path folder = dir / "designer";
  ASSERT_NO_FATAL_FAILURE(write_designer_folder(folder));
  const std::string damaged = (testing_support::tree_path(SHELVANE_NO_FUNCTIONS) / "libz.so.1").string();
  const std::vector<std::string> files = {"arial.psd",        "lalezar.psd",     "montserrat.psd",    "nowhere.psd",
                                          "three-faces.psd",  "two-faces.psd",   "undrawn-effect.psd"};
  const std::vector<std::string> healthy = {"installed", "installed", "installed", "review", "installed", "installed", "review"};
  const std::string fault =
      "the engine could not load libfreetype.so.6 (the font library cannot be loaded: libfreetype.so.6 cannot be "
      "loaded: ";
  const auto lines_of = [&](const std::vector<std::string>& told) {
    std::string out;
    for (std::size_t i = 0; i < files.size(); ++i)
      out += "[" + std::to_string(i + 1) + "/7] " + told[i] + " " + files[i] + "\n";
    return out;
  };

  // The curator, as a person runs it: the first run's lines, its summary and the fault said once.
  const auto curator = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=" + dir.path().string()};
    env.insert(env.end(), extra.begin(), extra.end());
    return testing_support::run_program(testing_support::tree_path(PELMORA_SHELVANE),
                                        {"shelvane", "--folder", folder.string(), "--workspace", place.ws->root().string()},
                                        env, dir.path());
  };
  const auto first = curator({"LD_LIBRARY_PATH=" + damaged});
  EXPECT_EQ(first.code, 0) << first.err;
  const std::string summary = "done: 7 files; installed 0, approved 0, rejected 0, waiting for review 0, failed 0, "
                              "skipped 0, not decided 7; brands copied to: 1\n";
  ASSERT_TRUE(first.out.starts_with(lines_of(std::vector<std::string>(7, "not decided")) + summary)) << first.out;
  const std::string said = first.out.substr(lines_of(std::vector<std::string>(7, "not decided")).size() + summary.size());
  EXPECT_TRUE(said.starts_with(fault)) << said;
  EXPECT_TRUE(said.ends_with("); nothing was decided of 7 files, which the next run takes again\n")) << said;
  EXPECT_EQ(first.out.find("engine."), std::string::npos) << "no file is told a refusal of its own";
  // Each file recorded with its cause, none as a verdict.
  const studio::CuratedFiles recorded = studio::read_curated_files(*place.ws, place.scope("b1"));
  ASSERT_EQ(recorded.size(), 7u);
  for (const auto& [key, entry] : recorded) {
    EXPECT_EQ(entry.status, "failed") << key;
    EXPECT_EQ(entry.cause, "machine") << key;
  }
  const auto second = curator({});
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_EQ(second.out, lines_of(healthy) +
                            "done: 7 files; installed 5, approved 0, rejected 0, waiting for review 2, failed 0, "
                            "skipped 0; brands copied to: 1\n");

  // The studio's folder install, into a workspace of its own: its engine is started with the
  // damaged zlib, then without.
  const auto owned = engine_workspace(dir / "install");
  const char* before = std::getenv("LD_LIBRARY_PATH");
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("LD_LIBRARY_PATH", damaged.c_str(), 1);
  const nlohmann::json undecided = run_job(owned->ws->root(), folder);
  if (kept) ::setenv("LD_LIBRARY_PATH", kept->c_str(), 1);
  else ::unsetenv("LD_LIBRARY_PATH");
  EXPECT_EQ(undecided["state"], "done") << undecided;
  EXPECT_EQ(undecided["done"], 7);
  EXPECT_EQ(undecided["undecided"], 7);
  EXPECT_EQ(undecided["failed"], 0);
  EXPECT_EQ(undecided["installed"], 0);
  EXPECT_EQ(undecided["not_taken"], nlohmann::json::array()) << "no file is told a refusal of its own";
  EXPECT_EQ(undecided["machine"]["cause"], "library");
  EXPECT_EQ(undecided["machine"]["library"], "libfreetype.so.6");
  const nlohmann::json mended = run_job(owned->ws->root(), folder);
  // What a healthy machine's first install of the folder makes, in a workspace of its own.
  const auto fresh = engine_workspace(dir / "healthy");
  const nlohmann::json healthy_install = run_job(fresh->ws->root(), folder);
  for (const char* count : {"installed", "review", "skipped", "failed", "undecided"})
    EXPECT_EQ(mended[count], healthy_install[count]) << count << ": " << mended.dump() << " against " << healthy_install.dump();
  EXPECT_GT(mended["installed"].get<int>(), 0);
  EXPECT_TRUE(mended["machine"].is_null()) << mended.dump();
  const auto library_of = [](const CuratorWorkspace& w) {
    std::set<std::string> ids;
    for (const auto& [id, record] : studio::read_library_templates(*w.ws)) ids.insert(id);
    return ids;
  };
  EXPECT_EQ(library_of(*owned), library_of(*fresh));
}

}  // namespace
}  // namespace shelvane::test

#endif
