#include "layers/warp.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/parallel_for.hpp"
#include "paths.hpp"

namespace layers {

namespace {

bool finite(const PathPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool near(double a, double b) { return std::fabs(a - b) < 1e-6; }

double quad_area(const Quad& q) {
  const std::array<PathPoint, 4> c{q.tl, q.tr, q.br, q.bl};
  double s = 0;
  for (int i = 0; i < 4; ++i) s += c[i].x * c[(i + 1) % 4].y - c[(i + 1) % 4].x * c[i].y;
  return s / 2;
}

// The projective map of the unit square onto the quad: (0,0) to tl, (1,0) to tr, (1,1) to br,
// (0,1) to bl, as a 3 × 3 matrix with its last element 1.
std::array<double, 9> square_to_quad(const Quad& q) {
  const double x0 = q.tl.x, y0 = q.tl.y, x1 = q.tr.x, y1 = q.tr.y, x2 = q.br.x, y2 = q.br.y, x3 = q.bl.x, y3 = q.bl.y;
  const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
  if (near(sx, 0) && near(sy, 0)) return {x1 - x0, x3 - x0, x0, y1 - y0, y3 - y0, y0, 0, 0, 1};
  const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
  const double den = dx1 * dy2 - dx2 * dy1;
  const double g = (sx * dy2 - dx2 * sy) / den;
  const double h = (dx1 * sy - sx * dy1) / den;
  return {x1 - x0 + g * x1, x3 - x0 + h * x3, x0, y1 - y0 + g * y1, y3 - y0 + h * y3, y0, g, h, 1};
}

std::array<double, 9> inverse(const std::array<double, 9>& m) {
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
  return {e * i - f * h, c * h - b * i, b * f - c * e, f * g - d * i, a * i - c * g,
          c * d - a * f, d * h - e * g, b * g - a * h, a * e - b * d};
}

// The picture as RGBA at its landing size, of its own depth (8 or 16 bits) where it is RGBA and of 8
// bits otherwise: `picture` itself where it is such a picture already and not shrunk, else one made
// into `made`.
const media::Image& landing_picture(const media::Image& picture, double qw, double qh, media::Image& made) {
  const bool rgba = picture.channels() == 4;
  const media::PixelRect size = landing_size(picture.width(), picture.height(), qw, qh);
  if (size.width == picture.width() && size.height == picture.height()) {
    if (rgba) return picture;
    made = media::convert(picture, 4);
    return made;
  }
  made = media::resize(rgba ? picture : media::convert(picture, 4), size.width, size.height, media::Filter::Lanczos3);
  return made;
}

// Bilinear samples of an RGBA picture of 8- or 16-bit samples (T) at (u, v), 0 to 1 across and
// down, colours weighted by alpha. A point between the picture's edge and its outermost texel
// centres takes the edge texels' colours, as if they reached on past the picture: a picture drawn
// larger than it is keeps its colours out to its frame's edge. The sample's alpha is then taken
// by `cover`, the part of the canvas pixel the frame covers, so that only the frame's own edge is
// smoothed.
template <class T>
class Sampler {
 public:
  explicit Sampler(const media::Image& src)
      : src_(src), w_(static_cast<int>(src_.width())), h_(static_cast<int>(src_.height())) {}

  void operator()(double u, double v, float cover, T* px) const {
    constexpr float kTop = sizeof(T) == 1 ? 255.0F : 65535.0F;
    const double sx = std::clamp(u * w_ - 0.5, 0.0, double(w_ - 1)), sy = std::clamp(v * h_ - 0.5, 0.0, double(h_ - 1));
    const int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
    const int jx = std::min(ix + 1, w_ - 1), jy = std::min(iy + 1, h_ - 1);
    const auto fx = static_cast<float>(sx - ix), fy = static_cast<float>(sy - iy);
    const T* a = texel(ix, iy);
    const T* b = texel(jx, iy);
    const T* c = texel(ix, jy);
    const T* d = texel(jx, jy);
    const auto round = [&](float x) { return static_cast<T>(std::clamp(x, 0.0F, kTop) + 0.5F); };
    // Four opaque texels (most of a photo): weighted by alpha or not, the same.
    if (a[3] == T(kTop) && b[3] == T(kTop) && c[3] == T(kTop) && d[3] == T(kTop)) {
      for (int k = 0; k < 3; ++k) {
        const float top = a[k] + (b[k] - a[k]) * fx, bottom = c[k] + (d[k] - c[k]) * fx;
        px[k] = round(top + (bottom - top) * fy);
      }
      px[3] = round(kTop * cover);
      return;
    }
    float acc[4] = {0, 0, 0, 0};
    add(a, (1 - fx) * (1 - fy), acc);
    add(b, fx * (1 - fy), acc);
    add(c, (1 - fx) * fy, acc);
    add(d, fx * fy, acc);
    if (acc[3] <= 0.0F) {
      px[0] = px[1] = px[2] = px[3] = 0;
      return;
    }
    for (int k = 0; k < 3; ++k) px[k] = round(acc[k] / acc[3]);
    px[3] = round(acc[3] * cover);
  }

 private:
  const T* texel(int x, int y) const {
    return reinterpret_cast<const T*>(src_.row(static_cast<std::uint32_t>(y))) + std::size_t{4} * static_cast<std::uint32_t>(x);
  }
  static void add(const T* p, float wgt, float* acc) {
    const float a = p[3] * wgt;
    acc[0] += p[0] * a;
    acc[1] += p[1] * a;
    acc[2] += p[2] * a;
    acc[3] += a;
  }

  const media::Image& src_;
  int w_, h_;
};

// The part of each canvas pixel a convex quad covers, exactly: all of a pixel whose centre lies at
// least half its diagonal inside every side, none of one as far outside a side, and otherwise the
// area of the pixel's square cut by the sides it reaches.
class QuadCover {
 public:
  explicit QuadCover(const Quad& q) {
    const std::array<PathPoint, 4> c{q.tl, q.tr, q.br, q.bl};
    const double turn = quad_area(q) > 0 ? 1 : -1;  // the corners run clockwise on the canvas, or not
    for (int i = 0; i < 4; ++i) {
      const PathPoint& p = c[i];
      const PathPoint& n = c[(i + 1) % 4];
      const double len = std::hypot(n.x - p.x, n.y - p.y);
      Side& s = sides_[i];
      if (!(len > 0)) {
        s = {0, 0, 1};  // a side of no length cuts nothing
        continue;
      }
      // Inside is to the side's right as the canvas shows it (y down) for clockwise corners.
      s.a = -(n.y - p.y) / len * turn;
      s.b = (n.x - p.x) / len * turn;
      s.c = -(s.a * p.x + s.b * p.y);
    }
  }

  float operator()(double px, double py) const {
    constexpr double kHalfDiagonal = 0.7071067811865476;
    double d[4];
    bool cut = false;
    for (int i = 0; i < 4; ++i) {
      d[i] = sides_[i].a * px + sides_[i].b * py + sides_[i].c;
      if (d[i] <= -kHalfDiagonal) return 0;
      cut = cut || d[i] < kHalfDiagonal;
    }
    if (!cut) return 1;
    // The pixel's square, cut by each side it reaches, about its centre.
    std::array<std::array<double, 2>, 8> poly{{{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}}}, next{};
    std::size_t n = 4;
    for (int i = 0; i < 4 && n > 0; ++i) {
      if (d[i] >= kHalfDiagonal) continue;
      const Side& s = sides_[i];
      std::size_t m = 0;
      for (std::size_t k = 0; k < n; ++k) {
        const auto& p = poly[k];
        const auto& q = poly[(k + 1) % n];
        const double sp = s.a * p[0] + s.b * p[1] + d[i], sq = s.a * q[0] + s.b * q[1] + d[i];
        if (sp >= 0) next[m++] = p;
        if ((sp >= 0) != (sq >= 0) && m < next.size()) {
          const double t = sp / (sp - sq);
          next[m++] = {p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t};
        }
      }
      poly = next;
      n = m;
    }
    double area = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const auto& p = poly[k];
      const auto& q = poly[(k + 1) % n];
      area += p[0] * q[1] - q[0] * p[1];
    }
    return static_cast<float>(std::clamp(std::abs(area) / 2, 0.0, 1.0));
  }

 private:
  struct Side {
    double a, b, c;  // a x + b y + c: the distance inside the side, (a, b) of unit length
  };
  std::array<Side, 4> sides_{};
};

// The whole pixels of the canvas that a box of canvas coordinates touches (an edge within a
// millionth of a pixel boundary taken as on it: the surface of a mesh reaches its corners so).
struct CanvasBox {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  std::uint32_t width() const { return static_cast<std::uint32_t>(x1 - x0); }
  std::uint32_t height() const { return static_cast<std::uint32_t>(y1 - y0); }
};

// The same pixels not cut to the canvas, as left, top, width, height (each edge held within a
// layer's reach of the canvas, 2^31 pixels either way).
PixelBox whole_box(double minx, double miny, double maxx, double maxy) {
  constexpr double kOn = 1e-6, kFar = 2147483648.0;
  const auto x0 = static_cast<std::int64_t>(std::clamp(std::floor(minx + kOn), -kFar, kFar));
  const auto y0 = static_cast<std::int64_t>(std::clamp(std::floor(miny + kOn), -kFar, kFar));
  const auto x1 = static_cast<std::int64_t>(std::clamp(std::ceil(maxx - kOn), -kFar, kFar));
  const auto y1 = static_cast<std::int64_t>(std::clamp(std::ceil(maxy - kOn), -kFar, kFar));
  return {x0, y0, std::max<std::int64_t>(x1 - x0, 0), std::max<std::int64_t>(y1 - y0, 0)};
}

CanvasBox cut_to_canvas(const PixelBox& b, std::uint32_t canvas_w, std::uint32_t canvas_h) {
  return {std::clamp<std::int64_t>(b[0], 0, canvas_w), std::clamp<std::int64_t>(b[1], 0, canvas_h),
          std::clamp<std::int64_t>(b[0] + b[2], 0, canvas_w), std::clamp<std::int64_t>(b[1] + b[3], 0, canvas_h)};
}

}  // namespace

media::PixelRect landing_size(std::uint32_t width, std::uint32_t height, double across, double down) noexcept {
  // Shrunk to the lengths it is laid along where it is much larger, so that bilinear sampling does
  // not skip its detail.
  if (!(width > 2 * across + 2 || height > 2 * down + 2)) return {0, 0, width, height};
  const auto side = [](double along, std::uint32_t own) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::ceil(std::min<double>(along, own))));
  };
  return {0, 0, side(across, width), side(down, height)};
}

namespace {

CanvasBox box_of(const Landing& l) {
  return {l.left, l.top, l.left + std::int64_t{l.width}, l.top + std::int64_t{l.height}};
}

}  // namespace

WarpKind classify_quad(const Quad& q, std::uint32_t width, std::uint32_t height) noexcept {
  if (!finite(q.tl) || !finite(q.tr) || !finite(q.br) || !finite(q.bl) || width == 0 || height == 0)
    return WarpKind::Degenerate;
  if (std::fabs(quad_area(q)) < 1e-9) return WarpKind::Degenerate;
  const double w = width, h = height;
  if (near(q.tl.x, std::round(q.tl.x)) && near(q.tl.y, std::round(q.tl.y)) && near(q.tr.x, q.tl.x + w) &&
      near(q.tr.y, q.tl.y) && near(q.br.x, q.tl.x + w) && near(q.br.y, q.tl.y + h) && near(q.bl.x, q.tl.x) &&
      near(q.bl.y, q.tl.y + h))
    return WarpKind::Copy;
  if (near(q.tr.x - q.tl.x, q.br.x - q.bl.x) && near(q.tr.y - q.tl.y, q.br.y - q.bl.y)) return WarpKind::Affine;
  // A quad that is not convex (or whose corners cross) has no projective map from a rectangle.
  const std::array<PathPoint, 4> c{q.tl, q.tr, q.br, q.bl};
  int sign = 0;
  for (int i = 0; i < 4; ++i) {
    const auto& a = c[i];
    const auto& b = c[(i + 1) % 4];
    const auto& d = c[(i + 2) % 4];
    const double cross = (b.x - a.x) * (d.y - b.y) - (b.y - a.y) * (d.x - b.x);
    const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
    if (s == 0) continue;
    if (sign != 0 && s != sign) return WarpKind::Degenerate;
    sign = s;
  }
  return WarpKind::Perspective;
}

std::optional<PixelBox> quad_box(const Quad& q) noexcept {
  if (classify_quad(q, 1, 1) == WarpKind::Degenerate) return std::nullopt;
  return whole_box(std::min({q.tl.x, q.tr.x, q.br.x, q.bl.x}), std::min({q.tl.y, q.tr.y, q.br.y, q.bl.y}),
                   std::max({q.tl.x, q.tr.x, q.br.x, q.bl.x}), std::max({q.tl.y, q.tr.y, q.br.y, q.bl.y}));
}

std::optional<Landing> quad_landing(const Quad& q, std::uint32_t canvas_w, std::uint32_t canvas_h) {
  const auto whole = quad_box(q);
  if (!whole) return std::nullopt;
  const CanvasBox box = cut_to_canvas(*whole, canvas_w, canvas_h);
  if (box.empty()) return std::nullopt;
  const double across = std::max(std::hypot(q.tr.x - q.tl.x, q.tr.y - q.tl.y), std::hypot(q.br.x - q.bl.x, q.br.y - q.bl.y));
  const double down = std::max(std::hypot(q.bl.x - q.tl.x, q.bl.y - q.tl.y), std::hypot(q.br.x - q.tr.x, q.br.y - q.tr.y));
  return Landing{box.x0, box.y0, box.width(), box.height(), across, down, *whole};
}

Placed warp_into_quad(const media::Image& picture, const Quad& q, std::uint32_t canvas_w, std::uint32_t canvas_h) {
  const WarpKind kind = classify_quad(q, picture.width(), picture.height());
  if (kind == WarpKind::Degenerate) return {};
  if (kind == WarpKind::Copy)
    return {static_cast<std::int64_t>(std::lround(q.tl.x)), static_cast<std::int64_t>(std::lround(q.tl.y)),
            picture.channels() == 4 ? picture : media::convert(picture, 4)};
  const auto landing = quad_landing(q, canvas_w, canvas_h);
  if (!landing) return {};
  media::Image made;
  const media::Image& laid = landing_picture(picture, landing->across, landing->down, made);
  const CanvasBox box = box_of(*landing);
  const auto inv = inverse(square_to_quad(q));
  const QuadCover cover(q);
  media::Image out(box.width(), box.height(), 4, laid.depth());
  const auto draw = [&]<class T>(const Sampler<T>& sample) {
    for (std::int64_t y = box.y0; y < box.y1; ++y) {
      T* row = reinterpret_cast<T*>(out.row(static_cast<std::uint32_t>(y - box.y0)));
      for (std::int64_t x = box.x0; x < box.x1; ++x, row += 4) {
        const double px = x + 0.5, py = y + 0.5;
        const float part = cover(px, py);
        if (part <= 0.0F) continue;
        const double wz = inv[6] * px + inv[7] * py + inv[8];
        if (std::fabs(wz) < 1e-12) continue;
        const double u = (inv[0] * px + inv[1] * py + inv[2]) / wz;
        const double v = (inv[3] * px + inv[4] * py + inv[5]) / wz;
        if (!std::isfinite(u) || !std::isfinite(v)) continue;
        // A pixel the frame's edge crosses whose centre lies past it takes the picture's edge.
        sample(std::clamp(u, 0.0, 1.0), std::clamp(v, 0.0, 1.0), part, row);
      }
    }
  };
  if (laid.depth() == 16) draw(Sampler<std::uint16_t>(laid));
  else draw(Sampler<std::uint8_t>(laid));
  return {box.x0, box.y0, std::move(out)};
}

namespace {

constexpr double kEdge = 1e-9;

// Where a picture's point (u, v) goes on the canvas under a mesh and a quad, with the rates at
// which the canvas point moves with u and v.
struct MeshPoint {
  double x = 0, y = 0;
  double xu = 0, xv = 0, yu = 0, yv = 0;
  bool ok = false;  // false past the quad's horizon
};

class MeshMap {
 public:
  MeshMap(const WarpMesh& mesh, const Quad& quad) : m_(mesh), h_(square_to_quad(quad)), stride_(3 * mesh.columns + 1) {}

  // The patch that holds u (across) or v (down).
  static std::uint32_t patch_of(const std::vector<double>& edges, double at) {
    const auto it = std::upper_bound(edges.begin() + 1, edges.end() - 1, at);
    return static_cast<std::uint32_t>(it - (edges.begin() + 1));
  }

  MeshPoint at(double u, double v) const { return at(u, v, patch_of(m_.xs, u), patch_of(m_.ys, v)); }

  // The same within patch (i, j), its polynomial carried on past its edges.
  MeshPoint at(double u, double v, std::uint32_t i, std::uint32_t j) const {
    const double du = m_.xs[i + 1] - m_.xs[i], dv = m_.ys[j + 1] - m_.ys[j];
    const double s = (u - m_.xs[i]) / du, t = (v - m_.ys[j]) / dv;
    double bs[4], ds[4], bt[4], dt[4];
    bernstein(s, bs, ds);
    bernstein(t, bt, dt);
    double x = 0, y = 0, xs = 0, ys = 0, xt = 0, yt = 0;
    for (int b = 0; b < 4; ++b)
      for (int a = 0; a < 4; ++a) {
        const PathPoint& p = m_.points[(3 * j + b) * stride_ + 3 * i + a];
        const double w = bs[a] * bt[b], ws = ds[a] * bt[b], wt = bs[a] * dt[b];
        x += w * p.x, y += w * p.y;
        xs += ws * p.x, ys += ws * p.y;
        xt += wt * p.x, yt += wt * p.y;
      }
    // Through the quad's projective map.
    const double X = h_[0] * x + h_[1] * y + h_[2], Y = h_[3] * x + h_[4] * y + h_[5], W = h_[6] * x + h_[7] * y + h_[8];
    MeshPoint out;
    if (!(W > 1e-12)) return out;
    out.x = X / W;
    out.y = Y / W;
    const double cxx = (h_[0] - out.x * h_[6]) / W, cxy = (h_[1] - out.x * h_[7]) / W;
    const double cyx = (h_[3] - out.y * h_[6]) / W, cyy = (h_[4] - out.y * h_[7]) / W;
    out.xu = (cxx * xs + cxy * ys) / du;
    out.yu = (cyx * xs + cyy * ys) / du;
    out.xv = (cxx * xt + cxy * yt) / dv;
    out.yv = (cyx * xt + cyy * yt) / dv;
    out.ok = std::isfinite(out.x) && std::isfinite(out.y);
    return out;
  }

  // The picture's point that lands on the canvas point (px, py), found from a guess near it by
  // Newton's steps; false where the steps do not settle on a point of the picture. A guess within a
  // tenth of a pixel takes one step, which leaves it within a thousandth or so (the error squares).
  bool invert(double px, double py, double& u, double& v) const {
    for (int step = 0; step < 8; ++step) {
      // Past the picture's edges the edge patches' polynomials carry the map on.
      const MeshPoint q = at(u, v);
      if (!q.ok) return false;
      const double ex = px - q.x, ey = py - q.y, off = ex * ex + ey * ey;
      if (off < 1e-8) break;
      const double det = q.xu * q.yv - q.xv * q.yu;
      if (std::fabs(det) < 1e-18) return false;
      u += (ex * q.yv - ey * q.xv) / det;
      v += (ey * q.xu - ex * q.yu) / det;
      if (off < 1e-2) break;
      if (step == 7) return false;
    }
    return u >= -kEdge && u <= 1 + kEdge && v >= -kEdge && v <= 1 + kEdge;
  }

  // The canvas points of the control points of patch (i, j), row by row.
  std::array<PathPoint, 16> patch_points(std::uint32_t i, std::uint32_t j) const {
    std::array<PathPoint, 16> out{};
    for (int b = 0; b < 4; ++b)
      for (int a = 0; a < 4; ++a) {
        const PathPoint& p = m_.points[(3 * j + b) * stride_ + 3 * i + a];
        const double W = h_[6] * p.x + h_[7] * p.y + h_[8];
        out[b * 4 + a] = W > 1e-12 ? PathPoint{(h_[0] * p.x + h_[1] * p.y + h_[2]) / W, (h_[3] * p.x + h_[4] * p.y + h_[5]) / W}
                                   : PathPoint{std::nan(""), std::nan("")};
      }
    return out;
  }

 private:
  static void bernstein(double s, double* b, double* d) {
    const double r = 1 - s;
    b[0] = r * r * r, b[1] = 3 * s * r * r, b[2] = 3 * s * s * r, b[3] = s * s * s;
    d[0] = -3 * r * r, d[1] = 3 * r * r - 6 * s * r, d[2] = 6 * s * r - 3 * s * s, d[3] = 3 * s * s;
  }

  const WarpMesh& m_;
  std::array<double, 9> h_;
  std::size_t stride_;
};

double polyline(const std::array<PathPoint, 16>& p, int first, int step) {
  double length = 0;
  for (int k = 1; k < 4; ++k) {
    const PathPoint& a = p[first + (k - 1) * step];
    const PathPoint& b = p[first + k * step];
    length += std::hypot(b.x - a.x, b.y - a.y);
  }
  return length;
}

// The cells a mesh is cut into for drawing: about this many canvas pixels on a side, and at most
// this many cells in all (a frame larger than a few thousand pixels takes larger cells).
constexpr double kCellPixels = 6;
constexpr double kMostCells = 1 << 18;
// How far, in canvas pixels, a cell's triangles may lie from the surface for the picture's points to
// be taken from them as they are.
constexpr double kFlat = 0.02;
// How many times over the cells' boxes may cover the canvas pixels the warp reaches (a mesh that
// does not fold covers them once or twice).
constexpr double kMostReach = 16;

}  // namespace

bool mesh_is_whole(const WarpMesh& m) noexcept {
  if (m.rows == 0 || m.columns == 0 || m.rows > 64 || m.columns > 64) return false;
  if (m.xs.size() != m.columns + 1 || m.ys.size() != m.rows + 1) return false;
  if (m.points.size() != std::size_t{3 * m.rows + 1} * (3 * m.columns + 1)) return false;
  for (const auto* edges : {&m.xs, &m.ys}) {
    if (!near(edges->front(), 0) || !near(edges->back(), 1)) return false;
    for (std::size_t k = 1; k < edges->size(); ++k)
      if (!((*edges)[k] > (*edges)[k - 1])) return false;
  }
  return std::all_of(m.points.begin(), m.points.end(), finite);
}

namespace {

// A mesh's warp laid out on the canvas: each patch cut into cells of a few canvas pixels, whose
// corners are points of the surface, in drawing order (patch by patch, row by row); the box of
// canvas pixels they reach, and the longest run of control points across and down (how far the
// picture is stretched).
struct MeshPlan {
  // Where a cell's corner lands, and the picture's point it comes from.
  struct Corner {
    double x, y, u, v;
  };
  // A cell with its corners, the rows of the canvas it reaches and whether it is flat: within kFlat
  // of the surface at its centre and its top and left edges' middles.
  struct Cell {
    const Corner *tl, *tr, *bl, *br;
    std::int64_t top, bottom;
    bool flat;
  };
  std::vector<std::vector<Corner>> corners;  // of each patch's grid of cells
  std::vector<std::uint32_t> across;         // the cells across each patch's grid
  std::vector<Cell> order;
  CanvasBox box;
  PixelBox whole{};  // the box not cut to the canvas
  double widest = 0, tallest = 0;
};

// The cells of a patch's grid: the patch, and its cells across and down.
struct Grid {
  std::uint32_t i, j, across, down;
  // The picture's point at the cells' corner (a, b).
  std::array<double, 2> point(const WarpMesh& mesh, std::uint32_t a, std::uint32_t b) const {
    return {mesh.xs[i] + (mesh.xs[i + 1] - mesh.xs[i]) * a / across, mesh.ys[j] + (mesh.ys[j + 1] - mesh.ys[j]) * b / down};
  }
};

// The cells' corners of each grid as landed on the canvas, a row of corners at a time (nothing
// held but two rows): whether every corner lies before the quad's horizon, the extent of them
// all, and the canvas pixels the cells' boxes cover, summed (each box cut to the canvas, as to the
// extent's part of it: no cell lies past the extent).
struct Reach {
  bool ok = false;
  double minx = 1e300, miny = 1e300, maxx = -1e300, maxy = -1e300;
  double pixels = 0;
};
Reach reach_of(const MeshMap& map, const WarpMesh& mesh, const std::vector<Grid>& grids, std::uint32_t canvas_w,
               std::uint32_t canvas_h) {
  Reach r;
  std::vector<std::array<double, 2>> above, row;
  for (const Grid& g : grids) {
    for (std::uint32_t b = 0; b <= g.down; ++b) {
      row.clear();
      for (std::uint32_t a = 0; a <= g.across; ++a) {
        const auto [u, v] = g.point(mesh, a, b);
        const MeshPoint p = map.at(u, v, g.i, g.j);
        if (!p.ok) return r;
        row.push_back({p.x, p.y});
        r.minx = std::min(r.minx, p.x), r.maxx = std::max(r.maxx, p.x), r.miny = std::min(r.miny, p.y), r.maxy = std::max(r.maxy, p.y);
      }
      for (std::uint32_t a = 0; b > 0 && a < g.across; ++a) {
        const double left = std::min({above[a][0], above[a + 1][0], row[a][0], row[a + 1][0]});
        const double right = std::max({above[a][0], above[a + 1][0], row[a][0], row[a + 1][0]});
        const double lo = std::min({above[a][1], above[a + 1][1], row[a][1], row[a + 1][1]});
        const double hi = std::max({above[a][1], above[a + 1][1], row[a][1], row[a + 1][1]});
        r.pixels += std::max(0.0, std::min(right, double(canvas_w)) - std::max(left, 0.0) + 1) *
                    std::max(0.0, std::min(hi, double(canvas_h)) - std::max(lo, 0.0) + 1);
      }
      std::swap(above, row);
    }
  }
  r.ok = true;
  return r;
}

// False where the mesh is not drawn: not whole, a quad of no area, a point past the quad's horizon,
// no area on the canvas, or folded over itself so often that drawing it would cost the canvas many
// times over. The last three are found before the cells are held.
bool plan_mesh(const MeshMap& map, const WarpMesh& mesh, const Quad& q, std::uint32_t canvas_w, std::uint32_t canvas_h,
               MeshPlan& out) {
  if (!mesh_is_whole(mesh) || classify_quad(q, 1, 1) == WarpKind::Degenerate) return false;
  std::vector<Grid> grids;
  double cells = 0;
  std::vector<double> row_length(3 * mesh.rows + 1, 0), column_length(3 * mesh.columns + 1, 0);
  for (std::uint32_t j = 0; j < mesh.rows; ++j)
    for (std::uint32_t i = 0; i < mesh.columns; ++i) {
      const auto p = map.patch_points(i, j);
      if (!std::all_of(p.begin(), p.end(), finite)) return false;
      double across = 0, down = 0;
      for (int k = 0; k < 4; ++k) {
        const double r = polyline(p, 4 * k, 1), c = polyline(p, k, 4);
        across = std::max(across, r), down = std::max(down, c);
        // A row or column of points between two patches is counted with the first.
        if (k < 3 || j + 1 == mesh.rows) row_length[3 * j + k] += r;
        if (k < 3 || i + 1 == mesh.columns) column_length[3 * i + k] += c;
      }
      grids.push_back({i, j, static_cast<std::uint32_t>(std::clamp(std::ceil(across / kCellPixels), 1.0, 4096.0)),
                       static_cast<std::uint32_t>(std::clamp(std::ceil(down / kCellPixels), 1.0, 4096.0))});
      cells += double(grids.back().across) * grids.back().down;
    }
  if (cells > kMostCells) {
    const double shrink = std::sqrt(kMostCells / cells);
    cells = 0;
    for (Grid& g : grids) {
      g.across = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(g.across * shrink));
      g.down = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(g.down * shrink));
      cells += double(g.across) * g.down;
    }
  }

  const Reach reach = reach_of(map, mesh, grids, canvas_w, canvas_h);
  if (!reach.ok) return false;
  const PixelBox whole = whole_box(reach.minx, reach.miny, reach.maxx, reach.maxy);
  const CanvasBox box = cut_to_canvas(whole, canvas_w, canvas_h);
  if (box.empty()) return false;
  // A mesh folded over itself again and again (its cells each across much of the canvas) would
  // cost the canvas's pixels many times over: it is not drawn.
  if (reach.pixels > kMostReach * (double(box.width()) * box.height()) + double(1 << 20)) return false;
  out.whole = whole, out.box = box;
  for (const double r : row_length) out.widest = std::max(out.widest, r);
  for (const double c : column_length) out.tallest = std::max(out.tallest, c);

  out.order.reserve(static_cast<std::size_t>(cells));
  for (const Grid& g : grids) {
    std::vector<MeshPlan::Corner> c;
    c.reserve(std::size_t{g.across + 1} * (g.down + 1));
    for (std::uint32_t b = 0; b <= g.down; ++b)
      for (std::uint32_t a = 0; a <= g.across; ++a) {
        const auto [u, v] = g.point(mesh, a, b);
        const MeshPoint p = map.at(u, v, g.i, g.j);
        c.push_back({p.x, p.y, u, v});
      }
    out.corners.push_back(std::move(c));
    out.across.push_back(g.across);
    const auto& placed = out.corners.back();
    const std::size_t w = g.across + 1;
    for (std::uint32_t b = 0; b < g.down; ++b)
      for (std::uint32_t a = 0; a < g.across; ++a) {
        const MeshPlan::Corner* at = &placed[b * w + a];
        MeshPlan::Cell cell{at, at + 1, at + w, at + w + 1, 0, 0, false};
        const auto off = [&](const MeshPlan::Corner& p, const MeshPlan::Corner& q) {
          const MeshPoint m = map.at((p.u + q.u) / 2, (p.v + q.v) / 2, g.i, g.j);
          return m.ok ? std::hypot(m.x - (p.x + q.x) / 2, m.y - (p.y + q.y) / 2) : 1e300;
        };
        cell.flat = off(*cell.tl, *cell.br) < kFlat && off(*cell.tr, *cell.bl) < kFlat && off(*cell.tl, *cell.tr) < kFlat &&
                    off(*cell.tl, *cell.bl) < kFlat;
        const double lo = std::min({cell.tl->y, cell.tr->y, cell.bl->y, cell.br->y});
        const double hi = std::max({cell.tl->y, cell.tr->y, cell.bl->y, cell.br->y});
        cell.top = static_cast<std::int64_t>(std::floor(lo - 0.5));
        cell.bottom = static_cast<std::int64_t>(std::ceil(hi - 0.5)) + 1;
        out.order.push_back(cell);
      }
  }
  return true;
}

// The outline of a mesh's warp: the corners of the cells along the picture's edges, round from its
// top left corner along its top, right, bottom and left edges.
std::vector<const MeshPlan::Corner*> outline(const MeshPlan& plan, const WarpMesh& mesh) {
  std::vector<const MeshPlan::Corner*> ring;
  // The patches' grids of cells, in the order plan_mesh made them (row by row); the corners of
  // each are (across + 1) x (down + 1), row by row.
  const auto grid = [&](std::uint32_t i, std::uint32_t j) -> const std::vector<MeshPlan::Corner>& {
    return plan.corners[std::size_t{j} * mesh.columns + i];
  };
  const auto across = [&](std::uint32_t i, std::uint32_t j) { return plan.across[std::size_t{j} * mesh.columns + i]; };
  for (std::uint32_t i = 0; i < mesh.columns; ++i) {
    const auto& g = grid(i, 0);
    for (std::uint32_t a = 0; a < across(i, 0); ++a) ring.push_back(&g[a]);
  }
  for (std::uint32_t j = 0; j < mesh.rows; ++j) {
    const auto& g = grid(mesh.columns - 1, j);
    const std::uint32_t w = across(mesh.columns - 1, j) + 1, down = static_cast<std::uint32_t>(g.size() / w) - 1;
    for (std::uint32_t b = 0; b < down; ++b) ring.push_back(&g[std::size_t{b} * w + w - 1]);
  }
  for (std::uint32_t i = mesh.columns; i-- > 0;) {
    const auto& g = grid(i, mesh.rows - 1);
    const std::uint32_t w = across(i, mesh.rows - 1) + 1, down = static_cast<std::uint32_t>(g.size() / w) - 1;
    for (std::uint32_t a = w - 1; a > 0; --a) ring.push_back(&g[std::size_t{down} * w + a]);
  }
  for (std::uint32_t j = mesh.rows; j-- > 0;) {
    const auto& g = grid(0, j);
    const std::uint32_t w = across(0, j) + 1, down = static_cast<std::uint32_t>(g.size() / w) - 1;
    for (std::uint32_t b = down; b > 0; --b) ring.push_back(&g[std::size_t{b} * w]);
  }
  return ring;
}

}  // namespace

std::optional<Landing> mesh_landing(const WarpMesh& mesh, const Quad& q, std::uint32_t canvas_w, std::uint32_t canvas_h) {
  if (!mesh_is_whole(mesh)) return std::nullopt;
  const MeshMap map(mesh, q);
  MeshPlan plan;
  if (!plan_mesh(map, mesh, q, canvas_w, canvas_h, plan)) return std::nullopt;
  return Landing{plan.box.x0, plan.box.y0, plan.box.width(), plan.box.height(), plan.widest, plan.tallest, plan.whole};
}

Placed warp_into_mesh(const media::Image& picture, const WarpMesh& mesh, const Quad& q, std::uint32_t canvas_w,
                      std::uint32_t canvas_h) {
  if (picture.empty() || !mesh_is_whole(mesh)) return {};
  const MeshMap map(mesh, q);
  MeshPlan plan;
  if (!plan_mesh(map, mesh, q, canvas_w, canvas_h, plan)) return {};
  const CanvasBox box = plan.box;
  using Corner = MeshPlan::Corner;
  media::Image made;
  const media::Image& laid = landing_picture(picture, plan.widest, plan.tallest, made);
  media::Image out(box.width(), box.height(), 4, laid.depth());
  const std::vector<const Corner*> ring = outline(plan, mesh);
  // The part of each pixel the warped picture's outline covers.
  const detail::PathCoverage cover(
      [&](const detail::PathCoverage::RingSink& sink) {
        std::vector<PathPoint> points;
        points.reserve(ring.size());
        for (const Corner* c : ring) points.push_back({c->x, c->y});
        sink(points);
      },
      FillRule::NonZero);

  const auto draw = [&]<class T>(const Sampler<T>& sample) {
    // Each cell as two triangles; each canvas pixel of the rows [y_from, y_to) whose centre a
    // triangle holds takes the picture's point the triangle puts there, found again on the surface
    // where the cell is not flat. `drawn` marks those pixels of the rows.
    const auto triangle = [&](const Corner& a, const Corner& b, const Corner& c, bool flat, std::int64_t y_from,
                              std::int64_t y_to, std::uint8_t* drawn) {
      const double area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
      if (std::fabs(area) < 1e-12) return;
      const auto first = [](double v, std::int64_t from) { return std::max<std::int64_t>(from, static_cast<std::int64_t>(std::floor(v - 0.5))); };
      const auto past = [](double v, std::int64_t to) { return std::min<std::int64_t>(to, static_cast<std::int64_t>(std::ceil(v - 0.5)) + 1); };
      const std::int64_t x0 = first(std::min({a.x, b.x, c.x}), box.x0), x1 = past(std::max({a.x, b.x, c.x}), box.x1);
      const std::int64_t y0 = first(std::min({a.y, b.y, c.y}), y_from), y1 = past(std::max({a.y, b.y, c.y}), y_to);
      constexpr double kOn = -1e-9;  // a centre on an edge is held by both triangles
      // The weights of a and b at (px, py), each a plane over the canvas.
      const double inv = 1 / area;
      const double ax = (b.y - c.y) * inv, ay = (c.x - b.x) * inv, a0 = (b.x * c.y - c.x * b.y) * inv;
      const double bx = (c.y - a.y) * inv, by = (a.x - c.x) * inv, b0 = (c.x * a.y - a.x * c.y) * inv;
      for (std::int64_t y = y0; y < y1; ++y) {
        const double py = y + 0.5;
        T* row = reinterpret_cast<T*>(out.row(static_cast<std::uint32_t>(y - box.y0)));
        std::uint8_t* marks = drawn + (y - y_from) * std::int64_t{box.width()} - box.x0;
        for (std::int64_t x = x0; x < x1; ++x) {
          const double px = x + 0.5;
          const double wa = ax * px + ay * py + a0, wb = bx * px + by * py + b0, wc = 1 - wa - wb;
          if (wa < kOn || wb < kOn || wc < kOn) continue;
          double u = wa * a.u + wb * b.u + wc * c.u, v = wa * a.v + wb * b.v + wc * c.v;
          if (!flat && !map.invert(px, py, u, v)) continue;
          sample(std::clamp(u, 0.0, 1.0), std::clamp(v, 0.0, 1.0), 1.0F, row + 4 * (x - box.x0));
          marks[x] = 1;
        }
      }
    };
    // The pixels of rows [y_from, y_to) the outline crosses: those drawn keep the part of them it
    // covers; those whose centre lies past it take the picture's edge where the outline passes
    // nearest, by the part of them it covers. (Where the surface folds over its own outline, what
    // the outline covers is not the surface: pixels it covers wholly or not at all are left.)
    const auto edge = [&](std::int64_t y_from, std::int64_t y_to, const std::uint8_t* drawn) {
      std::vector<std::size_t> near;  // the outline's sides that reach the rows
      for (std::size_t k = 0; k < ring.size(); ++k) {
        const Corner& a = *ring[k];
        const Corner& b = *ring[(k + 1) % ring.size()];
        if (std::min(a.y, b.y) - 1 < double(y_to) && std::max(a.y, b.y) + 1 > double(y_from)) near.push_back(k);
      }
      detail::PathCoverage::Rows rows(cover, box.x0, box.width(), y_from);
      for (std::int64_t y = y_from; y < y_to; ++y) {
        const float* part = rows.next();
        T* row = reinterpret_cast<T*>(out.row(static_cast<std::uint32_t>(y - box.y0)));
        const std::uint8_t* marks = drawn + (y - y_from) * std::int64_t{box.width()};
        for (std::uint32_t i = 0; i < box.width(); ++i) {
          const float p = part[i];
          if (!(p > 0.0F) || p >= 1.0F) continue;
          T* px = row + 4 * std::size_t{i};
          if (marks[i]) {
            px[3] = static_cast<T>(px[3] * p + 0.5F);
            continue;
          }
          const double cx = double(box.x0) + i + 0.5, cy = y + 0.5;
          double best = 2.25, u = 0, v = 0;  // within a pixel and a half
          for (const std::size_t k : near) {
            const Corner& a = *ring[k];
            const Corner& b = *ring[(k + 1) % ring.size()];
            const double dx = b.x - a.x, dy = b.y - a.y, len = dx * dx + dy * dy;
            const double t = len > 0 ? std::clamp(((cx - a.x) * dx + (cy - a.y) * dy) / len, 0.0, 1.0) : 0.0;
            const double ex = a.x + dx * t - cx, ey = a.y + dy * t - cy, off = ex * ex + ey * ey;
            if (off >= best) continue;
            best = off;
            u = a.u + (b.u - a.u) * t;
            v = a.v + (b.v - a.v) * t;
          }
          if (best < 2.25) sample(std::clamp(u, 0.0, 1.0), std::clamp(v, 0.0, 1.0), p, px);
        }
      }
    };
    // A large picture is drawn in bands of rows on several threads, each band drawing the cells
    // that reach it in the same order, so that the pixels are the same on any number.
    constexpr std::int64_t kBandRows = 64;
    const std::int64_t rows = box.y1 - box.y0;
    const std::size_t bands = std::uint64_t{box.width()} * box.height() < (std::uint64_t{1} << 20)
                                  ? 1
                                  : static_cast<std::size_t>((rows + kBandRows - 1) / kBandRows);
    core::in_parallel(bands, 0, [&](std::size_t band) {
      const std::int64_t from = bands == 1 ? box.y0 : box.y0 + static_cast<std::int64_t>(band) * kBandRows;
      const std::int64_t to = bands == 1 ? box.y1 : std::min(box.y1, from + kBandRows);
      std::vector<std::uint8_t> drawn(static_cast<std::size_t>(to - from) * box.width(), 0);
      for (const MeshPlan::Cell& c : plan.order) {
        if (c.bottom <= from || c.top >= to) continue;
        triangle(*c.tl, *c.tr, *c.br, c.flat, from, to, drawn.data());
        triangle(*c.tl, *c.br, *c.bl, c.flat, from, to, drawn.data());
      }
      edge(from, to, drawn.data());
    });
  };
  if (laid.depth() == 16) draw(Sampler<std::uint16_t>(laid));
  else draw(Sampler<std::uint8_t>(laid));
  return {box.x0, box.y0, std::move(out)};
}

}  // namespace layers
