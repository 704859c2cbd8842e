#include "mask.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "box_radii.hpp"
#include "media/image.hpp"
#include "parallel.hpp"
#include "paths.hpp"

namespace layers::detail {

namespace {

constexpr float kByte = 1.0F / 255.0F;
constexpr double kExactFeather = 4.0;

// Density: how much of what the mask hides stays hidden.
std::uint8_t with_density(std::uint8_t v, double density) {
  const double d = std::clamp(std::isfinite(density) ? density : 1.0, 0.0, 1.0);
  return media::round_channel(255.0 - d * (255.0 - v));
}

// Blurs the `n` values at `v` by a box of 2r+1 with a running sum, the ends held at their values
// beyond them; `line` is scratch.
void box_line(float* v, std::int64_t n, std::int64_t r, std::vector<float>& line) {
  line.assign(v, v + n);
  const float inv = 1.0F / static_cast<float>(2 * r + 1);
  const auto at = [&](std::int64_t j) { return line[static_cast<std::size_t>(std::clamp<std::int64_t>(j, 0, n - 1))]; };
  float sum = 0;
  for (std::int64_t j = -r; j <= r; ++j) sum += at(j);
  for (std::int64_t j = 0; j < n; ++j) {
    v[j] = sum * inv;
    sum += at(j + r + 1) - at(j - r);
  }
}

// How far a feather of `sigma` widens a plane on each side: three sigma.
std::int64_t feather_pad(double sigma) {
  if (!(sigma > 0) || !std::isfinite(sigma)) return 0;
  return static_cast<std::int64_t>(std::ceil(3.0 * std::min(sigma, 1000.0)));
}

// How far past a part of a feathered plane the values it is blurred from lie: the kernel's reach
// for an exact blur, the three boxes' radii for the others.
std::int64_t feather_source_margin(double sigma) {
  if (feather_pad(sigma) == 0) return 0;
  if (sigma <= kExactFeather) return feather_pad(sigma) + 1;
  const auto r = box_radii(sigma);
  return r[0] + r[1] + r[2] + 1;
}

bool thins(double density) { return density < 1.0 || !std::isfinite(density); }

MaskArea frame_area(const MaskFrame& f) { return {f.left, f.top, f.left + f.width, f.top + f.height}; }

// The part of a feathered plane of frame `f` (already widened) that is kept: the part read.
MaskArea kept_area(const MaskFrame& f, const std::optional<MaskArea>& read) {
  const MaskArea a = frame_area(f);
  if (!read) return a;
  const MaskArea k = a.cut(*read);
  return k.empty() ? MaskArea{a.x0, a.y0, a.x0, a.y0} : k;
}

// The frame of a plane once feathered by `sigma` and given its density.
MaskFrame finished(MaskFrame f, double density, double sigma) {
  const std::int64_t pad = feather_pad(sigma);
  f.left -= pad;
  f.top -= pad;
  f.width += 2 * pad;
  f.height += 2 * pad;
  if (thins(density)) f.outside = with_density(f.outside, density);
  return f;
}

// Blurs the plane by `sigma` as if widened by three sigma on each side with the outside value, so
// that the edge of the rectangle blurs into the outside as well, and keeps the part of the widened
// plane that `read` covers (all of it without). Only what the kept part's values depend on is
// blurred: a small mask with a feather of hundreds of pixels, over a small canvas, would otherwise
// be blurred over millions of pixels nothing reads.
void feather(MaskPlane& m, double sigma, const std::optional<MaskArea>& read) {
  const std::int64_t pad = feather_pad(sigma);
  if (pad == 0) return;
  const MaskArea rect = frame_area(m), wide = rect.grow(pad);
  MaskFrame widened = m;
  widened.left = wide.x0, widened.top = wide.y0, widened.width = wide.w(), widened.height = wide.h();
  const MaskArea keep = kept_area(widened, read);
  // The values of the widened plane: the mask's inside its rectangle, the outside elsewhere.
  const auto value = [&](std::int64_t x, std::int64_t y) -> std::uint8_t {
    if (x < rect.x0 || x >= rect.x1 || y < rect.y0 || y >= rect.y1) return m.outside;
    return m.px[static_cast<std::size_t>((y - rect.y0) * m.width + (x - rect.x0))];
  };
  std::vector<std::uint8_t> out(static_cast<std::size_t>(keep.w() * keep.h()));
  if (!out.empty() && sigma <= kExactFeather) {
    // Small radii are blurred exactly, over the kept part and the kernel's reach around it.
    const MaskArea src = keep.grow(feather_source_margin(sigma)).cut(wide);
    media::Image img(static_cast<std::uint32_t>(src.w()), static_cast<std::uint32_t>(src.h()), 1);
    for (std::int64_t y = src.y0; y < src.y1; ++y) {
      std::uint8_t* row = img.row(static_cast<std::uint32_t>(y - src.y0));
      for (std::int64_t x = src.x0; x < src.x1; ++x) row[x - src.x0] = value(x, y);
    }
    img = media::gaussian_blur(img, static_cast<float>(sigma));
    for (std::int64_t y = keep.y0; y < keep.y1; ++y)
      std::memcpy(out.data() + static_cast<std::size_t>((y - keep.y0) * keep.w()),
                  img.row(static_cast<std::uint32_t>(y - src.y0)) + (keep.x0 - src.x0), static_cast<std::size_t>(keep.w()));
  } else if (!out.empty()) {
    // Wide ones (a direct convolution costs six sigma per pixel) through three box blurs along the
    // rows and then three down the columns (each blur is along one axis, so their order changes
    // nothing). A box's running sum reads its whole radius, three of them their radii's sum: the
    // rows are blurred over the kept columns and that much on each side (cut where the widened
    // plane ends, whose ends are held as the whole plane's are), and only the kept columns then
    // go down. Rows that miss the rectangle hold the outside throughout and stay as they are.
    const auto r = box_radii(sigma);
    const MaskArea src = keep.grow(feather_source_margin(sigma)).cut(wide);
    const float outside = m.outside;
    std::vector<float> rows(static_cast<std::size_t>(src.h() * keep.w()), outside);
    std::vector<float> line, scratch;
    if (m.width > 0)
      for (std::int64_t y = std::max(src.y0, rect.y0); y < std::min(src.y1, rect.y1); ++y) {
        line.resize(static_cast<std::size_t>(src.w()));
        for (std::int64_t x = src.x0; x < src.x1; ++x) line[static_cast<std::size_t>(x - src.x0)] = value(x, y);
        for (const std::int64_t k : r) box_line(line.data(), src.w(), k, scratch);
        std::copy_n(line.begin() + (keep.x0 - src.x0), keep.w(), rows.begin() + (y - src.y0) * keep.w());
      }
    for (std::int64_t x = 0; x < keep.w(); ++x) {
      line.resize(static_cast<std::size_t>(src.h()));
      for (std::int64_t y = 0; y < src.h(); ++y) line[static_cast<std::size_t>(y)] = rows[static_cast<std::size_t>(y * keep.w() + x)];
      for (const std::int64_t k : r) box_line(line.data(), src.h(), k, scratch);
      for (std::int64_t y = keep.y0; y < keep.y1; ++y)
        out[static_cast<std::size_t>((y - keep.y0) * keep.w() + x)] = media::round_channel(line[static_cast<std::size_t>(y - src.y0)]);
    }
  }
  m.px = std::move(out);
  m.left = keep.x0;
  m.top = keep.y0;
  m.width = keep.w();
  m.height = keep.h();
}

void finish(MaskPlane& m, double density, double sigma, const std::optional<MaskArea>& read) {
  feather(m, sigma, read);
  if (thins(density)) {
    for (auto& v : m.px) v = with_density(v, density);
    m.outside = with_density(m.outside, density);
  }
}

void cubic(std::vector<PathPoint>& pts, PathPoint a, PathPoint c1, PathPoint c2, PathPoint b) {
  if (c1 == a && c2 == b) {
    pts.push_back(b);
    return;
  }
  const double len = std::hypot(c1.x - a.x, c1.y - a.y) + std::hypot(c2.x - c1.x, c2.y - c1.y) +
                     std::hypot(b.x - c2.x, b.y - c2.y);
  // A line every two pixels along it, and at least sixteen to a curve: a small curve (a round
  // corner, a shape drawn small in a preview) cut into fewer lies inside its true edge by a tenth
  // of a pixel and more.
  const int steps = std::clamp(static_cast<int>(len / 2.0), 16, 256);
  for (int i = 1; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps, u = 1 - t;
    const double k0 = u * u * u, k1 = 3 * u * u * t, k2 = 3 * u * t * t, k3 = t * t * t;
    pts.push_back({k0 * a.x + k1 * c1.x + k2 * c2.x + k3 * b.x, k0 * a.y + k1 * c1.y + k2 * c2.y + k3 * b.y});
  }
}

MaskFrame user_frame(const UserMask& m) {
  return {m.rect.left, m.rect.top, std::int64_t{m.rect.width}, std::int64_t{m.rect.height}, m.default_color};
}

// The plane of `m` over the pixels `px` (its own, copied or moved in by the caller).
MaskPlane user_plane(const UserMask& m, std::vector<std::uint8_t> px, const std::optional<MaskArea>& read) {
  MaskPlane p;
  static_cast<MaskFrame&>(p) = user_frame(m);
  p.px = std::move(px);
  finish(p, m.density, m.feather, read);
  return p;
}

// Where a vector mask read over `read` is rasterised: there and as far around as its feather's blur
// takes its values from.
std::optional<MaskArea> rasterized_area(const std::optional<MaskArea>& read, double feather) {
  if (!read) return read;
  return read->grow(feather_source_margin(feather));
}

// Where a vector mask is rasterised: within the canvas, or with `read`, within the part of the
// canvas and past it where the mask is read.
MaskArea rasterized_within(std::uint32_t canvas_w, std::uint32_t canvas_h, const std::optional<MaskArea>& read) {
  return read ? *read : MaskArea{0, 0, std::int64_t{canvas_w}, std::int64_t{canvas_h}};
}

// The box of a vector mask's edges `box` within `within`, and its outside: what its region holds
// far from its paths, the other way round where it is inverted.
MaskFrame edges_frame(const EdgeBox& box, bool invert, const MaskArea& within) {
  const std::uint8_t outside = box.far != invert ? 255 : 0;
  if (box.empty) return {0, 0, 0, 0, outside};
  const auto x0 = static_cast<std::int64_t>(std::clamp(std::floor(box.min_x), double(within.x0), double(within.x1)));
  const auto x1 = static_cast<std::int64_t>(std::clamp(std::ceil(box.max_x), double(within.x0), double(within.x1)));
  const auto y0 = static_cast<std::int64_t>(std::clamp(std::floor(box.min_y), double(within.y0), double(within.y1)));
  const auto y1 = static_cast<std::int64_t>(std::clamp(std::ceil(box.max_y), double(within.y0), double(within.y1)));
  return {x0, y0, std::max<std::int64_t>(0, x1 - x0), std::max<std::int64_t>(0, y1 - y0), outside};
}

}  // namespace

void MaskPlane::apply(float* rgba, std::int64_t x0, std::int64_t x1, std::int64_t y) const noexcept {
  const float out = outside * kByte;
  const bool row_in = y >= top && y < top + height;
  const std::int64_t in0 = row_in ? std::clamp(left, x0, x1) : x1;
  const std::int64_t in1 = row_in ? std::clamp(left + width, x0, x1) : x1;
  if (out < 1.0F) {
    for (std::int64_t x = x0; x < in0; ++x) rgba[(x - x0) * 4 + 3] *= out;
    for (std::int64_t x = in1; x < x1; ++x) rgba[(x - x0) * 4 + 3] *= out;
  }
  if (in0 < in1 && !solid) {
    const std::uint8_t* r = &px[static_cast<std::size_t>((y - top) * width + (in0 - left))];
    float* a = rgba + (in0 - x0) * 4 + 3;
    for (std::int64_t x = in0; x < in1; ++x, ++r, a += 4) *a *= *r * kByte;
  }
}

MaskPlane prepare_user_mask(const UserMask& m, const std::optional<MaskArea>& read) { return user_plane(m, m.pixels, read); }

MaskPlane prepare_user_mask(UserMask&& m, const std::optional<MaskArea>& read) {
  return user_plane(m, std::move(m.pixels), read);
}

bool solid_vector_mask(const VectorMask& m, std::uint32_t canvas_w, std::uint32_t canvas_h, const std::optional<MaskArea>& read) {
  if (m.invert || m.starts_full || feather_pad(m.feather) != 0 || m.paths.size() != 1) return false;
  const Subpath& sp = m.paths.front();
  if (!sp.closed || sp.knots.size() != 4 || (sp.shape && sp.shape->op != PathOp::Combine)) return false;
  for (const Knot& k : sp.knots)
    if (!(k.in == k.anchor && k.out == k.anchor) || !std::isfinite(k.anchor.x) || !std::isfinite(k.anchor.y)) return false;
  // Each side along an axis: the corners alternate which of their coordinates they share.
  for (std::size_t i = 0; i < 4; ++i) {
    const PathPoint& a = sp.knots[i].anchor;
    const PathPoint& b = sp.knots[(i + 1) % 4].anchor;
    const PathPoint& c = sp.knots[(i + 2) % 4].anchor;
    const bool across = a.y == b.y && a.x != b.x, down = a.x == b.x && a.y != b.y;
    if (!(across || down) || (across && !(b.x == c.x && b.y != c.y)) || (down && !(b.y == c.y && b.x != c.x))) return false;
  }
  const auto [x0, x1] = std::minmax({sp.knots[0].anchor.x, sp.knots[2].anchor.x});
  const auto [y0, y1] = std::minmax({sp.knots[0].anchor.y, sp.knots[2].anchor.y});
  const MaskArea within = rasterized_within(canvas_w, canvas_h, rasterized_area(read, m.feather));
  // A side on a whole pixel covers the pixels within it whole; one past the part rasterised, all.
  const auto whole = [](double v, double limit, bool low) { return v == std::floor(v) || (low ? v <= limit : v >= limit); };
  return whole(x0, double(within.x0), true) && whole(x1, double(within.x1), false) && whole(y0, double(within.y0), true) &&
         whole(y1, double(within.y1), false);
}

MaskPlane rasterize_vector_mask(const VectorMask& m, std::uint32_t canvas_w, std::uint32_t canvas_h,
                                const std::optional<MaskArea>& read, unsigned threads) {
  MaskPlane p;
  const PathCoverage c(m);
  static_cast<MaskFrame&>(p) = edges_frame(c.box(), m.invert, rasterized_within(canvas_w, canvas_h, rasterized_area(read, m.feather)));
  if (solid_vector_mask(m, canvas_w, canvas_h, read)) {
    // Its rectangle shows whole: nothing to rasterise or hold.
    p.solid = true;
    finish(p, m.density, m.feather, read);
    return p;
  }
  p.px.resize(static_cast<std::size_t>(p.width * p.height));
  if (!p.px.empty()) {
    // Bands of at least 64 rows, a few a thread, each read from its own first row.
    const auto bands = static_cast<std::size_t>(std::clamp<std::int64_t>(p.height / 64, 1, 4 * std::int64_t{std::max(1U, threads)}));
    const float flip = m.invert ? 1.0F : 0.0F;
    in_parallel(bands, std::max(1U, threads), [&](std::size_t b) {
      const std::int64_t y0 = p.height * std::int64_t(b) / std::int64_t(bands), y1 = p.height * std::int64_t(b + 1) / std::int64_t(bands);
      PathCoverage::Rows rows(c, p.left, p.width, p.top + y0);
      for (std::int64_t y = y0; y < y1; ++y) {
        const float* cover = rows.next();
        std::uint8_t* row = p.px.data() + static_cast<std::size_t>(y * p.width);
        for (std::int64_t x = 0; x < p.width; ++x) row[x] = media::round_channel(std::abs(flip - cover[x]) * 255.0F);
      }
    });
    // A plane that shows whole where it lies (a shape reaching past where it is rasterised) holds
    // no pixels.
    if (feather_pad(m.feather) == 0 && std::all_of(p.px.begin(), p.px.end(), [](std::uint8_t v) { return v == 255; })) {
      std::vector<std::uint8_t>().swap(p.px);
      p.solid = true;
    }
  }
  finish(p, m.density, m.feather, read);
  return p;
}

std::vector<PathPoint> subpath_points(const Subpath& sp) {
  std::vector<PathPoint> pts;
  if (sp.knots.empty()) return pts;
  pts.push_back(sp.knots[0].anchor);
  const std::size_t n = sp.knots.size();
  for (std::size_t i = 0; i + 1 < n || (sp.closed && i < n && n > 1); ++i) {
    const Knot& a = sp.knots[i];
    const Knot& b = sp.knots[(i + 1) % n];
    cubic(pts, a.anchor, a.out, b.in, b.anchor);
  }
  return pts;
}

MaskFrame user_mask_frame(const UserMask& m) { return finished(user_frame(m), m.density, m.feather); }

MaskFrame vector_mask_frame(const VectorMask& m, std::uint32_t canvas_w, std::uint32_t canvas_h,
                            const std::optional<MaskArea>& read) {
  const MaskArea within = rasterized_within(canvas_w, canvas_h, rasterized_area(read, m.feather));
  return finished(edges_frame(edges_size(m, within.y0, within.y1).box, m.invert, within), m.density, m.feather);
}

std::uint64_t rasterizing_bytes(const VectorMask& m, std::uint32_t canvas_w, std::uint32_t canvas_h,
                                const std::optional<MaskArea>& read, unsigned threads) {
  const MaskArea within = rasterized_within(canvas_w, canvas_h, rasterized_area(read, m.feather));
  const EdgesSize size = edges_size(m, within.y0, within.y1);
  const MaskFrame f = edges_frame(size.box, m.invert, within);
  if (f.width <= 0 || f.height <= 0) return 0;
  return size.bytes() + std::uint64_t{std::max(1U, threads)} * size.reader_bytes(f.width);
}

MaskFrame kept_frame(const MaskFrame& widened, double feather, const std::optional<MaskArea>& read) {
  // A plane not feathered is the mask's rectangle as it is.
  if (feather_pad(feather) == 0) return widened;
  const MaskArea k = kept_area(widened, read);
  MaskFrame f = widened;
  f.left = k.x0, f.top = k.y0, f.width = k.w(), f.height = k.h();
  return f;
}

std::uint64_t feathering_bytes(const MaskFrame& widened, double feather, const std::optional<MaskArea>& read) {
  const std::int64_t pad = feather_pad(feather);
  if (pad == 0 || widened.width <= 0 || widened.height <= 0) return 0;
  const auto area = [](const MaskArea& a) { return a.empty() ? std::uint64_t{0} : std::uint64_t(a.w()) * std::uint64_t(a.h()); };
  const MaskArea wide = frame_area(widened), keep = kept_area(widened, read);
  const MaskArea rect = wide.grow(-pad);
  std::uint64_t work = 0;
  if (feather <= kExactFeather) {
    // The part blurred as bytes, its floats and the blurred bytes, and the kept plane.
    work = 6 * area(keep.grow(feather_source_margin(feather)).cut(wide)) + area(keep);
  } else {
    // The rows' floats over the kept columns, the kept plane and two lines of floats.
    const MaskArea src = keep.grow(feather_source_margin(feather)).cut(wide);
    work = 4 * std::uint64_t(std::max<std::int64_t>(0, src.h())) * std::uint64_t(std::max<std::int64_t>(0, keep.w())) +
           area(keep) + 8 * std::uint64_t(std::max<std::int64_t>(0, src.w()) + std::max<std::int64_t>(0, src.h()));
  }
  // And the plane before.
  return area(rect) + work;
}

}  // namespace layers::detail
