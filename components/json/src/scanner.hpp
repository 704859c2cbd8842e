#pragma once
// The text scanner shared by the value parser and the record readers: whitespace, strings, numbers,
// literals, skipping a value, and the positions of errors.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/engine.hpp"
#include "json/error.hpp"

namespace pjson::detail {

inline constexpr const char* kEofList = "EOF while parsing a list";
inline constexpr const char* kEofObject = "EOF while parsing an object";
inline constexpr const char* kEofString = "EOF while parsing a string";
inline constexpr const char* kEofValue = "EOF while parsing a value";
inline constexpr const char* kExpectedColon = "expected `:`";
inline constexpr const char* kExpectedListEnd = "expected `,` or `]`";
inline constexpr const char* kExpectedObjectEnd = "expected `,` or `}`";
inline constexpr const char* kExpectedIdent = "expected ident";
inline constexpr const char* kExpectedValue = "expected value";
inline constexpr const char* kInvalidEscape = "invalid escape";
inline constexpr const char* kInvalidNumber = "invalid number";
inline constexpr const char* kNumberOutOfRange = "number out of range";
inline constexpr const char* kInvalidCodePoint = "invalid unicode code point";
inline constexpr const char* kControlChar = "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr const char* kKeyMustBeString = "key must be a string";
inline constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
inline constexpr const char* kTrailingComma = "trailing comma";
inline constexpr const char* kTrailingChars = "trailing characters";
inline constexpr const char* kEndOfHexEscape = "unexpected end of hex escape";
inline constexpr const char* kRecursion = "recursion limit exceeded";

struct Number {
  enum Kind : std::uint8_t { U64, I64, F64 } kind;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

class Scanner {
 public:
  Scanner(std::string_view text, Mode mode) : p_(text.data()), n_(text.size()), mode_(mode) {}

  // The one error of a read; `failed_` is set once.
  JsonError error;
  bool failed = false;

  int peek() const { return i_ < n_ ? static_cast<unsigned char>(p_[i_]) : -1; }
  void eat() { ++i_; }
  std::size_t index() const { return i_; }
  std::size_t size() const { return n_; }

  int skip_ws() {
    while (i_ < n_) {
      const char c = p_[i_];
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') ++i_;
      else return static_cast<unsigned char>(c);
    }
    return -1;
  }

  JsonError at(std::string msg, std::size_t idx) const;
  // Error at the last consumed byte.
  bool fail(std::string msg) { return set(at(std::move(msg), i_)); }
  // Error at the next byte (the last byte at the end of the text).
  bool peek_fail(std::string msg) { return set(at(std::move(msg), i_ + 1 < n_ ? i_ + 1 : n_)); }
  // An error about meaning; the reader around it places it when it returns.
  bool fail_unplaced(std::string msg) { return set(JsonError(std::move(msg))); }
  void fix_position() {
    if (failed && !error.has_position()) error = at(error.message(), i_);
  }
  bool set(JsonError e) {
    if (!failed) {
      error = std::move(e);
      failed = true;
    }
    return false;
  }

  // After the opening quote; `out` views the input or the scratch buffer.
  bool parse_str(std::string_view& out);
  bool parse_ident(const char* rest);
  // At '-' or a digit (not consumed).
  bool parse_number(Number& out);
  // Skips one value, checking its syntax only; nesting does not count.
  bool ignore_value();

  bool colon() {
    const int c = skip_ws();
    if (c == ':') {
      eat();
      return true;
    }
    if (c < 0) return peek_fail(kEofObject);
    return peek_fail(kExpectedColon);
  }

  // The depth budget: 128 at the start; entering a container at 1 fails.
  bool enter() {
    if (--depth_ == 0) return peek_fail(kRecursion);
    return true;
  }
  void leave() { ++depth_; }

  // After an array's elements: the closing bracket.
  bool end_seq();
  bool end_map();
  // Between array elements: true with `more` set when an element follows.
  bool next_element(bool& first, bool& more);
  bool next_key(bool& first, bool& more);

  // The value form's describer of a value met where another type was expected.
  bool peek_invalid_type(const std::string& expected);

 private:
  bool parse_escape();
  bool decode_hex(std::uint16_t& out);
  bool ignore_str();
  // Inside a string: up to the next quote, backslash or control character, checking UTF-8;
  // `bad_utf8` notes an ill-formed sequence that the byte readers report after the string.
  bool plain_run(bool& bad_utf8);
  bool ignore_number();

  const char* p_;
  std::size_t n_;
  std::size_t i_ = 0;
  int depth_ = 128;
  Mode mode_;
  std::string scratch_;
  std::vector<char> frames_;
};

}  // namespace pjson::detail
