#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "project_fixture.hpp"
#include "template/project_render.hpp"

namespace {

using namespace projfix;
using tmpl::Recipe;

constexpr std::uint64_t kTitle = 1010, kHeadline = 1014, kStamp = 1021;

// The edits of the text engine commands to one layer, in order.
std::vector<json> commands(const World& w, std::string_view name, std::uint64_t layer) {
  std::vector<json> out;
  for (const auto& r : w.fake.requests(name)) {
    const json& p = r["params"]["params"];
    if (p.value("layer", std::uint64_t{0}) == layer) out.push_back(p);
  }
  return out;
}

// The position, in the session's requests, of the first with this command and layer.
std::size_t position(const World& w, std::string_view name, std::uint64_t layer) {
  std::size_t i = 0;
  for (const auto& e : w.fake.journal()) {
    if (!e.contains("request")) continue;
    const auto& r = e["request"];
    if (r["method"] == "engine.execute" && r["params"]["command"] == name &&
        r["params"]["params"].value("layer", std::uint64_t{0}) == layer)
      return i;
    ++i;
  }
  return SIZE_MAX;
}

TEST(ProjectText, PersianTextOnALatinOnlyFont) {
  World w;
  Recipe r = titled();
  r.texts["headline"] = "حراج";
  ASSERT_TRUE(w.preview(r));
  const auto styles = commands(w, "type.setStyle", kHeadline);
  ASSERT_FALSE(styles.empty());
  EXPECT_EQ(styles[0], json({{"font", "Vazir"}, {"layer", kHeadline}}));
  EXPECT_LT(position(w, "type.setStyle", kHeadline), position(w, "type.edit", kHeadline));

  World latin;
  Recipe e = titled();
  e.texts["headline"] = "SALE NOW";
  ASSERT_TRUE(latin.preview(e));
  EXPECT_TRUE(commands(latin, "type.setStyle", kHeadline).empty());
  EXPECT_EQ(commands(latin, "type.edit", kHeadline).size(), 1u);
}

TEST(ProjectText, UnchangedTextsAreNotEdited) {
  auto tree = design_tree();
  tree["layers"][1]["text"]["text"] = "First\r\nSecond";
  World w(design_manifest(), tree);
  ASSERT_TRUE(w.preview(titled("First\nSecond")));
  EXPECT_TRUE(commands(w, "type.edit", kTitle).empty());
  ASSERT_TRUE(w.preview(titled("First\nThird")));
  EXPECT_EQ(commands(w, "type.edit", kTitle)[0]["text"], "First\rThird");
}

TEST(ProjectText, PointTextsShrinkByTheirFirstRatio) {
  World w;
  Recipe r = titled();
  r.texts["headline"] = "SALE";  // 80 pixels in a place of 400: kept
  ASSERT_TRUE(w.preview(r));
  EXPECT_TRUE(commands(w, "type.setStyle", kHeadline).empty());

  // 600 pixels: 432 / 600 × 0.96 of the size; 800 pixels would go below 0.6 of it, so the floor.
  for (const auto& [chars, size] : {std::pair<std::size_t, double>{30, 40 * 432.0 / 600 * 0.96}, {40, 24.0}}) {
    World wide;
    r.texts["headline"] = std::string(chars, 'W');
    ASSERT_TRUE(wide.preview(r));
    const auto styles = commands(wide, "type.setStyle", kHeadline);
    ASSERT_EQ(styles.size(), 1u) << chars;
    EXPECT_NEAR(styles[0]["size"].get<double>(), size, 1e-9) << chars;
  }
}

TEST(ProjectText, ParagraphsShrinkThenShorten) {
  World w;
  // A first word wider than the box at any size: it never fits.
  const std::string long_word(70, 'm');
  const std::string text = long_word + " الف ب پ و ت از ث";
  ASSERT_TRUE(w.preview(titled(text)));
  std::vector<double> sizes;
  for (const auto& s : commands(w, "type.setStyle", kTitle)) sizes.push_back(s["size"].get<double>());
  ASSERT_EQ(sizes.size(), 5u);
  const double want[] = {36, 32.4, 29.16, 26.244, 24};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(sizes[i], want[i], 1e-9);
  std::vector<std::string> edits;
  for (const auto& e : commands(w, "type.edit", kTitle)) edits.push_back(e["text"]);
  const std::vector<std::string> want_edits = {text, long_word + " الف ب پ و ت", long_word + " الف ب پ"};
  EXPECT_EQ(edits, want_edits);

  // Four words or fewer are never shortened.
  World few;
  ASSERT_TRUE(few.preview(titled(long_word + " الف ب پ")));
  EXPECT_EQ(commands(few, "type.edit", kTitle).size(), 1u);
  EXPECT_EQ(commands(few, "type.setStyle", kTitle).size(), 5u);

  // A text that fits is left at its size, and whether it fits is asked once after the edit
  // (besides the question of its box before it), long enough to be shortened or not.
  for (const std::string short_text : {"کوتاه", "الف ب پ ت ث ج"}) {
    World fits;
    ASSERT_TRUE(fits.preview(titled(short_text)));
    EXPECT_TRUE(commands(fits, "type.setStyle", kTitle).empty()) << short_text;
    EXPECT_EQ(commands(fits, "type.edit", kTitle).size(), 1u) << short_text;
    EXPECT_EQ(commands(fits, "type.info", kTitle).size(), 2u) << short_text;
  }
}

TEST(ProjectText, MissingFontsStopTheRenderBeforeAnyText) {
  World w(design_manifest(), design_tree(), json{{"fonts", {"Vazir"}}});
  Recipe r = titled();
  r.texts["headline"] = "SALE";
  const auto got = w.preview(r);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code(), "template.font_missing");
  EXPECT_EQ(got.error().engine.text, "Bebas Neue Bold");
  EXPECT_TRUE(w.fake.requests("type.edit").empty());
  // The removed watermark's font, which the engine lacks too, was never asked for.
  for (const auto& f : w.fake.requests("type.fonts")) EXPECT_NE(f["params"]["params"]["family"], "Other-Font");
}

TEST(ProjectText, SubstitutedFonts) {
  auto m = design_manifest();
  m["fonts"][1] = json::parse(
      R"({"postscript_name":"BebasNeue-Bold","family":"Bebas Neue Bold","status":"substitute","substitute":"Oswald","visual_check":"passed"})");
  World w(m, design_tree(), json{{"fonts", {"Vazir", "Oswald"}}});
  Recipe r = titled();
  r.texts["headline"] = "حراج";
  ASSERT_TRUE(w.preview(r)) << "the substitute is asked for, not the replaced font";
  const auto styles = commands(w, "type.setStyle", kHeadline);
  ASSERT_EQ(styles.size(), 2u);
  EXPECT_EQ(styles[0], json({{"font", "Oswald"}, {"layer", kHeadline}}));
  EXPECT_EQ(styles[1], json({{"font", "Vazir"}, {"layer", kHeadline}}));  // Oswald has no Persian letters either
  EXPECT_TRUE(commands(w, "type.setStyle", kStamp).empty());

  const auto subs = tmpl::font_substitutions(w.project.manifest);
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(subs[0], (tmpl::FontSubstitution{"Bebas Neue Bold", "BebasNeue-Bold", "Oswald"}));
  EXPECT_EQ(tmpl::substitute_font(subs, "BebasNeue-Bold"), "Oswald");
  EXPECT_EQ(tmpl::substitute_font(subs, "Bebas Neue Bold"), "Oswald");
  EXPECT_FALSE(tmpl::substitute_font(subs, "bebas neue bold"));
}

TEST(ProjectText, Rules) {
  EXPECT_EQ(tmpl::normalize_line_breaks("a\r\nb\rc\nd\r\r\n"), "a\nb\nc\nd\n\n");
  EXPECT_TRUE(tmpl::has_arabic_script("Sale حراج"));
  EXPECT_TRUE(tmpl::has_arabic_script("۱۲"));
  EXPECT_FALSE(tmpl::has_arabic_script("Sale ÄÖ"));
  for (const char* f : {"Bebas Neue Bold", "BEBAS-NEUE", "Open_Sans", "Roboto Condensed", "Arial Black", "Lato"})
    EXPECT_TRUE(tmpl::is_latin_only_font(f)) << f;
  for (const char* f : {"Vazir", "Arial", "", "Tahoma", "Noto Sans Arabic"}) EXPECT_FALSE(tmpl::is_latin_only_font(f)) << f;
  for (const char* wd : {"و", "با", "از", "که", "در", "به", "را", "،", "؛"}) EXPECT_TRUE(tmpl::is_connector_word(wd)) << wd;
  for (const char* wd : {"", "and", "وی", "باز"}) EXPECT_FALSE(tmpl::is_connector_word(wd)) << wd;
}

TEST(ProjectText, FirstShrinkRatio) {
  struct Row {
    std::array<std::int64_t, 4> layer, text;
    std::optional<std::uint64_t> slot_lines;
    std::uint64_t lines;
    double want;
  };
  const Row rows[] = {
      {{100, 320, 400, 60}, {100, 320, 300, 370}, std::nullopt, 1, 1.0},     // within its allowance
      {{100, 320, 400, 60}, {100, 320, 964, 370}, std::nullopt, 1, 0.48},    // twice the allowance of 432
      {{100, 320, 400, 60}, {-50, 320, 814, 370}, std::nullopt, 1, 0.48},    // starts left of the canvas
      {{100, 320, 400, 60}, {100, 320, 1300, 370}, std::nullopt, 1, 432.0 / 1200 * 0.96},  // past the edge
      {{100, 320, 400, 60}, {100, 320, 100, 370}, std::nullopt, 1, 1.0},     // no extent
      {{100, 320, 400, 60}, {100, 320, 300, 370}, 2, 8, std::sqrt(2.0 / 8) * 0.95},  // too many lines
      {{100, 320, 400, 60}, {100, 320, 300, 370}, 2, 2, 1.0},
      {{50, 100, 40, 400}, {50, 100, 90, 964}, std::nullopt, 1, 0.48},      // runs down: its height counts
      {{1079, 0, 400, 60}, {1079, 0, 1081, 40}, std::nullopt, 1, 0.48},     // room of 1 at the right edge
  };
  for (const auto& r : rows) {
    EXPECT_NEAR(tmpl::estimate_fit_ratio(r.layer, r.text, 1080, 1350, r.slot_lines, r.lines), r.want, 1e-9)
        << r.text[0] << "," << r.text[2];
  }
}

TEST(ProjectText, RecolourValues) {
  // Close luminances keep the brand colour; a dark design colour darkens a light one.
  EXPECT_EQ(tmpl::recolour_value("#2050c0", media::Rgb{0x20, 0x50, 0xc0}), "#2050c0");
  const auto darker = media::hex_color_parse(tmpl::recolour_value("#f2c14e", media::Rgb{0x20, 0x20, 0x20}));
  ASSERT_TRUE(darker);
  EXPECT_LT(media::relative_luminance(*darker), media::relative_luminance(media::Rgb{0xf2, 0xc1, 0x4e}));
  EXPECT_EQ(tmpl::recolour_value("#f2c14e", std::nullopt), "#f2c14e");
  EXPECT_EQ(tmpl::recolour_value("brand", media::Rgb{0, 0, 0}), "brand");
}

}  // namespace
