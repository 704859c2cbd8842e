// Format sniffing, the PNG header, the extension table and the SVG test on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "media/codec.hpp"
#include "media/render.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto format = media::sniff_format(bytes);
  if (media::png_header_size(bytes) && format != media::Format::Png) __builtin_trap();
  if (format && media::format_name(*format).empty()) __builtin_trap();
  (void)media::format_from_extension(bytes.substr(0, 10));
  (void)media::looks_like_svg(bytes);
  return 0;
}
