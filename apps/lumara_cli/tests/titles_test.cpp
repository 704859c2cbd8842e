// A title of several runs given new words in a session: the new words take the first run's style
// and the first paragraph's settings throughout, as titles-whole.psd (written by ag-psd with the
// new words in one run) holds them; the same words keep their runs. Titles of titles.js: a
// Persian title in Vazir Black, Light and Regular over two paragraphs, and one in three colours.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine_run.hpp"
#include "lumara/records.hpp"

namespace {

using namespace lumara_cli_test;

constexpr int kFaces = 10, kColours = 11;
// The replacements titles.js wrote into titles-whole.psd.
const std::string kFacesNew = "تخفیف ویژهٔ زمستان";
const std::string kColoursNew = "فروش فوق‌العاده امروز";

json request(int id, const std::string& method, json params) {
  return json{{"id", id}, {"method", method}, {"params", std::move(params)}};
}
json edit(int id, int layer, const std::string& text) {
  return request(id, "engine.execute", {{"command", "type.edit"}, {"params", {{"layer", layer}, {"text", text}}}});
}

class ReplacedTitle : public EngineRun {
 protected:
  void SetUp() override {
    const std::string cmd = write_fixtures_command("titles.js");
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  // The drawing of `file` after `edits` (requests from id 2), saved as `png`.
  media::Image drawn(const std::string& file, std::vector<json> edits, const std::string& png) {
    std::vector<json> requests{request(1, "doc.open", {{"path", file}})};
    requests.insert(requests.end(), edits.begin(), edits.end());
    requests.push_back(request(100, "doc.save", {{"path", png}}));
    const auto a = serve(requests);
    EXPECT_EQ(a.size(), requests.size());
    for (const auto& answer : a) EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
    auto pic = media::decode_picture_bytes(dir.read(png));
    EXPECT_TRUE(pic) << png;
    return pic ? std::move(pic->image) : media::Image();
  }

  // The largest difference of a channel between two drawings, over the rows [top, bottom).
  static int largest_difference(const media::Image& a, const media::Image& b, std::uint32_t top, std::uint32_t bottom) {
    EXPECT_EQ(a.width(), b.width());
    EXPECT_EQ(a.height(), b.height());
    int most = 0;
    for (std::uint32_t y = top; y < bottom && y < a.height(); ++y)
      for (std::uint32_t x = 0; x < a.width(); ++x)
        for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c])));
    return most;
  }

  // Pixels of the rows [top, bottom) inked mostly in green, and mostly in blue.
  static std::pair<int, int> green_and_blue_ink(const media::Image& img, std::uint32_t top, std::uint32_t bottom) {
    int green = 0, blue = 0;
    for (std::uint32_t y = top; y < bottom; ++y)
      for (std::uint32_t x = 0; x < img.width(); ++x) {
        const auto* p = img.at(x, y);
        if (p[1] > p[0] + 60 && p[1] > p[2] + 60) ++green;
        if (p[2] > p[0] + 60 && p[2] > p[1] + 60) ++blue;
      }
    return {green, blue};
  }
};

TEST_F(ReplacedTitle, NewWordsTakeTheFirstRunsStyleThroughout) {
  const media::Image edited = drawn("titles.psd", {edit(2, kFaces, kFacesNew), edit(3, kColours, kColoursNew)}, "edited.png");
  const media::Image whole = drawn("titles-whole.psd", {}, "whole.png");
  ASSERT_FALSE(edited.empty() || whole.empty());
  // Vazir Black throughout, right-aligned as the first paragraph; red throughout.
  EXPECT_LE(largest_difference(edited, whole, 0, 230), 2) << "the three-face title";
  EXPECT_LE(largest_difference(edited, whole, 230, edited.height()), 2) << "the three-colour title";
  const auto [green, blue] = green_and_blue_ink(edited, 240, 360);
  EXPECT_EQ(green, 0);
  EXPECT_EQ(blue, 0);

  // The answers name the first run's font, and the layer tree shows the new words.
  const auto a = serve({request(1, "doc.open", {{"path", "titles.psd"}}), edit(2, kFaces, kFacesNew), request(3, "doc.inspect", {})});
  ASSERT_EQ(a.size(), 3U);
  EXPECT_EQ(a[1]["result"]["runs"][0]["style"]["font_family"], "Vazir-Black") << a[1].dump();
  const auto info = lumara::deserialize_document_info_from_value(a[2]["result"]);
  ASSERT_TRUE(info);
  const auto title = std::find_if(info->layers.begin(), info->layers.end(), [](const auto& l) { return l.id == kFaces; });
  ASSERT_NE(title, info->layers.end());
  ASSERT_TRUE(title->text);
  EXPECT_EQ(title->text->text, kFacesNew);
  EXPECT_EQ(title->text->font, "Vazir-Black");
}

TEST_F(ReplacedTitle, TheSameWordsKeepTheirRuns) {
  const media::Image stored = drawn("titles.psd", {}, "stored.png");
  // The same words, given with CR LF between the paragraphs as a Windows caller may send them.
  const media::Image again =
      drawn("titles.psd", {edit(2, kFaces, "کیف‌های چرمی\r\nدست‌دوز"), edit(3, kColours, "حراج بزرگ پاییزه")}, "again.png");
  ASSERT_FALSE(stored.empty() || again.empty());
  EXPECT_EQ(largest_difference(stored, again, 0, stored.height()), 0);
  const auto [green, blue] = green_and_blue_ink(again, 240, 360);
  EXPECT_GT(green, 100);
  EXPECT_GT(blue, 100);
}

}  // namespace
