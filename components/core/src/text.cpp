/*
 * Works on UTF-8 text held in strings and views, and turns bytes, numbers, the clock and random
 * data into text. One checker, sequence_length(), defines what is well formed for both
 * valid_utf8_prefix() and utf8_lossy(). The trimming, truncating and splitting helpers step
 * through next_scalar(), which does not check its input, so text from outside has to pass
 * is_valid_utf8() or utf8_lossy() before it reaches them. Their results are views into the
 * caller's bytes and live no longer than those.
 */
#include "core/text.hpp"
#include "core/persian_number.hpp"

#include <openssl/evp.h>
#include <sys/random.h>
#include <simdjson.h>
#include <unicode/uchar.h>

#include <array>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <random>

namespace core {
namespace {

// Length of the well-formed sequence at s[i], or 0 when it is ill-formed; `maximal` receives the
// length of the maximal subpart (at least 1) that a lossy decoder replaces with one U+FFFD.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& maximal) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  maximal = 1;
  if (b0 < 0x80) return 1;
  std::size_t need;
  // The second byte has a narrower range after four lead bytes: E0 and F0 raise the lower bound to
  // refuse overlong forms, ED lowers the upper bound to refuse surrogates, and F4 lowers it to
  // stop at U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < need; ++k) {
    if (i + k >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return 0;
    // Counts the bytes accepted so far. For E2 82 41 the second byte passes and the third fails,
    // so the result is 0 with `maximal` 2: a lossy decoder writes one U+FFFD and goes on at 41.
    maximal = k + 1;
  }
  return need;
}

}  // namespace

// Returns the offset of the first ill-formed sequence, or the full size when there is none. A
// sequence cut off by the end of the text counts as ill-formed: 61 C3 gives 1.
std::size_t valid_utf8_prefix(std::string_view s) noexcept {
  // Nearly every text is whole: the vector check answers it; the scalar walk finds where one breaks.
  if (s.size() >= 16 && simdjson::validate_utf8(s.data(), s.size())) return s.size();
  std::size_t i = 0, n = s.size();
  while (i < n) {
    // ASCII fast path, eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      // A set top bit means a non-ASCII byte somewhere in the eight. The steps below then take one
      // scalar, and the outer loop tries whole words again from there.
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    // Two-byte sequences (Arabic script among them) without the general decoder.
    if (b0 >= 0xC2 && b0 <= 0xDF && i + 1 < n && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
      i += 2;
      continue;
    }
    std::size_t maximal;
    const std::size_t len = sequence_length(s, i, maximal);
    if (len == 0) return i;
    i += len;
  }
  return n;
}

bool is_valid_utf8(std::string_view s) noexcept { return valid_utf8_prefix(s) == s.size(); }

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t maximal;
    const std::size_t len = sequence_length(s, i, maximal);
    if (len == 0) {
      append_utf8(out, kReplacementChar);
      // `maximal` is never 0, so ill-formed input still moves the loop forward.
      i += maximal;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

// Decodes the scalar at `pos` and moves `pos` past it. The lead byte alone decides the length and
// the bytes after it are read without a bounds or range check, so `pos` must stand at the start of
// a well-formed sequence. E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
char32_t next_scalar(std::string_view s, std::size_t& pos) noexcept {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  auto cont = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[pos + k]) & 0x3F); };
  char32_t c;
  if (b0 < 0xE0) {
    c = (static_cast<char32_t>(b0 & 0x1F) << 6) | cont(1);
    pos += 2;
  } else if (b0 < 0xF0) {
    c = (static_cast<char32_t>(b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2);
    pos += 3;
  } else {
    c = (static_cast<char32_t>(b0 & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
    pos += 4;
  }
  return c;
}

// The ranges choose the length and nothing else; the caller passes a valid scalar value.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::size_t scalar_count(std::string_view s) noexcept {
  // Every byte that is not a continuation byte (10xxxxxx) starts a scalar. Eight bytes at a time: a
  // continuation byte has its top bit set and the next bit clear; shifting left by one moves each
  // byte's bit 6 under its bit 7.
  std::size_t n = 0, i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    // With the bytes C3 A9, C3 has bit 6 set and drops out, while A9 has it clear and stays, so
    // the pair adds one scalar. Bits that the shift carries into a neighbouring byte land in its
    // bit 0, which the mask removes.
    const std::uint64_t continuation = w & ~(w << 1) & 0x8080808080808080ULL;
    n += 8 - static_cast<std::size_t>(__builtin_popcountll(continuation));
  }
  for (; i < s.size(); ++i) n += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
  return n;
}

std::string_view truncate_scalars(std::string_view s, std::size_t max_scalars) noexcept {
  std::size_t pos = 0, count = 0;
  while (pos < s.size() && count < max_scalars) {
    next_scalar(s, pos);
    ++count;
  }
  return s.substr(0, pos);
}

std::string_view trim_start_white_space(std::string_view s) noexcept {
  std::size_t pos = 0;
  while (pos < s.size()) {
    // `next` runs ahead so that `pos` stays in front of the first scalar that is not white space.
    std::size_t next = pos;
    if (!is_white_space(next_scalar(s, next))) break;
    pos = next;
  }
  return s.substr(pos);
}

std::string_view trim_end_white_space(std::string_view s) noexcept {
  std::size_t end = s.size();
  while (end > 0) {
    // Backs up from the last byte over continuation bytes to the lead byte, because next_scalar()
    // decodes forwards.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t p = start;
    if (!is_white_space(next_scalar(s, p))) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim_white_space(std::string_view s) noexcept {
  return trim_end_white_space(trim_start_white_space(s));
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern matches at every position without moving `at`, so the loop below would never
  // end.
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t at = 0;
  // The search resumes after the match and never looks at inserted text: "aaa" with "aa" replaced
  // by "b" gives "ba".
  for (std::size_t found; (found = s.find(from, at)) != std::string_view::npos; at = found + from.size()) {
    out.append(s, at, found - at);
    out.append(to);
  }
  out.append(s, at);
  return out;
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> out;
  // `start` is the offset of the word being read, or npos between words, which is why runs of
  // white space yield no empty pieces.
  std::size_t pos = 0, start = std::string_view::npos;
  while (pos < s.size()) {
    const std::size_t here = pos;
    const bool ws = is_white_space(next_scalar(s, pos));
    if (ws) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, here - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = here;
    }
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

bool is_alphabetic(char32_t c) noexcept {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

bool is_alphanumeric(char32_t c) noexcept {
  if (c < 0x80) return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  const auto u = static_cast<UChar32>(c);
  // The mask covers all the number categories, so numerals such as Roman ones count as well as
  // decimal digits.
  return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(u) & U_GC_N_MASK) != 0;
}

std::string hex_lower(std::string_view bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = hex[b >> 4];
    out[2 * i + 1] = hex[b & 0xF];
  }
  return out;
}

std::string sha256_hex(std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md.data(), &len, EVP_sha256(), nullptr);
  return hex_lower(std::string_view(reinterpret_cast<const char*>(md.data()), len));
}

std::string to_persian_digits(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (const char c : s) {
    // Bytes of multi-byte sequences have the top bit set and cannot match here, so other text
    // passes through unchanged.
    if (c >= '0' && c <= '9') {
      out += "\xDB";  // U+06F0..U+06F9 are DB B0..DB B9
      out.push_back(static_cast<char>(0xB0 + (c - '0')));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string persian_number(std::uint32_t n) { return to_persian_digits(std::to_string(n)); }

std::int64_t unix_now() noexcept {
  const auto d = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  // A clock set before 1970 gives 0 instead of a negative time.
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

std::string uuid_v4() {
  // The kernel's generator, as the crypto library's would be seeded from: a name needs no more, and
  // a short-lived program that only writes a file does not load that library for it.
  std::array<unsigned char, 16> b{};
  std::size_t got = 0;
  // getrandom() may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on from `got`. Another error leaves it short, and the fallback then fills all sixteen bytes
  // afresh.
  while (got < b.size()) {
    const ssize_t n = ::getrandom(b.data() + got, b.size() - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EINTR) break;
  }
  if (got < b.size()) {
    std::random_device rd;
    for (auto& x : b) x = static_cast<unsigned char>(rd());
  }
  // The high nibble of byte 6 becomes 4, the version, and the top two bits of byte 8 become 10,
  // the variant: AB turns into 4B and FF into BF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[b[i] >> 4]);
    out.push_back(hex[b[i] & 0xF]);
  }
  return out;
}

}  // namespace core
