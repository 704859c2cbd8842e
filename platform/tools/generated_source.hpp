#pragma once
// Helpers of the build steps that write C++ sources (the packed front end, the window icon).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace tools {

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// "a::b::f" as its namespace "a::b" and its name "f".
inline std::pair<std::string, std::string> split_qualified(const std::string& qualified) {
  const auto pos = qualified.rfind("::");
  if (pos == std::string::npos) return {"", qualified};
  return {qualified.substr(0, pos), qualified.substr(pos + 2)};
}

// Writes `text` to `output` only when it differs from what is there, so that an unchanged input
// does not recompile; 0, or 1 when the file cannot be written.
inline int write_if_changed(const std::filesystem::path& output, const std::string& text) {
  if (std::filesystem::exists(output) && read_file(output) == text) return 0;
  std::filesystem::create_directories(output.parent_path());
  std::ofstream f(output, std::ios::binary | std::ios::trunc);
  f << text;
  return f ? 0 : 1;
}

// Bytes as one C++ string literal, every byte outside printable ASCII (and every octal digit,
// quote, backslash and question mark) as a three-digit octal escape, in lines of about 120 columns.
inline void write_cpp_literal(std::ostream& out, std::string_view bytes) {
  out << '"';
  std::size_t col = 0;
  for (unsigned char c : bytes) {
    if (col >= 120) {
      out << "\"\n\"";
      col = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?' && !(c >= '0' && c <= '7')) {
      out << static_cast<char>(c);
      col += 1;
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out << buf;
      col += 4;
    }
  }
  out << '"';
}

}  // namespace tools
