/*
 * Checks recipes, makes ids for new ones and builds the list of built-in recipes.
 * recipe_invalid_field names the first field that breaks a rule, so a caller learns of one problem
 * at a time. Three built-in recipes are fixed and the rest are derived from the ad scenario
 * library, which the validation also consults. No state is kept here beyond the constant set of
 * allowed kinds.
 */
#include "production/recipes.hpp"

#include <algorithm>
#include <set>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "production/scenarios.hpp"
#include "text_util.hpp"

namespace production {
namespace {

bool id_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// Counts characters rather than bytes, so a Persian title is not charged two bytes a letter
// against its limit.
std::size_t chars(std::string_view s) { return core::scalar_count(core::utf8_lossy(s)); }

bool valid_id(std::string_view id) {
  // The size test must come first, because front() on an empty string is undefined.
  return id.size() >= 2 && id.size() <= 60 && id.front() >= 'a' && id.front() <= 'z' &&
         std::all_of(id.begin(), id.end(), id_char);
}

bool valid_kinds(const std::vector<std::string>& kinds) {
  static const std::set<std::string, std::less<>> allowed = {"post", "story", "article", "carousel"};
  if (kinds.empty()) return false;
  std::set<std::string_view> seen;
  for (const std::string& k : kinds) {
    // insert reports false for a repeat, so {"post", "post"} is refused just like an unknown kind.
    if (!allowed.contains(k) || !seen.insert(k).second) return false;
  }
  return true;
}

bool valid_answers(const std::map<std::string, std::string>& answers) {
  if (answers.size() > 12) return false;
  return std::all_of(answers.begin(), answers.end(), [](const auto& a) {
    // The key limit is in bytes and the answer limit in characters.
    return !a.first.empty() && a.first.size() <= 40 && chars(a.second) <= 600;
  });
}

bool valid_templates(const std::map<std::string, std::vector<std::string>>& templates) {
  return std::all_of(templates.begin(), templates.end(), [](const auto& t) {
    // An empty map or an empty list of templates passes; a key other than post or story does not.
    if ((t.first != "post" && t.first != "story") || t.second.size() > 50) return false;
    return std::all_of(t.second.begin(), t.second.end(),
                       [](const std::string& id) { return !detail::blank(id) && id.size() <= 100; });
  });
}

}  // namespace

std::optional<std::string> recipe_invalid_field(const Recipe& r) {
  if (r.schema != kRecipeSchema) return "schema";
  if (!valid_id(r.id)) return "id";
  if (detail::blank(r.title_fa) || chars(r.title_fa) > 80) return "title";
  if (r.owner != "brand" && r.owner != "builtin") return "owner";
  if (!valid_kinds(r.kinds)) return "kinds";
  if (r.scenario) {
    const Scenario* s = find_ad_scenario(*r.scenario);
    if (!s) return "scenario";
    // The scenario must support each kind the recipe offers. This has its own field name, so it
    // can be told apart from an unknown scenario.
    for (const std::string& k : r.kinds) {
      if (std::find(s->formats.begin(), s->formats.end(), k) == s->formats.end()) return "scenario_formats";
    }
  }
  if (!valid_answers(r.answers)) return "answers";
  if (!valid_templates(r.templates)) return "templates";
  // A missing style is accepted, but one that is present must not be empty.
  if (r.backdrop && r.backdrop->style_id && (r.backdrop->style_id->empty() || r.backdrop->style_id->size() > 40))
    return "backdrop";
  if (chars(r.notes) > 2000) return "notes";
  return std::nullopt;
}

// Turns a title into an ASCII id that is not in used. "Summer Sale!" gives "summer-sale", or
// "summer-sale-2" when that is taken.
std::string make_recipe_id(std::string_view title, const std::vector<std::string>& used) {
  const std::string lower = core::lower_full(core::utf8_lossy(title));
  std::string slug;
  bool dash = false;
  for (std::size_t pos = 0; pos < lower.size();) {
    const char32_t c = core::next_scalar(lower, pos);
    const bool keep = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
    if (!keep) {
      dash = true;
      continue;
    }
    // The dash is held back until another kept character arrives. A run of dropped characters
    // therefore gives one dash, and the slug neither starts nor ends with one.
    if (dash && !slug.empty()) slug.push_back('-');
    dash = false;
    slug.push_back(static_cast<char>(c));
  }
  // A title with no Latin letters or digits, or one whose slug starts with a digit, falls back to
  // "recipe". Cutting to 50 leaves room for a number within the 60 bytes valid_id accepts.
  std::string base = !slug.empty() && slug.front() >= 'a' && slug.front() <= 'z' ? slug.substr(0, 50) : "recipe";
  const auto taken = [&](const std::string& id) { return std::find(used.begin(), used.end(), id) != used.end(); };
  if (!taken(base)) return base;
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = base + "-" + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

Recipe new_builtin_recipe(std::string id, std::string title_fa, std::vector<std::string> kinds,
                          std::optional<std::string> scenario) {
  Recipe r;
  r.schema = std::string(kRecipeSchema);
  r.id = std::move(id);
  r.title_fa = std::move(title_fa);
  r.owner = "builtin";
  r.kinds = std::move(kinds);
  r.scenario = std::move(scenario);
  r.schedule = true;
  return r;
}

std::vector<Recipe> builtin_recipes() {
  std::vector<Recipe> out = {
      new_builtin_recipe("direct-post", "پست مستقیم از عکس محصول", {"post"}, std::nullopt),
      new_builtin_recipe("photo-carousel", "کاروسل از عکس‌های هر محصول", {"carousel"}, std::nullopt),
      new_builtin_recipe("direct-story", "استوری از عکس محصول", {"story"}, std::nullopt),
  };
  for (const Scenario& s : ad_scenario_library().scenarios) {
    std::string id = "scenario-" + s.id;
    // valid_id refuses underscores, so they become dashes in the recipe id. The scenario field
    // keeps the original id, which find_ad_scenario needs.
    std::replace(id.begin(), id.end(), '_', '-');
    std::vector<std::string> kinds;
    for (const std::string& f : s.formats) {
      // Keeps the first two formats other than article, in the scenario's own order.
      if (f != "article" && kinds.size() < 2) kinds.push_back(f);
    }
    out.push_back(new_builtin_recipe(std::move(id), s.title_fa, std::move(kinds), s.id));
  }
  return out;
}

}  // namespace production
