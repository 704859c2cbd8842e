/*
 * Converts a brand book to and from JSON text, and tells whether a contact block is empty.
 */
#include "brand/book.hpp"

namespace brand {

BrandBook default_brand_book() { return BrandBook{}; }

// A string of spaces counts as content, since nothing is trimmed here.
bool contact_is_empty(const Contact& c) {
  return c.phones.empty() && c.emails.empty() && c.address.empty() && c.website.empty() && c.hours.empty() &&
         c.socials.empty();
}

core::Result<BrandBook, pjson::JsonError> parse_brand_book(std::string_view text) {
  return pjson::from_text<BrandBook>(text, pjson::Mode::Bytes);
}

std::string serialize_brand_book(const BrandBook& book) { return pjson::to_text(book); }

}  // namespace brand
