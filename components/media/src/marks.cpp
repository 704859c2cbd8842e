/*
 * Turns user marks (rectangles, pins and brush strokes) into coloured outlines on a picture or
 * into single-channel masks, and checks, scales, combines and encodes those. Marks hold fractions
 * of the picture, which become pixels only when drawn. Masks come from one rasteriser, which can
 * draw into a whole mask or into a window of it; the coverage measurement uses the window to avoid
 * a full-size mask. The drawing functions do not validate marks themselves, so is_valid_mark is
 * the place where ranges are enforced.
 */
#include "media/marks.hpp"

#include <algorithm>
#include <cmath>

#include "core/text.hpp"
#include "media/codec.hpp"

namespace media {

namespace {

constexpr MarkColor kColors[6] = {
    {"red", {230, 30, 30}},     {"blue", {30, 90, 230}},     {"green", {20, 170, 60}},
    {"yellow", {240, 200, 0}},  {"magenta", {210, 40, 200}}, {"cyan", {0, 190, 210}},
};

bool in01(float v) { return std::isfinite(v) && v >= 0.0F && v <= 1.0F; }
bool within(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

// The limit counts Unicode scalars, not bytes, and the encoding is checked before they are
// counted.
bool note_ok(const std::string& note) { return core::is_valid_utf8(note) && core::scalar_count(note) <= 200; }

using FracBox = MarkBox;

FracBox bounding_box(const Mark& m) { return mark_bounds(m); }

// The smallest box around a brush's points (at least one), in fractions of the picture.
struct PointsBox {
  float minx, miny, maxx, maxy;
};
PointsBox points_box(const BrushMark& b) {
  // Starting from the first point, not from zero, keeps the origin out of the box.
  PointsBox e{b.points[0][0], b.points[0][1], b.points[0][0], b.points[0][1]};
  for (const auto& q : b.points) {
    e.minx = std::min(e.minx, q[0]);
    e.maxx = std::max(e.maxx, q[0]);
    e.miny = std::min(e.miny, q[1]);
    e.maxy = std::max(e.maxy, q[1]);
  }
  return e;
}

// A part of a W × H mask: `mask` holds the pixels from (x0, y0) on.
struct Area {
  Image& mask;
  // The size of the whole picture, not of `mask`: fractions are scaled by it, so a window gets the
  // same pixels as a full mask would.
  float W, H;
  std::int64_t x0 = 0, y0 = 0;
};

// Centre and radius are in picture pixels; the area's origin is subtracted only when a pixel is
// written. A pixel counts when its centre lies within the radius: centre 10.5 and radius 1 scan
// columns 9 to 11, and in the middle row all three are set.
void disc(const Area& a, float cx, float cy, float r) {
  const std::int64_t right = a.x0 + a.mask.width(), bottom = a.y0 + a.mask.height();
  const std::int64_t x0 = std::max<std::int64_t>(a.x0, static_cast<std::int64_t>(std::floor(cx - r)));
  const std::int64_t x1 = std::min<std::int64_t>(right, static_cast<std::int64_t>(std::ceil(cx + r)));
  const std::int64_t y0 = std::max<std::int64_t>(a.y0, static_cast<std::int64_t>(std::floor(cy - r)));
  const std::int64_t y1 = std::min<std::int64_t>(bottom, static_cast<std::int64_t>(std::ceil(cy + r)));
  for (std::int64_t j = y0; j < y1; ++j)
    for (std::int64_t i = x0; i < x1; ++i) {
      const float dx = static_cast<float>(i) + 0.5F - cx, dy = static_cast<float>(j) + 0.5F - cy;
      if (dx * dx + dy * dy <= r * r)
        a.mask.at(static_cast<std::uint32_t>(i - a.x0), static_cast<std::uint32_t>(j - a.y0))[0] = 255;
    }
}

// A pin's size is its radius as a share of the width, while a brush's size is its diameter. At
// width 1000 a size of 0.02 gives a pin radius of 20 but a brush radius of 10. The minimum of one
// pixel keeps tiny marks visible.
float pin_radius(const PinMark& p, float W) { return std::max(1.0F, p.size * W); }
float brush_radius(const BrushMark& b, float W) { return std::max(1.0F, b.size * W / 2); }

void rasterise(const Area& a, const Mark& m) {
  const float W = a.W, H = a.H;
  if (const auto* r = std::get_if<RectMark>(&m)) {
    const std::int64_t right = a.x0 + a.mask.width(), bottom = a.y0 + a.mask.height();
    // Rounding down at the start and up at the end includes pixels the rectangle only partly
    // touches: from 10.1 to 30.1 it fills columns 10 to 30.
    const std::int64_t x0 = std::max<std::int64_t>(a.x0, saturate_u32(std::floor(r->x * W)));
    const std::int64_t y0 = std::max<std::int64_t>(a.y0, saturate_u32(std::floor(r->y * H)));
    const std::int64_t x1 = std::min<std::int64_t>(right, saturate_u32(std::ceil((r->x + r->w) * W)));
    const std::int64_t y1 = std::min<std::int64_t>(bottom, saturate_u32(std::ceil((r->y + r->h) * H)));
    for (std::int64_t y = y0; y < y1; ++y)
      for (std::int64_t x = x0; x < x1; ++x)
        a.mask.at(static_cast<std::uint32_t>(x - a.x0), static_cast<std::uint32_t>(y - a.y0))[0] = 255;
    return;
  }
  if (const auto* p = std::get_if<PinMark>(&m)) {
    disc(a, p->x * W, p->y * H, pin_radius(*p, W));
    return;
  }
  const auto& b = std::get<BrushMark>(m);
  if (b.points.empty()) return;
  const float r0 = b.size * W / 2;
  // Discs half a radius apart overlap enough to read as one stroke: a radius of 10 and a segment
  // of 50 pixels give 10 steps of 5.
  const float spacing = std::max(1.0F, r0 / 2);
  const float r = brush_radius(b, W);
  float px = b.points[0][0] * W, py = b.points[0][1] * H;
  // Drawn before the loop so that a stroke of a single point still leaves a mark.
  disc(a, px, py, r);
  for (std::size_t i = 1; i < b.points.size(); ++i) {
    const float qx = b.points[i][0] * W, qy = b.points[i][1] * H;
    const float d = std::hypot(qx - px, qy - py);
    const float steps = std::ceil(d / spacing);
    // A stroke longer than the picture needs at most a few discs per pixel of it.
    const auto n = static_cast<std::uint32_t>(std::min(steps, 4.0F * (W + H) + 4.0F));
    // Two equal points in a row give n = 0, so the loop is skipped and the division by n never
    // happens. The last step, t = 1, lands on the segment's end, where the next segment starts.
    for (std::uint32_t k = 1; k <= n; ++k) {
      const float t = static_cast<float>(k) / static_cast<float>(n);
      disc(a, px + t * (qx - px), py + t * (qy - py), r);
    }
    px = qx;
    py = qy;
  }
}

// The pixels of a W × H picture a mark may cover: [x0, x1) × [y0, y1), inside the picture, with a
// pixel to spare around the discs.
struct PixelSpan {
  std::int64_t x0, y0, x1, y1;
};
// Must contain every pixel rasterise can set for the same mark, or mark_coverage would lose part
// of it; both therefore take their radii from the same helpers. A pin at x = 50 with radius 5
// spans columns 44 to 56, the end excluded.
PixelSpan mark_pixels(const Mark& m, float W, float H) {
  float l, t, r, b;
  if (const auto* k = std::get_if<RectMark>(&m)) {
    l = std::floor(k->x * W), t = std::floor(k->y * H), r = std::ceil((k->x + k->w) * W), b = std::ceil((k->y + k->h) * H);
  } else if (const auto* p = std::get_if<PinMark>(&m)) {
    const float rad = pin_radius(*p, W);
    l = p->x * W - rad, r = p->x * W + rad, t = p->y * H - rad, b = p->y * H + rad;
  } else {
    const auto& s = std::get<BrushMark>(m);
    if (s.points.empty()) return {0, 0, 0, 0};
    const float rad = brush_radius(s, W);
    const PointsBox e = points_box(s);
    l = e.minx * W - rad, r = e.maxx * W + rad, t = e.miny * H - rad, b = e.maxy * H + rad;
  }
  const auto clamp = [](float v, float hi) {
    // Written as a negation so that NaN also becomes 0. Large values are cut to hi before the
    // cast, as converting a float beyond the integer's range is undefined.
    if (!(v > 0.0F)) return std::int64_t{0};
    return v >= hi ? static_cast<std::int64_t>(hi) : static_cast<std::int64_t>(v);
  };
  const PixelSpan s{clamp(std::floor(l) - 1, W), clamp(std::floor(t) - 1, H), clamp(std::ceil(r) + 1, W),
                    clamp(std::ceil(b) + 1, H)};
  // A span empty along either axis becomes all zeros, which lets the caller test x alone.
  return s.x1 > s.x0 && s.y1 > s.y0 ? s : PixelSpan{0, 0, 0, 0};
}

}  // namespace

// The box is in fractions and knows no picture size, so a pin's or brush's size counts as a share
// of the width across and of the height down.
MarkBox mark_bounds(const Mark& m) noexcept {
  if (const auto* r = std::get_if<RectMark>(&m)) return {r->x, r->y, r->w, r->h};
  if (const auto* p = std::get_if<PinMark>(&m)) {
    const float l = std::max(0.0F, p->x - p->size), t = std::max(0.0F, p->y - p->size);
    const float r = std::min(1.0F, p->x + p->size), b = std::min(1.0F, p->y + p->size);
    return {l, t, std::max(0.0F, r - l), std::max(0.0F, b - t)};
  }
  const auto& b = std::get<BrushMark>(m);
  // An empty box at the far corner. In draw_marks its left edge comes out as W and its right edge
  // as W - 1, so a brush without points is skipped.
  if (b.points.empty()) return {1, 1, 0, 0};
  const float half = b.size / 2;
  const auto [minx, miny, maxx, maxy] = points_box(b);
  const float l = std::max(0.0F, std::min(1.0F, minx - half)), r = std::min(1.0F, std::max(0.0F, maxx + half));
  const float t = std::max(0.0F, std::min(1.0F, miny - half)), bo = std::min(1.0F, std::max(0.0F, maxy + half));
  return {l, t, std::max(0.0F, r - l), std::max(0.0F, bo - t)};
}

// Colours repeat after six marks: index 6 is red again.
const MarkColor& mark_color(std::size_t index) noexcept { return kColors[index % 6]; }

bool is_valid_mark(const Mark& m) noexcept {
  if (const auto* r = std::get_if<RectMark>(&m)) {
    // The slack of 0.0001 admits rectangles that end at the picture's edge but whose float sum
    // lands just above 1.
    return note_ok(r->note) && in01(r->x) && in01(r->y) && in01(r->w) && in01(r->h) && r->w >= 0.005F &&
           r->h >= 0.005F && r->x + r->w <= 1.0001F && r->y + r->h <= 1.0001F;
  }
  if (const auto* p = std::get_if<PinMark>(&m)) {
    return note_ok(p->note) && in01(p->x) && in01(p->y) && within(p->size, 0.005F, 0.3F);
  }
  const auto& b = std::get<BrushMark>(m);
  // Points are counted before they are walked, so an overlong stroke is refused without a look at
  // its coordinates.
  if (!note_ok(b.note) || b.points.empty() || b.points.size() > 2000 || !within(b.size, 0.002F, 0.3F)) return false;
  return std::all_of(b.points.begin(), b.points.end(), [](const auto& p) { return in01(p[0]) && in01(p[1]); });
}

Image draw_marks(Image rgba, const std::vector<Mark>& marks) {
  Image out = convert(std::move(rgba), 4);
  const std::uint32_t W = out.width(), H = out.height();
  // Without this return, W - 1 and H - 1 below would wrap.
  if (W == 0 || H == 0) return out;
  // The outline is 1/200 of the shorter side thick, and at least 2 pixels: 1600 × 1000 gives 5.
  const auto t = static_cast<std::uint32_t>(std::max(2.0F, std::round(static_cast<float>(std::min(W, H)) / 200.0F)));
  for (std::size_t k = 0; k < marks.size(); ++k) {
    const FracBox b = bounding_box(marks[k]);
    const std::uint32_t left = saturate_u32(std::floor(b.x * static_cast<float>(W)));
    const std::uint32_t top = saturate_u32(std::floor(b.y * static_cast<float>(H)));
    const std::uint32_t right = std::min(W - 1, saturate_u32(std::floor((b.x + b.w) * static_cast<float>(W))));
    const std::uint32_t bottom = std::min(H - 1, saturate_u32(std::floor((b.y + b.h) * static_cast<float>(H))));
    if (bottom < top || right < left) continue;
    // The colour follows the mark's place in the list, so a skipped mark still uses up its colour
    // and later ones keep theirs.
    const Rgb c = mark_color(k).rgb;
    for (std::uint32_t j = top; j <= bottom; ++j) {
      // Adding t to j, not subtracting it from bottom, avoids an unsigned wrap on small boxes, and
      // 64 bits keep the sums exact. With top 10, bottom 30 and t = 2 the full rows are 10, 11, 29
      // and 30.
      const bool band = std::uint64_t{j} < std::uint64_t{top} + t || std::uint64_t{j} + t > bottom;
      for (std::uint32_t i = left; i <= right; ++i) {
        if (!band && !(std::uint64_t{i} < std::uint64_t{left} + t || std::uint64_t{i} + t > right)) continue;
        std::uint8_t* p = out.at(i, j);
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = 255;
      }
    }
  }
  return out;
}

// Overlapping marks form a union, since rasterise only ever writes 255. A feather of zero, below
// zero or NaN returns the hard mask.
Image render_mark_mask(const std::vector<Mark>& marks, std::uint32_t width, std::uint32_t height, float feather) {
  Image mask(std::max<std::uint32_t>(1, width), std::max<std::uint32_t>(1, height), 1);
  const Area whole{mask, static_cast<float>(mask.width()), static_cast<float>(mask.height())};
  for (const auto& m : marks) rasterise(whole, m);
  if (!(feather > 0.0F)) return mask;
  const float sigma = feather / 2.0F;
  Image grown = gaussian_blur(mask, sigma);
  // Everything the first blur reached becomes solid, which widens the marks. The second blur is
  // then centred on this wider edge and not on the marks' own, so softening eats less into what
  // was marked.
  for (std::size_t i = 0; i < grown.size_bytes(); ++i) grown.data()[i] = grown.data()[i] != 0 ? 255 : 0;
  return gaussian_blur(grown, sigma);
}

Image subtract_mask(const Image& a, const Image& b) {
  Image out = a;
  const std::uint32_t w = std::min(a.width(), b.width()), h = std::min(a.height(), b.height());
  // Any nonzero value in `b` clears the pixel fully, so the faint rim of a feathered mask removes
  // as much as its core. Where `b` does not reach, `a` stays as it was.
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      if (b.at(x, y)[0] != 0) out.at(x, y)[0] = 0;
  return out;
}

Image fit_mask_to_canvas(const Image& mask, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  a = std::max<std::uint32_t>(a, 1);
  b = std::max<std::uint32_t>(b, 1);
  const std::uint64_t cw = std::max<std::uint32_t>(c, 1), ch = std::max<std::uint32_t>(d, 1);
  std::uint64_t w, h;
  // Fits a cw × ch shape into a × b, comparing the proportions by cross products so that no
  // fraction is lost. For a 100 × 100 target and a 200 × 100 canvas, 10000 < 20000, so w = 100 and
  // h = (10000 + 100) / 200 = 50, placed at y = 25. The rest of the output is not painted.
  if (ch * a < cw * b) {
    w = a;
    h = std::clamp<std::uint64_t>((ch * a + cw / 2) / cw, 1, b);
  } else {
    h = b;
    w = std::clamp<std::uint64_t>((cw * b + ch / 2) / ch, 1, a);
  }
  const auto place = [](double room, double side) {
    return static_cast<std::int64_t>(std::min(room - side, std::max(0.0, std::round(room / 2 - side / 2))));
  };
  const std::int64_t x = place(a, static_cast<double>(w));
  const std::int64_t y = place(b, static_cast<double>(h));
  Image out(a, b, 1);
  if (mask.empty()) return out;
  paste(out, resize_mask(mask, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)), x, y);
  return out;
}

Image resize_mask(const Image& mask, std::uint32_t width, std::uint32_t height) {
  // Triangle weights are never negative, so edges get no ringing, as Lanczos3 would give them.
  return resize(mask.channels() == 1 ? mask : convert(mask, 1), width, height, Filter::Triangle);
}

MediaResult<std::string> encode_mask_png(const Image& mask) {
  return encode_png(mask.channels() == 1 ? mask : convert(mask, 1));
}

float mark_coverage(const Mark& m, const Image& mask) {
  if (mask.empty()) return 0.0F;
  // The mark drawn over only the pixels it may cover, not a whole picture's mask.
  const float W = static_cast<float>(mask.width()), H = static_cast<float>(mask.height());
  const PixelSpan span = mark_pixels(m, W, H);
  if (span.x1 <= span.x0) return 0.0F;
  Image own(static_cast<std::uint32_t>(span.x1 - span.x0), static_cast<std::uint32_t>(span.y1 - span.y0), 1);
  // The whole picture's size together with the span's origin makes the window hold the same pixels
  // a full mask would.
  rasterise(Area{own, W, H, span.x0, span.y0}, m);
  std::uint64_t n = 0, k = 0;
  for (std::uint32_t y = 0; y < own.height(); ++y) {
    const std::uint8_t* drawn = own.row(y);
    const std::uint8_t* under = mask.at(static_cast<std::uint32_t>(span.x0), static_cast<std::uint32_t>(span.y0) + y);
    // The given mask may have several channels; stepping by whole pixels compares the first one.
    const std::size_t step = mask.pixel_bytes();
    for (std::uint32_t x = 0; x < own.width(); ++x) {
      if (drawn[x] < 128) continue;
      ++n;
      if (under[x * step] >= 128) ++k;
    }
  }
  // The share of the mark's own pixels that the mask covers: 150 of 200 give 0.75. A mark that
  // sets no pixel counts as uncovered.
  return n == 0 ? 0.0F : static_cast<float>(k) / static_cast<float>(n);
}

}  // namespace media
