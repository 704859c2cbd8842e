/*
 * Assembles TIFF, JPEG with Exif, and WebP data as byte strings in memory. TiffWriter collects
 * entries in two lists, and its bytes method lays them out; with_exif splices such a block into a
 * JPEG. The WebP helpers nest: frames go into webp_animation, which puts its chunks into
 * webp_file. Sizes and offsets are computed from the data, while tags, names and dimensions are
 * taken as given.
 */
#include "testing/pictures.hpp"

namespace testing_support {

namespace {

void put(std::string& out, std::uint32_t v, int bytes, bool le) {
  for (int i = 0; i < bytes; ++i) {
    const int shift = le ? 8 * i : 8 * (bytes - 1 - i);
    out.push_back(static_cast<char>((v >> shift) & 0xFF));
  }
}

}  // namespace

TiffWriter& TiffWriter::short_value(std::uint16_t tag, std::uint16_t value, bool in_exif) {
  std::string v;
  put(v, value, 2, le_);
  return entry(tag, 3, 1, v, in_exif);
}

TiffWriter& TiffWriter::ascii(std::uint16_t tag, std::string_view text, bool in_exif) {
  std::string v(text);
  // The terminating NUL belongs to the value and is counted: "abc" has count 4.
  v.push_back('\0');
  return entry(tag, 2, static_cast<std::uint32_t>(v.size()), v, in_exif);
}

// The value must already be encoded in the writer's byte order. Entries are written in the order
// they were added.
TiffWriter& TiffWriter::entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::string value,
                              bool in_exif) {
  (in_exif ? exif_ : ifd0_).push_back({tag, type, count, std::move(value)});
  return *this;
}

std::string TiffWriter::bytes(std::string_view tail) const {
  // Works on a copy, so repeated calls do not pile up pointer entries. The four zero bytes only
  // hold the place, as write_dir puts the Exif directory's offset there.
  std::vector<Entry> ifd0 = ifd0_;
  if (!exif_.empty()) ifd0.push_back({0x8769, 4, 1, std::string(4, '\0')});
  // A directory is a 2-byte count, 12 bytes per entry and a 4-byte link. With one entry in each
  // list, IFD0 has two with the pointer and takes 30 bytes, so Exif starts at 38 and data at 56.
  const auto dir_size = [](std::size_t n) { return 2 + 12 * n + 4; };
  const std::uint32_t ifd0_at = 8;
  const std::uint32_t exif_at = static_cast<std::uint32_t>(ifd0_at + dir_size(ifd0.size()));
  std::uint32_t data_at = static_cast<std::uint32_t>(exif_at + (exif_.empty() ? 0 : dir_size(exif_.size())));
  std::string out = le_ ? "II" : "MM";
  put(out, 42, 2, le_);
  put(out, ifd0_at, 4, le_);
  std::string data;
  const auto write_dir = [&](const std::vector<Entry>& entries) {
    put(out, static_cast<std::uint32_t>(entries.size()), 2, le_);
    for (const auto& e : entries) {
      put(out, e.tag, 2, le_);
      put(out, e.type, 2, le_);
      put(out, e.count, 4, le_);
      if (e.tag == 0x8769 && !exif_.empty()) {
        put(out, exif_at, 4, le_);
      } else if (e.value.size() <= 4) {
        out += e.value;
        out.append(4 - e.value.size(), '\0');
      } else {
        // The offset is taken before the value is appended, so it points at the value's first
        // byte.
        put(out, data_at + static_cast<std::uint32_t>(data.size()), 4, le_);
        data += e.value;
      }
    }
    put(out, 0, 4, le_);
  };
  // This order has to match the offsets computed above; the tail comes last and so shifts nothing.
  write_dir(ifd0);
  if (!exif_.empty()) write_dir(exif_);
  out += data;
  out += tail;
  return out;
}

std::string with_exif(std::string_view jpeg, std::string_view tiff) {
  // The explicit length keeps both NULs, where a plain C string would stop at the first.
  std::string payload = std::string("Exif\0\0", 6) + std::string(tiff);
  std::string out(jpeg.substr(0, 2));
  out += "\xFF\xE1";
  // The length counts its own two bytes but not the marker. It has 16 bits, so `tiff` can be at
  // most 65527 bytes.
  const auto len = static_cast<std::uint32_t>(payload.size() + 2);
  out.push_back(static_cast<char>(len >> 8));
  out.push_back(static_cast<char>(len & 0xFF));
  out += payload;
  out += jpeg.substr(2);
  return out;
}

namespace {

void put_le(std::string& s, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}

}  // namespace

std::string webp_chunk(std::string_view name, std::string_view payload) {
  std::string c(name);
  c.resize(8);
  put_le(c, 4, static_cast<std::uint32_t>(payload.size()), 4);
  c += payload;
  // The pad byte is left out of the stored size: a 3-byte payload gives 12 bytes in all with size
  // 3.
  if (payload.size() % 2) c.push_back('\0');
  return c;
}

std::string webp_file(std::string_view chunks) {
  std::string out = "RIFF    WEBP" + std::string(chunks);
  // The RIFF size covers the "WEBP" tag and the chunks, but not the first eight bytes.
  put_le(out, 4, static_cast<std::uint32_t>(chunks.size() + 4), 4);
  return out;
}

std::string webp_animation(std::uint32_t width, std::uint32_t height, std::string_view frames) {
  std::string x(10, '\0');
  x[0] = 0x12;  // alpha, animation
  // Sizes are stored less one in 24 bits, so both must be at least 1.
  put_le(x, 4, width - 1, 3);
  put_le(x, 7, height - 1, 3);
  return webp_file(webp_chunk("VP8X", x) + webp_chunk("ANIM", std::string(6, '\0')) + std::string(frames));
}

std::string webp_frame(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height, std::string_view image) {
  std::string head(16, '\0');
  // Offsets are stored in units of two pixels, so an odd one rounds down: 5 is stored as 2 and
  // means 4.
  put_le(head, 0, x / 2, 3);
  put_le(head, 3, y / 2, 3);
  put_le(head, 6, width - 1, 3);
  put_le(head, 9, height - 1, 3);
  return webp_chunk("ANMF", head + std::string(image));
}

std::string one_colour_lossless(std::uint32_t width, std::uint32_t height) {
  std::vector<bool> bits;
  const auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bits.push_back((v >> i & 1) != 0);
  };
  put(0x2F, 8);
  put(width - 1, 14), put(height - 1, 14), put(1, 1), put(0, 3);  // its size, alpha, version 0
  put(0, 1), put(0, 1), put(0, 1);                               // no transform, colour cache, meta codes
  // A code with a single symbol needs no bits per pixel, so the stream ends after these five codes
  // whatever the image size.
  for (const std::uint32_t symbol : {100U, 200U, 50U, 255U, 0U})     // green, red, blue, alpha, distance
    put(1, 1), put(0, 1), put(1, 1), put(symbol, 8);                // a simple code of one 8-bit symbol
  // Rounds up to whole bytes: the 98 bits written above take 13.
  std::string out((bits.size() + 7) / 8, '\0');
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) out[i / 8] = static_cast<char>(out[i / 8] | (1 << (i % 8)));
  return out;
}

}  // namespace testing_support
