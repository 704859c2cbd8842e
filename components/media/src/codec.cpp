#include "media/codec.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "box_shrink.hpp"
#include "core/try.hpp"
#include "direct_decode.hpp"
#include "media/color.hpp"
#include "webp_frame.hpp"
#include "fd.hpp"
#include "media/files.hpp"
#include "picture_header.hpp"
#include "picture_libraries.hpp"
#include "tiff.hpp"
#include "vips.hpp"

namespace media {

namespace vips {

MediaResult<void> ensure_started() {
  PELMORA_TRY(detail::loaded({detail::Library::Codec}));
  static const bool ok = [] {
    if (VIPS_INIT("pelmora") != 0) return false;
    vips_cache_set_max(0);
    vips_concurrency_set(1);
    vips_block_untrusted_set(TRUE);
    // Logos may be SVG: its loader is allowed on memory only, where no reference reaches a file.
    vips_operation_block_set("VipsForeignLoadSvgBuffer", FALSE);
    return true;
  }();
  if (!ok) return core::unexpected(MediaError::decode("the picture codec could not start"));
  return {};
}

std::string take_error(const char* fallback) {
  char* text = vips_error_buffer_copy();
  std::string out = text ? text : "";
  g_free(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  // Keep the first line: the codec's own words, without the trail of operations that failed after it.
  if (const auto nl = out.find('\n'); nl != std::string::npos) out.resize(nl);
  return out.empty() ? std::string(fallback) : out;
}

}  // namespace vips

namespace {

using vips::ImagePtr;

bool starts(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(0, p.size()) == p; }

// Whether our header of a JPEG or WebP is read, and for a JPEG, tells the frame libjpeg reads.
bool read_alike(std::string_view bytes, Format format) {
  if (format == Format::Webp) return header::webp(bytes).has_value();
  const auto ours = header::jpeg(bytes);
  if (!ours) return false;
  const auto frame = direct::jpeg_frame(bytes);
  const int components = ours->by_codec_library ? 4 : ours->channels;
  return frame && frame->width == ours->stored_width && frame->height == ours->stored_height && frame->components == components;
}

// A loaded header: the image (pixels not read yet) and the facts the checks need.
struct Header {
  ImagePtr img;
  Format format;
};

// The JPEG decoder reports data that ends inside a scan ("premature end of data segment") and
// damaged entropy data only as warnings and fills the rest with grey; a picture it had to guess is
// refused like any other corrupt file, so the JPEG loader fails on its first warning. The PNG and
// WebP decoders already fail on truncated or damaged image data as errors; libpng's warnings are
// about ancillary chunks (a known-wrong sRGB profile, text chunks) and leave the pixels whole.
MediaResult<Header> open_header(std::string_view bytes, Format format, int shrink = 1) {
  // A JPEG or WebP whose header ours does not read as its decoder does (a second frame header, a
  // frame's size told two ways) is refused here as read_picture_header refuses it: the codec
  // library is given only what the two read alike.
  PELMORA_TRY(load_decoder(format));
  if ((format == Format::Jpeg || format == Format::Webp) && !read_alike(bytes, format))
    return core::unexpected(MediaError::decode("the " + std::string(format_name(format)) + " header is damaged"));
  PELMORA_TRY(vips::ensure_started());
  VipsImage* out = nullptr;
  int rc = -1;
  const void* buf = bytes.data();
  const std::size_t len = bytes.size();
  switch (format) {
    case Format::Png:
      if (direct::png_chunks(bytes) == direct::PngChunks::Overruns)
        return core::unexpected(MediaError::decode("the PNG file is damaged: a chunk runs past the end of the file"));
      rc = vips_pngload_buffer(const_cast<void*>(buf), len, &out, "fail_on", VIPS_FAIL_ON_ERROR, "access",
                               VIPS_ACCESS_SEQUENTIAL, nullptr);
      break;
    case Format::Jpeg:
      rc = vips_jpegload_buffer(const_cast<void*>(buf), len, &out, "fail_on", VIPS_FAIL_ON_WARNING, "access",
                                VIPS_ACCESS_SEQUENTIAL, "shrink", shrink, nullptr);
      break;
    case Format::Webp:
      rc = vips_webpload_buffer(const_cast<void*>(buf), len, &out, "fail_on", VIPS_FAIL_ON_ERROR, "access",
                                VIPS_ACCESS_SEQUENTIAL, "scale", 1.0 / shrink, nullptr);
      break;
    default:
      return core::unexpected(
          MediaError::decode(std::string("the ") + std::string(format_name(format)) + " format is not supported"));
  }
  if (rc != 0 || out == nullptr) {
    if (out) g_object_unref(out);
    return core::unexpected(MediaError::decode(vips::take_error("the picture could not be read")));
  }
  return Header{ImagePtr(out), format};
}

std::size_t sample_bytes(VipsBandFormat f) {
  switch (f) {
    case VIPS_FORMAT_UCHAR:
    case VIPS_FORMAT_CHAR: return 1;
    case VIPS_FORMAT_USHORT:
    case VIPS_FORMAT_SHORT: return 2;
    case VIPS_FORMAT_DOUBLE:
    case VIPS_FORMAT_DPCOMPLEX: return 8;
    default: return 4;
  }
}

MediaResult<void> check_limits(std::uint64_t w, std::uint64_t h, std::uint64_t bands, std::uint64_t bytes_per_sample,
                               DecodeLimits limits) {
  if ((limits.max_width && w > limits.max_width) || (limits.max_height && h > limits.max_height))
    return core::unexpected(MediaError::decode("the picture is " + std::to_string(w) + " x " + std::to_string(h) +
                                               " pixels, beyond the decoder's size limit"));
  if (limits.max_bytes && w * h * bands * bytes_per_sample > limits.max_bytes)
    return core::unexpected(MediaError::decode("the picture needs more memory than the decoder's limit of " +
                                               std::to_string(limits.max_bytes) + " bytes"));
  return {};
}

// Whether a CMYK picture is read in sRGB (the codec library's own conversion) or as it is.
enum class Cmyk : bool { InSrgb, AsItIs };

bool is_cmyk(const VipsImage* img) { return img->Bands == 4 && img->Type == VIPS_INTERPRETATION_CMYK; }

MediaResult<void> check_header(const Header& h, DecodeLimits limits, Cmyk cmyk = Cmyk::InSrgb) {
  VipsImage* img = h.img.get();
  std::uint64_t bands = static_cast<std::uint64_t>(img->Bands);
  if (is_cmyk(img) && cmyk == Cmyk::InSrgb) bands = 3;
  return check_limits(static_cast<std::uint64_t>(img->Xsize), static_cast<std::uint64_t>(img->Ysize), bands,
                      sample_bytes(img->BandFmt), limits);
}

std::optional<std::string> blob(VipsImage* img, const char* name) {
  if (vips_image_get_typeof(img, name) == 0) return std::nullopt;
  const void* data = nullptr;
  std::size_t len = 0;
  if (vips_image_get_blob(img, name, &data, &len) != 0 || data == nullptr) {
    vips_error_clear();
    return std::nullopt;
  }
  return std::string(static_cast<const char*>(data), len);
}

// The orientation an EXIF block gives, by our own EXIF reader: 1 without one.
MediaResult<int> orientation_of(const std::optional<std::string>& exif) {
  if (!exif) return 1;
  const auto o = tiff::exif_orientation(*exif);
  if (o.kind == tiff::Orientation::Unreadable) return core::unexpected(MediaError::decode("the EXIF block cannot be read"));
  return o.value;
}

// The orientation of a loaded header.
MediaResult<int> header_orientation(VipsImage* img) { return orientation_of(blob(img, VIPS_META_EXIF_NAME)); }

// A checked header's pixels as they are read out: CMYK turned into sRGB (unless read as it is),
// samples other than 8 or 16 bits made 8, 1 to 4 channels.
MediaResult<ImagePtr> as_read(ImagePtr img, Cmyk cmyk = Cmyk::InSrgb) {
  if (is_cmyk(img.get()) && cmyk == Cmyk::InSrgb) {
    VipsImage* rgb = nullptr;
    if (vips_colourspace(img.get(), &rgb, VIPS_INTERPRETATION_sRGB, nullptr) != 0)
      return core::unexpected(MediaError::decode(vips::take_error("the CMYK picture could not be converted")));
    img.reset(rgb);
  }
  if (img->BandFmt != VIPS_FORMAT_UCHAR && img->BandFmt != VIPS_FORMAT_USHORT) {
    VipsImage* cast = nullptr;
    if (vips_cast(img.get(), &cast, VIPS_FORMAT_UCHAR, "shift", TRUE, nullptr) != 0)
      return core::unexpected(MediaError::decode(vips::take_error("the picture's samples could not be converted")));
    img.reset(cast);
  }
  if (img->Bands < 1 || img->Bands > 4)
    return core::unexpected(MediaError::decode("the picture has " + std::to_string(img->Bands) + " channels"));
  return img;
}

// Reads the pixels of a checked header into an Image of 1 to 4 channels at 8 or 16 bits.
MediaResult<Image> read_pixels(ImagePtr read, Cmyk cmyk = Cmyk::InSrgb) {
  auto img = PELMORA_TRY(as_read(std::move(read), cmyk));
  const auto w = static_cast<std::uint32_t>(img->Xsize);
  const auto h = static_cast<std::uint32_t>(img->Ysize);
  const auto ch = static_cast<std::uint8_t>(img->Bands);
  const std::uint8_t depth = img->BandFmt == VIPS_FORMAT_USHORT ? 16 : 8;
  std::size_t size = 0;
  void* mem = vips_image_write_to_memory(img.get(), &size);
  if (mem == nullptr) return core::unexpected(MediaError::decode(vips::take_error("the picture's data is damaged")));
  if (size != std::size_t{w} * h * ch * (depth / 8U)) {
    g_free(mem);
    return core::unexpected(MediaError::decode("the decoder returned an unexpected amount of data"));
  }
  return Image::adopt(w, h, ch, depth, mem, &g_free);
}

// The rectangle of the stored picture (w × h before orientation) that becomes `r` once upright.
PixelRect stored_rect(PixelRect r, std::uint32_t w, std::uint32_t h, int orientation) {
  switch (orientation) {
    case 2: return {w - r.x - r.width, r.y, r.width, r.height};
    case 3: return {w - r.x - r.width, h - r.y - r.height, r.width, r.height};
    case 4: return {r.x, h - r.y - r.height, r.width, r.height};
    case 5: return {r.y, r.x, r.height, r.width};
    case 6: return {r.y, h - r.x - r.width, r.height, r.width};
    case 7: return {w - r.y - r.height, h - r.x - r.width, r.height, r.width};
    case 8: return {w - r.y - r.height, r.x, r.height, r.width};
    default: return r;
  }
}

using Chooser = std::function<PixelRect(std::uint32_t, std::uint32_t)>;

// The region `choose` picks of an upright picture of `width` x `height`, at least a pixel and
// within it.
PixelRect chosen_region(const Chooser& choose, std::uint32_t width, std::uint32_t height) {
  PixelRect r = choose(width, height);
  r.x = std::min(r.x, width - 1);
  r.y = std::min(r.y, height - 1);
  r.width = std::clamp<std::uint32_t>(r.width, 1, width - r.x);
  r.height = std::clamp<std::uint32_t>(r.height, 1, height - r.y);
  return r;
}

// The picture as its decoder gives it, saying where the file holds a colour profile the decoder did
// not give: libpng refuses a PNG's that does not read whole (the JPEG and WebP decoders hand over
// the bytes the file holds, which colour then judges by the same rule). Told from the chunks
// before the image data, which the decoder has read already.
MediaResult<Decoded> with_refused_profile(MediaResult<Decoded> decoded, std::string_view bytes, Format format) {
  if (!decoded || decoded->icc || format != Format::Png) return decoded;
  const auto h = header::png(bytes);
  decoded->profile_refused = h && h->profile;
  return decoded;
}

MediaResult<Decoded> decode_as_given(std::string_view bytes, Format format, DecodeLimits limits, int shrink,
                                     const Chooser* choose, Cmyk cmyk) {
  PELMORA_TRY(load_decoder(format));
  // A whole PNG or JPEG in a plain layout is read without starting the codec library.
  if (shrink == 1 && choose == nullptr)
    if (auto raw = direct::decode(bytes, format, limits)) {
      auto orientation = PELMORA_TRY(orientation_of(raw->exif));
      return Decoded{apply_orientation(std::move(raw->image), orientation), std::move(raw->icc)};
    }
  // A PNG of stored blocks (the engine's pictures that are read back at once) holds its rows as
  // they are: they are copied out whole and the region cut from them, which costs less than the
  // codec library's reading and no more memory than the file already takes.
  if (shrink == 1 && choose != nullptr && format == Format::Png)
    if (auto raw = direct::stored_png(bytes, limits); raw && !raw->image.empty()) {
      auto orientation = PELMORA_TRY(orientation_of(raw->exif));
      Image upright = apply_orientation(std::move(raw->image), orientation);
      const PixelRect r = chosen_region(*choose, upright.width(), upright.height());
      if (r.x == 0 && r.y == 0 && r.width == upright.width() && r.height == upright.height())
        return Decoded{std::move(upright), std::move(raw->icc)};
      return Decoded{crop(upright, r), std::move(raw->icc)};
    }
  auto header = PELMORA_TRY(open_header(bytes, format));
  PELMORA_TRY(check_header(header, limits, cmyk));
  auto orientation = PELMORA_TRY(header_orientation(header.img.get()));
  std::optional<std::string> icc = blob(header.img.get(), VIPS_META_ICC_NAME);
  const bool as_cmyk = cmyk == Cmyk::AsItIs && is_cmyk(header.img.get());
  if (shrink > 1) header = PELMORA_TRY(open_header(bytes, format, shrink));
  if (choose != nullptr) {
    const auto w = static_cast<std::uint32_t>(header.img->Xsize);
    const auto h = static_cast<std::uint32_t>(header.img->Ysize);
    const bool swap = orientation >= 5 && orientation <= 8;
    const PixelRect r = chosen_region(*choose, swap ? h : w, swap ? w : h);
    const PixelRect s = stored_rect(r, w, h, orientation);
    if (s.x != 0 || s.y != 0 || s.width != w || s.height != h) {
      VipsImage* part = nullptr;
      if (vips_crop(header.img.get(), &part, static_cast<int>(s.x), static_cast<int>(s.y), static_cast<int>(s.width),
                    static_cast<int>(s.height), nullptr) != 0)
        return core::unexpected(MediaError::decode(vips::take_error("the picture could not be cropped")));
      header.img.reset(part);
    }
  }
  auto pixels = PELMORA_TRY(read_pixels(std::move(header.img), cmyk));
  return Decoded{apply_orientation(std::move(pixels), orientation), std::move(icc), as_cmyk};
}

MediaResult<Decoded> decode_known(std::string_view bytes, Format format, DecodeLimits limits, int shrink = 1,
                                  const Chooser* choose = nullptr, Cmyk cmyk = Cmyk::InSrgb) {
  return with_refused_profile(decode_as_given(bytes, format, limits, shrink, choose, cmyk), bytes, format);
}

// The rest of an open file for decoding, at most `limits.max_bytes` (else 1 GiB).
MediaResult<std::string> read_open_source(int fd, DecodeLimits limits) {
  const std::uint64_t cap = limits.max_bytes ? limits.max_bytes : kPictureLimits.max_bytes;
  auto bytes = read_all(fd, cap);
  if (!bytes && bytes.error().kind == MediaError::Kind::TooLarge)
    return core::unexpected(MediaError::decode("the file is larger than the decoder's limit"));
  return bytes;
}

// The whole of a file for decoding, as `read_open_source`.
MediaResult<std::string> read_source(const std::filesystem::path& path, DecodeLimits limits) {
  auto fd = PELMORA_TRY(open_regular_file(path));
  return read_open_source(fd.get(), limits);
}

std::optional<Format> format_of_file(std::string_view bytes, const std::filesystem::path& path) {
  if (auto f = sniff_format(bytes)) return f;
  const auto ext = file_extension(path.filename().string());
  return ext ? format_from_extension(*ext) : std::nullopt;
}

}  // namespace

std::optional<Format> sniff_format(std::string_view h) noexcept {
  if (starts(h, "\x89PNG\r\n\x1a\n")) return Format::Png;
  if (starts(h, "\xff\xd8\xff")) return Format::Jpeg;
  if (h.size() >= 12 && starts(h, "RIFF") && h.substr(8, 4) == "WEBP") return Format::Webp;
  if (starts(h, "GIF87a") || starts(h, "GIF89a")) return Format::Gif;
  if (starts(h, "BM")) return Format::Bmp;
  if (starts(h, std::string_view("II*\0", 4)) || starts(h, std::string_view("MM\0*", 4))) return Format::Tiff;
  if (starts(h, std::string_view("\0\0\1\0", 4)) || starts(h, std::string_view("\0\0\2\0", 4))) return Format::Ico;
  if (starts(h, "8BPS")) return Format::Psd;
  if (starts(h, "\xff\x0a") || starts(h, std::string_view("\0\0\0\x0cJXL \r\n\x87\n", 12))) return Format::JpegXl;
  if (h.size() >= 12 && h.substr(4, 4) == "ftyp") {
    const std::string_view brand = h.substr(8, 4);
    for (std::string_view b : {"heic", "heix", "hevc", "heim", "heis", "mif1", "msf1", "avif", "avis"})
      if (brand == b) return Format::Heif;
  }
  return std::nullopt;
}

std::optional<Format> format_from_extension(std::string_view ext) noexcept {
  struct Row {
    std::string_view ext;
    Format format;
  };
  static constexpr Row kTable[] = {
      {"png", Format::Png},   {"jpg", Format::Jpeg},  {"jpeg", Format::Jpeg}, {"jpe", Format::Jpeg},
      {"jfif", Format::Jpeg}, {"webp", Format::Webp}, {"gif", Format::Gif},   {"bmp", Format::Bmp},
      {"dib", Format::Bmp},   {"tif", Format::Tiff},  {"tiff", Format::Tiff}, {"ico", Format::Ico},
      {"cur", Format::Ico},   {"heic", Format::Heif}, {"heif", Format::Heif}, {"avif", Format::Heif},
      {"psd", Format::Psd},   {"jxl", Format::JpegXl},
  };
  char lower[8] = {};
  if (ext.empty() || ext.size() > sizeof lower) return std::nullopt;
  for (std::size_t i = 0; i < ext.size(); ++i) lower[i] = (ext[i] >= 'A' && ext[i] <= 'Z') ? ext[i] - 'A' + 'a' : ext[i];
  const std::string_view l(lower, ext.size());
  for (const auto& r : kTable)
    if (r.ext == l) return r.format;
  return std::nullopt;
}

std::string_view format_name(Format f) noexcept {
  switch (f) {
    case Format::Png: return "png";
    case Format::Jpeg: return "jpeg";
    case Format::Webp: return "webp";
    case Format::Gif: return "gif";
    case Format::Bmp: return "bmp";
    case Format::Tiff: return "tiff";
    case Format::Ico: return "ico";
    case Format::Heif: return "heif";
    case Format::Psd: return "psd";
    case Format::JpegXl: return "jpeg xl";
  }
  return "unknown";
}

std::optional<PixelRect> png_header_size(std::string_view h) noexcept {
  if (h.size() < 24 || !starts(h, "\x89PNG\r\n\x1a\n") || h.substr(12, 4) != "IHDR") return std::nullopt;
  auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(h[at + i]);
    return v;
  };
  return PixelRect{0, 0, be32(16), be32(20)};
}

MediaResult<Decoded> decode_picture_bytes(std::string_view bytes, DecodeLimits limits) {
  const auto format = sniff_format(bytes);
  if (!format) return core::unexpected(MediaError::unsupported_format());
  return decode_known(bytes, *format, limits);
}

MediaResult<Decoded> decode_picture_fd(int fd, DecodeLimits limits) {
  return decode_picture_bytes(PELMORA_TRY(read_open_source(fd, limits)), limits);
}

MediaResult<Decoded> decode_picture_file(const std::filesystem::path& path, DecodeLimits limits) {
  auto bytes = PELMORA_TRY(read_source(path, limits));
  const auto format = format_of_file(bytes, path);
  if (!format) return core::unexpected(MediaError::unsupported_format());
  return decode_known(bytes, *format, limits);
}

MediaResult<Decoded> decode_picture_file_region(const std::filesystem::path& path, const Chooser& choose,
                                                DecodeLimits limits) {
  auto bytes = PELMORA_TRY(read_source(path, limits));
  const auto format = format_of_file(bytes, path);
  if (!format) return core::unexpected(MediaError::unsupported_format());
  return decode_known(bytes, *format, limits, 1, &choose);
}

MediaResult<Image> load_rgba(const std::filesystem::path& path, DecodeLimits limits) {
  auto bytes = PELMORA_TRY(read_source(path, limits));
  const auto format = format_of_file(bytes, path);
  if (!format) return core::unexpected(MediaError::decode("the picture's format is not recognised"));
  auto header = PELMORA_TRY(open_header(bytes, *format));
  const VipsImage* img = header.img.get();
  PELMORA_TRY(check_limits(static_cast<std::uint64_t>(img->Xsize), static_cast<std::uint64_t>(img->Ysize), 4, 1, limits));
  auto pixels = PELMORA_TRY(read_pixels(std::move(header.img)));
  return convert(pixels, 4);
}

MediaResult<PixelRect> picture_size(std::string_view bytes, DecodeLimits limits) {
  const auto format = sniff_format(bytes);
  if (!format) return core::unexpected(MediaError::unsupported_format());
  auto header = PELMORA_TRY(open_header(bytes, *format));
  PELMORA_TRY(check_header(header, limits));
  auto orientation = PELMORA_TRY(header_orientation(header.img.get()));
  auto w = static_cast<std::uint32_t>(header.img->Xsize);
  auto h = static_cast<std::uint32_t>(header.img->Ysize);
  if (orientation >= 5) std::swap(w, h);
  return PixelRect{0, 0, w, h};
}

MediaResult<PictureHeader> read_picture_header(std::string_view bytes) {
  const auto format = sniff_format(bytes);
  if (!format || (*format != Format::Png && *format != Format::Jpeg && *format != Format::Webp))
    return core::unexpected(MediaError::unsupported_format());
  auto h = *format == Format::Png ? header::png(bytes) : *format == Format::Jpeg ? header::jpeg(bytes) : header::webp(bytes);
  if (!h) return core::unexpected(MediaError::decode("the " + std::string(format_name(*format)) + " header is damaged"));
  return *h;
}

namespace {

// The picture the codec library reads, shrunk from its rows as they come (a JPEG scaled by its
// decoder first): what the direct readers decline.
MediaResult<Decoded> shrink_with_codec(std::string_view bytes, Format format, std::uint32_t factor, DecodeLimits limits,
                                       Cmyk cmyk) {
  auto header = PELMORA_TRY(open_header(bytes, format));
  // A JPEG is scaled by its decoder by a power of two.
  const unsigned scale = format == Format::Jpeg ? direct::codec_jpeg_scale(factor, static_cast<std::uint32_t>(header.img->Xsize),
                                                                          static_cast<std::uint32_t>(header.img->Ysize))
                                                : 1;
  PELMORA_TRY(check_limits(static_cast<std::uint64_t>(header.img->Xsize), static_cast<std::uint64_t>(header.img->Ysize), 1, 1,
                           {limits.max_width, limits.max_height, 0}));
  auto orientation = PELMORA_TRY(header_orientation(header.img.get()));
  std::optional<std::string> icc = blob(header.img.get(), VIPS_META_ICC_NAME);
  if (scale > 1) header = PELMORA_TRY(open_header(bytes, format, static_cast<int>(scale)));
  const bool as_cmyk = cmyk == Cmyk::AsItIs && is_cmyk(header.img.get());
  const ImagePtr img = PELMORA_TRY(as_read(std::move(header.img), cmyk));
  const auto w = static_cast<std::uint32_t>(img->Xsize), h = static_cast<std::uint32_t>(img->Ysize);
  const auto channels = static_cast<std::uint8_t>(img->Bands);
  const std::uint8_t depth = img->BandFmt == VIPS_FORMAT_USHORT ? 16 : 8;
  const std::uint32_t rest = std::max<std::uint32_t>(1, factor / scale);
  PELMORA_TRY(check_limits(detail::BoxShrink::shrunk(w, rest), detail::BoxShrink::shrunk(h, rest), channels, depth / 8U,
                           {0, 0, limits.max_bytes}));
  detail::BoxShrink shrink(w, h, channels, depth, rest, true, /*alpha=*/!as_cmyk);
  std::unique_ptr<VipsRegion, void (*)(VipsRegion*)> region(vips_region_new(img.get()), [](VipsRegion* r) { g_object_unref(r); });
  if (!region) return core::unexpected(MediaError::decode(vips::take_error("the picture could not be read")));
  constexpr std::uint32_t kStrip = 16;
  for (std::uint32_t y = 0; y < h; y += kStrip) {
    VipsRect strip{0, static_cast<int>(y), static_cast<int>(w), static_cast<int>(std::min(kStrip, h - y))};
    if (vips_region_prepare(region.get(), &strip) != 0)
      return core::unexpected(MediaError::decode(vips::take_error("the picture's data is damaged")));
    for (int r = 0; r < strip.height; ++r)
      shrink.add(y + r, reinterpret_cast<const std::uint8_t*>(VIPS_REGION_ADDR(region.get(), 0, strip.top + r)), 0, 1, w);
  }
  return Decoded{apply_orientation(shrink.finish(), orientation), std::move(icc), as_cmyk};
}

MediaResult<Decoded> shrunk_as_given(std::string_view bytes, std::uint32_t factor, DecodeLimits limits, Cmyk cmyk) {
  const auto format = sniff_format(bytes);
  // A WebP by libwebp at the size wanted: a still one scaled as it is decoded, an animated one's
  // first frame on its canvas shrunk alike (the codec library lays every frame on the whole
  // canvas, whatever the scale asked).
  if (format == Format::Webp) {
    auto raw = PELMORA_TRY(direct::animated_webp(bytes) ? direct::first_webp_frame(bytes, factor, limits)
                                                        : direct::still_webp(bytes, factor, limits));
    auto orientation = PELMORA_TRY(orientation_of(raw.exif));
    return Decoded{apply_orientation(std::move(raw.image), orientation), std::move(raw.icc)};
  }
  if (!format) return core::unexpected(MediaError::unsupported_format());
  if (factor <= 1) return decode_known(bytes, *format, limits, 1, nullptr, cmyk);
  PELMORA_TRY(load_decoder(*format));
  if (*format == Format::Png && direct::png_chunks(bytes) == direct::PngChunks::Overruns)
    return core::unexpected(MediaError::decode("the PNG file is damaged: a chunk runs past the end of the file"));
  if (auto raw = direct::decode_shrunk(bytes, *format, limits, factor)) {
    auto orientation = PELMORA_TRY(orientation_of(raw->exif));
    return Decoded{apply_orientation(std::move(raw->image), orientation), std::move(raw->icc)};
  }
  return shrink_with_codec(bytes, *format, factor, limits, cmyk);
}

MediaResult<Decoded> decode_shrunk(std::string_view bytes, std::uint32_t factor, DecodeLimits limits, Cmyk cmyk) {
  auto decoded = shrunk_as_given(bytes, factor, limits, cmyk);
  const auto format = sniff_format(bytes);
  return format ? with_refused_profile(std::move(decoded), bytes, *format) : decoded;
}

}  // namespace

MediaResult<Decoded> decode_picture_shrunk(std::string_view bytes, std::uint32_t factor, DecodeLimits limits) {
  return decode_shrunk(bytes, factor, limits, Cmyk::InSrgb);
}

MediaResult<Image> decode_picture_in(std::string_view bytes, std::uint32_t factor, const PictureSpace& space,
                                     DecodeLimits limits, OwnProfile* own) {
  return picture_in_space(PELMORA_TRY(decode_shrunk(bytes, factor, limits, Cmyk::AsItIs)), space, own);
}

MediaResult<void> load_decoder(Format format) {
  using detail::Library;
  switch (format) {
    case Format::Png: return detail::loaded({Library::Png});
    case Format::Jpeg: return detail::loaded({Library::Jpeg});
    case Format::Webp: return detail::loaded({Library::Webp, Library::WebpDemux});
    default: return {};
  }
}

MediaResult<void> load_png_encoder() {
  // Either is enough: the writer takes the other's work where one cannot be loaded.
  const MediaResult<void> zlib = detail::loaded({detail::Library::Zlib});
  if (zlib) return zlib;
  const MediaResult<void> deflate = detail::loaded({detail::Library::Deflate});
  return deflate ? deflate : zlib;
}

PixelRect fit_box(std::uint32_t width, std::uint32_t height, std::uint32_t n) noexcept {
  const double ratio = std::min(static_cast<double>(n) / width, static_cast<double>(n) / height);
  return PixelRect{0, 0, std::max<std::uint32_t>(1, saturate_u32(std::round(width * ratio))),
                   std::max<std::uint32_t>(1, saturate_u32(std::round(height * ratio)))};
}

namespace {

MediaResult<Decoded> decode_for_box(std::string_view bytes, Format format, std::uint32_t n, DecodeLimits limits) {
  int shrink = 1;
  if (format == Format::Jpeg) {
    auto size = PELMORA_TRY(picture_size(bytes, limits));
    const PixelRect want = fit_box(size.width, size.height, n);
    for (int s : {8, 4, 2}) {
      const std::uint64_t w = (std::uint64_t{size.width} + s - 1) / s;
      const std::uint64_t h = (std::uint64_t{size.height} + s - 1) / s;
      // Not past either side: the codec library would make a side of none.
      if (w >= want.width && h >= want.height && direct::codec_jpeg_scale(s, size.width, size.height) == unsigned(s)) {
        shrink = s;
        break;
      }
    }
  }
  return decode_known(bytes, format, limits, shrink);
}

}  // namespace

MediaResult<Decoded> decode_picture_bytes_for_box(std::string_view bytes, std::uint32_t n, DecodeLimits limits) {
  const auto format = sniff_format(bytes);
  if (!format) return core::unexpected(MediaError::unsupported_format());
  return decode_for_box(bytes, *format, n, limits);
}

MediaResult<Decoded> decode_picture_file_for_box(const std::filesystem::path& path, std::uint32_t n,
                                                 DecodeLimits limits) {
  auto bytes = PELMORA_TRY(read_source(path, limits));
  const auto format = format_of_file(bytes, path);
  if (!format) return core::unexpected(MediaError::unsupported_format());
  return decode_for_box(bytes, *format, n, limits);
}

std::optional<int> jpeg_orientation(std::string_view jpeg) {
  if (sniff_format(jpeg) != Format::Jpeg) return std::nullopt;
  return picture_orientation(jpeg);
}

std::optional<int> picture_orientation(std::string_view bytes) {
  const auto format = sniff_format(bytes);
  if (format != Format::Jpeg && format != Format::Png && format != Format::Webp) return std::nullopt;
  auto header = open_header(bytes, *format);
  if (!header) return std::nullopt;
  const auto exif = blob(header->img.get(), VIPS_META_EXIF_NAME);
  if (!exif) return 1;
  const auto o = tiff::exif_orientation(*exif);
  if (o.kind == tiff::Orientation::Unreadable) return std::nullopt;
  return o.value;
}

std::uint8_t clamp_quality(int quality) noexcept { return static_cast<std::uint8_t>(std::clamp(quality, 1, 100)); }

namespace {

MediaResult<std::string> save(const Image& img, bool jpeg, int quality) {
  if (auto started = vips::ensure_started(); !started) return core::unexpected(MediaError::encode(started.error().detail));
  if (img.empty() || img.depth() != 8) return core::unexpected(MediaError::encode("nothing to encode"));
  if (jpeg && img.has_alpha()) return core::unexpected(MediaError::encode("JPEG has no alpha channel"));
  ImagePtr in(vips_image_new_from_memory(img.data(), img.size_bytes(), static_cast<int>(img.width()),
                                         static_cast<int>(img.height()), img.channels(), VIPS_FORMAT_UCHAR));
  if (!in) return core::unexpected(MediaError::encode(vips::take_error("the picture could not be prepared")));
  in->Type = img.channels() <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  void* buf = nullptr;
  std::size_t len = 0;
  const int rc = jpeg ? vips_jpegsave_buffer(in.get(), &buf, &len, "Q", static_cast<int>(clamp_quality(quality)),
                                             "strip", TRUE, nullptr)
                      : vips_pngsave_buffer(in.get(), &buf, &len, "strip", TRUE, nullptr);
  if (rc != 0 || buf == nullptr) {
    g_free(buf);
    return core::unexpected(MediaError::encode(vips::take_error("the picture could not be encoded")));
  }
  std::string out(static_cast<const char*>(buf), len);
  g_free(buf);
  return out;
}

}  // namespace

MediaResult<std::string> encode_jpeg(const Image& img, int quality) { return save(img, true, quality); }
MediaResult<std::string> encode_png(const Image& img) { return save(img, false, 0); }

MediaResult<void> apply_grade_to_file(const std::filesystem::path& path, const core::ColorGrade& grade) {
  if (grade == core::ColorGrade{}) return {};
  auto decoded = decode_picture_file(path);
  if (!decoded) {
    const MediaError& e = decoded.error();
    return core::unexpected(MediaError::decode(e.detail.empty() ? std::string(e.code()) : e.detail));
  }
  Image rgb = convert(std::move(decoded->image), 3);
  apply_grade(rgb, grade);
  auto png = PELMORA_TRY(encode_png(rgb));
  if (auto w = write_file_atomic(path, png); !w) return core::unexpected(MediaError::encode(w.error().detail));
  return {};
}

}  // namespace media
