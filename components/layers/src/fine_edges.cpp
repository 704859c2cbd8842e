#include "fine_edges.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "box_radii.hpp"

namespace layers::detail {

namespace {

// The piece from (x0, y0) to (x1, y1), the way out across it (nx, ny).
EdgePiece piece(float x0, float y0, float x1, float y1, float nx, float ny) {
  EdgePiece p;
  p.ax = x0, p.ay = y0, p.dx = x1 - x0, p.dy = y1 - y0, p.nx = nx, p.ny = ny;
  const float len = p.dx * p.dx + p.dy * p.dy;
  p.inv = len > 0 ? 1.0F / len : 0.0F;
  return p;
}

// The point of the piece nearest (x, y).
inline std::array<float, 2> nearest_point(const EdgePiece& s, float x, float y) {
  const float t = std::clamp(((x - s.ax) * s.dx + (y - s.ay) * s.dy) * s.inv, 0.0F, 1.0F);
  return {s.ax + t * s.dx, s.ay + t * s.dy};
}

// The squared distance from (x, y) to the piece.
inline float squared_distance_to(const EdgePiece& s, float x, float y) {
  const float ux = x - s.ax, uy = y - s.ay;
  const float t = std::clamp((ux * s.dx + uy * s.dy) * s.inv, 0.0F, 1.0F);
  const float ex = ux - t * s.dx, ey = uy - t * s.dy;
  return ex * ex + ey * ey;
}

// How far the edge of a half-plane lies from the centre of a unit square, along its outward unit
// normal (nx, ny), for the square to be covered `a` by it: the inverse of the area of the square on
// the inner side of a line, which grows as a square at either end and linearly between.
float edge_offset(float nx, float ny, float a) {
  float p = std::fabs(nx), q = std::fabs(ny);
  if (p < q) std::swap(p, q);
  if (q < 1e-6F) return (a - 0.5F) * p;
  const float corner = q / (2 * p);
  if (a < corner) return std::sqrt(2 * p * q * a) - (p + q) / 2;
  if (a > 1 - corner) return (p + q) / 2 - std::sqrt(2 * p * q * (1 - a));
  return (a - 0.5F) * p;
}

// The share of a unit square whose places lie at most `t` along a unit direction (nx, ny) from its
// centre: the area on the inner side of a line, as edge_offset inverts it.
float share_below(float nx, float ny, float t) {
  float p = std::fabs(nx), q = std::fabs(ny);
  if (p < q) std::swap(p, q);
  const float u = t + (p + q) / 2;
  if (u <= 0) return 0;
  if (u >= p + q) return 1;
  if (q < 1e-6F) return std::min(1.0F, u / p);
  if (u < q) return u * u / (2 * p * q);
  if (u > p) return 1 - (p + q - u) * (p + q - u) / (2 * p * q);
  return (u - q / 2) / p;
}

// Coverage of a pixel that counts as none, and as whole.
constexpr float kNone = 1.0F / 1024, kWhole = 1 - kNone;

// Whether pixel (x, y) of a plane of coverage `a(x, y)` is covered in part where a hard edge crosses
// it: the coverage changes by a third of its range or more from one pixel to the next.
template <class A>
bool hard_edge(const A& a, std::int64_t x, std::int64_t y) {
  const float v = a(x, y);
  if (!(v > kNone && v < kWhole)) return false;
  const float gx = (a(x + 1, y) - a(x - 1, y)) / 2, gy = (a(x, y + 1) - a(x, y - 1)) / 2;
  return gx * gx + gy * gy >= 1.0F / 9;
}

}  // namespace

FineDistances fine_distances(const float* cover, std::int64_t x0, std::int64_t y0, std::int64_t w, std::int64_t h, float limit,
                             float far, std::array<double, 2> resolution) {
  const auto n = static_cast<std::size_t>(std::max<std::int64_t>(0, w * h));
  FineDistances out;
  out.distance.resize(n), out.full.resize(n), out.nearest.assign(n, -1), out.corner.resize(n);
  if (n == 0) return out;
  const auto a = [&](std::int64_t x, std::int64_t y) {
    return x < 0 || y < 0 || x >= w || y >= h ? 0.0F : cover[static_cast<std::size_t>(y * w + x)];
  };
  // The work is done over blocks of pixels: those the edge crosses (a pixel covered in part, or
  // one covered a half or more beside one covered less), and those within the limit of them; every
  // other pixel lies far from the edge on its side.
  constexpr std::int64_t kBlock = FineDistances::kBlock;
  const std::int64_t bw = (w + kBlock - 1) / kBlock, bh = (h + kBlock - 1) / kBlock;
  std::vector<std::uint8_t> crossed(static_cast<std::size_t>(bw * bh)), near(crossed.size());
  out.blocks_across = bw;
  out.still.resize(crossed.size());
  {
    // A block (with the pixels about it) covered neither nowhere nor wholly throughout is crossed;
    // so is one covered anywhere at the plane's side.
    std::vector<float> lo(crossed.size(), 1.0F), hi(crossed.size(), 0.0F);
    for (std::int64_t y = 0; y < h; ++y) {
      const float* r = cover + y * w;
      for (std::int64_t bx = 0; bx < bw; ++bx) {
        const std::int64_t x0 = std::max<std::int64_t>(0, bx * kBlock - 1), x1 = std::min(w, bx * kBlock + kBlock + 1);
        float a0 = 1.0F, a1 = 0.0F;
        for (std::int64_t x = x0; x < x1; ++x) a0 = std::min(a0, r[x]), a1 = std::max(a1, r[x]);
        // The block the row is in, and the one above or below it whose edge it borders.
        const std::int64_t own = y / kBlock, other = y % kBlock == 0 ? own - 1 : y % kBlock == kBlock - 1 ? own + 1 : -1;
        for (const std::int64_t by : {own, other}) {
          if (by < 0 || by >= bh) continue;
          const auto i = static_cast<std::size_t>(by * bw + bx);
          lo[i] = std::min(lo[i], a0), hi[i] = std::max(hi[i], a1);
        }
      }
    }
    for (std::int64_t by = 0; by < bh; ++by)
      for (std::int64_t bx = 0; bx < bw; ++bx) {
        const auto i = static_cast<std::size_t>(by * bw + bx);
        const bool side = bx == 0 || by == 0 || bx + 1 == bw || by + 1 == bh;
        crossed[i] = hi[i] > kNone && (lo[i] < kWhole || side);
        out.still[i] = lo[i] != hi[i] ? 0 : hi[i] == 0.0F ? 1 : 2;
      }
  }
  const auto around = static_cast<std::int64_t>(std::ceil((limit + 2) / float(kBlock)));
  for (std::int64_t by = 0; by < bh; ++by)
    for (std::int64_t bx = 0; bx < bw; ++bx) {
      if (!crossed[static_cast<std::size_t>(by * bw + bx)]) continue;
      for (std::int64_t y = std::max<std::int64_t>(0, by - around); y <= std::min(bh - 1, by + around); ++y)
        std::fill_n(near.begin() + y * bw + std::max<std::int64_t>(0, bx - around), std::min(bw - 1, bx + around) - std::max<std::int64_t>(0, bx - around) + 1, 1);
    }
  out.far.resize(near.size());
  for (std::size_t i = 0; i < near.size(); ++i) out.far[i] = !near[i];
  // The runs of columns of a row of blocks that are `flags`, as [x0, x1) of pixels.
  const auto runs = [&](const std::vector<std::uint8_t>& flags, std::int64_t y, auto f) {
    const std::uint8_t* b = flags.data() + y / kBlock * bw;
    for (std::int64_t k = 0; k < bw;) {
      if (!b[k]) {
        ++k;
        continue;
      }
      std::int64_t e = k;
      while (e < bw && b[e]) ++e;
      f(k * kBlock, std::min(w, e * kBlock));
      k = e;
    }
  };
  // Which pixels a hard edge crosses, among those the blocks crossed hold.
  std::vector<std::uint8_t> hard_at(n);
  for (std::int64_t y = 0; y < h; ++y)
    runs(crossed, y, [&](std::int64_t xa, std::int64_t xb) {
      for (std::int64_t x = xa; x < xb; ++x) {
        const float v = cover[static_cast<std::size_t>(y * w + x)];
        if (v > kNone && v < kWhole) hard_at[static_cast<std::size_t>(y * w + x)] = hard_edge(a, x, y);
      }
    });
  const auto is_hard = [&](std::int64_t x, std::int64_t y) {
    return x >= 0 && y >= 0 && x < w && y < h && hard_at[static_cast<std::size_t>(y * w + x)];
  };
  // Each pixel's nearest piece and its squared distance, over a copy with a border of pixels that
  // hold none (read without bounds).
  const std::int64_t pw = w + 2;
  std::vector<std::int32_t> pb(static_cast<std::size_t>(pw * (h + 2)), -1);
  std::vector<float> pd(pb.size(), std::numeric_limits<float>::infinity());
  const auto slot = [&](std::int64_t x, std::int64_t y) { return static_cast<std::size_t>((y + 1) * pw + x + 1); };
  std::vector<EdgePiece>& pieces = out.pieces;
  // Where the full size's pixels wholly on one side of the edge find a piece, whose outward normal is
  // (nx, ny): the document pixels covered a half or more end on a whole document pixel of the axis
  // the normal lies nearest, where the piece keeps to one document pixel of it across its length.
  const auto moved = [&](EdgePiece& p, float nx, float ny) {
    const bool across = std::fabs(nx) >= std::fabs(ny);
    const double r = resolution[across ? 0 : 1], out_sign = (across ? nx : ny) >= 0 ? 1.0 : -1.0;
    const double mid = across ? p.ax + p.dx / 2 : p.ay + p.dy / 2, spread = std::fabs(across ? p.dx : p.dy) / r;
    if (!(r > 0) || spread >= 0.5) return;
    // The edge along the axis in document pixels, the document pixel it crosses and the part of it
    // the shape covers (the shape lies before the edge along the way out).
    const double origin = double(across ? x0 : y0), e = (mid + origin) / r;
    // A half to the rounding of the 8-bit alphas: the full size's (a document pixel covered a half
    // holds 128, and is covered) and this drawing's (a step of 1/255 of its pixel).
    const double k = std::floor(e), part = out_sign > 0 ? e - k : 1 - (e - k);
    const bool half = part >= 0.5 - 0.5 / 255 - 0.6 / 255 / r;
    const double end = out_sign > 0 ? (half ? k + 1 : k) : (half ? k : k + 1);
    p.moved = static_cast<float>((end - e) * r * out_sign * (1 - 2 * spread) * std::fabs(across ? nx : ny));
    // The document pixel the edge crosses, covered `part`, its centre 0.5 - part from the edge.
    p.axis = across ? 0 : 1;
    p.strip0 = static_cast<float>(k * r - origin), p.strip1 = static_cast<float>((k + 1) * r - origin);
    p.strip_cover = static_cast<float>(std::clamp(part, 0.0, 1.0));
    p.strip_d = static_cast<float>((0.5 - part) * r);
  };
  // Of each pixel a hard edge crosses, its own piece.
  std::vector<std::int32_t> own(n, -1);
  pieces.reserve(n / 8);
  // A piece held by pixel (x, y) (found where the full size's pixels find it, `sharp`).
  const auto seed = [&](std::int64_t x, std::int64_t y, EdgePiece p, bool sharp) {
    if (sharp) moved(p, p.nx, p.ny);
    const float d = squared_distance_to(p, float(x) + 0.5F, float(y) + 0.5F);
    pieces.push_back(p);
    const std::size_t i = slot(x, y);
    if (d < pd[i]) pd[i] = d, pb[i] = static_cast<std::int32_t>(pieces.size() - 1);
  };
  for (std::int64_t y = 0; y < h; ++y)
    runs(crossed, y, [&](std::int64_t xa, std::int64_t xb) {
      for (std::int64_t x = xa; x < xb; ++x) {
        const float v = cover[static_cast<std::size_t>(y * w + x)];
        const float cx = float(x) + 0.5F, cy = float(y) + 0.5F;
        if (hard_at[static_cast<std::size_t>(y * w + x)]) {
          // The way the coverage grows (Sobel), the edge square to it.
          const float gx = (a(x + 1, y - 1) + 2 * a(x + 1, y) + a(x + 1, y + 1)) - (a(x - 1, y - 1) + 2 * a(x - 1, y) + a(x - 1, y + 1));
          const float gy = (a(x - 1, y + 1) + 2 * a(x, y + 1) + a(x + 1, y + 1)) - (a(x - 1, y - 1) + 2 * a(x, y - 1) + a(x + 1, y - 1));
          const float g = std::sqrt(gx * gx + gy * gy);
          const float nx = g > 1e-6F ? -gx / g : 1.0F, ny = g > 1e-6F ? -gy / g : 0.0F;
          const float off = edge_offset(nx, ny, v);
          const float ex = cx + off * nx, ey = cy + off * ny;
          // The line through (ex, ey) along (-ny, nx), within the pixel.
          const float tx = -ny, ty = nx;
          float s0 = -2, s1 = 2;
          const auto clip = [&](float e, float t, float c) {
            if (std::fabs(t) < 1e-6F) return;
            float lo = (c - 0.5F - e) / t, hi = (c + 0.5F - e) / t;
            if (lo > hi) std::swap(lo, hi);
            s0 = std::max(s0, lo), s1 = std::min(s1, hi);
          };
          clip(ex, tx, cx);
          clip(ey, ty, cy);
          if (s0 > s1) s0 = s1 = 0;
          seed(x, y, piece(ex + s0 * tx, ey + s0 * ty, ex + s1 * tx, ey + s1 * ty, nx, ny), true);
          own[static_cast<std::size_t>(y * w + x)] = static_cast<std::int32_t>(pieces.size() - 1);
        } else if (v >= 0.5F && std::min(std::min(a(x - 1, y), a(x + 1, y)), std::min(a(x, y - 1), a(x, y + 1))) < 0.5F) {
          // The sides it shares with pixels covered less than a half, but for those a hard edge
          // crosses, held by both (a pixel keeps only the nearest of its pieces, and of a corner's
          // two sides either is). Between a pixel covered whole and one not covered at all the
          // edge lies there; between pixels of a soft shape, the side stands for where its coverage
          // passes a half, as the full size's pixels wholly on one side find it. The side towards
          // (dx, dy):
          const auto side = [&](int dx, int dy) {
            const std::int64_t qx = x + dx, qy = y + dy;
            const float q = a(qx, qy);
            if (q >= 0.5F || is_hard(qx, qy)) return;
            const float nx = float(dx), ny = float(dy);
            const float ax = cx + 0.5F * (dx != 0 ? nx : -1.0F), ay = cy + 0.5F * (dy != 0 ? ny : -1.0F);
            const EdgePiece p = piece(ax, ay, dx != 0 ? ax : cx + 0.5F, dy != 0 ? ay : cy + 0.5F, nx, ny);
            const bool sharp = v >= kWhole && q <= kNone;
            seed(x, y, p, sharp);
            if (qx >= 0 && qy >= 0 && qx < w && qy < h) seed(qx, qy, p, sharp);
          };
          side(-1, 0), side(1, 0), side(0, -1), side(0, 1);
        }
      }
    });
  // A corner: a pixel a hard edge crosses between two such pixels whose edges turn (their ways out
  // apart by more than 60 degrees) holds their edges carried on to where they meet, where that is
  // within it, instead of one straight piece across it.
  for (std::int64_t y = 0; y < h; ++y)
    runs(crossed, y, [&](std::int64_t xa, std::int64_t xb) {
      for (std::int64_t x = xa; x < xb; ++x) {
        const std::int32_t mine = own[static_cast<std::size_t>(y * w + x)];
        if (mine < 0) continue;
        std::array<std::int32_t, 8> around{};
        int count = 0;
        for (std::int64_t j = -1; j <= 1; ++j)
          for (std::int64_t i = -1; i <= 1; ++i) {
            const std::int64_t qx = x + i, qy = y + j;
            if ((i == 0 && j == 0) || qx < 0 || qy < 0 || qx >= w || qy >= h) continue;
            if (const std::int32_t k = own[static_cast<std::size_t>(qy * w + qx)]; k >= 0) around[static_cast<std::size_t>(count++)] = k;
          }
        float turn = 0.5F;
        std::int32_t first = -1, second = -1;
        for (int m = 0; m < count; ++m)
          for (int k = m + 1; k < count; ++k) {
            const EdgePiece& p = pieces[static_cast<std::size_t>(around[static_cast<std::size_t>(m)])];
            const EdgePiece& q = pieces[static_cast<std::size_t>(around[static_cast<std::size_t>(k)])];
            const float dot = p.nx * q.nx + p.ny * q.ny;
            if (dot < turn) turn = dot, first = around[static_cast<std::size_t>(m)], second = around[static_cast<std::size_t>(k)];
          }
        if (first < 0) continue;
        EdgePiece& p = pieces[static_cast<std::size_t>(first)];
        EdgePiece& q = pieces[static_cast<std::size_t>(second)];
        // Where the lines through them meet.
        const float det = p.dx * q.dy - p.dy * q.dx;
        if (std::fabs(det) < 1e-6F) continue;
        const float t = ((q.ax - p.ax) * q.dy - (q.ay - p.ay) * q.dx) / det;
        const float mx = p.ax + t * p.dx, my = p.ay + t * p.dy;
        if (std::fabs(mx - (float(x) + 0.5F)) > 0.55F || std::fabs(my - (float(y) + 0.5F)) > 0.55F) continue;
        // Each carried on from its end nearer the corner.
        for (EdgePiece* e : {&p, &q}) {
          const float sx = e->ax, sy = e->ay, ex = e->ax + e->dx, ey = e->ay + e->dy;
          const bool start = (sx - mx) * (sx - mx) + (sy - my) * (sy - my) < (ex - mx) * (ex - mx) + (ey - my) * (ey - my);
          const EdgePiece carried = start ? piece(mx, my, ex, ey, e->nx, e->ny) : piece(sx, sy, mx, my, e->nx, e->ny);
          e->ax = carried.ax, e->ay = carried.ay, e->dx = carried.dx, e->dy = carried.dy, e->inv = carried.inv;
        }
        // The pixel holds the nearer of the two.
        const std::size_t i = slot(x, y);
        const float cx = float(x) + 0.5F, cy = float(y) + 0.5F, dp = squared_distance_to(p, cx, cy), dq = squared_distance_to(q, cx, cy);
        pd[i] = std::min(dp, dq), pb[i] = dp <= dq ? first : second;
        (void)mine;
      }
    });
  // Pieces side by side along a straight edge, of one way out and alike in all the full size finds
  // of them, are one piece: each pixel takes the nearest of its neighbours' pieces, which along
  // such an edge are then one, measured once.
  std::vector<std::int32_t> lines;  // the pieces that stand for their lines
  {
    std::vector<std::int32_t> root(pieces.size());
    for (std::size_t k = 0; k < root.size(); ++k) root[k] = static_cast<std::int32_t>(k);
    const auto find = [&](std::int32_t k) {
      while (root[static_cast<std::size_t>(k)] != k) k = root[static_cast<std::size_t>(k)] = root[static_cast<std::size_t>(root[static_cast<std::size_t>(k)])];
      return k;
    };
    // Each group's stretch along its line (its tangent (-ny, nx)).
    std::vector<float> lo(pieces.size()), hi(pieces.size());
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      const EdgePiece& p = pieces[k];
      const float a = -p.ny * p.ax + p.nx * p.ay, b = -p.ny * (p.ax + p.dx) + p.nx * (p.ay + p.dy);
      lo[k] = std::min(a, b), hi[k] = std::max(a, b);
    }
    bool merged = false;
    const auto join = [&](std::int32_t i, std::int32_t j) {
      if (i < 0 || j < 0) return;
      const std::int32_t a = find(i), b = find(j);
      if (a == b) return;
      const EdgePiece &p = pieces[static_cast<std::size_t>(a)], &q = pieces[static_cast<std::size_t>(b)];
      if (p.nx != q.nx || p.ny != q.ny || p.moved != q.moved || p.axis != q.axis || p.strip0 != q.strip0 || p.strip1 != q.strip1 ||
          p.strip_cover != q.strip_cover || p.strip_d != q.strip_d)
        return;
      if (std::fabs((q.ax - p.ax) * p.nx + (q.ay - p.ay) * p.ny) > 1e-4F) return;
      const auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b);
      if (std::max(lo[ua], lo[ub]) > std::min(hi[ua], hi[ub]) + 1e-4F) return;
      root[ub] = a;
      lo[ua] = std::min(lo[ua], lo[ub]), hi[ua] = std::max(hi[ua], hi[ub]);
      merged = true;
    };
    for (std::int64_t y = 0; y < h; ++y)
      runs(crossed, y, [&](std::int64_t xa, std::int64_t xb) {
        for (std::int64_t x = xa; x < xb; ++x) {
          const std::size_t i = slot(x, y);
          join(pb[i], pb[i + 1]);
          join(pb[i], pb[i + static_cast<std::size_t>(pw)]);
        }
      });
    for (std::size_t k = 0; k < pieces.size(); ++k)
      if (root[k] == static_cast<std::int32_t>(k)) lines.push_back(static_cast<std::int32_t>(k));
    if (merged) {
      for (const std::int32_t line : lines) {
        const auto k = static_cast<std::size_t>(line);
        EdgePiece& p = pieces[k];
        const float tx = -p.ny, ty = p.nx, at = tx * p.ax + ty * p.ay;
        if (lo[k] == std::min(at, tx * (p.ax + p.dx) + ty * (p.ay + p.dy)) && hi[k] == std::max(at, tx * (p.ax + p.dx) + ty * (p.ay + p.dy)))
          continue;
        const float bx = p.ax - at * tx, by = p.ay - at * ty;  // where the line crosses its normal through the origin
        const EdgePiece whole = piece(bx + lo[k] * tx, by + lo[k] * ty, bx + hi[k] * tx, by + hi[k] * ty, p.nx, p.ny);
        p.ax = whole.ax, p.ay = whole.ay, p.dx = whole.dx, p.dy = whole.dy, p.inv = whole.inv;
      }
      for (std::int64_t y = 0; y < h; ++y)
        runs(crossed, y, [&](std::int64_t xa, std::int64_t xb) {
          for (std::int64_t x = xa; x < xb; ++x) {
            const std::size_t i = slot(x, y);
            if (pb[i] < 0) continue;
            pb[i] = find(pb[i]);
            pd[i] = squared_distance_to(pieces[static_cast<std::size_t>(pb[i])], float(x) + 0.5F, float(y) + 0.5F);
          }
        });
    }
  }
  const float reach = (limit + 1.5F) * (limit + 1.5F);
  // Where the pieces are few and long (a shape of straight sides), each is measured from every
  // pixel within the limit's reach of it, and a pixel holds the nearest of them all; else the
  // sweeps below carry each pixel's nearest piece to its neighbours. The first is taken where the
  // pixels the pieces reach (each piece's box) are fewer than twice those the sweeps go over.
  const float far_reach = limit + 1.5F;
  const auto reached = [&](const EdgePiece& p) {
    const float x0 = std::min(p.ax, p.ax + p.dx) - far_reach, x1 = std::max(p.ax, p.ax + p.dx) + far_reach;
    const float y0 = std::min(p.ay, p.ay + p.dy) - far_reach, y1 = std::max(p.ay, p.ay + p.dy) + far_reach;
    return std::array<std::int64_t, 4>{std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(x0 - 0.5F))),
                                       std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(y0 - 0.5F))),
                                       std::min<std::int64_t>(w, static_cast<std::int64_t>(std::floor(x1 - 0.5F)) + 1),
                                       std::min<std::int64_t>(h, static_cast<std::int64_t>(std::floor(y1 - 0.5F)) + 1)};
  };
  double splats = 0, swept = 0;
  for (const std::int32_t k : lines) {
    const auto b = reached(pieces[static_cast<std::size_t>(k)]);
    splats += double(std::max<std::int64_t>(0, b[2] - b[0])) * double(std::max<std::int64_t>(0, b[3] - b[1]));
  }
  for (const std::uint8_t f : near) swept += f ? double(kBlock * kBlock) : 0.0;
  const bool splatted = splats < 2 * swept;
  if (splatted) {
    for (const std::int32_t k : lines) {
      const EdgePiece& p = pieces[static_cast<std::size_t>(k)];
      const auto b = reached(p);
      for (std::int64_t y = b[1]; y < b[3]; ++y) {
        std::int32_t* to = pb.data() + slot(0, y);
        float* dd = pd.data() + slot(0, y);
        const float py = float(y) + 0.5F;
        for (std::int64_t x = b[0]; x < b[2]; ++x) {
          const float d = squared_distance_to(p, float(x) + 0.5F, py);
          if (d < dd[x] && d <= reach) dd[x] = d, to[x] = k;
        }
      }
    }
  }
  // The sweeps: each pixel takes the nearest of the pieces its neighbours are nearest to, in two
  // sweeps each way (the eight neighbours), as far as the limit reaches.
  // Row y's pixels, forward or back, each taking the pieces of the neighbours `from` (offsets in
  // the copy).
  const auto sweep = [&](std::int64_t y, bool forward, const auto& from) {
    std::int32_t* b = pb.data() + slot(0, y);
    float* dd = pd.data() + slot(0, y);
    const float py = float(y) + 0.5F;
    runs(near, y, [&](std::int64_t xa, std::int64_t xb) {
      for (std::int64_t k = xa; k < xb; ++k) {
        const std::int64_t x = forward ? k : xb - 1 - (k - xa);
        const float px = float(x) + 0.5F;
        std::int32_t seen = -1;
        for (const std::int64_t o : from) {
          const std::int32_t q = b[x + o];
          if (q < 0 || q == b[x] || q == seen) continue;
          seen = q;
          const float d = squared_distance_to(pieces[static_cast<std::size_t>(q)], px, py);
          if (d < dd[x] && d <= reach) dd[x] = d, b[x] = q;
        }
      }
    });
  };
  const std::array<std::int64_t, 4> above{-1, -pw - 1, -pw, -pw + 1}, below{1, pw + 1, pw, pw - 1};
  const std::array<std::int64_t, 1> before{-1}, after{1};
  for (std::int64_t y = 0; y < h && !splatted; ++y) {
    sweep(y, true, above);
    sweep(y, false, after);
  }
  for (std::int64_t y = h - 1; y >= 0 && !splatted; --y) {
    sweep(y, false, below);
    sweep(y, true, before);
  }
  // The distances; a soft shape's pixel covered in part is the document pixels it covers, each as
  // far from the edge as the full size takes such a pixel: a half less its coverage, of a document
  // pixel.
  const auto r = static_cast<float>((resolution[0] + resolution[1]) / 2);
  std::vector<std::int32_t>& best = out.nearest;
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      const auto i = static_cast<std::size_t>(y * w + x);
      out.distance[i] = out.full[i] = cover[i] >= 0.5F ? -far : far;
    }
    runs(near, y, [&](std::int64_t xa, std::int64_t xb) {
      for (std::int64_t x = xa; x < xb; ++x) {
        const auto i = static_cast<std::size_t>(y * w + x);
        const std::size_t j = slot(x, y);
        const float v = cover[i];
        if (pd[j] <= limit * limit) {
          const float d = std::sqrt(pd[j]);
          best[i] = pb[j];
          out.distance[i] = v >= 0.5F ? -d : d;
          out.full[i] = out.distance[i] - pieces[static_cast<std::size_t>(pb[j])].moved;
        }
        if (v > kNone && v < kWhole && !hard_at[i]) out.distance[i] = out.full[i] = (0.5F - v) * r;
      }
    });
  }
  // The pixels near the edge by a corner of it: the pieces nearest them and their neighbours turn.
  for (std::int64_t y = 0; y < h; ++y)
    runs(crossed, y, [&](std::int64_t xa, std::int64_t xb) {
      for (std::int64_t x = xa; x < xb; ++x) {
        const std::size_t j = slot(x, y);
        if (pb[j] < 0 || pd[j] > 4) continue;
        const EdgePiece& p = pieces[static_cast<std::size_t>(pb[j])];
        for (const std::int64_t o : {-pw, std::int64_t{-1}, std::int64_t{1}, pw}) {
          const std::int32_t q = pb[j + o];
          if (q < 0 || q == pb[j]) continue;
          const EdgePiece& e = pieces[static_cast<std::size_t>(q)];
          if (p.nx * e.nx + p.ny * e.ny < 0.96F) {
            out.corner[static_cast<std::size_t>(y * w + x)] = 1;
            break;
          }
        }
      }
    });
  return out;
}

namespace {

// Whether every block of `flags` over the pixels [x0, x1) × [y0, y1) of a plane w × h holds one of
// `wanted` (those outside the plane then count when `outside` says).
template <class Wanted>
bool blocks_over(const std::vector<std::uint8_t>& flags, std::int64_t across, std::int64_t w, std::int64_t h, std::int64_t x0,
                 std::int64_t y0, std::int64_t x1, std::int64_t y1, bool outside, const Wanted& wanted) {
  if (x0 >= x1 || y0 >= y1) return true;
  if ((x0 < 0 || y0 < 0 || x1 > w || y1 > h) && !outside) return false;
  x0 = std::max<std::int64_t>(0, x0), y0 = std::max<std::int64_t>(0, y0), x1 = std::min(w, x1), y1 = std::min(h, y1);
  if (x0 >= x1 || y0 >= y1) return true;
  constexpr std::int64_t k = FineDistances::kBlock;
  for (std::int64_t by = y0 / k; by <= (y1 - 1) / k; ++by)
    for (std::int64_t bx = x0 / k; bx <= (x1 - 1) / k; ++bx)
      if (!wanted(flags[static_cast<std::size_t>(by * across + bx)])) return false;
  return true;
}

}  // namespace

bool FineEdges::far_over(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) const {
  return blocks_over(d_.far, d_.blocks_across, w_, h_, x0 - x0_, y0 - y0_, x1 - x0_, y1 - y0_, true,
                     [](std::uint8_t f) { return f != 0; });
}

bool FineEdges::still_over(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) const {
  // Blocks side by side that are each one value are the same one: they share the pixels between.
  // Beyond the box there is none, so a box reaching past it holds none throughout.
  const bool past = x0 - 1 < x0_ || y0 - 1 < y0_ || x1 + 1 > x0_ + w_ || y1 + 1 > y0_ + h_;
  return blocks_over(d_.still, d_.blocks_across, w_, h_, x0 - x0_, y0 - y0_, x1 - x0_, y1 - y0_, true,
                     [past](std::uint8_t f) { return past ? f == 1 : f != 0; });
}

std::int32_t FineEdges::nearest(std::int64_t x, std::int64_t y) const {
  return within(x, y) ? d_.nearest[static_cast<std::size_t>((y - y0_) * w_ + (x - x0_))] : -1;
}

float FineEdges::distance_at(double x, double y, bool full) const {
  const std::vector<float>& p = full ? d_.full : d_.distance;
  const double gx = x - 0.5, gy = y - 0.5;
  const auto i = static_cast<std::int64_t>(std::floor(gx)), j = static_cast<std::int64_t>(std::floor(gy));
  const auto u = static_cast<float>(gx - double(i)), v = static_cast<float>(gy - double(j));
  float q[4];
  if (within(i, j) && within(i + 1, j + 1)) {
    // The four within the box: read side by side.
    const float lim = limit_ + 1;
    const float* r = p.data() + (j - y0_) * w_ + (i - x0_);
    q[0] = std::clamp(r[0], -lim, lim), q[1] = std::clamp(r[1], -lim, lim);
    q[2] = std::clamp(r[w_], -lim, lim), q[3] = std::clamp(r[w_ + 1], -lim, lim);
  } else {
    q[0] = at(p, i, j), q[1] = at(p, i + 1, j), q[2] = at(p, i, j + 1), q[3] = at(p, i + 1, j + 1);
  }
  const float top = q[0] * (1 - u) + q[1] * u, bottom = q[2] * (1 - u) + q[3] * u;
  return top * (1 - v) + bottom * v;
}

namespace {

// A sample at (px, py) of a plane within the strip of the document pixel its nearest piece crosses:
// covered and measured as the full size covers and measures that pixel.
void in_strip(const EdgePiece& p, float px, float py, FineEdges::Sample& o) {
  if (p.axis < 0) return;
  const float along = p.axis == 0 ? px : py;
  if (along < p.strip0 || along >= p.strip1) return;
  o.inside = p.strip_cover;
  o.full = p.strip_d;
}

}  // namespace

void FineEdges::samples(std::int64_t x, std::int64_t y, Samples& s) const {
  s.count = 0;
  const float a = cover(x, y);
  const bool soft = a > kNone && a < kWhole && !hard(x, y);
  const float centre = at(d_.distance, x, y), full = at(d_.full, x, y);
  if (soft) {
    s.count = 1;
    Sample& o = s.at[0];
    o = Sample{};
    o.d = centre, o.full = full, o.width = resolution_, o.inside = a;
    return;
  }
  const bool inside_box = x >= x0_ && y >= y0_ && x < x0_ + w_ && y < y0_ + h_;
  const bool corner = inside_box && d_.corner[static_cast<std::size_t>((y - y0_) * w_ + (x - x0_))];
  // By a corner, the pieces nearest the pixel and its neighbours.
  std::array<std::int32_t, 9> near{};
  int count = 0;
  for (std::int64_t j = -1; j <= 1 && corner; ++j)
    for (std::int64_t i = -1; i <= 1; ++i) {
      const std::int32_t k = nearest(x + i, y + j);
      if (k >= 0 && std::find(near.begin(), near.begin() + count, k) == near.begin() + count) near[static_cast<std::size_t>(count++)] = k;
    }
  if (!corner || count == 0) {
    // Slices across the pixel along the way out (the distances' slope there), each the part of
    // the pixel's area between its sides.
    float nx = at(d_.distance, x + 1, y) - at(d_.distance, x - 1, y), ny = at(d_.distance, x, y + 1) - at(d_.distance, x, y - 1);
    const float g = std::sqrt(nx * nx + ny * ny);
    if (g > 1e-6F) nx /= g, ny /= g;
    else nx = 1, ny = 0;
    constexpr int kSlices = 8;
    const float width = std::fabs(nx) + std::fabs(ny), slice = width / kSlices;
    const std::int32_t own = nearest(x, y);
    const EdgePiece* by = own >= 0 ? &d_.pieces[static_cast<std::size_t>(own)] : nullptr;
    // The strip of the document pixel the edge crosses, as places along the way out from the
    // centre: the part of each slice within it is a sample of its own, covered and measured as the
    // full size covers and measures that pixel.
    float strip0 = 0, strip1 = 0;
    if (by && by->axis >= 0) {
      const float along = by->axis == 0 ? nx : ny, centre_at = by->axis == 0 ? float(x - x0_) + 0.5F : float(y - y0_) + 0.5F;
      if (std::fabs(along) > 0.5F) {
        strip0 = (by->strip0 - centre_at) / along, strip1 = (by->strip1 - centre_at) / along;
        if (strip0 > strip1) std::swap(strip0, strip1);
      }
    }
    const auto add = [&](float u, float wide, float weight) {
      Sample& o = s.at[static_cast<std::size_t>(s.count++)];
      o.x = u * nx, o.y = u * ny, o.d = centre + u, o.full = full + u, o.nx = nx, o.ny = ny, o.width = wide, o.weight = weight;
      o.inside = std::clamp(0.5F - o.d / wide, 0.0F, 1.0F);
      return &o;
    };
    const auto area = [&](float a, float b) { return share_below(nx, ny, b) - share_below(nx, ny, a); };
    // The share of the pixel below each slice's side.
    std::array<float, kSlices + 1> below{};
    for (int k = 0; k <= kSlices; ++k) below[static_cast<std::size_t>(k)] = share_below(nx, ny, float(k) * slice - width / 2);
    for (int k = 0; k < kSlices; ++k) {
      const float lo = float(k) * slice - width / 2, hi = lo + slice;
      const float whole = below[static_cast<std::size_t>(k + 1)] - below[static_cast<std::size_t>(k)];
      const float a0 = std::max(lo, strip0), a1 = std::min(hi, strip1);
      if (a1 - a0 <= 1e-6F) {
        add((lo + hi) / 2, slice, whole);
        continue;
      }
      const float part = area(a0, a1);
      Sample* o = add((a0 + a1) / 2, a1 - a0, part);
      o->inside = by->strip_cover, o->full = by->strip_d;
      if (slice - (a1 - a0) > 1e-6F) add(a0 - lo > hi - a1 ? (lo + a0) / 2 : (a1 + hi) / 2, slice - (a1 - a0), whole - part);
    }
    return;
  }
  // A grid of 6 x 6 over the pixel, each sample at its distance to the nearest of those pieces, on
  // the side of it the piece's way out tells.
  constexpr int kGrid = 6;
  s.count = kGrid * kGrid;
  const float lx = float(x - x0_) + 0.5F, ly = float(y - y0_) + 0.5F;
  for (int j = 0; j < kGrid; ++j)
    for (int i = 0; i < kGrid; ++i) {
      Sample& o = s.at[static_cast<std::size_t>(j * kGrid + i)];
      o.weight = 1;
      o.x = (float(i) + 0.5F) / kGrid - 0.5F, o.y = (float(j) + 0.5F) / kGrid - 0.5F;
      const float px = lx + o.x, py = ly + o.y;
      float best = std::numeric_limits<float>::infinity();
      const EdgePiece* by = nullptr;
      std::array<float, 2> at_point{};
      for (int m = 0; m < count; ++m) {
        const EdgePiece& p = d_.pieces[static_cast<std::size_t>(near[static_cast<std::size_t>(m)])];
        const auto q = nearest_point(p, px, py);
        const float dd = (q[0] - px) * (q[0] - px) + (q[1] - py) * (q[1] - py);
        if (dd < best) best = dd, by = &p, at_point = q;
      }
      const float dist = std::sqrt(best);
      const float side = (px - at_point[0]) * by->nx + (py - at_point[1]) * by->ny;
      o.d = side < 0 ? -dist : dist;
      o.full = o.d - by->moved;
      if (dist > 1e-6F) o.nx = (px - at_point[0]) / dist * (side < 0 ? -1.0F : 1.0F), o.ny = (py - at_point[1]) / dist * (side < 0 ? -1.0F : 1.0F);
      else o.nx = by->nx, o.ny = by->ny;
      o.width = (std::fabs(o.nx) + std::fabs(o.ny)) / kGrid;
      o.inside = std::clamp(0.5F - o.d / o.width, 0.0F, 1.0F);
      in_strip(*by, px, py, o);
    }
}

void EdgeProfile::average(const std::vector<double>& widths) {
  // Each box the mean of the entries within its width either way (those past the ends held at the
  // ends' values): running sums of the table.
  const auto size = static_cast<std::int64_t>(values_.size());
  if (size == 0) return;
  std::vector<double> sums(values_.size() + 1);
  std::vector<float> next(values_.size());
  for (const double b : widths) {
    const auto k = static_cast<std::int64_t>(std::lround(b / 2 / step_));
    if (k <= 0) continue;
    sums[0] = 0;
    for (std::size_t i = 0; i < values_.size(); ++i) sums[i + 1] = sums[i] + values_[i];
    const double first = values_.front(), last = values_.back();
    for (std::int64_t i = 0; i < size; ++i) {
      const std::int64_t lo = i - k, hi = i + k + 1;
      double sum = sums[static_cast<std::size_t>(std::clamp<std::int64_t>(hi, 0, size))] -
                   sums[static_cast<std::size_t>(std::clamp<std::int64_t>(lo, 0, size))];
      if (lo < 0) sum += double(-lo) * first;
      if (hi > size) sum += double(hi - size) * last;
      next[static_cast<std::size_t>(i)] = static_cast<float>(sum / double(2 * k + 1));
    }
    values_.swap(next);
  }
}

float EdgeProfile::operator()(double x) const {
  const double at = (x - from_) * per_step_;
  if (!(at > 0)) return values_.front();
  if (at >= double(values_.size() - 1)) return values_.back();
  const auto k = static_cast<std::size_t>(at);
  const auto f = static_cast<float>(at - double(k));
  return values_[k] + (values_[k + 1] - values_[k]) * f;
}

std::vector<double> blur_boxes(double sigma) {
  std::vector<double> out;
  if (sigma > 0)
    for (const std::int64_t r : box_radii(sigma)) out.push_back(double(2 * r + 1));
  return out;
}

namespace {

// A step (1 before 0, 0 after) over the reach of the boxes, averaged by them.
EdgeProfile averaged_step(std::vector<double> boxes) {
  double reach = 1;
  for (const double b : boxes) reach += b / 2;
  constexpr int kSteps = 2048;
  const double step = 2 * reach / kSteps;
  std::vector<float> v(kSteps + 1);
  for (int i = 0; i <= kSteps; ++i) v[static_cast<std::size_t>(i)] = -reach + i * step < 0 ? 1.0F : 0.0F;
  EdgeProfile p(-reach, step, std::move(v));
  p.average(boxes);
  return p;
}

std::vector<double> with(std::vector<double> v, double w) {
  v.push_back(w);
  return v;
}

}  // namespace

BlurredStep::BlurredStep(double sigma, double scale, double width)
    : scale_(scale), profile_(averaged_step(with(blur_boxes(sigma), width / scale))) {}

}  // namespace layers::detail
