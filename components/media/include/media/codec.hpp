#pragma once
// The codec seam: formats told by their first bytes (and by our own extension table), decoding of
// PNG, JPEG and WebP within limits checked from the header before any pixel is read, and the
// encoders that write pictures from memory without metadata. libvips does the decoding and the
// encoding; everything after the pixels are in an `Image` is our own code.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/color_grade.hpp"
#include "media/decoded.hpp"
#include "media/error.hpp"
#include "media/image.hpp"
#include "media/picture_space.hpp"

namespace media {

enum class Format : std::uint8_t { Png, Jpeg, Webp, Gif, Bmp, Tiff, Ico, Heif, Psd, JpegXl };

// The format whose signature `head` starts with, if any.
std::optional<Format> sniff_format(std::string_view head) noexcept;
// The format an extension names (ASCII letters in any case, without the dot), if any.
std::optional<Format> format_from_extension(std::string_view ext) noexcept;
// "png", "jpeg", ...
std::string_view format_name(Format f) noexcept;

// The width and height of a PNG from its header, when the bytes start with a well-formed one.
std::optional<PixelRect> png_header_size(std::string_view head) noexcept;

// Reads the file (Io when it cannot be opened or read; a FIFO or device is Path NotAFile), tells its
// format from its first bytes or else from its extension (neither: UnsupportedFormat), and decodes
// PNG, JPEG and WebP within `limits`, turning the picture upright by its EXIF orientation. Another
// format, corrupt data, exceeded limits and an EXIF block that cannot be read are Decode.
MediaResult<Decoded> decode_picture_file(const std::filesystem::path& path, DecodeLimits limits = kPictureLimits);
// The same on bytes in memory; the format comes from the content only.
MediaResult<Decoded> decode_picture_bytes(std::string_view bytes, DecodeLimits limits = kPictureLimits);
// The same on a file already open for reading, read from where its offset stands to its end: a
// file that is replaced or removed after it was opened is still read as it was. The format comes
// from the content only.
MediaResult<Decoded> decode_picture_fd(int fd, DecodeLimits limits = kPictureLimits);
// The picture as 8-bit RGBA, format from content or extension (a format it cannot name is Decode),
// without orientation or profile, within `limits`.
MediaResult<Image> load_rgba(const std::filesystem::path& path, DecodeLimits limits = kRgbaLimits);

// Decodes only the rectangle that `choose` picks from the upright picture's width and height (it is
// clipped to the picture): the rows and columns outside it are never copied. Otherwise as
// `decode_picture_file`.
MediaResult<Decoded> decode_picture_file_region(const std::filesystem::path& path,
                                                const std::function<PixelRect(std::uint32_t, std::uint32_t)>& choose,
                                                DecodeLimits limits = kPictureLimits);

// The size of a picture of `width` × `height` fitted within an n × n box (smaller pictures are
// enlarged): ratio = min(n / width, n / height), each side round(side × ratio), at least 1.
PixelRect fit_box(std::uint32_t width, std::uint32_t height, std::uint32_t n) noexcept;
// Decodes a picture that will be fitted within an n × n box: a JPEG may be shrunk while it is
// decoded (by 2, 4 or 8) as long as both sides stay at least the fitted size; other formats
// decode at full size. Limits, orientation and errors as `decode_picture_bytes`.
MediaResult<Decoded> decode_picture_bytes_for_box(std::string_view bytes, std::uint32_t n,
                                                  DecodeLimits limits = kPictureLimits);
// The same from a file, as `decode_picture_file`.
MediaResult<Decoded> decode_picture_file_for_box(const std::filesystem::path& path, std::uint32_t n,
                                                 DecodeLimits limits = kPictureLimits);
// The full-size, upright width and height of a picture from its header, within `limits`.
MediaResult<PixelRect> picture_size(std::string_view bytes, DecodeLimits limits = kPictureLimits);

// What a picture's header tells before any of its pixels is decoded: its format, its upright width
// and height, what a pixel decodes to (channels and depth, as decode_picture_bytes gives them) and
// what of its coding sets the memory its decoding takes.
struct PictureHeader {
  Format format = Format::Png;
  std::uint32_t width = 0, height = 0;  // upright
  std::uint32_t stored_width = 0, stored_height = 0;  // before its orientation
  std::uint8_t channels = 0, depth = 8;
  bool interlaced = false;  // a PNG whose rows come in seven passes
  // A JPEG's coefficients held for the whole picture while it is decoded (a progressive one's): 2
  // bytes each, whatever the scale it is decoded at; 0 for any other.
  std::uint64_t coefficient_bytes = 0;
  // Decoded by the codec library (a CMYK JPEG), which takes memory of its own once started.
  bool by_codec_library = false;
  // A WebP's: an animated one (its first frame laid on its canvas, the picture's size), the size
  // of its first frame (the picture's own for a still one), and what its decoder holds of that
  // frame whole at any scale: a lossless frame's pixels as 32-bit ARGB, a lossy one's alpha plane
  // (and the 32-bit pixels that plane's lossless coding may be decoded through). The sizes are the
  // ones the decoder takes, its bitstream's own: the first frame is the first frame chunk holding
  // a bitstream, and a frame chunk telling another size than its bitstream's (or a still picture's
  // canvas another than its bitstream's) is refused, as its decoder refuses it. The orientation is
  // the first EXIF block's, as the decoders take it.
  bool animated = false;
  std::uint32_t frame_width = 0, frame_height = 0;
  bool lossless = false, alpha_plane = false;
  // It holds a colour profile: a PNG's iCCP chunk before its image data, a JPEG's ICC segment, a
  // WebP's ICCP chunk (whether the profile reads is the colour library's to tell).
  bool profile = false;
};
// What the codec library takes of its own once started to decode (measured: its code, its
// allocator's arenas and its caches of rows, about 50 MB).
inline constexpr std::uint64_t kCodecLibraryBytes = std::uint64_t{48} << 20;
// Read from the chunks and segments before the image data, without a codec library. Not a PNG, JPEG
// or WebP is UnsupportedFormat; a header cut short or not well formed is Decode. No limit is
// applied: the sides are the caller's to judge.
MediaResult<PictureHeader> read_picture_header(std::string_view bytes);

// The largest factor a picture of `width` x `height` can be shrunk by on both sides and still be at
// least `across` x `down` pixels: 1 where it is not larger, or either is not a positive number.
std::uint32_t shrink_within(std::uint32_t width, std::uint32_t height, double across, double down) noexcept;
// The upright width and height of the picture decode_picture_shrunk gives.
PixelRect shrunk_size(const PictureHeader& header, std::uint32_t factor) noexcept;
// What decode_picture_shrunk holds at most: the decoded picture, and for a shrunk one the rows and
// sums it is made through (every row's sums for an interlaced PNG), a progressive JPEG's
// coefficients, what a WebP's decoder holds of its frame whole (PictureHeader), and the codec
// library's own where it decodes the picture.
std::uint64_t decoding_bytes(const PictureHeader& header, std::uint32_t factor) noexcept;
// The picture decoded shrunk by `factor` on both sides as it is read, never held whole: each pixel
// the mean of a block of factor x factor (those at the right and bottom edges cut by the
// picture's), colours weighted by alpha; a JPEG scaled by its decoder first, by the largest of 8, 4
// and 2 that the factor holds (so that the shrink may be less than `factor`, never more).
// `limits` bound the picture's sides as stored and the bytes of what is decoded. A factor of 1 is
// decode_picture_bytes, but for a WebP, which is decoded by libwebp at any factor (not by the
// codec library), scaled by the whole factor as it is decoded (its sides rounded to the nearest
// pixel): a still one as 8-bit RGB or RGBA, an animated one's first frame on its canvas shrunk
// alike (8-bit RGBA, transparent where the frame does not cover it). Where libwebp cannot be
// loaded, a WebP is Decode naming why. Orientation and errors as there.
MediaResult<Decoded> decode_picture_shrunk(std::string_view bytes, std::uint32_t factor, DecodeLimits limits = kPictureLimits);
// decode_picture_shrunk's picture (a CMYK one read as CMYK) in `space` (media/color.hpp's
// picture_in_space): converted where it is decoded, before anything resamples it.
// What became of the picture's own profile is put in `own` where given (media/color.hpp).
MediaResult<Image> decode_picture_in(std::string_view bytes, std::uint32_t factor, const PictureSpace& space,
                                     DecodeLimits limits = kPictureLimits, OwnProfile* own = nullptr);

// Loads what a picture of `format` is decoded with where a program loads it when first used, with
// every function called of it (media/libraries.hpp): libpng for a PNG (a PNG of stored blocks, which
// is read with libdeflate's sums, is left to libpng where libdeflate cannot be loaded), libjpeg for
// a JPEG, libwebp and its demuxer for a WebP; nothing for the other formats. Decode naming the library
// and the loader's reason where one cannot be loaded or lacks a function ("the picture libraries
// cannot be loaded: libpng16.so.16 cannot be loaded: ..."), which every decoding of such a picture
// answers too, as it does where the codec library (and its tree) cannot be loaded and the picture
// is its to read. Each library is loaded once; the answer is kept.
MediaResult<void> load_decoder(Format format);
// The same for what encode_png writes with: zlib and libdeflate, either of which is enough (the
// writer gives the other's work to the one there, the same picture in other bytes); the failure
// is zlib's where neither can be loaded. encode_png answers it as Encode.
MediaResult<void> load_png_encoder();

// Decodes the file (format from its content, as `decode_picture_file`), grades it as 8-bit RGB
// (alpha dropped, media/color.hpp's apply_grade) and writes it back as PNG through
// `write_file_atomic`. The neutral grade leaves the file untouched. Reading or decoding fails with
// Decode, encoding or writing with Encode.
MediaResult<void> apply_grade_to_file(const std::filesystem::path& path, const core::ColorGrade& grade);

// Quality 0 counts as 1, above 100 as 100.
std::uint8_t clamp_quality(int quality) noexcept;
// JPEG of an 8-bit grey or RGB picture (RGBA is refused: flatten it first). No metadata.
MediaResult<std::string> encode_jpeg(const Image& img, int quality);
// PNG of an 8-bit grey, RGB or RGBA picture with the encoder's default settings. No metadata.
MediaResult<std::string> encode_png(const Image& img);

// PNG of the pictures drawn from layered documents (saved renders, previews: written once and kept,
// mostly opaque, photos beside flat colour, gradients and text), by our own writer over zlib and
// libdeflate rather than the codec's: each row with the filter whose bytes have the smallest sum of
// magnitudes, as ImageMagick's; each band of rows coded the way that suits it (flat ones matched by
// zlib a level higher, a photo's grain as literals and runs of the writer's own, other photos
// matched by libdeflate), and shared out over threads: the rows are filtered and coded in pieces
// that make one stream. The bytes written do not depend on the number of threads.
struct PngOptions {
  int compression = 7;            // 0 to 9: flat bands zlib's level one above, photos libdeflate's 3 below (at least 1)
  bool adaptive_filter = true;    // each row with the filter that suits it, instead of none
  bool drop_opaque_alpha = true;  // a picture whose every pixel is opaque written without its alpha
  unsigned threads = 0;           // 0: as many as the machine has, up to 8
};
// The setting of the drawn pictures.
inline constexpr PngOptions kDrawnPicturePng{};
// The setting of drawn pictures that are only compared with others, read back at once and never
// shown: stored blocks, unfiltered (a PNG all the same, of the same pixels), so that writing and
// reading one costs little more than copying its bytes. A picture at compression 0 without the
// adaptive filter is written directly, without zlib (its rows copied into stored blocks of 65535
// bytes, in IDAT chunks of about 1 MiB written on up to `threads` threads), and
// `decode_picture_file` reads such a file back by copying its rows out.
inline constexpr PngOptions kComparedPicturePng{.compression = 0, .adaptive_filter = false};
// An 8-bit grey, grey and alpha, RGB or RGBA picture; no metadata.
MediaResult<std::string> encode_png(const Image& img, const PngOptions& options);
// Takes a PNG's bytes in order as they are written; false when it could not take them.
using PngSink = std::function<bool(std::string_view bytes)>;
// The same file, handed to `sink` as it is written instead of laid in one string: once every
// piece of rows is compressed (the one IDAT chunk's length is known only then), the signature and
// the chunks before the image data, then each piece, let go once taken, then the rest; a stored
// picture (kComparedPicturePng) in spans of about 32 MiB, made one after another in one buffer.
// The same bytes as encode_png's. The encoder's errors as encode_png's; a sink that answers
// false ends the writing at once with Io ("the PNG's bytes could not be written").
MediaResult<void> encode_png_to(const Image& img, const PngOptions& options, const PngSink& sink);
// encode_png_to into the file open for writing at `fd` (the `fill` of an atomic write): 0 when it
// is written whole; else the errno of the write that failed, or ECANCELED with the encoder's
// error put in `not_encoded`.
int encode_png_to_fd(const Image& img, const PngOptions& options, int fd, std::optional<MediaError>& not_encoded);
// What writing a `width` x `height` picture of `channels` samples a pixel with the drawn pictures'
// setting holds at most beside the picture, on as many threads as any machine writes it on: each
// thread's piece of rows filtered and the room for its output, and the compressed stream in its
// pieces (handed out by encode_png_to, never joined), taken at the filtered rows' size: what a
// picture that hardly compresses (noise, grain) comes to; a photo takes about half, a pattern
// turned two thirds, flat colour far less. Not counted: the coders' state, under 1 MiB a thread
// touched, whatever the picture; encode_png's string, which holds the file once more.
std::uint64_t png_writing_bytes(std::uint32_t width, std::uint32_t height, unsigned channels);

// The EXIF orientation of a JPEG's own EXIF block: 1 when it has none or an out-of-range value;
// none when the bytes are no readable JPEG or the EXIF block cannot be read.
std::optional<int> jpeg_orientation(std::string_view jpeg);
// The EXIF orientation of a PNG, JPEG or WebP told by its content: 1 without EXIF or with an
// out-of-range value; none when the format is not recognised or the header or EXIF block cannot
// be read.
std::optional<int> picture_orientation(std::string_view bytes);

}  // namespace media
