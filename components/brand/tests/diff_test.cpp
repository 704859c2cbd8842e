/*
 * Checks the path from single edits to writing advice. diff_texts turns a generated and an edited
 * caption into a TextDiff of removed and added words, lengths and emoji counts, and
 * writing_guidance reads a list of those and returns advice once enough edits agree. same_wording
 * and is_guidance_word are tested alone; the guidance cases build their diffs by hand and so do
 * not depend on diff_texts.
 */
#include "brand/diff.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;
using brand::TextDiff;
using brand::WritingGuidance;

const std::string kKetab = "\u06A9\u062A\u0627\u0628";
// Differs from kKetab only in its first letter, the Arabic kaf U+0643 in place of U+06A9;
// comparisons must treat the two as one letter.
const std::string kKetabArabic = "\u0643\u062A\u0627\u0628";
// Holds a zero-width non-joiner, U+200C, which kMiravamJoined lacks. It must neither split the
// word nor make it differ.
const std::string kMiravam = "\u0645\u06CC\u200C\u0631\u0648\u0645";
const std::string kMiravamJoined = "\u0645\u06CC\u0631\u0648\u0645";

TEST(CaptionDiff, SameWordsGiveNoChange) {
  const std::string base = "Fresh " + kKetab + " " + kMiravam + " today!";
  for (const std::string& edited : {base, std::string("fresh,  ") + kKetabArabic + " " + kMiravamJoined + " TODAY",
                                     "\U0001F600Fresh " + kKetab + "... " + kMiravam + " today \u2B50"}) {
    // Case, punctuation, emoji and spacing differ between the two texts, but none of these is part
    // of a word, so both lists stay empty.
    const TextDiff d = brand::diff_texts(base, edited);
    EXPECT_EQ(d.removed, Strings{}) << edited;
    EXPECT_EQ(d.added, Strings{}) << edited;
  }
  // A zero-width space or joiner inside a word splits it.
  const TextDiff split = brand::diff_texts("bread", "br\u200Bead");
  EXPECT_EQ(split.removed, Strings{"bread"});
  EXPECT_EQ(split.added, (Strings{"br", "ead"}));
}

TEST(CaptionDiff, WordsAndCounts) {
  TextDiff d = brand::diff_texts("  Fresh bread \U0001F600 every morning ", "Warm bread every Evening");
  // The common words bread and every are kept; what is left is listed in text order with its own
  // spelling.
  EXPECT_EQ(d.removed, (Strings{"Fresh", "morning"}));
  EXPECT_EQ(d.added, (Strings{"Warm", "Evening"}));
  // Lengths leave out the outer spaces and count an emoji as one character: 5 + 1 + 5 + 1 + 1 + 1
  // + 5 + 1 + 7 = 27.
  EXPECT_EQ(d.generated_chars, 27u);
  EXPECT_EQ(d.edited_chars, 24u);
  EXPECT_EQ(d.generated_emoji, 1u);
  EXPECT_EQ(d.edited_emoji, 0u);

  // On a tie the generated word goes first.
  d = brand::diff_texts("a b", "b a");
  // Keeping either "a" or "b" matches one word. Dropping the generated "a" first keeps "b", so "a"
  // is both removed and added.
  EXPECT_EQ(d.removed, Strings{"a"});
  EXPECT_EQ(d.added, Strings{"a"});

  d = brand::diff_texts("", "new words");
  EXPECT_EQ(d.added, (Strings{"new", "words"}));
  EXPECT_EQ(d.generated_chars, 0u);

  // Words after the 400th do not take part, but count as characters.
  std::string words;
  for (int i = 0; i < 400; ++i) words += "w" + std::to_string(i) + " ";
  d = brand::diff_texts(words + "tail", words + "other");
  EXPECT_TRUE(d.removed.empty());
  EXPECT_TRUE(d.added.empty());
  // words ends in a space, which counts because "tail" follows it: 1890 + 4 = 1894 characters.
  EXPECT_EQ(d.generated_chars, words.size() + 4);
}

// Case, runs of white space, Arabic letter forms and zero-width characters are ignored here as
// well, but punctuation counts, unlike in diff_texts: a final full stop or a comma moved by one
// space makes the wording differ.
TEST(CaptionDiff, SameWording) {
  EXPECT_TRUE(brand::same_wording("Fresh  bread\ttoday", " fresh bread TODAY "));
  EXPECT_TRUE(brand::same_wording(kKetabArabic + " " + kMiravam, kKetab + " " + kMiravamJoined));
  EXPECT_TRUE(brand::same_wording("a \u200B b", "a b"));
  EXPECT_FALSE(brand::same_wording("Fresh bread", "Fresh bread."));
  EXPECT_FALSE(brand::same_wording("a, b", "a ,b"));
}

TEST(CaptionDiff, GuidanceWords) {
  EXPECT_TRUE(brand::is_guidance_word("Bread"));
  EXPECT_TRUE(brand::is_guidance_word(kKetab));
  // Refused are short words, numbers in either script, and common words in whatever case or yeh
  // they are written. The last entry has three characters but only two letters.
  for (const char* w : {"an", "1403", "\u06F1\u06F4\u06F0\u06F3", "the", "THE", "\u0627\u06CC\u0646",
                        "\u0628\u0631\u0627\u06CC", "\u0628\u0631\u0627\u064A", "a\u200Cb"})
    EXPECT_FALSE(brand::is_guidance_word(w)) << w;
}

// The numbers are passed by position: generated and edited length, then generated and edited
// emoji. A generated length left at 0 gives no advice on length.
TextDiff edit(Strings removed, Strings added, std::size_t generated = 0, std::size_t edited = 0,
              std::size_t generated_emoji = 0, std::size_t edited_emoji = 0) {
  return {std::move(removed), std::move(added), generated, edited, generated_emoji, edited_emoji};
}

// Two edits are too few for advice, even when they agree. For a word three of five edits suffice,
// while for length three of four do and three of five do not. One edit that adds emoji cancels
// three that remove them. Added words such as "an" and "2024" are passed over, as is_guidance_word
// would refuse them.
TEST(CaptionDiff, WritingGuidance) {
  // The sentence keeps the spelling seen first, "Cheap", while the key beside it is in lower case,
  // "avoid:cheap".
  const std::string avoid_cheap = "واژهٔ «Cheap» را در کپشن‌ها نیاور.";
  struct Case {
    const char* name;
    std::vector<TextDiff> diffs;
    // Word advice comes first, then length, then emoji. The length named is a multiple of ten:
    // edited lengths of 4, 6 and 8 give 10, and 75, 137, 210 and 100 give 130.
    std::vector<WritingGuidance> items;
  } cases[] = {
      {"two edits say nothing", {edit({"cheap"}, {}, 100, 10, 1, 0), edit({"cheap"}, {}, 100, 10, 1, 0)}, {}},
      {"removed in three of five, spelled as first seen",
       {edit({"Cheap", "cheap", "\u0643\u062A\u0627\u0628"}, {}), edit({}, {}), edit({"CHEAP", kKetab}, {}),
        edit({"cheap"}, {}), edit({"ok"}, {})},
       {{avoid_cheap, "avoid:cheap", "caption"}}},
      {"added in three",
       {edit({}, {"fresh", "an", "2024"}), edit({}, {"Fresh", "an", "2024"}), edit({}, {"fresh", "an", "2024"})},
       {{"در کپشن‌ها از واژهٔ «fresh» استفاده کن.", "use:fresh", "caption"}}},
      {"three of four shortened",
       {edit({}, {}, 100, 75), edit({}, {}, 200, 137), edit({}, {}, 300, 210), edit({}, {}, 100, 100)},
       {{"کپشن‌ها را کوتاه‌تر بنویس، حدود 130 نویسه.", "shorter", "caption"}}},
      {"three of five shortened is not enough",
       {edit({}, {}, 100, 75), edit({}, {}, 200, 137), edit({}, {}, 300, 210), edit({}, {}, 100, 100),
        edit({}, {}, 100, 100)},
       {}},
      {"lengthened",
       {edit({}, {}, 3, 4), edit({}, {}, 3, 6), edit({}, {}, 6, 8)},
       {{"کپشن‌ها را کامل‌تر بنویس، حدود 10 نویسه.", "longer", "caption"}}},
      {"an empty generated text is neither", {edit({}, {}, 0, 50), edit({}, {}, 0, 50), edit({}, {}, 0, 50)}, {}},
      {"emoji removed three times",
       {edit({}, {}, 0, 0, 2, 0), edit({}, {}, 0, 0, 1, 0), edit({}, {}, 0, 0, 1, 0)},
       {{"در کپشن‌ها شکلک نگذار.", "emoji:none", "caption"}}},
      {"emoji removed three times and added once",
       {edit({}, {}, 0, 0, 2, 0), edit({}, {}, 0, 0, 1, 0), edit({}, {}, 0, 0, 1, 0), edit({}, {}, 0, 0, 0, 1)},
       {}},
      {"emoji added three times",
       {edit({}, {}, 0, 0, 0, 2), edit({}, {}, 0, 0, 0, 1), edit({}, {}, 0, 0, 0, 1)},
       {{"در کپشن‌ها از شکلک استفاده کن.", "emoji:use", "caption"}}},
      {"items in their order",
       {edit({"cheap"}, {"fresh"}, 100, 50, 1, 0), edit({"cheap"}, {"fresh"}, 100, 50, 1, 0),
        edit({"cheap"}, {"fresh"}, 100, 50, 1, 0)},
       {{"واژهٔ «cheap» را در کپشن‌ها نیاور.", "avoid:cheap", "caption"},
        {"در کپشن‌ها از واژهٔ «fresh» استفاده کن.", "use:fresh", "caption"},
        {"کپشن‌ها را کوتاه‌تر بنویس، حدود 50 نویسه.", "shorter", "caption"},
        {"در کپشن‌ها شکلک نگذار.", "emoji:none", "caption"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(brand::writing_guidance(c.diffs), c.items) << c.name;
}

}  // namespace
