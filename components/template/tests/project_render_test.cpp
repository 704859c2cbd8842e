#include "template/project_render.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "media/codec.hpp"
#include "media/color.hpp"
#include "project_fixture.hpp"
#include "template/checks.hpp"
#include "testing/psd_writer.hpp"

namespace {

using namespace projfix;
namespace fs = std::filesystem;
using tmpl::Recipe;

// Session ids of the design's layers.
constexpr std::uint64_t kWatermark = 1020, kTitle = 1010, kHeadline = 1014, kCaptionGroup = 1015, kCaption = 1016,
                        kPhoto = 1011, kLogoGroup = 1040, kTagline = 1041, kBand = 1013, kAccent = 1031, kBack = 1030;

std::vector<json> params_of(const World& w, std::string_view name) {
  std::vector<json> out;
  for (const auto& r : w.fake.requests(name)) {
    const auto& p = r["params"];
    out.push_back(r["method"] == "engine.execute" ? p["params"] : p);
  }
  return out;
}

bool visible(const lumara::DocumentInfo& doc, std::uint64_t id) { return find(doc, id)->visible; }

TEST(ProjectRender, EmptyPreviewHidesRemovedLayersAndEmptyTexts) {
  World w;
  const auto out = w.preview(Recipe{});
  ASSERT_TRUE(out) << out.error().code();
  EXPECT_EQ(out->path, w.root() / "previews/pending-1.png");
  EXPECT_TRUE(fs::is_regular_file(out->path));
  for (const auto id : {kWatermark, kTitle, kHeadline, kCaption, kTagline}) EXPECT_FALSE(visible(out->document, id)) << id;
  // The caption's group holds only the emptied caption and a decoration; the logo's group holds a
  // picture slot and stays.
  EXPECT_FALSE(visible(out->document, kCaptionGroup));
  EXPECT_TRUE(visible(out->document, kLogoGroup));
  EXPECT_TRUE(visible(out->document, kPhoto));
  EXPECT_EQ(w.fake.starts("run"), 0u);
  EXPECT_EQ(params_of(w, "type.edit").size(), 0u);
  // The template's own photo shows; the ribbon went with its group.
  EXPECT_TRUE(near(design_pixel(out->path, 500, 700), media::Rgb{0x80, 0x80, 0x80}, 0));
  EXPECT_TRUE(near(design_pixel(out->path, 90, 1195), design_pixel(out->path, 5, 5), 0));
  // The document is closed at the end.
  EXPECT_EQ(params_of(w, "doc.close").size(), 1u);
}

TEST(ProjectRender, ExportChecks) {
  World w;
  // A required text of spaces, then a photo slot left to its sample: refused on export, rendered
  // as a preview.
  const Recipe spaces = titled("   ");
  const Recipe unfilled = titled();
  EXPECT_EQ(tmpl::render_project(w.project, w.settings, spaces, true, "out.png").error().code(), "template.slot_required");
  EXPECT_TRUE(w.preview(spaces));
  EXPECT_EQ(tmpl::render_project(w.project, w.settings, unfilled, true, "out.png").error().code(), "template.sample_photo");
  EXPECT_TRUE(w.preview(unfilled));

  // Hiding the photo excuses the sample, but not a required photo slot.
  Recipe hidden = titled();
  hidden.hidden = {"photo"};
  const auto ok = tmpl::render_project(w.project, w.settings, hidden, true, "out.png");
  ASSERT_TRUE(ok) << ok.error().code();
  EXPECT_FALSE(visible(ok->document, kPhoto));
  EXPECT_EQ(params_of(w, "doc.save").size(), 1u);
  auto m = design_manifest();
  m["slots"][4]["required"] = true;
  World strict(m);
  EXPECT_EQ(tmpl::render_project(strict.project, strict.settings, hidden, true, "out.png").error().code(),
            "template.slot_required");

  // A recipe the manifest does not allow.
  Recipe bad;
  bad.texts["band"] = "x";
  EXPECT_EQ(w.preview(bad).error().code(), "template.recipe_invalid");
}

// What the engine says it leaves out of the picture is kept with the render, each once, from the
// open answer and from the answer that wrote the picture; what it says of reading the file is not.
TEST(ProjectRender, WhatTheEngineLeavesOutIsKept) {
  const std::string shadow = "layer \"Band\" (13): the drop shadow effect is not drawn";
  const std::string unset = "layer \"Title\" (10): the font Vazir is not installed; its text is not drawn";
  const json warn = {{"serve", json::array({
                                   {{"method", "doc.open"}, {"warnings", json::array({shadow, "the file holds no stored composite"})}},
                                   {{"method", "doc.render"}, {"warnings", json::array({unset, unset})}},
                                   {{"method", "doc.save"}, {"warnings", json::array({shadow})}},
                               })}};
  World w(design_manifest(), design_tree(), warn);
  const auto preview = w.preview(Recipe{});
  ASSERT_TRUE(preview) << preview.error().code();
  EXPECT_EQ(preview->left_out, (std::vector<std::string>{shadow, unset}));
  Recipe hidden = titled();
  hidden.hidden = {"photo"};
  const auto exported = tmpl::render_project(w.project, w.settings, hidden, true, "out.png");
  ASSERT_TRUE(exported) << exported.error().code();
  EXPECT_EQ(exported->left_out, std::vector<std::string>{shadow});

  World plain;
  const auto quiet = plain.preview(Recipe{});
  ASSERT_TRUE(quiet) << quiet.error().code();
  EXPECT_TRUE(quiet->left_out.empty());
}

TEST(ProjectRender, PhotosBuildAChainThatIsReused) {
  World w;
  Recipe r = titled();
  r.images["photo"] = tmpl::SlotImage{w.photo(220, 0, 0), std::nullopt};
  r.images["logo"] = tmpl::SlotImage{w.photo(0, 0, 220), std::nullopt};
  const auto first = w.preview(r);
  ASSERT_TRUE(first) << first.error().code();
  EXPECT_EQ(w.fake.starts("run"), 2u);
  // The logo (first by slot id) was put into its smart object, the photo's pixel layer converted.
  const auto runs = w.fake.journal();
  std::vector<json> run_args;
  for (const auto& e : runs)
    if (e.contains("args") && e["args"][0] == "run") run_args.push_back(e["args"]);
  EXPECT_EQ(run_args[0][1], "template/source.psd");
  EXPECT_EQ(run_args[0][3], "layer.smartObjects.replaceContents");
  EXPECT_EQ(json::parse(run_args[0][5].get<std::string>())["layer"], 12);  // the file's own id
  EXPECT_EQ(run_args[1][3], "layer.smartObjects.convertToSmartObject");
  EXPECT_EQ(find(first->document, kPhoto)->kind, "Smart Object");
  EXPECT_TRUE(near(design_pixel(first->path, 500, 700), media::Rgb{220, 0, 0}, 2));
  EXPECT_TRUE(near(design_pixel(first->path, 960, 120), media::Rgb{0, 0, 220}, 2));
  const auto kept = w.work_files();
  ASSERT_EQ(kept.size(), 4u);

  // The same photos again: every step file is reused, nothing is run, and the slot pictures those
  // steps were made of are not composed again.
  pkgfix::write(w.root() / "work/.step-stray.psd", "x");
  pkgfix::write(w.root() / "work/step-0123456789abcdef.psd", "old");
  pkgfix::write(w.root() / "work/notes.txt", "mine");
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const auto& f : kept)
    if (f.starts_with("slot-")) fs::last_write_time(w.root() / "work" / f, long_ago);
  ASSERT_TRUE(w.preview(r));
  EXPECT_EQ(w.fake.starts("run"), 2u);
  for (const auto& f : kept) {
    if (f.starts_with("slot-")) {
      EXPECT_EQ(fs::last_write_time(w.root() / "work" / f), long_ago) << f;
    }
  }
  auto expected = kept;
  expected.push_back("notes.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(w.work_files(), expected);

  // A new photo re-runs its own placement (the logo's step is kept) and the old files go.
  r.images["photo"] = tmpl::SlotImage{w.photo(0, 200, 0), media::Focus{0.25F, 0.75F}};
  const auto second = w.preview(r);
  ASSERT_TRUE(second);
  EXPECT_EQ(w.fake.starts("run"), 3u);
  EXPECT_TRUE(near(design_pixel(second->path, 500, 700), media::Rgb{0, 200, 0}, 2));
  const auto now = w.work_files();
  EXPECT_EQ(now.size(), 5u);
  std::size_t shared = 0;
  for (const auto& f : now) shared += std::count(kept.begin(), kept.end(), f);
  EXPECT_EQ(shared, 2u);  // the logo's slot picture and step
}

TEST(ProjectRender, DamagedInputsAndFrames) {
  World w;
  Recipe r = titled();
  const auto name = w.photo(9, 9, 9);
  r.images["photo"] = tmpl::SlotImage{name, std::nullopt};
  pkgfix::write(w.root() / "inputs" / name, solid_png(9, 9, 10));
  EXPECT_EQ(w.preview(r).error().code(), "template.project_damaged");
  fs::remove(w.root() / "inputs" / name);
  EXPECT_EQ(w.preview(r).error().code(), "template.project_damaged");

  // Frames: 8192 pixels wide is accepted, 8193 is not.
  for (const auto& [width, code] : {std::pair<int, const char*>{8192, ""}, {8193, "template.layer_mismatch"}}) {
    auto tree = design_tree();
    tree["layers"][4]["bounds"] = {0, 400, width, 1};
    World frame(design_manifest(), tree);
    Recipe fr = titled();
    fr.images["photo"] = tmpl::SlotImage{frame.photo(1, 2, 3), std::nullopt};
    const auto got = frame.preview(fr);
    EXPECT_EQ(got ? std::string() : std::string(got.error().code()), code) << width;
  }
}

// A photo is composed to the frame it goes in: a turned smart object's own size where the engine
// tells it, not its box, which is larger and of another shape; the box where no frame is told. The
// frame's sides are held to the same range as a box's.
TEST(ProjectRender, APhotoIsShapedToItsFrameNotItsBox) {
  const struct {
    const char* what;
    json frame;  // the logo's "frameSize", null for none
    std::array<std::uint32_t, 2> composed;
    const char* code;
  } cases[] = {
      {"a turned frame", {120, 90}, {120, 90}, ""},
      {"no frame told", nullptr, {160, 160}, ""},
      {"a frame too wide", {8193, 90}, {}, "template.layer_mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto tree = design_tree();
    json& logo = tree["layers"][5]["children"][1];
    ASSERT_EQ(logo["id"], 12);
    if (!c.frame.is_null()) logo["frameSize"] = c.frame;
    World w(design_manifest(), tree);
    Recipe r = titled();
    r.images["logo"] = tmpl::SlotImage{w.photo(5, 5, 5), std::nullopt};
    const auto got = w.preview(r);
    EXPECT_EQ(got ? std::string() : std::string(got.error().code()), c.code);
    if (!got) continue;
    std::vector<std::string> slots;
    for (const auto& f : w.work_files())
      if (f.starts_with("slot-logo-")) slots.push_back(f);
    ASSERT_EQ(slots.size(), 1u);
    const auto size = media::picture_size(pkgfix::read(w.root() / "work" / slots[0]));
    ASSERT_TRUE(size);
    EXPECT_EQ((std::array<std::uint32_t, 2>{size->width, size->height}), c.composed);
  }
}

TEST(ProjectRender, SlotKindsAgainstLayerKinds) {
  // A pixel slot on a smart object is placed with the plain replacement.
  auto m = design_manifest();
  m["slots"][5]["kind"] = "pixel";
  World w(m);
  Recipe r = titled();
  r.images["logo"] = tmpl::SlotImage{w.photo(5, 5, 5), std::nullopt};
  ASSERT_TRUE(w.preview(r));
  EXPECT_EQ(w.fake.journal().back().contains("request"), true);
  std::size_t converts = 0;
  for (const auto& e : w.fake.journal())
    if (e.contains("args") && e["args"][0] == "run") converts += e["args"][3] == "layer.smartObjects.convertToSmartObject";
  EXPECT_EQ(converts, 0u);

  // A smart-object slot on a pixel layer cannot be placed.
  auto m2 = design_manifest();
  m2["slots"][4]["kind"] = "smart_object";
  World w2(m2);
  Recipe r2 = titled();
  r2.images["photo"] = tmpl::SlotImage{w2.photo(5, 5, 5), std::nullopt};
  EXPECT_EQ(w2.preview(r2).error().code(), "template.layer_mismatch");
  EXPECT_EQ(w2.fake.starts("run"), 0u);
}

TEST(ProjectRender, FillsAndRecolouring) {
  World w;
  Recipe r = titled();
  r.fills["band"] = "#123456";
  r.palette["primary"] = "#2050c0";
  const auto out = w.preview(r);
  ASSERT_TRUE(out) << out.error().code();
  // Measured once and kept: the background's and the accent's design colours.
  EXPECT_EQ(pkgfix::read(w.root() / "originals.json"), R"(["#f0e0d0","#c04000"])");
  const auto fills = params_of(w, "layer.fill.solidColor.set");
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0], json({{"color", "#123456"}, {"layer", kBand}}));
  const std::string back = tmpl::recolour_value("#2050c0", media::Rgb{0xf0, 0xe0, 0xd0});
  EXPECT_NE(back, "#2050c0");  // a light design colour lightens the brand colour
  EXPECT_EQ(fills[1], json({{"color", back}, {"layer", kBack}}));
  EXPECT_EQ(params_of(w, "layer.layerStyle.colorOverlay").size(), 0u);  // no accent in the palette
  EXPECT_TRUE(near(design_pixel(out->path, 500, 1130), media::Rgb{0x12, 0x34, 0x56}, 0));
  EXPECT_EQ(media::hex_color(design_pixel(out->path, 5, 5)), back);
  EXPECT_TRUE(visible(out->document, kAccent));  // shown again after measuring

  // Later renders reuse the colours: no measuring render.
  const auto measuring = params_of(w, "doc.render").size();
  r.palette["accent"] = "#00a000";
  ASSERT_TRUE(w.preview(r));
  EXPECT_EQ(params_of(w, "doc.render").size(), measuring + 1);
  EXPECT_EQ(params_of(w, "layer.select").back(), json({{"layer", kAccent}}));
  EXPECT_EQ(params_of(w, "layer.layerStyle.colorOverlay").back(),
            json({{"color", tmpl::recolour_value("#00a000", media::Rgb{0xc0, 0x40, 0x00})}, {"opacity", 100}}));
}

// The colour a design's drawing shows for a colour sent: a grey document's grey of it (its level
// of the colour's luminance under sRGB's tone curve, at 8 and at 16 bits), the colour itself in an
// RGB document, and in a grey one whose file cannot be read or for a text that is no colour.
TEST(ProjectRender, DrawnColours) {
  testing_support::TempDir dir{"pelmora-drawn"};
  const auto project = [&](std::string mode, std::uint16_t depth, bool readable) {
    testing_support::PsdFile f;
    f.color_mode = mode == "grayscale" ? 1 : 3;
    f.channels = f.color_mode == 1 ? 1 : 3;
    f.depth = depth;
    f.planes.assign(f.channels, testing_support::flat_plane(1, 1, 0xFF, depth / 8));
    const std::string name = mode + std::to_string(depth) + (readable ? "" : "-cut");
    const std::string bytes = testing_support::psd_bytes(f);
    dir.write(name + "/template/source.psd", readable ? bytes : bytes.substr(0, 10));
    const fs::path root = dir / name;
    json m = design_manifest();
    m["source"]["color_mode"] = mode;
    return tmpl::LoadedProject{tmpl::template_manifest_parse(m.dump()).value(), root};
  };
  EXPECT_EQ(tmpl::drawn_colours(project("grayscale", 8, true))("#9b6b14"), "#757575");
  EXPECT_EQ(tmpl::drawn_colours(project("grayscale", 16, true))("#9B6B14"), "#757575");
  EXPECT_EQ(tmpl::drawn_colours(project("grayscale", 8, true))("#808080"), "#808080");
  EXPECT_EQ(tmpl::drawn_colours(project("grayscale", 8, true))("brand"), "brand");
  EXPECT_EQ(tmpl::drawn_colours(project("rgb", 8, true))("#9b6b14"), "#9b6b14");
  EXPECT_EQ(tmpl::drawn_colours(project("grayscale", 8, false))("#9b6b14"), "#9b6b14");
}

TEST(ProjectRender, KeptDesignColours) {
  World w;
  Recipe r = titled();
  r.palette = {{"primary", "#2050c0"}, {"accent", "#00a000"}};
  // One known, one unknown: no measuring, the second gets the palette colour as it stands.
  pkgfix::write(w.root() / "originals.json", R"(["#F0E0D0",null])");
  ASSERT_TRUE(w.preview(r));
  EXPECT_EQ(params_of(w, "doc.render").size(), 1u);
  EXPECT_EQ(params_of(w, "layer.layerStyle.colorOverlay")[0]["color"], "#00a000");
  EXPECT_EQ(params_of(w, "layer.fill.solidColor.set")[0]["color"],
            tmpl::recolour_value("#2050c0", media::Rgb{0xf0, 0xe0, 0xd0}));
  EXPECT_EQ(tmpl::read_design_colours(w.project), (tmpl::DesignColours{media::Rgb{0xf0, 0xe0, 0xd0}, std::nullopt}));

  // The wrong length: measured again and rewritten.
  pkgfix::write(w.root() / "originals.json", R"(["#000000"])");
  ASSERT_TRUE(w.preview(r));
  EXPECT_EQ(pkgfix::read(w.root() / "originals.json"), R"(["#f0e0d0","#c04000"])");
  for (const char* bad : {"{}", "[1,2]", "[\"#f0e0d0\",\"nope\"]", "not json"}) {
    pkgfix::write(w.root() / "originals.json", bad);
    const auto got = tmpl::read_design_colours(w.project);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(got[1]) << bad;
  }
}

TEST(ProjectRender, LayersTheDesignHidesStayHidden) {
  auto tree = design_tree();
  tree["layers"][7]["visible"] = false;  // the accent shape
  World w(design_manifest(), tree);
  Recipe r = titled();
  r.palette["accent"] = "#00a000";
  const auto out = w.preview(r);
  ASSERT_TRUE(out) << out.error().code();
  // It covers nothing visible: unknown, written as null, and never shown.
  EXPECT_EQ(pkgfix::read(w.root() / "originals.json"), R"(["#f0e0d0",null])");
  EXPECT_FALSE(visible(out->document, kAccent));
  for (const auto& p : params_of(w, "layer.setProps")) EXPECT_NE(p, json({{"layer", kAccent}, {"visible", true}}));
  EXPECT_EQ(params_of(w, "layer.layerStyle.colorOverlay")[0]["color"], "#00a000");
}

TEST(ProjectRender, NoRecolourItemsNoOriginals) {
  auto m = design_manifest();
  m["recolor"] = json::array();
  World w(m);
  ASSERT_TRUE(w.preview(titled()));
  EXPECT_FALSE(fs::exists(w.root() / "originals.json"));
}

TEST(ProjectRender, ExportsToNetworkFormats) {
  World w;
  Recipe r = titled();
  r.images["photo"] = tmpl::SlotImage{w.photo(220, 0, 0), std::nullopt};
  r.images["logo"] = tmpl::SlotImage{w.photo(0, 0, 220), std::nullopt};
  const auto cover = tmpl::export_project(w.project, w.settings, r, 1080, 1350, 90);
  ASSERT_TRUE(cover) << cover.error().code();
  EXPECT_EQ(cover->path.parent_path(), w.root() / "outputs");
  EXPECT_EQ(cover->path.extension(), ".jpg");
  EXPECT_EQ(cover->width, 1080u);
  EXPECT_EQ(cover->height, 1350u);
  EXPECT_TRUE(near(pixel(cover->path, 540, 700), media::Rgb{220, 0, 0}));
  EXPECT_TRUE(near(pixel(cover->path, 960, 120), media::Rgb{0, 0, 220}));
  EXPECT_TRUE(near(pixel(cover->path, 1000, 1130), media::Rgb{0x11, 0x22, 0x33}));
  // The full-size render is gone from work/; the engine was told it is only read back (written
  // uncompressed), while a preview is a picture shown as it is.
  for (const auto& f : w.work_files()) EXPECT_NE(f.rfind("export-", 0), 0u) << f;
  const auto saves = params_of(w, "doc.save");
  ASSERT_FALSE(saves.empty());
  EXPECT_EQ(saves.back()["path"].get<std::string>().rfind("work/export-", 0), 0u);
  EXPECT_EQ(saves.back().value("compare", false), true);
  ASSERT_TRUE(w.preview(r));
  const auto renders = params_of(w, "doc.render");
  ASSERT_FALSE(renders.empty());
  EXPECT_EQ(renders.back()["path"], "previews/pending-1.png");
  EXPECT_FALSE(renders.back().contains("compare"));

  const auto story = tmpl::export_project(w.project, w.settings, r, 1080, 1920, 90);
  ASSERT_TRUE(story) << story.error().code();
  EXPECT_EQ(story->height, 1920u);
  // Contained: the design's middle lands in the middle of the taller canvas.
  EXPECT_TRUE(near(pixel(story->path, 540, 960 - 675 + 700), media::Rgb{220, 0, 0}));

  w.fake.clear_journal();
  EXPECT_EQ(tmpl::export_project(w.project, w.settings, r, 1920, 1080, 90).error().code(), "template.format_mismatch");
  EXPECT_TRUE(w.fake.journal().empty());
}

TEST(ProjectRender, Keys) {
  EXPECT_EQ(tmpl::params_key({"a", "b"}), core::sha256_hex(R"(["a","b"])").substr(0, 16));
  EXPECT_EQ(tmpl::params_key({"q\"x"}), core::sha256_hex(R"(["q\"x"])").substr(0, 16));
  EXPECT_EQ(tmpl::focus_text(media::Focus{0.5F, 0.0F}), "0.5000,0.0000");
  EXPECT_EQ(tmpl::focus_text(media::Focus{1.0F, 0.33333F}), "1.0000,0.3333");
}

}  // namespace
