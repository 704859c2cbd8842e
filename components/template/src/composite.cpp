// The stored composite of PSD and PSB files: the header, the lengths of the sections before the
// image data, and the image data itself, raw or PackBits; of the resources only the colour profile
// is read. Layers and masks are skipped.

#include "composite_pixels.hpp"

#include "psd/reader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tmpl {

namespace {

using E = CompositeError;
using Bytes = std::string_view;

std::uint64_t be(Bytes s, std::size_t at, std::size_t n) noexcept {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

// A buffer of `n` bytes whose contents are written before they are read.
std::unique_ptr<unsigned char[]> buffer(std::size_t n) { return std::make_unique_for_overwrite<unsigned char[]>(n); }

struct Layout {
  std::uint32_t width = 0, height = 0;
  unsigned colors = 0;         // colour channels: 1 grey, 3 RGB
  unsigned used = 0;           // colour channels and the transparency channel when there is one
  std::uint64_t channels = 0;  // in the file
  unsigned sample = 1;         // bytes per sample
  bool psb = false;
};

// The colour profile (resource 1039) of the image resources section `r`, when its blocks up to it
// are whole. Each block: "8BIM", its id, its name as a Pascal string padded to an even length, its
// data's length and the data padded to an even length.
std::optional<std::string> embedded_profile(Bytes r) {
  std::uint64_t pos = 0;
  const std::uint64_t end = r.size();
  while (end - pos >= 12) {
    if (r.substr(pos, 4) != "8BIM") return std::nullopt;
    const std::uint64_t id = be(r, pos + 4, 2);
    std::uint64_t at = pos + 6;
    const std::uint64_t name = 1 + static_cast<unsigned char>(r[at]);
    at += name + (name & 1);
    if (at > end || end - at < 4) return std::nullopt;
    const std::uint64_t size = be(r, at, 4);
    at += 4;
    if (size > end - at) return std::nullopt;
    if (id == 1039) return std::string(r.substr(at, size));
    pos = at + size + (size & 1);
    if (pos > end) return std::nullopt;
  }
  return std::nullopt;
}

// One output sample from a value v (0..255, maybe fractional) and an opacity a (0..1).
inline std::uint8_t over_white(double v, double a) noexcept {
  const double r = std::round(v * a + (1.0 - a) * 255.0);
  return static_cast<std::uint8_t>(std::clamp(r, 0.0, 255.0));
}

CompositePixels build_rgb(const Layout& l, const std::vector<const unsigned char*>& planes) {
  const std::size_t pixels = static_cast<std::size_t>(l.width) * l.height;
  auto* data = static_cast<std::uint8_t*>(std::malloc(pixels * 3));
  if (data == nullptr) throw std::bad_alloc();
  CompositePixels out{l.width, l.height, {data, &std::free}};
  const auto color = [&](unsigned k) { return planes[l.colors == 3 ? k : 0]; };
  const bool alpha = l.used > l.colors;
  // Colours matted with white are the picture over white already: only the quite transparent
  // pixels, whose colour writers may leave as it was, are white. Colours stored as they are go over
  // white by their transparency.
  const bool matted =
      alpha && psd::matted_with_white(std::span(planes.data(), l.colors), planes[l.colors], pixels, l.sample);
  if (l.sample == 1 && !alpha) {
    const unsigned char *r = color(0), *g = color(1), *b = color(2);
    for (std::size_t i = 0; i < pixels; ++i) {
      data[3 * i] = r[i];
      data[3 * i + 1] = g[i];
      data[3 * i + 2] = b[i];
    }
  } else if (l.sample == 1) {
    // Every (value, alpha) pair of 8-bit samples, computed once.
    static const auto table = [] {
      auto t = std::make_unique<std::array<std::uint8_t, 65536>>();
      for (unsigned a = 0; a < 256; ++a)
        for (unsigned v = 0; v < 256; ++v) (*t)[a * 256 + v] = over_white(v, a / 255.0);
      return t;
    }();
    const unsigned char* a = planes[l.colors];
    for (std::size_t i = 0; i < pixels; ++i) {
      const unsigned opacity = matted ? (a[i] == 0 ? 0U : 255U) : a[i];
      const std::uint8_t* row = table->data() + opacity * 256U;
      for (unsigned k = 0; k < 3; ++k) data[3 * i + k] = row[color(k)[i]];
    }
  } else {
    const auto sample16 = [](const unsigned char* p, std::size_t i) { return (unsigned{p[2 * i]} << 8) | p[2 * i + 1]; };
    for (std::size_t i = 0; i < pixels; ++i) {
      const unsigned stored = alpha ? sample16(planes[l.colors], i) : 65535U;
      const double a = matted ? (stored == 0 ? 0.0 : 1.0) : stored / 65535.0;
      for (unsigned k = 0; k < 3; ++k) data[3 * i + k] = over_white(sample16(color(k), i) / 257.0, a);
    }
  }
  return out;
}

// The channels the image data at `pos` holds. Some writers count in the header channels they do not
// store (a grey file with a profile of its own, counted with two more): where the data of the
// channels counted runs past the file, but that of the colour channels alone, with a transparency
// channel or without, ends at the file's last byte, those are the ones read.
std::uint64_t channels_held(Bytes d, std::uint64_t pos, const Layout& l, std::uint64_t compression, std::size_t plane) {
  const std::uint64_t left = d.size() - pos;
  // The bytes the first `k` of `held` channels take, when the row counts of `held` lie within the file.
  const auto span = [&](std::uint64_t k, std::uint64_t held) -> std::optional<std::uint64_t> {
    if (compression == 0) return k * plane;
    const std::size_t count_bytes = l.psb ? 4 : 2;
    if (held * l.height > left / count_bytes) return std::nullopt;
    std::uint64_t total = held * l.height * count_bytes;
    for (std::uint64_t r = 0; r < k * l.height; ++r) total += be(d, pos + r * count_bytes, count_bytes);
    return total;
  };
  if (compression > 1 || l.channels == l.colors) return l.channels;
  // Those the reader walks: the colour channels, the transparency one and, in PackBits, the next.
  const std::uint64_t walked = std::min<std::uint64_t>(l.channels, l.colors + (compression == 0 ? 1U : 2U));
  if (const auto s = span(walked, l.channels); s && *s <= left) return l.channels;
  for (std::uint64_t k = std::min<std::uint64_t>(l.channels - 1, l.colors + 1U); k >= l.colors; --k)
    if (span(k, k) == left) return k;
  return l.channels;
}

}  // namespace

std::string_view composite_error_name(CompositeError e) noexcept {
  switch (e) {
    case E::Unsupported: return "unsupported";
    case E::Damaged: return "damaged";
    case E::TooLarge: return "too_large";
  }
  return {};
}

bool packbits_decode(std::string_view row, std::string& out, std::size_t want) {
  const std::size_t base = out.size();
  out.resize(base + want);
  const auto n = psd::unpack_bits(reinterpret_cast<const unsigned char*>(row.data()), row.size(),
                            reinterpret_cast<unsigned char*>(out.data() + base), want);
  out.resize(base + (n < 0 ? 0 : static_cast<std::size_t>(n)));
  return n >= 0;
}

namespace {

core::Result<CompositePixels, CompositeError> read_composite(std::string_view bytes) {
  const Bytes d = bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), kMaxCompositeFileBytes)));
  if (d.size() < 4 || d.substr(0, 4) != "8BPS") return core::unexpected(E::Unsupported);
  if (d.size() <= 5) return core::unexpected(E::Damaged);
  const std::uint64_t version = be(d, 4, 2);
  if (version != 1 && version != 2) return core::unexpected(E::Unsupported);
  if (d.size() < 26) return core::unexpected(E::Damaged);

  Layout l;
  l.psb = version == 2;
  l.channels = be(d, 12, 2);
  l.height = static_cast<std::uint32_t>(be(d, 14, 4));
  l.width = static_cast<std::uint32_t>(be(d, 18, 4));
  const std::uint64_t depth = be(d, 22, 2), mode = be(d, 24, 2);
  if (mode == 1) {
    l.colors = 1;
  } else if (mode == 3) {
    l.colors = 3;
  } else {
    return core::unexpected(E::Unsupported);
  }
  if (depth != 8 && depth != 16) return core::unexpected(E::Unsupported);
  if (l.channels < l.colors || l.height == 0 || l.width == 0) return core::unexpected(E::Unsupported);
  if (std::uint64_t{l.width} * l.height > kMaxCompositePixels) return core::unexpected(E::TooLarge);

  // The three length-prefixed sections (colour mode data, image resources, layers and masks), then
  // the compression code.
  if (d.size() < 30) return core::unexpected(E::Damaged);
  std::uint64_t pos = 26;
  const std::array<std::size_t, 3> length_bytes{4, 4, l.psb ? 8U : 4U};
  Bytes resources;
  for (std::size_t section = 0; section < length_bytes.size(); ++section) {
    const std::size_t len_bytes = length_bytes[section];
    if (len_bytes > d.size() - pos) return core::unexpected(E::Damaged);
    const std::uint64_t len = be(d, pos, len_bytes);
    pos += len_bytes;
    if (len > d.size() - pos) return core::unexpected(E::Damaged);
    if (section == 1) resources = d.substr(pos, len);
    pos += len;
  }
  if (d.size() - pos < 2) return core::unexpected(E::Damaged);
  const std::uint64_t compression = be(d, pos, 2);
  pos += 2;

  l.sample = static_cast<unsigned>(depth / 8);
  const std::size_t row = std::size_t{l.sample} * l.width;
  const std::size_t plane = row * l.height;
  l.channels = channels_held(d, pos, l, compression, plane);
  l.used = l.colors + (l.channels > l.colors ? 1U : 0U);
  const auto* base = reinterpret_cast<const unsigned char*>(d.data());
  std::vector<const unsigned char*> planes;
  std::vector<std::unique_ptr<unsigned char[]>> owned;

  if (compression == 0) {
    for (unsigned c = 0; c < l.used; ++c) {
      if (plane > d.size() - pos) return core::unexpected(E::Damaged);
      planes.push_back(base + pos);
      pos += plane;
    }
  } else if (compression == 1) {
    const std::size_t count_bytes = l.psb ? 4 : 2;
    const std::uint64_t rows = l.channels * l.height;
    if (rows > (d.size() - pos) / count_bytes) return core::unexpected(E::Damaged);
    const std::uint64_t table = pos;
    std::uint64_t at = pos + rows * count_bytes;
    const std::uint64_t walked = std::min<std::uint64_t>(l.channels, l.used + 1U);
    for (std::uint64_t c = 0; c < walked; ++c) {
      unsigned char* out = nullptr;
      if (c < l.used) {
        owned.push_back(buffer(plane));
        out = owned.back().get();
        planes.push_back(out);
      }
      for (std::uint32_t y = 0; y < l.height; ++y) {
        const std::uint64_t n = be(d, table + (c * l.height + y) * count_bytes, count_bytes);
        if (n > d.size() - at) return core::unexpected(E::Damaged);
        if (out != nullptr) {
          const auto got = psd::unpack_bits(base + at, n, out + row * y, row);
          if (got < 0 || static_cast<std::size_t>(got) < row) return core::unexpected(E::Damaged);
        }
        at += n;
      }
    }
  } else {
    return core::unexpected(E::Unsupported);
  }
  CompositePixels out = build_rgb(l, planes);
  out.profile = embedded_profile(resources);
  out.grey = l.colors == 1;
  return out;
}

}  // namespace

core::Result<CompositePixels, CompositeError> decode_composite(std::string_view bytes) {
  try {
    return read_composite(bytes);
  } catch (const std::bad_alloc&) {
    // The pixel limit bounds the allocations; a machine that cannot give them counts the file as
    // too large for it.
    return core::unexpected(E::TooLarge);
  }
}

}  // namespace tmpl
