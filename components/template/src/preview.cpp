// The composite as a picture, previews and picture comparison of curation.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "media/codec.hpp"
#include "media/color.hpp"
#include "template/checks.hpp"
#include "composite_pixels.hpp"
#include "template/composite.hpp"
#include "template/files.hpp"
#include "core/try.hpp"
#include "reference_memo.hpp"

namespace tmpl {

namespace {

using E = CompositeError;

// 8-bit samples of the same layout.
media::Image eight_bit(const media::Image& img) {
  return img.depth() == 8 ? img : media::convert(img, img.channels());
}

media::Image rgb(const media::Image& img) {
  return img.channels() == 3 && img.depth() == 8 ? img : flatten_over_white(img);
}

}  // namespace

core::Result<media::Image, CompositeError> read_psd_composite_bytes(std::string_view bytes) {
  auto pixels = PELMORA_TRY(decode_composite(bytes));
  media::Image picture = media::Image::adopt(pixels.width, pixels.height, 3, 8, pixels.rgb.release(), &std::free);
  // An RGB or grey document's composite holds the colours of its own profile; the engine draws in
  // sRGB, and the two are compared. A profile that cannot be read, or is not of the document's
  // colours, leaves the colours as they are.
  if (pixels.grey) media::convert_grey_to_srgb(picture, pixels.profile);
  else media::convert_to_srgb(picture, pixels.profile);
  return picture;
}

core::Result<media::Image, CompositeError> read_psd_composite(const std::filesystem::path& path) {
  auto file = core::open_regular_file(path);
  if (!file) return core::unexpected(E::Damaged);
  const int fd = file->get();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return core::unexpected(E::Damaged);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // The size is a hint: the file may grow or shrink while it is read.
  const std::size_t cap = static_cast<std::size_t>(std::min<std::uint64_t>(
      kMaxCompositeFileBytes, std::max<std::uint64_t>(static_cast<std::uint64_t>(st.st_size) + 1, 65536)));
  std::unique_ptr<char[]> data;
  try {
    data = std::make_unique_for_overwrite<char[]>(cap);
  } catch (const std::bad_alloc&) {
    return core::unexpected(E::TooLarge);
  }
  std::size_t size = 0;
  while (size < cap) {
    const ssize_t n = ::read(fd, data.get() + size, cap - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::unexpected(E::Damaged);
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  return read_psd_composite_bytes(std::string_view(data.get(), size));
}

media::Image flatten_over_white(const media::Image& picture) {
  if (!picture.has_alpha()) return media::convert(picture, 3);
  // Every (value, alpha) pair, blended once.
  static const auto table = [] {
    auto t = std::make_unique<std::array<std::uint8_t, 65536>>();
    for (unsigned a = 0; a < 256; ++a) {
      for (unsigned v = 0; v < 256; ++v) {
        const auto c = static_cast<std::uint8_t>(v);
        (*t)[a * 256 + v] = blend_pixel_over_white({c, c, c}, static_cast<float>(a) / 255.0F)[0];
      }
    }
    return t;
  }();
  const media::Image rgba = media::convert(picture, 4);
  media::Image out(rgba.width(), rgba.height(), 3);
  for (std::uint32_t y = 0; y < rgba.height(); ++y) {
    const std::uint8_t* src = rgba.row(y);
    std::uint8_t* dst = out.row(y);
    for (std::uint32_t x = 0; x < rgba.width(); ++x) {
      const std::uint8_t* t = table->data() + src[4 * x + 3] * 256U;
      dst[3 * x] = t[src[4 * x]];
      dst[3 * x + 1] = t[src[4 * x + 1]];
      dst[3 * x + 2] = t[src[4 * x + 2]];
    }
  }
  return out;
}

namespace {

// The picture a preview shows: flattened over white, scaled to the preview side when longer.
media::Image preview_picture(const media::Image& picture) {
  const std::uint32_t longer = std::max(picture.width(), picture.height());
  if (longer <= kPreviewSide) return flatten_over_white(picture);
  const auto side = [&](std::uint32_t s) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(static_cast<double>(s) * kPreviewSide / longer)));
  };
  const media::Image scaled =
      media::resize(eight_bit(picture), side(picture.width()), side(picture.height()), media::Filter::Lanczos3);
  return flatten_over_white(scaled);
}

}  // namespace

media::MediaResult<std::string> encode_preview_png(const media::Image& picture) {
  return media::encode_png(preview_picture(picture), media::kDrawnPicturePng);
}

media::MediaResult<EncodedReference> encode_reference_png(const media::Image& picture, unsigned threads) {
  const media::Image shown = preview_picture(picture);
  media::PngOptions how = media::kDrawnPicturePng;
  how.threads = threads;
  auto png = media::encode_png(shown, how);
  if (!png) return core::unexpected(std::move(png).error());
  EncodedReference out{std::move(*png), {}};
  out.sha256 = core::sha256_hex(out.png);
  // These bytes decode to `shown`: the reference check of a package made of them need not decode
  // them again. Only within the check's own limits, so that it answers as a decode would.
  if (shown.width() <= kMaxReferenceSide && shown.height() <= kMaxReferenceSide &&
      shown.size_bytes() <= kMaxReferenceDecodedBytes && out.png.size() <= kMaxReferenceBytes)
    remember_good_reference(out.sha256, shown.width(), shown.height());
  return out;
}

std::optional<double> composite_difference(const media::Image& first, const media::Image& second) {
  const std::uint64_t w1 = first.width(), h1 = first.height(), w2 = second.width(), h2 = second.height();
  if (w1 == 0 || h1 == 0 || w2 == 0 || h2 == 0) return std::nullopt;
  const std::uint64_t a = h1 * w2, b = w1 * h2;
  if ((a > b ? a - b : b - a) > 2 * std::max(w1, w2)) return std::nullopt;
  const double g = 512.0 / static_cast<double>(std::max(w1, h1));
  const auto w = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(static_cast<double>(w1) * g)));
  const auto h = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(static_cast<double>(h1) * g)));
  const media::Image p = media::resize(rgb(first), w, h, media::Filter::Triangle);
  const media::Image q = media::resize(rgb(second), w, h, media::Filter::Triangle);
  const std::size_t samples = p.size_bytes();
  std::uint64_t sum = 0;
  const std::uint8_t* pp = p.data();
  const std::uint8_t* qq = q.data();
  for (std::size_t i = 0; i < samples; ++i) sum += static_cast<std::uint64_t>(std::abs(int{pp[i]} - int{qq[i]}));
  return static_cast<double>(sum) / (static_cast<double>(samples) * 255.0);
}

}  // namespace tmpl
