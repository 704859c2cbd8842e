// Relative path texts: the safe form is never absolute, never steps out, and is its own safe form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/safe_path.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto r = core::validate_relative_path(text);
  if (!r) {
    if (r.error().code().empty()) __builtin_trap();
    return 0;
  }
  const std::string& s = *r;
  if (s.empty() || s[0] == '/' || s.find('\\') != std::string::npos) __builtin_trap();
  if (s == ".." || s.rfind("../", 0) == 0 || s.find("/../") != std::string::npos) __builtin_trap();
  if (s.size() >= 3 && s.compare(s.size() - 3, 3, "/..") == 0) __builtin_trap();
  const auto again = core::validate_relative_path(s);
  if (!again || *again != s) __builtin_trap();
  return 0;
}
