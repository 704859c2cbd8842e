// The engine's version output: a version read from anything is three runs of ASCII digits.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lumara/engine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto v = lumara::parse_engine_version(text);
  if (!v) return 0;
  int dots = 0;
  char last = '.';
  for (const char c : *v) {
    if (c == '.') {
      if (last == '.') __builtin_trap();
      ++dots;
    } else if (c < '0' || c > '9') {
      __builtin_trap();
    }
    last = c;
  }
  if (dots != 2 || last == '.') __builtin_trap();
  if (text.find("lumara-cli") == std::string_view::npos) __builtin_trap();
  return 0;
}
