/*
 * Renders a source picture at an exact pixel size, either cropped to fill it or fitted whole
 * inside it. The canvas functions flatten on white and save a JPEG into a folder; the slot
 * function keeps an alpha channel and writes a PNG to a given path. Each checks the size first,
 * then decodes, settles the colours, scales and encodes, and any failing step returns its error at
 * once. The result also records how colour was handled and whether the source was small for the
 * target.
 */
#include "media/render.hpp"

#include <algorithm>
#include <cmath>

#include "core/ascii.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "media/codec.hpp"
#include "media/files.hpp"
#include "resample.hpp"

namespace media {

namespace {

struct Prepared {
  Image rgb;
  ColorHandling color;
};

// The picture's colours converted to sRGB by its own profile: one its decoder refused is a profile
// not applied, as one that does not read.
ColorHandling srgb_of(Image& rgb, const Decoded& decoded) {
  // The conversion changes rgb in place, so the pixels and the returned value belong together.
  return decoded.profile_refused ? ColorHandling::ProfileIgnored : convert_to_srgb(rgb, decoded.icc);
}

// Decode, flatten on white, convert to sRGB.
MediaResult<Prepared> prepare(const std::filesystem::path& source) {
  auto decoded = PELMORA_TRY(decode_picture_file(source));
  Image rgb = rgb_over_white(std::move(decoded.image));
  // Only the image was moved out of decoded; its profile fields are still intact for this call.
  const ColorHandling color = srgb_of(rgb, decoded);
  return Prepared{std::move(rgb), color};
}

// The mean colour of the columns [first, end).
Rgb average_columns_color(const Image& rgb, std::uint32_t first, std::uint32_t end) {
  end = std::min(end, rgb.width());
  // An empty range would divide by zero below, so it yields a default Rgb instead.
  if (first >= end || rgb.height() == 0) return Rgb{};
  std::uint64_t s[3] = {0, 0, 0};
  for (std::uint32_t y = 0; y < rgb.height(); ++y)
    for (std::uint32_t x = first; x < end; ++x)
      for (int c = 0; c < 3; ++c) s[c] += rgb.at(x, y)[c];
  // Sums and count are 64-bit because 32 bits overflow after about 16.8 million white pixels. The
  // division truncates: a sum of 509 over 2 pixels gives 254.
  const std::uint64_t n = std::uint64_t{end - first} * rgb.height();
  return Rgb{static_cast<std::uint8_t>(s[0] / n), static_cast<std::uint8_t>(s[1] / n), static_cast<std::uint8_t>(s[2] / n)};
}

// Unlike the averaging functions this does not clamp end, so the caller must keep it within the
// image height. Only the first three channels are written.
void fill_rows(Image& img, std::uint32_t first, std::uint32_t end, Rgb c) {
  for (std::uint32_t y = first; y < end; ++y)
    for (std::uint32_t x = 0; x < img.width(); ++x) {
      std::uint8_t* p = img.at(x, y);
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
}

void fill_columns(Image& img, std::uint32_t first, std::uint32_t end, Rgb c) {
  for (std::uint32_t y = 0; y < img.height(); ++y)
    for (std::uint32_t x = first; x < end; ++x) {
      std::uint8_t* p = img.at(x, y);
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
}

// Must run before any scaling: a zero side would make the later clamps to the range 1 to width or
// height invalid.
MediaResult<void> nonzero(std::uint32_t w, std::uint32_t h) {
  if (w == 0 || h == 0) return core::unexpected(MediaError::invalid_canvas());
  return {};
}

}  // namespace

Rgb average_rows_color(const Image& rgb, std::uint32_t first, std::uint32_t end) {
  end = std::min(end, rgb.height());
  if (first >= end || rgb.width() == 0) return Rgb{};
  std::uint64_t s[3] = {0, 0, 0};
  for (std::uint32_t y = first; y < end; ++y) {
    const std::uint8_t* p = rgb.row(y);
    // Stepping by the channel count lets the same loop read images with or without alpha, ignoring
    // the fourth channel.
    for (std::uint32_t x = 0; x < rgb.width(); ++x, p += rgb.channels())
      for (int c = 0; c < 3; ++c) s[c] += p[c];
  }
  const std::uint64_t n = std::uint64_t{end - first} * rgb.width();
  return Rgb{static_cast<std::uint8_t>(s[0] / n), static_cast<std::uint8_t>(s[1] / n), static_cast<std::uint8_t>(s[2] / n)};
}

MediaResult<Rendered> render_to_canvas_file(const std::filesystem::path& source, std::uint32_t width,
                                            std::uint32_t height, std::optional<Focus> focus,
                                            const std::filesystem::path& folder, int quality) {
  PELMORA_TRY(nonzero(width, height));
  // Resolved before decoding, so an unusable folder fails before the costly work starts.
  auto target = PELMORA_TRY(canvas_target(folder));
  // Only the crop is decoded into memory; it is chosen from the upright size in the header.
  const Focus f = focus.value_or(Focus{});
  // Declared outside the callback, which fills it in during decoding, because the crop size is
  // needed again when saving.
  PixelRect r;
  auto decoded = PELMORA_TRY(decode_picture_file_region(source, [&](std::uint32_t w, std::uint32_t h) {
    r = fit_rect(w, h, width, height, f.x, f.y);
    return r;
  }));
  Image rgb = rgb_over_white(std::move(decoded.image));
  const ColorHandling color = srgb_of(rgb, decoded);
  const Image out = resize(rgb, width, height, Filter::Lanczos3);
  auto jpeg = PELMORA_TRY(encode_jpeg(out, quality));
  // A crop smaller than the canvas on either side had to be enlarged: 800 by 600 drawn at 1600 by
  // 1200 sets the flag.
  return save_canvas(target, jpeg, width, height, r.width < width || r.height < height, color);
}

MediaResult<Rendered> render_fit_to_canvas_file(const std::filesystem::path& source, std::uint32_t width,
                                                std::uint32_t height, const std::filesystem::path& folder,
                                                int quality) {
  PELMORA_TRY(nonzero(width, height));
  auto target = PELMORA_TRY(canvas_target(folder));
  auto pic = PELMORA_TRY(prepare(source));
  const double sw = pic.rgb.width();
  const double sh = pic.rgb.height();
  // The smaller ratio makes the whole picture fit. A 400 by 300 source on an 800 by 480 canvas
  // gives min(2, 1.6) = 1.6, so 640 by 480 with 80 columns free on each side.
  const double f = std::min(width / sw, height / sh);
  // Rounding can reach 0 for very thin pictures: 10000 by 2 on 100 by 100 has a scaled height of
  // 0.02, which the clamp lifts to 1.
  const std::uint32_t w = std::clamp<std::uint32_t>(saturate_u32(std::round(sw * f)), 1, width);
  const std::uint32_t h = std::clamp<std::uint32_t>(saturate_u32(std::round(sh * f)), 1, height);
  const Image fitted = resize(pic.rgb, w, h, Filter::Lanczos3);
  Image canvas(width, height, 3);
  const std::uint32_t x0 = (width - w) / 2;
  const std::uint32_t y0 = (height - h) / 2;
  if (h < height) {
    // The bar colour comes from the outer fortieth of the picture, at least one row; for h = 30
    // the division gives 0, and an empty band would yield no real average.
    const std::uint32_t band = std::max<std::uint32_t>(1, h / 40);
    fill_rows(canvas, 0, y0, average_rows_color(fitted, 0, band));
    // This fill runs to the canvas edge and also covers the picture's place, so an odd leftover
    // needs no special case: 5 free rows become 2 above and 3 below. The paste must therefore come
    // after the fills.
    fill_rows(canvas, y0, height, average_rows_color(fitted, h - band, h));
  } else {
    const std::uint32_t band = std::max<std::uint32_t>(1, w / 40);
    fill_columns(canvas, 0, x0, average_columns_color(fitted, 0, band));
    fill_columns(canvas, x0, width, average_columns_color(fitted, w - band, w));
  }
  paste(canvas, fitted, x0, y0);
  auto jpeg = PELMORA_TRY(encode_jpeg(canvas, quality));
  return save_canvas(target, jpeg, width, height, f > 1, pic.color);
}

MediaResult<Rendered> render_slot_picture(const std::filesystem::path& source, std::uint32_t width,
                                          std::uint32_t height, bool fit_whole, std::optional<Focus> focus,
                                          const std::filesystem::path& target) {
  PELMORA_TRY(nonzero(width, height));
  auto decoded = PELMORA_TRY(decode_picture_file(source));
  // Read now, because the image is moved out of decoded further down.
  const std::uint32_t sw = decoded.image.width();
  const std::uint32_t sh = decoded.image.height();
  ColorHandling color;
  Image rgba;
  if (decoded.image.has_alpha()) {
    // Pixels with alpha are not colour-converted. A profile that exists or was refused is reported
    // as ignored; without one, sRGB is assumed.
    color = decoded.icc || decoded.profile_refused ? ColorHandling::ProfileIgnored : ColorHandling::AssumedSrgb;
    rgba = convert(std::move(decoded.image), 4);
  } else {
    Image rgb = convert(std::move(decoded.image), 3);
    color = srgb_of(rgb, decoded);
    rgba = convert(std::move(rgb), 4);
  }
  Image out;
  if (fit_whole) {
    std::uint32_t w, h;
    // Compares the aspect ratios by cross-multiplying in 64 bits, avoiding both rounding and
    // overflow. For 300 by 400 in a 200 by 200 slot, 60000 < 80000, so the height fills the slot
    // and the width becomes 300 * 200 / 400 = 150, centred at x = 25.
    if (std::uint64_t{sw} * height < std::uint64_t{sh} * width) {
      h = height;
      w = std::clamp<std::uint64_t>(std::uint64_t{sw} * height / sh, 1, width);
    } else {
      w = width;
      h = std::clamp<std::uint64_t>(std::uint64_t{sh} * width / sw, 1, height);
    }
    // No bars are painted here; the margins keep what a new Image holds.
    out = Image(width, height, 4);
    paste(out, resize(rgba, w, h, Filter::Lanczos3), (width - w) / 2, (height - h) / 2);
  } else {
    const Focus f = focus.value_or(Focus{});
    out = resize_region(rgba, fit_rect(sw, sh, width, height, f.x, f.y), width, height, Filter::Lanczos3);
  }
  auto png = PELMORA_TRY(encode_png(out));
  // The result is built only after the write succeeds, and its hash and size describe these same
  // encoded bytes.
  PELMORA_TRY(write_file_atomic(target, png));
  return Rendered{target, width, height, sw < width || sh < height, color, media_sha256_hex(png), png.size()};
}

// A hint rather than a parse: the tag counts anywhere in the first 2048 bytes, in any letter case.
// The cut may split a multi-byte character, hence the lossy conversion, and shorter input is taken
// whole.
bool looks_like_svg(std::string_view bytes) {
  std::string text = core::utf8_lossy(bytes.substr(0, 2048));
  return core::ascii_lower(text).find("<svg") != std::string::npos;
}

}  // namespace media
