// Manifest bytes through the whole parse; what it accepts must write and read back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "template/checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto m = tmpl::template_manifest_parse(text);
  if (!m) return 0;
  const auto again = tmpl::template_manifest_parse(tmpl::write_manifest_json(*m));
  if (!again || !(*again == *m)) __builtin_trap();
  (void)tmpl::check_manifest_usable(*m, "t", "b");
  (void)tmpl::template_fits_canvas(*m, 1080, 1350);
  return 0;
}
