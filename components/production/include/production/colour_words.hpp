#pragma once
// The eighteen Persian colour names of the product catalogue with their Persian and English
// synonyms, and the scan that finds which synonyms of one colour occur in a prepared colour text.
// The catalogue folds a free colour text to the name whose synonym begins first.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace production {

struct ColourWords {
  std::string_view name;                   // the Persian colour name (U+200C kept)
  std::span<const std::string_view> words;  // lower-case synonyms, in the order they are tried
};

// The table, in its fixed order.
std::span<const ColourWords> colour_words() noexcept;

// A colour text lower-cased (full Unicode mapping) with every White_Space character and every
// U+200C removed; ill-formed UTF-8 is read lossily.
std::string colour_search_text(std::string_view text);

// The scan of one colour's synonyms over a prepared text; the text is only read.
struct ColourScan {
  const ColourWords* colour = nullptr;
  std::string_view text;
  std::size_t next = 0;  // the first synonym not yet looked at
};

struct ColourMatch {
  std::size_t offset = 0;  // bytes from the start of the prepared text
  std::string_view name;   // the colour's name in the table
};

// The next synonym (in list order) that occurs in the text, with the byte offset of its first
// occurrence; none once every synonym has been looked at. Synonyms are compared with their U+200C
// removed, byte for byte, without regard to word boundaries.
std::optional<ColourMatch> next_color_match(ColourScan& scan);

// The name whose synonym occurs first in `text` (equal offsets: the earlier colour, then the earlier
// synonym); none when no synonym occurs.
std::optional<std::string_view> colour_name_in(std::string_view text);

}  // namespace production
