/*
 * Reduces a picture, or lists of "#rrggbb" texts, to a few colours that differ visibly. Pixels are
 * pooled by weight into coarse colour cells, whose means are then taken greedily from the heaviest
 * down. Texts go one by one through add_palette_candidate into a shared list, first without the
 * dull ones, then with them if fewer than two were found.
 */
#include "media/palette.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include "media/color.hpp"

namespace media {

namespace {

float distance(Rgb a, Rgb b) {
  const float dr = static_cast<float>(a.r) - b.r, dg = static_cast<float>(a.g) - b.g, db = static_cast<float>(a.b) - b.b;
  return std::sqrt(dr * dr + dg * dg + db * db);
}

// Too grey or too light to serve as an accent: (200, 180, 180) has saturation 20 / 200 = 0.1 and
// is dull, while pure yellow, at lightness 0.93, is not. Black returns early, which also avoids
// dividing by zero.
bool dull(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const std::uint8_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
  if (mx == 0) return true;
  const float sat = static_cast<float>(mx - mn) / static_cast<float>(mx);
  return sat < 0.12F || (0.2126F * r + 0.7152F * g + 0.0722F * b) / 255.0F > 0.94F;
}

}  // namespace

bool is_dull_color(Rgb c) noexcept { return dull(c.r, c.g, c.b); }

std::vector<std::string> extract_palette(const Image& rgba, std::size_t k) {
  const std::uint32_t W = rgba.width(), H = rgba.height();
  if (k == 0 || W == 0 || H == 0 || rgba.channels() != 4) return {};
  struct Bucket {
    float w = 0, r = 0, g = 0, b = 0;
  };
  std::vector<Bucket> buckets(4096);
  // Samples a grid, so the cost hardly grows with the picture: 1000 x 500 gives a step of 15, thus
  // 67 x 34 samples.
  const std::uint32_t step = std::max<std::uint32_t>(1, std::max(W, H) / 64);
  for (std::uint32_t y = 0; y < H; y += step)
    for (std::uint32_t x = 0; x < W; x += step) {
      const std::uint8_t* p = rgba.at(x, y);
      if (p[3] < 200) continue;
      const std::uint8_t mx = std::max({p[0], p[1], p[2]}), mn = std::min({p[0], p[1], p[2]});
      // Dull pixels still count, so a grey picture gets a palette, but a fully saturated one
      // weighs 4, as much as 16 of them. The bounds must stay those of dull().
      float weight = 0.25F;
      if (mx != 0) {
        const float sat = static_cast<float>(mx - mn) / static_cast<float>(mx);
        const bool light = (0.2126F * p[0] + 0.7152F * p[1] + 0.0722F * p[2]) / 255.0F > 0.94F;
        if (sat >= 0.12F && !light) weight = 1.0F + 3.0F * sat;
      }
      // The top four bits of each channel: (255, 128, 0) falls in 15 * 256 + 8 * 16 + 0 = 3968.
      Bucket& b = buckets[static_cast<std::size_t>((p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4))];
      b.w += weight;
      b.r += weight * p[0];
      b.g += weight * p[1];
      b.b += weight * p[2];
    }
  struct Candidate {
    float weight;
    Rgb c;
  };
  std::vector<Candidate> candidates;
  for (const auto& b : buckets) {
    if (b.w <= 0) continue;
    candidates.push_back({b.w, Rgb{round_channel(b.r / b.w), round_channel(b.g / b.w), round_channel(b.b / b.w)}});
  }
  // Equal weights are ordered by colour, as std::sort alone leaves their order unspecified.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.weight != b.weight) return a.weight > b.weight;
    return std::tie(a.c.r, a.c.g, a.c.b) < std::tie(b.c.r, b.c.g, b.c.b);
  });
  std::vector<Rgb> chosen;
  for (const auto& c : candidates) {
    if (chosen.size() >= k) break;
    if (std::all_of(chosen.begin(), chosen.end(), [&](Rgb o) { return distance(o, c.c) > 60.0F; })) chosen.push_back(c.c);
  }
  std::vector<std::string> out;
  for (Rgb c : chosen) out.push_back(hex_color(c));
  return out;
}

void add_palette_candidate(PaletteCandidates& list, std::size_t max, std::string_view text, bool refuse_dull) {
  if (text.size() != 7 || text[0] != '#') return;
  const auto c = hex_color_parse(text);
  if (!c) return;
  if (refuse_dull && is_dull_color(*c)) return;
  // The first of two near colours wins: #141414 is 34.6 from #000000 and is dropped, #181818 is
  // 41.6 away and stays. This also lets callers offer the same texts twice.
  for (const auto& [listed, _] : list)
    if (distance(listed, *c) <= 40.0F) return;
  if (list.size() >= max) return;
  list.emplace_back(*c, std::string(text));
}

std::vector<std::string> palette_from_texts(const std::vector<std::string>& preferred,
                                            const std::vector<std::string>& further, std::size_t max) {
  PaletteCandidates list;
  for (const auto* texts : {&preferred, &further})
    for (const auto& t : *texts) add_palette_candidate(list, max, t, true);
  // Here `further` goes first, unlike above. The break leaves only the inner loop, but the size
  // test stops the next list at once too.
  for (const auto* texts : {&further, &preferred})
    for (const auto& t : *texts) {
      if (list.size() >= 2) break;
      add_palette_candidate(list, max, t, false);
    }
  std::vector<std::string> out;
  for (auto& [_, text] : list) out.push_back(std::move(text));
  return out;
}

std::vector<std::string> merge_palettes(const std::vector<std::string>& first, const std::vector<std::string>& second,
                                        std::size_t limit) {
  PaletteCandidates list;
  for (const auto* texts : {&first, &second})
    for (const auto& t : *texts) add_palette_candidate(list, limit, t, true);
  for (const auto* texts : {&first, &second})
    for (const auto& t : *texts) {
      if (list.size() >= 2) break;
      add_palette_candidate(list, limit, t, false);
    }
  std::vector<std::string> out;
  for (auto& [_, text] : list) out.push_back(std::move(text));
  return out;
}

}  // namespace media
