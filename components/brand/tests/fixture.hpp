/*
 * Keeps the text of the book and its parsed form side by side: full_book() runs kFullBookJson
 * through parse_brand_book on each call and hands back a separate BrandBook, so a test may change
 * its copy without touching another's.
 */
#pragma once
// One full brand book, written out as JSON so that the tests read it the way stored books are read.
// Every section is filled, the book keeps every limit, and the texts mix Persian and English.

#include <string>

#include <gtest/gtest.h>

#include "brand/book.hpp"

namespace fixture {

// Expected texts elsewhere are built from these values, so a change here has to be carried over to
// them. Some entries are untidy on purpose of the cleaning rules: the persona has outer spaces and
// a line break, "do" has a blank item, and rule r7 is off. Palette, samples, campaigns and rules
// each mix objects with arrays read by position. The seed 18446744073709551615 is the largest
// unsigned 64-bit value, which a signed or floating type could not hold exactly. The literal is
// raw, so \n reaches the JSON reader as an escape, and a closing parenthesis followed by a quote
// would end it.
inline const std::string kFullBookJson = R"({
  "version": 1,
  "voice": {
    "persona": "  A warm family bakery\nin Shiraz  ",
    "do": ["short   sentences", "  "],
    "dont": ["prices in titles"],
    "preferred_terms": [{"use": "نان تازه", "instead_of": "نان ماشینی"}],
    "sample_captions": [
      {"text": "Fresh bread every morning", "network": "instagram", "format": "post"},
      {"text": "Weekend cakes"},
      ["A third sample", "pinterest", "post"]
    ],
    "hashtag_sets": [{"name": "main", "tags": ["#bakery", "#شیراز"], "use_for": ["post"]}],
    "cta_phrases": ["Order today", "Visit us"],
    "emoji": "few",
    "length": {"short": null},
    "address_form": "friendly"
  },
  "visual": {
    "palette": [{"hex": "#C0392B", "role": "primary"}, ["#fdfefe", "background"]],
    "backdrop_styles": [
      {"id": "marble", "title_fa": "میز مرمر", "prompt_en": "white marble table,  soft light",
       "negative": "clutter", "seeds": [18446744073709551615, 7], "liked": true},
      {"id": "wood", "title_fa": "چوب", "prompt_en": "rustic wood"}
    ],
    "disliked": ["busy patterns"],
    "lighting": "soft morning light",
    "composition": "centered product",
    "grade": {"warmth": 10, "contrast": -100, "saturation": 5},
    "logo_min_size_pct": 8,
    "logo_clear_space_pct": null
  },
  "commerce": {
    "currency": "تومان",
    "price_format": {"digits": "fa", "thousands_sep": "٬", "suffix_fa": "تومان"},
    "show_prices": "when_given",
    "discount_rules": ["10% off on Fridays"],
    "legal_lines": ["Prices include VAT 9"],
    "contact_lines": ["Call 021-5555"],
    "contact": {
      "phones": ["+982155550000"],
      "emails": ["hi@example.com"],
      "address": "Shiraz, Zand St. 12",
      "website": "https://example.com",
      "hours": "8-20",
      "socials": [{"network": "instagram", "handle": "@bakery"}]
    },
    "categories": ["bread", "cake"],
    "shipping_note": "Same-day delivery"
  },
  "audience": {"summary": "Families nearby", "segments": ["parents"], "region": "Shiraz"},
  "schedule": {"feed_times": ["09:30", "18:00"], "story_times": ["12:00"], "days_off": [5], "max_per_day": [2, 5]},
  "occasions": {
    "enabled": ["nowruz"],
    "disabled": ["yalda"],
    "custom": [{"id": "anniversary", "title_fa": "سالگرد", "date": "1403-05-01", "lead_days": 7}]
  },
  "campaigns": [
    {"id": "spring", "title": "Spring  sale", "from": "1403-01-01", "to": "1403-01-15", "goal": "reach",
     "offer": {"kind": "discount_pct", "value": "10"}, "product_ids": ["p1"]},
    ["summer", "Summer", "1403-04-01", "1403-04-10"]
  ],
  "rules": [
    {"id": "r1", "scope": "all", "text": "Never mention competitors", "origin": "user", "enabled": true},
    {"id": "r2", "scope": "caption", "text": "End with a question", "origin": "learned", "enabled": true},
    {"id": "r3", "scope": "story", "text": "One line only", "origin": "user", "enabled": true},
    {"id": "r4", "scope": "carousel", "text": "Number the slides", "origin": "user", "enabled": true},
    {"id": "r5", "scope": "image", "text": "No people in shots", "origin": "user", "enabled": true},
    {"id": "r6", "scope": "article", "text": "Use headings", "origin": "user", "enabled": true},
    {"id": "r7", "scope": "all", "text": "A rule that is off", "origin": "user", "enabled": false},
    ["r8", "title", "Short titles", "user", true]
  ],
  "sources": [{"section": "voice", "origin": "profile"}]
})";

inline brand::BrandBook full_book() {
  auto book = brand::parse_brand_book(kFullBookJson);
  // ADD_FAILURE marks the running test as failed but does not leave the function; FAIL would
  // return without a value, which does not compile here.
  if (!book) ADD_FAILURE() << book.error().text();
  // After a failed read the caller goes on with a default book, so its own comparisons are likely
  // to fail as well; the message recorded above names the cause.
  return book ? *book : brand::BrandBook{};
}

}  // namespace fixture
