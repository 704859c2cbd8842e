// The quick road (plain layers read and blended in one premultiplied pass) against the general
// road on the same scenes: every mode it takes, over opaque, partly transparent and empty
// backdrops, with opacities, fill opacity, masks, fills, clipping and groups around it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "layers/compose.hpp"
#include "pictures.hpp"
#include "scenes.hpp"

namespace layers {
namespace {

using test::Edge;
using test::textured;

constexpr std::uint32_t kW = 64, kH = 48;

// The backdrop: part of the canvas left empty, part covered softly, part by an alpha ramp.
std::vector<Node> backdrop() {
  return {test::pixel("soft", textured(44, 40, 1, Edge::Soft), 2, 3),
          test::pixel("ramp", textured(40, 30, 2, Edge::Ramp), 22, 14)};
}

Node layer(BlendMode mode, double opacity, Edge edge = Edge::Disc, bool rgb = false) {
  return test::pixel("top", textured(36, 36, 3, edge, rgb), 14, 6, mode, opacity);
}

UserMask user_mask() {
  UserMask m;
  m.rect = Rect{10, 4, 30, 26};
  m.pixels.resize(30 * 26);
  for (std::size_t i = 0; i < m.pixels.size(); ++i) m.pixels[i] = static_cast<std::uint8_t>(i * 7 % 256);
  m.default_color = 0;
  m.density = 0.8;
  return m;
}

VectorMask vector_mask() {
  VectorMask v;
  v.paths = {test::rect_path(12.5, 8.25, 50.5, 40.75)};
  return v;
}

struct Variant {
  const char* name;
  std::function<std::vector<Node>(BlendMode, double)> top;
};

const Variant kVariants[] = {
    {"plain", [](BlendMode m, double o) { return std::vector<Node>{layer(m, o)}; }},
    {"strokes", [](BlendMode m, double o) { return std::vector<Node>{layer(m, o, Edge::Strokes)}; }},
    {"rgb", [](BlendMode m, double o) { return std::vector<Node>{layer(m, o, Edge::Opaque, true)}; }},
    {"fill opacity",
     [](BlendMode m, double o) {
       Node n = layer(m, o, Edge::Ramp);
       n.fill_opacity = 0.4;
       return std::vector<Node>{n};
     }},
    {"user mask",
     [](BlendMode m, double o) {
       Node n = layer(m, o);
       n.mask = user_mask();
       return std::vector<Node>{n};
     }},
    {"vector mask",
     [](BlendMode m, double o) {
       Node n = layer(m, o, Edge::Opaque);
       n.vector_mask = vector_mask();
       return std::vector<Node>{n};
     }},
    {"masked fill",
     [](BlendMode m, double o) {
       Node n = test::fill("fill", {200, 90, 30});
       n.mode = m;
       n.opacity = o;
       n.vector_mask = vector_mask();
       n.mask = user_mask();
       return std::vector<Node>{n};
     }},
    // What the quick road does not read must go the general way: a colour overlay, 16-bit and grey
    // pictures.
    {"colour overlay",
     [](BlendMode m, double o) {
       Node n = layer(m, o);
       n.overlay = ColorOverlay{{20, 200, 90}, 0.6, BlendMode::Screen, true};
       return std::vector<Node>{n};
     }},
    {"16-bit and grey pictures",
     [](BlendMode m, double o) {
       media::Image deep(20, 16, 4, 16), grey(24, 10, 2);
       for (std::size_t i = 0; i < deep.size_bytes(); ++i) deep.data()[i] = static_cast<std::uint8_t>(i * 29);
       for (std::size_t i = 0; i < grey.size_bytes(); ++i) grey.data()[i] = static_cast<std::uint8_t>(i * 53);
       return std::vector<Node>{test::pixel("deep", std::move(deep), 16, 10, m, o),
                                test::pixel("grey", std::move(grey), 30, 20, m, o)};
     }},
    {"clipping base and clipped",
     [](BlendMode m, double o) {
       return std::vector<Node>{layer(m, o), test::clipped(layer(BlendMode::Multiply, 0.7, Edge::Strokes)),
                                test::clipped(test::pixel("c", textured(20, 20, 5, Edge::Soft), 20, 12, m, o))};
     }},
    {"isolated group",
     [](BlendMode m, double o) {
       return std::vector<Node>{test::group("g", BlendMode::Normal,
                                            {test::pixel("under", textured(30, 20, 6, Edge::Soft), 8, 8), layer(m, o)},
                                            0.8)};
     }},
    {"pass-through group with a mask",
     [](BlendMode m, double o) {
       Node g = test::group("g", BlendMode::PassThrough, {layer(m, o), layer(BlendMode::Screen, 0.5, Edge::Ramp)}, 0.6);
       g.mask = user_mask();
       return std::vector<Node>{g};
     }},
    {"group in the mode",
     [](BlendMode m, double o) {
       return std::vector<Node>{test::group("g", m, {layer(BlendMode::Normal, 1.0), layer(m, o, Edge::Strokes)}, o)};
     }},
};

int max_difference(const media::Image& a, const media::Image& b) {
  int worst = 0;
  for (std::size_t i = 0; i < a.size_bytes(); ++i) worst = std::max(worst, std::abs(int(a.data()[i]) - int(b.data()[i])));
  return worst;
}

TEST(QuickRoad, DrawsWhatTheGeneralRoadDrawsWithinOneLevel) {
  // Every mode of the table: those the quick road takes, and those it declines to the general road.
  for (const Variant& v : kVariants)
    for (const BlendMode m : all_blend_modes())
      for (const double opacity : {1.0, 0.55}) {
        Scene s{kW, kH, backdrop()};
        for (Node& n : v.top(m, opacity)) s.nodes.push_back(std::move(n));
        auto quick = compose(s, {1, true});
        auto general = compose(s, {1, false});
        ASSERT_TRUE(quick && general);
        EXPECT_LE(max_difference(*quick, *general), 1)
            << v.name << ", mode " << blend_mode_key(m) << ", opacity " << opacity;
      }
}

}  // namespace
}  // namespace layers
