#pragma once
// Layered files of the tests that carry a colour profile of their own: a file's profile resource
// put in or taken out, and a document of one pixel layer over its canvas.

#include <cstdint>
#include <optional>
#include <string>

#include "engine_run.hpp"

namespace lumara_cli_test {

inline std::uint32_t be32(const std::string& s, std::size_t at) {
  return std::uint32_t{static_cast<unsigned char>(s[at])} << 24 | std::uint32_t{static_cast<unsigned char>(s[at + 1])} << 16 |
         std::uint32_t{static_cast<unsigned char>(s[at + 2])} << 8 | static_cast<unsigned char>(s[at + 3]);
}

// The layered file with its ICC profile resource taken out and, when `icc` is given, that one in
// its place; the rest of the file as it was.
inline std::string with_profile(const std::string& file, const std::optional<std::string>& icc) {
  const std::size_t section = 26 + 4 + be32(file, 26);
  const std::size_t length = be32(file, section), begin = section + 4, end = begin + length;
  std::string blocks;
  for (std::size_t at = begin; at + 12 <= end;) {
    const auto id = static_cast<std::uint16_t>(static_cast<unsigned char>(file[at + 4]) << 8 | static_cast<unsigned char>(file[at + 5]));
    std::size_t name = 1 + static_cast<unsigned char>(file[at + 6]);
    name += name % 2;
    std::size_t size = be32(file, at + 6 + name);
    const std::size_t next = at + 6 + name + 4 + size + size % 2;
    if (id != 1039) blocks += file.substr(at, next - at);
    at = next;
  }
  if (icc) blocks += testing_support::psd_resource_block(1039, *icc);
  std::string out = file.substr(0, section);
  be(out, blocks.size(), 4);
  return out + blocks + file.substr(end);
}

// A document of one opaque mid-grey pixel layer over the whole canvas, RGB or grey, carrying `icc`.
inline std::string one_layer_document(std::uint32_t w, std::uint32_t h, bool grey, std::uint16_t depth, const std::optional<std::string>& icc) {
  testing_support::PsdFile f;
  f.width = w;
  f.height = h;
  f.depth = depth;
  f.color_mode = grey ? 1 : 3;
  f.channels = grey ? 1 : 3;
  const unsigned bytes = depth / 8;
  if (icc) f.resources = testing_support::psd_resource_block(1039, *icc);
  const std::string grey_plane = testing_support::flat_plane(w, h, depth == 16 ? 0x8080 : 0x80, bytes);
  const std::string raw = std::string(2, '\0');
  std::vector<std::pair<std::int16_t, std::string>> channels{{-1, raw + testing_support::flat_plane(w, h, depth == 16 ? 0xFFFF : 0xFF, bytes)}};
  for (int c = 0; c < f.channels; ++c) {
    channels.emplace_back(static_cast<std::int16_t>(c), raw + grey_plane);
    f.planes.push_back(grey_plane);
  }
  f.layer_info = one_layer({0, 0, std::int32_t(h), std::int32_t(w)}, channels);
  return testing_support::psd_bytes(f);
}

}  // namespace lumara_cli_test
