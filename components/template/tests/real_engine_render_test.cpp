// A template project rendered by the photo engine the build makes, over layered files that ag-psd
// writes: the Persian title set in its box, the photo in its frame, the band in the brand colour,
// also where the band is a noise gradient fill drawn from its stored pixels.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "project_fixture.hpp"
#include "template/project_render.hpp"
#include "testing/tree_path.hpp"

#ifdef TEMPLATE_LUMARA_CLI

namespace {

using namespace projfix;
namespace fs = std::filesystem;

// A project over a layered file that fixtures.js writes, with the manifest's slots and recolours
// given, and the build's engine to render it.
class ProjectRenderOnTheRealEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(testing_support::tree_path(TEMPLATE_LUMARA_CLI).parent_path() / "resources/tools/fonts/vazirmatn"))
        << "the build ships no Vazirmatn: run scripts/deps (the front end's npm packages hold the shipped fonts)";
    settings.location = lumara::EngineLocation{testing_support::tree_path(TEMPLATE_LUMARA_CLI), "0.8.2"};
  }

  // Writes `file` with the fixture script's `mode` and makes the project in `project`.
  void make(const char* mode, const char* file, const char* slots, const char* recolor) {
    const std::string cmd = std::string("'") + TEMPLATE_PSD_NODE + "' '" + testing_support::tree_path(TEMPLATE_PSD_FIXTURES).string() +
                            "' " + mode + " '" + (dir / "made").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::string source = pkgfix::read(dir / "made" / file);
    json manifest = design_manifest();
    manifest["fonts"] = json::parse(R"([{"postscript_name":"Vazirmatn-Regular","family":"Vazirmatn","status":"bundled"}])");
    manifest["slots"] = json::parse(slots);
    manifest["remove_layers"] = json::array();
    manifest["recolor"] = json::parse(recolor);
    manifest["source"]["sha256"] = core::sha256_hex(source);
    manifest["source"]["bytes"] = source.size();
    manifest["reference_render"]["source_sha256"] = manifest["source"]["sha256"];
    const tmpl::CacheScope scope = pkgfix::scope();
    auto version = tmpl::template_version(scope, manifest.dump());
    ASSERT_TRUE(version) << version.error().code();
    const auto source_path = dir.write("package/source.psd", source);
    const tmpl::VerifiedPackage package{version->version_key, version->manifest, source_path, {}};
    ASSERT_TRUE(tmpl::create_project_folder(package, root));
    auto read = tmpl::read_project_manifest(scope, version->manifest.template_id, version->version_key, root);
    ASSERT_TRUE(read);
    project = std::move(*read);
  }

  testing_support::TempDir dir{"pelmora-real-project"};
  fs::path root = dir / "project";
  lumara::EngineSettings settings;
  std::optional<tmpl::LoadedProject> project;
};

TEST_F(ProjectRenderOnTheRealEngine, TitlePhotoAndBrandColour) {
  make("write-design", "design.psd", R"([
    {"id":"title","role":"title","native_layer_id":10,"kind":"type","max_chars":200,"lines":3,"required":true},
    {"id":"photo","role":"photo","native_layer_id":11,"kind":"pixel","fit":"cover","focus":"top"},
    {"id":"band","role":"brand_color","native_layer_id":13,"kind":"fill"}])",
       "[]");
  ASSERT_TRUE(project);
  const std::string png = solid_png(220, 0, 0);
  const std::string photo = core::sha256_hex(png) + ".png";
  dir.write("project/inputs/" + photo, png);
  tmpl::Recipe r;
  r.texts["title"] = "حراج بزرگ پاییزه";
  r.images["photo"] = tmpl::SlotImage{photo, std::nullopt};
  r.fills["band"] = "#123456";
  const auto out = tmpl::render_project(*project, settings, r, true, "renders/full.png");
  ASSERT_TRUE(out) << out.error().code();

  EXPECT_TRUE(near(pixel(out->path, 540, 700), media::Rgb{220, 0, 0}, 2));    // the photo fills its frame
  EXPECT_TRUE(near(pixel(out->path, 540, 1130), media::Rgb{0x12, 0x34, 0x56}, 0));  // the band
  EXPECT_TRUE(near(pixel(out->path, 540, 1300), media::Rgb{240, 240, 240}, 0));
  // The title's ink: inside its box, toward the right edge.
  const media::Image img = media::convert(media::decode_picture_file(out->path).value().image, 3);
  std::uint32_t ink = 0, left = img.width(), right = 0, bottom = 0;
  for (std::uint32_t y = 0; y < 400; ++y)
    for (std::uint32_t x = 0; x < img.width(); ++x) {
      const std::uint8_t* p = img.at(x, y);
      if (p[0] > 100) continue;
      ++ink, left = std::min(left, x), right = std::max(right, x), bottom = std::max(bottom, y);
    }
  EXPECT_GT(ink, 1000u);
  EXPECT_GE(left, 100u);
  EXPECT_GT(right, 600u);
  EXPECT_LE(right, 701u);
  EXPECT_LE(bottom, 301u);
}

// A noise gradient fill is drawn from the pixels its file holds, which the engine says without
// leaving anything out; a colour overlay on it, as a recolour gives one, covers it in the recolour's
// colour.
TEST_F(ProjectRenderOnTheRealEngine, ANoiseGradientFillTakesItsRecolour) {
  make("write-noise-design", "noise-design.psd",
       R"([{"id":"title","role":"title","native_layer_id":10,"kind":"type","max_chars":200,"lines":3,"required":true}])",
       R"([{"native_layer_id":13,"method":"color_overlay","palette_key":"primary"}])");
  ASSERT_TRUE(project);

  // The band's mean difference (0 to 1) from a colour per pixel, inside its edges.
  const auto band_difference = [](const fs::path& picture, const auto& expected) {
    const media::Image img = media::convert(media::decode_picture_file(picture).value().image, 3);
    double sum = 0;
    std::uint64_t n = 0;
    for (std::uint32_t y = 1102; y < 1158; ++y)
      for (std::uint32_t x = 0; x < img.width(); ++x) {
        const media::Rgb want = expected(x, y - 1100);
        const std::uint8_t* p = img.at(x, y);
        sum += std::abs(p[0] - want.r) + std::abs(p[1] - want.g) + std::abs(p[2] - want.b);
        n += 3;
      }
    return sum / double(n) / 255.0;
  };
  const auto stored = [](std::uint32_t x, std::uint32_t y) {
    return media::Rgb{std::uint8_t(x * 7 % 256), std::uint8_t((y * 13 + x) % 256), std::uint8_t((x + y) * 5 % 256)};
  };

  tmpl::Recipe r;
  r.texts["title"] = "حراج بزرگ پاییزه";
  const auto plain = tmpl::render_project(*project, settings, r, true, "renders/plain.png");
  ASSERT_TRUE(plain) << plain.error().code();
  EXPECT_TRUE(plain->left_out.empty()) << plain->left_out.front();
  EXPECT_LT(band_difference(plain->path, stored), 0.002);

  r.palette["primary"] = "#1a7f3c";
  const auto recoloured = tmpl::render_project(*project, settings, r, true, "renders/recoloured.png");
  ASSERT_TRUE(recoloured) << recoloured.error().code();
  EXPECT_TRUE(recoloured->left_out.empty()) << recoloured->left_out.front();
  // The recolour's colour: the palette's, brought to the luminance the band's design colour has.
  const auto design = tmpl::read_design_colours(*project);
  ASSERT_EQ(design.size(), 1u);
  ASSERT_TRUE(design[0].has_value());
  const media::Rgb colour = media::hex_color_parse(tmpl::recolour_value("#1a7f3c", design[0])).value();
  EXPECT_LT(band_difference(recoloured->path, [&](std::uint32_t, std::uint32_t) { return colour; }), 0.002);
  EXPECT_GT(band_difference(recoloured->path, stored), 0.1);
  EXPECT_TRUE(near(pixel(recoloured->path, 540, 1300), media::Rgb{240, 240, 240}, 0));  // nothing else
  const fs::path artifacts = testing_support::tree_path(TEMPLATE_LUMARA_CLI).parent_path().parent_path() / "test-artifacts/template";
  fs::create_directories(artifacts);
  fs::copy_file(recoloured->path, artifacts / "noise-band-recoloured.png", fs::copy_options::overwrite_existing);
}

}  // namespace

#endif
