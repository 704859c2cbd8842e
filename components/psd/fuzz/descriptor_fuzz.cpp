// The descriptor reader and the text engine's data reader; what they read must write and read again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "psd/descriptor.hpp"
#include "psd/engine_data.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    if (const auto d = psd::read_descriptor(in)) {
      if (!psd::read_descriptor(psd::write_descriptor(*d))) __builtin_trap();
    }
  } else if (const auto e = psd::read_engine_data(in)) {
    if (!psd::read_engine_data(psd::write_engine_data(*e))) __builtin_trap();
  }
  return 0;
}
