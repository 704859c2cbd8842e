/*
 * Turns a brand book's backdrop styles into one image prompt plus the seeds for its backdrops. The
 * hint built by pick_style_hint feeds the other three functions, so its seed list decides both how
 * many shared backdrops there are and which seed each gets.
 */
#include "production/style.hpp"

#include "text_util.hpp"

namespace production {
namespace {

constexpr std::string_view kBackdropWords =
    "empty background for a product photo, soft even light, free space in the middle for the product, no text, "
    "no letters, no logos, no people";
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;
constexpr std::size_t kMaxAvoid = 3;

}  // namespace

std::optional<StyleHint> pick_style_hint(const brand::BrandBook& book, const std::optional<std::string>& style_id) {
  const auto& styles = book.visual.backdrop_styles;
  if (styles.empty()) return std::nullopt;
  const brand::BackdropStyle* taken = nullptr;
  if (style_id) {
    for (const auto& s : styles) {
      if (s.id == *style_id) {
        taken = &s;
        break;
      }
    }
  }
  // An unknown id is not an error: it falls through to the first liked style, then to the first in
  // the list.
  if (!taken) {
    for (const auto& s : styles) {
      if (s.liked) {
        taken = &s;
        break;
      }
    }
  }
  if (!taken) taken = &styles.front();

  std::string prompt = detail::trimmed(taken->prompt_en);
  // A chosen style with a blank prompt ends the search; no other style is tried.
  if (prompt.empty()) return std::nullopt;
  while (!prompt.empty() && (prompt.back() == '.' || prompt.back() == ',')) prompt.pop_back();

  StyleHint hint{taken->id, taken->title_fa, std::move(prompt), taken->seeds, {}};
  if (hint.seeds.empty()) hint.seeds.assign(DEFAULT_STYLE_SEEDS.begin(), DEFAULT_STYLE_SEEDS.end());
  // Blank entries take no slot, so the first three non-blank ones are kept, in book order.
  for (const std::string& d : book.visual.disliked) {
    std::string t = detail::trimmed(d);
    if (!t.empty() && hint.avoid.size() < kMaxAvoid) hint.avoid.push_back(std::move(t));
  }
  return hint;
}

std::uint64_t style_backdrop_count(const StyleHint& hint, std::uint64_t products, bool per_product) {
  if (per_product) return products;
  return std::min<std::uint64_t>(products, hint.seeds.size());
}

std::uint64_t style_seed(const StyleHint& hint, std::uint64_t index, bool per_product, std::string_view product_id) {
  // Shared seeds wrap around: with 3 seeds, index 4 takes seed 1.
  if (!per_product) return hint.seeds.empty() ? 0 : hint.seeds[index % hint.seeds.size()];
  std::uint64_t h = kFnvOffset;
  auto mix = [&](std::string_view bytes) {
    for (const unsigned char b : bytes) {
      h ^= b;
      h *= kFnvPrime;
    }
  };
  mix(product_id);
  mix(hint.style_id);
  // The FNV-1a hash is cut to 52 bits and made odd, so the seed is repeatable per product and
  // style and never 0.
  return (h >> 12) | 1u;
}

std::string style_backdrop_prompt(const StyleHint& hint, std::string_view kind) {
  std::string out = hint.prompt;
  out.append(", ").append(kBackdropWords);
  if (kind == "story") out.append(", vertical composition");
  if (!hint.avoid.empty()) {
    out.append(", without ");
    for (std::size_t i = 0; i < hint.avoid.size(); ++i) {
      if (i > 0) out.append(", ");
      out.append(hint.avoid[i]);
    }
  }
  return out;
}

}  // namespace production
