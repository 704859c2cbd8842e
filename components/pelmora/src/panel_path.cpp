#include "pelmora/panel_path.hpp"

#include "ascii.hpp"
#include "core/ascii.hpp"
#include "core/text.hpp"

namespace pelmora {
namespace {

// The bytes of `s` at `i` spell `what` in either case.
bool ieq_at(std::string_view s, std::size_t i, std::string_view what) {
  return core::ascii_iequals(s.substr(i, what.size()), what);
}

// The segment with every "%2e" read as ".", is "." or "..".
bool is_encoded_dot_segment(std::string_view seg) {
  std::size_t dots = 0;
  bool encoded = false;
  for (std::size_t i = 0; i < seg.size();) {
    if (seg[i] == '.') {
      ++dots;
      ++i;
    } else if (ieq_at(seg, i, "%2e")) {
      ++dots;
      encoded = true;
      i += 3;
    } else {
      return false;
    }
  }
  return encoded && (dots == 1 || dots == 2);
}

}  // namespace

bool is_panel_path(std::string_view path) noexcept {
  if (!(path == "/app" || (path.size() >= 5 && path.size() <= 300 && path.starts_with("/app/")))) return false;
  if (path.find("..") != std::string_view::npos || path.find("//") != std::string_view::npos) return false;
  if (!core::is_valid_utf8(path)) return false;
  for (std::size_t pos = 0; pos < path.size();) {
    const char32_t c = core::next_scalar(path, pos);
    if (c < 32 || (c >= 127 && c <= 159) || core::is_white_space(c) || c == U'\\') return false;
  }
  // Percent-encoded backslashes anywhere, and encoded dot segments in the path part.
  for (std::size_t i = 0; i < path.size(); ++i)
    if (ieq_at(path, i, "%5c")) return false;
  const std::string_view part = path.substr(0, path.find_first_of("?#"));
  for (std::size_t start = 0; start <= part.size();) {
    std::size_t end = part.find('/', start);
    if (end == std::string_view::npos) end = part.size();
    if (is_encoded_dot_segment(part.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace pelmora
