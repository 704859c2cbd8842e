#include "direct_decode.hpp"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace media::direct {

namespace {

// The pixels of a picture: malloc'd so that nothing fills them before the decoder writes them.
struct Pixels {
  void* data = nullptr;
  Pixels() = default;
  Pixels(const Pixels&) = delete;
  Pixels& operator=(const Pixels&) = delete;
  ~Pixels() { std::free(data); }
  void* release() {
    void* p = data;
    data = nullptr;
    return p;
  }
};

bool within(std::uint64_t w, std::uint64_t h, std::uint64_t channels, std::uint64_t sample_bytes, DecodeLimits limits) {
  if (w == 0 || h == 0) return false;
  if ((limits.max_width && w > limits.max_width) || (limits.max_height && h > limits.max_height)) return false;
  return !limits.max_bytes || w * h * channels * sample_bytes <= limits.max_bytes;
}

// Runs `step` of a libpng or libjpeg call sequence whose error handler jumps back to `jump`:
// false when it did. A step calls the library and writes through pointers only, so that the jump
// leaves no object of ours half made.
template <class Step>
bool guarded(std::jmp_buf& jump, Step&& step) {
  if (setjmp(jump) != 0) return false;
  step();
  return true;
}

// ---- PNG ----

struct PngState {
  std::string_view bytes;
  std::size_t at = 0;
  bool warned = false;
  std::jmp_buf jump;
};

void png_read_from(png_structp png, png_bytep out, png_size_t n) {
  auto* s = static_cast<PngState*>(png_get_io_ptr(png));
  if (n > s->bytes.size() - s->at) png_error(png, "the data ends early");
  std::memcpy(out, s->bytes.data() + s->at, n);
  s->at += n;
}

[[noreturn]] void png_failed(png_structp png, png_const_charp) {
  std::longjmp(static_cast<PngState*>(png_get_error_ptr(png))->jump, 1);
}

void png_warned(png_structp png, png_const_charp) { static_cast<PngState*>(png_get_error_ptr(png))->warned = true; }

struct PngHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_infop end = nullptr;
  ~PngHandles() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, end ? &end : nullptr);
  }
};

std::optional<Raw> decode_png(std::string_view bytes, DecodeLimits limits) {
  if (png_chunks(bytes) != PngChunks::Whole) return std::nullopt;
  PngState state;
  state.bytes = bytes;
  PngHandles h;
  h.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, png_failed, png_warned);
  if (!h.png) return std::nullopt;
  h.info = png_create_info_struct(h.png);
  h.end = png_create_info_struct(h.png);
  if (!h.info || !h.end) return std::nullopt;
  png_structp png = h.png;
  png_infop info = h.info;
  png_set_read_fn(png, &state, png_read_from);
  // No chunk is buffered beyond the file's own size, or 16 MiB for a compressed one (a profile):
  // a length field that claims more is an error here, and the codec library's to judge.
  png_set_chunk_malloc_max(png, std::max<png_alloc_size_t>(bytes.size(), png_alloc_size_t{16} << 20));

  // The header and every chunk before the image data; palettes, low depths and a transparent
  // colour become plain 8-bit samples with alpha, 16-bit samples come in the machine's order.
  if (!guarded(state.jump, [&] {
        png_read_info(png, info);
        const png_byte type = png_get_color_type(png, info);
        if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
        if (png_get_bit_depth(png, info) == 16) png_set_swap(png);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
      }))
    return std::nullopt;
  if (state.warned) return std::nullopt;
  const std::uint32_t w = png_get_image_width(png, info), hgt = png_get_image_height(png, info);
  const std::uint8_t channels = png_get_channels(png, info);
  const std::uint8_t depth = png_get_bit_depth(png, info);
  if (channels < 1 || channels > 4 || (depth != 8 && depth != 16)) return std::nullopt;
  if (!within(w, hgt, channels, depth / 8U, limits)) return std::nullopt;
  const std::size_t row_bytes = std::size_t{w} * channels * (depth / 8U);
  if (png_get_rowbytes(png, info) != row_bytes) return std::nullopt;

  Raw out;
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profile_len = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &profile_len) != 0 && profile)
    out.icc.emplace(reinterpret_cast<const char*>(profile), profile_len);
  png_uint_32 exif_len = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(png, info, &exif_len, &exif) != 0 && exif) out.exif.emplace(reinterpret_cast<const char*>(exif), exif_len);

  Pixels pixels;
  pixels.data = std::malloc(row_bytes * hgt);
  if (!pixels.data) return std::nullopt;
  std::vector<png_bytep> rows(hgt);
  for (std::uint32_t y = 0; y < hgt; ++y) rows[y] = static_cast<png_bytep>(pixels.data) + row_bytes * y;
  png_bytepp row_list = rows.data();
  png_infop end = h.end;
  if (!guarded(state.jump, [&] {
        png_read_image(png, row_list);
        png_read_end(png, end);
      }))
    return std::nullopt;
  // Profiles or EXIF after the image data, and anything libpng warned about, are the codec
  // library's to judge.
  if (state.warned || png_get_valid(png, end, PNG_INFO_iCCP | PNG_INFO_eXIf)) return std::nullopt;
  out.image = Image::adopt(w, hgt, channels, depth, pixels.release(), &std::free);
  return out;
}

// ---- JPEG ----

struct JpegState {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void jpeg_failed(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegState*>(cinfo->err)->jump, 1); }

// A warning (level -1) ends the decoding at once: a picture the decoder had to guess at is the
// codec library's to refuse. Trace messages (level 0 and up) pass.
void jpeg_message(j_common_ptr cinfo, int level) {
  if (level < 0) std::longjmp(reinterpret_cast<JpegState*>(cinfo->err)->jump, 1);
}

void jpeg_quiet(j_common_ptr) {}

struct JpegHandle {
  jpeg_decompress_struct cinfo{};
  bool made = false;
  ~JpegHandle() {
    if (made) jpeg_destroy_decompress(&cinfo);
  }
};

constexpr int kApp1 = JPEG_APP0 + 1;
constexpr int kApp2 = JPEG_APP0 + 2;
constexpr std::string_view kExifHead{"Exif\0\0", 6};
constexpr std::string_view kIccHead{"ICC_PROFILE\0", 12};

// The EXIF block and the colour profile from the saved markers: false when they are not in the
// plain form (one EXIF segment; profile segments numbered 1..n in order, all saying n).
bool read_markers(jpeg_decompress_struct& cinfo, Raw& out) {
  int next_icc = 1, icc_count = 0;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    const std::string_view data(reinterpret_cast<const char*>(m->data), m->data_length);
    if (m->marker == kApp1 && data.substr(0, 4) == "Exif") {
      if (out.exif || data.substr(0, 6) != kExifHead) return false;
      out.exif.emplace(data);
    } else if (m->marker == kApp2 && data.substr(0, 12) == kIccHead) {
      if (data.size() < 14) return false;
      const int seq = static_cast<std::uint8_t>(data[12]), count = static_cast<std::uint8_t>(data[13]);
      if (seq != next_icc || count == 0 || (icc_count != 0 && count != icc_count)) return false;
      icc_count = count;
      ++next_icc;
      if (!out.icc) out.icc.emplace();
      out.icc->append(data.substr(14));
    }
  }
  return icc_count == 0 || next_icc == icc_count + 1;
}

std::optional<Raw> decode_jpeg(std::string_view bytes, DecodeLimits limits) {
  JpegState state{};
  JpegHandle h;
  jpeg_decompress_struct* cinfo = &h.cinfo;
  cinfo->err = jpeg_std_error(&state.manager);
  state.manager.error_exit = jpeg_failed;
  state.manager.emit_message = jpeg_message;
  state.manager.output_message = jpeg_quiet;
  bool plain = false;
  if (!guarded(state.jump, [&] {
        jpeg_create_decompress(cinfo);
        h.made = true;
        jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
        jpeg_save_markers(cinfo, kApp1, 0xFFFF);
        jpeg_save_markers(cinfo, kApp2, 0xFFFF);
        jpeg_read_header(cinfo, TRUE);
        // Grey, and colour stored as YCbCr or RGB; CMYK and the rest are the codec library's.
        if (cinfo->num_components == 1 && cinfo->jpeg_color_space == JCS_GRAYSCALE) {
          cinfo->out_color_space = JCS_GRAYSCALE;
          plain = true;
        } else if (cinfo->num_components == 3 && (cinfo->jpeg_color_space == JCS_YCbCr || cinfo->jpeg_color_space == JCS_RGB)) {
          cinfo->out_color_space = JCS_RGB;
          plain = true;
        }
      }))
    return std::nullopt;
  if (!plain) return std::nullopt;
  const std::uint32_t w = cinfo->image_width, hgt = cinfo->image_height;
  const std::uint8_t channels = cinfo->out_color_space == JCS_GRAYSCALE ? 1 : 3;
  if (!within(w, hgt, channels, 1, limits)) return std::nullopt;
  Raw out;
  if (!read_markers(*cinfo, out)) return std::nullopt;

  const std::size_t row_bytes = std::size_t{w} * channels;
  Pixels pixels;
  pixels.data = std::malloc(row_bytes * hgt);
  if (!pixels.data) return std::nullopt;
  auto* base = static_cast<JSAMPLE*>(pixels.data);
  if (!guarded(state.jump, [&] {
        jpeg_start_decompress(cinfo);
        if (cinfo->output_components != channels || cinfo->output_width != w || cinfo->output_height != hgt)
          jpeg_failed(reinterpret_cast<j_common_ptr>(cinfo));
        while (cinfo->output_scanline < cinfo->output_height) {
          JSAMPROW row = base + row_bytes * cinfo->output_scanline;
          jpeg_read_scanlines(cinfo, &row, 1);
        }
        jpeg_finish_decompress(cinfo);
      }))
    return std::nullopt;
  out.image = Image::adopt(w, hgt, channels, 8, pixels.release(), &std::free);
  return out;
}

}  // namespace

std::optional<Raw> decode(std::string_view bytes, Format format, DecodeLimits limits) {
  if (format == Format::Png) return decode_png(bytes, limits);
  if (format == Format::Jpeg) return decode_jpeg(bytes, limits);
  return std::nullopt;
}

PngChunks png_chunks(std::string_view bytes) noexcept {
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    std::uint32_t len = 0;
    for (int i = 0; i < 4; ++i) len = len << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    if (len > bytes.size() - at - 12) return PngChunks::Overruns;
    if (bytes.substr(at + 4, 4) == "IEND") return PngChunks::Whole;
    at += 12 + std::size_t{len};
  }
  return PngChunks::EndsEarly;
}

}  // namespace media::direct
