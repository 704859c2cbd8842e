/*
 * Builds the key of a server's stored session, so spellings differing in ASCII case or trailing
 * slashes share one: " Host/A// " gives "session:host/a".
 */
#include "lib/secrets.hpp"

#include "core/text.hpp"

namespace studio {

std::string session_secret_key(std::string_view server) {
  std::string_view s = core::trim_white_space(server);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  std::string key = "session:";
  key.reserve(key.size() + s.size());
  for (const char c : s) key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return key;
}

}  // namespace studio
