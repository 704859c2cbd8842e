// PackBits rows: the first byte picks the wanted count; the decoder never appends more than that
// and fails only on a packet that runs past the row.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "template/composite.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t want = data[0] * 3U;
  const std::string_view row(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string out = "kept";
  const bool ok = tmpl::packbits_decode(row, out, want);
  if (out.compare(0, 4, "kept") != 0 || out.size() > 4 + want) __builtin_trap();
  if (!ok && out.size() != 4) __builtin_trap();
  return 0;
}
