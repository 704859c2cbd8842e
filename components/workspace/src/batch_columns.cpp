#include "batch_columns.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>

namespace workspace::detail {
namespace {

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// Accepts exactly one array of strings (`want_map` false) or one object of string values (true),
// one level deep; anything else stops the reader, which then yields the empty value.
class StringsReader {
 public:
  explicit StringsReader(bool want_map) : want_map_(want_map) {}

  bool null() { return false; }
  bool boolean(bool) { return false; }
  bool number_integer(std::int64_t) { return false; }
  bool number_unsigned(std::uint64_t) { return false; }
  bool number_float(double, const std::string&) { return false; }
  bool binary(std::vector<std::uint8_t>&) { return false; }
  bool string(std::string& s) {
    if (depth_ != 1) return false;
    if (want_map_) {
      map[std::move(key_)] = std::move(s);  // a repeated key keeps the later value
    } else {
      list.push_back(std::move(s));
    }
    return true;
  }
  bool start_object(std::size_t) { return want_map_ && depth_++ == 0; }
  bool key(std::string& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) { return !want_map_ && depth_++ == 0; }
  bool end_array() {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  std::vector<std::string> list;
  std::map<std::string, std::string> map;

 private:
  bool want_map_;
  int depth_ = 0;
  std::string key_;
};

bool read_strings(std::string_view text, StringsReader& reader) {
  try {
    return nlohmann::json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json,
                                     /*strict=*/true);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::string write_string_list(const std::vector<std::string>& list) {
  std::string out = "[";
  for (const auto& s : list) {
    if (out.size() > 1) out.push_back(',');
    append_json_string(out, s);
  }
  out.push_back(']');
  return out;
}

std::string write_string_map(const std::map<std::string, std::string>& map) {
  std::string out = "{";
  for (const auto& [k, v] : map) {  // std::map orders keys by their bytes
    if (out.size() > 1) out.push_back(',');
    append_json_string(out, k);
    out.push_back(':');
    append_json_string(out, v);
  }
  out.push_back('}');
  return out;
}

std::vector<std::string> read_string_list(std::string_view text) {
  StringsReader reader(false);
  if (!read_strings(text, reader)) return {};
  return std::move(reader.list);
}

std::map<std::string, std::string> read_string_map(std::string_view text) {
  StringsReader reader(true);
  if (!read_strings(text, reader)) return {};
  return std::move(reader.map);
}

}  // namespace workspace::detail
