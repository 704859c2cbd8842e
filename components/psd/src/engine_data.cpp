// The text engine's data: "<< /Key value ... >>" dictionaries, "[ ... ]" arrays, numbers, names,
// true/false and "( ... )" strings holding UTF-16BE with a byte-order mark.

#include "psd/engine_data.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "cursor.hpp"

namespace psd {

const EngineValue* EngineValue::get(std::string_view key) const noexcept {
  if (type != Type::Dict) return nullptr;
  for (const auto& [k, v] : dict)
    if (k == key) return &v;
  return nullptr;
}

const EngineValue* EngineValue::at(std::initializer_list<std::string_view> path) const noexcept {
  const EngineValue* v = this;
  for (auto key : path) {
    v = v->get(key);
    if (v == nullptr) return nullptr;
  }
  return v;
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0' || c == '\f'; }

// The bytes that end a name or a word (white space and the delimiters), looked up a byte at a time:
// a text's engine data is tens of kilobytes of them, read at every open of its document.
constexpr auto kDelimiters = [] {
  std::array<bool, 256> d{};
  for (const unsigned char c : std::string_view(" \t\n\r\f/[]<>()")) d[c] = true;
  d[0] = true;
  return d;
}();
bool is_delim(char c) { return kDelimiters[static_cast<unsigned char>(c)]; }

class EngineReader {
 public:
  EngineReader(std::string_view s, unsigned max_depth, std::size_t max_values)
      : s_(s), max_depth_(max_depth), max_values_(max_values) {}

  core::Result<EngineValue, Error> document() {
    skip_space();
    EngineValue v;
    if (!value(v, 0)) return error();
    skip_space();
    return v;
  }

 private:
  core::Unexpected<Error> error() const {
    if (too_deep_) return detail::fail(ErrorCode::TooLarge, "text engine data nested too deeply or too large", pos_);
    return detail::fail(ErrorCode::Damaged, "text engine data unreadable", pos_);
  }
  void skip_space() {
    while (pos_ < s_.size() && is_space(s_[pos_])) ++pos_;
  }
  bool starts(std::string_view t) const { return s_.substr(pos_, t.size()) == t; }

  bool value(EngineValue& v, unsigned depth) {
    if (depth > max_depth_ || ++values_ > max_values_) {
      too_deep_ = true;
      return false;
    }
    skip_space();
    if (pos_ >= s_.size()) return false;
    const char c = s_[pos_];
    if (starts("<<")) {
      pos_ += 2;
      v.type = EngineValue::Type::Dict;
      for (;;) {
        skip_space();
        if (starts(">>")) {
          pos_ += 2;
          return true;
        }
        if (pos_ >= s_.size() || s_[pos_] != '/') return false;
        // Each entry is read in its place: nothing read is moved again but by the list's growth.
        EngineEntry& entry = v.dict.emplace_back();
        entry.key = name();
        if (!value(entry.value, depth + 1)) return false;
      }
    }
    if (c == '[') {
      ++pos_;
      v.type = EngineValue::Type::Array;
      for (;;) {
        skip_space();
        if (pos_ < s_.size() && s_[pos_] == ']') {
          ++pos_;
          return true;
        }
        if (!value(v.array.emplace_back(), depth + 1)) return false;
      }
    }
    if (c == '(') return string(v);
    if (c == '/') {
      v.type = EngineValue::Type::Name;
      v.text = name();
      return true;
    }
    const std::size_t start = pos_;
    while (pos_ < s_.size() && !is_delim(s_[pos_])) ++pos_;
    const std::string_view word = s_.substr(start, pos_ - start);
    if (word == "true" || word == "false") {
      v.type = EngineValue::Type::Boolean;
      v.boolean = word == "true";
      return true;
    }
    if (word.empty()) return false;
    return number(word, v);
  }

  std::string name() {
    ++pos_;  // the slash
    const std::size_t start = pos_;
    while (pos_ < s_.size() && !is_delim(s_[pos_])) ++pos_;
    return std::string(s_.substr(start, pos_ - start));
  }

  static bool number(std::string_view w, EngineValue& v) {
    v.type = EngineValue::Type::Number;
    v.integral = w.find('.') == std::string_view::npos;
    // ".5" and "-.5" are written without the leading zero.
    const bool negative = w.starts_with('-');
    std::string_view digits = negative ? w.substr(1) : w;
    // Most are small whole numbers (indices, lengths, flags): read here, digit by digit.
    if (v.integral && !digits.empty() && digits.size() <= 15 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      std::int64_t whole = 0;
      for (const char c : digits) whole = whole * 10 + (c - '0');
      v.number = negative ? -double(whole) : double(whole);
      return true;
    }
    if (digits.starts_with('+') || digits.starts_with('-')) return false;
    std::string with_zero;
    if (digits.starts_with('.')) digits = with_zero.assign("0").append(digits);
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v.number);
    if (negative) v.number = -v.number;
    return r.ec == std::errc{} && r.ptr == digits.data() + digits.size() && std::isfinite(v.number);
  }

  bool string(EngineValue& v) {
    ++pos_;
    std::string raw;
    for (;;) {
      // The bytes up to the next escape or the end, at once.
      std::size_t stop = pos_;
      while (stop < s_.size() && s_[stop] != ')' && s_[stop] != '\\') ++stop;
      if (stop == s_.size()) return false;
      raw.append(s_.substr(pos_, stop - pos_));
      pos_ = stop;
      const char c = s_[pos_++];
      if (c == ')') break;
      if (c == '\\') {
        if (pos_ >= s_.size()) return false;
        const char e = s_[pos_++];
        switch (e) {
          case 'n': raw.push_back('\n'); break;
          case 'r': raw.push_back('\r'); break;
          case 't': raw.push_back('\t'); break;
          case 'b': raw.push_back('\b'); break;
          case 'f': raw.push_back('\f'); break;
          default: raw.push_back(e);
        }
      }
    }
    v.type = EngineValue::Type::String;
    if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFE && static_cast<unsigned char>(raw[1]) == 0xFF)
      v.text = detail::utf16be_to_utf8(std::string_view(raw).substr(2));
    else
      v.text = detail::latin1_to_utf8(raw);
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  unsigned max_depth_;
  std::size_t max_values_;
  std::size_t values_ = 0;
  bool too_deep_ = false;
};

void indent(std::string& out, unsigned n) { out.append(n, '\t'); }

void put(std::string& out, const EngineValue& v, unsigned depth) {
  using T = EngineValue::Type;
  switch (v.type) {
    case T::Null: break;
    case T::Dict:
      out += "<<\n";
      for (const auto& [k, item] : v.dict) {
        indent(out, depth + 1);
        out += '/';
        out += k;
        out += (item.type == T::Dict) ? "\n" : " ";
        if (item.type == T::Dict) indent(out, depth + 1);
        put(out, item, depth + 1);
        out += '\n';
      }
      indent(out, depth);
      out += ">>";
      break;
    case T::Array:
      out += "[";
      for (const auto& item : v.array) {
        out += ' ';
        put(out, item, depth + 1);
      }
      out += " ]";
      break;
    case T::Number: {
      char buf[64];
      if (v.integral) std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(std::llround(v.number)));
      else {
        std::snprintf(buf, sizeof buf, "%.5f", v.number);
        // Trim trailing zeros but keep one digit after the point.
        std::string t(buf);
        while (t.size() > 2 && t.back() == '0' && t[t.size() - 2] != '.') t.pop_back();
        std::snprintf(buf, sizeof buf, "%s", t.c_str());
      }
      out += buf;
      break;
    }
    case T::Boolean: out += v.boolean ? "true" : "false"; break;
    case T::Name:
      out += '/';
      out += v.text;
      break;
    case T::String: {
      out += "(\xFE\xFF";
      for (const char c : detail::utf8_to_utf16be(v.text)) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
      }
      out += ')';
      break;
    }
  }
}

}  // namespace

core::Result<EngineValue, Error> read_engine_data(std::string_view bytes, unsigned max_depth, std::size_t max_values) {
  return detail::guard_memory([&] { return EngineReader(bytes, max_depth, max_values).document(); });
}

std::string write_engine_data(const EngineValue& v) {
  std::string out = "\n\n";
  put(out, v, 0);
  out += "\n";
  return out;
}

}  // namespace psd
