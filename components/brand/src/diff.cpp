/*
 * Compares generated captions with their edited versions and turns habits that repeat across edits
 * into Persian writing instructions. diff_texts cuts both texts into words, aligns them by their
 * longest common subsequence and records what was dropped or added, along with lengths and emoji
 * counts. writing_guidance then works on those records alone, never on the texts, and takes words
 * first, length next and emoji last. Words are matched in folded form throughout, while the
 * sentences keep a spelling that a text really used.
 */
#include "brand/diff.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <set>

#include "brand/text.hpp"
#include "chars.hpp"
#include "core/text.hpp"

namespace brand {
namespace {

constexpr std::size_t kMaxWords = 400;

struct Word {
  std::string spelled;
  std::string folded;
};

// The words of a text for the diff, at most the first 400, each with its folded form.
std::vector<Word> diff_words(std::string_view text) {
  std::vector<Word> out;
  detail::Scalars t(text);
  const std::string_view s = t.view();
  std::size_t start = std::string_view::npos;
  // Closes the open word, if there is one, at byte `end` and marks that none is open, so a run of
  // separators adds nothing.
  auto end_word = [&](std::size_t end) {
    if (start == std::string_view::npos) return;
    const std::string_view w = s.substr(start, end - start);
    out.push_back({std::string(w), fold_for_match(w)});
    start = std::string_view::npos;
  };
  std::size_t pos = 0;
  while (pos < s.size() && out.size() < kMaxWords) {
    const std::size_t here = pos;
    const char32_t c = core::next_scalar(s, pos);
    if (core::is_alphanumeric(c) || c == detail::kZeroWidthNonJoiner) {
      if (start == std::string_view::npos) start = here;
    } else {
      end_word(here);
    }
  }
  // The loop closes a word only when it meets a separator, so a text that ends in a word needs
  // this last call. When the loop stops at the word limit it has just closed a word and none is
  // open.
  if (out.size() < kMaxWords) end_word(pos);
  return out;
}

std::size_t emoji_count(std::string_view text) {
  std::size_t n = 0;
  detail::Scalars(text).each([&](char32_t c, std::size_t, std::size_t) { n += detail::is_emoji(c) ? 1 : 0; });
  return n;
}

std::size_t trimmed_chars(std::string_view text) {
  detail::Scalars t(text);
  return core::scalar_count(core::trim_white_space(t.view()));
}

// The cut-and-fold form same_wording compares: folded words joined by one space.
std::string folded_words(std::string_view text) {
  detail::Scalars t(text);
  std::string out;
  for (std::string_view w : core::split_white_space(t.view())) {
    const std::string f = fold_for_match(w);
    // A word made only of zero-width characters folds to nothing. Skipping it avoids a doubled
    // space, which would make texts with the same words compare unequal.
    if (f.empty()) continue;
    if (!out.empty()) out.push_back(' ');
    out += f;
  }
  return out;
}

// `pattern` must contain "{}": without it find gives npos and replace throws std::out_of_range.
// The two emoji sentences have no such place and are used directly.
std::string with_value(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  const auto at = out.find("{}");
  out.replace(at, 2, value);
  return out;
}

// The Persian sentences; "کپشن‌ها", "کوتاه‌تر" and "کامل‌تر" with their zero-width non-joiners.
constexpr std::string_view kAvoid = "واژهٔ «{}» را در کپشن‌ها نیاور.";
constexpr std::string_view kUse = "در کپشن‌ها از واژهٔ «{}» استفاده کن.";
constexpr std::string_view kShorter = "کپشن‌ها را کوتاه‌تر بنویس، حدود {} نویسه.";
constexpr std::string_view kLonger = "کپشن‌ها را کامل‌تر بنویس، حدود {} نویسه.";
constexpr std::string_view kNoEmoji = "در کپشن‌ها شکلک نگذار.";
constexpr std::string_view kUseEmoji = "در کپشن‌ها از شکلک استفاده کن.";

// Words compared as data, spelled as the brand's texts are matched.
constexpr std::array<std::string_view, 8> kStopWords = {"the", "and", "for", "این", "است", "های", "شده", "برای"};

// Items for the words that at least three diffs list, counted once per diff, in first-seen order
// with the spelling first seen.
void word_items(const std::vector<TextDiff>& diffs, bool removed, std::string_view pattern, std::string_view prefix,
                std::vector<WritingGuidance>& out) {
  struct Seen {
    std::string spelled;
    std::size_t count = 0;
  };
  // The map iterates in key order, so this list is what keeps the words in the order they were
  // first met.
  std::vector<std::string> order;
  std::map<std::string, Seen> seen;
  for (const TextDiff& d : diffs) {
    std::set<std::string> in_this;
    for (const std::string& word : removed ? d.removed : d.added) {
      if (!is_guidance_word(word)) continue;
      std::string folded = fold_for_match(word);
      // A word repeated inside one edit counts once; three mentions in a single edit are not three
      // edits that agree.
      if (!in_this.insert(folded).second) continue;
      // An existing entry is left as it is, so the first spelling stays even when later edits
      // write the word differently.
      auto [it, fresh] = seen.try_emplace(folded, Seen{word, 0});
      if (fresh) order.push_back(folded);
      ++it->second.count;
    }
  }
  for (const std::string& folded : order) {
    const Seen& s = seen[folded];
    if (s.count >= 3) out.push_back({with_value(pattern, s.spelled), std::string(prefix) + folded, "caption"});
  }
}

}  // namespace

TextDiff diff_texts(std::string_view generated, std::string_view edited) {
  const std::vector<Word> o = diff_words(generated), e = diff_words(edited);
  const std::size_t n = o.size(), m = e.size(), w = m + 1;
  // L[i][j]: the longest common run of words of o[i..n) and e[j..m), filled from the end.
  std::vector<std::uint16_t> L((n + 1) * w, 0);
  // Row n and column m stay 0 as the base of the recurrence. Filling backwards lets the walk below
  // go forwards and emit words in text order. With at most 400 words a side, each length fits 16
  // bits.
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      L[i * w + j] = o[i].folded == e[j].folded ? static_cast<std::uint16_t>(L[(i + 1) * w + j + 1] + 1)
                                                : std::max(L[(i + 1) * w + j], L[i * w + j + 1]);
    }
  }
  TextDiff d;
  std::size_t i = 0, j = 0;
  // Steps over matching words and otherwise moves to the side that keeps the longer common run; a
  // tie drops the generated word first. For "a b" edited to "b a", both runs are 1, so "a" is
  // removed, "b" matches, and the leftover "a" is added. A word respelled with the same folded
  // form appears in neither list.
  while (i < n && j < m) {
    if (o[i].folded == e[j].folded) {
      ++i;
      ++j;
    } else if (L[(i + 1) * w + j] < L[i * w + j + 1]) {
      d.added.push_back(e[j++].spelled);
    } else {
      d.removed.push_back(o[i++].spelled);
    }
  }
  for (; i < n; ++i) d.removed.push_back(o[i].spelled);
  for (; j < m; ++j) d.added.push_back(e[j].spelled);
  d.generated_chars = trimmed_chars(generated);
  d.edited_chars = trimmed_chars(edited);
  d.generated_emoji = emoji_count(generated);
  d.edited_emoji = emoji_count(edited);
  return d;
}

bool same_wording(std::string_view a, std::string_view b) { return folded_words(a) == folded_words(b); }

bool is_guidance_word(std::string_view word) {
  const std::string folded = fold_for_match(word);
  // Length is taken after folding, so zero-width characters do not help a short word reach three.
  if (core::scalar_count(folded) < 3) return false;
  bool letter = false;
  detail::Scalars(folded).each([&](char32_t c, std::size_t, std::size_t) { letter = letter || core::is_alphabetic(c); });
  if (!letter) return false;
  for (std::string_view stop : kStopWords)
    if (folded == stop) return false;
  return true;
}

std::vector<WritingGuidance> writing_guidance(const std::vector<TextDiff>& diffs) {
  std::vector<WritingGuidance> out;
  const std::size_t k = diffs.size();
  if (k < 3) return out;
  word_items(diffs, true, kAvoid, "avoid:", out);
  word_items(diffs, false, kUse, "use:", out);

  std::vector<std::size_t> shortened, lengthened;
  std::size_t emoji_removed = 0, emoji_added = 0;
  for (const TextDiff& d : diffs) {
    // Integer form of "at most three quarters": 200 characters cut to 150 counts (600 <= 600), 151
    // does not. The next test mirrors it at four thirds, so 150 grown to 200 counts. An empty
    // generated text is left out, since 0 edited to 0 would pass both.
    if (d.generated_chars > 0 && d.edited_chars * 4 <= d.generated_chars * 3) shortened.push_back(d.edited_chars);
    if (d.generated_chars > 0 && d.edited_chars * 3 >= d.generated_chars * 4) lengthened.push_back(d.edited_chars);
    if (d.generated_emoji > 0 && d.edited_emoji == 0) ++emoji_removed;
    if (d.generated_emoji == 0 && d.edited_emoji > 0) ++emoji_added;
  }
  // Of 4 edits 3 are enough (12 >= 12), but of 5 it takes 4, as 12 < 15. An edit cannot be both
  // shortened and lengthened, so at most one of the two lists can pass.
  auto most = [k](const std::vector<std::size_t>& edits) { return edits.size() >= 3 && edits.size() * 4 >= k * 3; };
  if (most(shortened)) {
    // The figure comes only from the edits that shortened: lengths 152, 98 and 121 have the middle
    // value 121, and the sentence says 120.
    out.push_back({with_value(kShorter, std::to_string(typical_length(shortened))), "shorter", "caption"});
  } else if (most(lengthened)) {
    out.push_back({with_value(kLonger, std::to_string(typical_length(lengthened))), "longer", "caption"});
  }
  if (emoji_removed >= 3 && emoji_added == 0) out.push_back({std::string(kNoEmoji), "emoji:none", "caption"});
  else if (emoji_added >= 3 && emoji_removed == 0) out.push_back({std::string(kUseEmoji), "emoji:use", "caption"});
  return out;
}

}  // namespace brand
