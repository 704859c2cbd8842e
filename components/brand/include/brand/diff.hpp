#pragma once
// How the brand's team edits the captions a model wrote: a word-level comparison of a generated
// caption with its edited version, whether an edit changed the wording at all, and the short
// Persian writing instructions that many such edits suggest.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "json/engine.hpp"

namespace brand {

// One comparison. Words are runs of letters, digits and zero-width non-joiners (at most the first
// 400 of each text), compared in their folded form and listed as each text spells them.
struct TextDiff {
  std::vector<std::string> removed;  // words of the generated text the edit dropped, in text order
  std::vector<std::string> added;    // words the edit brought in, in text order
  std::size_t generated_chars = 0;   // characters once white space at both ends is trimmed
  std::size_t edited_chars = 0;
  std::size_t generated_emoji = 0;
  std::size_t edited_emoji = 0;
  friend bool operator==(const TextDiff&, const TextDiff&) = default;
};

// One instruction: the Persian sentence proposed to the person, the key that recognises it again
// ("avoid:" or "use:" and the folded word, "shorter", "longer", "emoji:none", "emoji:use") and
// what it is for (always "caption").
struct WritingGuidance {
  std::string sentence;
  std::string key;
  std::string purpose;
  friend bool operator==(const WritingGuidance&, const WritingGuidance&) = default;
};

TextDiff diff_texts(std::string_view generated, std::string_view edited);

// True when both texts, cut at white space and folded word by word, are the same words: spacing,
// letter case, Arabic letter forms and zero-width characters are no change; punctuation is.
bool same_wording(std::string_view a, std::string_view b);

// The instructions that the edits (each generated first, edited second) agree on: words removed or
// added in at least three edits, a length when three quarters of the edits (and at least three)
// shortened or lengthened, emoji when at least three edits removed or added them and none did the
// opposite. Nothing for fewer than three edits.
std::vector<WritingGuidance> writing_guidance(const std::vector<TextDiff>& diffs);

// Whether a word may be named in an instruction: folded, at least three characters, with a letter,
// and not a stop word.
bool is_guidance_word(std::string_view word);

}  // namespace brand

template <>
struct pjson::Describe<brand::TextDiff> {
  using R = brand::TextDiff;
  static constexpr auto desc = pjson::record<R>(
      "TextDiff", pjson::Unknown::Skip, pjson::fld<&R::removed>("removed"), pjson::fld<&R::added>("added"),
      pjson::fld<&R::generated_chars>("generated_chars", pjson::usize),
      pjson::fld<&R::edited_chars>("edited_chars", pjson::usize),
      pjson::fld<&R::generated_emoji>("generated_emoji", pjson::usize),
      pjson::fld<&R::edited_emoji>("edited_emoji", pjson::usize));
};

template <>
struct pjson::Describe<brand::WritingGuidance> {
  using R = brand::WritingGuidance;
  static constexpr auto desc = pjson::record<R>("WritingGuidance", pjson::Unknown::Skip,
                                                pjson::fld<&R::sentence>("sentence"), pjson::fld<&R::key>("key"),
                                                pjson::fld<&R::purpose>("purpose"));
};
