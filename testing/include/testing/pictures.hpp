#pragma once
// Byte-level fixtures for picture tests: TIFF structures (EXIF blocks, RAW-like files) written by a
// small writer, JPEG streams with an EXIF segment spliced in, and WebP files put together chunk by
// chunk. Pixels themselves are made by the media component's encoders in the tests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// A TIFF structure with IFD0 and, when any entry is put there, an Exif directory that IFD0 points
// to (tag 0x8769). Values longer than four bytes are stored after the directories.
class TiffWriter {
 public:
  explicit TiffWriter(bool little_endian = false) : le_(little_endian) {}

  // A SHORT (type 3) entry with one value.
  TiffWriter& short_value(std::uint16_t tag, std::uint16_t value, bool in_exif = false);
  // An ASCII (type 2) entry: the text and a terminating NUL.
  TiffWriter& ascii(std::uint16_t tag, std::string_view text, bool in_exif = false);
  // Any entry: its type and count as given and the value bytes as they stand (in the file's order).
  TiffWriter& entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::string value, bool in_exif = false);

  // The structure, with `tail` appended after it (embedded JPEG streams of a RAW-like file).
  std::string bytes(std::string_view tail = {}) const;

 private:
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::string value;
  };
  bool le_;
  std::vector<Entry> ifd0_, exif_;
};

// `jpeg` with an APP1 "Exif\0\0" segment holding `tiff` inserted right after its SOI marker.
std::string with_exif(std::string_view jpeg, std::string_view tiff);

// A WebP file's RIFF chunk: its name, its payload's length and the payload, padded to an even length.
std::string webp_chunk(std::string_view name, std::string_view payload);
// A WebP file of the chunks after its "WEBP".
std::string webp_file(std::string_view chunks);
// An animated WebP of a `width` x `height` canvas (its header telling alpha and animation) and the
// frame chunks `frames` (webp_frame's).
std::string webp_animation(std::uint32_t width, std::uint32_t height, std::string_view frames);
// A frame chunk (ANMF) telling a frame of `width` x `height` at (x, y) (even numbers), holding the
// chunks `image` (an alpha plane and a bitstream, or whatever a test puts there).
std::string webp_frame(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height, std::string_view image);
// A lossless bitstream (a VP8L chunk's payload) of `width` x `height` pixels of one colour with
// alpha: each of its codes of one symbol, so that the pixels take no bits (a few bytes at any size).
std::string one_colour_lossless(std::uint32_t width, std::uint32_t height);

// EXIF tags used by the tests.
inline constexpr std::uint16_t kTagOrientation = 0x0112;
inline constexpr std::uint16_t kTagDateTime = 0x0132;
inline constexpr std::uint16_t kTagDateTimeOriginal = 0x9003;

}  // namespace testing_support
