/*
 * Splits, checks and expands the kind strings that name a catalogue output. A kind is a base
 * format, optionally followed by ":" and a series step, and the first colon is the only separator.
 * Expansion turns plain kinds into stepped ones, and base_kind leads back to the format.
 */
#include "context/catalog/catalog_make_kinds.hpp"

#include <algorithm>

namespace studio {

namespace {

constexpr std::size_t kMaxStepChars = 20;

}  // namespace

// Without a colon `find` gives npos, and `substr(0, npos)` is the whole kind. The result views the
// caller's text, which must outlive it.
std::string_view base_kind(std::string_view kind) { return kind.substr(0, kind.find(':')); }

std::optional<std::string_view> series_step(std::string_view kind) {
  const auto colon = kind.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return kind.substr(colon + 1);
}

bool valid_make_kind(std::string_view kind) {
  if (kind == "post" || kind == "story" || kind == "article" || kind == "carousel") return true;
  // Only stories may name a step: "story:teaser" passes, while "post:teaser", "story:" and
  // "story:Day1" fail.
  constexpr std::string_view prefix = "story:";
  if (!kind.starts_with(prefix)) return false;
  const std::string_view step = kind.substr(prefix.size());
  if (step.empty() || step.size() > kMaxStepChars) return false;
  return std::ranges::all_of(step, [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

std::vector<std::string> expand_series_kinds(const std::vector<std::string>& kinds,
                                             const std::vector<production::Step>& series) {
  std::vector<std::string> out;
  for (const auto& kind : kinds) {
    // An unchanged size afterwards means that no step matched, so the kind is kept. With story
    // steps "teaser" and "reveal", {"story", "post"} becomes {"story:teaser", "story:reveal",
    // "post"}.
    const std::size_t before = out.size();
    if (kind.find(':') == std::string::npos)
      for (const auto& step : series)
        if (step.format == kind) out.push_back(kind + ":" + step.step);
    if (out.size() == before) out.push_back(kind);
  }
  return out;
}

std::vector<std::string> output_kinds(const std::vector<std::string>& outputs) {
  std::vector<std::string> out;
  out.reserve(outputs.size());
  for (const auto& o : outputs) out.emplace_back(base_kind(o));
  return out;
}

bool is_carousel_only(const std::vector<std::string>& kinds) { return kinds == std::vector<std::string>{"carousel"}; }

std::optional<std::string> known_origin(const std::optional<std::string>& origin) {
  if (!origin) return std::nullopt;
  for (std::string_view k : {"batch", "campaign", "single", "recipe"})
    if (*origin == k) return origin;
  return std::nullopt;
}

}  // namespace studio
