/*
 * Maps blend modes to and from their record keys through one table built at compile time, and
 * blends single pixels with the formulas the row loops use.
 */
#include "layers/blend.hpp"

#include "blend_ops.hpp"

namespace layers {

namespace {

struct KeyName {
  BlendMode mode;
  std::string_view key;
};

// Rows must stand in the order of the enum's values, since blend_mode_key indexes by value.
constexpr std::array<KeyName, kBlendModeCount> kKeys{{
#define LAYERS_BLEND_MODE(Name, record, descriptor, quick) {BlendMode::Name, record},
#include "layers/blend_modes.def"
}};

constexpr std::array<BlendMode, kBlendModeCount> kModes = [] {
  std::array<BlendMode, kBlendModeCount> m{};
  for (std::size_t i = 0; i < kBlendModeCount; ++i) m[i] = kKeys[i].mode;
  return m;
}();

}  // namespace

// Trailing spaces are dropped before comparing, so a table key that ended in a space could never
// match.
std::optional<BlendMode> blend_mode_from_key(std::string_view key) noexcept {
  while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  for (const auto& k : kKeys)
    if (k.key == key) return k.mode;
  return std::nullopt;
}

std::string_view blend_mode_key(BlendMode mode) noexcept { return kKeys[static_cast<std::size_t>(mode)].key; }

// The span views static storage, so it never dangles.
std::span<const BlendMode> all_blend_modes() noexcept { return kModes; }

Rgb blend_pixel(BlendMode mode, const Rgb& backdrop, const Rgb& source) noexcept {
  Rgb out{};
  ops::with_mode(mode, [&](auto op) { op(backdrop.data(), source.data(), out.data()); });
  return out;
}

float lum(const Rgb& c) noexcept { return ops::lum3(c.data()); }

}  // namespace layers
