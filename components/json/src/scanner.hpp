#pragma once
// The text scanner shared by the value parser and the record readers: whitespace, strings, numbers,
// literals, skipping a value, and the positions of errors.

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Index of the first byte at or after `i` that is a quote, a backslash, a control character or
// not ASCII (16 bytes at a time where SSE2 is there).
inline std::size_t skip_plain(const char* p, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Signed compare: bytes from 0x80 are negative, so "< 0x20" also finds every non-ASCII byte.
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                     _mm_cmplt_epi8(v, space));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
#endif
  while (i < n) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) return i;
    ++i;
  }
  return i;
}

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
      const auto c = static_cast<unsigned char>(p_[i_]);
      if (c > ' ') return c;  // compact text: the usual case
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') ++i_;
      else return c;
    }
    return -1;
  }

  JsonError at(std::string msg, std::size_t idx) const;
  // The failures give false; they are kept out of the readers' paths.
  // Error at the last consumed byte.
  [[gnu::cold, gnu::noinline]] bool fail(std::string msg);
  [[gnu::cold, gnu::noinline]] bool fail(const char* msg);
  // Error at the next byte (the last byte at the end of the text).
  [[gnu::cold, gnu::noinline]] bool peek_fail(std::string msg);
  [[gnu::cold, gnu::noinline]] bool peek_fail(const char* msg);
  // An error about meaning; the reader around it places it when it returns.
  [[gnu::cold, gnu::noinline]] bool fail_unplaced(std::string msg);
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
  bool parse_str(std::string_view& out) {
    // Most strings hold nothing but plain ASCII up to their closing quote: they are viewed in place.
    const std::size_t end = skip_plain(p_, i_, n_);
    if (end < n_ && p_[end] == '"') {
      out = std::string_view(p_ + i_, end - i_);
      i_ = end + 1;
      return true;
    }
    return parse_str_slow(out);
  }
  // The rest of `null`, `true` or `false` after its first letter.
  bool parse_ident(const char* rest) {
    const std::size_t len = std::char_traits<char>::length(rest);
    if (n_ - i_ >= len && std::memcmp(p_ + i_, rest, len) == 0) {
      i_ += len;
      return true;
    }
    return parse_ident_slow(rest);
  }
  // At '-' or a digit (not consumed).
  bool parse_number(Number& out);
  // Skips one value, checking its syntax only; nesting does not count.
  bool ignore_value();

  [[gnu::always_inline]] bool colon() {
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
  bool end_seq() {
    const int c = skip_ws();
    if (c == ']') {
      eat();
      return true;
    }
    if (c == ',') {
      eat();
      if (skip_ws() == ']') return peek_fail(kTrailingComma);
      return peek_fail(kTrailingChars);
    }
    if (c < 0) return peek_fail(kEofList);
    return peek_fail(kTrailingChars);
  }
  bool end_map() {
    const int c = skip_ws();
    if (c == '}') {
      eat();
      return true;
    }
    if (c == ',') return peek_fail(kTrailingComma);
    if (c < 0) return peek_fail(kEofObject);
    return peek_fail(kTrailingChars);
  }
  // Between array elements: true with `more` set when an element follows.
  bool next_element(bool& first, bool& more) {
    const int c = skip_ws();
    if (c < 0) return peek_fail(kEofList);
    if (c == ']') {
      more = false;
      return true;
    }
    if (first) {
      first = false;
      more = true;
      return true;
    }
    if (c == ',') {
      eat();
      const int d = skip_ws();
      if (d == ']') return peek_fail(kTrailingComma);
      if (d < 0) return peek_fail(kEofValue);
      more = true;
      return true;
    }
    return peek_fail(kExpectedListEnd);
  }
  // Between members: true with `more` set when a key follows (the cursor at its opening quote).
  [[gnu::always_inline]] bool next_key(bool& first, bool& more) {
    const int c = skip_ws();
    if (c < 0) return peek_fail(kEofObject);
    if (c == '}') {
      more = false;
      return true;
    }
    if (first) {
      first = false;
      if (c != '"') return peek_fail(kKeyMustBeString);
      more = true;
      return true;
    }
    if (c == ',') {
      eat();
      const int d = skip_ws();
      if (d == '"') {
        more = true;
        return true;
      }
      if (d == '}') return peek_fail(kTrailingComma);
      if (d < 0) return peek_fail(kEofValue);
      return peek_fail(kKeyMustBeString);
    }
    return peek_fail(kExpectedObjectEnd);
  }

  // The value form's describer of a value met where another type was expected.
  bool peek_invalid_type(const std::string& expected);

 private:
  bool parse_ident_slow(const char* rest);
  // The float from `start` to the cursor that the fast path could not take exactly.
  [[gnu::noinline]] bool parse_float(std::size_t start, bool positive, Number& out);
  bool parse_str_slow(std::string_view& out);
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
