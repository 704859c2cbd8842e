#include "direct_decode.hpp"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on
#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "box_shrink.hpp"
#include "picture_libraries.hpp"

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

// ---- Stored PNG ----

std::uint32_t be32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

// Ancillary chunks that change nothing of what the decoders give (no colour, transparency,
// profile or orientation): text, time and pixel size.
bool harmless(std::string_view type) {
  for (std::string_view t : {"tEXt", "zTXt", "iTXt", "tIME", "pHYs"})
    if (type == t) return true;
  return false;
}

// The zlib stream laid across a PNG's consecutive IDAT chunks, read in order (their lengths were
// checked first).
class IdatStream {
 public:
  // `first` is where the first IDAT chunk starts.
  IdatStream(std::string_view file, std::size_t first) : file_(file), at_(first + 8), end_(first + 8 + be32(file, first)) {}

  // The next `n` bytes into `out`; false where the IDAT chunks end first.
  bool read(std::uint8_t* out, std::size_t n) {
    return take(n, [&out](const std::uint8_t* p, std::size_t k) {
      std::memcpy(out, p, k);
      out += k;
      return true;
    });
  }
  // The next `n` bytes given to `f` in the runs that lie within one chunk; false where the IDAT
  // chunks end first or `f` says so.
  template <class F>
  bool take(std::size_t n, F&& f) {
    while (n > 0) {
      if (!fill()) return false;
      const std::size_t k = std::min(n, end_ - at_);
      if (!f(reinterpret_cast<const std::uint8_t*>(file_.data() + at_), k)) return false;
      at_ += k;
      n -= k;
    }
    return true;
  }
  // Whether the IDAT chunks hold nothing more.
  bool done() { return !fill(); }

 private:
  // Moves on to the next IDAT chunk's data while this one's is used up: false after the last.
  bool fill() {
    while (at_ == end_) {
      const std::size_t next = end_ + 4;  // past the CRC
      if (next + 8 > file_.size() || file_.substr(next + 4, 4) != "IDAT") return false;
      at_ = next + 8;
      end_ = at_ + be32(file_, next);
    }
    return true;
  }

  std::string_view file_;
  std::size_t at_, end_;
};

// Walks the zlib stream of the image data, which must be stored blocks only holding `expected`
// bytes in all, then its Adler-32, and nothing after it: each run of the blocks' bytes goes to
// `payload` (false from it ends the walk). False on anything else.
template <class F>
bool walk_stored(IdatStream s, std::uint64_t expected, F&& payload, std::uint32_t& adler) {
  std::uint8_t head[5];
  if (!s.read(head, 2)) return false;
  // Deflate with a window of at most 32 KiB, the check bits right, no preset dictionary.
  if ((head[0] & 0x0F) != 8 || (head[0] >> 4) > 7 || (head[0] * 256U + head[1]) % 31 != 0 || (head[1] & 0x20) != 0)
    return false;
  std::uint64_t total = 0;
  for (bool last = false; !last;) {
    if (!s.read(head, 5) || ((head[0] >> 1) & 3) != 0) return false;  // a compressed block
    last = (head[0] & 1) != 0;
    const std::uint32_t len = head[1] | head[2] << 8, nlen = head[3] | head[4] << 8;
    if ((len ^ nlen) != 0xFFFF || len > expected - total) return false;
    total += len;
    if (!s.take(len, payload)) return false;
  }
  if (total != expected || !s.read(head, 4)) return false;
  adler = std::uint32_t{head[0]} << 24 | std::uint32_t{head[1]} << 16 | std::uint32_t{head[2]} << 8 | head[3];
  return s.done();
}

// Follows the rows through the image data's bytes: each row a filter byte, which must be 0
// (none), then `row - 1` bytes of samples, copied to `out` when it is given.
struct RowCopy {
  std::size_t row;
  std::uint8_t* out = nullptr;
  std::size_t col = 0;
  bool operator()(const std::uint8_t* p, std::size_t k) {
    while (k > 0) {
      if (col == 0) {
        if (*p != 0) return false;
        ++p;
        --k;
        col = 1;
        continue;
      }
      const std::size_t t = std::min(k, row - col);
      if (out) {
        std::memcpy(out, p, t);
        out += t;
      }
      p += t;
      k -= t;
      col += t;
      if (col == row) col = 0;
    }
    return true;
  }
};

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

// A PNG opened for reading its rows: its header and every chunk before the image data read, its
// samples set to come as plain 8- or 16-bit ones (palettes, low depths and a transparent colour
// become samples with alpha; 16-bit ones in the machine's order), the rows of an interlaced file
// combined into whole rows where `combine`, or else left to come pass by pass.
struct OpenPng {
  PngState state;
  PngHandles h;
  std::uint32_t width = 0, height = 0;
  std::uint8_t channels = 0, depth = 0;
  bool interlaced = false;
  std::size_t row_bytes = 0;
  Raw meta;  // its profile and EXIF block
};

bool open_png(std::string_view bytes, bool combine, OpenPng& o) {
  if (png_chunks(bytes) != PngChunks::Whole) return false;
  o.state.bytes = bytes;
  o.h.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &o.state, png_failed, png_warned);
  if (!o.h.png) return false;
  o.h.info = png_create_info_struct(o.h.png);
  o.h.end = png_create_info_struct(o.h.png);
  if (!o.h.info || !o.h.end) return false;
  png_structp png = o.h.png;
  png_infop info = o.h.info;
  png_set_read_fn(png, &o.state, png_read_from);
  // No chunk is buffered beyond the file's own size, or 16 MiB for a compressed one (a profile):
  // a length field that claims more is an error here, and the codec library's to judge.
  png_set_chunk_malloc_max(png, std::max<png_alloc_size_t>(bytes.size(), png_alloc_size_t{16} << 20));
  if (!guarded(o.state.jump, [&] {
        png_read_info(png, info);
        const png_byte type = png_get_color_type(png, info);
        if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
        if (png_get_bit_depth(png, info) == 16) png_set_swap(png);
        o.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
        if (combine) png_set_interlace_handling(png);
        png_read_update_info(png, info);
      }))
    return false;
  if (o.state.warned) return false;
  o.width = png_get_image_width(png, info);
  o.height = png_get_image_height(png, info);
  o.channels = png_get_channels(png, info);
  o.depth = png_get_bit_depth(png, info);
  if (o.channels < 1 || o.channels > 4 || (o.depth != 8 && o.depth != 16)) return false;
  o.row_bytes = std::size_t{o.width} * o.channels * (o.depth / 8U);
  if (png_get_rowbytes(png, info) != o.row_bytes) return false;
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profile_len = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &profile_len) != 0 && profile)
    o.meta.icc.emplace(reinterpret_cast<const char*>(profile), profile_len);
  png_uint_32 exif_len = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(png, info, &exif_len, &exif) != 0 && exif) o.meta.exif.emplace(reinterpret_cast<const char*>(exif), exif_len);
  return true;
}

// The end of a PNG read through: false where libpng warned, or profiles or EXIF come after the
// image data (the codec library's to judge).
bool close_png(OpenPng& o) {
  png_structp png = o.h.png;
  png_infop end = o.h.end;
  if (!guarded(o.state.jump, [&] { png_read_end(png, end); })) return false;
  return !o.state.warned && !png_get_valid(png, end, PNG_INFO_iCCP | PNG_INFO_eXIf);
}

std::optional<Raw> decode_png(std::string_view bytes, DecodeLimits limits) {
  if (png_chunks(bytes) != PngChunks::Whole) return std::nullopt;
  if (auto raw = stored_png(bytes, limits)) return raw;
  OpenPng o;
  if (!open_png(bytes, true, o) || !within(o.width, o.height, o.channels, o.depth / 8U, limits)) return std::nullopt;
  const std::uint32_t hgt = o.height;
  Pixels pixels;
  pixels.data = std::malloc(o.row_bytes * hgt);
  if (!pixels.data) return std::nullopt;
  std::vector<png_bytep> rows(hgt);
  for (std::uint32_t y = 0; y < hgt; ++y) rows[y] = static_cast<png_bytep>(pixels.data) + o.row_bytes * y;
  png_bytepp row_list = rows.data();
  png_structp png = o.h.png;
  if (!guarded(o.state.jump, [&] { png_read_image(png, row_list); }) || !close_png(o)) return std::nullopt;
  Raw out = std::move(o.meta);
  out.image = Image::adopt(o.width, hgt, o.channels, o.depth, pixels.release(), &std::free);
  return out;
}

// The rows of a PNG into `shrink`, as they come: an interlaced file's pass by pass, each pass's
// row holding every (1 << column shift)th pixel from its first column.
std::optional<Raw> shrink_png(std::string_view bytes, DecodeLimits limits, std::uint32_t factor) {
  OpenPng o;
  if (!open_png(bytes, false, o)) return std::nullopt;
  // An interlaced picture too small for every pass to hold pixels is the codec library's.
  if (o.interlaced && (o.width < 8 || o.height < 8)) return std::nullopt;
  const std::uint32_t w = detail::BoxShrink::shrunk(o.width, factor), h = detail::BoxShrink::shrunk(o.height, factor);
  if (!within(o.width, o.height, 1, 1, {limits.max_width, limits.max_height, 0}) ||
      !within(w, h, o.channels, o.depth / 8U, {0, 0, limits.max_bytes}))
    return std::nullopt;
  detail::BoxShrink shrink(o.width, o.height, o.channels, o.depth, factor, !o.interlaced);
  std::vector<std::uint8_t> row(o.row_bytes);
  png_structp png = o.h.png;
  const int passes = o.interlaced ? 7 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const std::uint32_t rows = o.interlaced ? PNG_PASS_ROWS(o.height, pass) : o.height;
    const std::uint32_t cols = o.interlaced ? PNG_PASS_COLS(o.width, pass) : o.width;
    const std::uint32_t y0 = o.interlaced ? PNG_PASS_START_ROW(pass) : 0, dy = o.interlaced ? 1U << PNG_PASS_ROW_SHIFT(pass) : 1;
    const std::uint32_t x0 = o.interlaced ? PNG_PASS_START_COL(pass) : 0, dx = o.interlaced ? 1U << PNG_PASS_COL_SHIFT(pass) : 1;
    for (std::uint32_t r = 0; r < rows; ++r) {
      png_bytep out = row.data();
      if (!guarded(o.state.jump, [&] { png_read_row(png, out, nullptr); })) return std::nullopt;
      shrink.add(y0 + r * dy, row.data(), x0, dx, cols);
    }
  }
  if (!close_png(o)) return std::nullopt;
  Raw out = std::move(o.meta);
  out.image = shrink.finish();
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

// A JPEG opened for decoding, its header read: grey, and colour stored as YCbCr or RGB, to come as
// grey or RGB samples (CMYK and the rest are the codec library's), scaled by 1 / `scale` (1, 2,
// 4 or 8) while it is decoded.
struct OpenJpeg {
  JpegState state{};
  JpegHandle h;
  std::uint8_t channels = 0;
  Raw meta;  // its profile and EXIF block
};

bool open_jpeg(std::string_view bytes, unsigned scale, OpenJpeg& o) {
  jpeg_decompress_struct* cinfo = &o.h.cinfo;
  cinfo->err = jpeg_std_error(&o.state.manager);
  o.state.manager.error_exit = jpeg_failed;
  o.state.manager.emit_message = jpeg_message;
  o.state.manager.output_message = jpeg_quiet;
  bool plain = false;
  if (!guarded(o.state.jump, [&] {
        jpeg_create_decompress(cinfo);
        o.h.made = true;
        jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
        jpeg_save_markers(cinfo, kApp1, 0xFFFF);
        jpeg_save_markers(cinfo, kApp2, 0xFFFF);
        jpeg_read_header(cinfo, TRUE);
        if (cinfo->num_components == 1 && cinfo->jpeg_color_space == JCS_GRAYSCALE) {
          cinfo->out_color_space = JCS_GRAYSCALE;
          plain = true;
        } else if (cinfo->num_components == 3 && (cinfo->jpeg_color_space == JCS_YCbCr || cinfo->jpeg_color_space == JCS_RGB)) {
          cinfo->out_color_space = JCS_RGB;
          plain = true;
        }
        cinfo->scale_num = 1;
        cinfo->scale_denom = scale;
        jpeg_calc_output_dimensions(cinfo);
      }))
    return false;
  if (!plain) return false;
  o.channels = cinfo->out_color_space == JCS_GRAYSCALE ? 1 : 3;
  return read_markers(*cinfo, o.meta);
}

// Each decoded row of an open JPEG, in order, to `row(y, samples)`.
template <class Row>
bool jpeg_rows(OpenJpeg& o, std::uint32_t w, std::uint32_t h, JSAMPLE* first, std::size_t stride, Row&& row) {
  jpeg_decompress_struct* cinfo = &o.h.cinfo;
  return guarded(o.state.jump, [&] {
    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != o.channels || cinfo->output_width != w || cinfo->output_height != h)
      jpeg_failed(reinterpret_cast<j_common_ptr>(cinfo));
    while (cinfo->output_scanline < cinfo->output_height) {
      const std::uint32_t y = cinfo->output_scanline;
      JSAMPROW at = first + stride * y;
      jpeg_read_scanlines(cinfo, &at, 1);
      row(y, at);
    }
    jpeg_finish_decompress(cinfo);
  });
}

std::optional<Raw> decode_jpeg(std::string_view bytes, DecodeLimits limits) {
  OpenJpeg o;
  if (!open_jpeg(bytes, 1, o)) return std::nullopt;
  const std::uint32_t w = o.h.cinfo.image_width, hgt = o.h.cinfo.image_height;
  if (!within(w, hgt, o.channels, 1, limits)) return std::nullopt;
  const std::size_t row_bytes = std::size_t{w} * o.channels;
  Pixels pixels;
  pixels.data = std::malloc(row_bytes * hgt);
  if (!pixels.data) return std::nullopt;
  if (!jpeg_rows(o, w, hgt, static_cast<JSAMPLE*>(pixels.data), row_bytes, [](std::uint32_t, JSAMPROW) {})) return std::nullopt;
  Raw out = std::move(o.meta);
  out.image = Image::adopt(w, hgt, o.channels, 8, pixels.release(), &std::free);
  return out;
}

// A JPEG scaled by its decoder by the largest of 8, 4 and 2 that the factor holds, the rest of the
// factor shrunk from its rows as they come.
std::optional<Raw> shrink_jpeg(std::string_view bytes, DecodeLimits limits, std::uint32_t factor) {
  const unsigned scale = jpeg_scale(factor);
  OpenJpeg o;
  if (!open_jpeg(bytes, scale, o)) return std::nullopt;
  const jpeg_decompress_struct& cinfo = o.h.cinfo;
  const std::uint32_t rest = factor / scale, w = cinfo.output_width, h = cinfo.output_height;
  if (!within(cinfo.image_width, cinfo.image_height, 1, 1, {limits.max_width, limits.max_height, 0}) ||
      !within(detail::BoxShrink::shrunk(w, rest), detail::BoxShrink::shrunk(h, rest), o.channels, 1, {0, 0, limits.max_bytes}))
    return std::nullopt;
  Raw out = std::move(o.meta);
  if (rest <= 1) {
    Image img = Image::unfilled(w, h, o.channels);
    if (!jpeg_rows(o, w, h, img.data(), img.row_bytes(), [](std::uint32_t, JSAMPROW) {})) return std::nullopt;
    out.image = std::move(img);
    return out;
  }
  detail::BoxShrink shrink(w, h, o.channels, 8, rest, true);
  std::vector<JSAMPLE> row(std::size_t{w} * o.channels);
  if (!jpeg_rows(o, w, h, row.data(), 0, [&](std::uint32_t y, JSAMPROW at) { shrink.add(y, at, 0, 1, w); })) return std::nullopt;
  out.image = shrink.finish();
  return out;
}

}  // namespace

std::optional<JpegFrame> jpeg_frame(std::string_view bytes) {
  JpegState state{};
  JpegHandle h;
  jpeg_decompress_struct* cinfo = &h.cinfo;
  cinfo->err = jpeg_std_error(&state.manager);
  state.manager.error_exit = jpeg_failed;
  state.manager.emit_message = jpeg_message;
  state.manager.output_message = jpeg_quiet;
  if (!guarded(state.jump, [&] {
        jpeg_create_decompress(cinfo);
        h.made = true;
        jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(cinfo, TRUE);
      }))
    return std::nullopt;
  return JpegFrame{cinfo->image_width, cinfo->image_height, cinfo->num_components};
}

std::optional<Raw> decode(std::string_view bytes, Format format, DecodeLimits limits) {
  if (format == Format::Png) return decode_png(bytes, limits);
  if (format == Format::Jpeg) return decode_jpeg(bytes, limits);
  return std::nullopt;
}

std::optional<Raw> decode_shrunk(std::string_view bytes, Format format, DecodeLimits limits, std::uint32_t factor) {
  if (factor <= 1) return decode(bytes, format, limits);
  if (format == Format::Png) return shrink_png(bytes, limits, factor);
  if (format == Format::Jpeg) return shrink_jpeg(bytes, limits, factor);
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

namespace media::direct {

std::optional<Raw> stored_png(std::string_view bytes, DecodeLimits limits) {
  // The signature and a header chunk: 8-bit grey, grey and alpha, RGB or RGBA, not interlaced.
  if (bytes.size() < 33 || bytes.substr(0, 8) != "\x89PNG\r\n\x1a\n" || be32(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR")
    return std::nullopt;
  const std::uint32_t w = be32(bytes, 16), h = be32(bytes, 20);
  const auto depth = static_cast<std::uint8_t>(bytes[24]), type = static_cast<std::uint8_t>(bytes[25]);
  if (depth != 8 || (type != 0 && type != 2 && type != 4 && type != 6) || bytes[26] != 0 || bytes[27] != 0 || bytes[28] != 0)
    return std::nullopt;
  const std::uint8_t channels = type == 0 ? 1 : type == 4 ? 2 : type == 2 ? 3 : 4;
  // libpng's own limit on either side, beside the caller's.
  constexpr std::uint32_t kLibpngSide = 1000000;
  if (w > kLibpngSide || h > kLibpngSide || !within(w, h, channels, 1, limits)) return std::nullopt;

  // The chunks up to IEND: the IDAT chunks one after another, beside them only chunks that
  // change nothing of the picture; every length within the file.
  std::size_t first_idat = 0, end = 0;
  enum { Before, In, After } idat = Before;
  for (std::size_t at = 33; !end;) {
    if (bytes.size() - at < 12) return std::nullopt;
    const std::uint32_t len = be32(bytes, at);
    if (len > bytes.size() - at - 12) return std::nullopt;
    const std::string_view type_name = bytes.substr(at + 4, 4);
    if (type_name == "IDAT") {
      if (idat == After) return std::nullopt;
      if (idat == Before) first_idat = at;
      idat = In;
    } else if (type_name == "IEND") {
      if (len != 0 || idat == Before) return std::nullopt;
      end = at + 12;
    } else {
      if (!harmless(type_name)) return std::nullopt;
      if (idat == In) idat = After;
    }
    at += 12 + std::size_t{len};
  }

  // The image data: stored blocks of the rows, each row unfiltered, and their count of bytes
  // exactly the picture's. No more is held than the file holds.
  const std::size_t row = std::size_t{w} * channels + 1;
  const std::uint64_t expected = std::uint64_t{h} * row;
  std::uint32_t adler = 0;
  if (!walk_stored(IdatStream(bytes, first_idat), expected, RowCopy{row}, adler)) return std::nullopt;

  // Every chunk's CRC, then the rows copied out and the Adler-32 checked, with libdeflate's sums:
  // where it cannot be loaded, the file is libpng's.
  if (!detail::loaded({detail::Library::Deflate})) return std::nullopt;
  for (std::size_t at = 8; at < end;) {
    const std::uint32_t len = be32(bytes, at);
    if (libdeflate_crc32(0, bytes.data() + at + 4, std::size_t{len} + 4) != be32(bytes, at + 8 + len)) return std::nullopt;
    at += 12 + std::size_t{len};
  }
  Pixels pixels;
  pixels.data = std::malloc(static_cast<std::size_t>(std::uint64_t{h} * (row - 1)));
  if (!pixels.data) return std::nullopt;
  std::uint32_t sum = 1;
  RowCopy copy{row, static_cast<std::uint8_t*>(pixels.data)};
  auto copy_and_sum = [&](const std::uint8_t* p, std::size_t k) {
    sum = libdeflate_adler32(sum, p, k);
    return copy(p, k);
  };
  std::uint32_t stored = 0;
  if (!walk_stored(IdatStream(bytes, first_idat), expected, copy_and_sum, stored) || sum != adler) return std::nullopt;
  Raw out;
  out.image = Image::adopt(w, h, channels, 8, pixels.release(), &std::free);
  return out;
}

}  // namespace media::direct
