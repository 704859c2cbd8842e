#include "testing/fake_psd.hpp"

#include <cstring>

namespace testing_support {

namespace {

void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
  out.push_back(static_cast<char>(v & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v >> 32));
  put32(out, static_cast<std::uint32_t>(v));
}

struct Reader {
  std::string_view b;
  std::size_t at = 0;
  bool ok = true;
  std::uint64_t get(int bytes) {
    if (at + static_cast<std::size_t>(bytes) > b.size()) {
      ok = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(b[at++]);
    return v;
  }
  std::string_view take(std::uint64_t n) {
    if (n > b.size() - at) {
      ok = false;
      return {};
    }
    const auto s = b.substr(at, n);
    at += n;
    return s;
  }
};

}  // namespace

std::string fake_psd(std::uint32_t width, std::uint32_t height, std::string_view tree_json, int version) {
  std::string out = "8BPS";
  put16(out, static_cast<std::uint32_t>(version));
  out.append(6, '\0');
  put16(out, 3);  // channels
  put32(out, height);
  put32(out, width);
  put16(out, 8);  // depth
  put16(out, 3);  // RGB
  put32(out, 0);  // colour mode data

  std::string block = "8BIM";
  put16(block, kFakeTreeResource);
  put16(block, 0);  // empty name, padded to two bytes
  put32(block, static_cast<std::uint32_t>(tree_json.size()));
  block += tree_json;
  if (block.size() % 2) block.push_back('\0');
  put32(out, static_cast<std::uint32_t>(block.size()));
  out += block;

  if (version == 2) put64(out, 0);
  else put32(out, 0);  // no layer and mask information

  // The composite: white, RLE-compressed, each row as runs of at most 128 bytes.
  std::string row;
  for (std::uint32_t left = width; left > 0;) {
    const std::uint32_t n = left > 128 ? 128 : left;
    row.push_back(static_cast<char>(1 - static_cast<int>(n)));
    row.push_back(static_cast<char>(0xFF));
    left -= n;
  }
  put16(out, 1);
  const std::uint64_t rows = std::uint64_t{height} * 3;
  for (std::uint64_t i = 0; i < rows; ++i) {
    if (version == 2) put32(out, static_cast<std::uint32_t>(row.size()));
    else put16(out, static_cast<std::uint32_t>(row.size()));
  }
  for (std::uint64_t i = 0; i < rows; ++i) out += row;
  return out;
}

std::optional<FakePsd> read_fake_psd(std::string_view bytes) {
  Reader r{bytes};
  if (r.take(4) != "8BPS") return std::nullopt;
  FakePsd d;
  d.version = static_cast<int>(r.get(2));
  r.take(6);
  d.channels = static_cast<std::uint16_t>(r.get(2));
  d.height = static_cast<std::uint32_t>(r.get(4));
  d.width = static_cast<std::uint32_t>(r.get(4));
  d.depth = static_cast<std::uint16_t>(r.get(2));
  d.mode = static_cast<std::uint16_t>(r.get(2));
  r.take(r.get(4));
  const std::uint64_t resources = r.get(4);
  if (!r.ok || (d.version != 1 && d.version != 2)) return std::nullopt;
  Reader res{r.take(resources)};
  while (res.ok && res.at + 12 <= res.b.size()) {
    if (res.take(4) != "8BIM") break;
    res.get(2);
    const std::uint64_t name = res.get(1);
    res.take(name + ((name + 1) % 2));
    const std::uint64_t size = res.get(4);
    const std::string_view data = res.take(size);
    if (size % 2) res.take(1);
    if (res.ok && !data.empty() && data.front() == '{' && d.tree_json.empty()) d.tree_json = data;
  }
  if (!r.ok) return std::nullopt;
  return d;
}

}  // namespace testing_support
