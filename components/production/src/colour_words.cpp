/*
 * Finds the colour named first in a text, using Persian and English word lists. The text must
 * first go through colour_search_text, because colour_name_in searches it exactly as given.
 * colour_name_in then runs one scan for each colour and keeps the match with the smallest offset.
 * The tables are constant, and the progress of a search lives in the caller's ColourScan.
 */
#include "production/colour_words.hpp"

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "text_util.hpp"

namespace production {
namespace {

using namespace std::string_view_literals;

// The words in these lists must be lower case and free of spaces, since the search text has
// neither capitals nor white space. Matching is by substring, so a stem such as "قهوه" also finds
// longer words built on it.
constexpr std::array kBlack{"مشکی"sv, "سیاه"sv, "black"sv};
constexpr std::array kWhite{"سفید"sv, "شیری"sv, "استخوانی"sv, "white"sv, "ivory"sv};
constexpr std::array kCream{"کرم"sv, "cream"sv};
constexpr std::array kBeige{"بژ"sv, "نخودی"sv, "beige"sv, "nude"sv};
constexpr std::array kBrown{"قهوه"sv, "شکلاتی"sv, "نسکافه"sv, "کاراملی"sv, "brown"sv, "camel"sv};
constexpr std::array kKhaki{"خاکی"sv, "khaki"sv};
constexpr std::array kGrey{"طوسی"sv, "خاکستری"sv, "ذغالی"sv, "grey"sv, "gray"sv, "charcoal"sv};  // spelling: data
constexpr std::array kNavy{"سرمه"sv, "سورمه"sv, "navy"sv};
constexpr std::array kBlue{"آبی"sv, "فیروزه"sv, "blue"sv, "turquoise"sv};
constexpr std::array kGreen{"سبز"sv, "یشمی"sv, "زیتونی"sv, "green"sv, "olive"sv};
constexpr std::array kRed{"قرمز"sv, "red"sv};
constexpr std::array kMaroon{"زرشکی"sv, "شرابی"sv, "عنابی"sv, "burgundy"sv, "maroon"sv};
constexpr std::array kPink{"صورتی"sv, "گلبهی"sv, "کالباسی"sv, "pink"sv};
constexpr std::array kPurple{"بنفش"sv, "یاسی"sv, "purple"sv, "lilac"sv};
constexpr std::array kYellow{"زرد"sv, "خردلی"sv, "yellow"sv, "mustard"sv};
constexpr std::array kOrange{"نارنجی"sv, "orange"sv};
constexpr std::array kGold{"طلایی"sv, "gold"sv};
constexpr std::array kSilver{"نقره"sv, "silver"sv};

// The order matters for ties: when two colours match at the same offset, the earlier row wins.
const std::array<ColourWords, 18> kColours{{
    {"مشکی", kBlack},
    {"سفید", kWhite},
    {"کرم", kCream},
    {"بژ", kBeige},
    {"قهوه\u200cای", kBrown},
    {"خاکی", kKhaki},
    {"طوسی", kGrey},
    {"سرمه\u200cای", kNavy},
    {"آبی", kBlue},
    {"سبز", kGreen},
    {"قرمز", kRed},
    {"زرشکی", kMaroon},
    {"صورتی", kPink},
    {"بنفش", kPurple},
    {"زرد", kYellow},
    {"نارنجی", kOrange},
    {"طلایی", kGold},
    {"نقره\u200cای", kSilver},
}};

constexpr std::string_view kZwnj = "\u200c";

std::string without_zwnj(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t at = 0;;) {
    const std::size_t hit = s.find(kZwnj, at);
    out.append(s.substr(at, hit == std::string_view::npos ? std::string_view::npos : hit - at));
    if (hit == std::string_view::npos) return out;
    at = hit + kZwnj.size();
  }
}

}  // namespace

std::span<const ColourWords> colour_words() noexcept { return kColours; }

// Dropping white space and joiners makes a word match whether it was written apart, joined or
// closed up. Offsets found later refer to this shortened text, not to the original.
std::string colour_search_text(std::string_view text) {
  const std::string lower = core::lower_full(core::utf8_lossy(text));
  std::string out;
  out.reserve(lower.size());
  for (std::size_t pos = 0; pos < lower.size();) {
    const char32_t c = core::next_scalar(lower, pos);
    if (c == U'\u200c' || core::is_white_space(c)) continue;
    core::append_utf8(out, c);
  }
  return out;
}

// Resumes after the last word tried, because scan.next moves on before the search. Matches come in
// word list order, not text order, so a caller that wants the earliest must drain the scan.
std::optional<ColourMatch> next_color_match(ColourScan& scan) {
  if (scan.colour == nullptr) return std::nullopt;
  while (scan.next < scan.colour->words.size()) {
    const std::string word = without_zwnj(scan.colour->words[scan.next++]);
    if (const std::size_t at = scan.text.find(word); at != std::string_view::npos)
      return ColourMatch{at, scan.colour->name};
  }
  return std::nullopt;
}

std::optional<std::string_view> colour_name_in(std::string_view text) {
  std::optional<ColourMatch> best;
  for (const ColourWords& colour : kColours) {
    ColourScan scan{&colour, text, 0};
    while (auto m = next_color_match(scan))
      if (!best || m->offset < best->offset) best = m;
  }
  if (!best) return std::nullopt;
  return best->name;
}

}  // namespace production
