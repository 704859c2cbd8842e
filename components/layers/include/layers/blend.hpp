#pragma once
// The blend modes of the layered file format, named by their four-character keys, and the formula of
// each on one pixel. Colours are straight (not premultiplied) RGB in 0..1 in the document's own
// gamma-encoded space: the format composes there, not in linear light, and so do we.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace layers {

// The modes as blend_modes.def lists them: its keys, descriptor names and roads.
enum class BlendMode : std::uint8_t {
#define LAYERS_BLEND_MODE(Name, record, descriptor, quick) Name,
#include "layers/blend_modes.def"
};

inline constexpr std::size_t kBlendModeCount = 0
#define LAYERS_BLEND_MODE(Name, record, descriptor, quick) +1
#include "layers/blend_modes.def"
    ;

// The mode a key names ("norm", "mul ", "hue " and "hue" alike: trailing spaces are ignored).
std::optional<BlendMode> blend_mode_from_key(std::string_view key) noexcept;
// The four-character key without its padding ("mul", "norm", "pass").
std::string_view blend_mode_key(BlendMode mode) noexcept;
// Every mode, in the order of the enum.
std::span<const BlendMode> all_blend_modes() noexcept;

using Rgb = std::array<float, 3>;

// B(backdrop, source): the colour the mode gives where both are opaque. For Dissolve and
// PassThrough this is the source (Normal); Dissolve's effect is on coverage, not colour.
Rgb blend_pixel(BlendMode mode, const Rgb& backdrop, const Rgb& source) noexcept;

// The luminosity of the non-separable modes: 0.3 R + 0.59 G + 0.11 B.
float lum(const Rgb& c) noexcept;

}  // namespace layers
