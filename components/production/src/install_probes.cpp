/*
 * Reads version numbers out of text that the caller has already collected; no program is run and
 * no file is opened here. One function derives a Python 3 minor release from file names or a
 * pyvenv.cfg text, the other tests a version text against a minimum. Input that cannot be read
 * gives an empty result or false, not an error.
 */
#include "production/install_probes.hpp"

#include "json/value.hpp"

#include "core/text.hpp"

namespace production {
namespace {

bool all_digits(std::string_view s) {
  // The loop below would accept an empty string, so it is refused first.
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// An unsigned 32-bit decimal number that may start with one "+".
std::optional<std::uint32_t> version_part(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (!all_digits(s)) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : s) {
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps n small enough that the next multiplication by ten fits in
    // 64 bits. 4294967295 passes and 4294967296 is refused.
    if (n > 0xFFFFFFFFULL) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

}  // namespace

std::optional<std::string> embedded_python_version(const std::vector<std::string>& entry_names,
                                                   std::string_view pyvenv_cfg) {
  constexpr std::string_view kHead = "python3", kTail = "._pth";
  for (const std::string& raw : entry_names) {
    const std::string name = core::utf8_lossy(raw);
    // The head has 7 characters and the tail 5, so a length of 12 keeps them from overlapping and
    // the subtraction below from wrapping. "python311._pth" leaves "11" and gives "3.11".
    if (name.size() < 12 || !name.starts_with(kHead) || !name.ends_with(kTail)) continue;
    const std::string_view digits = std::string_view(name).substr(kHead.size(), name.size() - kHead.size() - kTail.size());
    if (all_digits(digits)) return "3." + std::string(digits);
  }
  // A virtual environment names its interpreter's version in pyvenv.cfg: "version = 3.11.2".
  std::string_view rest = pyvenv_cfg;
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = core::trim_white_space(line.substr(0, eq));
    if (key != "version" && key != "version_info") continue;
    const std::string_view value = core::trim_white_space(line.substr(eq + 1));
    // The first version key settles the answer: a value outside 3.x ends the search instead of
    // trying later lines.
    if (!value.starts_with("3.")) return std::nullopt;
    // In "3.11.2" the second dot is at 4, so two characters are taken from position 2. "3.12" has
    // no second dot and is taken to its end.
    const std::string_view minor = value.substr(2, value.find('.', 2) == std::string_view::npos ? std::string_view::npos
                                                                                                : value.find('.', 2) - 2);
    if (!all_digits(minor)) return std::nullopt;
    return "3." + std::string(minor);
  }
  return std::nullopt;
}

bool version_at_least(std::string_view text, std::uint32_t major, std::uint32_t minor) {
  std::string version(core::trim_white_space(text));
  if (const auto json = pjson::parse_value(version);
      json && json->is_object() && json->contains("version") && (*json)["version"].is_string())
    version = (*json)["version"].get<std::string>();
  // word is a view into version, so version must not change from here on. "Python 3.11.2" gives
  // "3.11.2".
  std::string_view word;
  for (const std::string_view w : core::split_white_space(version))
    if (!w.empty() && w.front() >= '0' && w.front() <= '9') {
      word = w;
      break;
    }
  if (word.empty()) return false;
  const auto dot = word.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view after = word.substr(dot + 1);
  const std::string_view minor_text = after.substr(0, after.find('.'));
  if (minor_text.empty()) return false;
  const auto a = version_part(word.substr(0, dot));
  const auto b = version_part(minor_text);
  if (!a || !b) return false;
  // The parts are compared as numbers: against 3.10, 3.9 fails and 4.0 passes.
  return *a > major || (*a == major && *b >= minor);
}

}  // namespace production
