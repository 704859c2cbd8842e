#pragma once
// The store's layered template that ag-psd writes (testing/psd_fixtures, `write-store-design`), the
// template places a manifest names in it, a product photo to put in its frame, and what a picture
// made from it must show: the title's ink inside its box against the right edge, the photo covering
// its frame, the band in the chosen colour. The tests that make pictures with the real photo engine
// share it. Header only: its users link the media component.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/codec.hpp"
#include "media/image.hpp"

namespace testing_support::store_design {

inline constexpr const char* kFile = "store-design.psd";
inline constexpr int kWidth = 1080, kHeight = 1350;

// Writes kFile into `folder` with the fixture script, its title and subtitle in the PostScript
// names given (else Vazirmatn-Regular); false when node or ag-psd failed.
inline bool write(const std::filesystem::path& script, const std::filesystem::path& folder,
                  const std::string& title_font = {}, const std::string& subtitle_font = {}) {
  std::string cmd = "node '" + script.string() + "' write-store-design '" + folder.string() + "'";
  if (!title_font.empty()) cmd += " '" + title_font + "' '" + subtitle_font + "'";
  return std::system(cmd.c_str()) == 0 && std::filesystem::is_regular_file(folder / kFile);
}

// The manifest's places in the design: a title (10) and a subtitle (14) box, a smart-object photo
// frame (11, 90..990 × 400..1000) and the band (13, 0..1080 × 1100..1160) that takes a colour.
inline nlohmann::json slots() {
  return nlohmann::json::array({
      {{"id", "title"}, {"role", "title"}, {"native_layer_id", 10}, {"kind", "type"}, {"max_chars", 60}, {"lines", 2}, {"required", true}},
      {{"id", "subtitle"}, {"role", "subtitle"}, {"native_layer_id", 14}, {"kind", "type"}, {"max_chars", 40}},
      {{"id", "photo"}, {"role", "photo"}, {"native_layer_id", 11}, {"kind", "smart_object"}, {"fit", "cover"}, {"focus", "center"}},
      {{"id", "band"}, {"role", "brand_color"}, {"native_layer_id", 13}, {"kind", "fill"}},
  });
}
inline nlohmann::json fonts() {
  return nlohmann::json::array({{{"postscript_name", "Vazirmatn-Regular"}, {"family", "Vazirmatn"}, {"status", "bundled"}}});
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};
inline constexpr Rgb kBackground{240, 240, 240};
inline constexpr Rgb kPhotoGround{235, 130, 40};  // the product photo's ground
inline constexpr Rgb kProduct{70, 40, 30};        // the round product in its middle

// The product photo, 1200×900: the orange ground with the dark round product in the middle.
inline std::string product_photo() {
  media::Image img(1200, 900, 3);
  for (std::uint32_t y = 0; y < 900; ++y)
    for (std::uint32_t x = 0; x < 1200; ++x) {
      const double dx = x - 600.0, dy = y - 450.0;
      const Rgb c = dx * dx + dy * dy < 250.0 * 250.0 ? kProduct : kPhotoGround;
      std::uint8_t* p = img.at(x, y);
      p[0] = static_cast<std::uint8_t>(c.r), p[1] = static_cast<std::uint8_t>(c.g), p[2] = static_cast<std::uint8_t>(c.b);
    }
  return media::encode_png(img).value();
}

inline Rgb at(const media::Image& img, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = img.at(x, y);
  return {p[0], p[1], p[2]};
}
inline bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
inline std::string text(Rgb c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }

// The dark ink inside a region: how much, and its extent.
struct Ink {
  std::uint32_t count = 0, left = UINT32_MAX, right = 0, top = UINT32_MAX, bottom = 0;
};
inline Ink ink_in(const media::Image& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  Ink ink;
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) {
      if (img.at(x, y)[0] > 120) continue;
      ++ink.count;
      ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
    }
  return ink;
}

// What a full-size picture of the design (RGB, 1080×1350) made with a title, the product photo and
// the band in `band` shows wrong, one sentence each; empty when right. With `subtitle` its box
// holds a text set like the title's, else it stays empty.
inline std::vector<std::string> faults(const media::Image& img, Rgb band, bool subtitle = false) {
  std::vector<std::string> out;
  if (img.width() != kWidth || img.height() != kHeight || img.channels() != 3) {
    out.push_back("the picture is " + std::to_string(img.width()) + "x" + std::to_string(img.height()));
    return out;
  }
  // The title: ink inside its box (100..980 × 100..320), its lines set against the right edge. The
  // first line's letters start at the box's top by the font's ascent; a mark above them (the
  // hamza of "ۀ" in a bold face) may rise a few pixels over it: the box holds the lines, not each mark.
  const Ink title = ink_in(img, 0, 0, kWidth, 335);
  if (title.count < 4000) out.push_back("the title has " + std::to_string(title.count) + " ink pixels");
  if (title.left < 100 || title.right > 980 || title.top < 96 || title.bottom > 320)
    out.push_back("the title's ink leaves its box: x " + std::to_string(title.left) + ".." + std::to_string(title.right) +
                  ", y " + std::to_string(title.top) + ".." + std::to_string(title.bottom));
  if (title.right < 950) out.push_back("the title ends at x " + std::to_string(title.right) + ", not at the box's right edge");
  const Ink sub = ink_in(img, 0, 336, kWidth, 430);
  if (!subtitle && sub.count != 0) out.push_back("the empty subtitle drew ink");
  if (subtitle && (sub.count < 300 || sub.left < 100 || sub.right > 980 || sub.right < 950 || sub.top < 340 || sub.bottom > 410))
    out.push_back("the subtitle's ink (" + std::to_string(sub.count) + ") is not inside its box against the right edge: x " +
                  std::to_string(sub.left) + ".." + std::to_string(sub.right) + ", y " + std::to_string(sub.top) + ".." +
                  std::to_string(sub.bottom));
  // The photo covers its frame: the ground at the frame's edges, the product in its middle, none of
  // the frame's own grey left.
  const std::pair<std::uint32_t, std::uint32_t> edges[] = {{92, 402}, {987, 402}, {92, 997}, {987, 997}, {540, 420}, {110, 700}};
  for (auto [x, y] : edges)
    if (!near(at(img, x, y), kPhotoGround, 6))
      out.push_back("the frame at " + std::to_string(x) + "," + std::to_string(y) + " is " + text(at(img, x, y)));
  if (!near(at(img, 540, 700), kProduct, 6)) out.push_back("the frame's middle is " + text(at(img, 540, 700)));
  std::uint32_t grey = 0;
  for (std::uint32_t y = 400; y < 1000; y += 4)
    for (std::uint32_t x = 90; x < 990; x += 4) grey += near(at(img, x, y), {128, 128, 128}, 3) ? 1 : 0;
  if (grey != 0) out.push_back(std::to_string(grey) + " samples of the frame keep its grey");
  if (!near(at(img, 540, 1130), band, 1)) out.push_back("the band is " + text(at(img, 540, 1130)) + ", not " + text(band));
  for (std::uint32_t y : {1050u, 1300u})
    if (!near(at(img, 540, y), kBackground, 1)) out.push_back("the background at y " + std::to_string(y) + " is " + text(at(img, 540, y)));
  return out;
}

}  // namespace testing_support::store_design
