#include "psd/facts.hpp"

#include "psd/error.hpp"

namespace psd {

std::string_view error_code_name(ErrorCode c) noexcept {
  switch (c) {
    case ErrorCode::NotLayered: return "psd.not_layered";
    case ErrorCode::Unsupported: return "psd.unsupported";
    case ErrorCode::Damaged: return "psd.damaged";
    case ErrorCode::TooLarge: return "psd.too_large";
    case ErrorCode::Invalid: return "psd.invalid";
  }
  return "psd.damaged";
}

std::string_view kind_name(LayerKind k) noexcept {
  switch (k) {
    case LayerKind::Pixel: return "Pixel";
    case LayerKind::Group: return "Group";
    case LayerKind::Text: return "Type";
    case LayerKind::SmartObject: return "Smart Object";
    case LayerKind::SolidFill: return "Solid Color Fill";
    case LayerKind::GradientFill: return "Gradient Fill";
    case LayerKind::PatternFill: return "Pattern Fill";
    case LayerKind::Shape: return "Shape";
    case LayerKind::Adjustment: return "Adjustment";
    case LayerKind::Unknown: return "Unknown";
  }
  return "Unknown";
}

std::string_view mode_name(ColorMode m) noexcept {
  switch (m) {
    case ColorMode::Bitmap: return "Bitmap";
    case ColorMode::Grayscale: return "Grayscale";
    case ColorMode::Indexed: return "Indexed";
    case ColorMode::RGB: return "RGB";
    case ColorMode::CMYK: return "CMYK";
    case ColorMode::Multichannel: return "Multichannel";
    case ColorMode::Duotone: return "Duotone";
    case ColorMode::Lab: return "Lab";
  }
  return "";
}

std::uint64_t engine_id(const Layer& l) noexcept { return l.id ? std::uint64_t{*l.id} : (std::uint64_t{1} << 32) + l.index; }

std::array<std::int64_t, 4> bounds(const Rect& r) noexcept { return {r.left, r.top, r.width(), r.height()}; }

GlobalLight global_light(const Document& doc) noexcept {
  GlobalLight g;
  for (const auto& r : doc.resources) {
    if ((r.id != 1037 && r.id != 1049) || r.data.size() < 4) continue;
    const auto* p = reinterpret_cast<const unsigned char*>(r.data.data());
    const auto v = static_cast<std::int32_t>(std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                             std::uint32_t{p[2]} << 8 | p[3]);
    (r.id == 1037 ? g.angle : g.altitude) = v;
  }
  return g;
}

std::string_view icc_profile(const Document& doc) noexcept {
  for (const auto& r : doc.resources)
    if (r.id == 1039) return r.data;
  return {};
}

}  // namespace psd
