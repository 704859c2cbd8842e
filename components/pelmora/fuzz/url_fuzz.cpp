// Fuzzes the URL parser and the panel path rule: no crash, no undefined behaviour, and a parsed
// URL reads back to itself from its own serialisation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pelmora/panel_path.hpp"
#include "pelmora/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)pelmora::is_panel_path(in);
  auto url = pelmora::parse_url(in);
  if (!url) return 0;
  const std::string href = url->href();
  auto again = pelmora::parse_url(href);
  if (!again || again->href() != href) std::abort();
  if (url->path.empty() || url->path[0] != '/') std::abort();
  (void)pelmora::is_loopback_host(*url);
  return 0;
}
