/*
 * Matches font names against constant tables of desktop families and style words, and turns
 * weights and slants back into names. desktop_face folds a name, takes a family's stem off its
 * front and gives the remainder to style_of; face_style gives style_of the last parts of a name
 * from any family. In the other direction, desktop_face_name and style_words both pick their word
 * through weight_word. No state is kept between calls.
 */
#include "desktop_families.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace typeset {
namespace {

using namespace std::string_view_literals;

// Families in order of preference. These arrays and the stem arrays below need static storage,
// because the rows of kFamilies hold spans over them.
constexpr std::array kSansLatin = {"DejaVu Sans"sv, "Liberation Sans"sv, "Noto Sans"sv};
constexpr std::array kSerifLatin = {"DejaVu Serif"sv, "Liberation Serif"sv, "Noto Serif"sv};
constexpr std::array kSansArabic = {"Vazirmatn"sv, "Vazir"sv, "Noto Sans Arabic"sv, "DejaVu Sans"sv};
constexpr std::array kSerifArabic = {"Noto Naskh Arabic"sv, "Vazirmatn"sv, "Vazir"sv, "DejaVu Sans"sv};

// Stems have to be written as fold leaves a name, lower case and without spaces: "segoe ui" would
// match nothing.
constexpr std::array kArial = {"arialmt"sv, "arial"sv};
constexpr std::array kHelvetica = {"helvetica"sv};
constexpr std::array kTimes = {"timesnewromanpsmt"sv, "timesnewromanps"sv, "timesnewroman"sv};
constexpr std::array kCourier = {"couriernewpsmt"sv, "couriernewps"sv, "couriernew"sv};
constexpr std::array kCalibri = {"calibri"sv};
constexpr std::array kCambria = {"cambria"sv};
constexpr std::array kTahoma = {"tahoma"sv};
constexpr std::array kSegoe = {"segoeui"sv};
constexpr std::array kVerdana = {"verdana"sv};
constexpr std::array kGeorgia = {"georgia"sv};
constexpr std::array kImpact = {"impact"sv};
constexpr std::array kTrebuchet = {"trebuchetms"sv, "trebuchet"sv};

// desktop_family returns pointers to these rows, so they must stay in place as long as the program
// runs. The two extra numbers of Impact are its min_weight and width; desktop_face does not apply
// them and reports 400 for plain "Impact".
const std::array kFamilies = {
    DesktopFamily{"Arial", kArial, "ArialMT", "Arial-", "MT", "Liberation Sans", kSansLatin, kSansArabic},
    DesktopFamily{"Helvetica", kHelvetica, "Helvetica", "Helvetica-", "", "Liberation Sans", kSansLatin, kSansArabic},
    DesktopFamily{"Times New Roman", kTimes, "TimesNewRomanPSMT", "TimesNewRomanPS-", "MT", "Liberation Serif",
                  kSerifLatin, kSerifArabic},
    DesktopFamily{"Courier New", kCourier, "CourierNewPSMT", "CourierNewPS-", "MT", "Liberation Mono", kSansLatin,
                  kSansArabic},
    DesktopFamily{"Calibri", kCalibri, "Calibri", "Calibri-", "", "Carlito", kSansLatin, kSansArabic},
    DesktopFamily{"Cambria", kCambria, "Cambria", "Cambria-", "", "Caladea", kSerifLatin, kSerifArabic},
    DesktopFamily{"Tahoma", kTahoma, "Tahoma", "Tahoma-", "", "", kSansLatin, kSansArabic},
    DesktopFamily{"Segoe UI", kSegoe, "SegoeUI", "SegoeUI-", "", "", kSansLatin, kSansArabic},
    DesktopFamily{"Verdana", kVerdana, "Verdana", "Verdana-", "", "", kSansLatin, kSansArabic},
    DesktopFamily{"Georgia", kGeorgia, "Georgia", "Georgia-", "", "", kSerifLatin, kSerifArabic},
    DesktopFamily{"Impact", kImpact, "Impact", "Impact-", "", "", kSansLatin, kSansArabic, 700, 75},
    DesktopFamily{"Trebuchet MS", kTrebuchet, "TrebuchetMS", "TrebuchetMS-", "", "", kSansLatin, kSansArabic},
};

// `folded` is compared with names and `name` is written into them. An empty `name` marks the
// regular weight, which each caller words in its own way.
struct Word {
  std::string_view folded, name;
  int weight;
};
// Longest first where one begins another.
constexpr std::array kWeights = {
    Word{"thin", "Thin", 100},             Word{"extralight", "ExtraLight", 200}, Word{"ultralight", "UltraLight", 200},
    Word{"semilight", "Semilight", 350},   Word{"light", "Light", 300},           Word{"regular", "", 400},
    Word{"roman", "", 400},                Word{"normal", "", 400},               Word{"book", "", 400},
    Word{"medium", "Medium", 500},         Word{"semibold", "Semibold", 600},     Word{"demibold", "Semibold", 600},
    Word{"extrabold", "ExtraBold", 800},   Word{"ultrabold", "ExtraBold", 800},   Word{"bold", "Bold", 700},
    Word{"black", "Black", 900},           Word{"heavy", "Black", 900},
};

// The word of the weight nearest to `weight` (the first of the table's words for it).
const Word& weight_word(int weight) {
  // The strict comparison keeps the earlier entry on a tie, so the table's order counts: 750 is 50
  // away from both ExtraBold and Bold and gives ExtraBold, listed first.
  const Word* best = &kWeights.front();
  for (const Word& w : kWeights)
    if (std::abs(w.weight - weight) < std::abs(best->weight - weight)) best = &w;
  return *best;
}

// Changes ASCII letters alone, so the bytes of other UTF-8 characters pass through intact. Hyphens
// stay, as desktop_face looks for one after the stem.
std::string fold(std::string_view name) {
  std::string out;
  for (char c : name)
    if (c != ' ') out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// "bold", "bolditalic", "italic", "oblique", "" ...: the weight and slant, or none.
std::optional<DesktopFace> style_of(std::string_view rest) {
  DesktopFace out;
  out.named_style = !rest.empty();
  for (const Word& w : kWeights)
    if (rest.starts_with(w.folded)) {
      out.weight = w.weight;
      rest.remove_prefix(w.folded.size());
      break;
    }
  for (std::string_view slant : {"italic"sv, "oblique"sv})
    if (rest.starts_with(slant)) {
      out.italic = true;
      rest.remove_prefix(slant.size());
      break;
    }
  // The whole remainder must be used up, weight before slant: "bolditalic" gives 700 and italic,
  // while "italicbold" leaves "bold" and is refused.
  if (!rest.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<DesktopFace> desktop_face(std::string_view name) {
  const std::string folded = fold(name);
  for (const DesktopFamily& f : kFamilies)
    for (std::string_view stem : f.stems) {
      if (!std::string_view(folded).starts_with(stem)) continue;
      std::string_view rest = std::string_view(folded).substr(stem.size());
      const bool hyphenated = rest.starts_with('-');
      if (hyphenated) rest.remove_prefix(1);
      // "psmt" is tested first because it also ends in "mt"; the other order would leave "ps"
      // behind, which style_of refuses.
      if (rest.ends_with("psmt")) rest.remove_suffix(4);
      else if (rest.ends_with("mt")) rest.remove_suffix(2);
      auto face = style_of(rest);
      // A refused remainder moves on to the next stem or family. "ArialNarrow-Bold" leaves
      // "narrow-bold" after "arial", fits nothing later and ends as none.
      if (!face) continue;
      face->family = f.family;
      face->hyphenated = hyphenated;
      return face;
    }
  return std::nullopt;
}

const DesktopFamily* desktop_family(std::string_view family) {
  const std::string folded = fold(family);
  for (const DesktopFamily& f : kFamilies)
    if (fold(f.family) == folded) return &f;
  return nullptr;
}

// For Arial, 700 upright gives "Arial-BoldMT" and 400 italic "Arial-ItalicMT"; 400 upright takes
// regular_name, as prefix and suffix alone would give "Arial-MT".
std::string desktop_face_name(const DesktopFamily& family, int weight, bool italic) {
  const Word& best = weight_word(weight);
  if (best.name.empty() && !italic) return std::string(family.regular_name);
  return std::string(family.prefix) + std::string(best.name) + (italic ? "Italic" : "") + std::string(family.suffix);
}

std::optional<FaceStyle> face_style(std::string_view name) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0; at <= name.size();) {
    const std::size_t end = std::min(name.find_first_of("- _", at), name.size());
    if (end > at) parts.push_back(name.substr(at, end - at));
    at = end + 1;
  }
  // The longest run of style words that leaves a family before it.
  for (std::size_t k = std::min<std::size_t>(3, parts.size() > 0 ? parts.size() - 1 : 0); k >= 1; --k) {
    // Trying more parts first keeps split words whole: "Nowhere Semi Bold" is read as "semibold",
    // 600, before "bold" alone could give 700. A name of one part never gets here.
    std::string rest;
    for (std::size_t i = parts.size() - k; i < parts.size(); ++i) rest += fold(parts[i]);
    if (const auto face = style_of(rest); face && face->named_style) return FaceStyle{face->weight, face->italic};
  }
  return std::nullopt;
}

std::string style_words(int weight, bool italic) {
  const std::string_view word = weight_word(weight).name;
  if (word.empty()) return italic ? "Italic" : "Regular";
  return std::string(word) + (italic ? " Italic" : "");
}

// One character in these ranges is enough, so Latin text with a single Persian word counts as
// Arabic; empty text does not.
bool has_arabic_script(std::string_view utf8) {
  // Up to the first ill-formed byte, as a text the shaper cannot read says nothing of its script.
  const std::string_view valid = utf8.substr(0, core::valid_utf8_prefix(utf8));
  for (std::size_t at = 0; at < valid.size();) {
    const char32_t c = core::next_scalar(valid, at);
    if ((c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x0870 && c <= 0x08FF) ||
        (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
      return true;
  }
  return false;
}

}  // namespace typeset
