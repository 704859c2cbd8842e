#pragma once
// The one tokenizer of the full-text memories (brand memory and fix memory): Persian folding, the
// zero-width non-joiner, stop words, suffix stemming, and the FTS5 expressions built from its terms.
//
// A term is a run of characters that are Unicode Alphabetic (the binary property, so the Arabic
// harakat stay inside a term) or Numeric (general category N), at least two scalar values long and
// not a stop word. The full-text tables index only texts made of these terms joined by single
// spaces, and every MATCH expression is built from quoted terms, so no outside text ever reaches
// the FTS5 query syntax.

#include <string>
#include <string_view>
#include <vector>

namespace workspace {

// Folds the Arabic forms of letters and digits to their Persian (and ASCII digit) forms and turns
// every zero-width non-joiner into a space. No case folding. Ill-formed UTF-8 is read lossily.
std::string normalize_search_text(std::string_view text);

// The search terms of `text`, in order, repeats kept, unstemmed (the fix memory's terms).
std::vector<std::string> search_terms(std::string_view text);

// `term` without one Persian suffix (superlative, plural, comparative) when more than two
// characters remain before it; otherwise `term` unchanged.
std::string stem_search_term(std::string_view term);

// The search terms of `text`, each stemmed (the brand memory's terms).
std::vector<std::string> brand_search_terms(std::string_view text);

// The terms of `text` (stemmed or not) joined by single spaces: the index text of a memory row.
std::string joined_search_terms(std::string_view text, bool stemmed);

// FTS5 expression of the brand memory: every term as a quoted prefix query, joined by " OR ".
std::string brand_memory_match_query(const std::vector<std::string>& terms);

// FTS5 expression of the fix memory: every term as a quoted whole-term query, joined by " OR ".
std::string fix_memory_match_query(const std::vector<std::string>& terms);

}  // namespace workspace
