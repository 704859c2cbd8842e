#include "scanner.hpp"

#include <cmath>
#include <cstring>

#include "text_util.hpp"

namespace pjson::detail {

namespace {

inline int hex_val(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence at p (lead byte >= 0x80), or 0 when ill-formed.
inline std::size_t utf8_seq(const unsigned char* p, std::size_t avail) {
  const unsigned char b = p[0];
  if (b >= 0xC2 && b <= 0xDF) return (avail >= 2 && (p[1] & 0xC0) == 0x80) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    if (avail < 3) return 0;
    const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
    if (p[1] < lo || p[1] > hi || (p[2] & 0xC0) != 0x80) return 0;
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (avail < 4) return 0;
    const unsigned char lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
    if (p[1] < lo || p[1] > hi || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return 0;
    return 4;
  }
  return 0;
}

void push_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Index of the first 16-byte block at or after `i` (a character boundary) that holds anything
// but plain ASCII and well-formed 2-byte characters (the Persian and Arabic letters): every such
// block reads without a stop, so the byte loop is needed only from there.
inline std::size_t skip_two_byte_text(const char* p, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i minus_one = _mm_set1_epi8(-1);
  const __m128i below_lead = _mm_set1_epi8(static_cast<char>(0xC1));
  const __m128i above_lead = _mm_set1_epi8(static_cast<char>(0xE0));
  const __m128i above_cont = _mm_set1_epi8(static_cast<char>(0xC0));
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Signed compares: bytes from 0x80 are negative.
    const __m128i control = _mm_and_si128(_mm_cmplt_epi8(v, space), _mm_cmpgt_epi8(v, minus_one));
    const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control);
    const __m128i lead = _mm_and_si128(_mm_cmpgt_epi8(v, below_lead), _mm_cmplt_epi8(v, above_lead));  // C2..DF
    const __m128i cont = _mm_cmplt_epi8(v, above_cont);                                               // 80..BF
    const auto leads = static_cast<unsigned>(_mm_movemask_epi8(lead));
    const auto conts = static_cast<unsigned>(_mm_movemask_epi8(cont));
    if (_mm_movemask_epi8(special) != 0 || (leads | conts) != static_cast<unsigned>(_mm_movemask_epi8(v))) return i;
    // Each continuation byte follows a lead byte and each lead byte is followed by one; a lead
    // byte in the last place keeps its character for the next block.
    if (conts != ((leads << 1) & 0xFFFF)) return i;
    i += (leads & 0x8000) ? 15 : 16;
  }
#endif
  return i;
}

}  // namespace

JsonError Scanner::at(std::string msg, std::size_t idx) const {
  // Lines end at line feeds; the column counts bytes from the start of the line.
  std::size_t line = 1, start = 0;
  const char* nl = p_;
  const char* end = p_ + idx;
  while ((nl = static_cast<const char*>(std::memchr(nl, '\n', static_cast<std::size_t>(end - nl)))) != nullptr) {
    ++line;
    ++nl;
    start = static_cast<std::size_t>(nl - p_);
    if (nl >= end) break;
  }
  return JsonError(std::move(msg), line, idx - start);
}

bool Scanner::fail(std::string msg) { return set(at(std::move(msg), i_)); }
bool Scanner::fail(const char* msg) { return set(at(msg, i_)); }
bool Scanner::peek_fail(std::string msg) { return set(at(std::move(msg), i_ + 1 < n_ ? i_ + 1 : n_)); }
bool Scanner::peek_fail(const char* msg) { return set(at(msg, i_ + 1 < n_ ? i_ + 1 : n_)); }
bool Scanner::fail_unplaced(std::string msg) { return set(JsonError(std::move(msg))); }

bool Scanner::parse_ident_slow(const char* rest) {
  for (; *rest; ++rest) {
    if (i_ >= n_) return fail(kEofValue);
    const char c = p_[i_++];
    if (c != *rest) return fail(kExpectedIdent);
  }
  return true;
}

bool Scanner::decode_hex(std::uint16_t& out) {
  out = 0;
  for (int k = 0; k < 4; ++k) {
    if (i_ >= n_) return fail(kEndOfHexEscape);
    const int v = hex_val(static_cast<unsigned char>(p_[i_++]));
    if (v < 0) return fail(kInvalidEscape);
    out = static_cast<std::uint16_t>((out << 4) | v);
  }
  return true;
}

bool Scanner::parse_escape() {
  if (i_ >= n_) return fail(kEofString);
  const char c = p_[i_++];
  switch (c) {
    case '"': scratch_ += '"'; return true;
    case '\\': scratch_ += '\\'; return true;
    case '/': scratch_ += '/'; return true;
    case 'b': scratch_ += '\b'; return true;
    case 'f': scratch_ += '\f'; return true;
    case 'n': scratch_ += '\n'; return true;
    case 'r': scratch_ += '\r'; return true;
    case 't': scratch_ += '\t'; return true;
    case 'u': break;
    default: return fail(kInvalidEscape);
  }
  std::uint16_t n1;
  if (!decode_hex(n1)) return false;
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail(kInvalidCodePoint);  // a trailing half alone is no character
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    push_utf8(scratch_, n1);
    return true;
  }
  // A leading surrogate must be followed by the escape of a trailing one.
  if (i_ >= n_) return fail(kEndOfHexEscape);
  if (p_[i_] != '\\') {
    ++i_;
    return fail(kLoneSurrogate);
  }
  ++i_;
  if (i_ >= n_) return fail(kEndOfHexEscape);
  if (p_[i_] != 'u') {
    ++i_;
    return fail(kLoneSurrogate);
  }
  ++i_;
  std::uint16_t n2;
  if (!decode_hex(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(kLoneSurrogate);
  const std::uint32_t c32 = ((static_cast<std::uint32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
  push_utf8(scratch_, c32);
  return true;
}

bool Scanner::plain_run(bool& bad_utf8) {
  // Fast over bytes that need no attention; stops at a quote, a backslash or a control character.
  while (i_ < n_) {
    i_ = skip_plain(p_, i_, n_);
    if (i_ >= n_) break;
    const auto b = static_cast<unsigned char>(p_[i_]);
    if (b == '"' || b == '\\' || b < 0x20) return true;
    // Text that is not ASCII: whole blocks of Persian letters and spaces at once, then the block
    // that holds anything else byte by byte.
    i_ = skip_two_byte_text(p_, i_, n_);
    const std::size_t block_end = i_ + 16 < n_ ? i_ + 16 : n_;
    while (i_ < block_end) {
      const auto c = static_cast<unsigned char>(p_[i_]);
      if (c < 0x80) {
        if (c == '"' || c == '\\' || c < 0x20) return true;
        ++i_;
        continue;
      }
      const std::size_t len = utf8_seq(reinterpret_cast<const unsigned char*>(p_ + i_), n_ - i_);
      if (len == 0) {
        // Text mode stops at the ill-formed byte; the byte readers report it after the string.
        ++i_;
        if (mode_ == Mode::Text) return fail(kInvalidCodePoint);
        bad_utf8 = true;
      } else {
        i_ += len;
      }
    }
  }
  return fail(kEofString);
}

bool Scanner::parse_str_slow(std::string_view& out) {
  std::size_t start = i_;
  bool copied = false;
  bool bad_utf8 = false;
  scratch_.clear();
  for (;;) {
    if (!plain_run(bad_utf8)) return false;
    const char c = p_[i_];
    if (c == '"') {
      ++i_;
      if (bad_utf8) return fail(kInvalidCodePoint);
      if (!copied) {
        out = std::string_view(p_ + start, i_ - 1 - start);
      } else {
        scratch_.append(p_ + start, i_ - 1 - start);
        out = scratch_;
      }
      return true;
    }
    if (c == '\\') {
      scratch_.append(p_ + start, i_ - start);
      copied = true;
      ++i_;
      if (!parse_escape()) return false;
      start = i_;
      continue;
    }
    ++i_;
    return fail(kControlChar);
  }
}

bool Scanner::ignore_str() {
  bool bad_utf8 = false;
  for (;;) {
    if (!plain_run(bad_utf8)) return false;
    const char c = p_[i_];
    if (c == '"') {
      ++i_;
      if (bad_utf8) return fail(kInvalidCodePoint);
      return true;
    }
    if (c == '\\') {
      ++i_;
      if (i_ >= n_) return fail(kEofString);
      const char e = p_[i_++];
      switch (e) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
        case 'u': {
          std::uint16_t v;
          if (!decode_hex(v)) return false;
          break;
        }
        default: return fail(kInvalidEscape);
      }
      continue;
    }
    return fail(kControlChar);
  }
}

bool Scanner::parse_number(Number& out) {
  // The cursor is kept in `i` (a register) and stored back before every failure and at the end.
  const char* const p = p_;
  const std::size_t n = n_;
  const std::size_t start = i_;
  std::size_t i = start;
  auto digit = [&](std::size_t k) { return k < n && p[k] >= '0' && p[k] <= '9'; };
  bool positive = true;
  if (p[i] == '-') {
    positive = false;
    ++i;
  }
  if (i >= n) {
    i_ = i;
    return fail(kEofValue);
  }
  const char first = p[i++];
  std::uint64_t sig = 0;
  bool overflow = false;
  if (first == '0') {
    if (digit(i)) {
      i_ = i;
      return peek_fail(kInvalidNumber);
    }
  } else if (first >= '1' && first <= '9') {
    sig = static_cast<std::uint64_t>(first - '0');
    // sig * 10 + d stays within u64 while sig < kCap, or sig == kCap and d <= 5.
    constexpr std::uint64_t kCap = UINT64_MAX / 10;
    for (; digit(i); ++i) {
      const auto d = static_cast<std::uint64_t>(p[i] - '0');
      if (!overflow) {
        if (sig > kCap || (sig == kCap && d > UINT64_MAX % 10)) overflow = true;
        else sig = sig * 10 + d;
      }
    }
  } else {
    i_ = i;
    return fail(kInvalidNumber);
  }
  bool is_float = overflow;
  // For the exact fast path: every digit in one integer below 2^53 and a small power of ten.
  constexpr std::uint64_t kExact = 1ull << 53;
  bool fast = !overflow && sig < kExact;
  std::uint64_t all = sig;
  int exp10 = 0;
  if (i < n && p[i] == '.') {
    ++i;
    const std::size_t first_digit = i;
    for (; digit(i); ++i) {
      if (fast) {
        all = all * 10 + static_cast<std::uint64_t>(p[i] - '0');
        --exp10;
        if (all >= kExact) fast = false;
      }
    }
    if (i == first_digit) {
      i_ = i;
      return i < n ? peek_fail(kInvalidNumber) : peek_fail(kEofValue);
    }
    is_float = true;
  }
  if (i < n && (p[i] == 'e' || p[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < n && (p[i] == '+' || p[i] == '-')) neg = p[i++] == '-';
    if (i >= n) {
      i_ = i;
      return fail(kEofValue);
    }
    const char d = p[i++];
    if (d < '0' || d > '9') {
      i_ = i;
      return fail(kInvalidNumber);
    }
    int e = d - '0';
    for (; digit(i); ++i) {
      if (e < 100000) e = e * 10 + (p[i] - '0');
    }
    exp10 += neg ? -e : e;
    is_float = true;
  }
  i_ = i;
  if (is_float && fast && exp10 >= -22 && exp10 <= 22) {
    // Both operands are exact doubles, so one multiplication or division rounds correctly.
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    double v = static_cast<double>(all);
    v = exp10 < 0 ? v / kPow10[-exp10] : v * kPow10[exp10];
    out.kind = Number::F64;
    out.f = positive ? v : -v;
    return true;
  }
  if (!is_float) {
    if (positive) {
      out.kind = Number::U64;
      out.u = sig;
      return true;
    }
    // -0 is the float minus zero; a negative integer beyond i64 is a float.
    if (sig == 0 || sig > static_cast<std::uint64_t>(INT64_MAX) + 1) {
      out.kind = Number::F64;
      out.f = -static_cast<double>(sig);
      return true;
    }
    out.kind = Number::I64;
    out.i = sig == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(sig);
    return true;
  }
  return parse_float(start, positive, out);
}

bool Scanner::parse_float(std::size_t start, bool positive, Number& out) {
  double v = 0;
  const auto res = std::from_chars(p_ + start, p_ + i_, v);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: tell them apart by the decimal magnitude (integer digits plus the
    // exponent); underflow gives zero of the number's sign.
    long intdigits = 0, exp = 0;
    std::size_t k = start + (positive ? 0 : 1);
    while (k < i_ && p_[k] >= '0' && p_[k] <= '9') {
      ++intdigits;
      ++k;
    }
    while (k < i_ && p_[k] != 'e' && p_[k] != 'E') ++k;
    if (k < i_) {
      ++k;
      bool neg = false;
      if (k < i_ && (p_[k] == '+' || p_[k] == '-')) neg = p_[k++] == '-';
      for (; k < i_; ++k) {
        if (exp < 100000000) exp = exp * 10 + (p_[k] - '0');
      }
      if (neg) exp = -exp;
    }
    const long mag = exp + intdigits;
    if (mag > 0) return fail(kNumberOutOfRange);
    v = positive ? 0.0 : -0.0;
  } else if (!std::isfinite(v)) {
    return fail(kNumberOutOfRange);
  }
  out.kind = Number::F64;
  out.f = v;
  return true;
}

bool Scanner::ignore_number() {
  // The same checks and messages as parse_number, without the value: the text ending where a
  // digit must come is "EOF while parsing a value".
  if (p_[i_] == '-') ++i_;
  if (i_ >= n_) return fail(kEofValue);
  const char c = p_[i_];
  if (c == '0') {
    ++i_;
    if (i_ < n_ && p_[i_] >= '0' && p_[i_] <= '9') return peek_fail(kInvalidNumber);
  } else if (c >= '1' && c <= '9') {
    ++i_;
    while (i_ < n_ && p_[i_] >= '0' && p_[i_] <= '9') ++i_;
  } else {
    ++i_;
    return fail(kInvalidNumber);
  }
  if (i_ < n_ && p_[i_] == '.') {
    ++i_;
    bool digit = false;
    while (i_ < n_ && p_[i_] >= '0' && p_[i_] <= '9') {
      ++i_;
      digit = true;
    }
    if (!digit) return peek_fail(i_ < n_ ? kInvalidNumber : kEofValue);
  }
  if (i_ < n_ && (p_[i_] == 'e' || p_[i_] == 'E')) {
    ++i_;
    if (i_ < n_ && (p_[i_] == '+' || p_[i_] == '-')) ++i_;
    if (i_ >= n_) return fail(kEofValue);
    const char d = p_[i_++];
    if (d < '0' || d > '9') return fail(kInvalidNumber);
    while (i_ < n_ && p_[i_] >= '0' && p_[i_] <= '9') ++i_;
  }
  return true;
}

bool Scanner::ignore_value() {
  // An explicit stack of open containers: skipping never recurses, whatever the depth.
  frames_.clear();
  for (;;) {
    int c = skip_ws();
    if (c < 0) return peek_fail(kEofValue);
    char frame = 0;
    switch (c) {
      case 'n': eat(); if (!parse_ident("ull")) return false; break;
      case 't': eat(); if (!parse_ident("rue")) return false; break;
      case 'f': eat(); if (!parse_ident("alse")) return false; break;
      case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        if (!ignore_number()) return false;
        break;
      case '"': eat(); if (!ignore_str()) return false; break;
      case '[': case '{':
        eat();
        frame = static_cast<char>(c);
        break;
      default: return peek_fail(kExpectedValue);
    }
    bool accept_comma;
    if (frame) {
      accept_comma = false;
    } else {
      if (frames_.empty()) return true;
      frame = frames_.back();
      frames_.pop_back();
      accept_comma = true;
    }
    for (;;) {
      c = skip_ws();
      if (c < 0) return peek_fail(frame == '[' ? kEofList : kEofObject);
      if (c == ',' && accept_comma) {
        eat();
        // A comma must be followed by a further element or member, as in every array or object.
        const int d = skip_ws();
        if (d == (frame == '[' ? ']' : '}')) return peek_fail(kTrailingComma);
        if (d < 0) return peek_fail(kEofValue);
        break;
      }
      if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
        eat();
        if (frames_.empty()) return true;
        frame = frames_.back();
        frames_.pop_back();
        accept_comma = true;
        continue;
      }
      if (accept_comma) return peek_fail(frame == '[' ? kExpectedListEnd : kExpectedObjectEnd);
      break;
    }
    if (frame == '{') {
      c = skip_ws();
      if (c == '"') eat();
      else if (c < 0) return peek_fail(kEofObject);
      else return peek_fail(kKeyMustBeString);
      if (!ignore_str()) return false;
      c = skip_ws();
      if (c == ':') eat();
      else if (c < 0) return peek_fail(kEofObject);
      else return peek_fail(kExpectedColon);
    }
    frames_.push_back(frame);
  }
}

bool Scanner::peek_invalid_type(const std::string& expected) {
  const int c = peek();
  std::string found;
  switch (c) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
      Number num;
      if (!parse_number(num)) return false;
      found = num.kind == Number::U64 ? found_u64(num.u) : num.kind == Number::I64 ? found_i64(num.i) : found_float(num.f);
      break;
    }
    case '"': {
      eat();
      std::string_view s;
      if (!parse_str(s)) return false;
      found = found_string(s);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: return peek_fail(kExpectedValue);
  }
  return fail(msg_invalid_type(found, expected));
}

}  // namespace pjson::detail
