// A template project rendered by the photo engine the build makes, over a layered file that ag-psd
// writes: the Persian title set in its box, the photo in its frame, the band in the brand colour.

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

TEST(ProjectRenderOnTheRealEngine, TitlePhotoAndBrandColour) {
  ASSERT_TRUE(fs::exists(testing_support::tree_path(TEMPLATE_LUMARA_CLI).parent_path() / "resources/tools/fonts/vazirmatn"))
      << "the build ships no Vazirmatn: run scripts/deps (the front end's npm packages hold the shipped fonts)";
  testing_support::TempDir dir{"pelmora-real-project"};
  const std::string cmd = std::string("'") + TEMPLATE_PSD_NODE + "' '" + testing_support::tree_path(TEMPLATE_PSD_FIXTURES).string() + "' write-design '" +
                          (dir / "made").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string source = pkgfix::read(dir / "made/design.psd");

  json manifest = design_manifest();
  manifest["fonts"] = json::parse(R"([{"postscript_name":"Vazirmatn-Regular","family":"Vazirmatn","status":"bundled"}])");
  manifest["slots"] = json::parse(R"([
    {"id":"title","role":"title","native_layer_id":10,"kind":"type","max_chars":200,"lines":3,"required":true},
    {"id":"photo","role":"photo","native_layer_id":11,"kind":"pixel","fit":"cover","focus":"top"},
    {"id":"band","role":"brand_color","native_layer_id":13,"kind":"fill"}])");
  manifest["remove_layers"] = json::array();
  manifest["recolor"] = json::array();
  manifest["source"]["sha256"] = core::sha256_hex(source);
  manifest["source"]["bytes"] = source.size();
  manifest["reference_render"]["source_sha256"] = manifest["source"]["sha256"];
  const tmpl::CacheScope scope = pkgfix::scope();
  auto version = tmpl::template_version(scope, manifest.dump());
  ASSERT_TRUE(version) << version.error().code();
  const auto source_path = dir.write("package/source.psd", source);
  const tmpl::VerifiedPackage package{version->version_key, version->manifest, source_path, {}};
  const fs::path root = dir / "project";
  ASSERT_TRUE(tmpl::create_project_folder(package, root));
  auto project = tmpl::read_project_manifest(scope, version->manifest.template_id, version->version_key, root);
  ASSERT_TRUE(project);

  lumara::EngineSettings settings;
  settings.location = lumara::EngineLocation{testing_support::tree_path(TEMPLATE_LUMARA_CLI), "0.8.2"};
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

}  // namespace

#endif
