/*
 * Builds a small white three-plane PSD that carries a JSON tree in an image resource, and reads
 * the header and that tree back so tests can compare them.
 */
#include "testing/fake_psd.hpp"

#include "testing/psd_writer.hpp"

namespace testing_support {

std::string fake_psd(std::uint32_t width, std::uint32_t height, std::string_view tree_json, int version) {
  PsdFile f;
  f.psb = version == 2;
  f.width = width;
  f.height = height;
  f.resources = psd_resource_block(kFakeTreeResource, tree_json);
  f.compression = 1;
  const std::string white = flat_plane(width, height, 0xFF);
  f.planes = {white, white, white};
  return psd_bytes(f);
}

std::optional<FakePsd> read_fake_psd(std::string_view bytes) {
  // The fixed header is 26 bytes long, so the be calls below stay in bounds; the last reads bytes
  // 24 and 25.
  if (bytes.size() < 26 || bytes.substr(0, 4) != "8BPS") return std::nullopt;
  auto be = [&](std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
  };
  FakePsd d;
  d.version = static_cast<int>(be(4, 2));
  d.channels = static_cast<std::uint16_t>(be(12, 2));
  d.height = be(14, 4);
  d.width = be(18, 4);
  d.depth = static_cast<std::uint16_t>(be(22, 2));
  d.mode = static_cast<std::uint16_t>(be(24, 2));
  if (d.version != 1 && d.version != 2) return std::nullopt;
  // A file without the resource is still accepted, with the fallback tree text.
  d.tree_json = find_psd_resource(bytes, kFakeTreeResource).value_or("");
  return d;
}

}  // namespace testing_support
