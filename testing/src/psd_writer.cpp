/*
 * Builds PSD and PSB files as bytes and looks up a single image resource in such a file. psd_bytes
 * writes the sections in file order, taking their lengths from the strings in PsdFile, and
 * write_psd saves the result. Planes can come from planes_from_interleaved or flat_plane, and
 * resources from joined psd_resource_block results. Numbers are big-endian throughout, and header
 * fields are not checked against the planes.
 */
#include "testing/psd_writer.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "psd/reader.hpp"

namespace testing_support {

namespace {

void put_be(std::string& out, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Does no bounds check; callers make sure that `bytes` bytes exist at `at`.
std::uint64_t get_be(std::string_view s, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

}  // namespace

std::string packbits_encode(std::string_view row) {
  std::string out;
  psd::pack_bits(row, out);
  return out;
}

std::string psd_bytes(const PsdFile& f) {
  std::string out;
  out.append("8BPS");
  put_be(out, f.psb ? 2 : 1, 2);
  out.append(6, '\0');
  put_be(out, f.channels, 2);
  put_be(out, f.height, 4);
  put_be(out, f.width, 4);
  put_be(out, f.depth, 2);
  put_be(out, f.color_mode, 2);
  put_be(out, f.color_mode_data.size(), 4);
  out.append(f.color_mode_data);
  put_be(out, f.resources.size(), 4);
  out.append(f.resources);
  // PSB widens this length to eight bytes, while the two lengths before it stay at four.
  put_be(out, f.layer_info.size(), f.psb ? 8 : 4);
  out.append(f.layer_info);
  put_be(out, f.compression, 2);
  // Here the planes are copied as they are, so they must already be encoded to suit the
  // compression value.
  if (f.compression != 1) {
    for (const auto& plane : f.planes) out.append(plane);
    return out;
  }
  // A non-zero row_count_bytes overrides the usual width of the row counts.
  const int count_bytes = f.row_count_bytes != 0 ? f.row_count_bytes : (f.psb ? 4 : 2);
  const std::size_t row = static_cast<std::size_t>(f.width) * (f.depth / 8U);
  std::vector<std::string> rows;
  for (const auto& plane : f.planes) {
    for (std::uint32_t y = 0; y < f.height; ++y) {
      const std::size_t at = row * y;
      // A plane may be short: rows past its end are encoded from an empty view, since substr would
      // throw there.
      rows.push_back(packbits_encode(at < plane.size() ? std::string_view(plane).substr(at, row) : std::string_view()));
    }
  }
  // The counts for all rows of all planes come before any row data, which is why the rows are
  // collected first.
  for (const auto& r : rows) put_be(out, r.size(), count_bytes);
  for (const auto& r : rows) out.append(r);
  return out;
}

void write_psd(const std::filesystem::path& path, const PsdFile& file) {
  const std::string bytes = psd_bytes(file);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Also catches a failed open, because writing to an unopened stream leaves it in a failed state.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> planes_from_interleaved(std::string_view samples, std::uint32_t width, std::uint32_t height,
                                                 unsigned channels, unsigned bytes_per_sample) {
  std::vector<std::string> planes(channels);
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  for (auto& p : planes) p.reserve(pixels * bytes_per_sample);
  for (std::size_t i = 0; i < pixels; ++i) {
    for (unsigned c = 0; c < channels; ++c) {
      // Samples keep their byte order and are only regrouped: RGBRGB becomes RR, GG and BB.
      planes[c].append(samples.substr((i * channels + c) * bytes_per_sample, bytes_per_sample));
    }
  }
  return planes;
}

std::string flat_plane(std::uint32_t width, std::uint32_t height, std::uint16_t value, unsigned bytes_per_sample) {
  std::string sample;
  // Only the low bytes are kept: with one byte per sample, 0x1234 becomes 34.
  put_be(sample, value, static_cast<int>(bytes_per_sample));
  std::string out;
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  out.reserve(pixels * bytes_per_sample);
  for (std::size_t i = 0; i < pixels; ++i) out.append(sample);
  return out;
}

std::string psd_resource_block(std::uint16_t id, std::string_view data, std::string_view name) {
  std::string out = "8BIM";
  put_be(out, id, 2);
  // The name's length is stored in one byte, so longer names are cut at 255.
  const std::size_t name_len = std::min<std::size_t>(name.size(), 255);
  out.push_back(static_cast<char>(name_len));
  out.append(name.substr(0, name_len));
  // Name and length byte together are padded to an even size: an empty name takes two bytes, "ab"
  // four.
  if ((1 + name_len) % 2 != 0) out.push_back('\0');
  put_be(out, data.size(), 4);
  out.append(data);
  if (data.size() % 2 != 0) out.push_back('\0');
  return out;
}

std::optional<std::string> find_psd_resource(std::string_view file, std::uint16_t id) {
  // The fixed header takes 26 bytes and is followed by the length of the colour mode data. When
  // that is empty, the resource length is at 30.
  std::size_t at = 26;
  if (file.size() < at + 4 || file.substr(0, 4) != "8BPS") return std::nullopt;
  at += 4 + get_be(file, 26, 4);
  if (file.size() < at + 4) return std::nullopt;
  const std::size_t section_len = get_be(file, at, 4);
  at += 4;
  // `at` is known to be within the file here, so the subtraction cannot wrap.
  if (file.size() - at < section_len) return std::nullopt;
  const std::string_view section = file.substr(at, section_len);
  std::size_t pos = 0;
  // Seven bytes are the signature, the id and the name's length byte, the least needed to read on.
  while (pos + 7 <= section.size()) {
    if (section.substr(pos, 4) != "8BIM") return std::nullopt;
    const auto block_id = static_cast<std::uint16_t>(get_be(section, pos + 4, 2));
    std::size_t name_total = 1 + static_cast<unsigned char>(section[pos + 6]);
    name_total += name_total % 2;
    pos += 6 + name_total;
    if (pos + 4 > section.size()) return std::nullopt;
    const std::size_t size = get_be(section, pos, 4);
    pos += 4;
    if (section.size() - pos < size) return std::nullopt;
    // The first block with the id wins, and its pad byte is not returned.
    if (block_id == id) return std::string(section.substr(pos, size));
    // The padding can carry `pos` one past the section; the loop condition then ends the search.
    pos += size + size % 2;
  }
  return std::nullopt;
}

}  // namespace testing_support
