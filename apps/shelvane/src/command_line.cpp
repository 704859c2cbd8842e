#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "shelvane.hpp"

namespace shelvane {

namespace {

// A decimal floating-point number, the whole text: an optional sign, digits with an optional
// point, an optional exponent; "inf", "infinity" and "nan" in any letter case.
std::optional<double> read_float(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (end != text.data() + text.size()) return std::nullopt;
  // Too large is an infinity, too small a zero, as a well-formed number.
  if (ec == std::errc::result_out_of_range) return std::strtod(std::string(text).c_str(), nullptr);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// An unsigned decimal number: an optional "+", then digits only; anything else, or a number too
// large, is 0.
std::uint64_t read_limit(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace

CommandLine read_command_line(std::span<const std::string> args) {
  CommandLine out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    const bool has_value = i + 1 < args.size();
    const std::string* value = has_value ? &args[i + 1] : nullptr;
    if (name == "--folder") {
      out.folder = value ? std::optional<std::string>(*value) : std::nullopt;
    } else if (name == "--workspace") {
      out.workspace = value ? std::optional<std::string>(*value) : std::nullopt;
    } else if (name == "--max-diff") {
      if (value)
        if (auto v = read_float(*value)) out.max_diff = *v;
    } else if (name == "--limit") {
      out.limit = value ? read_limit(*value) : 0;
    } else {
      continue;
    }
    ++i;  // the value
  }
  return out;
}

double clamp_max_diff(double value) {
  if (std::isnan(value)) return value;
  if (value < 0) return 0;
  if (value > 0.02) return 0.02;
  return value;
}

}  // namespace shelvane
