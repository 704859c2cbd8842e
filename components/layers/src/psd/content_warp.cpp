// A smart object's own warp as the mesh a new picture is bent by, or the words for a warp it is not
// bent by.

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "layers/from_psd.hpp"
#include "psd/phrases.hpp"

namespace layers {

namespace {

// The named styles of the warp menu in words.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kStyleWords{{
    {"warpArc", "arc"},
    {"warpArcLower", "lower arc"},
    {"warpArcUpper", "upper arc"},
    {"warpArch", "arch"},
    {"warpBulge", "bulge"},
    {"warpShellLower", "lower shell"},
    {"warpShellUpper", "upper shell"},
    {"warpFlag", "flag"},
    {"warpWave", "wave"},
    {"warpFish", "fish"},
    {"warpRise", "rise"},
    {"warpFisheye", "fisheye"},
    {"warpInflate", "inflate"},
    {"warpSqueeze", "squeeze"},
    {"warpTwist", "twist"},
    {"warpCylinder", "cylinder"},
}};

// The words for a warp a new picture is not bent by: "its arc warp is not applied to a new
// picture", or for a smart object drawn from its embedded file (which its own drawing lacks too)
// "its arc warp is not drawn, nor applied to a new picture"; with why where the mesh cannot be read.
std::string warp_words(std::string_view style, std::string_view phrase, std::string_view why = {}) {
  std::string name;
  for (const auto& [key, words] : kStyleWords)
    if (key == style) name = words;
  if (name.empty() && !style.empty() && style != "warpCustom") name = "'" + std::string(style) + "'";
  std::string out = "its" + (name.empty() ? std::string() : " " + name) + std::string(phrase);
  if (!why.empty()) out += " (" + std::string(why) + ")";
  return out;
}

ContentWarpReading not_bent(std::string_view style, std::string_view why = {}) {
  return {std::nullopt, warp_words(style, psd::phrase::kWarpNotApplied, why), warp_words(style, psd::phrase::kWarpNotDrawn, why)};
}

// Whether each control point lies at its third of its patch: the surface is the square itself.
bool is_grid(const WarpMesh& m) {
  const std::size_t stride = 3 * m.columns + 1;
  const auto at = [](const std::vector<double>& edges, std::size_t k) {
    const std::size_t patch = std::min(k / 3, edges.size() - 2);
    return edges[patch] + (edges[patch + 1] - edges[patch]) * double(k - 3 * patch) / 3;
  };
  for (std::size_t b = 0; b <= 3 * m.rows; ++b)
    for (std::size_t a = 0; a < stride; ++a) {
      const PathPoint& p = m.points[b * stride + a];
      if (std::fabs(p.x - at(m.xs, a)) > 1e-6 || std::fabs(p.y - at(m.ys, b)) > 1e-6) return false;
    }
  return true;
}

}  // namespace

std::string mesh_not_drawn(bool from_contents) {
  return warp_words({}, from_contents ? psd::phrase::kWarpNotDrawn : psd::phrase::kWarpNotApplied,
                    "its mesh does not lie on the canvas as a surface");
}

ContentWarpReading content_warp(const psd::SmartObject& so) {
  if (!so.warp || so.warp->none()) return {};
  const psd::ContentWarp& w = *so.warp;
  if (!w.unread.empty()) return not_bent(w.style, w.unread);
  if (w.style != "warpCustom") return not_bent(w.style);
  // The mesh lies over the warp's bounds, else over the content as placed.
  const std::array<double, 4> b = w.bounds.value_or(std::array<double, 4>{0, 0, so.width, so.height});
  const double bw = b[2] - b[0], bh = b[3] - b[1];
  if (!(bw > 0 && bh > 0 && std::isfinite(bw) && std::isfinite(bh)))
    return not_bent(w.style, "its bounds are not a rectangle");
  WarpMesh m;
  m.rows = w.rows;
  m.columns = w.columns;
  const auto edges = [](const std::vector<double>& slices, std::uint32_t n, double from, double size) {
    std::vector<double> out;
    if (slices.empty()) {
      for (std::uint32_t k = 0; k <= n; ++k) out.push_back(double(k) / n);
      return out;
    }
    for (const double s : slices) out.push_back((s - from) / size);
    // The first and last edges are the bounds' own, as stored to a fraction of a pixel.
    if (std::fabs(out.front()) * size < 0.5) out.front() = 0;
    if (std::fabs(out.back() - 1) * size < 0.5) out.back() = 1;
    return out;
  };
  m.xs = edges(w.slices_x, m.columns, b[0], bw);
  m.ys = edges(w.slices_y, m.rows, b[1], bh);
  m.points.reserve(w.mesh.size());
  for (const auto& [x, y] : w.mesh) m.points.push_back({(x - b[0]) / bw, (y - b[1]) / bh});
  if (!mesh_is_whole(m)) return not_bent(w.style, "its patches do not cover its bounds");
  // The content's own grid (what writers store for a frame that was never warped) leaves the
  // picture where the quad puts it.
  if (is_grid(m)) return {};
  return {std::move(m), {}, {}};
}

Quad smart_object_quad(const psd::SmartObject& so) {
  const auto& q = so.non_affine ? *so.non_affine : so.quad;
  return Quad{{q[0], q[1]}, {q[2], q[3]}, {q[4], q[5]}, {q[6], q[7]}};
}

std::optional<PixelBox> smart_object_box(const psd::SmartObject& so, std::uint32_t canvas_w, std::uint32_t canvas_h) {
  const Quad quad = smart_object_quad(so);
  if (const ContentWarpReading warp = content_warp(so); warp.mesh)
    if (auto bent = mesh_landing(*warp.mesh, quad, canvas_w, canvas_h)) return bent->whole;
  return quad_box(quad);
}

std::optional<std::array<std::int64_t, 2>> smart_object_frame_size(const psd::SmartObject& so) {
  const Quad q = smart_object_quad(so);
  if (classify_quad(q, 1, 1) == WarpKind::Degenerate) return std::nullopt;
  const auto side = [](const PathPoint& a, const PathPoint& b, const PathPoint& c, const PathPoint& d) {
    const double mean = (std::hypot(b.x - a.x, b.y - a.y) + std::hypot(d.x - c.x, d.y - c.y)) / 2;
    return std::max<std::int64_t>(1, std::llround(std::min(mean, 4294967295.0)));
  };
  return std::array<std::int64_t, 2>{side(q.tl, q.tr, q.bl, q.br), side(q.tl, q.bl, q.tr, q.br)};
}

bool drawn_from_contents(const psd::Layer& l) { return l.smart_object && l.rect.empty(); }

}  // namespace layers
