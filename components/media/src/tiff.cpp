/*
 * Reads TIFF structure straight from a borrowed view, so the bytes must outlive the reader.
 * Opening settles the byte order, which all later number reads depend on; directory lookups build
 * on those bounds-checked reads, and the orientation query on the lookups.
 */
#include "tiff.hpp"

namespace media::tiff {

std::optional<Reader> Reader::open(std::string_view data) noexcept {
  if (data.size() < 8) return std::nullopt;
  Reader r;
  r.data_ = data;
  if (data.substr(0, 2) == "II") {
    r.le_ = true;
  } else if (data.substr(0, 2) == "MM") {
    r.le_ = false;
  } else {
    return std::nullopt;
  }
  if (r.u16(2) != 42) return std::nullopt;
  // The size check above guarantees these four bytes exist.
  r.ifd0_ = *r.u32(4);
  return r;
}

std::optional<std::uint16_t> Reader::u16(std::size_t at) const noexcept {
  if (at > data_.size() || data_.size() - at < 2) return std::nullopt;
  const auto b0 = static_cast<std::uint8_t>(data_[at]);
  const auto b1 = static_cast<std::uint8_t>(data_[at + 1]);
  return static_cast<std::uint16_t>(le_ ? (b0 | b1 << 8) : (b0 << 8 | b1));
}

std::optional<std::uint32_t> Reader::u32(std::size_t at) const noexcept {
  if (at > data_.size() || data_.size() - at < 4) return std::nullopt;
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    // Takes the most significant byte first in either order: little-endian 08 00 00 00 is read
    // from index 3 down to 0, giving 8.
    const auto b = static_cast<std::uint8_t>(data_[at + (le_ ? 3 - i : i)]);
    v = v << 8 | b;
  }
  return v;
}

bool Reader::has_directory(std::uint32_t ifd) const noexcept { return u16(ifd).has_value(); }

std::optional<Entry> Reader::find(std::uint32_t ifd, std::uint16_t tag) const noexcept {
  const auto count = u16(ifd);
  if (!count) return std::nullopt;
  const std::uint32_t n = *count < kMaxEntries ? *count : kMaxEntries;
  for (std::uint32_t i = 0; i < n; ++i) {
    // Widened before adding, so a large offset does not wrap at 32 bits. With the directory at 8,
    // entry 1 starts at 22.
    const std::size_t at = std::size_t{ifd} + 2 + std::size_t{i} * 12;
    if (at > data_.size() || data_.size() - at < 12) return std::nullopt;
    if (*u16(at) != tag) continue;
    return Entry{tag, *u16(at + 2), *u32(at + 4), *u32(at + 8), *u16(at + 8), at};
  }
  return std::nullopt;
}

OrientationResult exif_orientation(std::string_view block) noexcept {
  if (block.size() >= 6 && block.substr(0, 6) == std::string_view("Exif\0\0", 6)) block.remove_prefix(6);
  const auto r = Reader::open(block);
  if (!r || !r->has_directory(r->ifd0())) return {Orientation::Unreadable, 1};
  const auto e = r->find(r->ifd0(), 0x0112);
  // A big-endian 6 is stored as 00 06 00 00, which reads as 6 only through the 16-bit value. A
  // stored 1 also reports None.
  if (!e || e->value16 < 2 || e->value16 > 8) return {Orientation::None, 1};
  return {Orientation::Value, e->value16};
}

}  // namespace media::tiff
