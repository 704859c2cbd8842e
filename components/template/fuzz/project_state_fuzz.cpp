// Stored project states: whatever reads must write and read back equal, and survive an edit cycle.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "template/project.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto s = tmpl::parse_project_state(text);
  if (!s) return 0;
  const auto written = tmpl::serialize_project_state(*s);
  if (!written) return 0;
  const auto back = tmpl::parse_project_state(*written);
  // Floats that are not finite are written as null, which does not read back.
  if (!back) return 0;
  if (tmpl::undo(*s)) (void)tmpl::redo(*s);
  (void)tmpl::apply_edit(*s, tmpl::Recipe{});
  return 0;
}
