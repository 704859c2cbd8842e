/*
 * Builds images and layer nodes in memory, so that a test can nest the results of these calls into
 * a scene without reading a file.
 */
#pragma once
// Small scenes and pictures for the compositor's tests.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "layers/scene.hpp"
#include "media/image.hpp"

namespace layers::test {

// A picture of one 8-bit colour.
inline media::Image solid(std::uint32_t w, std::uint32_t h, std::initializer_list<std::uint8_t> px) {
  // The number of values sets the channel count, so the inner loop writes exactly one pixel: {200,
  // 60, 40} gives three channels.
  media::Image img(w, h, static_cast<std::uint8_t>(px.size()));
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = img.at(x, y);
      for (std::uint8_t v : px) *p++ = v;
    }
  return img;
}

inline Node pixel(std::string name, media::Image img, std::int64_t left = 0, std::int64_t top = 0,
                  BlendMode mode = BlendMode::Normal, double opacity = 1.0) {
  Node n;
  n.name = std::move(name);
  n.kind = NodeKind::Pixel;
  n.mode = mode;
  n.opacity = opacity;
  n.pixels = Placed{left, top, std::move(img)};
  return n;
}

// Mode and opacity keep Node's own defaults.
inline Node fill(std::string name, Color8 c) {
  Node n;
  n.name = std::move(name);
  n.kind = NodeKind::Fill;
  n.fill_color = c;
  return n;
}

inline Node group(std::string name, BlendMode mode, std::vector<Node> children, double opacity = 1.0) {
  Node n;
  n.name = std::move(name);
  n.kind = NodeKind::Group;
  n.mode = mode;
  n.opacity = opacity;
  n.children = std::move(children);
  return n;
}

// Works on its own copy, so a named node passed in stays unclipped.
inline Node clipped(Node n) {
  n.clipped = true;
  return n;
}

// A closed rectangle path.
inline Subpath rect_path(double x0, double y0, double x1, double y1) {
  // Both handles sit on the anchor, which keeps the sides straight.
  auto k = [](double x, double y) { return Knot{{x, y}, {x, y}, {x, y}}; };
  // The closed flag supplies the last side, so the first knot is not repeated.
  return Subpath{{k(x0, y0), k(x1, y0), k(x1, y1), k(x0, y1)}, true};
}

inline std::filesystem::path artifacts_dir() {
  std::filesystem::path p = LAYERS_ARTIFACTS_DIR;
  // Makes missing parents too, accepts an existing directory, and throws on failure.
  std::filesystem::create_directories(p);
  return p;
}

}  // namespace layers::test
