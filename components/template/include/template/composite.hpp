#pragma once
// The pictures of curation: the composite a design program stored in a PSD or PSB file (read
// without the photo engine, flattened over white), previews of at most 2048 pixels, and how far two
// pictures differ. All work is on whole pictures in memory.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "media/error.hpp"
#include "media/image.hpp"

namespace tmpl {

enum class CompositeError : std::uint8_t {
  Unsupported,  // not a file of the kinds read here
  Damaged,      // unreadable, cut short or inconsistent
  TooLarge,     // over 120,000,000 pixels
};

// "unsupported", "damaged", "too_large".
std::string_view composite_error_name(CompositeError e) noexcept;

// Most bytes of a layered file that are read; anything after them is not.
inline constexpr std::uint64_t kMaxCompositeFileBytes = 157286401;
inline constexpr std::uint64_t kMaxCompositePixels = 120000000;
// The longer side of a preview.
inline constexpr std::uint32_t kPreviewSide = 2048;

// The stored composite of the file at `path` as 8-bit RGB, flattened over white where it has a
// transparency channel: colours matted with white (as design programs store them, psd's
// matted_with_white) are that picture already, the quite transparent pixels aside; colours stored as
// they are go over white by their transparency. RGB and grey files of 8 or 16 bits, raw or
// PackBits. Only a regular file is read: a link in its place, a FIFO or a device is Damaged.
core::Result<media::Image, CompositeError> read_psd_composite(const std::filesystem::path& path);
// The same from the file's bytes (at most the first 157,286,401 are looked at).
core::Result<media::Image, CompositeError> read_psd_composite_bytes(std::string_view bytes);

// Decodes one PackBits row, appending to `out` until `want` bytes were added (more are cut off).
// False when a packet runs past `row`; fewer bytes than wanted are left for the caller to judge.
bool packbits_decode(std::string_view row, std::string& out, std::size_t want);

// The picture as 8-bit RGB on white: each pixel blended by its alpha over white (pictures without
// alpha are converted as they are).
media::Image flatten_over_white(const media::Image& picture);

// A PNG of the picture flattened over white, scaled (Lanczos3) to 2048 pixels on its longer side
// when it is longer, written as the drawn pictures are. Encode when the encoder fails.
media::MediaResult<std::string> encode_preview_png(const media::Image& picture);

// A reference picture made here: the PNG bytes and their SHA-256 digest (64 lower-case hexadecimal
// digits).
struct EncodedReference {
  std::string png;
  std::string sha256;
};
// The PNG of `encode_preview_png` with its digest, written on up to `threads` threads (0: the
// machine's; the bytes are the same on any number). The process then knows the bytes to be a good
// picture of their size: `check_reference_file` of a package made of them does not decode them.
media::MediaResult<EncodedReference> encode_reference_png(const media::Image& picture, unsigned threads = 0);

// The mean absolute difference of two RGB pictures (0 equal, 1 black against white), compared at
// the first picture's size scaled to 512 pixels on its longer side (bilinear). None when a side is
// 0 or the shapes disagree by more than 2 × the larger width.
std::optional<double> composite_difference(const media::Image& first, const media::Image& second);

}  // namespace tmpl
