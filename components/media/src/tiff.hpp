#pragma once
// A reader of the TIFF structure inside EXIF blocks and camera RAW files: byte order, directories
// and their 12-byte entries. Every offset is checked against the end of the data before use, and
// at most the first 200 entries of a directory are looked at.

#include <cstdint>
#include <optional>
#include <string_view>

namespace media::tiff {

inline constexpr std::uint32_t kMaxEntries = 200;

struct Entry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::uint32_t value = 0;     // the value field read as 32 bits
  std::uint16_t value16 = 0;   // the first 16 bits of the value field
  std::size_t at = 0;          // offset of the entry
};

class Reader {
 public:
  // Needs "II" or "MM" and 42 in that order; none otherwise.
  static std::optional<Reader> open(std::string_view data) noexcept;

  std::uint32_t ifd0() const noexcept { return ifd0_; }
  std::string_view data() const noexcept { return data_; }
  bool little_endian() const noexcept { return le_; }

  std::optional<std::uint16_t> u16(std::size_t at) const noexcept;
  std::optional<std::uint32_t> u32(std::size_t at) const noexcept;

  // The first entry with `tag` among the first 200 entries of the directory at `ifd`; the scan stops
  // at the first entry that does not lie wholly inside the data.
  std::optional<Entry> find(std::uint32_t ifd, std::uint16_t tag) const noexcept;
  // Whether the directory's entry count lies inside the data.
  bool has_directory(std::uint32_t ifd) const noexcept;

 private:
  std::string_view data_;
  bool le_ = true;
  std::uint32_t ifd0_ = 0;
};

// What an EXIF block says about orientation.
enum class Orientation : std::uint8_t { Unreadable, None, Value };
struct OrientationResult {
  Orientation kind = Orientation::None;
  int value = 1;  // 2..8 for Value
};
// The orientation in IFD0 of an EXIF block (the "Exif\0\0" prefix is optional): Unreadable when
// the TIFF header or IFD0 cannot be read, None when there is no orientation entry or its value is
// outside 2..8.
OrientationResult exif_orientation(std::string_view block) noexcept;

}  // namespace media::tiff
