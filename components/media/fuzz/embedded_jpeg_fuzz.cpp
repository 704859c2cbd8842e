// The embedded preview search: a found stream is a complete slice of the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "media/raw.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto found = media::find_embedded_jpeg(bytes);
  if (!found) return 0;
  if (found->size() < 4 || found->compare(0, 2, "\xFF\xD8") != 0 || found->compare(found->size() - 2, 2, "\xFF\xD9") != 0)
    __builtin_trap();
  if (bytes.find(*found) == std::string_view::npos) __builtin_trap();
  return 0;
}
