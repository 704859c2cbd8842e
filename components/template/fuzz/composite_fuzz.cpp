// Layered-file bytes through the composite reader: it answers a picture of the header's size or an
// error, never reads outside the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "composite_pixels.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto pixels = tmpl::decode_composite(bytes);
  if (pixels && (pixels->width == 0 || pixels->height == 0 || !pixels->rgb)) __builtin_trap();
  return 0;
}
