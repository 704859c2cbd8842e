// A preview is the full drawing made small. Every layered fixture the scripts of
// testing/psd_fixtures write larger than a preview is opened in a session of the program and drawn
// both ways the studio asks for it: the preview (doc.render, at most 1024 on the long side) against
// the full-size drawing (doc.save) shrunk to the preview's size by area averaging or by the
// engine's own resampler, whichever lies nearer. The two agree within 0.008 over the picture and
// 0.08 in every 32 x 32 tile: a drawing that lays out what settings give (a gradient's box, a
// pattern's scale and phase, an effect's size, a stroke, a warp) in full-size pixels on the
// smaller canvas fails it, and so does a fixture the program refuses to open, but for the one made
// to be refused. With LUMARA_CLI_KEEP_PREVIEWS set, and for every file that fails, the
// shrunk drawing, the preview and their difference are kept side by side in the test artifacts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine_run.hpp"
#include "testing/shrunk_pictures.hpp"

namespace {

using namespace lumara_cli_test;
using testing_support::agreement;
using testing_support::Agreement;

constexpr double kMeanLimit = 0.008, kTileLimit = 0.08;
constexpr std::uint32_t kTile = 32, kPreview = 1024;

// A script's runs: each an argument list in which "{}" is the folder the files go to.
struct Script {
  const char* name;
  std::vector<const char*> runs;
};
// The scripts of one test, their files written into one folder.
struct Group {
  const char* name;
  std::vector<Script> scripts;
};
void PrintTo(const Group& g, std::ostream* os) { *os << g.name; }

// Every script of the folder that writes layered files, with the runs that write them (scripts
// whose files take their sizes from their arguments, at a designer's sizes). The scripts that
// today write only files smaller than a preview are run together: what they write larger is
// compared too.
const std::vector<Group>& groups() {
  static const std::vector<Group> all = {
      {"previews", {{"previews.js", {"write {}"}}}},
      {"largefills", {{"large_fills.js", {"write {}"}}}},
      {"canvasfills", {{"canvas_fills.js", {"write {}"}}}},
      {"effectfills",
       {{"effect_fills.js",
         {"washes {}/stroked.psd 2400 1600 2 inside 20", "washes {}/glowing.psd 1600 2400 1 outer-glow 12",
          "washes {}/bevelled.psd 2000 2000 1 bevel 10", "panels {}/panels.psd 2400 3"}}}},
      {"patternpreviews", {{"pattern_previews.js", {"drift {}", "turned {}"}}}},
      {"effectcards", {{"effect_cards.js", {"write {}"}}}},
      {"fixtures",
       {{"fixtures.js",
         {"write {}", "write-bench {}", "write-posters {}", "write-lettered {}", "write-design {}", "write-noise-design {}",
          "write-store-design {}", "write-photo-poster {}", "write-poster-set {} 3"}}}},
      {"designerfolder", {{"designer_folder.js", {"{}"}}}},
      {"documents", {{"documents.js", {"artboards {}", "profiles {}", "big-profile {}/profiled.psd 2400 17"}}}},
      {"effects", {{"effects.js", {"{}", "template {}"}}, {"shapes.js", {"{}", "poster {}"}}}},
      {"heavy",
       {{"heavy.js",
         {"big-effects {}/big-effects.psd 2400", "nested-fx {}/nested-fx.psd 2400 2400 8 60 glow",
          "patterns {}/patterns.psd 2400 2400 64 40", "siblings {}/siblings.psd 2400 2400 30",
          "nested {}/nested.psd 1080 1920 10", "texts {}/texts.psd 2400 10",
          "small-fills {}/small-gradients.psd 2400 3000 30", "small-fills {}/small-patterns.psd 2400 3000 12 pattern backdrop"}}}},
      {"shapecosts",
       {{"shape_costs.js",
         {"post {}/frame.psd frame", "post {}/six.psd six", "post {}/thin.psd thin", "stroked {}/stroked.psd 2400 40",
          "compound {}/compound.psd 2400 2400 12", "star {}/star.psd 2400 200", "long {}/long.psd 1080 1920 2000"}}}},
      {"photolayers", {{"photo_layers.js", {"poster {}/poster.psd 1080 1920 8 quick", "{}/template.psb 2400 template"}}}},
      {"bareframes", {{"bare_frames.js", {"write {}"}}, {"filled_frames.js", {"write {}"}}}},
      {"groupranges", {{"group_ranges.js", {"{}"}}}},
      {"smaller",
       {{"warps.js", {"write {}", "post {}"}},
        {"settings_fills.js", {"write {}"}},
        {"adjustments.js", {"write {}"}},
        {"aligned_edges.js", {"write {}"}},
        {"blending.js", {"{}"}},
        {"colour_modes.js", {"grey {}", "cmyk {}", "stops {}"}},
        {"combined_shapes.js", {"{}"}},
        {"font_fixtures.js", {"{}"}},
        {"path_ops.js", {"{}"}},
        {"smart_filters.js", {"write {}"}},
        {"titles.js", {"write {}"}},
        {"transparent.js", {"write {}"}}}},
  };
  return all;
}
// The fixtures made to be refused when opened, by the name of the file.
const std::set<std::string> kMadeToBeRefused = {"layered-giant.psd"};
// The scripts that write no files of their own: what the others share.
const std::set<std::string> kShared = {"pictures.js", "knots.js", "shape_geometry.js", "washes.js"};

fs::path fixtures_folder() { return testing_support::tree_path(PSD_FIXTURES_SCRIPT).parent_path(); }

// The canvas a layered file declares in its header.
std::pair<std::uint32_t, std::uint32_t> canvas_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char h[26] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  const auto be32 = [&](int at) { return std::uint32_t{h[at]} << 24 | std::uint32_t{h[at + 1]} << 16 | h[at + 2] << 8 | h[at + 3]; };
  return {be32(18), be32(14)};
}

// The shrunk drawing beside the preview and their difference (four times as strong), for a reader
// of a failure.
void keep_pair(const std::vector<double>& shrunk, const media::Image& preview, const std::string& name) {
  const std::uint32_t w = preview.width(), h = preview.height();
  media::Image pair(3 * w, h, 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const double* q = &shrunk[(std::size_t{y} * w + x) * 4];
      std::uint8_t* l = pair.at(x, y);
      for (int c = 0; c < 3; ++c) l[c] = static_cast<std::uint8_t>(std::lround(q[3] > 0 ? 255 * q[c] / q[3] : 0));
      l[3] = static_cast<std::uint8_t>(std::lround(255 * q[3]));
      std::copy(preview.at(x, y), preview.at(x, y) + 4, pair.at(w + x, y));
      std::uint8_t* d = pair.at(2 * w + x, y);
      for (int c = 0; c < 3; ++c)
        d[c] = static_cast<std::uint8_t>(std::min(255.0, 4 * std::fabs(l[c] * l[3] - preview.at(x, y)[c] * preview.at(x, y)[3]) / 255));
      d[3] = 255;
    }
  const fs::path folder = LUMARA_CLI_ARTIFACTS;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (auto png = media::encode_png(pair)) std::ofstream(folder / (name + ".png"), std::ios::binary) << *png;
}

class PreviewAtEveryScale : public EngineRun, public ::testing::WithParamInterface<Group> {
 protected:
  // A photo for the poster of fixtures.js that is laid over one.
  void write_photo() {
    std::string rgba(std::size_t{1080} * 1350 * 4, '\xff');
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      const std::size_t x = i / 4 % 1080, y = i / 4 / 1080;
      rgba[i] = static_cast<char>(x * 255 / 1080);
      rgba[i + 1] = static_cast<char>((x + y) % 256);
      rgba[i + 2] = static_cast<char>(y * 255 / 1350);
    }
    dir.write("photo.rgba", rgba);
  }
};

TEST_P(PreviewAtEveryScale, IsTheFullDrawingShrunk) {
  const Group& g = GetParam();
  write_photo();
  for (const Script& s : g.scripts)
    for (const std::string run : s.runs) {
      std::string args = run;
      args.replace(args.find("{}"), 2, "'" + dir.path().string() + "'");
      const std::string cmd =
          std::string("'") + PSD_NODE + "' '" + (fixtures_folder() / s.name).string() + "' " + args + " > /dev/null 2>&1";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    const std::string ext = e.path().extension().string();
    if (ext != ".psd" && ext != ".psb") continue;
    const auto [w, h] = canvas_of(e.path());
    if (std::max(w, h) > kPreview) files.push_back(fs::relative(e.path(), dir.path()).string());
  }
  std::sort(files.begin(), files.end());
  std::vector<json> requests;
  int id = 0;
  for (const auto& f : files) {
    requests.push_back({{"id", ++id}, {"method", "doc.open"}, {"params", {{"path", f}}}});
    requests.push_back({{"id", ++id}, {"method", "doc.save"}, {"params", {{"path", f + ".save.png"}, {"compare", true}}}});
    requests.push_back({{"id", ++id}, {"method", "doc.render"}, {"params", {{"path", f + ".render.png"}, {"compare", true}}}});
  }
  const auto answers = serve(requests);
  ASSERT_EQ(answers.size(), requests.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& f = files[i];
    SCOPED_TRACE(f);
    // A file made to be refused when opened (a document over the engine's memory limit) has no
    // drawing to compare; any other is opened and drawn both ways, and one refused fails.
    const bool made_to_be_refused = kMadeToBeRefused.count(fs::path(f).filename().string()) > 0;
    if (!answers[3 * i].value("ok", false)) {
      std::printf("%s: refused (%s)\n", f.c_str(), answers[3 * i].value("error", "").c_str());
      EXPECT_TRUE(made_to_be_refused) << "refused when opened: " << answers[3 * i].dump();
      continue;
    }
    EXPECT_FALSE(made_to_be_refused) << "opened, though made to be refused";
    bool drawn = true;
    for (std::size_t k = 1; k < 3; ++k) {
      EXPECT_TRUE(answers[3 * i + k].value("ok", false)) << answers[3 * i + k].dump();
      drawn = drawn && answers[3 * i + k].value("ok", false);
    }
    if (!drawn) continue;
    auto save = media::decode_picture_bytes(dir.read(f + ".save.png"));
    auto render = media::decode_picture_bytes(dir.read(f + ".render.png"));
    ASSERT_TRUE(save && render);
    const media::Image whole = media::convert(std::move(save->image), 4), preview = media::convert(std::move(render->image), 4);
    const auto size = layers::preview_size(whole.width(), whole.height(), kPreview);
    ASSERT_EQ(preview.width(), size.width);
    ASSERT_EQ(preview.height(), size.height);
    // Held against the nearer of the two shrunk drawings: a preview of a picture of fine detail that
    // is the full drawing shrunk by the engine's resampler keeps more of the detail than averaging.
    std::vector<double> shrunk = testing_support::area_averaged(whole, preview.width(), preview.height());
    Agreement a = agreement(shrunk, preview, kTile);
    std::vector<double> resampled = testing_support::premultiplied(media::resize(whole, preview.width(), preview.height(), media::Filter::Lanczos3));
    if (const Agreement b = agreement(resampled, preview, kTile); b.mean < a.mean) {
      a = b;
      shrunk = std::move(resampled);
    }
    std::printf("%s (%u x %u): %.4f over the picture, %.4f in the worst tile at %u, %u\n", f.c_str(), whole.width(), whole.height(),
                a.mean, a.worst, a.worst_x, a.worst_y);
    EXPECT_LE(a.mean, kMeanLimit);
    EXPECT_LE(a.worst, kTileLimit) << "the tile at " << a.worst_x << ", " << a.worst_y;
    if (a.mean > kMeanLimit || a.worst > kTileLimit || std::getenv("LUMARA_CLI_KEEP_PREVIEWS")) {
      std::string name = std::string(g.name) + "-" + f;
      std::replace(name.begin(), name.end(), '/', '-');
      keep_pair(shrunk, preview, name);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PreviewAtEveryScale, ::testing::ValuesIn(groups()),
                         [](const ::testing::TestParamInfo<Group>& i) { return std::string(i.param.name); });

// A script added to the folder is compared too: each one that writes files is in the table.
TEST(PreviewAtEveryScaleScripts, NameEveryScriptOfTheFolder) {
  std::set<std::string> named = kShared;
  for (const Group& g : groups())
    for (const Script& s : g.scripts) named.insert(s.name);
  for (const auto& e : fs::directory_iterator(fixtures_folder()))
    if (e.path().extension() == ".js") {
      EXPECT_TRUE(named.count(e.path().filename().string())) << e.path().filename();
    }
}

}  // namespace
