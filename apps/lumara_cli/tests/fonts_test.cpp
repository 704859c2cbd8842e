// The engine's fonts from every place it runs: the shipped fonts found from the build's bin/, from
// its copy in the build's resources, from the package's layout and from a workspace's tools folder,
// with an empty fonts folder for the user; text layers that name variable-font instances and the
// families of other desktops set and drawn; a new family keeping each run's weight, also the weight
// a missing font's name gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/codec.hpp"
#include "media/image.hpp"
#include "paths.hpp"
#include "testing/run_program.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tree_path.hpp"
#include "tools/fonts.hpp"
#include "tools/manifest.hpp"
#include "tools/tools.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using testing_support::TempDir;

// The layers of font_fixtures.js: one row of 80 pixels each, from y = 20, box 50..850 by 70.
enum Layer : int { kRegular = 10, kMedium, kBold, kBlack, kArial, kArialBold, kTahomaBold, kTimes, kNowhere };
constexpr int kRows = 9;

fs::path resources() { return testing_support::tree_path(LUMARA_CLI_RESOURCES); }
fs::path shipped_fonts() { return resources() / "tools" / "fonts"; }

json request(int id, const std::string& method, json params = json::object()) {
  return json{{"id", id}, {"method", method}, {"params", std::move(params)}};
}
json execute(int id, const std::string& command, json params) {
  return request(id, "engine.execute", json{{"command", command}, {"params", std::move(params)}});
}

class EngineFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(shipped_fonts() / "vazirmatn" / "Vazirmatn-Variable.ttf"))
        << "the build has no shipped fonts: run scripts/deps (the front end's npm packages hold them)";
    fs::create_directories(work);
    fs::create_directories(home / ".local/share/fonts");  // the user's fonts folder, empty
    const fs::path script = testing_support::tree_path(PSD_FIXTURES_SCRIPT).parent_path() / "font_fixtures.js";
    const std::string cmd = std::string("'") + PSD_NODE + "' '" + script.string() + "' '" + work.string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  // The engine as the studio installs it into a workspace: the tools page's copy in <ws>/tools/lumara
  // and the shipped fonts placed beside it, each in <ws>/tools/fonts/<id>, from the build's resources.
  fs::path workspace_engine() {
    const fs::path ws = dir / "workspace";
    const tools::Manifest m = tools::load_tools_manifest();
    const tools::ToolPaths paths{ws / "tools", {resources()}};
    auto installed = tools::install_tool(m.tools.at(0), paths);
    EXPECT_TRUE(installed.has_value());
    EXPECT_TRUE(tools::place_shipped_fonts(m.fonts, paths).has_value());
    return installed.value_or(fs::path());
  }

  // The package's layout (lib/pelmora-studio with its resources), copied from the build.
  fs::path package_engine() {
    const fs::path res = dir / "package/lib/pelmora-studio/resources";
    fs::create_directories(res / "tools/lumara");
    fs::copy(shipped_fonts(), res / "tools/fonts", fs::copy_options::recursive);
    fs::copy_file(testing_support::tree_path(LUMARA_CLI), res / "tools/lumara/lumara-cli");
    return res / "tools/lumara/lumara-cli";
  }

  // One session of `program` over the working folder, with a home of its own.
  std::vector<json> serve(const fs::path& program, const std::vector<json>& requests) {
    std::string input;
    for (const auto& r : requests) input += r.dump() + "\n";
    auto env = testing_support::environment_without({"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "FONTCONFIG_FILE",
                                                      "FONTCONFIG_PATH"});
    env.push_back("HOME=" + home.string());
    const auto r = testing_support::run_program(
        program, {"lumara-cli", "serve", "--automation-read-root", work.string(), "--automation-write-root", work.string()},
        env, work, input);
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<json> out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) out.push_back(json::parse(line, nullptr, false));
    EXPECT_EQ(out.size(), requests.size()) << r.out << r.err;
    out.resize(requests.size());
    return out;
  }

  TempDir dir{"lumara-fonts"};
  fs::path work = dir / "work";
  fs::path home = dir / "home";
};

TEST(EngineFontsRule, TheShippedFontsBelongToTheEnginesToolsFolder) {
  struct Case {
    const char* program;
    const char* fonts;
  };
  const Case cases[] = {
      {"/src/build/bin/lumara-cli", "/src/build/bin/resources/tools/fonts"},
      {"/src/build/bin/resources/tools/lumara/lumara-cli", "/src/build/bin/resources/tools/fonts"},
      {"/usr/lib/pelmora-studio/resources/tools/lumara/lumara-cli", "/usr/lib/pelmora-studio/resources/tools/fonts"},
      {"/home/a/Pelmora/tools/lumara/lumara-cli", "/home/a/Pelmora/tools/fonts"},
      {"/opt/lumara/lumara-cli", "/opt/lumara/resources/tools/fonts"},
  };
  for (const auto& c : cases) EXPECT_EQ(lumara_cli::shipped_fonts_folder(c.program), fs::path(c.fonts)) << c.program;
}

// From every place the program runs, the instances of the shipped variable font answer to the
// PostScript names a design program stores.
TEST_F(EngineFonts, TheShippedFontsAreFoundWhereverTheProgramRuns) {
  const std::pair<const char*, fs::path> places[] = {
      {"build", testing_support::tree_path(LUMARA_CLI)},
      {"build resources", resources() / "tools/lumara/lumara-cli"},
      {"package", package_engine()},
      {"workspace", workspace_engine()},
  };
  for (const auto& [place, program] : places) {
    SCOPED_TRACE(place);
    ASSERT_TRUE(fs::exists(program)) << program;
    const auto a = serve(program, {execute(1, "type.fonts", {{"family", "Vazirmatn-Bold"}}),
                                   execute(2, "type.fonts", {{"family", "Vazirmatn"}}),
                                   execute(3, "type.fonts", {{"family", "Vazirmatn Black"}})});
    EXPECT_EQ(a[0]["result"]["faces"],
              (json::array({{{"family", "Vazirmatn"}, {"postscriptName", "Vazirmatn-Bold"}, {"style", "Bold"}}})))
        << a[0].dump();
    EXPECT_EQ(a[1]["result"]["faces"].size(), 9U) << a[1].dump();
    ASSERT_EQ(a[2]["result"]["faces"].size(), 1U) << a[2].dump();
    EXPECT_EQ(a[2]["result"]["faces"][0]["postscriptName"], "Vazirmatn-Black");
  }
}

// The poster's texts from the workspace's engine: each set in the face it names or in the twin or
// stand-in the answer names, drawn (the instances at their weights, right-aligned in their boxes),
// and only the font installed nowhere left out.
TEST_F(EngineFonts, TextLayersNamingInstancesAndDesktopFamiliesAreDrawn) {
  const fs::path engine = workspace_engine();
  std::vector<json> req{request(1, "doc.open", {{"path", "fonts.psd"}})};
  for (int i = 0; i < kRows; ++i) req.push_back(execute(2 + i, "type.info", {{"layer", kRegular + i}}));
  req.push_back(execute(20, "type.edit", {{"layer", kBold}, {"text", "حراج ویژه‌ی پاییزه"}}));
  req.push_back(request(21, "doc.render", {{"path", "fonts.png"}}));
  req.push_back(execute(22, "type.fonts", {{"family", "Arial"}}));
  const auto a = serve(engine, req);
  for (const auto& x : a) ASSERT_EQ(x["ok"], true) << x.dump();
  // The font check sees the faces a family of other desktops is set in.
  EXPECT_GE(a[12]["result"]["faces"].size(), 4U) << a[12].dump();
  EXPECT_EQ(a[12]["result"]["faces"][0]["family"], "Liberation Sans");
  EXPECT_EQ(a[12]["result"]["warnings"], json::array({"Arial is set in Liberation Sans, same metrics"}));

  const std::string same = ", same metrics", stand_in = ", a stand-in that covers the text's script";
  const std::vector<std::vector<std::string>> warnings = {
      {}, {}, {}, {},
      {"Arial is set in Liberation Sans" + same},
      {"Arial is set in Liberation Sans" + same},
      {"Tahoma is set in Vazirmatn" + stand_in},
      {"Times New Roman is set in Liberation Serif" + same},
      {"the font NowhereSans-Bold is not installed"},
  };
  for (int i = 0; i < kRows; ++i) {
    SCOPED_TRACE(i);
    const json& r = a[1 + i]["result"];
    EXPECT_EQ(r.value("warnings", json::array()), json(warnings[i])) << r.dump();
    if (i + kRegular == kNowhere) {
      EXPECT_TRUE(r["lines"].empty());
      continue;
    }
    ASSERT_EQ(r["lines"].size(), 1U) << r.dump();
    if (i < 4 || i + kRegular == kTahomaBold) {
      EXPECT_NEAR(r["lines"][0]["x1"].get<double>(), 800, 1);  // right-aligned
    }
  }
  ASSERT_EQ(a[10]["result"]["lines"].size(), 1U) << a[10].dump();
  const json render_warnings = a[11]["result"].value("warnings", json::array());
  for (const std::string& w : std::vector<std::string>{"layer \"NowhereSans-Bold\": the font NowhereSans-Bold is not installed; its text is not drawn",
                              "layer \"ArialMT\": Arial is set in Liberation Sans, same metrics",
                              "layer \"Tahoma-Bold\": Tahoma is set in Vazirmatn" + stand_in})
    EXPECT_NE(std::find(render_warnings.begin(), render_warnings.end(), w), render_warnings.end()) << w << render_warnings;

  // Each row's dark ink: inside its box, Persian rows against the box's right edge, heavier
  // instances darker; the row in a font installed nowhere empty.
  auto img = media::decode_picture_file(work / "fonts.png");
  ASSERT_TRUE(img);
  const fs::path artifacts = testing_support::tree_path(LUMARA_CLI).parent_path().parent_path() / "test-artifacts/lumara-cli";
  fs::create_directories(artifacts);
  fs::copy_file(work / "fonts.png", artifacts / "fonts.png", fs::copy_options::overwrite_existing);
  struct Ink {
    std::size_t count = 0;
    std::uint32_t left = UINT32_MAX, right = 0;
  };
  auto row = [&](int i) {
    Ink ink;
    const auto top = static_cast<std::uint32_t>(20 + 80 * i);
    for (std::uint32_t y = top; y < top + 80 && y < img->image.height(); ++y)
      for (std::uint32_t x = 0; x < img->image.width(); ++x)
        if (img->image.at(x, y)[0] < 128) {
          ++ink.count;
          ink.left = std::min(ink.left, x);
          ink.right = std::max(ink.right, x + 1);
        }
    return ink;
  };
  std::size_t previous = 0;
  for (int i = 0; i < kRows; ++i) {
    SCOPED_TRACE(i);
    const Ink ink = row(i);
    if (i + kRegular == kNowhere) {
      EXPECT_EQ(ink.count, 0U);
      continue;
    }
    EXPECT_GT(ink.count, 500U);
    EXPECT_GE(ink.left, 50U);
    EXPECT_LE(ink.right, 851U);
    if (i < 4 || i + kRegular == kTahomaBold) {
      EXPECT_GT(ink.right, 840U);
    }
    if (i < 4 && i + kRegular != kBold) {  // the bold title's text was edited
      EXPECT_GT(ink.count, previous) << "not heavier than the instance above";
      previous = ink.count;
    }
  }
  EXPECT_GT(row(kArialBold - kRegular).count, row(kArial - kRegular).count * 5 / 4);
}

// A family given to a run keeps the run's weight and slant: the family's nearest face, or the name
// that face has on the desktops that ship it; a family installed nowhere is named in the answer.
TEST_F(EngineFonts, ANewFamilyKeepsEachRunsWeight) {
  struct Case {
    int layer;
    const char* family;
    const char* font;  // the run's font afterwards
    std::vector<std::string> warnings;
    bool set;  // the text is set afterwards
  };
  const Case cases[] = {
      {kBold, "Vazir", "Vazir-Bold", {}, true},
      {kBlack, "Vazir", "Vazir-Black", {}, true},
      {kRegular, "Vazir", "Vazir-Regular", {}, true},
      {kMedium, "Vazirmatn", "Vazirmatn-Medium", {}, true},
      {kArialBold, "Vazirmatn", "Vazirmatn-Bold", {}, true},
      {kBold, "Arial", "Arial-BoldMT", {"Arial is set in Vazirmatn, a stand-in that covers the text's script"}, true},
      {kArialBold, "Times New Roman", "TimesNewRomanPS-BoldMT", {"Times New Roman is set in Liberation Serif, same metrics"}, true},
      {kBold, "Vazirmatn-Light", "Vazirmatn-Light", {}, true},  // a face, not a family: as given
      {kBold, "Nowhere Sans", "Nowhere Sans", {"the font Nowhere Sans is installed nowhere: the text will not be set"}, false},
      // A run whose font is installed nowhere takes the style its name ends in, where the family has it.
      {kNowhere, "Vazir", "Vazir-Bold", {"the font NowhereSans-Bold is not installed: set in Vazir Bold, the style its name gives"}, true},
      {kNowhere, "Bebas Neue", "BebasNeue-Regular",
       {"the font NowhereSans-Bold is not installed: Bebas Neue has no Bold face, set in Bebas Neue Regular, the nearest"}, true},
  };
  const fs::path engine = workspace_engine();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " on " + std::to_string(c.layer));
    const auto a = serve(engine, {request(1, "doc.open", {{"path", "fonts.psd"}}),
                                  execute(2, "type.setStyle", {{"layer", c.layer}, {"font", c.family}}),
                                  execute(3, "type.info", {{"layer", c.layer}})});
    ASSERT_EQ(a[1]["ok"], true) << a[1].dump();
    EXPECT_EQ(a[1]["result"].value("warnings", json::array()), json(c.warnings)) << a[1].dump();
    EXPECT_EQ(a[2]["result"]["runs"][0]["style"]["font_family"], c.font);
    EXPECT_EQ(a[2]["result"]["lines"].empty(), !c.set) << a[2].dump();
  }
}

// Texts in fonts installed nowhere, given a shipped family: each drawn exactly as the same text
// that names the family's face of its name's style (the row 240 pixels below), its Bold, Light
// Italic or Black and not the family's Regular.
TEST_F(EngineFonts, AMissingFontsStandInTakesTheStyleItsNameGives) {
  const fs::path engine = workspace_engine();
  const auto a = serve(engine, {request(1, "doc.open", {{"path", "standins.psd"}}),
                                execute(2, "type.setStyle", {{"layer", 10}, {"font", "Montserrat"}}),
                                execute(3, "type.setStyle", {{"layer", 11}, {"font", "Montserrat"}}),
                                execute(4, "type.setStyle", {{"layer", 12}, {"font", "Vazir"}}),
                                request(5, "doc.render", {{"path", "standins.png"}})});
  for (const auto& x : a) ASSERT_EQ(x["ok"], true) << x.dump();
  const std::string head = "the font ", tail = ", the style its name gives";
  EXPECT_EQ(a[1]["result"]["warnings"], json::array({head + "NowhereSans-Bold is not installed: set in Montserrat Bold" + tail}));
  EXPECT_EQ(a[2]["result"]["warnings"],
            json::array({head + "NowhereSerif-LightItalic is not installed: set in Montserrat Light Italic" + tail}));
  EXPECT_EQ(a[3]["result"]["warnings"], json::array({head + "Nowhere Naskh Black is not installed: set in Vazir Black" + tail}));

  auto img = media::decode_picture_file(work / "standins.png");
  ASSERT_TRUE(img);
  const fs::path artifacts = testing_support::tree_path(LUMARA_CLI).parent_path().parent_path() / "test-artifacts/lumara-cli";
  fs::create_directories(artifacts);
  fs::copy_file(work / "standins.png", artifacts / "standins.png", fs::copy_options::overwrite_existing);
  const media::Image& p = img->image;
  for (std::uint32_t row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    std::uint64_t ink = 0, differ = 0;
    for (std::uint32_t y = 20 + 80 * row; y < 100 + 80 * row; ++y)
      for (std::uint32_t x = 0; x < p.width(); ++x) {
        ink += p.at(x, y)[0] < 128;
        for (std::uint32_t c = 0; c < 3; ++c) differ += p.at(x, y)[c] != p.at(x, y + 240)[c];
      }
    EXPECT_GT(ink, 500U);
    EXPECT_EQ(differ, 0U);
  }
}

}  // namespace
