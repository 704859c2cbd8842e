/*
 * Compares and checks caption text: folding, number extraction, word similarity and the brand
 * rules built on them. Folding brings characters that should match to one form, and scan_numbers
 * sees ASCII digits alone, so its callers pass text through to_ascii_digits first.
 * check_brand_text looks for unwanted terms in the folded caption, then collects the numbers of
 * the facts and of the book's own lines and reports the caption numbers outside that set.
 */
#include "brand/text.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "chars.hpp"
#include "core/text.hpp"
#include "fold.hpp"

namespace brand {
namespace detail {

// Appends instead of returning a character because one input may fold to nothing or to two
// scalars. Both sides of a comparison must go through this same folding, or equal words will not
// match.
void append_folded(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= U'A' && c <= U'Z' ? c + 32 : c));
    return;
  }
  switch (c) {
    // Zero-width characters vanish, so a word typed with a joiner matches the same word typed
    // without it.
    case 0x200B: case 0x200C: case 0x200D: case 0xFEFF: return;
    // Arabic letter forms are replaced by the Persian ones, since keyboards differ in which they
    // produce: both yeh forms become U+06CC, teh marbuta becomes heh, and Arabic kaf becomes
    // U+06A9.
    case 0x0649: case 0x064A: c = 0x06CC; break;
    case 0x0629: c = 0x0647; break;
    case 0x0643: c = 0x06A9; break;
    default: break;
  }
  if (c >= 0x0600 && c <= 0x06FF) {  // the Arabic block has no case
    core::append_utf8(out, c);
    return;
  }
  // The full lower-case mapping differs from the simple one, without context, only for U+0130.
  if (c == 0x0130) {
    // A plain i followed by the combining dot above, U+0307; u_tolower returns a single scalar and
    // cannot give this pair.
    out += "i\xCC\x87";
    return;
  }
  core::append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
}

}  // namespace detail

namespace {

using detail::Scalars;

bool ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Handles the Persian digits from U+06F0 and the Arabic-Indic digits from U+0660: U+06F5 lies 5
// past its zero and becomes '5'. Other characters come back unchanged.
char32_t ascii_digit_of(char32_t c) {
  if (c >= 0x06F0 && c <= 0x06F9) return U'0' + (c - 0x06F0);
  if (c >= 0x0660 && c <= 0x0669) return U'0' + (c - 0x0660);
  return c;
}

bool number_separator(char32_t c) { return c == U',' || c == U'.' || c == 0x060C || c == 0x066C; }

// The numbers of `text` (digits already converted) by the scan: digits build a number, a separator
// between two digits is passed over, anything else ends the number. Calls f on each run of at
// least two digits.
template <class F>
void scan_numbers(std::string_view text, F&& f) {
  Scalars t(text);
  const std::string_view s = t.view();
  std::string current;
  std::size_t pos = 0;
  auto end_number = [&] {
    if (current.size() >= 2) f(current);
    current.clear();
  };
  while (pos < s.size()) {
    const char32_t c = core::next_scalar(s, pos);
    if (ascii_digit(c)) {
      // Separators are left out of the collected digits, so "12,500" gives 12500. In "12, 500" the
      // comma is followed by a space, so 12 and 500 are two numbers.
      current.push_back(static_cast<char>(c));
    } else if (number_separator(c) && !current.empty() && pos < s.size() && ascii_digit(static_cast<unsigned char>(s[pos]))) {
      continue;
    } else {
      end_number();
    }
  }
  // A number that runs to the end of the text has no following character to close it.
  end_number();
}

std::vector<std::string> numbers_with_hashtags(std::string_view text) {
  std::vector<std::string> out;
  scan_numbers(to_ascii_digits(text), [&](const std::string& n) { out.push_back(n); });
  return out;
}

constexpr std::array<std::string_view, 4> kCurrencyWords = {"\xD8\xAA\xD9\x88\xD9\x85\xD8\xA7\xD9\x86",  // toman
                                                            "\xD8\xB1\xDB\x8C\xD8\xA7\xD9\x84",          // rial
                                                            "$", "\xE2\x82\xAC"};

bool has_emoji(std::string_view text) {
  bool found = false;
  Scalars(text).each([&](char32_t c, std::size_t, std::size_t) { found = found || detail::is_emoji(c); });
  return found;
}

// The folded words of a text for word_similarity: runs of letters, digits and U+200C.
std::set<std::string> word_set(std::string_view text) {
  std::set<std::string> out;
  std::size_t words = 0;
  std::string word;
  bool in_word = false;
  Scalars t(text);
  auto end_word = [&] {
    // A run made of nothing but U+200C folds to an empty word; it is not stored, though it still
    // counts towards the limit.
    if (in_word && !word.empty()) out.insert(word);
    if (in_word) ++words;
    word.clear();
    in_word = false;
  };
  t.each([&](char32_t c, std::size_t, std::size_t) {
    // Caps the work on long texts at 400 words. Repeated words count too, so the set may hold
    // fewer.
    if (words >= 400) return;
    if (core::is_alphanumeric(c) || c == detail::kZeroWidthNonJoiner) {
      in_word = true;
      detail::append_folded(word, c);
    } else {
      end_word();
    }
  });
  // Stores a last word that touches the end of the text, unless the limit was already reached.
  if (words < 400) end_word();
  return out;
}

}  // namespace

std::string fold_for_match(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  Scalars(text).each([&](char32_t c, std::size_t, std::size_t) { detail::append_folded(out, c); });
  return out;
}

std::string to_ascii_digits(std::string_view text) {
  Scalars t(text);
  std::string out;
  out.reserve(t.view().size());
  t.each([&](char32_t c, std::size_t start, std::size_t end) {
    const char32_t d = ascii_digit_of(c);
    // A converted digit fits in one byte; other characters are copied by their byte range, which
    // keeps their encoding intact.
    if (d != c) out.push_back(static_cast<char>(d));
    else out.append(t.view().substr(start, end - start));
  });
  return out;
}

std::string drop_hashtag_words(std::string_view text) {
  Scalars t(text);
  std::string out;
  for (std::string_view word : core::split_white_space(t.view())) {
    // The whole word goes, digits included: "#sale50 now 20" becomes "now 20", with single spaces
    // between the remaining words.
    if (word.front() == '#') continue;
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  }
  return out;
}

// Returns the numbers outside hashtags, not a normalized text; text_numbers is the counterpart
// that counts hashtags as well.
std::vector<std::string> normalize_for_match(std::string_view text) {
  return numbers_with_hashtags(drop_hashtag_words(text));
}

std::vector<std::string> text_numbers(std::string_view text) { return numbers_with_hashtags(text); }

// The upper median rounded down to a multiple of ten, at least 10. For 12, 38, 47, 95 the middle
// index is 2, so 47 gives 40; a lone 7 rounds to 0 and gives 10. The list is taken by value
// because nth_element reorders it.
std::size_t typical_length(std::vector<std::size_t> counts) {
  if (counts.empty()) return 10;
  const auto middle = counts.begin() + static_cast<std::ptrdiff_t>(counts.size() / 2);
  std::nth_element(counts.begin(), middle, counts.end());
  const std::size_t rounded = *middle / 10 * 10;
  return rounded == 0 ? 10 : rounded;
}

double word_similarity(std::string_view a, std::string_view b) {
  const std::set<std::string> wa = word_set(a), wb = word_set(b);
  if (wa.empty() || wb.empty()) return 0.0;
  std::size_t common = 0;
  for (const std::string& w : wa) common += wb.count(w);
  // Shared words over distinct words of both texts: {a, b, c} and {b, c, d} share 2 of 4, giving
  // 0.5. The early return for an empty set keeps the divisor above zero.
  return static_cast<double>(common) / static_cast<double>(wa.size() + wb.size() - common);
}

std::vector<TextIssue> check_brand_text(const BrandBook& book, std::string_view text,
                                        const std::vector<std::string>& facts) {
  std::vector<TextIssue> issues;
  const std::string folded = fold_for_match(text);

  for (const Preferred& p : book.voice.preferred_terms) {
    Scalars avoided(p.instead_of);
    const std::string_view term = core::trim_white_space(avoided.view());
    const std::string needle = fold_for_match(term);
    // An empty needle would be found in any caption, so a blank or fully folded-away term is
    // skipped. The match is on substrings, so a term inside a longer word counts.
    if (!needle.empty() && folded.find(needle) != std::string::npos)
      issues.push_back({"caption.preferred_term", {{"term", std::string(term)}}});
  }

  if (book.voice.emoji == Emoji::None && has_emoji(text)) issues.push_back({"caption.emoji_rule", {{"rule", "none"}}});

  // A price needs both a number of at least two digits and a currency mark somewhere in the text;
  // the two need not stand together.
  if (book.commerce.show_prices == ShowPrices::Never && !numbers_with_hashtags(text).empty()) {
    Scalars suffix_text(book.commerce.price_format.suffix_fa);
    const std::string suffix = fold_for_match(core::trim_white_space(suffix_text.view()));
    bool priced = !suffix.empty() && folded.find(suffix) != std::string::npos;
    for (std::string_view word : kCurrencyWords) priced = priced || text.find(word) != std::string_view::npos;
    if (priced) issues.push_back({"caption.price_hidden", {{"rule", "never"}}});
  }

  // Numbers are compared as digit strings after conversion and separator removal, so a fact with
  // "12,500" covers a caption with 12500 in Persian digits.
  std::set<std::string, std::less<>> known;
  auto learn = [&](std::string_view source) {
    scan_numbers(to_ascii_digits(source), [&](const std::string& n) { known.insert(n); });
  };
  auto learn_trimmed = [&](const std::string& source) {
    Scalars t(source);
    const std::string_view trimmed = core::trim_white_space(t.view());
    if (!trimmed.empty()) learn(trimmed);
  };
  const Contact& contact = book.commerce.contact;
  for (const std::string& f : facts) learn(f);
  for (const std::string& l : book.commerce.contact_lines) learn(l);
  for (const std::string& p : contact.phones) learn(p);
  for (const std::string& e : contact.emails) learn(e);
  learn_trimmed(contact.address);
  learn_trimmed(contact.website);
  learn_trimmed(contact.hours);
  for (const SocialHandle& s : contact.socials) learn(s.handle);
  for (const std::string& l : book.commerce.legal_lines) learn(l);
  // Numbers inside hashtags are not questioned here. A number that occurs twice in the caption is
  // reported twice.
  for (std::string& number : normalize_for_match(text)) {
    if (!known.contains(number)) issues.push_back({"caption.unverified_number", {{"number", std::move(number)}}});
  }
  return issues;
}

}  // namespace brand
