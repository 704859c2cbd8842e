#include "core/unicode.hpp"

#include <unicode/ustring.h>

#include <cstdint>
#include <vector>

namespace core {

namespace {

// Runs an ICU conversion into `out`, growing it once when the first try tells the length needed.
template <class Unit, class Convert>
std::int32_t convert(std::vector<Unit>& out, Convert&& run) {
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = run(out.data(), static_cast<std::int32_t>(out.size()), status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<std::size_t>(length) + 1);
    status = U_ZERO_ERROR;
    length = run(out.data(), static_cast<std::int32_t>(out.size()), status);
  }
  return U_FAILURE(status) ? -1 : length;
}

}  // namespace

// Through ICU's C functions only: a program that loads ICU on first use finds every one of them by
// name, and no C++ type of the library crosses into this one.
std::string lower_full(std::string_view utf8) {
  if (utf8.empty()) return {};
  std::vector<UChar> text(utf8.size() + 1);
  const std::int32_t n = convert(text, [&](UChar* dest, std::int32_t cap, UErrorCode& status) {
    std::int32_t length = 0;
    u_strFromUTF8WithSub(dest, cap, &length, utf8.data(), static_cast<std::int32_t>(utf8.size()), 0xFFFD, nullptr,
                         &status);
    return length;
  });
  if (n < 0) return {};
  std::vector<UChar> lower(static_cast<std::size_t>(n) + 1);
  const std::int32_t m = convert(lower, [&](UChar* dest, std::int32_t cap, UErrorCode& status) {
    return u_strToLower(dest, cap, text.data(), n, "", &status);  // "": the root locale
  });
  if (m < 0) return {};
  std::vector<char> out(static_cast<std::size_t>(m) * 3 + 1);
  const std::int32_t k = convert(out, [&](char* dest, std::int32_t cap, UErrorCode& status) {
    std::int32_t length = 0;
    u_strToUTF8(dest, cap, &length, lower.data(), m, &status);
    return length;
  });
  return k < 0 ? std::string() : std::string(out.data(), static_cast<std::size_t>(k));
}

}  // namespace core
