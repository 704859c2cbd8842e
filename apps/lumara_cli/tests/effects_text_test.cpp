// Titles with effects, drawn by lumara-cli after their text is changed: the effects are made from
// the new glyphs, so a stroke hugs the new ink and a shadow falls the effect's distance away from
// it, where the old, longer text left nothing, and a pattern aligned with the layer starts its tile
// at the new ink's corner.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/codec.hpp"
#include "media/image.hpp"
#include "testing/run_program.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tree_path.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// 400 × 200 of white paper; the title "HHHHHH" in green DejaVu Sans at 48 px from (40, 60), with an
// outside stroke of 4 px in blue and a red drop shadow in normal mode, 20 px straight down (light
// from above), hard (size 0).
constexpr const char* kScript = R"(
const { writePsd } = require(process.argv[2]);
const W = 400, H = 200;
const white = { width: W, height: H, data: new Uint8ClampedArray(W * H * 4).fill(255) };
const px = (value) => ({ value, units: 'Pixels' });
const title = { id: 2, name: 'Title', text: { text: 'HHHHHH', transform: [1, 0, 0, 1, 40, 110],
  style: { font: { name: 'DejaVuSans' }, fontSize: 48, fillColor: { r: 0, g: 160, b: 0 } } },
  effects: {
    dropShadow: [{ enabled: true, color: { r: 255, g: 0, b: 0 }, opacity: 1, blendMode: 'normal', angle: 90,
                   useGlobalLight: false, distance: px(20), size: px(0), choke: px(0) }],
    stroke: [{ enabled: true, position: 'outside', fillType: 'color', size: px(4), color: { r: 0, g: 0, b: 255 },
               opacity: 1, blendMode: 'normal' }] } };
require('fs').writeFileSync(process.argv[3] + '/title.psd', Buffer.from(writePsd({ width: W, height: H, children: [
  { id: 1, name: 'paper', top: 0, left: 0, imageData: white }, title] })));
)";

// On a transparent canvas of 400 × 200, the title "HHHHHH" in DejaVu Sans at 48 px with a pattern
// overlay aligned with the layer (a 5 × 3 tile whose every texel has a colour of its own), and
// the same title without it (whose drawing gives the shape's bounds). Layer 1 is an empty layer.
constexpr const char* kPatternScript = R"(
const { writePsd } = require(process.argv[2]);
const W = 400, H = 200, TW = 5, TH = 3;
const data = new Uint8ClampedArray(TW * TH * 4);
for (let y = 0; y < TH; y++) for (let x = 0; x < TW; x++) data.set([20 + 40 * x, 30 + 60 * y, 200, 255], 4 * (y * TW + x));
const title = (effects) => ({ id: 2, name: 'Title', text: { text: 'HHHHHH', transform: [1, 0, 0, 1, 40, 110],
  style: { font: { name: 'DejaVuSans' }, fontSize: 48, fillColor: { r: 0, g: 0, b: 0 } } }, effects });
const overlay = { patternOverlay: { enabled: true, blendMode: 'normal', opacity: 1, scale: 1, angle: 0,
  pattern: { name: 'Texels', id: 'texels-1' }, phase: { x: 0, y: 0 }, align: true } };
const file = (effects) => Buffer.from(writePsd({ width: W, height: H,
  patterns: [{ name: 'Texels', id: 'texels-1', x: 0, y: 0, bounds: { x: 0, y: 0, w: TW, h: TH }, data }],
  children: [{ id: 1, name: 'empty', top: 0, left: 0, imageData: { width: 1, height: 1, data: new Uint8ClampedArray(4) } },
             title(effects)] }));
require('fs').writeFileSync(process.argv[3] + '/patterned.psd', file(overlay));
require('fs').writeFileSync(process.argv[3] + '/plain.psd', file(undefined));
)";

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // inclusive; empty while x1 < x0
  void add(int x, int y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  bool empty() const { return x1 < x0; }
};

enum class Ink { Paper, Glyph, Stroke, Shadow, Other };

Ink ink(const std::uint8_t* p) {
  auto near = [&](int r, int g, int b) { return std::abs(p[0] - r) < 60 && std::abs(p[1] - g) < 60 && std::abs(p[2] - b) < 60; };
  if (near(255, 255, 255)) return Ink::Paper;
  if (near(0, 160, 0)) return Ink::Glyph;
  if (near(0, 0, 255)) return Ink::Stroke;
  if (near(255, 0, 0)) return Ink::Shadow;
  return Ink::Other;
}

Box box_of(const media::Image& img, Ink kind) {
  Box b;
  for (std::uint32_t y = 0; y < img.height(); ++y)
    for (std::uint32_t x = 0; x < img.width(); ++x)
      if (ink(img.at(x, y)) == kind) b.add(static_cast<int>(x), static_cast<int>(y));
  return b;
}

// Writes the files of `script` (given ag-psd and the folder) into `dir`.
void write_files(const testing_support::TempDir& dir, const char* script) {
  const fs::path ag = testing_support::tree_path(PSD_FIXTURES_SCRIPT).parent_path() / "node_modules" / "ag-psd";
  dir.write("script.js", script);
  const std::string cmd = std::string("'") + PSD_NODE + "' '" + (dir / "script.js").string() + "' '" + ag.string() + "' '" +
                          dir.path().string() + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// For each file: opened, drawn into <name>-before.png, its layer 2's text made "HH", drawn into
// <name>-after.png, in one session.
void edit_titles(const testing_support::TempDir& dir, const std::vector<std::string>& names) {
  auto request = [](int id, const std::string& method, json params) {
    return json{{"id", id}, {"method", method}, {"params", std::move(params)}};
  };
  std::string input;
  int id = 0;
  for (const auto& name : names)
    for (const json& r : {request(++id, "doc.open", {{"path", name + ".psd"}}),
                          request(++id, "doc.save", {{"path", name + "-before.png"}}),
                          request(++id, "engine.execute", {{"command", "type.edit"}, {"params", {{"layer", 2}, {"text", "HH"}}}}),
                          request(++id, "doc.save", {{"path", name + "-after.png"}})})
      input += r.dump() + "\n";
  const auto run = testing_support::run_program(
      testing_support::tree_path(LUMARA_CLI),
      {"lumara-cli", "serve", "--automation-read-root", dir.path().string(), "--automation-write-root", dir.path().string()},
      testing_support::environment_without({}), dir.path(), input);
  ASSERT_EQ(run.code, 0) << run.err;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(json::parse(line, nullptr, false)["ok"], true) << line;
}

TEST(TitleEffects, ShadowAndStrokeFollowTheEditedTitle) {
  testing_support::TempDir dir{"lumara-cli-effects"};
  ASSERT_NO_FATAL_FAILURE(write_files(dir, kScript));
  ASSERT_NO_FATAL_FAILURE(edit_titles(dir, {"title"}));

  auto before = media::decode_picture_file(dir / "title-before.png");
  auto after = media::decode_picture_file(dir / "title-after.png");
  ASSERT_TRUE(before && after);
  const media::Image was = media::convert(std::move(before->image), 4), now = media::convert(std::move(after->image), 4);
  const Box old_glyphs = box_of(was, Ink::Glyph), glyphs = box_of(now, Ink::Glyph);
  ASSERT_FALSE(glyphs.empty()) << "DejaVu Sans is not on this machine: run scripts/deps";
  // The new title is a third as long as the old one.
  ASSERT_FALSE(old_glyphs.empty());
  EXPECT_LT(glyphs.x1 - glyphs.x0, (old_glyphs.x1 - old_glyphs.x0) / 2);

  // The stroke: found just outside each side of the new ink box, never more than its width away.
  const Box stroke = box_of(now, Ink::Stroke);
  ASSERT_FALSE(stroke.empty());
  EXPECT_NEAR(stroke.x0, glyphs.x0 - 4, 1);
  EXPECT_NEAR(stroke.x1, glyphs.x1 + 4, 1);
  EXPECT_NEAR(stroke.y0, glyphs.y0 - 4, 1);
  // Left of the first glyph, on its middle row, the stroke and then the paper.
  const auto mid = static_cast<std::uint32_t>((glyphs.y0 + glyphs.y1) / 2);
  EXPECT_EQ(ink(now.at(static_cast<std::uint32_t>(glyphs.x0 - 2), mid)), Ink::Stroke);
  EXPECT_EQ(ink(now.at(static_cast<std::uint32_t>(glyphs.x0 - 8), mid)), Ink::Paper);

  // The shadow: the glyphs' shape 20 px down (the angle is 90°, straight from above), shown below
  // the glyphs and their stroke, and only under the new title.
  const Box shadow = box_of(now, Ink::Shadow);
  ASSERT_FALSE(shadow.empty());
  EXPECT_NEAR(shadow.y1, glyphs.y1 + 20, 1);
  EXPECT_GE(shadow.x0, glyphs.x0 - 1);
  EXPECT_LE(shadow.x1, glyphs.x1 + 1);
  // Where the old title's last glyphs were there is only paper now.
  for (int x = glyphs.x1 + 10; x <= old_glyphs.x1 + 10; x += 3)
    for (int y = old_glyphs.y0 - 6; y <= old_glyphs.y1 + 22; y += 3)
      EXPECT_EQ(ink(now.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y))), Ink::Paper) << x << "," << y;
}

// The set title's raster keeps a margin around its ink: the pattern still starts at the ink's
// top-left corner, as it does in the file as stored.
TEST(TitleEffects, AnAlignedPatternStartsAtTheEditedTitlesInk) {
  testing_support::TempDir dir{"lumara-cli-pattern"};
  ASSERT_NO_FATAL_FAILURE(write_files(dir, kPatternScript));
  ASSERT_NO_FATAL_FAILURE(edit_titles(dir, {"patterned", "plain"}));
  for (const char* state : {"before", "after"}) {
    SCOPED_TRACE(state);
    auto patterned = media::decode_picture_file(dir / (std::string("patterned-") + state + ".png"));
    auto plain = media::decode_picture_file(dir / (std::string("plain-") + state + ".png"));
    ASSERT_TRUE(patterned && plain);
    const media::Image img = media::convert(std::move(patterned->image), 4), ink = media::convert(std::move(plain->image), 4);
    ASSERT_EQ(img.width(), ink.width());
    Box shape, solid;
    for (std::uint32_t y = 0; y < ink.height(); ++y)
      for (std::uint32_t x = 0; x < ink.width(); ++x) {
        if (ink.at(x, y)[3] > 0) shape.add(static_cast<int>(x), static_cast<int>(y));
        if (ink.at(x, y)[3] == 255) solid.add(static_cast<int>(x), static_cast<int>(y));
      }
    // DejaVu Sans is one of the build's packages: a title with no opaque ink is a fault of the drawing.
    ASSERT_FALSE(solid.empty()) << "the title has no opaque ink (is DejaVu Sans installed?)";
    // Each opaque pixel of the title is the texel of its place in the tile laid from the corner.
    int checked = 0, wrong = 0;
    for (std::uint32_t y = 0; y < ink.height(); ++y)
      for (std::uint32_t x = 0; x < ink.width(); ++x) {
        if (ink.at(x, y)[3] != 255) continue;
        const int u = (static_cast<int>(x) - shape.x0) % 5, v = (static_cast<int>(y) - shape.y0) % 3;
        const std::uint8_t* p = img.at(x, y);
        ++checked;
        if (std::abs(p[0] - (20 + 40 * u)) > 1 || std::abs(p[1] - (30 + 60 * v)) > 1 || p[2] < 199) ++wrong;
      }
    EXPECT_GT(checked, 500);
    EXPECT_EQ(wrong, 0) << "of " << checked << " pixels; the ink starts at " << shape.x0 << "," << shape.y0;
  }
}

}  // namespace
