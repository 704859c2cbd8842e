#pragma once
// The composite reader's pixels before they become a picture: the parse of a layered file on its
// own, so that it can be fuzzed without the picture library.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "template/composite.hpp"

namespace tmpl {

// 8-bit RGB samples, interleaved, row by row; the memory comes from malloc.
struct CompositePixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::unique_ptr<std::uint8_t, void (*)(void*)> rgb{nullptr, nullptr};
  // The colour profile the file embeds (image resource 1039), when its resources hold one whole,
  // and whether the file is grey (each pixel's three samples one grey).
  std::optional<std::string> profile{};
  bool grey = false;
};

// What `read_psd_composite_bytes` reads, as samples.
core::Result<CompositePixels, CompositeError> decode_composite(std::string_view bytes);

}  // namespace tmpl
