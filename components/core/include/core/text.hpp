#pragma once
// Text helpers shared by every component: UTF-8 checks, Unicode scalar counting, white space by the
// Unicode White_Space property, letters and digits, digests, the clock and random identifiers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view s) noexcept;

// Byte offset of the first ill-formed sequence, or s.size() when the whole text is valid.
std::size_t valid_utf8_prefix(std::string_view s) noexcept;

// `s` with every maximal ill-formed subsequence replaced by U+FFFD (the substitution of the Unicode
// standard, the same one web browsers use).
std::string utf8_lossy(std::string_view s);

// Decodes the scalar starting at `pos` of valid UTF-8 and moves `pos` past it.
char32_t next_scalar(std::string_view s, std::size_t& pos) noexcept;

// Appends the UTF-8 form of `c` (a Unicode scalar value).
void append_utf8(std::string& out, char32_t c);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t scalar_count(std::string_view s) noexcept;

// The longest prefix of `s` with at most `max_scalars` scalar values (never cuts inside one).
std::string_view truncate_scalars(std::string_view s, std::size_t max_scalars) noexcept;

// The Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F and U+3000. The zero-width characters (U+200B..U+200D, U+FEFF) are not.
constexpr bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// `s` without leading and trailing White_Space; nothing inside changes. Input must be valid UTF-8.
std::string_view trim_white_space(std::string_view s) noexcept;
std::string_view trim_start_white_space(std::string_view s) noexcept;
std::string_view trim_end_white_space(std::string_view s) noexcept;

// `s` with each occurrence of `from` replaced by `to`, found left to right and never inside a
// replacement already made ("aaa" with "aa" → "b" gives "ba"). An empty `from` changes nothing.
// Time in proportion to the lengths, however many occurrences there are.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

// The non-empty runs of `s` between runs of White_Space. Input must be valid UTF-8.
std::vector<std::string_view> split_white_space(std::string_view s);

// Letters and digits in the Unicode sense: the Alphabetic property (so the Arabic harakat count),
// and for `is_alphanumeric` also general category N (decimal, letter and other numbers: Persian
// digits, "²", "Ⅻ"). The word characters of every text measure of the program.
bool is_alphabetic(char32_t c) noexcept;
bool is_alphanumeric(char32_t c) noexcept;

// `s` with every ASCII digit "0".."9" replaced by the Persian digit of the same value
// (U+06F0..U+06F9); everything else, a minus sign included, is copied unchanged. Numbers shown in
// Persian texts are written in decimal first and then passed through this.
std::string to_persian_digits(std::string_view s);

// Each byte as two lower-case hexadecimal digits.
std::string hex_lower(std::string_view bytes);

// Lower-case hexadecimal SHA-256 of the bytes of `data`.
std::string sha256_hex(std::string_view data);

// Seconds since 1970-01-01 UTC; a clock set before 1970 gives 0.
std::int64_t unix_now() noexcept;

// A random (version 4) UUID in its 36-character lower-case form.
std::string uuid_v4();

}  // namespace core
