#include "workspace/memory_text.hpp"

#include <array>
#include <cstddef>

#include "core/text.hpp"

namespace workspace {
namespace {

constexpr char32_t kZeroWidthNonJoiner = 0x200C;

char32_t fold_scalar(char32_t c) noexcept {
  switch (c) {
    case 0x0622:  // alef with madda above
    case 0x0623:  // alef with hamza above
    case 0x0625:  // alef with hamza below
      return 0x0627;
    case 0x0629:  // teh marbuta
      return 0x0647;
    case 0x0643:  // Arabic kaf
      return 0x06A9;
    case 0x0649:  // alef maksura
    case 0x064A:  // Arabic yeh
      return 0x06CC;
    default:
      break;
  }
  if (c >= 0x0660 && c <= 0x0669) return U'0' + (c - 0x0660);  // Arabic-Indic digits
  if (c >= 0x06F0 && c <= 0x06F9) return U'0' + (c - 0x06F0);  // Persian digits
  return c;
}

// Appends the folded form of `text` to `out` (the zero-width non-joiner becomes a space).
void append_normalized(std::string_view text, std::string& out) {
  std::string lossy;
  if (!core::is_valid_utf8(text)) {
    lossy = core::utf8_lossy(text);
    text = lossy;
  }
  out.reserve(out.size() + text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = core::next_scalar(text, pos);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    const char32_t folded = c == kZeroWidthNonJoiner ? U' ' : fold_scalar(c);
    if (folded == c) {
      out.append(text.substr(start, pos - start));
    } else {
      core::append_utf8(out, folded);
    }
  }
}

// Compared byte for byte after normalisation: case matters.
constexpr std::array<std::string_view, 25> kStopWords = {
    "the", "and", "for", "has", "was", "are", "not", "you", "with", "that", "this", "from",
    "\u06A9\u0647",              // keh heh
    "\u0627\u0646",              // alef noon
    "\u0631\u0627",              // reh alef
    "\u0628\u0627",              // beh alef
    "\u0627\u0632",              // alef zain
    "\u0647\u0627",              // heh alef
    "\u06CC\u06A9",              // yeh keheh
    "\u0647\u0645",              // heh meem
    "\u0634\u062F\u0647",        // sheen dal heh
    "\u0627\u06CC\u0646",        // alef yeh noon
    "\u0627\u0633\u062A",        // alef seen teh
    "\u0647\u0627\u06CC",        // heh alef yeh
    "\u0628\u0631\u0627\u06CC",  // beh reh alef yeh
};

bool is_stop_word(std::string_view term) noexcept {
  for (auto w : kStopWords) {
    if (w == term) return true;
  }
  return false;
}

// Suffixes in rule order; the first that leaves more than two characters wins.
constexpr std::array<std::string_view, 4> kSuffixes = {
    "\u062A\u0631\u06CC\u0646",  // superlative
    "\u0647\u0627\u06CC",        // plural with the linking yeh
    "\u0647\u0627",              // plural
    "\u062A\u0631",              // comparative
};

std::string_view stem_view(std::string_view term) noexcept {
  for (auto suffix : kSuffixes) {
    if (term.size() > suffix.size() && term.ends_with(suffix)) {
      const auto stem = term.substr(0, term.size() - suffix.size());
      if (core::scalar_count(stem) > 2) return stem;
    }
  }
  return term;
}

// Calls `f(term)` for every search term of `text`, stemmed when asked. The views point into one
// buffer that lives for the duration of the walk.
template <class F>
void for_each_term(std::string_view text, bool stemmed, F&& f) {
  std::string norm;
  append_normalized(text, norm);
  const std::string_view s = norm;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    if (!core::is_alphanumeric(core::next_scalar(s, pos))) continue;
    std::size_t end = pos;
    std::size_t chars = 1;
    while (end < s.size()) {
      std::size_t next = end;
      if (!core::is_alphanumeric(core::next_scalar(s, next))) break;
      end = next;
      ++chars;
    }
    pos = end;
    const auto term = s.substr(start, end - start);
    if (chars < 2 || is_stop_word(term)) continue;
    f(stemmed ? stem_view(term) : term);
  }
}

std::vector<std::string> collect_terms(std::string_view text, bool stemmed) {
  std::vector<std::string> out;
  for_each_term(text, stemmed, [&](std::string_view t) { out.emplace_back(t); });
  return out;
}

std::string match_query(const std::vector<std::string>& terms, bool prefix) {
  std::string q;
  for (const auto& term : terms) {
    if (!q.empty()) q += " OR ";
    q.push_back('"');
    for (char c : term) {
      if (c != '"') q.push_back(c);
    }
    q.push_back('"');
    if (prefix) q.push_back('*');
  }
  return q;
}

}  // namespace

std::string normalize_search_text(std::string_view text) {
  std::string out;
  append_normalized(text, out);
  return out;
}

std::vector<std::string> search_terms(std::string_view text) { return collect_terms(text, false); }

std::vector<std::string> brand_search_terms(std::string_view text) { return collect_terms(text, true); }

std::string stem_search_term(std::string_view term) { return std::string(stem_view(term)); }

std::string joined_search_terms(std::string_view text, bool stemmed) {
  std::string out;
  for_each_term(text, stemmed, [&](std::string_view t) {
    if (!out.empty()) out.push_back(' ');
    out.append(t);
  });
  return out;
}

std::string brand_memory_match_query(const std::vector<std::string>& terms) { return match_query(terms, true); }

std::string fix_memory_match_query(const std::vector<std::string>& terms) { return match_query(terms, false); }

}  // namespace workspace
