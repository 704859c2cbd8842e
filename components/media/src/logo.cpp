/*
 * Puts a logo into a corner of a picture and saves the result as a JPEG, and makes logo images
 * from SVG text or as a drawn sample. One helper does the placement arithmetic for the rectangle
 * query, the corner measurement and the final drawing, so the three agree on position and size.
 * place_logo measures the untouched picture first, to choose a corner and to decide on a plate.
 * Only then does it change pixels: the plate goes down before the logo, which must lie on top of
 * it.
 */
#include "media/logo.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/try.hpp"
#include "media/codec.hpp"
#include "media/color.hpp"
#include "resample.hpp"
#include "vips.hpp"

namespace media {

namespace {

struct Geometry {
  std::uint64_t x, y, lw, lh;
};

// Both the logo's width and its margin are percentages of the picture's width, so the margin is
// equally wide on both axes; the height follows from the logo's own proportions. For a 1000 × 800
// picture, a 200 × 100 logo, 20 % width and 5 % margin: lw = 200, lh = 100, m = 50, and the bottom
// right corner gives x = 750, y = 650. The sums are in 64 bits and each subtraction is guarded,
// since an unsigned result below zero would wrap.
Geometry geometry(std::uint64_t W, std::uint64_t H, std::uint64_t lw0, std::uint64_t lh0, const LogoPlacement& p,
                  Corner corner) {
  const std::uint64_t lw = std::max<std::uint64_t>(1, p.width_pct * W / 100);
  const std::uint64_t lh = std::max<std::uint64_t>(1, lh0 * lw / std::max<std::uint64_t>(1, lw0));
  const std::uint64_t m = p.margin_pct * W / 100;
  const std::uint64_t right = W > lw + m ? W - (lw + m) : 0;
  const std::uint64_t bottom = H > m + lh ? H - (m + lh) : 0;
  std::uint64_t x = right, y = bottom;
  switch (corner) {
    case Corner::TopLeft: x = m; y = m; break;
    case Corner::TopRight: y = m; break;
    case Corner::BottomLeft: x = m; break;
    default: break;
  }
  // Pulls a logo that the margin would push over the edge back inside. One larger than the picture
  // starts at 0 and runs off the right or bottom.
  x = std::min(x, W > lw ? W - lw : 0);
  y = std::min(y, H > lh ? H - lh : 0);
  return {x, y, lw, lh};
}

std::uint32_t to32(std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX)); }

// The plate behind a logo at (x, y) of lw × lh, in the given colour.
void draw_plate(Image& pic, const Geometry& g, Rgb plate) {
  const std::uint64_t W = pic.width(), H = pic.height();
  // The radius is also the plate's overhang around the logo: a 200 × 100 logo gives 100 / 6 = 16
  // pixels.
  const std::uint64_t r = std::max<std::uint64_t>(4, std::min(g.lw, g.lh) / 6);
  const std::uint64_t left = g.x > r ? g.x - r : 0;
  const std::uint64_t top = g.y > r ? g.y - r : 0;
  const std::uint64_t right = std::min(W, g.x + g.lw + r);
  const std::uint64_t bottom = std::min(H, g.y + g.lh + r);
  if (left >= right || top >= bottom) return;
  // A plate clipped smaller than 2r gets a radius of half its smaller side.
  const float rr = static_cast<float>(std::min<std::uint64_t>(r, std::min(right - left, bottom - top) / 2));
  const float lx = static_cast<float>(left) + rr, hx = static_cast<float>(right) - rr;
  const float ly = static_cast<float>(top) + rr, hy = static_cast<float>(bottom) - rr;
  const float colour[3] = {static_cast<float>(plate.r), static_cast<float>(plate.g), static_cast<float>(plate.b)};
  for (std::uint64_t j = top; j < bottom; ++j)
    for (std::uint64_t i = left; i < right; ++i) {
      const float px = static_cast<float>(i) + 0.5F, py = static_cast<float>(j) + 0.5F;
      // The distance from the pixel's centre to the nearest point of the rectangle inset by rr. It
      // is zero along at least one axis except in the four corner squares, so the test below
      // rounds the corners and leaves the straight sides whole.
      const float dx = px - std::clamp(px, lx, hx), dy = py - std::clamp(py, ly, hy);
      if (std::sqrt(dx * dx + dy * dy) > rr) continue;
      std::uint8_t* p = pic.at(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<std::uint8_t>(std::clamp(std::round(static_cast<float>(p[c]) * 0.15F + colour[c] * 0.85F), 0.0F, 255.0F));
    }
}

// The logo resampled to lw × lh; of a logo far taller than the picture only the rows that can show
// are made.
Image resized_logo(const Image& logo, const Geometry& g, std::uint32_t picture_h) {
  // The rows of the placed logo that fall inside the picture; the inner min keeps the unsigned
  // subtraction from wrapping.
  const std::uint64_t visible = std::min<std::uint64_t>(g.lh, picture_h - std::min<std::uint64_t>(g.y, picture_h));
  if (g.lh <= 4 * std::uint64_t{picture_h} || logo.height() == 0)
    return resize(logo, to32(g.lw), to32(g.lh), Filter::Lanczos3);
  const double per_row = static_cast<double>(logo.height()) / static_cast<double>(g.lh);
  // Eight spare output rows give the filter neighbours past the visible edge. A logo 1000 rows
  // high, to be 5000 high on a picture of 500, has per_row = 0.2 and needs ceil(508 × 0.2) = 102
  // source rows, which become 510 output rows at the same scale. Cutting from the top is right
  // because geometry puts so tall a logo at y = 0.
  const std::uint32_t rows = std::min<std::uint32_t>(logo.height(), to32(static_cast<std::uint64_t>(std::ceil((visible + 8) * per_row))));
  const std::uint32_t out_h = std::max<std::uint32_t>(1, to32(static_cast<std::uint64_t>(std::llround(rows / per_row))));
  return resize_region(logo, PixelRect{0, 0, logo.width(), rows}, to32(g.lw), out_h, Filter::Lanczos3);
}

}  // namespace

// Within these ranges logo and margin take at most 55 % of the width, so only the height can
// outgrow the picture.
bool is_valid_logo_placement(const LogoPlacement& p) noexcept {
  return p.width_pct >= 5 && p.width_pct <= 40 && p.margin_pct <= 15;
}

PixelRect logo_rect(std::uint32_t width, std::uint32_t height, std::uint32_t logo_w, std::uint32_t logo_h,
                    const LogoPlacement& p) noexcept {
  // There are no pixels to measure here, so Auto means bottom right; place_logo may settle on
  // another corner for the same placement.
  const Corner c = p.corner == Corner::Auto ? Corner::BottomRight : p.corner;
  const Geometry g = geometry(width, height, logo_w, logo_h, p, c);
  return PixelRect{to32(g.x), to32(g.y), to32(g.lw), to32(g.lh)};
}

// The standard deviation of luma under the logo and a tenth of its size around it: 0 for a flat
// area, higher for a detailed one. An empty area or a picture with fewer than three channels gives
// DBL_MAX, so that corner never beats another.
double corner_busyness(const Image& pic, std::uint32_t logo_w, std::uint32_t logo_h, const LogoPlacement& p,
                       Corner corner) {
  const std::uint64_t W = pic.width(), H = pic.height();
  const Geometry g = geometry(W, H, logo_w, logo_h, p, corner);
  const std::uint64_t gx = g.lw / 10, gy = g.lh / 10;
  const std::uint64_t x0 = g.x > gx ? g.x - gx : 0, x1 = std::min(W, g.x + g.lw + gx);
  const std::uint64_t y0 = g.y > gy ? g.y - gy : 0, y1 = std::min(H, g.y + g.lh + gy);
  if (x0 >= x1 || y0 >= y1 || pic.channels() < 3) return DBL_MAX;
  // Keeps the work at roughly 6000 samples whatever the area: 600 × 400 pixels give sqrt(40) =
  // 6.3, so every sixth pixel of every sixth row. The lower bound of 1 keeps the loops advancing.
  const auto step = static_cast<std::uint64_t>(
      std::max(1.0, std::sqrt(static_cast<double>(x1 - x0) * static_cast<double>(y1 - y0) / 6000.0)));
  double sum = 0, sum2 = 0;
  std::uint64_t n = 0;
  for (std::uint64_t y = y0; y < y1; y += step)
    for (std::uint64_t x = x0; x < x1; x += step) {
      const std::uint8_t* q = pic.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      const double luma = 0.299 * q[0] + 0.587 * q[1] + 0.114 * q[2];
      sum += luma;
      sum2 += luma * luma;
      ++n;
    }
  const double mean = sum / static_cast<double>(n);
  // Rounding can bring the variance of a flat area slightly below zero, which sqrt would turn into
  // NaN.
  return std::sqrt(std::max(0.0, sum2 / static_cast<double>(n) - mean * mean));
}

Image sample_logo(Rgb colour, std::uint32_t size) {
  const std::uint32_t n = std::min<std::uint32_t>(2048, std::max<std::uint32_t>(64, size));
  Image out(n, n, 4);
  const float half = static_cast<float>(n) / 2.0F;
  for (std::uint32_t j = 0; j < n; ++j)
    for (std::uint32_t i = 0; i < n; ++i) {
      const float dx = static_cast<float>(i) + 0.5F - half, dy = static_cast<float>(j) + 0.5F - half;
      // Distance from the centre as a share of the half side, so the rings keep their proportions
      // at any size. Pixels beyond the outer ring are not written.
      const float d = std::sqrt(dx * dx + dy * dy) / half;
      std::uint8_t* p = out.at(i, j);
      const bool ring = d <= 0.18F || (d >= 0.42F && d <= 0.62F) || (d >= 0.8F && d <= 0.98F);
      if (ring) {
        p[0] = colour.r;
        p[1] = colour.g;
        p[2] = colour.b;
        p[3] = 255;
      } else if (d < 0.8F) {
        p[0] = p[1] = p[2] = 255;
        p[3] = 235;
      }
    }
  return out;
}

MediaResult<Rendered> place_logo(const std::filesystem::path& picture, const std::filesystem::path& logo_path,
                                 const LogoPlacement& p, const std::filesystem::path& folder, int quality) {
  if (!is_valid_logo_placement(p)) return core::unexpected(MediaError::invalid_canvas());
  auto pic = PELMORA_TRY(load_rgba(picture));
  auto logo = PELMORA_TRY(load_rgba(logo_path));
  const std::uint32_t W = pic.width(), H = pic.height();
  Corner corner = p.corner;
  if (corner == Corner::Auto) {
    corner = Corner::BottomRight;
    double best = corner_busyness(pic, logo.width(), logo.height(), p, corner);
    for (Corner c : {Corner::BottomLeft, Corner::TopRight, Corner::TopLeft}) {
      const double b = corner_busyness(pic, logo.width(), logo.height(), p, c);
      // A corner must be calmer by more than 4 to replace the best so far, so near ties stay with
      // the earlier choice. With bottom right at 20 and bottom left at 15, bottom left wins; top
      // right at 12 then does not, as 16 is not below 15.
      if (b + 4.0 < best) {
        best = b;
        corner = c;
      }
    }
  }
  const Geometry g = geometry(W, H, logo.width(), logo.height(), p, corner);
  const Image sized = resized_logo(logo, g, H);

  // The plate: only when the logo's own colour would not stand out from what lies under it.
  std::uint64_t sums[3] = {0, 0, 0}, count = 0;
  for (std::uint32_t y = 0; y < sized.height(); ++y)
    for (std::uint32_t x = 0; x < sized.width(); ++x) {
      const std::uint8_t* q = sized.at(x, y);
      // Mostly transparent pixels would skew the mean with colours that hardly show. If none pass,
      // count stays 0 and no plate is drawn.
      if (q[3] <= 128) continue;
      for (int c = 0; c < 3; ++c) sums[c] += q[c];
      ++count;
    }
  if (count > 0) {
    const Rgb mean{static_cast<std::uint8_t>(sums[0] / count), static_cast<std::uint8_t>(sums[1] / count),
                   static_cast<std::uint8_t>(sums[2] / count)};
    const auto ground = dominant_color(pic, PixelRect{to32(g.x), to32(g.y), to32(g.lw), to32(g.lh)});
    if (ground && contrast_ratio(mean, *ground) < 2.0) {
      const Rgb plate = relative_luminance(mean) < 0.4 ? Rgb{255, 255, 255} : Rgb{20, 20, 20};
      draw_plate(pic, g, plate);
    }
  }
  draw_over(pic, sized, static_cast<std::int64_t>(g.x), static_cast<std::int64_t>(g.y));
  return save_canvas_jpeg(folder, rgb_over_white(std::move(pic)), quality, false, ColorHandling::AssumedSrgb);
}

MediaResult<Image> render_svg_logo(std::string_view svg, std::uint32_t size) {
  constexpr std::uint64_t kLimit = 4194304;
  if (svg.size() > kLimit) return core::unexpected(MediaError::too_large(kLimit));
  PELMORA_TRY(vips::ensure_started());
  const std::uint32_t n = std::clamp<std::uint32_t>(size, 16, 4096);
  VipsImage* head = nullptr;
  // This first load is for the drawing's natural size only; libvips renders pixels when they are
  // asked for. The second load renders at the final scale, which keeps edges sharper than
  // enlarging a small rendering would.
  if (vips_svgload_buffer(const_cast<char*>(svg.data()), svg.size(), &head, nullptr) != 0 || head == nullptr) {
    if (head) g_object_unref(head);
    vips::take_error("");
    return core::unexpected(MediaError::unsupported_format());
  }
  vips::ImagePtr header(head);
  const double w0 = header->Xsize, h0 = header->Ysize;
  if (w0 < 1 || h0 < 1) return core::unexpected(MediaError::unsupported_format());
  const double scale = n / std::max(w0, h0);
  // The longer side is set to n directly, not through rounding. A 300 × 150 drawing at n = 512 has
  // scale 1.7067 and becomes 512 × 256; the shorter side never falls below 1.
  const std::uint32_t tw = w0 >= h0 ? n : std::max<std::uint32_t>(1, saturate_u32(std::round(w0 * scale)));
  const std::uint32_t th = h0 > w0 ? n : std::max<std::uint32_t>(1, saturate_u32(std::round(h0 * scale)));
  VipsImage* drawn = nullptr;
  if (vips_svgload_buffer(const_cast<char*>(svg.data()), svg.size(), &drawn, "scale", scale, nullptr) != 0 || drawn == nullptr) {
    if (drawn) g_object_unref(drawn);
    vips::take_error("");
    return core::unexpected(MediaError::unsupported_format());
  }
  vips::ImagePtr img(drawn);
  std::size_t bytes = 0;
  // The buffer is adopted below as four 8-bit channels, so any other layout would be misread.
  if (img->Bands != 4 || img->BandFmt != VIPS_FORMAT_UCHAR) return core::unexpected(MediaError::unsupported_format());
  // Rendering happens here and still reads the svg bytes, so they must stay alive until this call
  // returns.
  void* mem = vips_image_write_to_memory(img.get(), &bytes);
  if (mem == nullptr) {
    vips::take_error("");
    return core::unexpected(MediaError::unsupported_format());
  }
  // The buffer was allocated by GLib, so it is handed over together with g_free.
  Image out = Image::adopt(static_cast<std::uint32_t>(img->Xsize), static_cast<std::uint32_t>(img->Ysize), 4, 8, mem, &g_free);
  if (out.width() == tw && out.height() == th) return out;
  return resize(out, tw, th, Filter::Lanczos3);
}

}  // namespace media
