#pragma once
// Byte-level fixtures for picture tests: TIFF structures (EXIF blocks, RAW-like files) written by a
// small writer, and JPEG streams with an EXIF segment spliced in. Pixels themselves are made by the
// media component's encoders in the tests.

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

// EXIF tags used by the tests.
inline constexpr std::uint16_t kTagOrientation = 0x0112;
inline constexpr std::uint16_t kTagDateTime = 0x0132;
inline constexpr std::uint16_t kTagDateTimeOriginal = 0x9003;

}  // namespace testing_support
