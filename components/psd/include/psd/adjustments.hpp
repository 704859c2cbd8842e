#pragma once
// The settings of adjustment layers and gradient and pattern fills (psd/settings.hpp), the
// document's patterns and a layer's blending ranges, read from the blocks the reader keeps as bytes.
// Values stay in the file's own units (levels 0..255, percentages, degrees); nothing here draws.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "psd/document.hpp"
#include "psd/error.hpp"
#include "psd/numbers.hpp"

namespace psd {

// The readers below take the descriptors' numbers through psd/numbers.hpp: a value that is not a
// number stands as absent, one out of its field's range is brought within it, and either is
// named in `checks` when given.

// The adjustment a layer carries: nothing when it has no adjustment block read here; Unsupported
// for a block of a kind not read (named in the message), Damaged when a block is cut short.
core::Result<std::optional<Adjustment>, Error> read_adjustment(const Layer& layer, const DescriptorLimits& limits = {},
                                                               NumberChecks* checks = nullptr);

// A gradient descriptor ('Grdn': 'Nm  ', 'GrdF', 'Intr', 'Clrs', 'Trns'); a noise gradient keeps
// no stops. Unsupported for a gradient of stops without a colour stop.
core::Result<Gradient, Error> read_gradient(const Descriptor& g, NumberChecks* checks = nullptr);
// The gradient of a descriptor holding 'Grad' ('Grdn'), with 'Type', 'Angl', 'Scl ', 'Rvrs',
// 'Dthr', 'Algn', 'Ofst' beside it (the fill layer's and the gradient overlay's form).
core::Result<GradientFill, Error> gradient_fill_from(const Descriptor& d, NumberChecks* checks = nullptr);
// The pattern reference of a descriptor holding 'Ptrn', with 'Scl ', 'Angl', 'phase', 'Algn'.
core::Result<PatternFill, Error> pattern_fill_from(const Descriptor& d, NumberChecks* checks = nullptr);
// The layer's 'GdFl' or 'PtFl' block; nothing when it has none.
core::Result<std::optional<GradientFill>, Error> read_gradient_fill(const Layer& layer, const DescriptorLimits& limits = {},
                                                                    NumberChecks* checks = nullptr);
core::Result<std::optional<PatternFill>, Error> read_pattern_fill(const Layer& layer, const DescriptorLimits& limits = {},
                                                                  NumberChecks* checks = nullptr);

// A pattern of the document's pattern blocks ('Patt', 'Pat2', 'Pat3'): its pixels as interleaved
// 8-bit samples, one to three colour channels and an alpha channel when `alpha`.
struct Pattern {
  std::string id, name;
  std::uint32_t width = 0, height = 0;
  ColorMode mode = ColorMode::RGB;
  std::uint8_t colours = 3;  // colour channels: 1 grey, 3 RGB (indexed patterns are expanded to RGB)
  bool alpha = false;
  std::vector<std::uint8_t> samples;  // width × height × (colours + alpha)
};

// Every pattern of the document whose pixels could be read (8-bit grey, RGB or indexed; raw or
// run-length samples), with warnings naming the ones left out. Patterns over `max_pixels` are
// left out.
struct Patterns {
  std::vector<Pattern> list;
  std::vector<std::string> warnings;
  const Pattern* find(std::string_view id) const noexcept;
};
// The most pixels a pattern that is drawn holds (4096 x 4096).
inline constexpr std::uint64_t kMaxPatternPixels = std::uint64_t{1} << 24;
Patterns read_patterns(const Document& doc, std::uint64_t max_pixels = kMaxPatternPixels);

// A pattern of the document's pattern blocks before its samples are read: its id, name and size
// (0 x 0 when its head cannot be read) and its entry's bytes, so that a reader decodes only the
// patterns it draws, each when first needed.
struct PatternEntry {
  std::string id, name;
  std::uint32_t width = 0, height = 0;
  std::string_view stored;  // within the document's block
  std::uint64_t offset = 0;  // of the entry in the file
};
// The entries in the order the blocks hold them; `warnings` names a block whose entries run past it.
std::vector<PatternEntry> pattern_entries(const Document& doc, std::vector<std::string>* warnings = nullptr);
// The entry's pixels as read_patterns reads them; the warning naming it when it is left out.
core::Result<Pattern, std::string> read_pattern(const PatternEntry& entry, std::uint64_t max_pixels = kMaxPatternPixels);
// What is said of a pattern of `width` x `height` pixels, over `max_pixels`, after its subject:
// " is too large to draw: <w> x <h> pixels, more than the <max> a pattern drawn may hold".
std::string pattern_too_large(std::uint64_t width, std::uint64_t height, std::uint64_t max_pixels = kMaxPatternPixels);

// The blending ranges of a layer record: per channel (grey, then each colour channel) the range
// of this layer's values and of the underlying values that show, each as black low, black high,
// white low, white high (0..255).
struct BlendRange {
  std::array<std::uint8_t, 4> source{0, 0, 255, 255};
  std::array<std::uint8_t, 4> dest{0, 0, 255, 255};
  friend bool operator==(const BlendRange&, const BlendRange&) = default;
};
std::vector<BlendRange> read_blending_ranges(std::string_view stored);

}  // namespace psd
