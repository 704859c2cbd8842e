/*
 * Builds the text pieces that JSON output and error messages are made of: number layouts, quoted
 * strings, descriptions of a found value or an expected type, and the sentences that join them.
 * Floats share one path: shortest splits a finite value into digits and an exponent, then
 * append_plain or append_exponent lays them out. For doubles, output and messages differ in the
 * plus sign of an exponent and in the words for non-finite values. Strings take two separate
 * paths, debug escapes for messages and JSON escapes for output, and both first replace ill-formed
 * UTF-8. No state is kept between calls.
 */
#include "text_util.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/text.hpp"
#include "json/value.hpp"

namespace pjson {

namespace {

// A finite number as d[0].d[1]d[2]... times ten to the power e. For 1234.5 the digits are 12345
// with k = 5 and e = 3. The digits have no terminating zero, so they must be read together with k.
struct Digits {
  bool negative = false;
  char d[32];
  int k = 0;  // number of digits
  int e = 0;  // decimal exponent of the first digit
};

// Lets to_chars choose the fewest digits that read back as the same F, then takes its scientific
// form apart. The type matters: 0.1f gives the single digit 1, while the same value widened to
// double needs many more. The value must be finite, since "inf" and "nan" have no exponent to
// parse; callers sort those out first.
template <class F>
Digits shortest(F v) {
  Digits r;
  char buf[64];
  // Without a precision argument the result is the shortest round-trip form. A double needs at
  // most 17 digits and 24 characters, so both buf and d have room to spare.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const char* p = buf;
  if (*p == '-') {
    r.negative = true;
    ++p;
  }
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p != '.') r.d[r.k++] = *p;
  }
  ++p;  // 'e'
  bool neg = false;
  if (*p == '-') neg = true;
  // to_chars writes a sign after the 'e' for positive exponents too, so one character is skipped
  // either way.
  ++p;
  int e = 0;
  for (; p < res.ptr; ++p) e = e * 10 + (*p - '0');
  r.e = neg ? -e : e;
  return r;
}

// Lays the digits out without an exponent and always with a decimal point, so the text still reads
// as a float. The sign is the caller's job.
void append_plain(const Digits& g, std::string& out) {
  if (g.e >= 0) {
    // All digits lie before the point, so zeros fill the gap: 1500 has digits 15 and e = 3, giving
    // "15", two zeros and ".0".
    if (g.k <= g.e + 1) {
      out.append(g.d, g.k);
      out.append(static_cast<std::size_t>(g.e + 1 - g.k), '0');
      out += ".0";
    } else {
      // The point falls inside the digits: 12.5 has digits 125 and e = 1, so two digits go before
      // it and one after.
      out.append(g.d, g.e + 1);
      out += '.';
      out.append(g.d + g.e + 1, g.k - g.e - 1);
    }
  } else {
    out += "0.";
    // One zero fewer than the size of the exponent: 0.00125 has e = -3, so "0." is followed by
    // "00" and then "125".
    out.append(static_cast<std::size_t>(-g.e - 1), '0');
    out.append(g.d, g.k);
  }
}

// A single digit gets no point, and the exponent is not padded: 1e16 becomes "1e+16", or "1e16"
// without plus_sign, and 0.00000015 becomes "1.5e-7".
void append_exponent(const Digits& g, bool plus_sign, std::string& out) {
  out += g.d[0];
  if (g.k > 1) {
    out += '.';
    out.append(g.d + 1, g.k - 1);
  }
  out += 'e';
  if (g.e < 0) out += '-';
  else if (plus_sign) out += '+';
  out += std::to_string(g.e < 0 ? -g.e : g.e);
}

// Uses the plain layout while the exponent of the first digit is within lo to hi, both included,
// and the exponent layout outside. Non-finite values must leave before shortest is called; they
// become null because JSON has no number for them.
template <class F>
void append_float(F v, int lo, int hi, bool plus_sign, std::string& out) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (v == 0) {
    // Negative zero compares equal to zero, so only signbit can keep its sign.
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  const Digits g = shortest(v);
  if (g.negative) out += '-';
  if (g.e >= lo && g.e <= hi) append_plain(g, out);
  else append_exponent(g, plus_sign, out);
}

}  // namespace

// The bounds put 1e15 out as "1000000000000000.0" but 1e16 as "1e+16", and 0.00001 in plain form
// but 0.000001 as "1e-6".
void append_f64(double v, std::string& out) { append_float(v, -5, 15, true, out); }
// Passing the float itself, not a double, is what keeps 0.1f as "0.1". The plain range differs
// from that of doubles: 1e12 is still plain and 1e13 is "1e+13".
void append_f32(float v, std::string& out) { append_float(v, -6, 12, true, out); }

std::string f64_message_text(double v) {
  std::string out;
  // Both non-finite cases are answered here because append_float would turn them into "null",
  // which would hide from the reader of a message what was found.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  append_float(v, -5, 15, false, out);
  return out;
}

namespace detail {
std::string found_of(const nlohmann::json& v);
}
std::string found_text(const nlohmann::json& v) { return detail::found_of(v); }

namespace detail {

// Needs at least one name, as zero would fall into the last branch and leave a bare "one of ";
// msg_unknown_variant handles that count before calling.
std::string name_list(const std::string_view* names, std::size_t count) {
  std::string out;
  if (count == 1) {
    out += '`';
    out += names[0];
    out += '`';
  } else if (count == 2) {
    out += '`';
    out += names[0];
    out += "` or `";
    out += names[1];
    out += '`';
  } else {
    out += "one of ";
    for (std::size_t i = 0; i < count; ++i) {
      if (i) out += ", ";
      out += '`';
      out += names[i];
      out += '`';
    }
  }
  return out;
}

std::string msg_missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }
std::string msg_duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

// Follows the same three wordings as name_list, but takes each name out of the record's field
// table, which is not an array of plain names.
std::string msg_unknown_field(std::string_view key, const RecordInfo& r) {
  std::string out = "unknown field `" + std::string(key) + "`, ";
  if (r.count == 0) return out + "there are no fields";
  std::string list;
  if (r.count == 1) {
    list = "`" + std::string(r.fields[0].key) + "`";
  } else if (r.count == 2) {
    list = "`" + std::string(r.fields[0].key) + "` or `" + std::string(r.fields[1].key) + "`";
  } else {
    list = "one of ";
    for (std::size_t i = 0; i < r.count; ++i) {
      if (i) list += ", ";
      list += "`" + std::string(r.fields[i].key) + "`";
    }
  }
  return out + "expected " + list;
}

std::string msg_unknown_variant(std::string_view name, const std::string_view* names, std::size_t count) {
  std::string out = "unknown variant `" + std::string(name) + "`, ";
  if (count == 0) return out + "there are no variants";
  return out + "expected " + name_list(names, count);
}

std::string msg_invalid_length(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}
std::string msg_invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}
std::string msg_invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

namespace {

// Both ends belong to the range.
struct Range {
  char32_t first, last;
};

// Sorted, disjoint and apart (see the generator named in the file).
constexpr Range kEscapedRanges[] = {
#include "escaped_ranges.inc"
};

}  // namespace

// ASCII is decided without the table. Above it, the only range that can hold c is the last one
// that starts at or before c, which is why the table has to stay sorted.
bool escaped_in_found(char32_t c) noexcept {
  if (c < 0x80) return c < 0x20 || c == 0x7F;
  // Finds the first range that starts after c, then steps back one. With ranges 10-20 and 30-40, c
  // = 25 lands on the second, and the first ends at 20, so the answer is false. Landing on the
  // first range means that c precedes them all.
  const auto* it = std::upper_bound(std::begin(kEscapedRanges), std::end(kEscapedRanges), c,
                                    [](char32_t v, const Range& r) { return v < r.first; });
  return it != std::begin(kEscapedRanges) && c <= std::prev(it)->last;
}

std::string found_string(std::string_view text) {
  // Owns the repaired text that s may point to, so it has to live as long as the loop below.
  std::string lossy;
  std::string_view s = text;
  if (!core::is_valid_utf8(s)) {
    lossy = core::utf8_lossy(s);
    s = lossy;
  }
  std::string out = "string \"";
  out.reserve(s.size() + 10);
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    char32_t c;
    if (b < 0x80) {
      c = b;
      ++i;
    } else {
      // Decodes a whole multi-byte character and moves i past it; the repair above ensures that
      // the bytes are well formed here.
      c = core::next_scalar(s, i);
    }
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (escaped_in_found(c)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    } else {
      core::append_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

std::string found_float(double v) { return "floating point `" + f64_message_text(v) + "`"; }

std::string found_float_plain(double v) {
  std::string out = "floating point `";
  if (std::isnan(v)) out += "NaN";
  else if (std::isinf(v)) out += v < 0 ? "-inf" : "inf";
  else if (v == 0) out += std::signbit(v) ? "-0.0" : "0.0";
  else {
    const Digits g = shortest(v);
    if (g.negative) out += '-';
    append_plain(g, out);
  }
  return out + "`";
}

std::string found_u64(std::uint64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string found_i64(std::int64_t v) { return "integer `" + std::to_string(v) + "`"; }

std::string found_of(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_unsigned: return found_u64(v.get<std::uint64_t>());
    case nlohmann::json::value_t::number_integer: return found_i64(v.get<std::int64_t>());
    case nlohmann::json::value_t::number_float: return found_float(v.get<double>());
    case nlohmann::json::value_t::string: return found_string(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "byte array";
  }
}

std::string struct_text(std::string_view name) { return "struct " + std::string(name); }
std::string struct_len_text(std::string_view name, std::size_t n) {
  return "struct " + std::string(name) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}
std::string record_text(const RecordInfo& r, std::string_view label) {
  return struct_text(label.empty() ? r.name : label);
}
std::string record_len_text(const RecordInfo& r, std::string_view label) {
  return struct_len_text(label.empty() ? r.name : label, r.count);
}
std::string in_sequence(std::size_t n) { return n == 1 ? "1 element in sequence" : std::to_string(n) + " elements in sequence"; }

// Names only the outer type: an optional is "option" whatever it holds, and a list does not
// mention its elements. The switch has no default; a kind outside its cases gets an empty text.
std::string expected_text(const TypeInfo* t) {
  switch (t->kind) {
    case Kind::Bool: return "a boolean";
    case Kind::U8: return "u8";
    case Kind::U16: return "u16";
    case Kind::U32: return "u32";
    case Kind::U64: return "u64";
    case Kind::USize: return "usize";
    case Kind::I8: return "i8";
    case Kind::I16: return "i16";
    case Kind::I32: return "i32";
    case Kind::I64: return "i64";
    case Kind::F32: case Kind::F32InRange: return "f32";
    case Kind::F64: return "f64";
    case Kind::String: return "a string";
    case Kind::Path: return "path string";
    case Kind::Any: return "any valid JSON value";
    case Kind::Optional: return "option";
    case Kind::List: return "a sequence";
    case Kind::Set: return "a sequence";
    case Kind::FixedArray: return "an array of length " + std::to_string(t->fixed_size);
    case Kind::Tuple: return "a tuple of size " + std::to_string(t->fixed_size);
    case Kind::Map: return "a map";
    case Kind::Record: return struct_text(t->record->name);
    case Kind::Enum: return "enum " + std::string(t->enumeration->name);
    case Kind::Variant:
      if (t->variant->tagging == Tagging::Internal) return "internally tagged enum " + std::string(t->variant->name);
      if (t->variant->tagging == Tagging::Adjacent) return "adjacently tagged enum " + std::string(t->variant->name);
      return "enum " + std::string(t->variant->name);
    case Kind::Codec: return std::string(t->codec->expected);
  }
  return {};
}

// Copies unescaped stretches in one piece: start marks the first byte not yet written, and i runs
// ahead to the next byte that needs an escape. Characters outside ASCII are copied as they are.
void append_quoted(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  // A text that is not valid UTF-8 is written with U+FFFD in place of each ill-formed sequence,
  // so that the output is always valid JSON.
  std::string lossy;
  std::string_view s = text;
  if (core::valid_utf8_prefix(s) != s.size()) {
    lossy = core::utf8_lossy(s);
    s = lossy;
  }
  out += '"';
  std::size_t start = 0;
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  // A zero byte borrows when 1 is subtracted and so gets its high bit set, while ~v drops bytes
  // that had that bit already. A borrow can also mark the byte above, but only when a real zero
  // lies below it, so the yes-or-no answer holds.
  const auto has_zero_byte = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Eight bytes at a time while none needs an escape: no control byte, quote or backslash.
    while (i + 8 <= s.size()) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      // The same trick with 0x20 in each byte: 0x1F wraps to 0xFF and is caught, 0x20 becomes 0
      // and is not, and bytes from 0x80 up are masked out by ~w.
      const bool control = ((w - kOnes * 0x20) & ~w & kHigh) != 0;
      // XOR turns a byte equal to the quote or the backslash into zero. On a hit the word is left
      // to the byte-wise code below, which finds the exact place.
      if (control || has_zero_byte(w ^ (kOnes * '"')) || has_zero_byte(w ^ (kOnes * '\\'))) break;
      i += 8;
    }
    if (i >= s.size()) break;
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b != '"' && b != '\\') continue;
    // Writes the pending stretch before the escape and restarts after the escaped byte, so that
    // byte is not copied raw as well.
    out.append(s.data() + start, i - start);
    start = i + 1;
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
  }
  // Writes what follows the last escape, or the whole text if there was none.
  out.append(s.data() + start, s.size() - start);
  out += '"';
}

}  // namespace detail
}  // namespace pjson
