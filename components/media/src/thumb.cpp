/*
 * Turns a picture file into a small JPEG, and separately digs a capture date out of a JPEG's EXIF
 * data. For thumbnails, the file name's extension picks the road: RAW files give up their embedded
 * preview, others are decoded directly, and both meet in one scale-and-encode tail. For dates,
 * each function narrows the input for the next: file to leading bytes, bytes to EXIF segment,
 * segment to TIFF entry, entry to checked text. A date that cannot be had is an empty result, with
 * no reason given.
 */
#include "media/thumb.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/text.hpp"
#include "core/try.hpp"
#include "fd.hpp"
#include "media/codec.hpp"
#include "media/raw.hpp"
#include "tiff.hpp"

namespace media {

namespace {

constexpr std::uint64_t kRawLimit = 209715200;

bool digit(char c) { return c >= '0' && c <= '9'; }

// The 19 characters "YYYY:MM:DD HH:MM:SS" reformatted, or none.
std::optional<std::string> date_text(std::string_view v) {
  if (v.size() != 19 || !core::is_valid_utf8(v)) return std::nullopt;
  for (std::size_t i = 0; i < 19; ++i) {
    // '0' stands for "a digit here"; the other values must match exactly.
    const char want = i == 4 || i == 7 || i == 13 || i == 16 ? ':' : i == 10 ? ' ' : '0';
    if (want == '0' ? !digit(v[i]) : v[i] != want) return std::nullopt;
  }
  // These years are refused even when well formed, so the caller sees no date at all.
  const std::string_view year = v.substr(0, 4);
  if (year == "0000" || year == "1970" || year == "1980") return std::nullopt;
  std::string out(v);
  out[4] = '-';
  out[7] = '-';
  out[10] = 'T';
  return out;
}

std::optional<std::string> date_in(const tiff::Reader& r, std::uint32_t ifd, std::uint16_t tag) {
  const auto e = r.find(ifd, tag);
  // Type 2 is TIFF's ASCII. With 19 or more characters the text cannot fit the four-byte value
  // field, so the field holds an offset.
  if (!e || e->type != 2 || e->count < 19 || e->count > 40) return std::nullopt;
  const std::string_view d = r.data();
  // Comparing the offset first keeps the unsigned subtraction from wrapping.
  if (e->value > d.size() || d.size() - e->value < 19) return std::nullopt;
  return date_text(d.substr(e->value, 19));
}

}  // namespace

MediaResult<std::string> make_thumbnail_jpeg(const std::filesystem::path& path, std::uint32_t size) {
  // A size of 0 becomes 32, and 5000 becomes 1024.
  const std::uint32_t n = std::clamp<std::uint32_t>(size, 32, 1024);
  // Holds an error only until one of the branches below assigns the real result.
  MediaResult<Decoded> decoded = core::unexpected(MediaError::unsupported_format());
  if (raw_format_from_extension(path.filename().string())) {
    auto fd = PELMORA_TRY(open_regular_file(path));
    auto length = PELMORA_TRY(file_size(fd.get()));
    if (length > kRawLimit) return core::unexpected(MediaError::too_large(kRawLimit));
    auto bytes = PELMORA_TRY(read_all(fd.get(), kRawLimit));
    const auto preview = raw_preview_jpeg(bytes);
    if (!preview) return core::unexpected(MediaError::unsupported_format());
    decoded = decode_picture_bytes_for_box(*preview, n);
  } else {
    decoded = decode_picture_file_for_box(path, n);
  }
  if (!decoded) return core::unexpected(std::move(decoded.error()));
  Image img = std::move(decoded->image);
  if (img.depth() != 8) {
    // Alpha is kept here because the flattening onto white below still needs it.
    const std::uint8_t channels = img.has_alpha() ? 4 : 3;
    img = convert(std::move(img), channels);
  }
  const PixelRect fit = fit_box(img.width(), img.height(), n);
  return encode_jpeg(rgb_over_white(sample_box(img, fit.width, fit.height)), 80);
}

std::optional<std::string> jpeg_capture_date(const std::filesystem::path& path) {
  auto fd = open_regular_file(path);
  if (!fd) return std::nullopt;
  std::string data;
  data.resize(262144);
  std::size_t got = 0;
  // A read may return fewer bytes than asked, so it repeats until the buffer is full or the file
  // ends.
  while (got < data.size()) {
    const ssize_t r = ::read(fd->get(), data.data() + got, data.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return std::nullopt;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  data.resize(got);
  return jpeg_capture_date_in(data);
}

std::optional<std::string> jpeg_capture_date_in(std::string_view d) {
  d = d.substr(0, 262144);
  if (d.size() < 6 || static_cast<std::uint8_t>(d[0]) != 0xFF || static_cast<std::uint8_t>(d[1]) != 0xD8) return std::nullopt;
  std::size_t pos = 2;
  while (pos + 4 <= d.size()) {
    if (static_cast<std::uint8_t>(d[pos]) != 0xFF) return std::nullopt;
    const auto m = static_cast<std::uint8_t>(d[pos + 1]);
    if (m == 0xD9 || m == 0xDA) return std::nullopt;
    // The big-endian length counts its own two bytes but not the marker: 16 means 14 payload
    // bytes, and the next marker 18 bytes on.
    const std::size_t len = static_cast<std::size_t>(static_cast<std::uint8_t>(d[pos + 2]) << 8 | static_cast<std::uint8_t>(d[pos + 3]));
    if (len < 2 || pos + 2 + len > d.size()) return std::nullopt;
    if (m == 0xE1) {
      const std::string_view payload = d.substr(pos + 4, len - 2);
      if (payload.size() >= 6 && payload.substr(0, 6) == std::string_view("Exif\0\0", 6))
        return exif_capture_date(payload.substr(6));
    }
    pos += 2 + len;
  }
  return std::nullopt;
}

std::optional<std::string> exif_capture_date(std::string_view tiff_bytes) {
  const auto r = tiff::Reader::open(tiff_bytes);
  if (!r) return std::nullopt;
  if (const auto exif = r->find(r->ifd0(), 0x8769)) {
    // A missing or rejected date here falls through to IFD0's own date entry.
    if (auto d = date_in(*r, exif->value, 0x9003)) return d;
  }
  return date_in(*r, r->ifd0(), 0x0132);
}

}  // namespace media
