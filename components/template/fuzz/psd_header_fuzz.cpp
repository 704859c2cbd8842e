// PSD headers against the source record they describe: a header matches the record read from its
// own fields exactly when its fixed parts are right.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "template/files.hpp"

namespace {

std::uint64_t be(std::string_view s, std::size_t at, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view h(reinterpret_cast<const char*>(data), size);
  tmpl::ManifestSource source;
  if (size < tmpl::kPsdHeaderBytes) {
    if (tmpl::psd_header_matches(source, h)) __builtin_trap();
    return 0;
  }
  const std::uint64_t version = be(h, 4, 2), channels = be(h, 12, 2), mode = be(h, 24, 2);
  source.format = version == 2 ? tmpl::ManifestSourceFormat::Psb : tmpl::ManifestSourceFormat::Psd;
  source.height = be(h, 14, 4);
  source.width = be(h, 18, 4);
  source.depth = be(h, 22, 2);
  using M = tmpl::ManifestSourceColorMode;
  bool known_mode = true;
  switch (mode) {
    case 3: source.color_mode = M::Rgb; break;
    case 4: source.color_mode = M::Cmyk; break;
    case 1: source.color_mode = M::Grayscale; break;
    case 9: source.color_mode = M::Lab; break;
    case 2: source.color_mode = M::Indexed; break;
    default: known_mode = false;
  }
  const bool fixed_parts = h.substr(0, 4) == "8BPS" && (version == 1 || version == 2) &&
                           h.substr(6, 6) == std::string_view("\0\0\0\0\0\0", 6) && channels >= 1 && channels <= 56;
  if (tmpl::psd_header_matches(source, h) != (fixed_parts && known_mode)) __builtin_trap();
  return 0;
}
