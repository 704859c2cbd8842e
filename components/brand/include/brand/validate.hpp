#pragma once
// The limits of a brand book, checked before a book is stored, used for a writing task or synced:
// text lengths (in Unicode scalar values), allowed characters, list sizes, identifier, date and
// clock-time shapes, the words of the text-coded members and the size of the JSON form.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brand/book.hpp"
#include "core/result.hpp"

namespace brand {

// The first problem of a book. `name` says which section or list holds it, for the three named
// kinds: Text "text", "do", "dont", "cta", "disliked", "discount_rules", "legal_lines",
// "contact_lines", "categories", "segments", "voice"; Count the same lists, "lists", "contact";
// Value "visual", "grade", "price_format", "schedule", "contact", "occasions", "campaigns", "rules".
struct BrandBookError {
  enum class Kind : std::uint8_t { Version, Size, Text, Count, Value };
  Kind kind = Kind::Version;
  std::string_view name;  // empty for Version and Size

  // For logs: `Version`, `Size`, or the kind with the name, as `Text("voice")`.
  std::string text() const;
  friend bool operator==(const BrandBookError&, const BrandBookError&) = default;
};

// The largest compact JSON form a book may have, in bytes.
inline constexpr std::size_t kMaxBrandBookBytes = 131072;

// Nothing when the book keeps every limit, else the first problem in the fixed order of the checks.
core::Result<void, BrandBookError> validate_brand_book(const BrandBook& book);

// 1 to 80 bytes, each an ASCII letter or digit or one of "-", ".", ":", "_".
bool is_identifier(std::string_view s) noexcept;
// Exactly 10 bytes splitting at "-" into three runs of ASCII digits: year 1300..2200, month 1..12,
// day 1..31 (the month's length is not checked).
bool is_date(std::string_view s) noexcept;
// Exactly 5 bytes; split at the first ":", both sides are ASCII digits with an optional leading
// "+", the hour at most 23 and the minute below 60 ("09:30", "+9:30").
bool is_clock_time(std::string_view s) noexcept;

// Whether an entry of `first`, then of `second`, breaks the identifier rule.
bool has_bad_identifier(const std::vector<std::string>& first, const std::vector<std::string>& second) noexcept;
// Whether an entry of `first`, then of `second`, is not a clock time.
bool has_bad_clock_time(const std::vector<std::string>& first, const std::vector<std::string>& second) noexcept;

}  // namespace brand
