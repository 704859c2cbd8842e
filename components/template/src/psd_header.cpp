// The PSD header compared with a manifest's source record.

#include "template/files.hpp"

namespace tmpl {

namespace {

// Reads a big-endian number: bytes 01 2C give 300. The caller must have checked that the range
// lies inside `s`. The cast stops bytes from 80 upwards being sign-extended.
std::uint64_t be(std::string_view s, std::size_t at, std::size_t bytes) noexcept {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

std::uint64_t psd_color_mode(ManifestSourceColorMode mode) noexcept {
  switch (mode) {
    case ManifestSourceColorMode::Rgb: return 3;
    case ManifestSourceColorMode::Cmyk: return 4;
    case ManifestSourceColorMode::Grayscale: return 1;
    case ManifestSourceColorMode::Lab: return 9;
    case ManifestSourceColorMode::Indexed: return 2;
  }
  return 0;
}

}  // namespace

// The length test comes first because every later read relies on it.
bool psd_header_matches(const ManifestSource& source, std::string_view h) noexcept {
  if (h.size() < kPsdHeaderBytes || h.substr(0, 4) != "8BPS") return false;
  const std::uint64_t version = source.format == ManifestSourceFormat::Psb ? 2 : 1;
  if (be(h, 4, 2) != version) return false;
  // These six bytes are reserved in the format and must be zero.
  for (std::size_t i = 6; i < 12; ++i) {
    if (h[i] != '\0') return false;
  }
  const std::uint64_t channels = be(h, 12, 2);
  // The header stores height before width.
  return channels >= 1 && channels <= 56 && be(h, 14, 4) == source.height && be(h, 18, 4) == source.width &&
         be(h, 22, 2) == source.depth && be(h, 24, 2) == psd_color_mode(source.color_mode);
}

// Checks only length and signature, so facts are also returned for a header whose version,
// channels or reserved bytes `psd_header_matches` would refuse.
std::optional<PsdHeaderFacts> psd_header_facts(std::string_view h) noexcept {
  if (h.size() < kPsdHeaderBytes || h.substr(0, 4) != "8BPS") return std::nullopt;
  return PsdHeaderFacts{static_cast<std::uint16_t>(be(h, 24, 2)), static_cast<std::uint16_t>(be(h, 22, 2))};
}

}  // namespace tmpl
