/*
 * Finds the JPEG stream with the most pixels inside a block of bytes and returns it as a preview,
 * turned upright where needed. The search looks for start bytes and lets walk judge each hit; walk
 * reports where the stream ends, its frame size and how far it looked, which the search charges
 * against a budget. Only once a stream is chosen is the container read as TIFF for its
 * orientation. Recognising a raw format by file name is separate and reads no content.
 */
#include "media/raw.hpp"

#include <cstring>

#include "core/ascii.hpp"
#include "core/text.hpp"
#include "media/codec.hpp"
#include "media/files.hpp"
#include "tiff.hpp"

namespace media {

namespace {

// No bounds check here: the caller guarantees that at + 1 lies inside d. Bytes 01 40 give 320.
std::uint32_t be16(std::string_view d, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(d[at]) << 8 | static_cast<std::uint8_t>(d[at + 1]));
}

// C4, C8 and CC lie in the same range but are not frame headers, so their bytes must not be read
// as a picture size.
bool is_frame_header(std::uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

struct Candidate {
  bool complete = false;
  std::size_t end = 0;        // one past FF D9 when complete
  std::size_t reached = 0;    // how far the walk looked
  std::uint64_t pixels = 0;
  bool has_frame = false;
};

// Walks the marker segments of the stream whose FF D8 is at `s`.
Candidate walk(std::string_view d, std::size_t s) {
  const std::size_t n = d.size();
  const auto* b = reinterpret_cast<const std::uint8_t*>(d.data());
  Candidate c;
  std::size_t i = s + 2;
  while (true) {
    c.reached = i;
    if (i >= n || b[i] != 0xFF) return c;
    while (i < n && b[i] == 0xFF) ++i;
    if (i >= n) return c;
    const std::uint8_t m = b[i++];
    // These markers stand alone without a length field; treating the next two bytes as a length
    // would throw the walk off.
    if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) continue;
    // An end marker met before any scan data leaves complete false, so the stream is rejected.
    if (m == 0xD9) return c;
    if (i + 2 > n) return c;
    const std::uint32_t len = be16(d, i);
    // The length counts its own two bytes, so less than 2 is malformed, and a segment may not run
    // past the data.
    if (len < 2 || i + len > n) return c;
    if (is_frame_header(m) && len >= 8) {
      // Height sits 3 bytes after the length field's start and width 5; len >= 8 covers both
      // reads. A later frame header replaces the earlier size.
      c.pixels = std::uint64_t{be16(d, i + 3)} * be16(d, i + 5);
      c.has_frame = true;
    }
    i += len;
    if (m != 0xDA) continue;
    // Entropy-coded data: only FF followed by something other than 00, D0..D7 or FF ends it.
    while (true) {
      const void* ff = i < n ? std::memchr(b + i, 0xFF, n - i) : nullptr;
      if (ff == nullptr) {
        c.reached = n;
        return c;
      }
      i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - b);
      if (i + 1 >= n) {
        c.reached = n;
        return c;
      }
      const std::uint8_t next = b[i + 1];
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
        i += 2;
      } else if (next == 0xFF) {
        i += 1;
      } else if (next == 0xD9) {
        c.complete = true;
        c.end = i + 2;
        c.reached = c.end;
        return c;
      } else {
        break;  // another segment (tables, further scans): back to the walk at this FF
      }
    }
  }
}

}  // namespace

std::optional<std::string> raw_format_from_extension(std::string_view name) {
  const auto ext = file_extension(name);
  if (!ext || ext->size() != 3 || !core::is_valid_utf8(*ext)) return std::nullopt;
  const std::string lower = core::ascii_lower(*ext);
  for (std::string_view k : {"cr2", "cr3", "nef", "arw", "dng", "raf", "orf", "rw2", "pef"})
    if (lower == k) return lower;
  return std::nullopt;
}

std::optional<std::string> find_embedded_jpeg(std::string_view d) {
  if (d.size() < 4) return std::nullopt;
  // Failed candidates can overlap and walk the same bytes again, which would grow quadratically
  // with many false starts. The check runs before each candidate, so the last walk may overshoot.
  const std::uint64_t budget = std::uint64_t{d.size()} * 8;
  std::uint64_t examined = 0;
  std::size_t best_start = 0, best_end = 0;
  std::uint64_t best_pixels = 0;
  std::size_t pos = 0;
  static constexpr std::string_view kSoi("\xFF\xD8\xFF", 3);
  while (examined <= budget) {
    const std::size_t s = d.find(kSoi, pos);
    if (s == std::string_view::npos) break;
    examined += s - pos;
    const Candidate c = walk(d, s);
    examined += c.reached - s;
    if (c.complete && c.has_frame) {
      // 160 by 120 is exactly 19200 and just passes. The strict comparison keeps the first of
      // equally large streams.
      if (c.pixels >= 19200 && c.pixels > best_pixels) {
        best_pixels = c.pixels;
        best_start = s;
        best_end = c.end;
      }
      if (d.size() - c.end < 4) break;
      // Continuing after the end skips streams nested in this one's segments, such as a thumbnail.
      pos = c.end;
    } else {
      // Advancing by a single byte still lets a good stream inside the failed one be found.
      pos = s + 1;
    }
  }
  if (best_pixels == 0) return std::nullopt;
  return std::string(d.substr(best_start, best_end - best_start));
}

std::optional<std::string> raw_preview_jpeg(std::string_view raw) {
  auto jpeg = find_embedded_jpeg(raw);
  if (!jpeg) return std::nullopt;
  const auto tiff = tiff::Reader::open(raw);
  if (!tiff) return jpeg;
  const auto count = tiff->u16(tiff->ifd0());
  if (!count || *count == 0) return jpeg;
  const auto entry = tiff->find(tiff->ifd0(), 0x0112);
  // Only 2 to 8 call for a change; 1 is already upright, and other values are ignored.
  if (!entry || entry->value16 < 2 || entry->value16 > 8) return jpeg;
  const auto own = jpeg_orientation(*jpeg);
  if (!own) return std::nullopt;
  // A stream with an orientation of its own is returned untouched, since turning it by the
  // container's value too would rotate it twice.
  if (*own != 1) return jpeg;
  // The codec's default allocation limit, checked from the header: a preview that claims more is
  // no usable preview.
  auto decoded = decode_picture_bytes(*jpeg, kRgbaLimits);
  if (!decoded) return std::nullopt;
  const Image upright = apply_orientation(std::move(decoded->image), entry->value16);
  auto encoded = encode_jpeg(convert(upright, 3), 93);
  if (!encoded) return std::nullopt;
  return std::move(*encoded);
}

}  // namespace media
