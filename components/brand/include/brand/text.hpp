#pragma once
// Text operations of the brand book model: the comparison form of Persian and English texts, digit
// conversion, the numbers of a text, the checks of a written text against the book, and two text
// measures (a typical length, word similarity).
//
// Characters are Unicode scalar values. Ill-formed UTF-8 is read lossily (U+FFFD), never refused.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "brand/book.hpp"
#include "json/engine.hpp"

namespace brand {

// The comparison form of a text: U+200B, U+200C, U+200D and U+FEFF dropped; alef maksura and
// Arabic yeh written as Persian yeh, teh marbuta as heh, Arabic kaf as keheh; then every character
// lower-cased on its own by its full Unicode mapping ("İ" gives two characters), without context.
// Digits, punctuation and white space stay.
std::string fold_for_match(std::string_view text);

// Persian (U+06F0..U+06F9) and Arabic-Indic (U+0660..U+0669) digits as ASCII digits.
std::string to_ascii_digits(std::string_view text);

// The words (pieces between runs of White_Space) that do not begin with "#", joined by one space.
std::string drop_hashtag_words(std::string_view text);

// The numbers of a text outside its hashtags, in order: runs of at least two ASCII digits after
// digit conversion, where ",", ".", "،" or "٬" between two digits continues the number
// ("1,250,000" and "۱٬۲۵۰٬۰۰۰" both give "1250000"; "12.5" gives "125").
std::vector<std::string> normalize_for_match(std::string_view text);

// Every number of a text, hashtags included, in order and with repeats: runs of at least two ASCII
// digits after digit conversion, a ",", ".", "،" or "٬" between two digits continuing the number.
// Never fails.
std::vector<std::string> text_numbers(std::string_view text);

// A round length from character counts: the middle count (position n/2 of the sorted counts)
// rounded down to a multiple of 10, and at least 10.
std::size_t typical_length(std::vector<std::size_t> counts);

// The share of words two texts have in common (Jaccard over the sets of their folded words, at most
// the first 400 words of each); 0 when either has no word. A word is a run of letters, digits and
// zero-width non-joiners.
double word_similarity(std::string_view a, std::string_view b);

// One finding of a text check: a dotted code and its named values (numbers in decimal digits).
struct TextIssue {
  std::string code;
  std::map<std::string, std::string> params;
  friend bool operator==(const TextIssue&, const TextIssue&) = default;
};

// The problems of a text written for the brand, in this order: words the brand replaces
// ("caption.preferred_term", "term"), emoji where the brand wants none ("caption.emoji_rule",
// "rule": "none"), a price where the brand never shows one ("caption.price_hidden", "rule":
// "never"), and each number outside hashtags that none of the facts, contact or legal lines holds
// ("caption.unverified_number", "number").
std::vector<TextIssue> check_brand_text(const BrandBook& book, std::string_view text,
                                        const std::vector<std::string>& facts);

}  // namespace brand

template <>
struct pjson::Describe<brand::TextIssue> {
  using R = brand::TextIssue;
  static constexpr auto desc = pjson::record<R>("TextIssue", pjson::Unknown::Skip, pjson::fld<&R::code>("code"),
                                                pjson::fld<&R::params>("params", pjson::defaulted));
};
