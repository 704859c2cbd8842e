#pragma once
#include <string_view>

namespace pelmora {

// A path inside the cloud panel application, where a one-time panel ticket may land: "/app", or
// "/app/…" of at most 300 bytes; no "..", "//", control or white-space character or backslash;
// and no dot segment or backslash written percent-encoded ("%2e", "%2E", ".%2e", "%5c"), which a
// URL parser would turn into a path outside "/app".
bool is_panel_path(std::string_view path) noexcept;

}  // namespace pelmora
